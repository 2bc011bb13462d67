#include "core/base/daily_log.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <regex>
#include <set>
#include <sstream>
#include <thread>

#include "core/base/paths.h"
#include "foundation/messages.h"
#include "tests/core_base/core_fixture.h"

namespace tallyvane {
namespace {

using tallyvane::test_support::CoreTest;
using tallyvane::test_support::Exists;
using tallyvane::test_support::LocalTime;
using tallyvane::test_support::ReadFile;
using tallyvane::test_support::WriteFile;

class DailyLogTest : public CoreTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    UseInstallFolder();
    SetClockForTesting([] { return LocalTime(2008, 3, 14, 9, 5, 7); });
    // These cases change the file under the writer between two lines.
    SetLogPathCheckInterval(std::chrono::milliseconds(0));
  }
  void TearDown() override {
    SetLogPathCheckInterval(std::chrono::seconds(1));
    CoreTest::TearDown();
  }
  std::string LogText(const std::string& name = "system_2008-03-14.log") {
    return ReadFile(SharedSettings.AppPath() + "/log/" + name);
  }
};

TEST_F(DailyLogTest, ALineHasTheTimeTheTagAndTheMessageEndedByCrLf) {
  WriteLog("x", LogLevelInfo);
  EXPECT_EQ(LogText(), "2008-03-14 09:05:07 [INFO] x\r\n");
  EXPECT_EQ(SharedSettings.LogDir(), SharedSettings.AppPath() + "/log/");
}

TEST_F(DailyLogTest, TagsForEveryLevel) {
  const std::vector<std::pair<int, std::string>> table{
      {1, "[DEBUG]"}, {2, "[INFO]"}, {3, "[NOTICE]"}, {4, "[WARMING]"}, {5, "[ERROR]"},
      {6, "[CRITICAL]"}, {7, "[ALERT]"}, {8, "[EMERGENCY]"}, {0, ""}, {9, ""}, {-1, ""}};
  for (const auto& [level, tag] : table) EXPECT_EQ(LogLevelTag(level), tag) << level;
}

TEST_F(DailyLogTest, DebugLinesOnlyWithIsDebugAndUntaggedLevelsGiveTwoBlanks) {
  WriteLog("hidden", LogLevelDebug);
  WriteLog("notice", 3);
  WriteLog("zero", 0);
  WriteLog("nine", 9);
  SharedSettings.SetIsDebug(true);
  WriteLog("shown", LogLevelDebug);
  EXPECT_EQ(LogText(),
            "2008-03-14 09:05:07 [NOTICE] notice\r\n"
            "2008-03-14 09:05:07  zero\r\n"
            "2008-03-14 09:05:07  nine\r\n"
            "2008-03-14 09:05:07 [DEBUG] shown\r\n");
}

TEST_F(DailyLogTest, LinesAreAppendedAndEachDayHasItsFile) {
  WriteFile(SharedSettings.AppPath() + "/log/system_2008-03-14.log", "earlier\r\n");
  WriteLog("one", LogLevelInfo);
  SetClockForTesting([] { return LocalTime(2008, 3, 15, 0, 0, 1); });
  WriteLog("two", LogLevelWarning);
  EXPECT_EQ(LogText(), "earlier\r\n2008-03-14 09:05:07 [INFO] one\r\n");
  EXPECT_EQ(LogText("system_2008-03-15.log"), "2008-03-15 00:00:01 [WARMING] two\r\n");
}

TEST_F(DailyLogTest, AnEmptyPrefixBecomesSystemAndStays) {
  SharedSettings.SetLogFilePrefix("");
  WriteLog("x", LogLevelError);
  EXPECT_EQ(LogText(), "2008-03-14 09:05:07 [ERROR] x\r\n");
  EXPECT_EQ(SharedSettings.LogFilePrefix(), "system_");
  SharedSettings.SetLogFilePrefix("custom-");
  WriteLog("y", LogLevelError);
  EXPECT_EQ(LogText("custom-2008-03-14.log"), "2008-03-14 09:05:07 [ERROR] y\r\n");
}

TEST_F(DailyLogTest, ExpiryDeletesExactlyTheLogOfHouseKeepDayDaysAgo) {
  ASSERT_TRUE(CheckLogDir());
  for (const char* day : {"2008-03-06", "2008-03-07", "2008-03-08", "2008-03-14"}) {
    WriteFile(SharedSettings.LogDir() + "system_" + day + ".log", "x");
  }
  WriteFile(SharedSettings.LogDir() + "other_2008-03-07.log", "x");
  SharedSettings.SetHouseKeepDay(7);
  DeleteExpiredLog();
  EXPECT_FALSE(Exists(SharedSettings.LogDir() + "system_2008-03-07.log"));
  for (const char* name : {"system_2008-03-06.log", "system_2008-03-08.log", "system_2008-03-14.log",
                           "other_2008-03-07.log"}) {
    EXPECT_TRUE(Exists(SharedSettings.LogDir() + name)) << name;
  }
  DeleteExpiredLog();  // already gone: nothing happens
}

TEST_F(DailyLogTest, ExpiryUsesTheWritersPrefixAndCrossesMonths) {
  ASSERT_TRUE(CheckLogDir());
  SharedSettings.SetLogFilePrefix("");
  SetClockForTesting([] { return LocalTime(2008, 3, 2, 23, 0, 0); });
  SharedSettings.SetHouseKeepDay(3);
  WriteFile(SharedSettings.LogDir() + "system_2008-02-28.log", "x");
  DeleteExpiredLog();
  EXPECT_FALSE(Exists(SharedSettings.LogDir() + "system_2008-02-28.log"));
}

TEST_F(DailyLogTest, TwoThreadsWriteWholeLines) {
  constexpr int perThread = 300;
  const std::string a(200, 'a'), b(200, 'b');
  std::thread first([&] { for (int i = 0; i < perThread; ++i) WriteLog(a, LogLevelInfo); });
  std::thread second([&] { for (int i = 0; i < perThread; ++i) WriteLog(b, LogLevelWarning); });
  first.join();
  second.join();
  std::istringstream lines(LogText());
  std::string line;
  int as = 0, bs = 0;
  while (std::getline(lines, line)) {
    if (line == "2008-03-14 09:05:07 [INFO] " + a + "\r") ++as;
    else if (line == "2008-03-14 09:05:07 [WARMING] " + b + "\r") ++bs;
    else ADD_FAILURE() << "broken line: " << line.substr(0, 60);
  }
  EXPECT_EQ(as, perThread);
  EXPECT_EQ(bs, perThread);
}

// Writers on other threads while the main thread switches the log folder (through the
// install folder) and isDebug, as the Options would: every line stays whole, lands in one
// of the two folders, and no information line is lost or doubled.
TEST_F(DailyLogTest, LinesFromSeveralThreadsWhileTheMainThreadChangesTheSettings) {
  const std::string first = SharedSettings.AppPath();
  const std::string second = dir / "other";
  std::filesystem::create_directories(second);
  constexpr int writers = 4;
  std::atomic<bool> stop{false};
  std::atomic<int> calls{0};
  std::vector<int> infoWritten(writers, 0), debugWritten(writers, 0);
  std::vector<std::thread> threads;
  for (int w = 0; w < writers; ++w) {
    threads.emplace_back([&, w] {
      for (int n = 0; !stop.load(); ++n) {
        const bool debug = n % 2 == 1;
        int& count = debug ? debugWritten[w] : infoWritten[w];
        WriteLog("w" + std::to_string(w) + " " + std::to_string(count++), debug ? LogLevelDebug : LogLevelInfo);
        ++calls;
      }
    });
  }
  // Each phase waits for enough calls that some of every kind began after the change.
  constexpr int phases = 12;
  for (int phase = 0; phase < phases; ++phase) {
    SharedSettings.SetAppPath(phase % 2 == 0 ? first : second);
    SharedSettings.SetIsDebug((phase / 2) % 2 == 0);
    const int target = calls.load() + 8 * writers;
    while (calls.load() < target) std::this_thread::yield();
  }
  stop = true;
  for (auto& thread : threads) thread.join();

  const std::regex shape(R"(2008-03-14 09:05:07 \[(INFO|DEBUG)\] w(\d) (\d+)\r)");
  std::map<std::pair<std::string, int>, std::multiset<int>> seen;  // (tag, writer) -> numbers
  for (const std::string& folder : {first, second}) {
    std::istringstream lines(ReadFile(folder + "/log/system_2008-03-14.log"));
    std::string line;
    int count = 0;
    while (std::getline(lines, line)) {
      std::smatch parts;
      ASSERT_TRUE(std::regex_match(line, parts, shape)) << "broken line: " << line.substr(0, 60);
      seen[{parts[1], std::stoi(parts[2])}].insert(std::stoi(parts[3]));
      ++count;
    }
    EXPECT_GT(count, 0) << folder;
  }
  int debugLines = 0, debugCalls = 0;
  for (int w = 0; w < writers; ++w) {
    const auto& info = seen[{"INFO", w}];
    ASSERT_EQ(static_cast<int>(info.size()), infoWritten[w]) << "writer " << w;
    for (int n = 0; n < infoWritten[w]; ++n) EXPECT_EQ(info.count(n), 1u) << "writer " << w << " line " << n;
    const auto& debug = seen[{"DEBUG", w}];
    for (int n : debug) EXPECT_EQ(debug.count(n), 1u) << "writer " << w << " debug " << n;
    debugLines += static_cast<int>(debug.size());
    debugCalls += debugWritten[w];
  }
  EXPECT_GT(debugLines, 0);           // the phases with isDebug
  EXPECT_LT(debugLines, debugCalls);  // and those without
  EXPECT_EQ(SharedSettings.LogDir(), SharedSettings.AppPath() + "/log/");
}

// A connection thread whose line cannot be written must not show the box there (the
// desktop's box is a GUI call): the box and the end request go to the main thread.
TEST_F(DailyLogTest, AFailureOnAnotherThreadPostsItsBoxAndEndRequestToTheMainThread) {
  std::mutex lock;
  std::vector<std::function<void()>> posted;
  std::vector<std::thread::id> boxThreads, endThreads;
  Hooks().ShowMessageBox = [&](MessageBoxKind kind, const std::string& text) {
    boxThreads.push_back(std::this_thread::get_id());
    boxes.emplace_back(kind, text);
  };
  Hooks().RequestProgramEnd = [&] {
    endThreads.push_back(std::this_thread::get_id());
    ++endRequests;
  };
  Hooks().PostToMainThread = [&](std::function<void()> call) {
    std::lock_guard<std::mutex> guard(lock);
    posted.push_back(std::move(call));
  };
  SharedSettings.SetAppPath(dir / "missing/app");
  std::thread connection([] { WriteLog("lost", LogLevelInfo); });
  connection.join();
  EXPECT_TRUE(boxes.empty());
  EXPECT_EQ(endRequests, 0);
  ASSERT_EQ(posted.size(), 2u);

  for (auto& call : posted) call();  // the main thread takes its queue
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].first, MessageBoxKind::Error);
  EXPECT_EQ(boxes[0].second, "ERR00205 : System log directory not found.");
  EXPECT_EQ(boxThreads, std::vector<std::thread::id>{std::this_thread::get_id()});
  EXPECT_EQ(endThreads, std::vector<std::thread::id>{std::this_thread::get_id()});
}

// Standard error of the process, into a file, until Release.
class StderrCapture {
 public:
  explicit StderrCapture(std::string path) : path_(std::move(path)) {
    std::fflush(stderr);
    saved_ = ::dup(STDERR_FILENO);
    const int file = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ::dup2(file, STDERR_FILENO);
    ::close(file);
  }
  ~StderrCapture() { Release(); }
  // Standard error back where it was; what was captured.
  std::string Release() {
    if (saved_ >= 0) {
      std::fflush(stderr);
      ::dup2(saved_, STDERR_FILENO);
      ::close(saved_);
      saved_ = -1;
    }
    return ReadFile(path_);
  }

 private:
  std::string path_;
  int saved_ = -1;
};

std::vector<std::string> LinesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// An unattended agent must not end because its log cannot be written (a full disk, a
// folder that is gone): the lines are dropped, the journal hears of it once per streak,
// and the log says how many were lost once it can be written again.
TEST_F(DailyLogTest, TheServiceDropsLinesItCannotWriteAndCountsThemWhenTheLogWorksAgain) {
  CurrentProgramBuild = ProgramBuild::Service;
  const std::string app = SharedSettings.AppPath();
  const std::string today = app + "/log/system_2008-03-14.log";
  struct Breakage {
    const char* name;
    std::function<void()> breakIt, repair;
    const char* journalStart;
  };
  const std::vector<Breakage> breakages{
      {"the day's file is a folder", [&] { std::filesystem::create_directories(today); },
       [&] { std::filesystem::remove(today); }, "ERR00202 : System log file is invalid. : Cannot open "},
      {"the install folder is gone", [&] { SharedSettings.SetAppPath(dir / "missing/app"); },
       [&] { SharedSettings.SetAppPath(app); }, "ERR00205 : System log directory not found."},
  };
  for (const Breakage& breakage : breakages) {
    SCOPED_TRACE(breakage.name);
    std::filesystem::remove(today);
    breakage.breakIt();
    StderrCapture capture(dir / "stderr.txt");
    WriteLog("lost 1", LogLevelInfo);
    std::thread connection([] { WriteLog("lost 2", LogLevelError); });  // a connection's line
    connection.join();
    WriteLog("lost 3", LogLevelInfo);
    const std::vector<std::string> journal = LinesOf(capture.Release());
    ASSERT_EQ(journal.size(), 1u);
    EXPECT_EQ(journal[0].rfind(breakage.journalStart, 0), 0u) << journal[0];
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(endRequests, 0);

    breakage.repair();
    WriteLog("back", LogLevelInfo);
    WriteLog("after", LogLevelInfo);
    EXPECT_EQ(LogText(),
              "2008-03-14 09:05:07 [WARMING] ERR00202 : System log file is invalid. : 3 lines were lost while the "
              "log could not be written.\r\n"
              "2008-03-14 09:05:07 [INFO] back\r\n"
              "2008-03-14 09:05:07 [INFO] after\r\n");
  }

  // A second streak is announced again and counted from nothing.
  std::filesystem::remove(today);
  std::filesystem::create_directories(today);
  StderrCapture capture(dir / "stderr.txt");
  WriteLog("lost", LogLevelInfo);
  EXPECT_EQ(LinesOf(capture.Release()).size(), 1u);
  std::filesystem::remove(today);
  WriteLog("back", LogLevelInfo);
  EXPECT_EQ(LogText(),
            "2008-03-14 09:05:07 [WARMING] ERR00202 : System log file is invalid. : 1 line was lost while the log "
            "could not be written.\r\n"
            "2008-03-14 09:05:07 [INFO] back\r\n");
  EXPECT_EQ(endRequests, 0);
}

TEST_F(DailyLogTest, AMissingLogFolderShowsItsBoxAndEndsTheProgram) {
  SharedSettings.SetAppPath(dir / "missing/app");
  WriteLog("lost", LogLevelInfo);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].first, MessageBoxKind::Error);
  EXPECT_EQ(boxes[0].second, "ERR00205 : System log directory not found.");
  EXPECT_EQ(endRequests, 1);
  EXPECT_FALSE(Exists(dir / "missing"));
}

TEST_F(DailyLogTest, AWriteFailureShowsItsBoxWithTheDescriptionAndEndsTheProgram) {
  std::filesystem::create_directories(SharedSettings.AppPath() + "/log/system_2008-03-14.log");
  WriteLog("lost", LogLevelInfo);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].first, MessageBoxKind::Error);
  EXPECT_EQ(boxes[0].second.rfind("ERR00202 : System log file is invalid. : ", 0), 0u) << boxes[0].second;
  EXPECT_EQ(endRequests, 1);
}

TEST_F(DailyLogTest, TheBoxIsShownOutsideTheLockSoItMayLog) {
  SharedSettings.SetAppPath(dir / "missing/app");
  int nested = 0;
  Hooks().ShowMessageBox = [&](MessageBoxKind, const std::string&) {
    if (nested++ == 0) WriteLog("from the box", LogLevelInfo);  // would deadlock under the lock
  };
  WriteLog("lost", LogLevelInfo);
  EXPECT_EQ(nested, 2);
}

// Whatever sits under today's name instead of a log file is never written through or
// waited on: a link (here to a file the agent must not touch) and a FIFO (with and without
// a reader, which would otherwise hold the open or take the lines) count as a failed
// write, and the service drops the line.
TEST_F(DailyLogTest, ALinkOrAFifoInTheLogsPlaceIsAFailedWriteAndIsLeftAsItWas) {
  CurrentProgramBuild = ProgramBuild::Service;
  const std::string today = SharedSettings.AppPath() + "/log/system_2008-03-14.log";
  const std::string target = dir / "passwd";
  WriteFile(target, "root:x:0:0:root:/root:/bin/bash\n");
  std::filesystem::create_directories(SharedSettings.AppPath() + "/log");
  int reader = -1;
  struct Kind {
    const char* name;
    std::function<void()> make;
  };
  const std::vector<Kind> kinds{
      {"link to a file", [&] { std::filesystem::create_symlink(target, today); }},
      {"link to nowhere", [&] { std::filesystem::create_symlink(dir / "missing", today); }},
      {"FIFO", [&] { ASSERT_EQ(::mkfifo(today.c_str(), 0644), 0); }},
      {"FIFO with a reader",
       [&] {
         ASSERT_EQ(::mkfifo(today.c_str(), 0644), 0);
         reader = ::open(today.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
         ASSERT_GE(reader, 0);
       }},
  };
  for (const Kind& kind : kinds) {
    SCOPED_TRACE(kind.name);
    std::filesystem::remove(today);
    kind.make();
    StderrCapture capture(dir / "stderr.txt");
    WriteLog("never written", LogLevelInfo);
    WriteLog("nor this", LogLevelError);
    const std::vector<std::string> journal = LinesOf(capture.Release());
    ASSERT_EQ(journal.size(), 1u);
    EXPECT_EQ(journal[0].rfind("ERR00202 : System log file is invalid. : Cannot open " + today, 0), 0u) << journal[0];
    EXPECT_EQ(ReadFile(target), "root:x:0:0:root:/root:/bin/bash\n");
    EXPECT_FALSE(std::filesystem::is_regular_file(std::filesystem::symlink_status(today)));
    if (reader >= 0) {
      char byte = 0;
      EXPECT_LE(::read(reader, &byte, 1), 0);  // nothing came through the FIFO
      ::close(reader);
      reader = -1;
    }
    std::filesystem::remove(today);
    WriteLog("back", LogLevelInfo);
    EXPECT_EQ(LogText(),
              "2008-03-14 09:05:07 [WARMING] ERR00202 : System log file is invalid. : 2 lines were lost while the "
              "log could not be written.\r\n"
              "2008-03-14 09:05:07 [INFO] back\r\n");
  }
  EXPECT_TRUE(boxes.empty());
}

// The desktop program's box for the same.
TEST_F(DailyLogTest, ALinkInTheLogsPlaceShowsTheWriteFailureBox) {
  std::filesystem::create_directories(SharedSettings.AppPath() + "/log");
  std::filesystem::create_symlink(dir / "elsewhere.log", SharedSettings.AppPath() + "/log/system_2008-03-14.log");
  WriteLog("lost", LogLevelInfo);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].second.rfind("ERR00202 : System log file is invalid. : Cannot open ", 0), 0u) << boxes[0].second;
  EXPECT_EQ(endRequests, 1);
  EXPECT_FALSE(Exists(dir / "elsewhere.log"));
}

// A write the system takes only in part (here: the file-size limit, as a full disk
// would) leaves no piece of the line behind, so the next line does not continue it.
TEST_F(DailyLogTest, APartlyWrittenLineIsCutOffAgain) {
  CurrentProgramBuild = ProgramBuild::Service;
  WriteLog("first", LogLevelInfo);
  const std::string first = LogText();
  ASSERT_EQ(first, "2008-03-14 09:05:07 [INFO] first\r\n");
  struct sigaction ignore {}, saved {};
  ignore.sa_handler = SIG_IGN;
  ASSERT_EQ(::sigaction(SIGXFSZ, &ignore, &saved), 0);
  rlimit limit{}, savedLimit{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &savedLimit), 0);
  limit = savedLimit;
  limit.rlim_cur = first.size() + 10;  // room for ten bytes of the next line
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
  StderrCapture capture(dir / "stderr.txt");
  WriteLog("a line that does not fit", LogLevelInfo);
  WriteLog("nor does this one", LogLevelInfo);
  ::setrlimit(RLIMIT_FSIZE, &savedLimit);
  ::sigaction(SIGXFSZ, &saved, nullptr);
  EXPECT_EQ(LinesOf(capture.Release()).size(), 1u);
  EXPECT_EQ(LogText(), first);
  WriteLog("room again", LogLevelInfo);
  EXPECT_EQ(LogText(), first +
                           "2008-03-14 09:05:07 [WARMING] ERR00202 : System log file is invalid. : 2 lines were lost "
                           "while the log could not be written.\r\n"
                           "2008-03-14 09:05:07 [INFO] room again\r\n");
}

// Today's file stays open between lines. A file replaced or removed by someone else is
// written again once the writer looks at the path, which it does at most once a second;
// until then the lines go to the file it holds.
TEST_F(DailyLogTest, TheOpenFileIsKeptUntilThePathIsLookedAtAgain) {
  SetLogPathCheckInterval(std::chrono::hours(1));
  const std::string today = SharedSettings.AppPath() + "/log/system_2008-03-14.log";
  WriteLog("one", LogLevelInfo);
  const std::string moved = dir / "moved.log";
  std::filesystem::rename(today, moved);
  WriteLog("two", LogLevelInfo);  // still the open file, under its new name
  EXPECT_FALSE(Exists(today));
  EXPECT_EQ(ReadFile(moved), "2008-03-14 09:05:07 [INFO] one\r\n2008-03-14 09:05:07 [INFO] two\r\n");
  SetLogPathCheckInterval(std::chrono::milliseconds(0));
  WriteLog("three", LogLevelInfo);
  EXPECT_EQ(LogText(), "2008-03-14 09:05:07 [INFO] three\r\n");
  // A new day and a changed setting are followed at once, whatever the interval.
  SetLogPathCheckInterval(std::chrono::hours(1));
  SetClockForTesting([] { return LocalTime(2008, 3, 15, 0, 0, 1); });
  WriteLog("four", LogLevelInfo);
  SharedSettings.SetLogFilePrefix("other_");
  WriteLog("five", LogLevelInfo);
  EXPECT_EQ(LogText("system_2008-03-15.log"), "2008-03-15 00:00:01 [INFO] four\r\n");
  EXPECT_EQ(LogText("other_2008-03-15.log"), "2008-03-15 00:00:01 [INFO] five\r\n");
  EXPECT_EQ(ReadFile(moved), "2008-03-14 09:05:07 [INFO] one\r\n2008-03-14 09:05:07 [INFO] two\r\n");
}

// How many descriptors of this process name `path` (as the system shows it: a removed
// file's name ends with " (deleted)").
std::size_t DescriptorsOn(const std::string& path) {
  std::size_t count = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code error;
    if (std::filesystem::read_symlink(entry.path(), error).string() == path) ++count;
  }
  return count;
}

// A quiet writer lets go of a file no longer under today's name (the programs look every
// LogFollowPeriod), without writing or making a file; one still in place stays open.
TEST_F(DailyLogTest, AFileNoLongerUnderItsNameIsLetGoWithoutALine) {
  SetLogPathCheckInterval(std::chrono::hours(1));
  const std::string today =
      std::filesystem::canonical(SharedSettings.AppPath()).string() + "/log/system_2008-03-14.log";
  WriteLog("one", LogLevelInfo);
  ASSERT_EQ(DescriptorsOn(today), 1u);
  LetGoOfMovedLog();
  EXPECT_EQ(DescriptorsOn(today), 1u);  // still today's file

  const std::string moved = std::filesystem::canonical(dir.Path()).string() + "/moved.log";
  std::filesystem::rename(today, moved);
  ASSERT_EQ(DescriptorsOn(moved), 1u);
  LetGoOfMovedLog();
  EXPECT_EQ(DescriptorsOn(moved), 0u);
  EXPECT_FALSE(Exists(today));
  // The next line makes today's file anew, the interval notwithstanding.
  WriteLog("two", LogLevelInfo);
  EXPECT_EQ(LogText(), "2008-03-14 09:05:07 [INFO] two\r\n");
  EXPECT_EQ(ReadFile(moved), "2008-03-14 09:05:07 [INFO] one\r\n");

  // Removed, or replaced by another file under the same name: let go as well.
  std::filesystem::remove(today);
  LetGoOfMovedLog();
  EXPECT_EQ(DescriptorsOn(today + " (deleted)"), 0u);
  EXPECT_FALSE(Exists(today));
  WriteLog("three", LogLevelInfo);
  WriteFile(dir / "other.log", "someone else's\r\n");
  std::filesystem::rename(dir / "other.log", today);
  LetGoOfMovedLog();
  EXPECT_EQ(DescriptorsOn(today + " (deleted)"), 0u);
  WriteLog("four", LogLevelInfo);
  EXPECT_EQ(LogText(), "someone else's\r\n2008-03-14 09:05:07 [INFO] four\r\n");
}

TEST_F(DailyLogTest, TheHookLetsLowerLayersLog) {
  InstallLogHook();
  LogThroughHook("from below", LogLevelError);
  EXPECT_EQ(LogText(), "2008-03-14 09:05:07 [ERROR] from below\r\n");
}

}  // namespace
}  // namespace tallyvane
