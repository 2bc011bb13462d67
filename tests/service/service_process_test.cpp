// The whole-program tests' start helper: a port that another program takes between its
// choice and the program's start costs a new start on another port, not a failed test.
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>

#include "core/tcp_server/inventory_protocol.h"
#include "tests/service/service_process.h"

namespace tallyvane::test_support {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using namespace std::chrono_literals;

// Another program that listens on `port` on every IPv4 address until it is killed: a
// child process of this one, so that the port is not this test's own.
pid_t HoldPortInAnotherProcess(int port) {
  int ready[2];
  if (::pipe(ready) != 0) return -1;
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(ready[0]);
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    const char held = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 && ::listen(fd, 1) == 0;
    [[maybe_unused]] const ssize_t written = ::write(ready[1], &held, 1);
    for (;;) ::pause();
  }
  ::close(ready[1]);
  char held = 0;
  const bool told = child > 0 && ::read(ready[0], &held, 1) == 1;
  ::close(ready[0]);
  if (!told || !held) {
    if (child > 0) {
      ::kill(child, SIGKILL);
      ::waitpid(child, nullptr, 0);
    }
    return -1;
  }
  return child;
}

TEST(ServiceProcess, APortTakenByAnotherProgramIsReplacedAndTheServiceStartedAgain) {
  TInstallFolder folder;
  const auto snapshot = folder.Root() / "snapshot.xml";
  WriteEmptySnapshot(snapshot);
  int port = FreePort();
  const int chosen = port;
  const pid_t holder = HoldPortInAnotherProcess(port);
  ASSERT_GT(holder, 0) << "cannot hold port " << port;
  std::ofstream(folder.IniFile(), std::ios::binary)
      << "[System]\r\nrunAsWinService=1\r\n\r\n[Server]\r\nServerEnable=1\r\nPort=" << port
      << "\r\nConnection Timeout=5000\r\n";
  auto environment = folder.Environment();
  environment["TALLYVANE_WMI_SNAPSHOT"] = snapshot.string();

  TServiceProcess service({}, environment, folder.Root() / "stderr.txt", ListeningOn(folder, port));
  ::kill(holder, SIGKILL);
  ::waitpid(holder, nullptr, 0);
  EXPECT_NE(port, chosen);
  ASSERT_TRUE(StartedAndListening(folder, port));
  // The log is the one of the start that listens; the settings name its port.
  EXPECT_THAT(folder.LogText(), Not(HasSubstr("ERR01501")));
  EXPECT_THAT(folder.LogText(), HasSubstr("[INFO] Inventory server listens on port " + std::to_string(port) + " for "));
  EXPECT_THAT(ReadWholeFile(folder.IniFile()), HasSubstr("\r\nPort=" + std::to_string(port) + "\r\n"));
  EXPECT_EQ(Exchange(port, "REF TALVANEINF\n").size(), AnswerRecordSize);
  service.Signal(SIGTERM);
  EXPECT_EQ(service.Wait(20s), 0);
}

}  // namespace
}  // namespace tallyvane::test_support
