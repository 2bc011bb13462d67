// Whole-program tests of the inventory server under load and abuse: the real
// TallyvaneService in a temporary install folder, real sockets on 127.0.0.1.
#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/tcp_server/inventory_protocol.h"
#include "foundation/categories.h"
#include "tests/service/service_process.h"

namespace tallyvane::test_support {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using ::testing::HasSubstr;

// ---- sockets without the blocking client's comforts ----

using test_support::ConnectLoopback;

// Closes at once, without a TIME_WAIT left behind: many thousands of connections would
// otherwise run the ephemeral ports out.
void CloseWithReset(int fd) {
  const linger abort{1, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
  ::close(fd);
}

// Reads until the server closes; false on a reset or after 15 s of silence.
bool ReadToEnd(int fd, std::string* into = nullptr) {
  timeval limit{15, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n == 0) return true;
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (into) into->append(buffer, static_cast<std::size_t>(n));
  }
}

// Raises this process's soft descriptor limit to its hard limit and gives the result.
std::size_t RaiseOwnDescriptorLimit() {
  rlimit limit{};
  ::getrlimit(RLIMIT_NOFILE, &limit);
  limit.rlim_cur = limit.rlim_max;
  ::setrlimit(RLIMIT_NOFILE, &limit);
  ::getrlimit(RLIMIT_NOFILE, &limit);
  return limit.rlim_cur == RLIM_INFINITY ? std::size_t{1} << 30 : static_cast<std::size_t>(limit.rlim_cur);
}

int ReadNumber(const std::string& path) {
  std::ifstream file(path);
  int value = 0;
  file >> value;
  return value;
}

std::size_t DescriptorCount(pid_t pid) {
  std::size_t count = 0;
  if (DIR* folder = ::opendir(("/proc/" + std::to_string(pid) + "/fd").c_str())) {
    while (const dirent* entry = ::readdir(folder)) {
      if (entry->d_name[0] != '.') ++count;
    }
    ::closedir(folder);
  }
  return count;
}

// Descriptors of the process that are sockets (its listening socket, the clients).
std::size_t SocketCount(pid_t pid) {
  std::size_t count = 0;
  const std::string folder = "/proc/" + std::to_string(pid) + "/fd";
  if (DIR* dir = ::opendir(folder.c_str())) {
    while (const dirent* entry = ::readdir(dir)) {
      if (entry->d_name[0] == '.') continue;
      char target[256] = {};
      const ssize_t n = ::readlinkat(::dirfd(dir), entry->d_name, target, sizeof target - 1);
      if (n > 0 && std::string(target, static_cast<std::size_t>(n)).rfind("socket:", 0) == 0) ++count;
    }
    ::closedir(dir);
  }
  return count;
}

// VmRSS of the process, in kB (0 when unreadable).
long ResidentKilobytes(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  }
  return 0;
}

// The fields of an answer record that do not depend on the machine.
bool IsFetchRecord(const std::string& answer) {
  return answer.size() >= AnswerRecordSize && answer[0] == 3 && answer.compare(1, 3, "XML") == 0 &&
         answer[202] == 7 && answer.compare(203, 7, "SUCCESS") == 0;
}

std::string MakeDocument(std::size_t size) {
  std::string document = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<config>";
  for (int i = 0; document.size() + 40 < size; ++i) document += "<Item no=\"" + std::to_string(i) + "\">x</Item>";
  document += "</config>\n";
  return document;
}

class ServiceNetworkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    port_ = FreePort();
    snapshot_ = folder_.Root() / "snapshot.xml";
    // Every class the service collects, with no instances but fifty processes: enough
    // for a document of some kilobytes.
    WriteEmptySnapshot(snapshot_, 50);
  }

  // `allowedServers`: the key's value, when given.
  void WriteSettings(int timeoutMilliseconds, const char* allowedServers = nullptr) {
    std::ofstream ini(folder_.IniFile(), std::ios::binary);
    ini << "[System]\r\nrunAsWinService=1\r\n\r\n[Server]\r\nServerEnable=1\r\nPort=" << port_
        << "\r\nConnection Timeout=" << timeoutMilliseconds << "\r\n";
    if (allowedServers) ini << "AllowedServers=" << allowedServers << "\r\n";
  }

  std::map<std::string, std::string> Environment() const {
    auto environment = folder_.Environment();
    environment["TALLYVANE_WMI_SNAPSHOT"] = snapshot_.string();
    return environment;
  }

  std::unique_ptr<TServiceProcess> Start(int descriptorLimit = 0,
                                         std::map<std::string, std::string> environment = {}) {
    if (environment.empty()) environment = Environment();
    TStartOptions options = ListeningOn(folder_, port_);
    options.DescriptorLimit = descriptorLimit;
    return std::make_unique<TServiceProcess>(std::vector<std::string>{}, environment,
                                             folder_.Root() / "stderr.txt", options);
  }

  bool LogHas(const std::string& text, std::chrono::milliseconds limit = 20s) const {
    return WaitUntil([&] { return folder_.LogText().find(text) != std::string::npos; }, limit);
  }

  ::testing::AssertionResult StartedAndListening() const { return test_support::StartedAndListening(folder_, port_); }

  void PlaceDocument(const std::string& content) const {
    std::ofstream(folder_.TodayDocument(), std::ios::binary) << content;
  }

  TInstallFolder folder_;
  fs::path snapshot_;
  int port_ = 0;
};

// All connect, then all send, then all read: the clients beyond the connection limit wait
// in the listen backlog and every one gets the whole document. They come from four
// loopback addresses, as a burst comes from many computers: one address holds at most
// half the places.
TEST_F(ServiceNetworkTest, BurstOfThreeThousandFetchesIsServedWhole) {
  const std::size_t clients = 3000;
  const int backlog = ReadNumber("/proc/sys/net/core/somaxconn");
  if (backlog < static_cast<int>(clients)) {
    GTEST_SKIP() << "net.core.somaxconn is " << backlog << ": the listen backlog cannot hold a burst of " << clients;
  }
  const std::size_t descriptors = RaiseOwnDescriptorLimit();
  if (descriptors < clients + 200) GTEST_SKIP() << "this process may open only " << descriptors << " descriptors";
  const std::string document = MakeDocument(64 * 1024);
  PlaceDocument(document);
  WriteSettings(20000, "127.0.0.0/8");
  auto service = Start();
  ASSERT_TRUE(StartedAndListening());

  const char* const sources[] = {"127.0.0.1", "127.0.0.2", "127.0.0.3", "127.0.0.4"};
  std::vector<int> fds;
  for (std::size_t i = 0; i < clients; ++i) {
    const int fd = ConnectLoopback(port_, 0, sources[i % std::size(sources)]);
    ASSERT_GE(fd, 0) << "connect " << i << ": " << std::strerror(errno);
    fds.push_back(fd);
  }
  for (const int fd : fds) ASSERT_TRUE(SendAll(fd, "XML TALVANEINF\n"));

  // Read them all as the answers come, comparing each byte with the file.
  struct TAnswer {
    std::string record;
    std::size_t documentBytes = 0;
    bool same = true;
    bool ended = false;
    bool reset = false;
  };
  std::vector<TAnswer> answers(clients);
  std::vector<pollfd> waiting;
  for (const int fd : fds) {
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    waiting.push_back(pollfd{fd, POLLIN, 0});
  }
  std::vector<std::size_t> index(clients);
  for (std::size_t i = 0; i < clients; ++i) index[i] = i;
  std::vector<char> buffer(256 * 1024);
  const auto deadline = std::chrono::steady_clock::now() + 90s;
  while (!waiting.empty() && std::chrono::steady_clock::now() < deadline) {
    if (::poll(waiting.data(), waiting.size(), 1000) <= 0) continue;
    for (std::size_t w = 0; w < waiting.size();) {
      bool finished = false;
      if (waiting[w].revents != 0) {
        TAnswer& answer = answers[index[w]];
        for (;;) {
          const ssize_t n = ::recv(waiting[w].fd, buffer.data(), buffer.size(), 0);
          if (n > 0) {
            std::size_t at = 0;
            const auto size = static_cast<std::size_t>(n);
            if (answer.record.size() < AnswerRecordSize) {
              at = std::min(size, AnswerRecordSize - answer.record.size());
              answer.record.append(buffer.data(), at);
            }
            const std::size_t rest = size - at;
            if (answer.documentBytes + rest > document.size() ||
                document.compare(answer.documentBytes, rest, buffer.data() + at, rest) != 0) {
              answer.same = false;
            }
            answer.documentBytes += rest;
            continue;
          }
          if (n < 0 && (errno == EAGAIN || errno == EINTR)) break;
          answer.ended = true;
          answer.reset = n < 0;
          finished = true;
          break;
        }
      }
      if (finished) {
        CloseWithReset(waiting[w].fd);
        waiting[w] = waiting.back();
        index[w] = index[waiting.size() - 1];
        waiting.pop_back();
      } else {
        waiting[w].revents = 0;
        ++w;
      }
    }
  }
  for (const auto& entry : waiting) CloseWithReset(entry.fd);

  std::size_t whole = 0;
  std::string firstFault;
  for (std::size_t i = 0; i < clients; ++i) {
    const TAnswer& answer = answers[i];
    const bool good = answer.ended && !answer.reset && IsFetchRecord(answer.record) && answer.same &&
                      answer.documentBytes == document.size();
    if (good) {
      ++whole;
    } else if (firstFault.empty()) {
      firstFault = "client " + std::to_string(i) + ": ended " + std::to_string(answer.ended) + ", reset " +
                   std::to_string(answer.reset) + ", record " + std::to_string(answer.record.size()) +
                   " bytes, document " + std::to_string(answer.documentBytes) + " bytes";
    }
  }
  EXPECT_EQ(whole, clients) << firstFault;
  service->Signal(SIGTERM);
  EXPECT_EQ(service->Wait(30s), 0);
}

// Clients that send a byte a second and never a line end hold their connections only
// until the time-out; meanwhile fetches are answered within one time-out.
TEST_F(ServiceNetworkTest, SlowClientsAreCutAtTheTimeoutWhileFetchesGoThrough) {
  const std::size_t slowClients = 1000;
  const int timeout = 5000;
  if (RaiseOwnDescriptorLimit() < slowClients + 200) GTEST_SKIP() << "too few descriptors for this process";
  const std::string document = MakeDocument(16 * 1024);
  PlaceDocument(document);
  WriteSettings(timeout);
  auto service = Start();
  ASSERT_TRUE(StartedAndListening());
  const std::size_t idleDescriptors = DescriptorCount(service->Pid());

  const auto firstConnect = std::chrono::steady_clock::now();
  std::vector<int> slow;
  for (std::size_t i = 0; i < slowClients; ++i) {
    const int fd = ConnectLoopback(port_);
    ASSERT_GE(fd, 0) << std::strerror(errno);
    ASSERT_TRUE(SendAll(fd, "X"));
    slow.push_back(fd);
  }
  std::atomic<bool> stop{false};
  std::thread drip([&] {
    while (!stop.load()) {
      for (std::size_t i = 0; i < 10 && !stop.load(); ++i) std::this_thread::sleep_for(100ms);
      for (const int fd : slow) ::send(fd, "X", 1, MSG_NOSIGNAL | MSG_DONTWAIT);
    }
  });
  // The server holds them all (each its own descriptor) ...
  EXPECT_TRUE(WaitUntil([&] { return DescriptorCount(service->Pid()) >= idleDescriptors + slowClients; },
                        std::chrono::milliseconds(timeout - 500)))
      << DescriptorCount(service->Pid());
  // ... and answers fetches all the same.
  for (int i = 0; i < 5; ++i) {
    const auto start = std::chrono::steady_clock::now();
    std::string answer;
    const int fd = ConnectLoopback(port_);
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(SendAll(fd, "XML TALVANEINF\n"));
    EXPECT_TRUE(ReadToEnd(fd, &answer));
    ::close(fd);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(timeout)) << "fetch " << i;
    EXPECT_TRUE(IsFetchRecord(answer));
    EXPECT_EQ(answer.substr(std::min(answer.size(), AnswerRecordSize)), document) << "fetch " << i;
  }
  // Every slow client is cut, none before its time-out.
  std::size_t cut = 0;
  for (const int fd : slow) {
    if (ReadToEnd(fd) || errno == ECONNRESET) ++cut;
  }
  const auto allCut = std::chrono::steady_clock::now();
  stop = true;
  drip.join();
  for (const int fd : slow) ::close(fd);
  EXPECT_EQ(cut, slowClients);
  EXPECT_GE(allCut - firstConnect, std::chrono::milliseconds(timeout));
  const std::string line = "ERR01503 : TCP Server sends file error. : No request line within 5000 ms.";
  EXPECT_TRUE(WaitUntil([&] { return LinesOf(folder_.LogText(), line) == slowClients; }, 20s))
      << LinesOf(folder_.LogText(), line);
  service->Signal(SIGTERM);
  EXPECT_EQ(service->Wait(30s), 0);
}

TEST_F(ServiceNetworkTest, ClientThatNeverReadsIsCutWithAReset) {
  const std::string document(16 * 1024 * 1024, 'r');
  PlaceDocument(document);
  WriteSettings(1500);  // below the floor of the cut-off: 5 seconds
  auto service = Start();
  ASSERT_TRUE(StartedAndListening());
  TClient client(port_, /*receiveBuffer=*/4096);
  client.Send("XML TALVANEINF\n");
  // Two lines of the connection's failure, written one after the other: wait for each.
  ASSERT_TRUE(LogHas("ERR01503 : TCP Server sends file error. : No progress sending within 5000 ms."))
      << folder_.LogText();
  EXPECT_TRUE(LogHas("[ERROR] Sent TalVan data to server failure.")) << folder_.LogText();
  bool reset = false;
  const std::string received = client.ReceiveAll(reset);
  EXPECT_TRUE(reset);
  EXPECT_LT(received.size(), AnswerRecordSize + document.size());
  service->Signal(SIGTERM);
  EXPECT_EQ(service->Wait(30s), 0);
}

// A client that takes nothing of an answer small enough to be handed to the system at
// once: the connection stays the service's (it still holds it, and it counts against the
// connection limit) until no byte moved for the time-out, and then ends with a reset and
// the failure, never with "successful" and a socket left to the system to deliver.
TEST_F(ServiceNetworkTest, AnAnswerTheClientDoesNotTakeIsHeldUntilTheTimeoutAndThenReset) {
  const std::string document(8 * 1024, 'h');
  PlaceDocument(document);
  WriteSettings(5000);
  auto service = Start();
  ASSERT_TRUE(StartedAndListening());
  const pid_t pid = service->Pid();
  const std::size_t idleSockets = SocketCount(pid);
  // The smallest receive buffer: the client's side takes a few kilobytes, the service's
  // sending side holds the rest.
  TClient client(port_, /*receiveBuffer=*/1);
  client.Send("XML TALVANEINF\n");
  ASSERT_TRUE(LogHas("[INFO] Sending TalVan data to server now.")) << folder_.LogText();
  const auto handedOver = std::chrono::steady_clock::now();
  // Still the service's connection well within the time-out.
  EXPECT_FALSE(WaitUntil([&] { return SocketCount(pid) <= idleSockets; }, 2s)) << SocketCount(pid);
  ASSERT_TRUE(LogHas("ERR01503 : TCP Server sends file error. : No progress sending within 5000 ms.", 30s))
      << folder_.LogText();
  ASSERT_TRUE(LogHas("[ERROR] Sent TalVan data to server failure.")) << folder_.LogText();
  EXPECT_GE(std::chrono::steady_clock::now() - handedOver, 4500ms);
  EXPECT_TRUE(WaitUntil([&] { return SocketCount(pid) == idleSockets; }, 20s)) << SocketCount(pid);
  EXPECT_THAT(folder_.LogText(), Not(HasSubstr("Sent TalVan data to server successful.")));
  bool reset = false;
  const std::string received = client.ReceiveAll(reset);
  EXPECT_TRUE(reset);
  EXPECT_LT(received.size(), AnswerRecordSize + document.size());
  // A client that reads gets the same document whole, and "successful" once it has it.
  const std::string answer = Exchange(port_, "XML TALVANEINF\n");
  EXPECT_EQ(answer.substr(std::min(answer.size(), AnswerRecordSize)), document);
  EXPECT_TRUE(LogHas("[INFO] Sent TalVan data to server successful.")) << folder_.LogText();
  service->Signal(SIGTERM);
  EXPECT_EQ(service->Wait(30s), 0);
}

// Every line the server writes goes through the repeated-line limiter: a flood of
// fetches without a document writes a few of each line a second and counts the rest,
// while fetches one at a time each write their two lines.
TEST_F(ServiceNetworkTest, FetchLinesOfAFloodAreCountedWhileSingleFetchesWriteBoth) {
  WriteSettings(5000);
  auto service = Start();
  ASSERT_TRUE(StartedAndListening());
  for (int i = 0; i < 3; ++i) EXPECT_EQ(Exchange(port_, "XML TALVANEINF\n").size(), AnswerRecordSize);
  ASSERT_TRUE(WaitUntil([&] { return LinesOf(folder_.LogText(), "[ERROR] Sent TalVan data to server failure.") == 3; },
                        20s))
      << folder_.LogText();
  EXPECT_EQ(LinesOf(folder_.LogText(), "[INFO] Sending TalVan data to server now."), 3u);

  const std::size_t flood = 3000;
  std::atomic<std::size_t> next{0};
  std::vector<std::thread> clients;
  for (int t = 0; t < 8; ++t) {
    clients.emplace_back([&] {
      while (next++ < flood) Exchange(port_, "XML TALVANEINF\n");
    });
  }
  for (auto& thread : clients) thread.join();
  const auto allCounted = [&] {
    const std::string log = folder_.LogText();
    return LinesOf(log, "[INFO] Sending TalVan data to server now.") == flood + 3 &&
           LinesOf(log, "[ERROR] Sent TalVan data to server failure.") == flood + 3;
  };
  EXPECT_TRUE(WaitUntil(allCounted, 30s)) << LinesOf(folder_.LogText(), "Sending TalVan data to server now.");
  const std::string log = folder_.LogText();
  EXPECT_LT(std::count(log.begin(), log.end(), '\n'), 600) << log.substr(0, 2000);
  EXPECT_THAT(log, HasSubstr("[INFO] Sending TalVan data to server now. ("));
  EXPECT_THAT(log, HasSubstr("[ERROR] Sent TalVan data to server failure. ("));
  service->Signal(SIGTERM);
  EXPECT_EQ(service->Wait(30s), 0);
}

TEST_F(ServiceNetworkTest, StopDuringATransferResetsTheClient) {
  const std::string document(16 * 1024 * 1024, 't');
  PlaceDocument(document);
  WriteSettings(10000);
  auto service = Start();
  ASSERT_TRUE(StartedAndListening());
  TClient client(port_, /*receiveBuffer=*/4096);
  client.Send("XML TALVANEINF\n");
  ASSERT_TRUE(LogHas("[INFO] Sending TalVan data to server now."));
  service->Signal(SIGTERM);
  bool reset = false;
  const std::string received = client.ReceiveAll(reset);
  EXPECT_TRUE(reset);
  EXPECT_LT(received.size(), AnswerRecordSize + document.size());
  EXPECT_EQ(service->Wait(30s), 0);
  EXPECT_THAT(folder_.LogText(), HasSubstr("[ERROR] Sent TalVan data to server failure."));
}

// Started with 256 descriptors, soft and hard: more clients than it can hold, half of them
// in the middle of a transfer, then all gone; the program lives on and serves. The clients
// come from several loopback addresses, none beyond its share of the places, so that
// those the program cannot hold wait for a place rather than being refused as a crowd.
TEST_F(ServiceNetworkTest, LowDescriptorLimitDoesNotEndTheProgram) {
  const int limit = 256;
  if (RaiseOwnDescriptorLimit() < 600) GTEST_SKIP() << "too few descriptors for this process";
  const std::string document(4 * 1024 * 1024, 'l');
  PlaceDocument(document);
  WriteSettings(10000, "127.0.0.0/8");
  auto service = Start(limit);
  ASSERT_TRUE(StartedAndListening());
  ASSERT_THAT(ReadWholeFile("/proc/" + std::to_string(service->Pid()) + "/limits"),
              ::testing::ContainsRegex("Max open files +256 +256"));
  const char* const sources[] = {"127.0.0.1", "127.0.0.2", "127.0.0.3", "127.0.0.4", "127.0.0.5",
                                 "127.0.0.6", "127.0.0.7", "127.0.0.8", "127.0.0.9", "127.0.0.10"};
  std::vector<int> clients;
  for (int i = 0; i < 300; ++i) {
    const int fd = ConnectLoopback(port_, 4096, sources[i % std::size(sources)]);
    ASSERT_GE(fd, 0) << std::strerror(errno);
    if (i % 2 == 0) {
      ASSERT_TRUE(SendAll(fd, "XML TALVANEINF\n"));
    }
    clients.push_back(fd);
  }
  // It takes in as many as it can.
  EXPECT_TRUE(WaitUntil([&] { return DescriptorCount(service->Pid()) >= 100; }, 10s))
      << DescriptorCount(service->Pid());
  EXPECT_LE(DescriptorCount(service->Pid()), static_cast<std::size_t>(limit));
  for (const int fd : clients) CloseWithReset(fd);

  std::string answer;
  const int fd = ConnectLoopback(port_);
  ASSERT_GE(fd, 0) << ReadWholeFile(folder_.Root() / "stderr.txt");
  ASSERT_TRUE(SendAll(fd, "XML TALVANEINF\n"));
  EXPECT_TRUE(ReadToEnd(fd, &answer)) << std::strerror(errno) << "\n" << ReadWholeFile(folder_.Root() / "stderr.txt");
  ::close(fd);
  EXPECT_TRUE(IsFetchRecord(answer));
  EXPECT_EQ(answer.size(), AnswerRecordSize + document.size());
  EXPECT_TRUE(answer.size() > AnswerRecordSize && answer.compare(AnswerRecordSize, std::string::npos, document) == 0);
  service->Signal(SIGTERM);
  EXPECT_EQ(service->Wait(30s), 0) << folder_.LogText();
  EXPECT_THAT(folder_.LogText(), HasSubstr("[INFO] Application stops."));
}

// Malformed requests of every kind, from several clients at once.
void Storm(int port, std::size_t total) {
  const std::vector<std::pair<std::string, bool>> kinds = {
      // the line, and whether the client waits for the server's close
      {"GET / HTTP/1.0\r\n\r\n", true},
      {"\n", true},
      {"XML TALVANEINF \n", true},
      {std::string("\x01\x02\xff\xfe\x00 binary\r\n", 14), true},
      {"XML TALV", false},
      {"ref", false},
  };
  const std::string overlong(MaxRequestLineLength + 1, 'Z');
  std::atomic<std::size_t> next{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&] {
      for (std::size_t i = next++; i < total; i = next++) {
        const int fd = ConnectLoopback(port);
        if (fd < 0) continue;
        const bool isOverlong = i % 500 == 0;
        const auto& kind = kinds[i % kinds.size()];
        SendAll(fd, isOverlong ? overlong : kind.first);
        if (isOverlong || kind.second) ReadToEnd(fd);
        CloseWithReset(fd);
      }
    });
  }
  for (auto& thread : threads) thread.join();
}

TEST_F(ServiceNetworkTest, StormOfMalformedLinesLeavesDescriptorsAndMemoryAsTheyWere) {
  WriteSettings(5000);
  auto environment = Environment();
  // A sanitizer build keeps freed memory aside for a while; keep that small so that the
  // resident size shows what the program really holds.
  const char* sanitizer = std::getenv("ASAN_OPTIONS");
  environment["ASAN_OPTIONS"] = std::string(sanitizer ? sanitizer : "") + ":quarantine_size_mb=4";
  auto service = Start(0, environment);
  ASSERT_TRUE(StartedAndListening());
  const pid_t pid = service->Pid();
  const std::size_t idleDescriptors = DescriptorCount(pid);

  Storm(port_, 10000);  // the allocator's pools reach their working size
  ASSERT_TRUE(WaitUntil([&] { return DescriptorCount(pid) == idleDescriptors; }, 20s)) << DescriptorCount(pid);
  const long residentBefore = ResidentKilobytes(pid);

  Storm(port_, 100000);
  EXPECT_TRUE(WaitUntil([&] { return DescriptorCount(pid) == idleDescriptors; }, 20s))
      << DescriptorCount(pid) << " descriptors, " << idleDescriptors << " before";
  const long residentAfter = ResidentKilobytes(pid);
  EXPECT_LT(residentAfter, residentBefore + 32 * 1024) << residentBefore << " kB before, " << residentAfter << " after";

  // Alive, answering, and its log not written full.
  std::string answer;
  const int fd = ConnectLoopback(port_);
  ASSERT_GE(fd, 0);
  ASSERT_TRUE(SendAll(fd, "XML TALVANEINF\n"));
  EXPECT_TRUE(ReadToEnd(fd, &answer));
  ::close(fd);
  EXPECT_TRUE(IsFetchRecord(answer));
  service->Signal(SIGTERM);
  EXPECT_EQ(service->Wait(30s), 0);
  const std::string log = folder_.LogText();
  EXPECT_LT(std::count(log.begin(), log.end(), '\n'), 3000) << log.substr(0, 4000);
  EXPECT_THAT(log, HasSubstr("similar lines suppressed)"));
}

// Refresh requests keep the service saving while fetches run: each answer holds one
// whole, well-formed document.
TEST_F(ServiceNetworkTest, FetchesStayWholeWhileSavesReplaceTheDocument) {
  WriteSettings(5000);
  auto service = Start();
  ASSERT_TRUE(StartedAndListening());
  EXPECT_EQ(Exchange(port_, "REF TALVANEINF\n").size(), AnswerRecordSize);
  ASSERT_TRUE(LogHas("[INFO] Refresh and save TalVan data."));

  std::atomic<bool> stop{false};
  std::thread refresher([&] {
    while (!stop.load()) {
      Exchange(port_, "REF TALVANEINF\n");
      std::this_thread::sleep_for(200ms);
    }
  });
  std::size_t fetches = 0;
  std::size_t malformed = 0;
  const auto countSaves = [&] {
    const std::string log = folder_.LogText();
    std::size_t saves = 0;
    for (auto at = log.find("Refresh and save TalVan data."); at != std::string::npos;
         at = log.find("Refresh and save TalVan data.", at + 1)) {
      ++saves;
    }
    return saves;
  };
  const std::size_t savesBefore = countSaves();
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  while ((countSaves() < savesBefore + 3 || fetches < 50) && std::chrono::steady_clock::now() < deadline) {
    const std::string answer = Exchange(port_, "XML TALVANEINF\n");
    ++fetches;
    pugi::xml_document parsed;
    const std::string body = answer.substr(std::min(answer.size(), AnswerRecordSize));
    if (!IsFetchRecord(answer) || !parsed.load_string(body.c_str()) || !parsed.child("config").child("Computer")) {
      ++malformed;
    }
  }
  stop = true;
  refresher.join();
  EXPECT_GE(countSaves(), savesBefore + 3);
  EXPECT_EQ(malformed, 0u) << "of " << fetches;
  service->Signal(SIGTERM);
  EXPECT_EQ(service->Wait(30s), 0);
}

// The port is taken when the service starts: it says so once, keeps trying, and answers
// once the port is free.
TEST_F(ServiceNetworkTest, BusyPortAtStartIsTriedAgainUntilItOpens) {
  // Not inherited by the service, which would otherwise hold the port itself.
  const int blocker = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port_));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(blocker, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(blocker, 1), 0);
  WriteSettings(5000);
  auto service = Start();
  ASSERT_TRUE(LogHas("[INFO] Application starts.")) << folder_.LogText();
  EXPECT_THAT(folder_.LogText(), HasSubstr("[ERROR] ERR01501 : TCP Server start error. : "));
  ::close(blocker);
  const std::string recovered = "[INFO] TCP server listening on port " + std::to_string(port_) + " after retry.";
  ASSERT_TRUE(LogHas(recovered, 40s)) << folder_.LogText();
  EXPECT_EQ(Exchange(port_, "REF TALVANEINF\n").size(), AnswerRecordSize);
  const std::string log = folder_.LogText();
  EXPECT_EQ(log.find("ERR01501"), log.rfind("ERR01501"));  // the failures after the first are not logged
  service->Signal(SIGTERM);
  EXPECT_EQ(service->Wait(30s), 0);
}

}  // namespace
}  // namespace tallyvane::test_support
