// The single-instance guard's places and trust: per-user names, files planted in the
// lock's place, locks of ended processes, and the show request of a second start.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "desktop/single_instance.h"
#include "tests/desktop/desktop_fixture.h"

namespace tallyvane::desktop::test_support {
namespace {

namespace fs = std::filesystem;

constexpr uid_t OtherUid = 65534;  // nobody

class SingleInstanceTest : public DesktopTest {
 protected:
  ScopedEnv noRuntime{"XDG_RUNTIME_DIR", std::nullopt};
  ScopedEnv temporary{"TMPDIR", dir / "tmp"};

  void SetUp() override {
    DesktopTest::SetUp();
    MakeInstall("");
    fs::create_directories(dir / "tmp");
  }
  std::string TmpLock() const { return dir / ("tmp/Tallyvane-" + std::to_string(::getuid()) + ".lock"); }
  // Whether another process (flock(1)) can take the lock on `path` right now.
  static bool FreeForOthers(const std::string& path) {
    return std::system(("flock -n -x '" + path + "' true").c_str()) == 0;
  }
  static bool Root() { return ::geteuid() == 0; }
};

TEST_F(SingleInstanceTest, PlacesAreTheUsersOwn) {
  const std::string uid = std::to_string(::getuid());
  EXPECT_EQ(SingleInstanceLockPaths(), std::vector<std::string>{TmpLock()});
  EXPECT_EQ(SingleInstanceLockPath(), TmpLock());
  ScopedEnv runtime{"XDG_RUNTIME_DIR", dir / "run"};
  EXPECT_EQ(SingleInstanceLockPaths(), (std::vector<std::string>{dir / "run/Tallyvane.lock", TmpLock()}));
  EXPECT_EQ(ShowRequestSocketPath(dir / "run/Tallyvane.lock"), dir / "run/Tallyvane.sock");
}

TEST_F(SingleInstanceTest, ALockLeftByAnEndedProcessNeverBlocks) {
  // The file of an earlier run, and a lock another process took and gave up by ending.
  tallyvane::test_support::WriteFile(TmpLock(), "");
  fs::permissions(TmpLock(), fs::perms::owner_read | fs::perms::owner_write);
  ASSERT_TRUE(FreeForOthers(TmpLock()));

  TSingleInstanceGuard guard;
  ASSERT_TRUE(guard.Acquire());
  EXPECT_TRUE(guard.Held());
  EXPECT_EQ(guard.LockPath(), TmpLock());
  // A real lock on the file: another process cannot have it now, and can once it is let go.
  EXPECT_FALSE(FreeForOthers(TmpLock()));
  TSingleInstanceGuard second;
  EXPECT_FALSE(second.Acquire());
  EXPECT_EQ(second.LockPath(), TmpLock());
  guard.Release();
  EXPECT_TRUE(FreeForOthers(TmpLock()));
  EXPECT_TRUE(fs::exists(TmpLock()));
  EXPECT_TRUE(second.Acquire());
}

// What someone else may have put in the lock's place.
struct PlantedCase {
  const char* name;
  std::function<void(const std::string& lock, const fs::path& dir)> plant;
  bool needsRoot;
};

class PlantedLockTest : public SingleInstanceTest, public ::testing::WithParamInterface<PlantedCase> {};

TEST_P(PlantedLockTest, IsNotTrustedAndBlocksNobody) {
  const PlantedCase& c = GetParam();
  if (c.needsRoot && !Root()) GTEST_SKIP() << "needs root, to give the file to another user";
  tallyvane::test_support::WriteFile(dir / "victim", "keep me\n");
  c.plant(TmpLock(), fs::path(dir.Path()));
  struct stat before {};
  ASSERT_EQ(::lstat(TmpLock().c_str(), &before), 0);

  TSingleInstanceGuard guard;
  ASSERT_TRUE(guard.Acquire());
  ASSERT_TRUE(guard.Held());
  // Taken in the user's private folder instead, which nobody else can write.
  const fs::path place = fs::path(guard.LockPath()).parent_path();
  EXPECT_NE(guard.LockPath(), TmpLock());
  EXPECT_EQ(place.parent_path(), fs::path(dir / "tmp"));
  EXPECT_EQ(place.filename().string().rfind("Tallyvane-" + std::to_string(::getuid()) + "-", 0), 0u) << place;
  EXPECT_EQ(fs::status(place).permissions() & fs::perms::all, fs::perms::owner_all);
  EXPECT_NE(LogText().find("\"" + TmpLock() + "\""), std::string::npos) << LogText();

  // Still one instance: the next start finds the same private folder and is refused.
  TSingleInstanceGuard second;
  EXPECT_FALSE(second.Acquire());
  EXPECT_EQ(second.LockPath(), guard.LockPath());
  guard.Release();
  EXPECT_TRUE(second.Acquire());
  EXPECT_EQ(second.LockPath(), guard.LockPath());

  // The planted thing and what a link leads to are left as they were.
  struct stat after {};
  ASSERT_EQ(::lstat(TmpLock().c_str(), &after), 0);
  EXPECT_EQ(after.st_mode, before.st_mode);
  EXPECT_EQ(after.st_uid, before.st_uid);
  EXPECT_EQ(tallyvane::test_support::ReadFile(dir / "victim"), "keep me\n");
}

INSTANTIATE_TEST_SUITE_P(
    Planted, PlantedLockTest,
    ::testing::Values(
        PlantedCase{"AnotherUsersFile",
                    [](const std::string& lock, const fs::path&) {
                      tallyvane::test_support::WriteFile(lock, "");
                      ASSERT_EQ(::chown(lock.c_str(), OtherUid, OtherUid), 0);
                    },
                    true},
        PlantedCase{"SymbolicLink",
                    [](const std::string& lock, const fs::path& dir) { fs::create_symlink(dir / "victim", lock); },
                    false},
        PlantedCase{"Fifo", [](const std::string& lock, const fs::path&) { ASSERT_EQ(::mkfifo(lock.c_str(), 0600), 0); },
                    false},
        PlantedCase{"WritableByOthers",
                    [](const std::string& lock, const fs::path&) {
                      tallyvane::test_support::WriteFile(lock, "");
                      ASSERT_EQ(::chmod(lock.c_str(), 0666), 0);
                    },
                    false},
        PlantedCase{"SecondName",
                    [](const std::string& lock, const fs::path& dir) { fs::create_hard_link(dir / "victim", lock); },
                    false},
        PlantedCase{"Folder", [](const std::string& lock, const fs::path&) { fs::create_directories(lock); }, false}),
    [](const ::testing::TestParamInfo<PlantedCase>& info) { return std::string(info.param.name); });

TEST_F(SingleInstanceTest, ARuntimeFolderOfAnotherUserIsNotUsed) {
  if (!Root()) GTEST_SKIP() << "needs root, to give the folder to another user";
  // As after `su`: the variable still names the first user's folder.
  fs::create_directories(dir / "other-run");
  ASSERT_EQ(::chown((dir / "other-run").c_str(), OtherUid, OtherUid), 0);
  fs::permissions(dir / "other-run", fs::perms::owner_all);
  ScopedEnv runtime{"XDG_RUNTIME_DIR", dir / "other-run"};

  TSingleInstanceGuard guard;
  ASSERT_TRUE(guard.Acquire());
  EXPECT_EQ(guard.LockPath(), TmpLock());
  EXPECT_FALSE(fs::exists(dir / "other-run/Tallyvane.lock"));
  EXPECT_NE(LogText().find("belongs to uid " + std::to_string(OtherUid)), std::string::npos) << LogText();
}

TEST_F(SingleInstanceTest, WithoutAnyTrustedPlaceTheRunGoesOnUnguarded) {
  // A temporary folder that others may write and that has no sticky bit: they could swap
  // any file or folder in it.
  fs::create_directories(dir / "open");
  fs::permissions(dir / "open", fs::perms::all);
  ScopedEnv open{"TMPDIR", dir / "open"};
  TSingleInstanceGuard guard;
  EXPECT_TRUE(guard.Acquire());
  EXPECT_FALSE(guard.Held());
  EXPECT_NE(LogText().find("runs without it"), std::string::npos) << LogText();
  EXPECT_TRUE(boxes.empty());
}

TEST_F(SingleInstanceTest, ASecondStartAsksTheHolderToShowItself) {
  TSingleInstanceGuard first;
  ASSERT_TRUE(first.Acquire());
  // A socket left by an ended run of this user is replaced.
  const std::string socket = ShowRequestSocketPath(first.LockPath());
  {
    const int stale = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, socket.c_str());
    ASSERT_EQ(::bind(stale, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ::close(stale);
  }
  TSingleInstanceGuard second;
  ASSERT_FALSE(second.Acquire());
  EXPECT_FALSE(second.AskHolderToShow());  // nobody listens yet

  int requests = 0;
  ASSERT_TRUE(first.ListenForShowRequests([&requests] { ++requests; }));
  EXPECT_EQ(fs::status(socket).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_TRUE(second.AskHolderToShow());
  EXPECT_TRUE(ProcessUntil([&requests] { return requests == 1; }));
  EXPECT_TRUE(second.AskHolderToShow());
  EXPECT_TRUE(ProcessUntil([&requests] { return requests == 2; }));
  EXPECT_FALSE(first.AskHolderToShow());  // the holder asks nobody

  if (Root()) {
    // Another user cannot reach the socket.
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, socket.c_str());
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      if (::setresgid(OtherUid, OtherUid, OtherUid) != 0 || ::setresuid(OtherUid, OtherUid, OtherUid) != 0) ::_exit(2);
      const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
      ::_exit(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1) << "another user connected";
    QCoreApplication::processEvents();
    EXPECT_EQ(requests, 2);
  }

  first.Release();
  EXPECT_FALSE(fs::exists(socket));
  EXPECT_FALSE(second.AskHolderToShow());
}

}  // namespace
}  // namespace tallyvane::desktop::test_support
