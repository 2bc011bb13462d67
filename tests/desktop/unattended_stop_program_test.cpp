// The whole program stopping with nobody there to answer a box: a stop signal whose stop
// meets a failure, a stop signal while a box is open, and the end of the program's display.
// The real Tallyvane binary in a temporary install folder.
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "foundation/messages.h"
#include "tests/desktop/desktop_program.h"
#include "tests/packaging/program_run.h"
#include "tests/service/service_process.h"

extern char** environ;

namespace tallyvane::test_support {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A window size no window takes (its menu and bars need more than a pixel): the size it has
// at the end is a change of the run, which the closing save writes.
constexpr const char* TinyWindowSettings =
    "[System]\r\nWindowWidth=1\r\nWindowHeight=1\r\nAutoSaveConfig=0\r\n[Server]\r\nServerEnable=0\r\n";

class UnattendedStopTest : public ::testing::Test {
 protected:
  TInstallFolder folder;

  void SetUp() override {
    PrepareDesktopProgram(folder, TinyWindowSettings);
    // The runtime folder: the user's own, no one else's.
    fs::permissions(folder.Root() / "run", fs::perms::owner_all);
    // The machine in the folder, where a case run as "nobody" reaches it too.
    fs::copy_file(DesktopSnapshot(), folder.Root() / "desktop.xml");
  }
  void TearDown() override {
    // Modes a case took away, given back so that the folder can go (without root).
    std::error_code ignored;
    for (const fs::path& path : {folder.Install(), folder.Install() / "conf"}) {
      fs::permissions(path, fs::perms::owner_all, fs::perm_options::add, ignored);
    }
  }
  std::map<std::string, std::string> Environment(const char* platform = "offscreen") const {
    return DesktopProgramEnvironment(folder, folder.Root() / "desktop.xml", platform);
  }
  fs::path Stderr() const { return folder.Root() / "program.err"; }
  bool Started() const {
    return WaitUntil([&] { return folder.LogText().find(MsgApplicationStarts) != std::string::npos; }, 90s);
  }
};

// True while the process holds a file of `under` that has been removed: the log it wrote
// before its folder went, until the program lets go of it (within seconds).
bool HoldsRemovedFileUnder(pid_t pid, const fs::path& under) {
  std::error_code error;
  for (const auto& entry : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error)) {
    std::error_code unreadable;
    const std::string target = fs::read_symlink(entry.path(), unreadable).string();
    if (target.rfind(under.string(), 0) == 0 && target.find(" (deleted)") != std::string::npos) return true;
  }
  return false;
}

// What the stop meets, and where it can say so.
struct StopFailureCase {
  const char* name;
  // The case needs modes that root would ignore: the program runs as "nobody" then.
  bool otherUser;
  std::function<void(const TInstallFolder&)> beforeStart;
  std::function<void(const TInstallFolder&)> afterStart;
  const char* failure;
  bool logged;         // the log holds the failure (else standard error alone)
  bool settingsSaved;  // the window's size reached the settings file
};

void PrintTo(const StopFailureCase& c, std::ostream* out) { *out << c.name; }

class StopFailureTest : public UnattendedStopTest, public ::testing::WithParamInterface<StopFailureCase> {};

TEST_P(StopFailureTest, StopsWithoutWaitingOnABox) {
  const StopFailureCase& c = GetParam();
  TStartOptions options;
  if (c.otherUser) {
    const auto unprivileged = UnprivilegedStart({folder.Root()});
    if (!unprivileged) GTEST_SKIP() << "running as root, and there is no \"nobody\" user to run the program as";
    options = *unprivileged;
  }
  if (c.beforeStart) c.beforeStart(folder);
  TServiceProcess program({}, Environment(), Stderr(), options);
  ASSERT_TRUE(Started()) << ReadWholeFile(Stderr());
  if (c.afterStart) {
    c.afterStart(folder);
    // The stop's first line must meet the missing folder, not the removed log still open.
    ASSERT_TRUE(WaitUntil([&] { return !HoldsRemovedFileUnder(program.Pid(), folder.Log()); }, 60s));
  }
  program.Signal(SIGTERM);
  ASSERT_EQ(program.Wait(90s), 0) << ReadWholeFile(Stderr());

  EXPECT_NE(ReadWholeFile(Stderr()).find(c.failure), std::string::npos) << ReadWholeFile(Stderr());
  if (c.logged) {
    const std::string log = folder.LogText();
    EXPECT_EQ(LinesOf(log, c.failure), 1u) << log;
    const auto stops = log.find(std::string("[INFO] ") + MsgApplicationStops + "\r\n");
    ASSERT_NE(stops, std::string::npos) << log;
    EXPECT_LT(log.find(c.failure), stops) << log;
  }
  const std::string settings = ReadWholeFile(folder.IniFile());
  if (c.settingsSaved) {
    EXPECT_EQ(settings.find("WindowWidth=1\r\n"), std::string::npos) << settings;
    EXPECT_NE(settings.find("WindowWidth="), std::string::npos) << settings;
  } else if (fs::exists(folder.IniFile())) {
    EXPECT_EQ(settings, TinyWindowSettings);
  }
}

void TakeAwayWrite(const fs::path& path) {
  fs::permissions(path, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                  fs::perm_options::remove);
}

INSTANTIATE_TEST_SUITE_P(Cases, StopFailureTest,
                         ::testing::Values(
                             // The settings cannot be saved: the stop logs why and goes on to its last line.
                             StopFailureCase{"ReadOnlyConfFolder", true,
                                             [](const TInstallFolder& f) { TakeAwayWrite(f.Install() / "conf"); },
                                             nullptr, ErrInitFileNotFound, true, false},
                             // The log folder went and cannot be made again: standard error says so, and the
                             // settings are still saved.
                             StopFailureCase{"LogFolderGoneForGood", true, nullptr,
                                             [](const TInstallFolder& f) {
                                               fs::remove_all(f.Log());
                                               TakeAwayWrite(f.Install());
                                             },
                                             ErrLogFolderNotFound, false, true},
                             StopFailureCase{"InstallFolderPurged", false, nullptr,
                                             [](const TInstallFolder& f) { fs::remove_all(f.Install()); },
                                             ErrLogFolderNotFound, false, false}),
                         [](const ::testing::TestParamInfo<StopFailureCase>& info) {
                           return std::string(info.param.name);
                         });

// A box open when the stop signal comes (the server's port taken at the start) does not
// hold the stop: the box's loop ends with the program's.
TEST_F(UnattendedStopTest, ABoxOpenWhenTheSignalComesDoesNotHoldTheStop) {
  const int holder = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(holder, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_ANY);
  ASSERT_EQ(::bind(holder, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(holder, 1), 0);
  socklen_t length = sizeof address;
  ASSERT_EQ(::getsockname(holder, reinterpret_cast<sockaddr*>(&address), &length), 0);
  const int port = ntohs(address.sin_port);
  std::ofstream(folder.IniFile(), std::ios::binary | std::ios::trunc)
      << "[System]\r\nWindowWidth=1\r\nWindowHeight=1\r\nAutoSaveConfig=0\r\n[Server]\r\nServerEnable=1\r\nPort="
      << port << "\r\n";

  TServiceProcess program({}, Environment(), Stderr());
  // The box's text goes to standard error just before the box opens.
  ASSERT_TRUE(WaitUntil([&] { return ReadWholeFile(Stderr()).find(ErrTcpServerStart) != std::string::npos; }, 90s))
      << folder.LogText();
  program.Signal(SIGTERM);
  const int status = program.Wait(90s);
  ::close(holder);
  ASSERT_EQ(status, 0) << ReadWholeFile(Stderr());
  const std::string log = folder.LogText();
  EXPECT_EQ(LinesOf(log, ErrTcpServerStart), 1u) << log;
  EXPECT_NE(log.find(std::string("[INFO] ") + MsgApplicationStops + "\r\n"), std::string::npos) << log;
  EXPECT_EQ(ReadWholeFile(folder.IniFile()).find("WindowWidth=1\r\n"), std::string::npos);
}

// An X server of the test's own, on a display number nobody uses.
class TXvfb {
 public:
  explicit TXvfb(const fs::path& stderrFile) {
    for (int number = 90; number < 190 && pid_ < 0; ++number) Start(number, stderrFile);
  }
  ~TXvfb() { Stop(); }
  TXvfb(const TXvfb&) = delete;
  TXvfb& operator=(const TXvfb&) = delete;

  // Empty when no server could be started.
  const std::string& Display() const { return display_; }
  // Ends the server, and with it every client's connection.
  void Stop() {
    if (pid_ < 0) return;
    ::kill(pid_, SIGTERM);
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (::waitpid(pid_, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > deadline) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, &status, 0);
        break;
      }
      std::this_thread::sleep_for(20ms);
    }
    pid_ = -1;
  }

 private:
  void Start(int number, const fs::path& stderrFile) {
    const std::string name = ":" + std::to_string(number);
    const fs::path socket = "/tmp/.X11-unix/X" + std::to_string(number);
    std::error_code error;
    if (fs::exists("/tmp/.X" + std::to_string(number) + "-lock", error) || fs::exists(socket, error)) return;
    std::vector<std::string> words{"Xvfb", name, "-nolisten", "tcp", "-screen", "0", "1280x800x24"};
    std::vector<char*> argv;
    for (auto& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, stderrFile.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    pid_t pid = -1;
    const int rc = ::posix_spawnp(&pid, "Xvfb", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return;
    // Ready once its socket is there; a server that ends first lost the number to another.
    bool ended = false;
    const bool ready = WaitUntil(
        [&] {
          ended = ::waitpid(pid, nullptr, WNOHANG) == pid;
          return ended || fs::exists(socket);
        },
        30s);
    if (ready && !ended) {
      pid_ = pid;
      display_ = name;
      return;
    }
    if (!ended) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
  }

  pid_t pid_ = -1;
  std::string display_;
};

// The display goes while the program runs: it ends, and as at a normal end it saves its
// window's size and its settings (a first run's whole file) and logs its stop.
struct DisplayLossCase {
  const char* name;
  bool firstRun;  // no settings file at the start
};

void PrintTo(const DisplayLossCase& c, std::ostream* out) { *out << c.name; }

class DisplayLossTest : public UnattendedStopTest, public ::testing::WithParamInterface<DisplayLossCase> {};

TEST_P(DisplayLossTest, SavesAndLogsAsAtANormalStop) {
  if (!ProgramInPath("Xvfb")) GTEST_SKIP() << "Xvfb is not installed (scripts/install-deps installs it)";
  TXvfb xvfb(folder.Root() / "xvfb.err");
  ASSERT_FALSE(xvfb.Display().empty()) << ReadWholeFile(folder.Root() / "xvfb.err");
  if (GetParam().firstRun) fs::remove(folder.IniFile());
  auto environment = Environment("xcb");
  environment["DISPLAY"] = xvfb.Display();
  environment.erase("WAYLAND_DISPLAY");
  TServiceProcess program({}, environment, Stderr());
  // The main window is up: the start has ended, or a first run's default port is taken by
  // another program and its box is open.
  ASSERT_TRUE(WaitUntil(
      [&] {
        return folder.LogText().find(MsgApplicationStarts) != std::string::npos ||
               ReadWholeFile(Stderr()).find(ErrTcpServerStart) != std::string::npos;
      },
      90s))
      << ReadWholeFile(Stderr());

  xvfb.Stop();
  EXPECT_EQ(program.Wait(90s), 1) << ReadWholeFile(Stderr());
  EXPECT_NE(ReadWholeFile(Stderr()).find("The X11 connection broke"), std::string::npos) << ReadWholeFile(Stderr());
  const std::string log = folder.LogText();
  const std::string stops = std::string("[INFO] ") + MsgApplicationStops + "\r\n";
  ASSERT_GE(log.size(), stops.size());
  EXPECT_EQ(log.substr(log.size() - stops.size()), stops) << log;
  EXPECT_NE(log.find("[WARMING] The X11 connection broke"), std::string::npos) << log;

  ASSERT_TRUE(fs::exists(folder.IniFile()));
  auto settings = ReadIni(folder.IniFile());
  if (GetParam().firstRun) {
    // The first run's size on a 1280 x 800 screen, and every key of the file.
    EXPECT_EQ(settings["System"]["WindowWidth"], "900");
    EXPECT_EQ(settings["System"]["WindowHeight"], "680");
    EXPECT_EQ(settings["System"]["ShowFunctionBar"], "1");
    EXPECT_EQ(settings["Server"]["ServerEnable"], "1");
  } else {
    EXPECT_NE(settings["System"]["WindowWidth"], "1");
    EXPECT_NE(settings["System"]["WindowHeight"], "1");
  }
}

INSTANTIATE_TEST_SUITE_P(Runs, DisplayLossTest,
                         ::testing::Values(DisplayLossCase{"FirstRun", true}, DisplayLossCase{"SavedSettings", false}),
                         [](const ::testing::TestParamInfo<DisplayLossCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace tallyvane::test_support
