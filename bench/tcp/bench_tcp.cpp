// Fetch throughput of the inventory TCP server: clients on 127.0.0.1 fetch today's day
// document over and over; prints fetches per second and MB/s per document size and
// number of concurrent clients.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "core/base/globals.h"
#include "core/day_document/day_document.h"
#include "core/tcp_server/inventory_protocol.h"
#include "core/tcp_server/tcp_server.h"
#include "foundation/date_format.h"

namespace fs = std::filesystem;
using namespace tallyvane;

namespace {

// One whole fetch; the number of bytes received, or 0 on any failure.
std::size_t Fetch(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return 0;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::size_t received = 0;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
    static const char request[] = "XML TALVANEINF\n";
    if (::send(fd, request, sizeof request - 1, MSG_NOSIGNAL) == static_cast<ssize_t>(sizeof request - 1)) {
      static thread_local std::vector<char> buffer(256 * 1024);
      for (;;) {
        const ssize_t n = ::recv(fd, buffer.data(), buffer.size(), 0);
        if (n <= 0) {
          if (n < 0) received = 0;
          break;
        }
        received += static_cast<std::size_t>(n);
      }
    }
  }
  // The whole answer is in: close at once rather than leave a TIME_WAIT port behind
  // for every fetch, which would run the ephemeral ports out.
  const linger abort{1, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
  ::close(fd);
  return received;
}

std::string MakeDocument(std::size_t size) {
  std::string document = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><config>";
  for (int i = 0; document.size() + 40 < size; ++i) {
    document += "<Process no=\"" + std::to_string(i) + "\"><Name>bench</Name></Process>";
  }
  document += "</config>";
  return document;
}

}  // namespace

int main() {
  char pattern[] = "/tmp/tv_bench_tcp_XXXXXX";
  if (!::mkdtemp(pattern)) return 1;
  const fs::path root = pattern;
  fs::create_directories(root / "log");
  SharedSettings.SetAppPath(root.string());
  SharedSettings.SetLogDir((root / "log").string() + "/");
  SharedSettings.SetBackupFilePath(root.string() + "/");
  SharedSettings.SetHostIP("127.0.0.1");

  TInventoryTcpServer server{TInventoryServerHooks{}};
  server.SetBindAddress("127.0.0.1");
  server.SetDefaultPort(0);
  server.Activate();
  const int port = server.BoundPort();

  std::printf("%-10s %8s %12s %10s %8s\n", "document", "clients", "fetches/s", "MB/s", "errors");
  const std::pair<const char*, std::size_t> documents[] = {{"100 KB", 100 * 1024}, {"5 MB", 5 * 1024 * 1024}};
  for (const auto& [label, size] : documents) {
    const std::string document = MakeDocument(size);
    std::ofstream(TodayBackupFileName(), std::ios::binary) << document;
    const std::size_t expected = AnswerRecordSize + document.size();
    for (const int clients : {1, 16, 64}) {
      std::atomic<bool> stop{false};
      std::atomic<long> fetches{0};
      std::atomic<long> errors{0};
      std::vector<std::thread> threads;
      const auto start = std::chrono::steady_clock::now();
      for (int c = 0; c < clients; ++c) {
        threads.emplace_back([&] {
          while (!stop.load(std::memory_order_relaxed)) {
            if (Fetch(port) == expected) ++fetches;
            else ++errors;
          }
        });
      }
      std::this_thread::sleep_for(std::chrono::seconds(2));
      stop = true;
      for (auto& thread : threads) thread.join();
      const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      const double perSecond = static_cast<double>(fetches.load()) / seconds;
      std::printf("%-10s %8d %12.1f %10.1f %8ld\n", label, clients, perSecond,
                  perSecond * static_cast<double>(expected) / (1024.0 * 1024.0), errors.load());
      std::fflush(stdout);
    }
  }
  server.Deactivate();
  fs::remove_all(root);
  return 0;
}
