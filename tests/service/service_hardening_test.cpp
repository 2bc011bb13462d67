// Whole-program tests of what others may plant or send: a settings file that is a link,
// clients that hurry or dawdle against the connection cut-off, and peers outside
// AllowedServers. The real TallyvaneService in a temporary install folder, real files,
// real sockets on the loopback.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <chrono>
#include <cstring>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/base/globals.h"
#include "core/tcp_server/inventory_protocol.h"
#include "core/tcp_server/peer_filter.h"
#include "foundation/categories.h"
#include "tests/service/service_process.h"

namespace tallyvane::test_support {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using test_support::ConnectLoopback;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

// How a connection ended, seen by the client.
struct TEnding {
  std::string received;
  bool reset = false;
  bool timedOut = false;  // still open at the deadline
  std::chrono::steady_clock::duration after{};  // from `since` to the end
};

// Reads until the server closes or resets, or until `limit` has passed.
TEnding WaitForTheEnd(int fd, std::chrono::steady_clock::time_point since, std::chrono::milliseconds limit) {
  TEnding ending;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  char buffer[4096];
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      ending.timedOut = true;
      return ending;
    }
    pollfd waiting{fd, POLLIN, 0};
    const int ready = ::poll(&waiting, 1, static_cast<int>(std::min<long long>(left.count(), 1000)));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) continue;
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n > 0) {
      ending.received.append(buffer, static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    ending.reset = n < 0;
    ending.after = std::chrono::steady_clock::now() - since;
    return ending;
  }
}

// The file's identity and content, to tell that nothing touched it.
struct TFileState {
  ino_t inode = 0;
  mode_t mode = 0;
  timespec modified{};
  std::string content;
  bool operator==(const TFileState& other) const {
    return inode == other.inode && mode == other.mode && modified.tv_sec == other.modified.tv_sec &&
           modified.tv_nsec == other.modified.tv_nsec && content == other.content;
  }
};

TFileState StateOf(const fs::path& path) {
  TFileState state;
  struct stat info{};
  if (::stat(path.c_str(), &info) == 0) {
    state.inode = info.st_ino;
    state.mode = info.st_mode;
    state.modified = info.st_mtim;
  }
  state.content = ReadWholeFile(path);
  return state;
}

class ServiceHardeningTest : public ::testing::Test {
 protected:
  void SetUp() override { WriteEmptySnapshot(snapshot_); }

  std::string Settings(const std::string& timeout, const std::string& extraServerKeys = "") const {
    return "[System]\r\nrunAsWinService=1\r\n\r\n[Server]\r\nServerEnable=1\r\nPort=" + std::to_string(port_) +
           "\r\nConnection Timeout=" + timeout + "\r\n" + extraServerKeys;
  }
  void WriteSettings(const std::string& timeout, const std::string& extraServerKeys = "") const {
    std::ofstream(folder_.IniFile(), std::ios::binary) << Settings(timeout, extraServerKeys);
  }

  std::unique_ptr<TServiceProcess> Start() {
    auto environment = folder_.Environment();
    environment["TALLYVANE_WMI_SNAPSHOT"] = snapshot_.string();
    return std::make_unique<TServiceProcess>(std::vector<std::string>{}, environment, folder_.Root() / "stderr.txt",
                                             ListeningOn(folder_, port_));
  }
  ::testing::AssertionResult Listening() const { return StartedAndListening(folder_, port_); }

  bool LogHas(const std::string& text, std::chrono::milliseconds limit = 20s) const {
    return WaitUntil([&] { return folder_.LogText().find(text) != std::string::npos; }, limit);
  }

  TInstallFolder folder_;
  fs::path snapshot_ = folder_.Root() / "snapshot.xml";
  int port_ = FreePort();
};

// conf/SysInit.ini is a link to a file that is not the program's (here a copy of a shadow
// file, with its mode): its settings are read, and at the stop the link and the file stay
// exactly as they were.
TEST_F(ServiceHardeningTest, ASettingsLinkIsReadButNeverWrittenThrough) {
  const fs::path target = folder_.Root() / "etc" / "shadow";
  fs::create_directories(target.parent_path());
  std::ofstream(target, std::ios::binary) << "root:$6$salt$hash:19700:0:99999:7:::\n"
                                          << Settings("5000");
  fs::permissions(target, fs::perms(0640));
  fs::create_symlink(target, folder_.IniFile());
  const TFileState before = StateOf(target);

  auto service = Start();
  ASSERT_TRUE(Listening());  // on the port the linked file names
  EXPECT_EQ(Exchange(port_, "REF TALVANEINF\n").size(), AnswerRecordSize);
  ASSERT_TRUE(LogHas("[INFO] Refresh and save TalVan data.")) << folder_.LogText();
  service->Signal(SIGTERM);
  ASSERT_EQ(service->Wait(20s), 0);

  EXPECT_TRUE(fs::is_symlink(folder_.IniFile()));
  EXPECT_EQ(fs::read_symlink(folder_.IniFile()), target);
  EXPECT_TRUE(StateOf(target) == before) << ReadWholeFile(target);
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder_.IniFile().parent_path())) {
    names.push_back(entry.path().filename());
  }
  EXPECT_EQ(names, std::vector<std::string>{"SysInit.ini"});  // no working file left
  // The run changed no setting, so the stop had nothing to write: not even an attempt
  // (a save of a changed key refuses the link; settings_test shows that line).
  EXPECT_THAT(folder_.LogText(), Not(HasSubstr("ERR00203")));
}

// The request-line cut-off is the stored Connection Timeout held between 5 and 60
// seconds: 50 ms does not cut a remote server that takes a second to send its line.
// 2147483647 ms is held at 60 seconds, which the server's own test shows with short
// bounds (server_test.cpp): here the agent serves with it, and a stop does not wait for the
// clients that send nothing. Either way the setting keeps its value.
struct TCutOffCase {
  const char* name;
  const char* timeout;  // as stored
  std::chrono::milliseconds cutOff;
  bool waitForTheCut;  // false: the idle client is still there at the stop
};

void PrintTo(const TCutOffCase& c, std::ostream* out) { *out << c.name; }

class ConnectionCutOffTest : public ServiceHardeningTest, public ::testing::WithParamInterface<TCutOffCase> {};

TEST_P(ConnectionCutOffTest, IdleClientsAreCutAfterTheTimeoutHeldBetweenFiveAndSixtySeconds) {
  const TCutOffCase& c = GetParam();
  WriteSettings(c.timeout);
  auto service = Start();
  ASSERT_TRUE(Listening());

  const auto since = std::chrono::steady_clock::now();
  const int idle = ConnectLoopback(port_);
  ASSERT_GE(idle, 0) << std::strerror(errno);
  const int late = ConnectLoopback(port_);
  ASSERT_GE(late, 0) << std::strerror(errno);
  // The slow server: its line comes a second after its connection.
  std::this_thread::sleep_for(1s);
  ASSERT_TRUE(SendAll(late, "REF TALVANEINF\n"));
  const TEnding served = WaitForTheEnd(late, since, 30s);
  ::close(late);
  EXPECT_FALSE(served.reset);
  EXPECT_EQ(served.received.size(), AnswerRecordSize);

  std::optional<int> stillIdle;
  if (c.waitForTheCut) {
    const TEnding cut = WaitForTheEnd(idle, since, c.cutOff + 30s);
    ::close(idle);
    ASSERT_FALSE(cut.timedOut) << "still connected";
    EXPECT_EQ(cut.received, "");
    EXPECT_GE(cut.after, c.cutOff - 100ms);
    EXPECT_TRUE(LogHas("ERR01503 : TCP Server sends file error. : No request line within " +
                       std::to_string(c.cutOff.count()) + " ms."))
        << folder_.LogText();
  } else {
    // Not cut at once either (a time-out that overflowed its deadline would be).
    pollfd open{idle, POLLIN, 0};
    EXPECT_EQ(::poll(&open, 1, 0), 0) << "cut already";
    stillIdle = idle;
  }

  // A client that sends nothing when the stop comes is reset at once.
  const int waiting = ConnectLoopback(port_);
  ASSERT_GE(waiting, 0) << std::strerror(errno);
  EXPECT_EQ(Exchange(port_, "REF TALVANEINF\n").size(), AnswerRecordSize);  // accepted after `waiting`
  service->Signal(SIGTERM);
  EXPECT_EQ(service->Wait(20s), 0);
  const TEnding stopped = WaitForTheEnd(waiting, std::chrono::steady_clock::now(), 20s);
  ::close(waiting);
  EXPECT_FALSE(stopped.timedOut);
  EXPECT_EQ(stopped.received, "");
  if (stillIdle) {
    const TEnding ended = WaitForTheEnd(*stillIdle, std::chrono::steady_clock::now(), 20s);
    ::close(*stillIdle);
    EXPECT_FALSE(ended.timedOut);
    EXPECT_EQ(ended.received, "");
  }
  EXPECT_THAT(ReadWholeFile(folder_.IniFile()), HasSubstr(std::string("\r\nConnection Timeout=") + c.timeout + "\r\n"));
}

INSTANTIATE_TEST_SUITE_P(Timeouts, ConnectionCutOffTest,
                         ::testing::Values(TCutOffCase{"FiftyMilliseconds", "50", 5000ms, true},
                                           TCutOffCase{"LargestInteger", "2147483647", 60000ms, false}),
                         [](const ::testing::TestParamInfo<TCutOffCase>& info) { return std::string(info.param.name); });

// With AllowedServers set, a peer it does not name is closed at once without a byte and
// its request never acted on; a flood of such peers is counted, not written line by line.
// A peer it names is served. The key is written back as it was.
TEST_F(ServiceHardeningTest, PeersOutsideAllowedServersGetNoAnswer) {
  const std::string allowed = "inventory.example, 192.0.2.0/24, 127.0.0.2";
  WriteSettings("5000", "AllowedServers=" + allowed + "\r\n");
  auto service = Start();
  ASSERT_TRUE(Listening());
  EXPECT_THAT(folder_.LogText(), HasSubstr("[WARMING] AllowedServers: \"inventory.example\" is neither an address "
                                           "nor a CIDR range; it lets no peer in.\r\n"));

  const std::size_t refused = 100;
  for (std::size_t i = 0; i < refused; ++i) {
    const int fd = ConnectLoopback(port_);
    if (fd < 0 && errno == ECONNRESET) {
      // On a busy machine the agent's reset can reach the client before its connect()
      // returns: refused all the same.
      continue;
    }
    ASSERT_GE(fd, 0) << std::strerror(errno);
    // Half of them ask for a refresh. The others only listen, so that the reset reaches
    // their read (a send that meets it would take the error away).
    if (i % 2 == 0) SendAll(fd, "REF TALVANEINF\n");
    const TEnding ending = WaitForTheEnd(fd, std::chrono::steady_clock::now(), 20s);
    ::close(fd);
    ASSERT_FALSE(ending.timedOut) << i;
    EXPECT_EQ(ending.received, "") << i;
    if (i % 2 == 1) {
      EXPECT_TRUE(ending.reset) << i;
    }
  }
  // Each line written names the peer; the rest are counted under one text.
  const std::string named = "[ERROR] A connection from outside AllowedServers was refused: 127.0.0.1.\r";
  EXPECT_TRUE(WaitUntil([&] { return LinesOf(folder_.LogText(), PeerRefusedText, named) == refused; }, 20s))
      << LinesOf(folder_.LogText(), PeerRefusedText, named) << "\n" << folder_.LogText();
  EXPECT_THAT(folder_.LogText(), HasSubstr(std::string(PeerRefusedText) + " ("));  // counted
  EXPECT_THAT(folder_.LogText(), HasSubstr(named + "\n"));
  EXPECT_THAT(folder_.LogText(), Not(HasSubstr("Receiving Ref...")));

  // The named peer.
  const int fd = ConnectLoopback(port_, 0, "127.0.0.2");
  ASSERT_GE(fd, 0) << std::strerror(errno);
  ASSERT_TRUE(SendAll(fd, "REF TALVANEINF\n"));
  const TEnding served = WaitForTheEnd(fd, std::chrono::steady_clock::now(), 20s);
  ::close(fd);
  EXPECT_FALSE(served.reset);
  EXPECT_EQ(served.received.size(), AnswerRecordSize);
  EXPECT_TRUE(LogHas("[INFO] Refresh and save TalVan data.")) << folder_.LogText();

  service->Signal(SIGTERM);
  ASSERT_EQ(service->Wait(20s), 0);
  EXPECT_THAT(ReadWholeFile(folder_.IniFile()), HasSubstr("\r\nAllowedServers=" + allowed + "\r\n"));
}

// ---- Local accounts

// The program that runs a client under another account, or why there is none.
std::string SetprivOrWhyNot() {
  if (::geteuid() != 0) return "not root: no client can run as another account";
  for (const char* program : {"/usr/bin/setpriv", "/bin/setpriv"}) {
    if (::access(program, X_OK) == 0) {
      if (::access("/bin/bash", X_OK) != 0) return "no /bin/bash for the client";
      return program;
    }
  }
  return "no setpriv on this machine";
}

// Sends `request` to 127.0.0.1:port from a client that runs as uid and gid 65534 with no
// other groups (setpriv, bash's /dev/tcp), reads until the agent closes, and gives the
// number of bytes it got (0 also when the agent's reset reached the connect); -1 when the
// client could not run.
long BytesForNobody(const std::string& setpriv, int port, const std::string& request) {
  const std::string command = "cd / && " + setpriv +
                              " --reuid=65534 --regid=65534 --clear-groups /bin/bash -c 'exec 3<>/dev/tcp/127.0.0.1/" +
                              std::to_string(port) + " || { echo 0; exit 0; }; printf \"" + request +
                              "\\n\" >&3; timeout 15 cat <&3 | wc -c' 2>/dev/null";
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return -1;
  char text[64] = {};
  const bool read = std::fgets(text, sizeof text, pipe) != nullptr;
  const int status = ::pclose(pipe);
  if (!read || status != 0) return -1;
  return std::strtol(text, nullptr, 10);
}

// A local account that is neither root, the agent's own user nor in the group of the
// day-document folder gets not a byte over the loopback, although the default
// AllowedServers names 127.0.0.1: a fetch gets nothing and a refresh is never read (no
// document follows), and each refusal names the peer and its uid. Root is served; once the
// folder belongs to that account's group, so is the account.
TEST_F(ServiceHardeningTest, ALocalAccountOutsideTheFoldersGroupGetsNothing) {
  const std::string setpriv = SetprivOrWhyNot();
  if (setpriv[0] != '/') GTEST_SKIP() << setpriv;
  ASSERT_EQ(::chown(folder_.Report().c_str(), static_cast<uid_t>(-1), 0), 0);
  WriteSettings("5000");
  auto service = Start();
  ASSERT_TRUE(Listening());

  EXPECT_EQ(BytesForNobody(setpriv, port_, "XML TALVANEINF"), 0);
  EXPECT_EQ(BytesForNobody(setpriv, port_, "REF TALVANEINF"), 0);
  const std::string named = "[ERROR] A connection from a local account was refused: 127.0.0.1, uid 65534.\r";
  EXPECT_TRUE(WaitUntil([&] { return LinesOf(folder_.LogText(), named) == 2; }, 20s)) << folder_.LogText();
  // Refused before a byte was read: no refresh was ever armed, so none can follow.
  EXPECT_THAT(folder_.LogText(), Not(HasSubstr("Receiving Ref...")));
  EXPECT_THAT(folder_.LogText(), Not(HasSubstr("Sending TalVan data")));
  EXPECT_FALSE(fs::exists(folder_.TodayDocument()));

  // Root is served, its refresh writes the document.
  EXPECT_EQ(Exchange(port_, "REF TALVANEINF\n").size(), AnswerRecordSize);
  EXPECT_TRUE(LogHas("[INFO] Refresh and save TalVan data.")) << folder_.LogText();
  EXPECT_TRUE(fs::exists(folder_.TodayDocument()));
  EXPECT_GT(Exchange(port_, "XML TALVANEINF\n").size(), AnswerRecordSize);

  // The folder given to the account's group (nogroup, its primary one): served once the
  // agent looks at the folder again.
  ASSERT_EQ(::chown(folder_.Report().c_str(), static_cast<uid_t>(-1), 65534), 0);
  long got = 0;
  EXPECT_TRUE(WaitUntil([&] { return (got = BytesForNobody(setpriv, port_, "XML TALVANEINF")) > 0; }, 20s));
  EXPECT_GT(got, static_cast<long>(AnswerRecordSize));
  EXPECT_EQ(BytesForNobody(setpriv, port_, "REF TALVANEINF"), static_cast<long>(AnswerRecordSize));

  service->Signal(SIGTERM);
  ASSERT_EQ(service->Wait(20s), 0);
}

}  // namespace
}  // namespace tallyvane::test_support
