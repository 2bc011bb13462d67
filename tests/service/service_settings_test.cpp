// Whole-program tests of the settings file and the day document's working file against a
// faulty machine and a local user who may write the agent's folders: settings that cannot
// be read, that the save would grow past the reader's limit, or that hold a long list of
// peers, and a working file whose name is swapped for a hard link to a file elsewhere.
// The real TallyvaneService in a temporary install folder, real files, real sockets.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/base/globals.h"
#include "core/tcp_server/inventory_protocol.h"
#include "core/tcp_server/peer_filter.h"
#include "platform/ini/ini_file.h"
#include "tests/service/private_namespace.h"
#include "tests/service/service_process.h"
#include "tests/support/file_snapshot.h"
#include "tests/support/name_swapper.h"

namespace tallyvane::test_support {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

// True when the agent answers a fetch from `source` (the record, and the document when
// there is one); false when it turns the peer away.
bool Served(const std::string& source, int port) {
  const std::string answer = ExchangeFrom(source, port, "XML TALVANEINF\n");
  EXPECT_TRUE(answer.empty() || answer.size() >= AnswerRecordSize) << "a cut answer to " << source;
  return !answer.empty();
}

// Nothing wrote the file, and it holds as many bytes (also when it is not a regular file).
void ExpectUntouched(const TFileSnapshot& now, const TFileSnapshot& before) {
  ExpectNotWritten(now, before);
  EXPECT_EQ(now.size, before.size);
}

class ServiceSettingsTest : public ::testing::Test {
 protected:
  void SetUp() override { WriteEmptySnapshot(snapshot_, 3); }

  std::unique_ptr<TServiceProcess> Start() {
    auto environment = folder_.Environment();
    environment["TALLYVANE_WMI_SNAPSHOT"] = snapshot_.string();
    return std::make_unique<TServiceProcess>(std::vector<std::string>{}, environment, folder_.Root() / "stderr.txt",
                                             ListeningOn(folder_, port_));
  }
  bool LogHas(const std::string& text, std::chrono::milliseconds limit = 20s) const {
    return WaitUntil([&] { return folder_.LogText().find(text) != std::string::npos; }, limit);
  }
  // Waits for the n-th line holding `text`.
  bool LogHasTimes(const std::string& text, std::size_t times, std::chrono::milliseconds limit = 20s) const {
    return WaitUntil([&] { return Occurrences(folder_.LogText(), text) >= times; }, limit);
  }
  std::string Stderr() const { return ReadWholeFile(folder_.Root() / "stderr.txt"); }
  void Stop(std::unique_ptr<TServiceProcess>& service) const {
    service->Signal(SIGTERM);
    EXPECT_EQ(service->Wait(20s), 0) << folder_.LogText() << Stderr();
    service.reset();
  }

  TInstallFolder folder_;
  fs::path snapshot_ = folder_.Root() / "snapshot.xml";
  int port_ = FreePort();
};

// Whatever makes the settings unreadable, the agent answers this computer only, on IPv4
// and IPv6, turns every other peer away, and its log says why right after the reason the
// file was refused. The file is left as it was.
struct TUnreadable {
  const char* name;
  void (*make)(const fs::path& path);
};

void PrintTo(const TUnreadable& kind, std::ostream* out) { *out << kind.name; }

class UnreadSettingsPeersTest : public ServiceSettingsTest, public ::testing::WithParamInterface<TUnreadable> {};

TEST_P(UnreadSettingsPeersTest, OnlyThisComputerIsAnsweredAndTheLogSaysWhy) {
  // Unreadable settings give the default port: a network of the test's own keeps it free.
  if (const std::string failure = EnterPrivateNetwork(); !failure.empty()) GTEST_SKIP() << failure;
  const int port = SettingsDefaults.ServerPort;
  GetParam().make(folder_.IniFile());
  const TFileSnapshot before = SnapshotOf(folder_.IniFile());

  auto service = Start();
  ASSERT_TRUE(LogHas("[INFO] Application starts.")) << folder_.LogText() << Stderr();
  std::string log = folder_.LogText();
  const std::size_t refusedAt = log.find("[WARMING] ERR00203 : System init file not found. : Cannot read ");
  const std::size_t peersAt = log.find(
      "[WARMING] The settings could not be read, so the inventory server answers this computer only "
      "(127.0.0.1, ::1).\r\n");
  const std::size_t listensAt =
      log.find("[INFO] Inventory server listens on port " + std::to_string(port) + " for 127.0.0.1, ::1.\r\n");
  ASSERT_NE(refusedAt, std::string::npos) << log;
  ASSERT_NE(peersAt, std::string::npos) << log;
  ASSERT_NE(listensAt, std::string::npos) << log;
  EXPECT_LT(refusedAt, peersAt);
  EXPECT_LT(peersAt, listensAt);

  EXPECT_TRUE(Served("127.0.0.1", port));
  EXPECT_TRUE(Served("::1", port));
  EXPECT_FALSE(Served("127.0.0.2", port));
  // The refusal names the peer.
  const std::string refused = "[ERROR] A connection from outside AllowedServers was refused: 127.0.0.2.\r";
  EXPECT_TRUE(WaitUntil([&] { return LinesOf(folder_.LogText(), PeerRefusedText, refused) == 1; }, 20s))
      << folder_.LogText();

  Stop(service);
  log = folder_.LogText();
  EXPECT_THAT(log, HasSubstr("[INFO] Application stops."));
  const TFileSnapshot after = SnapshotOf(folder_.IniFile());
  EXPECT_EQ(after.inode, before.inode);
  EXPECT_EQ(after.size, before.size);
  EXPECT_EQ(after.modified.tv_nsec, before.modified.tv_nsec);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, UnreadSettingsPeersTest,
    ::testing::Values(TUnreadable{"Folder", [](const fs::path& path) { fs::create_directories(path); }},
                      TUnreadable{"Pipe", [](const fs::path& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0); }},
                      TUnreadable{"LinkToADevice", [](const fs::path& path) { fs::create_symlink("/dev/zero", path); }},
                      // Data, not text; an empty AllowedServers in it must not count.
                      TUnreadable{"NotText",
                                  [](const fs::path& path) {
                                    std::ofstream(path, std::ios::binary)
                                        << std::string("[Server]\r\nAllowedServers=\r\n\0\x8B\x1F", 30);
                                  }},
                      TUnreadable{"BrokenUtf16",
                                  [](const fs::path& path) {
                                    std::ofstream(path, std::ios::binary)
                                        << std::string("\xFF\xFE[\0S\0]\0\x3D\xD8\r\0\n\0", 14);
                                  }},
                      // An empty AllowedServers would let every peer in, were the file read.
                      TUnreadable{"TooLarge",
                                  [](const fs::path& path) {
                                    std::ofstream(path, std::ios::binary) << "[Server]\r\nAllowedServers=\r\n"
                                                                          << std::string(ini::MaxFileSize, ';');
                                  }}),
    [](const ::testing::TestParamInfo<TUnreadable>& info) { return std::string(info.param.name); });

// A file the start could not read and that an administrator put right while the agent ran
// is not overwritten with the defaults at the stop; the next start reads it and follows it.
TEST_F(ServiceSettingsTest, SettingsPutRightWhileRunningAreNotOverwrittenAndReadAtTheNextStart) {
  if (const std::string failure = EnterPrivateNetwork(); !failure.empty()) GTEST_SKIP() << failure;
  std::ofstream(folder_.IniFile(), std::ios::binary) << "[Server]\r\n" << std::string(ini::MaxFileSize, ';');
  auto service = Start();
  ASSERT_TRUE(LogHas("[INFO] Application starts.")) << folder_.LogText() << Stderr();
  ASSERT_THAT(folder_.LogText(), HasSubstr("answers this computer only"));

  const std::string fixed = "[Server]\r\nPort=" + std::to_string(port_) + "\r\nAllowedServers=127.0.0.2\r\n";
  fs::remove(folder_.IniFile());
  std::ofstream(folder_.IniFile(), std::ios::binary) << fixed;
  const TFileSnapshot before = SnapshotOf(folder_.IniFile());
  Stop(service);
  ExpectUntouched(SnapshotOf(folder_.IniFile()), before);
  EXPECT_THAT(
      folder_.LogText(),
      HasSubstr("[WARMING] ERR00203 : System init file not found. : Cannot replace " + folder_.IniFile().string() +
                ": it could not be read at start, and the defaults in use are not written over it\r\n"));

  service = Start();
  ASSERT_TRUE(LogHasTimes("[INFO] Application starts.", 2)) << folder_.LogText() << Stderr();
  ASSERT_TRUE(StartedAndListening(folder_, port_));
  EXPECT_THAT(folder_.LogText(),
              HasSubstr("[INFO] Inventory server listens on port " + std::to_string(port_) + " for 127.0.0.2.\r\n"));
  EXPECT_TRUE(Served("127.0.0.2", port_));
  EXPECT_FALSE(Served("127.0.0.1", port_));
  Stop(service);
  EXPECT_EQ(ReadIni(folder_.IniFile())["Server"]["AllowedServers"], "127.0.0.2");
}

// A settings file just under the reader's limit: read at every start, and the stop, which
// changed no setting, leaves it as it is (a save that would push it past the limit is
// refused; settings_test shows that), so the next start reads it again (its peers
// included) instead of running on the defaults.
TEST_F(ServiceSettingsTest, AFileNearTheReadLimitIsLeftForTheNextStart) {
  const std::string head = "[Server]\r\nPort=" + std::to_string(port_) + "\r\nAllowedServers=127.0.0.2\r\n; ";
  // Room for a few hundred bytes more: a save that wrote every key would not fit.
  const std::string text = head + std::string(ini::MaxFileSize - head.size() - 300, ';') + "\r\n";
  std::ofstream(folder_.IniFile(), std::ios::binary) << text;
  const TFileSnapshot before = SnapshotOf(folder_.IniFile());
  const std::string listens =
      "[INFO] Inventory server listens on port " + std::to_string(port_) + " for 127.0.0.2.\r\n";

  for (int start = 1; start <= 2; ++start) {
    SCOPED_TRACE("start " + std::to_string(start));
    auto service = Start();
    ASSERT_TRUE(LogHasTimes("[INFO] Application starts.", static_cast<std::size_t>(start)))
        << folder_.LogText() << Stderr();
    ASSERT_TRUE(StartedAndListening(folder_, port_));
    EXPECT_EQ(Occurrences(folder_.LogText(), listens), static_cast<std::size_t>(start)) << folder_.LogText();
    EXPECT_TRUE(Served("127.0.0.2", port_));
    EXPECT_FALSE(Served("127.0.0.1", port_));
    Stop(service);

    const std::string log = folder_.LogText();
    EXPECT_EQ(Occurrences(log, "[INFO] Application stops."), static_cast<std::size_t>(start)) << log;
    EXPECT_THAT(log, Not(HasSubstr("ERR00203")));
    ExpectUntouched(SnapshotOf(folder_.IniFile()), before);
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder_.IniFile().parent_path())) {
      names.push_back(entry.path().filename());
    }
    EXPECT_EQ(names, std::vector<std::string>{"SysInit.ini"});
  }
}

// An administrator revokes a peer while the agent runs: the stop does not write the value
// read at start back, the file stays byte for byte as the administrator left it (no
// rewrite at all: the same file, the same time), and after the restart the revoked host is
// turned away.
TEST_F(ServiceSettingsTest, AnAdministratorsEditWhileTheAgentRunsStands) {
  const std::string atStart = "; peers of the inventory\r\n[System]\r\nisDebug=0\r\n[Server]\r\nPort=" +
                              std::to_string(port_) + "\r\nAllowedServers=127.0.0.2, 127.0.0.3\r\n";
  std::ofstream(folder_.IniFile(), std::ios::binary) << atStart;
  auto service = Start();
  ASSERT_TRUE(StartedAndListening(folder_, port_)) << folder_.LogText() << Stderr();
  EXPECT_TRUE(Served("127.0.0.3", port_));

  // The edit as an editor saves it: a new file in the old one's place.
  const std::string edited = "; peers of the inventory, 127.0.0.3 revoked\r\n[System]\r\nisDebug=0\r\n"
                             "[Server]\r\nPort=" + std::to_string(port_) +
                             "\r\nAllowedServers=127.0.0.2\r\n[Tallyvane Backup File]\r\nFilename=Edited_\r\n";
  const fs::path written = folder_.IniFile().string() + ".new";
  std::ofstream(written, std::ios::binary) << edited;
  fs::rename(written, folder_.IniFile());
  const TFileSnapshot before = SnapshotOf(folder_.IniFile());
  Stop(service);
  ExpectUntouched(SnapshotOf(folder_.IniFile()), before);
  EXPECT_THAT(folder_.LogText(), Not(HasSubstr("ERR00203")));

  service = Start();
  ASSERT_TRUE(LogHasTimes("[INFO] Application starts.", 2)) << folder_.LogText() << Stderr();
  ASSERT_TRUE(StartedAndListening(folder_, port_));
  EXPECT_THAT(folder_.LogText(),
              HasSubstr("[INFO] Inventory server listens on port " + std::to_string(port_) + " for 127.0.0.2.\r\n"));
  EXPECT_FALSE(Served("127.0.0.3", port_));
  EXPECT_TRUE(Served("127.0.0.2", port_));
  Stop(service);
  EXPECT_EQ(ReadWholeFile(folder_.IniFile()), edited);
}

// Settings saved by Windows' profile functions or Notepad's "Unicode": UTF-16 with a
// byte-order mark. The agent reads them (port and peers) and leaves the file in UTF-16,
// with nothing appended in UTF-8 whose keys would win at the next start.
TEST_F(ServiceSettingsTest, Utf16SettingsAreReadAndLeftInUtf16) {
  const std::string text = "[Server]\r\nPort=" + std::to_string(port_) + "\r\nAllowedServers=127.0.0.2\r\n";
  std::string bytes = "\xFF\xFE";
  for (const char c : text) {
    bytes += c;
    bytes += '\0';
  }
  std::ofstream(folder_.IniFile(), std::ios::binary) << bytes;
  const TFileSnapshot before = SnapshotOf(folder_.IniFile());
  auto service = Start();
  ASSERT_TRUE(StartedAndListening(folder_, port_)) << folder_.LogText() << Stderr();
  EXPECT_THAT(folder_.LogText(),
              HasSubstr("[INFO] Inventory server listens on port " + std::to_string(port_) + " for 127.0.0.2.\r\n"));
  EXPECT_TRUE(Served("127.0.0.2", port_));
  EXPECT_FALSE(Served("127.0.0.1", port_));
  Stop(service);
  ExpectUntouched(SnapshotOf(folder_.IniFile()), before);
  EXPECT_THAT(folder_.LogText(), Not(HasSubstr("ERR00203")));
}

// A list of peers far longer than 2,047 bytes, with the one peer that is let in at its
// end and an entry with a leading zero in its prefix before it: the agent reads it whole
// (the last entry works, the malformed one is named and lets no one in, not even as /8),
// writes it back whole at the stop, and the next start reads the same list again.
TEST_F(ServiceSettingsTest, ALongAllowedServersSurvivesStartAndStopWhole) {
  std::string peers;
  for (int i = 0; i < 256; ++i) peers += "198.51.100." + std::to_string(i) + ", ";
  for (int i = 0; i < 64; ++i) peers += "2001:db8:" + std::to_string(i) + "::/48, ";
  peers += "127.0.0.0/08, 127.0.0.2";
  ASSERT_GT(peers.size(), 4096u);
  std::ofstream(folder_.IniFile(), std::ios::binary)
      << "[Server]\r\nPort=" << port_ << "\r\nAllowedServers=" << peers << "\r\n";
  std::string named = peers;
  named.replace(named.find("127.0.0.0/08, "), std::string("127.0.0.0/08, ").size(), "");

  for (int start = 1; start <= 2; ++start) {
    SCOPED_TRACE("start " + std::to_string(start));
    auto service = Start();
    ASSERT_TRUE(LogHasTimes("[INFO] Application starts.", static_cast<std::size_t>(start)))
        << folder_.LogText() << Stderr();
    ASSERT_TRUE(StartedAndListening(folder_, port_));
    const std::string log = folder_.LogText();
    EXPECT_EQ(Occurrences(
                  log, "[INFO] Inventory server listens on port " + std::to_string(port_) + " for " + named + ".\r\n"),
              static_cast<std::size_t>(start));
    EXPECT_EQ(Occurrences(log,
                          "[WARMING] AllowedServers: \"127.0.0.0/08\" is neither an address nor a CIDR range; it "
                          "lets no peer in.\r\n"),
              static_cast<std::size_t>(start));
    EXPECT_TRUE(Served("127.0.0.2", port_));
    EXPECT_FALSE(Served("127.0.0.1", port_));
    Stop(service);
    EXPECT_EQ(ReadIni(folder_.IniFile())["Server"]["AllowedServers"], peers);
  }
  EXPECT_THAT(folder_.LogText(), Not(HasSubstr("ERR00203")));
}

// Someone who may write the report folder watches it and, as soon as a save creates its
// working file, swaps the name for a hard link to a file elsewhere (here a copy of a
// shadow file). The agent neither empties nor writes that file, never puts it in today's
// place, and today's document is the whole inventory, the one served; the log says that
// another file took the working file's place.
TEST_F(ServiceSettingsTest, AWorkingFileSwappedForAHardLinkLeavesThatFileAndTheDocumentWhole) {
  std::ofstream(folder_.IniFile(), std::ios::binary) << "[Server]\r\nPort=" << port_ << "\r\n";
  const fs::path outside = folder_.Root() / "etc" / "shadow";
  fs::create_directories(outside.parent_path());
  std::ofstream(outside, std::ios::binary) << "root:$6$salt$hash:19700:0:99999:7:::\n";
  fs::permissions(outside, fs::perms(0640));
  const TFileSnapshot outsideBefore = SnapshotOf(outside);
  const std::string prefix = "." + folder_.TodayDocument().filename().string() + ".";
  const tallyvane::test_support::TNameSwapper swapper(
      folder_.Report(),
      [&](const std::string& name) {
        return name.rfind(prefix, 0) == 0 && name.size() > 4 && name.compare(name.size() - 4, 4, ".tmp") == 0;
      },
      outside, 1);
  ASSERT_EQ(swapper.Failure(), "");

  // Started with umask 000: the new working file that takes the place of the swapped one
  // gets its mode set exactly, as the first did.
  std::unique_ptr<TServiceProcess> service;
  {
    const TScopedUmask mask(0);
    service = Start();
  }
  ASSERT_TRUE(StartedAndListening(folder_, port_));
  // The swap has to come while the save runs; a save that was quicker is simply asked
  // for again.
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  std::size_t saves = 0;
  while (swapper.Swaps() == 0 && std::chrono::steady_clock::now() < deadline) {
    ASSERT_EQ(Exchange(port_, "REF TALVANEINF\n").size(), AnswerRecordSize);
    ++saves;
    // Logged once the save is done, so the saves never overlap.
    ASSERT_TRUE(LogHasTimes("[INFO] Refresh and save TalVan data.", saves)) << folder_.LogText();
  }
  ASSERT_EQ(swapper.Swaps(), 1) << "no save was caught while it ran";
  ExpectUntouched(SnapshotOf(outside), outsideBefore);
  ASSERT_TRUE(LogHas("[WARMING] Another file took the place of the working file beside \"" +
                     folder_.TodayDocument().string() +
                     "\" 1 time; the document was written into a new one, and "
                     "the other file was left where it is.\r\n"))
      << folder_.LogText();

  const std::string stored = ReadWholeFile(folder_.TodayDocument());
  pugi::xml_document document;
  ASSERT_TRUE(document.load_buffer(stored.data(), stored.size())) << stored;
  EXPECT_TRUE(document.document_element().child("Computer")) << stored;
  EXPECT_THAT(stored, HasSubstr("process-2"));
  EXPECT_THAT(stored, Not(HasSubstr("root:")));
  struct stat documentInfo{};
  ASSERT_EQ(::lstat(folder_.TodayDocument().c_str(), &documentInfo), 0);
  EXPECT_NE(documentInfo.st_ino, outsideBefore.inode);
  EXPECT_EQ(documentInfo.st_mode & 07777, 0640u);
  EXPECT_EQ(Exchange(port_, "XML TALVANEINF\n").substr(AnswerRecordSize), stored);
  EXPECT_THAT(folder_.LogText(), Not(HasSubstr("ERR0060")));

  Stop(service);
  ExpectUntouched(SnapshotOf(outside), outsideBefore);
  // What was put under the working name stays where it was put: a hard link of the outside file.
  const std::vector<std::string> swapped = swapper.Swapped();
  ASSERT_EQ(swapped.size(), 1u);
  EXPECT_EQ(SnapshotOf(folder_.Report() / swapped[0]).inode, outsideBefore.inode);
}

}  // namespace
}  // namespace tallyvane::test_support
