// The whole program started by a user who cannot write the system's install folder, as a
// user starts the packaged program: the real Tallyvane binary, offscreen, in the bin/ of
// an install folder that root owns. The tests run as root, so the program runs as
// "nobody" (a copy of it: the build folder may be closed to others), on a tree under /tmp
// that this user can reach.
#include <pwd.h>
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "foundation/date_format.h"
#include "foundation/messages.h"
#include "tests/desktop/other_user_program.h"
#include "tests/service/service_process.h"

namespace tallyvane::test_support {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class UserFolderProgramTest : public OtherUserProgramTest {
 protected:

  void SetUp() override {
    MakeTree("tv_user_program_");
    if (IsSkipped() || HasFatalFailure()) return;
    std::ofstream(root / "system/report/images/styles.css") << "body { color: navy }\n";
    // The user's runtime folder, theirs alone. This test listens on no port.
    fs::create_directories(root / "run");
    fs::permissions(root / "run", fs::perms::owner_all);
    GiveToUser("home");
    GiveToUser("run");
  }

  fs::path UserFolder() const { return root / "home/.local/share/tallyvane"; }

  std::map<std::string, std::string> Environment() const {
    auto environment = UserEnvironmentBase();
    environment["XDG_RUNTIME_DIR"] = (root / "run").string();
    return environment;
  }
};

TEST_F(UserFolderProgramTest, StartsInAnInstallFolderOfTheUsersOwn) {
  // No settings yet: the program makes them, with its server off.
  fs::remove(UserFolder() / "conf/SysInit.ini");
  TStartOptions options;
  options.User = std::make_pair(uid, gid);
  options.WorkingFolder = root / "system/bin";
  TServiceProcess program({}, Environment(), root / "program.err", options);

  const fs::path log = UserFolder() / "log" / ("system_" + FormatDate(Now()) + ".log");
  ASSERT_TRUE(WaitUntil([&] { return ReadWholeFile(log).find(MsgApplicationStarts) != std::string::npos; }, 90s))
      << ReadWholeFile(root / "program.err");
  // The log says why the user's own folder is used.
  EXPECT_NE(ReadWholeFile(log).find("This user's install folder \"" + UserFolder().string() + "\" is registered"),
            std::string::npos)
      << ReadWholeFile(log);
  EXPECT_NE(
      ReadWholeFile(root / "home/.config/marnox/registry.reg").find("\"AppPath\"=\"" + UserFolder().string() + "\""),
      std::string::npos);
  EXPECT_EQ(ReadWholeFile(UserFolder() / "report/images/styles.css"), "body { color: navy }\n");
  EXPECT_EQ(fs::read_symlink(UserFolder() / "help"), root / "system/help");
  // The user's settings start with the server off, so the program takes no port (neither
  // the line of a server that listens nor the error of one that could not).
  EXPECT_EQ(ReadWholeFile(UserFolder() / "conf/SysInit.ini"), "[Server]\nServerEnable=0\n");
  EXPECT_EQ(ReadWholeFile(log).find("Inventory server listens"), std::string::npos) << ReadWholeFile(log);
  EXPECT_EQ(ReadWholeFile(log).find(ErrTcpServerStart), std::string::npos) << ReadWholeFile(log);

  program.Signal(SIGTERM);
  program.Wait(30s);
  // The stop saves what the run changed (the first run's window size) and leaves the
  // server off.
  EXPECT_NE(ReadWholeFile(UserFolder() / "conf/SysInit.ini").find("ServerEnable=0\n"), std::string::npos);
  // Nothing was written into the system's folders.
  for (const char* folder : {"system/conf", "system/log"}) EXPECT_TRUE(fs::is_empty(root / folder)) << folder;
  EXPECT_EQ(fs::directory_iterator(root / "system/report")->path().filename(), "images");
  EXPECT_EQ(std::distance(fs::directory_iterator(root / "system/report"), fs::directory_iterator()), 1);
}

}  // namespace
}  // namespace tallyvane::test_support
