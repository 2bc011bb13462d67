// Whole-program tests of the inventory server on a slow link: the real TallyvaneService in
// a network namespace of the test's own, whose loopback is shaped to 128 kbit/s (a branch
// office behind a VPN), so a day document of some hundred kilobytes takes several times
// the connection cut-off to cross it.
#include <net/if.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/tcp_server/inventory_protocol.h"
#include "tests/service/private_namespace.h"
#include "tests/service/service_process.h"

extern char** environ;

namespace tallyvane::test_support {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using ::testing::HasSubstr;
using ::testing::Not;

// The shortest cut-off the settings allow.
constexpr int CutOffMilliseconds = 5000;
const std::string StalledLine = "ERR01503 : TCP Server sends file error. : No progress sending within 5000 ms.";

// Runs a program of the system with `arguments` and waits for it; "" when it ended with
// status 0, otherwise what went wrong.
std::string Run(const std::vector<std::string>& arguments) {
  std::vector<char*> argv;
  std::vector<std::string> words = arguments;
  for (auto& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  if (const int rc = ::posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ); rc != 0) {
    return "cannot start " + words[0] + ": " + std::strerror(rc);
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return std::string();
  return words[0] + " failed (status " + std::to_string(status) + ")";
}

// Shapes the loopback of this thread's network namespace to 128 kbit/s. Its MTU comes
// down to Ethernet's first: the token bucket holds 4 kB, and would drop every packet of
// the loopback's own 64 kB MTU. "" on success, else why not.
std::string ShapeLoopbackToASlowLink() {
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return std::string("socket: ") + std::strerror(errno);
  ifreq request{};
  std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
  request.ifr_mtu = 1500;
  const bool set = ::ioctl(fd, SIOCSIFMTU, &request) == 0;
  const int error = errno;
  ::close(fd);
  if (!set) return std::string("cannot set the loopback's MTU: ") + std::strerror(error);
  std::string tc;
  for (const char* candidate : {"/usr/sbin/tc", "/sbin/tc"}) {
    if (::access(candidate, X_OK) == 0) {
      tc = candidate;
      break;
    }
  }
  if (tc.empty()) return "no tc (iproute2) on this machine";
  return Run(
      {tc, "qdisc", "replace", "dev", "lo", "root", "tbf", "rate", "128kbit", "burst", "4kb", "latency", "400ms"});
}

// A document of `size` bytes, every part of it different, so that a byte out of place shows.
std::string MakeDocument(std::size_t size) {
  std::string document = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<config>";
  for (int i = 0; document.size() + 40 < size; ++i) document += "<Item no=\"" + std::to_string(i) + "\">s</Item>";
  document += "</config>\n";
  return document;
}

class ServiceSlowLinkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const std::string failure = EnterPrivateNetwork(); !failure.empty()) GTEST_SKIP() << failure;
    if (const std::string failure = ShapeLoopbackToASlowLink(); !failure.empty()) GTEST_SKIP() << failure;
    port_ = FreePort();
    snapshot_ = folder_.Root() / "snapshot.xml";
    WriteEmptySnapshot(snapshot_);
    std::ofstream ini(folder_.IniFile(), std::ios::binary);
    ini << "[System]\r\nrunAsWinService=1\r\n\r\n[Server]\r\nServerEnable=1\r\nPort=" << port_
        << "\r\nConnection Timeout=" << CutOffMilliseconds << "\r\n";
  }

  std::unique_ptr<TServiceProcess> Start() {
    auto environment = folder_.Environment();
    environment["TALLYVANE_WMI_SNAPSHOT"] = snapshot_.string();
    return std::make_unique<TServiceProcess>(std::vector<std::string>{}, environment, folder_.Root() / "stderr.txt");
  }

  bool LogHas(const std::string& text, std::chrono::milliseconds limit = 30s) const {
    return WaitUntil([&] { return folder_.LogText().find(text) != std::string::npos; }, limit);
  }

  TInstallFolder folder_;
  fs::path snapshot_;
  int port_ = 0;
};

// The client takes every byte as it comes, some 16 kB a second: the whole document
// arrives although sending it takes several cut-offs, because what the client
// acknowledges is progress all along.
TEST_F(ServiceSlowLinkTest, ASteadyClientGetsTheWholeDocument) {
  const std::string document = MakeDocument(320 * 1024);
  std::ofstream(folder_.TodayDocument(), std::ios::binary) << document;
  auto service = Start();
  ASSERT_TRUE(StartedAndListening(folder_, port_));

  const auto start = std::chrono::steady_clock::now();
  TClient client(port_);
  client.Send("XML TALVANEINF\n");
  bool reset = false;
  const std::string answer = client.ReceiveAll(reset);
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_FALSE(reset) << answer.size() << " bytes\n" << folder_.LogText();
  ASSERT_EQ(answer.size(), AnswerRecordSize + document.size()) << folder_.LogText();
  EXPECT_TRUE(answer.compare(AnswerRecordSize, std::string::npos, document) == 0);
  // The link really is slow: the transfer took well over one cut-off.
  EXPECT_GT(took, std::chrono::milliseconds(2 * CutOffMilliseconds));
  EXPECT_TRUE(LogHas("[INFO] Sent TalVan data to server successful.")) << folder_.LogText();
  EXPECT_THAT(folder_.LogText(), Not(HasSubstr("ERR01503")));
  service->Signal(SIGTERM);
  EXPECT_EQ(service->Wait(30s), 0);
}

// On the same link a client that reads a few kilobytes and then nothing more is still cut
// with a reset once nothing moved for the cut-off, and never before.
TEST_F(ServiceSlowLinkTest, AClientThatStopsReadingIsResetAfterTheCutOff) {
  const std::string document = MakeDocument(320 * 1024);
  std::ofstream(folder_.TodayDocument(), std::ios::binary) << document;
  auto service = Start();
  ASSERT_TRUE(StartedAndListening(folder_, port_));

  const int fd = test_support::ConnectLoopback(port_, /*receiveBuffer=*/4096);
  ASSERT_GE(fd, 0) << std::strerror(errno);
  ASSERT_TRUE(SendAll(fd, "XML TALVANEINF\n"));
  timeval limit{30, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  std::string received;
  char buffer[1024];
  while (received.size() < 4096) {
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n < 0 && errno == EINTR) continue;
    ASSERT_GT(n, 0) << "after " << received.size() << " bytes: " << std::strerror(errno) << "\n" << folder_.LogText();
    received.append(buffer, static_cast<std::size_t>(n));
  }
  const auto stopped = std::chrono::steady_clock::now();
  ASSERT_TRUE(LogHas(StalledLine, 60s)) << folder_.LogText();
  EXPECT_GE(std::chrono::steady_clock::now() - stopped, std::chrono::milliseconds(CutOffMilliseconds - 500));
  EXPECT_TRUE(LogHas("[ERROR] Sent TalVan data to server failure.")) << folder_.LogText();
  EXPECT_THAT(folder_.LogText(), Not(HasSubstr("Sent TalVan data to server successful.")));
  // What is left in the client's buffer, then the reset.
  bool reset = false;
  for (;;) {
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n > 0) {
      received.append(buffer, static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    reset = n < 0 && errno == ECONNRESET;
    break;
  }
  ::close(fd);
  EXPECT_TRUE(reset);
  EXPECT_LT(received.size(), AnswerRecordSize + document.size());
  service->Signal(SIGTERM);
  EXPECT_EQ(service->Wait(30s), 0);
}

}  // namespace
}  // namespace tallyvane::test_support
