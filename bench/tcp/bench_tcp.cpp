// Fetch throughput of the inventory TCP server against nginx, measured in the same run on
// the same machine: the same closed-loop clients on 127.0.0.1 (connect, send the request
// line, read to the end, close) fetch the same file from our server and from an nginx
// started here on a free loopback port (sendfile on, one worker per core). Prints fetches
// per second of both and the ratio ours/nginx, per document size and number of clients.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/base/globals.h"
#include "core/day_document/day_document.h"
#include "core/tcp_server/descriptor_limit.h"
#include "core/tcp_server/inventory_protocol.h"
#include "core/tcp_server/tcp_server.h"
#include "foundation/date_format.h"

namespace fs = std::filesystem;
using namespace tallyvane;

namespace {

constexpr auto RunTime = std::chrono::seconds(2);

int Connect(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// One whole fetch; the bytes received (into `answer` when given), or 0 on any failure.
std::size_t Fetch(int port, const std::string& request, std::string* answer = nullptr) {
  const int fd = Connect(port);
  if (fd < 0) return 0;
  std::size_t received = 0;
  if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size())) {
    static thread_local std::vector<char> buffer(256 * 1024);
    for (;;) {
      const ssize_t n = ::recv(fd, buffer.data(), buffer.size(), 0);
      if (n <= 0) {
        if (n < 0) received = 0;
        break;
      }
      received += static_cast<std::size_t>(n);
      if (answer) answer->append(buffer.data(), static_cast<std::size_t>(n));
    }
  }
  // The whole answer is in: close at once rather than leave a TIME_WAIT port behind
  // for every fetch, which would run the ephemeral ports out.
  const linger abort{1, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
  ::close(fd);
  return received;
}

struct TFigures {
  double PerSecond = 0;
  long Errors = 0;
};

// `clients` threads fetching in a closed loop for RunTime.
TFigures Measure(int port, const std::string& request, std::size_t expected, int clients) {
  std::atomic<bool> stop{false};
  std::atomic<long> fetches{0};
  std::atomic<long> errors{0};
  std::vector<std::thread> threads;
  const auto start = std::chrono::steady_clock::now();
  for (int c = 0; c < clients; ++c) {
    threads.emplace_back([&] {
      while (!stop.load(std::memory_order_relaxed)) {
        if (Fetch(port, request) == expected) {
          ++fetches;
        } else {
          ++errors;
        }
      }
    });
  }
  std::this_thread::sleep_for(RunTime);
  stop = true;
  for (auto& thread : threads) thread.join();
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return {static_cast<double>(fetches.load()) / seconds, errors.load()};
}

std::string MakeDocument(std::size_t size) {
  std::string document = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><config>";
  for (int i = 0; document.size() + 40 < size; ++i) {
    document += "<Process no=\"" + std::to_string(i) + "\"><Name>bench</Name></Process>";
  }
  document += "</config>";
  return document;
}

// A loopback port nobody listens on right now.
int FreeLoopbackPort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  int port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
    port = ntohs(address.sin_port);
  }
  ::close(fd);
  return port;
}

std::string FindNginx() {
  if (const char* path = std::getenv("PATH")) {
    std::stringstream folders(path);
    for (std::string folder; std::getline(folders, folder, ':');) {
      const fs::path candidate = fs::path(folder) / "nginx";
      if (::access(candidate.c_str(), X_OK) == 0) return candidate.string();
    }
  }
  for (const char* candidate : {"/usr/sbin/nginx", "/usr/local/sbin/nginx"}) {
    if (::access(candidate, X_OK) == 0) return candidate;
  }
  return {};
}

// nginx in the foreground, as the current user, everything it writes in `folder`; it
// serves `documentRoot` on 127.0.0.1. Stopped when this object ends, and killed by the
// system if this program dies first.
class TNginx {
 public:
  TNginx(const std::string& binary, const fs::path& folder, const fs::path& documentRoot) : folder_(folder) {
    fs::create_directories(folder / "logs");
    const passwd* user = ::getpwuid(::geteuid());
    const group* userGroup = ::getgrgid(::getegid());
    for (int attempt = 0; attempt < 5 && pid_ <= 0; ++attempt) {
      port_ = FreeLoopbackPort();
      {
        std::ofstream conf(folder / "nginx.conf");
        conf << "daemon off;\nmaster_process on;\nworker_processes auto;\n"
             << "pid " << (folder / "nginx.pid").string() << ";\n"
             << "error_log " << (folder / "logs" / "error.log").string() << " error;\n";
        // Only obeyed when started as root: then the workers stay root too rather than
        // become a user who cannot read the temporary folder.
        if (::geteuid() == 0 && user && userGroup) conf << "user " << user->pw_name << " " << userGroup->gr_name << ";\n";
        conf << "events { worker_connections 4096; }\n"
             << "http {\n  access_log off;\n  sendfile on;\n  keepalive_timeout 0;\n"
             << "  default_type application/octet-stream;\n";
        for (const char* kind : {"client_body", "proxy", "fastcgi", "uwsgi", "scgi"}) {
          conf << "  " << kind << "_temp_path " << (folder / kind).string() << ";\n";
        }
        conf << "  server {\n    listen 127.0.0.1:" << port_ << ";\n    root " << documentRoot.string()
             << ";\n  }\n}\n";
      }
      pid_ = ::fork();
      if (pid_ == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);  // the master then stops its workers
        const std::string prefix = folder.string() + "/";
        const std::string conf = (folder / "nginx.conf").string();
        const std::string errors = (folder / "logs" / "error.log").string();
        ::execl(binary.c_str(), binary.c_str(), "-p", prefix.c_str(), "-e", errors.c_str(), "-c", conf.c_str(),
                static_cast<char*>(nullptr));
        ::_exit(127);
      }
      if (pid_ < 0) break;
      if (!WaitListening()) Stop();
    }
  }
  ~TNginx() { Stop(); }
  TNginx(const TNginx&) = delete;
  TNginx& operator=(const TNginx&) = delete;

  bool Running() const { return pid_ > 0; }
  int Port() const { return port_; }
  std::string ErrorLog() const {
    std::ifstream file(folder_ / "logs" / "error.log");
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
  }

  void Stop() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    for (int i = 0; i < 100; ++i) {
      if (::waitpid(pid_, nullptr, WNOHANG) == pid_) {
        pid_ = -1;
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

 private:
  bool WaitListening() {
    for (int i = 0; i < 100; ++i) {
      if (::waitpid(pid_, nullptr, WNOHANG) == pid_) {
        pid_ = -1;  // ended at once (a bad configuration or a busy port)
        return false;
      }
      const int fd = Connect(port_);
      if (fd >= 0) {
        ::close(fd);
        return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }

  fs::path folder_;
  pid_t pid_ = -1;
  int port_ = 0;
};

}  // namespace

int main() {
  // The clients and our server share this process: a descriptor each per connection.
  RaiseDescriptorLimit();
  char pattern[] = "/tmp/tv_bench_tcp_XXXXXX";
  if (!::mkdtemp(pattern)) return 1;
  const fs::path root = pattern;
  fs::create_directories(root / "log");
  fs::create_directories(root / "report");
  SharedSettings.SetAppPath(root.string());
  SharedSettings.SetLogDir((root / "log").string() + "/");
  SharedSettings.SetBackupFilePath((root / "report").string() + "/");
  SharedSettings.SetHostIP("127.0.0.1");
  const fs::path documentFile = TodayBackupFileName();

  int status = 0;
  {
    TInventoryTcpServer server{TInventoryServerHooks{}};
    server.SetBindAddress("127.0.0.1");
    server.SetDefaultPort(0);
    server.Activate();
    const int port = server.BoundPort();

    std::optional<TNginx> nginx;
    const std::string nginxBinary = FindNginx();
    if (nginxBinary.empty()) {
      std::printf("nginx not found (scripts/install-deps installs nginx-light): no comparison\n");
      status = 1;
    } else {
      nginx.emplace(nginxBinary, root / "nginx", root / "report");
      if (!nginx->Running()) {
        std::printf("nginx did not start: %s\n", nginx->ErrorLog().c_str());
        status = 1;
        nginx.reset();
      }
    }
    const std::string ourRequest = "XML TALVANEINF\n";
    const std::string httpRequest = "GET /" + documentFile.filename().string() + " HTTP/1.0\r\nHost: localhost\r\n\r\n";

    std::printf("%-8s %7s %12s %12s %7s %8s\n", "document", "clients", "ours/s", "nginx/s", "ratio", "errors");
    const std::pair<const char*, std::size_t> documents[] = {{"100 KB", 100 * 1024}, {"5 MB", 5 * 1024 * 1024}};
    for (const auto& [label, size] : documents) {
      const std::string document = MakeDocument(size);
      std::ofstream(documentFile, std::ios::binary) << document;
      const std::size_t ourExpected = AnswerRecordSize + document.size();
      // nginx's answer: its header (the same length for every fetch of one file), then the file.
      std::size_t nginxExpected = 0;
      if (nginx) {
        std::string answer;
        Fetch(nginx->Port(), httpRequest, &answer);
        if (answer.rfind("HTTP/1.1 200", 0) == 0 && answer.size() > document.size() &&
            answer.compare(answer.size() - document.size(), document.size(), document) == 0) {
          nginxExpected = answer.size();
        } else {
          std::printf("nginx answered unexpectedly (%zu bytes): %.200s\n", answer.size(), answer.c_str());
          status = 1;
        }
      }
      for (const int clients : {1, 16, 64}) {
        const TFigures ours = Measure(port, ourRequest, ourExpected, clients);
        TFigures theirs;
        if (nginxExpected > 0) theirs = Measure(nginx->Port(), httpRequest, nginxExpected, clients);
        const double ratio = theirs.PerSecond > 0 ? ours.PerSecond / theirs.PerSecond : 0.0;
        std::printf("%-8s %7d %12.1f %12.1f %7.2f %8ld\n", label, clients, ours.PerSecond, theirs.PerSecond, ratio,
                    ours.Errors + theirs.Errors);
        std::fflush(stdout);
      }
    }
    server.Deactivate();
  }
  fs::remove_all(root);
  return status;
}
