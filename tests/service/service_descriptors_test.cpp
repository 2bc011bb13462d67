// Whole-program tests of the files the running TallyvaneService keeps open: a quiet agent
// holds no descriptor on a day document that a save replaced, nor on a log file someone
// removed, for more than a few seconds, although it keeps both open while it works.
#include <dirent.h>
#include <signal.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/tcp_server/inventory_protocol.h"
#include "tests/service/service_process.h"

namespace tallyvane::test_support {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using ::testing::HasSubstr;

// What each open descriptor of the process names ("/path/file", "/path/file (deleted)",
// "socket:[...]").
std::vector<std::string> DescriptorTargets(pid_t pid) {
  std::vector<std::string> targets;
  const std::string folder = "/proc/" + std::to_string(pid) + "/fd";
  if (DIR* dir = ::opendir(folder.c_str())) {
    while (const dirent* entry = ::readdir(dir)) {
      if (entry->d_name[0] == '.') continue;
      char target[4096] = {};
      const ssize_t n = ::readlinkat(::dirfd(dir), entry->d_name, target, sizeof target - 1);
      if (n > 0) targets.emplace_back(target, static_cast<std::size_t>(n));
    }
    ::closedir(dir);
  }
  return targets;
}

// The descriptors of the process on removed files under `folder`.
std::vector<std::string> RemovedFilesOpen(pid_t pid, const fs::path& folder) {
  const std::string prefix = fs::canonical(folder).string() + "/";
  const std::string deleted = " (deleted)";
  std::vector<std::string> found;
  for (const std::string& target : DescriptorTargets(pid)) {
    if (target.rfind(prefix, 0) == 0 && target.size() > deleted.size() &&
        target.compare(target.size() - deleted.size(), deleted.size(), deleted) == 0) {
      found.push_back(target);
    }
  }
  return found;
}

std::string Joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

std::size_t Count(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

class ServiceDescriptorsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    port_ = FreePort();
    snapshot_ = folder_.Root() / "snapshot.xml";
    WriteEmptySnapshot(snapshot_, 50);
    std::ofstream ini(folder_.IniFile(), std::ios::binary);
    ini << "[System]\r\nrunAsWinService=1\r\n\r\n[Server]\r\nServerEnable=1\r\nPort=" << port_
        << "\r\nConnection Timeout=5000\r\n";
  }

  std::unique_ptr<TServiceProcess> Start() {
    auto environment = folder_.Environment();
    environment["TALLYVANE_WMI_SNAPSHOT"] = snapshot_.string();
    return std::make_unique<TServiceProcess>(std::vector<std::string>{}, environment, folder_.Root() / "stderr.txt",
                                             ListeningOn(folder_, port_));
  }

  // Fetches from 16 clients at once, each several times: the busy loops call others in,
  // so several loops serve (and keep) the document.
  void Burst() const {
    std::atomic<int> next{0};
    std::atomic<int> whole{0};
    std::vector<std::thread> clients;
    for (int t = 0; t < 16; ++t) {
      clients.emplace_back([&] {
        while (next++ < 400) {
          if (Exchange(port_, "XML TALVANEINF\n").size() > AnswerRecordSize) ++whole;
        }
      });
    }
    for (auto& thread : clients) thread.join();
    EXPECT_EQ(whole.load(), 400);
  }

  // Asks for a refresh and waits until its save has put a new document in place.
  void Save() const {
    const std::size_t before = Count(folder_.LogText(), "Refresh and save TalVan data.");
    ASSERT_EQ(Exchange(port_, "REF TALVANEINF\n").size(), AnswerRecordSize);
    ASSERT_TRUE(WaitUntil([&] { return Count(folder_.LogText(), "Refresh and save TalVan data.") > before; }, 30s))
        << folder_.LogText();
  }

  TInstallFolder folder_;
  fs::path snapshot_;
  int port_ = 0;
};

// After bursts of fetches and the saves that replaced the document under them, the loops
// that went quiet let go of the replaced versions, without a fetch to make them look.
TEST_F(ServiceDescriptorsTest, QuietLoopsLetGoOfReplacedDocuments) {
  std::ofstream(folder_.TodayDocument(), std::ios::binary) << "<config>" << std::string(64 * 1024, 'p') << "</config>";
  auto service = Start();
  ASSERT_TRUE(StartedAndListening(folder_, port_));
  const pid_t pid = service->Pid();
  for (int round = 0; round < 2; ++round) {
    Burst();
    Save();
  }
  const auto saved = std::chrono::steady_clock::now();
  EXPECT_TRUE(WaitUntil([&] { return RemovedFilesOpen(pid, folder_.Report()).empty(); }, 20s))
      << "still open "
      << std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - saved).count()
      << " s after the last save:\n"
      << Joined(RemovedFilesOpen(pid, folder_.Report()));
  // The next fetch gets the document now in place.
  const std::string answer = Exchange(port_, "XML TALVANEINF\n");
  ASSERT_GT(answer.size(), AnswerRecordSize);
  EXPECT_EQ(answer.substr(AnswerRecordSize), ReadWholeFile(folder_.TodayDocument()));
  service->Signal(SIGTERM);
  EXPECT_EQ(service->Wait(30s), 0);
}

// A log file removed while the agent writes nothing is let go of within a few seconds,
// and no line (nor an empty file) comes meanwhile; the next line makes the file anew.
TEST_F(ServiceDescriptorsTest, AQuietAgentLetsGoOfARemovedLog) {
  auto service = Start();
  ASSERT_TRUE(StartedAndListening(folder_, port_));
  const pid_t pid = service->Pid();
  const fs::path log = folder_.TodayLog();
  const std::vector<std::string> targets = DescriptorTargets(pid);
  ASSERT_NE(std::find(targets.begin(), targets.end(), fs::canonical(log).string()), targets.end()) << Joined(targets);
  ASSERT_TRUE(fs::remove(log));
  EXPECT_TRUE(WaitUntil([&] { return RemovedFilesOpen(pid, folder_.Log()).empty(); }, 20s))
      << Joined(RemovedFilesOpen(pid, folder_.Log()));
  EXPECT_FALSE(fs::exists(log));
  service->Signal(SIGTERM);
  EXPECT_EQ(service->Wait(30s), 0);
  EXPECT_THAT(ReadWholeFile(log), HasSubstr("[INFO] Application stops."));
}

}  // namespace
}  // namespace tallyvane::test_support
