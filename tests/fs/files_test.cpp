#include "platform/fs/files.h"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tests/core_base/test_support.h"
#include "tests/support/name_swapper.h"

namespace tallyvane::files {
namespace {

using ::testing::ElementsAre;
using ::testing::EndsWith;
using ::testing::StartsWith;
using tallyvane::test_support::Exists;
using tallyvane::test_support::ReadFile;
using tallyvane::test_support::TempFolder;
using tallyvane::test_support::WriteFile;

namespace stdfs = std::filesystem;

std::vector<std::string> Entries(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : stdfs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

bool IsOpenDescriptor(int fd) { return ::fcntl(fd, F_GETFD) != -1; }

// --- FileDescriptor ---------------------------------------------------------------------

TEST(FileDescriptor, ClosesOnDestructionResetAndMoveButNotAfterRelease) {
  int raw = -1;
  {
    FileDescriptor owner(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    raw = owner.Get();
    ASSERT_TRUE(owner.IsOpen());
    FileDescriptor moved(std::move(owner));
    EXPECT_FALSE(owner.IsOpen());
    EXPECT_EQ(moved.Get(), raw);
    EXPECT_TRUE(IsOpenDescriptor(raw));
  }
  EXPECT_FALSE(IsOpenDescriptor(raw));

  FileDescriptor first(::open("/dev/null", O_RDONLY | O_CLOEXEC));
  const int replaced = first.Get();
  first.Reset(::open("/dev/null", O_RDONLY | O_CLOEXEC));
  EXPECT_FALSE(IsOpenDescriptor(replaced));
  FileDescriptor second(::open("/dev/null", O_RDONLY | O_CLOEXEC));
  const int assigned = second.Get();
  second = std::move(first);  // the descriptor second held is closed
  EXPECT_FALSE(IsOpenDescriptor(assigned));
  EXPECT_TRUE(second.IsOpen());

  const int kept = second.Release();
  EXPECT_FALSE(second.IsOpen());
  EXPECT_TRUE(IsOpenDescriptor(kept));
  ::close(kept);
}

TEST(FileDescriptor, CloseReportsTheErrorAndEmptiesTheOwner) {
  FileDescriptor owner(::open("/dev/null", O_RDONLY | O_CLOEXEC));
  const int raw = owner.Get();
  EXPECT_EQ(owner.Close(), 0);
  EXPECT_FALSE(owner.IsOpen());
  EXPECT_FALSE(IsOpenDescriptor(raw));
  EXPECT_EQ(owner.Close(), 0);  // nothing held: nothing to report

  // A number that names no open file: close fails, and the owner lets it go all the same.
  const int unused = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  ::close(unused);
  FileDescriptor stale(unused);
  EXPECT_EQ(stale.Close(), EBADF);
  EXPECT_FALSE(stale.IsOpen());
}

// --- WriteAll ---------------------------------------------------------------------------

// A scripted write: each call takes at most `chunk` bytes; the calls listed in `interrupt`
// fail with EINTR, and after `limit` bytes every call fails with `error` (or writes
// nothing when `error` is 0).
struct ScriptedWrite {
  std::size_t chunk = 0;
  std::vector<int> interrupt;
  std::size_t limit = SIZE_MAX;
  int error = 0;
  std::string written;
  int calls = 0;
};
ScriptedWrite* script = nullptr;

ssize_t FakeWrite(int, const void* data, std::size_t size) {
  const int call = script->calls++;
  if (call > 100) {  // a writer that never ends: stop it with an error no case expects
    errno = E2BIG;
    return -1;
  }
  if (std::find(script->interrupt.begin(), script->interrupt.end(), call) != script->interrupt.end()) {
    errno = EINTR;
    return -1;
  }
  if (script->written.size() >= script->limit) {
    if (script->error == 0) return 0;
    errno = script->error;
    return -1;
  }
  const std::size_t n = std::min({size, script->chunk, script->limit - script->written.size()});
  script->written.append(static_cast<const char*>(data), n);
  return static_cast<ssize_t>(n);
}

struct WriteCase {
  const char* name;
  ScriptedWrite write;
  int expectedResult;
  std::size_t expectedBytes;  // how much of the 20-byte text arrives
};

class WriteAllTest : public ::testing::TestWithParam<WriteCase> {};

TEST_P(WriteAllTest, GoesOnAfterPartialAndInterruptedWritesAndStopsAtAFailure) {
  const std::string text = "0123456789abcdefghij";
  ScriptedWrite state = GetParam().write;
  script = &state;
  EXPECT_EQ(WriteAll(7, text, FakeWrite), GetParam().expectedResult);
  script = nullptr;
  EXPECT_EQ(state.written, text.substr(0, GetParam().expectedBytes));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WriteAllTest,
    ::testing::Values(WriteCase{"whole", {100, {}, SIZE_MAX, 0, {}, 0}, 0, 20},
                      WriteCase{"threeAtATime", {3, {}, SIZE_MAX, 0, {}, 0}, 0, 20},
                      WriteCase{"interrupted", {7, {0, 2, 3}, SIZE_MAX, 0, {}, 0}, 0, 20},
                      WriteCase{"diskFull", {4, {1}, 10, ENOSPC, {}, 0}, ENOSPC, 10},
                      WriteCase{"refusedAtOnce", {4, {}, 0, EBADF, {}, 0}, EBADF, 0},
                      WriteCase{"noProgress", {5, {}, 5, 0, {}, 0}, EIO, 5}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(WriteAll, CarriesMoreThanAPipeHoldsToAReader) {
  int ends[2];
  ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
  FileDescriptor readEnd(ends[0]);
  FileDescriptor writeEnd(ends[1]);
  std::string text(1 << 20, '\0');
  for (std::size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char>('a' + i % 23);
  std::string received;
  std::thread reader([&] {
    char buffer[4096];
    for (;;) {
      const ssize_t n = ::read(readEnd.Get(), buffer, sizeof buffer);
      if (n <= 0) break;
      received.append(buffer, static_cast<std::size_t>(n));
    }
  });
  EXPECT_EQ(WriteAll(writeEnd.Get(), text), 0);
  EXPECT_EQ(writeEnd.Close(), 0);
  reader.join();
  EXPECT_EQ(received, text);
}

TEST(WriteAll, ReportsTheErrnoOfTheSystemCall) {
  EXPECT_EQ(WriteAll(-1, "x"), EBADF);
  FileDescriptor readOnly(::open("/dev/null", O_RDONLY | O_CLOEXEC));
  EXPECT_EQ(WriteAll(readOnly.Get(), "x"), EBADF);
  EXPECT_EQ(WriteAll(-1, ""), 0);  // nothing to write is no write
}

// --- names and folders ------------------------------------------------------------------

struct ReadAllCase {
  const char* name;
  std::size_t fileSize;
  std::size_t alreadyHeld;  // bytes in the output before the read
  std::size_t limit;
  int expected;
};

class ReadAllTest : public ::testing::TestWithParam<ReadAllCase> {};

TEST_P(ReadAllTest, AppendsTheWholeFileOrStopsAtTheLimit) {
  const ReadAllCase& c = GetParam();
  TempFolder dir;
  // Larger than one read's buffer, so the limit is met between reads as well as within one.
  std::string content(c.fileSize, '\0');
  for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>('a' + i % 26);
  WriteFile(dir / "data", content);
  const FileDescriptor file(::open((dir / "data").c_str(), O_RDONLY | O_CLOEXEC));
  ASSERT_TRUE(file.IsOpen());
  std::string out(c.alreadyHeld, 'x');
  EXPECT_EQ(ReadAll(file.Get(), out, c.limit), c.expected);
  if (c.expected == 0) {
    EXPECT_EQ(out, std::string(c.alreadyHeld, 'x') + content);
  }
  EXPECT_LE(out.size(), c.limit);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ReadAllTest,
    ::testing::Values(ReadAllCase{"EmptyFile", 0, 0, 0, 0}, ReadAllCase{"NoLimit", 20000, 0, std::size_t(-1), 0},
                      ReadAllCase{"ExactlyTheLimit", 20000, 0, 20000, 0},
                      ReadAllCase{"OneByteOver", 20001, 0, 20000, EFBIG},
                      ReadAllCase{"HeldBytesCount", 20000, 1, 20000, EFBIG},
                      ReadAllCase{"FarOver", 100000, 0, 10, EFBIG}),
    [](const ::testing::TestParamInfo<ReadAllCase>& info) { return std::string(info.param.name); });

TEST(ReadAll, ReportsTheErrnoOfTheSystemCall) {
  std::string out;
  EXPECT_EQ(ReadAll(-1, out), EBADF);
  TempFolder dir;
  const FileDescriptor folder(::open(dir.Path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  ASSERT_TRUE(folder.IsOpen());
  EXPECT_EQ(ReadAll(folder.Get(), out), EISDIR);
  EXPECT_TRUE(out.empty());
}

TEST(WorkingFileName, IsHiddenBesideTheTargetAndNeverRepeats) {
  const std::string first = WorkingFileName("/srv/docs/TalVane_2024-01-01.xml");
  const std::string second = WorkingFileName("/srv/docs/TalVane_2024-01-01.xml");
  EXPECT_THAT(first, StartsWith("/srv/docs/.TalVane_2024-01-01.xml." + std::to_string(::getpid()) + "."));
  EXPECT_THAT(first, EndsWith(".tmp"));
  EXPECT_NE(first, second);
  EXPECT_THAT(WorkingFileName("bare.ini"), StartsWith(".bare.ini."));
}

TEST(IsWorkingFileName, AcceptsExactlyTheNamesWorkingFileNameGives) {
  for (const char* target : {"/srv/docs/TalVane_2024-01-01.xml", "bare.ini", "/a/b-c.d/x-y.1.2-3.tmp"}) {
    for (int i = 0; i < 3; ++i) {
      const std::string name = WorkingFileName(target);
      EXPECT_TRUE(IsWorkingFileName(name.substr(name.rfind('/') + 1))) << name;
    }
  }
  const std::pair<const char*, bool> cases[] = {
      {".TalVane_2024-01-01.xml.4242.0-123456.tmp", true},
      {".x.1.0-0.tmp", true},
      {".a-b.c.4294967295.4294967295-999999.tmp", true},
      {"TalVane_2024-01-01.xml.4242.0-1.tmp", false},   // not hidden
      {".TalVane_2024-01-01.xml.4242.0-1.tmp~", false},
      {".TalVane_2024-01-01.xml.4242.0-1.TMP", false},
      {".TalVane_2024-01-01.xml.4242.0-1.tmp.tmp", false},
      {".TalVane_2024-01-01.xml.4242.0-1234567.tmp", false},  // more digits than the random part has
      {".TalVane_2024-01-01.xml.12345678901.0-1.tmp", false},
      {".TalVane_2024-01-01.xml.42a2.0-1.tmp", false},
      {".TalVane_2024-01-01.xml.+42.0-1.tmp", false},
      {".TalVane_2024-01-01.xml.4242.-1.tmp", false},  // no count
      {".TalVane_2024-01-01.xml.4242.0-.tmp", false},  // no random part
      {".TalVane_2024-01-01.xml.4242.0.1.tmp", false},
      {".TalVane_2024-01-01.xml.0-1.tmp", false},  // no pid
      {"..4242.0-1.tmp", false},                   // no target name
      {".4242.0-1.tmp", false},
      {".tmp", false},
      {"", false},
      {".", false},
  };
  for (const auto& [name, expected] : cases) EXPECT_EQ(IsWorkingFileName(name), expected) << name;
}

class StaleWorkingFilesTest : public ::testing::Test {
 protected:
  TempFolder dir;
  // Every file here was last written at `old` (before the boundary), `recent` (between the
  // boundary and now) or `ahead` (later than now: by a clock that was ahead).
  const stdfs::file_time_type old = stdfs::file_time_type::clock::now() - std::chrono::hours(48);
  const stdfs::file_time_type recent = stdfs::file_time_type::clock::now() - std::chrono::minutes(30);
  const stdfs::file_time_type ahead = stdfs::file_time_type::clock::now() + std::chrono::hours(24);
  const std::chrono::system_clock::time_point boundary = std::chrono::system_clock::now() - std::chrono::hours(1);
  const std::string dead = "9999999";  // above the largest pid Linux gives

  std::string Working(const std::string& target, const std::string& pid, int count) const {
    return "." + target + "." + pid + "." + std::to_string(count) + "-" + std::to_string(count * 7) + ".tmp";
  }
  void Make(const std::string& name, stdfs::file_time_type written) {
    WriteFile(dir / name, "cut short");
    stdfs::last_write_time(dir / name, written);
  }
  void Link(const std::string& name, const std::string& to, stdfs::file_time_type written) {
    stdfs::create_symlink(to, dir / name);
    const auto since = std::chrono::duration_cast<std::chrono::nanoseconds>(
        std::chrono::file_clock::to_sys(written).time_since_epoch());
    const timespec times[2] = {{since.count() / 1000000000, since.count() % 1000000000},
                               {since.count() / 1000000000, since.count() % 1000000000}};
    ASSERT_EQ(::utimensat(AT_FDCWD, (dir / name).c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
  }
};

TEST_F(StaleWorkingFilesTest, RemovesOnlyOldWorkingFilesOfEndedProcessesAndNeverFollowsALink) {
  TempFolder outside;
  WriteFile(outside / "target.xml", "kept");
  const std::string own = std::to_string(::getpid());
  const std::string live = std::to_string(::getppid());
  const std::vector<std::string> removed = {
      Working("TalVane_2024-01-01.xml", dead, 0),
      Working("TalVane_2024-01-01.xml", dead, 1),
      Working("SysInit.ini", own, 2),               // this process saved nothing yet: a pid reused from an earlier run
      Working("TalVane_2024-01-02.xml", dead, 3),   // a link: removed itself
      Working("TalVane_2024-01-03.xml", dead, 4),   // a link to nothing
      Working("TalVane_2024-01-09.xml", dead, 10),  // dated a day ahead: the clock was ahead
      Working("TalVane_2024-01-10.xml", dead, 11),  // a link dated a day ahead
  };
  Make(removed[0], old);
  Make(removed[1], old);
  Make(removed[2], old);
  Link(removed[3], outside / "target.xml", old);
  Link(removed[4], outside / "missing.xml", old);
  Make(removed[5], ahead);
  Link(removed[6], outside / "target.xml", ahead);

  const std::string fresh = Working("TalVane_2024-01-04.xml", dead, 5);
  Make(fresh, recent);
  const std::string running = Working("TalVane_2024-01-05.xml", live, 6);
  Make(running, old);
  const std::string freshLink = Working("TalVane_2024-01-06.xml", dead, 7);
  Link(freshLink, outside / "target.xml", recent);
  const std::string runningAhead = Working("TalVane_2024-01-11.xml", live, 12);
  Make(runningAhead, ahead);
  const std::string fifo = Working("TalVane_2024-01-07.xml", dead, 8);
  ASSERT_EQ(::mkfifo((dir / fifo).c_str(), 0644), 0);
  const std::string folder = Working("TalVane_2024-01-08.xml", dead, 9);
  stdfs::create_directory(dir / folder);
  WriteFile(dir / (folder + "/inside"), "x");
  const std::vector<std::string> others = {"TalVane_2024-01-01.xml", "TalVane_2024-01-01.xml.9999999.0-1.tmp",
                                           ".TalVane_2024-01-01.xml.9999999.0-1.tmp.old"};
  for (const std::string& name : others) Make(name, old);

  const StaleFileCleanup cleanup = RemoveStaleWorkingFiles(dir.Path() + "/", boundary);
  EXPECT_EQ(cleanup.Removed, 7);
  EXPECT_EQ(cleanup.Failed, 0);
  EXPECT_EQ(cleanup.Error, 0);
  std::vector<std::string> expected = others;
  for (const std::string& name : {fresh, running, freshLink, runningAhead, fifo, folder}) expected.push_back(name);
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(Entries(dir.Path()), expected);
  EXPECT_EQ(ReadFile(outside / "target.xml"), "kept");
  EXPECT_EQ(ReadFile(dir / (folder + "/inside")), "x");

  // A second pass finds nothing more to remove.
  EXPECT_EQ(RemoveStaleWorkingFiles(dir.Path(), boundary).Removed, 0);
}

TEST_F(StaleWorkingFilesTest, AFileWrittenAtTheBoundaryOrSinceStays) {
  const std::string name = Working("TalVane_2024-01-01.xml", dead, 0);
  Make(name, old);
  const auto written = std::chrono::file_clock::to_sys(stdfs::last_write_time(dir / name));
  EXPECT_EQ(RemoveStaleWorkingFiles(dir.Path(), std::chrono::time_point_cast<std::chrono::system_clock::duration>(
                                                    written)).Removed,
            0);
  EXPECT_TRUE(Exists(dir / name));
  EXPECT_EQ(RemoveStaleWorkingFiles(dir.Path(), boundary).Removed, 1);
  EXPECT_FALSE(Exists(dir / name));
}

TEST_F(StaleWorkingFilesTest, AFolderThatCannotBeReadOrChangedIsReported) {
  const StaleFileCleanup missing = RemoveStaleWorkingFiles(dir / "missing/", boundary);
  EXPECT_EQ(missing.Error, ENOENT);
  EXPECT_EQ(missing.Removed, 0);
  if (::geteuid() == 0) GTEST_SKIP() << "root may remove files from a read-only folder";
  const std::string name = Working("TalVane_2024-01-01.xml", dead, 0);
  Make(name, old);
  ASSERT_EQ(::chmod(dir.Path().c_str(), 0555), 0);
  const StaleFileCleanup cleanup = RemoveStaleWorkingFiles(dir.Path(), boundary);
  ::chmod(dir.Path().c_str(), 0755);
  EXPECT_EQ(cleanup.Removed, 0);
  EXPECT_EQ(cleanup.Failed, 1);
  EXPECT_EQ(cleanup.Error, EACCES);
  EXPECT_TRUE(Exists(dir / name));
}

TEST(FolderOf, KeepsTheTrailingSlash) {
  const std::pair<const char*, const char*> cases[] = {
      {"/a/b/c.xml", "/a/b/"}, {"c.xml", ""}, {"/c.xml", "/"}, {"a/", "a/"}, {"", ""}};
  for (const auto& [path, folder] : cases) EXPECT_EQ(FolderOf(path), folder) << path;
}

TEST(SyncFolder, FlushesAnExistingFolderAndReportsOtherwise) {
  TempFolder dir;
  WriteFile(dir / "plain", "x");
  EXPECT_TRUE(SyncFolder(dir.Path()).Ok());
  EXPECT_TRUE(SyncFolder(dir.Path() + "/").Ok());
  EXPECT_TRUE(SyncFolder("").Ok());  // the current folder
  const FileStatus missing = SyncFolder(dir / "missing");
  EXPECT_EQ(missing.Step, FileStep::FlushFolder);
  EXPECT_EQ(missing.Error, ENOENT);
  EXPECT_EQ(missing.Path, dir / "missing");
  const FileStatus file = SyncFolder(dir / "plain");
  EXPECT_EQ(file.Step, FileStep::FlushFolder);
  EXPECT_EQ(file.Error, ENOTDIR);
}

// --- replacing a file -------------------------------------------------------------------

mode_t ModeOf(const std::string& path) {
  struct stat info{};
  EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
  return info.st_mode & 07777;
}

// Sets the process's umask for the life of the object.
class ScopedUmask {
 public:
  explicit ScopedUmask(mode_t mask) : old_(::umask(mask)) {}
  ~ScopedUmask() { ::umask(old_); }

 private:
  mode_t old_;
};

TEST(ReplaceFile, ReplacesTheTargetWholeAndLeavesNothingElse) {
  TempFolder dir;
  WriteFile(dir / "a.ini", "old content that is longer than the new one\n");
  const FileStatus status = ReplaceFile(dir / "a.ini", "new\n");
  EXPECT_TRUE(status.Ok()) << status.Error;
  EXPECT_EQ(ReadFile(dir / "a.ini"), "new\n");
  EXPECT_THAT(Entries(dir.Path()), ElementsAre("a.ini"));

  EXPECT_TRUE(ReplaceFile(dir / "created", "").Ok());  // a missing target is created
  EXPECT_TRUE(Exists(dir / "created"));
  EXPECT_EQ(ReadFile(dir / "created"), "");
}

TEST(ReplaceFile, GivesTheModeExactlyOrLessTheUmask) {
  TempFolder dir;
  const ScopedUmask mask(077);
  ASSERT_TRUE(ReplaceFile(dir / "exact", "x", ReplaceOptions{0644, true, {}}).Ok());
  EXPECT_EQ(ModeOf(dir / "exact"), 0644u);
  ASSERT_TRUE(ReplaceFile(dir / "masked", "x", ReplaceOptions{0644, false, {}}).Ok());
  EXPECT_EQ(ModeOf(dir / "masked"), 0600u);
}

TEST(ReplaceFile, ABareNameIsReplacedInTheCurrentFolder) {
  TempFolder dir;
  const std::string previous = stdfs::current_path().string();
  stdfs::current_path(dir.Path());
  const FileStatus status = ReplaceFile("bare.txt", "here");
  stdfs::current_path(previous);
  EXPECT_TRUE(status.Ok()) << status.Error;
  EXPECT_EQ(ReadFile(dir / "bare.txt"), "here");
  EXPECT_THAT(Entries(dir.Path()), ElementsAre("bare.txt"));
}

TEST(ReplaceFile, AFailedRenameKeepsTheTargetAndRemovesTheWorkingFile) {
  TempFolder dir;
  WriteFile(dir / "target/inside", "kept");  // a folder cannot be replaced by a file
  const FileStatus status = ReplaceFile(dir / "target", "new");
  EXPECT_EQ(status.Step, FileStep::Rename);
  EXPECT_EQ(status.Error, EISDIR);
  EXPECT_EQ(status.Path, dir / "target");
  EXPECT_EQ(ReadFile(dir / "target/inside"), "kept");
  EXPECT_THAT(Entries(dir.Path()), ElementsAre("target"));
}

TEST(ReplaceFile, AMissingFolderFailsTheCreation) {
  TempFolder dir;
  const FileStatus status = ReplaceFile(dir / "missing/a.ini", "new");
  EXPECT_EQ(status.Step, FileStep::Create);
  EXPECT_EQ(status.Error, ENOENT);
  EXPECT_THAT(status.Path, StartsWith(dir / "missing/.a.ini."));
  EXPECT_FALSE(Exists(dir / "missing"));
}

TEST(WorkingFile, ALinkUnderTheWorkingNameIsNeverFollowed) {
  TempFolder dir;
  WriteFile(dir / "a.ini", "old");
  ::symlink((dir / "victim").c_str(), (dir / ".trap").c_str());
  int asked = 0;
  ReplaceOptions options;
  options.Name = [&](const std::string& target) {
    return ++asked == 1 ? dir / ".trap" : WorkingFileName(target);
  };
  ASSERT_TRUE(ReplaceFile(dir / "a.ini", "new", options).Ok());
  EXPECT_EQ(asked, 2);  // the link's name was passed over
  EXPECT_EQ(ReadFile(dir / "a.ini"), "new");
  EXPECT_FALSE(Exists(dir / "victim"));

  // A name that is always taken: the creation fails and nothing is written anywhere.
  options.Name = [&](const std::string&) { return dir / ".trap"; };
  const FileStatus status = ReplaceFile(dir / "a.ini", "newer", options);
  EXPECT_EQ(status.Step, FileStep::Create);
  EXPECT_EQ(status.Error, EEXIST);
  EXPECT_EQ(ReadFile(dir / "a.ini"), "new");
  EXPECT_FALSE(Exists(dir / "victim"));
  EXPECT_THAT(Entries(dir.Path()), ElementsAre(".trap", "a.ini"));
}

TEST(WorkingFile, IsReadBackThroughItsDescriptorAndCanBeWrittenAnew) {
  TempFolder dir;
  WriteFile(dir / "doc.xml", "yesterday");
  WorkingFile file;
  ASSERT_TRUE(file.Create(dir / "doc.xml").Ok());
  EXPECT_TRUE(file.Exists());
  EXPECT_EQ(file.Target(), dir / "doc.xml");
  EXPECT_EQ(FolderOf(file.Path()), dir.Path() + "/");
  ASSERT_TRUE(file.Write("<first/>").Ok());
  EXPECT_EQ(ReadFile(file.Path()), "<first/>");  // a reader who looks by name sees it too
  std::string back = "left from before";
  ASSERT_TRUE(file.ReadBack(back).Ok());
  EXPECT_EQ(back, "<first/>");
  ASSERT_TRUE(file.Write("<more/>").Ok());  // after a read, writing goes on at the end
  ASSERT_TRUE(file.ReadBack(back).Ok());
  EXPECT_EQ(back, "<first/><more/>");
  EXPECT_EQ(ReadFile(dir / "doc.xml"), "yesterday");

  ASSERT_TRUE(file.Rewrite().Ok());
  EXPECT_EQ(ReadFile(file.Path()), "");  // emptied
  ASSERT_TRUE(file.Write("<second").Ok());
  ASSERT_TRUE(file.Write("/>").Ok());
  const FileStatus status = file.Commit();
  EXPECT_TRUE(status.Ok()) << status.Error;
  EXPECT_EQ(file.TakenNames(), 0);
  EXPECT_FALSE(file.Exists());
  EXPECT_EQ(file.Path(), "");
  EXPECT_EQ(ReadFile(dir / "doc.xml"), "<second/>");
  EXPECT_THAT(Entries(dir.Path()), ElementsAre("doc.xml"));
}

// What can be found under the working file's name once someone who may write the folder
// has put something else there, and what must stay as it was because of it.
struct TSwap {
  const char* name;
  // Puts the foreign thing under `working`; `outside` is a file elsewhere.
  void (*put)(const std::string& working, const std::string& outside, const std::string& victim);
  bool leftBehind;  // something stays under the old working name
};

// Every step of a save, with the name taken before it: the file written is this object's
// own throughout. The file elsewhere is neither written, emptied nor read (its bytes, its
// time of change and its size stay), nothing is created through a link, the target gets
// the whole new content, and what was put under the working name is left to its owner.
TEST(WorkingFile, ANameTakenBetweenTheStepsGetsNothingAndTheTargetTheWholeContent) {
  const TSwap swaps[] = {
      {"hard link to a file elsewhere",
       [](const std::string& working, const std::string& outside, const std::string&) {
         ASSERT_EQ(::unlink(working.c_str()), 0);
         ASSERT_EQ(::link(outside.c_str(), working.c_str()), 0);
       },
       true},
      {"symbolic link to a file elsewhere",
       [](const std::string& working, const std::string& outside, const std::string&) {
         ASSERT_EQ(::unlink(working.c_str()), 0);
         ASSERT_EQ(::symlink(outside.c_str(), working.c_str()), 0);
       },
       true},
      {"symbolic link to a name that does not exist",
       [](const std::string& working, const std::string&, const std::string& victim) {
         ASSERT_EQ(::unlink(working.c_str()), 0);
         ASSERT_EQ(::symlink(victim.c_str(), working.c_str()), 0);
       },
       true},
      {"a file of someone else's renamed over it",
       [](const std::string& working, const std::string&, const std::string& victim) {
         WriteFile(victim + ".other", "<someone else's/>");
         ASSERT_EQ(::rename((victim + ".other").c_str(), working.c_str()), 0);
       },
       true},
      {"removed",
       [](const std::string& working, const std::string&, const std::string&) {
         ASSERT_EQ(::unlink(working.c_str()), 0);
       },
       false},
  };
  enum Step { BeforeWrite, BeforeReadBack, BeforeRewrite, BeforeFinalWrite, BeforeCommit, StepCount };
  const char* stepNames[] = {"before the first write", "before the read back", "before the rewrite",
                             "before the final write", "before the commit"};
  const std::string secret = "root:$6$secret:19000:0:99999:7:::\n";
  for (const TSwap& swap : swaps) {
    for (int at = 0; at < StepCount; ++at) {
      SCOPED_TRACE(std::string(swap.name) + ", " + stepNames[at]);
      TempFolder dir;
      WriteFile(dir / "outside/secret", secret);
      const std::string outside = dir / "outside/secret";
      const std::string victim = dir / "outside/victim";
      struct stat outsideBefore{};
      ASSERT_EQ(::stat(outside.c_str(), &outsideBefore), 0);
      WriteFile(dir / "docs/doc.xml", "yesterday");

      // The working file that replaces a taken one gets the same exact mode.
      const ScopedUmask mask(0);
      WorkingFile file;
      ASSERT_TRUE(file.Create(dir / "docs/doc.xml", ReplaceOptions{0640, true, {}}).Ok());
      const std::string working = file.Path();
      const auto step = [&](Step here) {
        if (here == at) swap.put(working, outside, victim);
      };
      step(BeforeWrite);
      ASSERT_TRUE(file.Write("<initial/>").Ok());
      step(BeforeReadBack);
      std::string back;
      ASSERT_TRUE(file.ReadBack(back).Ok());
      EXPECT_EQ(back, "<initial/>");
      step(BeforeRewrite);
      ASSERT_TRUE(file.Rewrite().Ok());
      step(BeforeFinalWrite);
      ASSERT_TRUE(file.Write("<final/>").Ok());
      step(BeforeCommit);
      const FileStatus status = file.Commit();
      EXPECT_TRUE(status.Ok()) << static_cast<int>(status.Step) << " " << status.Error;
      EXPECT_EQ(file.TakenNames(), 1);

      EXPECT_EQ(ReadFile(dir / "docs/doc.xml"), "<final/>");
      EXPECT_FALSE(stdfs::is_symlink(dir / "docs/doc.xml"));
      EXPECT_EQ(ModeOf(dir / "docs/doc.xml"), 0640u);
      EXPECT_EQ(ReadFile(outside), secret);
      struct stat outsideAfter{};
      ASSERT_EQ(::stat(outside.c_str(), &outsideAfter), 0);
      EXPECT_EQ(outsideAfter.st_size, outsideBefore.st_size);
      EXPECT_EQ(outsideAfter.st_mtim.tv_sec, outsideBefore.st_mtim.tv_sec);
      EXPECT_EQ(outsideAfter.st_mtim.tv_nsec, outsideBefore.st_mtim.tv_nsec);
      EXPECT_FALSE(Exists(victim));
      const std::string workingName = stdfs::path(working).filename().string();
      if (swap.leftBehind) {
        EXPECT_THAT(Entries(dir / "docs"), ElementsAre(workingName, "doc.xml"));
      } else {
        EXPECT_THAT(Entries(dir / "docs"), ElementsAre("doc.xml"));
      }
    }
  }
}

// Someone who takes every working file's name as soon as it appears: the commit writes
// new working files a few times and then gives up. Whichever way each race goes, the file
// elsewhere never changes, and the target holds the new content whole or, when the commit
// gave up, never another's file: the old content, or nothing where a rename had already
// put another's file in its place.
TEST(WorkingFile, NamesTakenAgainAndAgainNeverPutAnothersFileInPlace) {
  TempFolder dir;
  const std::string secret = "root:$6$secret:19000:0:99999:7:::\n";
  WriteFile(dir / "outside/secret", secret);
  const std::string outside = dir / "outside/secret";
  struct stat outsideBefore{};
  ASSERT_EQ(::stat(outside.c_str(), &outsideBefore), 0);
  stdfs::create_directories(dir / "docs");
  const tallyvane::test_support::TNameSwapper swapper(
      dir / "docs", [](const std::string& name) { return name.rfind(".doc.xml.", 0) == 0; }, outside);
  ASSERT_EQ(swapper.Failure(), "");

  for (int round = 0; round < 10; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    for (const auto& entry : stdfs::directory_iterator(dir / "docs")) stdfs::remove(entry.path());
    WriteFile(dir / "docs/doc.xml", "yesterday");
    const int swapsBefore = swapper.Swaps();
    WorkingFile file;
    ASSERT_TRUE(file.Create(dir / "docs/doc.xml").Ok());
    // The first name is taken before anything is written, so the commit meets it taken.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (swapper.Swaps() == swapsBefore && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_GT(swapper.Swaps(), swapsBefore);
    ASSERT_TRUE(file.Write("<new/>").Ok());
    const FileStatus status = file.Commit();
    EXPECT_GE(file.TakenNames(), 1);
    EXPECT_LE(file.TakenNames(), WorkingFile::CommitAttempts);
    if (status.Ok()) {
      EXPECT_EQ(ReadFile(dir / "docs/doc.xml"), "<new/>");
    } else {
      EXPECT_EQ(status.Step, FileStep::Taken);
      EXPECT_EQ(file.TakenNames(), WorkingFile::CommitAttempts);
      if (Exists(dir / "docs/doc.xml")) {
        EXPECT_EQ(ReadFile(dir / "docs/doc.xml"), "yesterday");
      }
    }
    EXPECT_EQ(ReadFile(outside), secret);
    struct stat outsideAfter{};
    ASSERT_EQ(::stat(outside.c_str(), &outsideAfter), 0);
    EXPECT_EQ(outsideAfter.st_size, outsideBefore.st_size);
    EXPECT_EQ(outsideAfter.st_mtim.tv_nsec, outsideBefore.st_mtim.tv_nsec);
  }
}

TEST(WorkingFile, WhatIsNotCommittedIsRemoved) {
  TempFolder dir;
  WriteFile(dir / "doc.xml", "kept");
  {
    WorkingFile file;
    ASSERT_TRUE(file.Create(dir / "doc.xml").Ok());
    ASSERT_TRUE(file.Write("lost").Ok());
    WorkingFile moved(std::move(file));
    EXPECT_FALSE(file.Exists());
    EXPECT_TRUE(moved.Exists());
    EXPECT_EQ(Entries(dir.Path()).size(), 2u);
  }
  EXPECT_THAT(Entries(dir.Path()), ElementsAre("doc.xml"));

  WorkingFile file;
  ASSERT_TRUE(file.Create(dir / "doc.xml").Ok());
  const std::string first = file.Path();
  ASSERT_TRUE(file.Create(dir / "doc.xml").Ok());  // a second creation drops the first
  EXPECT_NE(file.Path(), first);
  EXPECT_FALSE(Exists(first));
  file.Discard();
  EXPECT_FALSE(file.Exists());
  EXPECT_THAT(Entries(dir.Path()), ElementsAre("doc.xml"));
  EXPECT_EQ(ReadFile(dir / "doc.xml"), "kept");
  EXPECT_EQ(file.Commit().Step, FileStep::Rename);  // nothing to commit
}

TEST(WorkingFile, ACommitAfterCloseFailsAndRemovesTheWorkingFile) {
  TempFolder dir;
  WriteFile(dir / "doc.xml", "kept");
  WorkingFile file;
  ASSERT_TRUE(file.Create(dir / "doc.xml").Ok());
  ASSERT_TRUE(file.Write("new").Ok());
  ASSERT_TRUE(file.Close().Ok());
  // Closed: nothing can be written, read or emptied, and the name is not opened again.
  EXPECT_EQ(file.Write("x").Error, EBADF);
  std::string back;
  EXPECT_EQ(file.ReadBack(back).Error, EBADF);
  EXPECT_EQ(file.Rewrite().Error, EBADF);
  EXPECT_EQ(ReadFile(file.Path()), "new");
  const FileStatus status = file.Commit();
  EXPECT_EQ(status.Step, FileStep::Flush);
  EXPECT_EQ(status.Error, EBADF);
  EXPECT_FALSE(file.Exists());
  EXPECT_THAT(Entries(dir.Path()), ElementsAre("doc.xml"));
  EXPECT_EQ(ReadFile(dir / "doc.xml"), "kept");
}

}  // namespace
}  // namespace tallyvane::files
