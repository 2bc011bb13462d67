// Whole-program tests: the real TallyvaneService binary in a temporary install folder,
// answering on 127.0.0.1 from a snapshot inventory.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <regex>
#include <stdexcept>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "core/base/globals.h"
#include "core/tcp_server/inventory_protocol.h"
#include "core/tcp_server/peer_filter.h"
#include "foundation/date_format.h"
#include "foundation/categories.h"
#include "platform/wmi/wmi.h"
#include "tests/service/private_namespace.h"
#include "tests/service/service_process.h"

namespace tallyvane::test_support {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using ::testing::HasSubstr;
using ::testing::Not;

// How many instances the generated snapshot records per class; classes not listed get one.
const std::map<std::string, int> SnapshotInstanceCounts = {
    {"Win32_OperatingSystem", 2}, {"Win32_Process", 3}, {"Win32_PhysicalMemory", 2},
    {"Win32_DiskDrive", 2},       {"Win32_LogicalDisk", 3}, {"Win32_POTSModem", 0},
    {"Win32_Keyboard", 2},
};

int InstancesOf(const std::string& className) {
  const auto found = SnapshotInstanceCounts.find(className);
  return found == SnapshotInstanceCounts.end() ? 1 : found->second;
}

std::string ValueText(const std::string& className, std::string_view property, int instance) {
  return className + "-" + std::string(property) + "-" + std::to_string(instance);
}

// A snapshot of the 30 classes the service collects: every plain text property filled,
// plus the memory, disk and logical-disk values that the computer totals add up.
void WriteSnapshot(const fs::path& path, const std::vector<std::string>& classes) {
  std::ofstream out(path, std::ios::binary);
  out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<wmi-snapshot>\n";
  for (const std::string& className : classes) {
    const wmi::WmiClassSchema* schema = wmi::FindWmiClassSchema(className);
    ASSERT_NE(schema, nullptr) << className;
    out << " <class name=\"" << className << "\">\n";
    for (int i = 1; i <= InstancesOf(className); ++i) {
      out << "  <instance>\n";
      std::map<std::string, std::string> numbers;
      if (className == "Win32_PhysicalMemory") numbers = {{"Capacity", "4294967296"}, {"MemoryType", "0"}};
      if (className == "Win32_DiskDrive") numbers = {{"Size", "500107862016"}};
      if (className == "Win32_LogicalDisk") {
        numbers = {{"MediaType", i == 3 ? "11" : "12"}, {"FreeSpace", std::to_string(i * 1000)}};
      }
      for (const auto& property : schema->Properties) {
        const std::string name(property.Name);
        if (numbers.count(name)) {
          out << "   <property name=\"" << name << "\">" << numbers[name] << "</property>\n";
        } else if (property.Type == wmi::CimType::String && !property.IsArray) {
          out << "   <property name=\"" << name << "\">" << ValueText(className, name, i) << "</property>\n";
        }
      }
      out << "  </instance>\n";
    }
    out << " </class>\n";
  }
  out << "</wmi-snapshot>\n";
}

// The document's element name of a category's instances.
std::string ElementName(int index) {
  std::string caption = CategoryDefinitions[static_cast<std::size_t>(index)].Caption;
  if (index == ci1394Controller) caption = " " + caption;
  for (char& c : caption) {
    if (c == ' ' || c == '/' || c == '\\') c = '_';
  }
  return caption;
}

// Position of `text` in `log`, or npos.
std::size_t At(const std::string& log, const std::string& text) { return log.find(text); }

struct TAnswerRecord {
  std::string Command, Address, Status;
};

TAnswerRecord SplitRecord(const std::string& bytes) {
  TAnswerRecord record;
  const auto field = [&](std::size_t offset) {
    const auto length = static_cast<unsigned char>(bytes[offset]);
    return bytes.substr(offset + 1, length);
  };
  record.Command = field(0);
  record.Address = field(101);
  record.Status = field(202);
  return record;
}

std::vector<std::string> FolderNames(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// True when something accepts on 127.0.0.1:port now.
bool ConnectLoopbackOnce(int port) {
  const int fd = test_support::ConnectLoopback(port);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

class ServiceProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    port_ = FreePort();
    snapshot_ = folder_.Root() / "snapshot.xml";
    std::vector<std::string> classes;
    for (const auto& definition : CategoryDefinitions) {
      if (definition.source == CategorySource::Wmi) classes.push_back(definition.RecordType);
    }
    ASSERT_EQ(classes.size(), 30u);
    classes_ = classes;
    WriteSnapshot(snapshot_, classes_);
  }

  // On a full disk: fills the last page of today's log with a line of ours so that
  // `room` bytes of it stay free. False when the page has too little room for that line.
  bool FillLastLogPage(std::size_t room) const {
    const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    const std::size_t slack = (page - fs::file_size(folder_.TodayLog()) % page) % page;
    std::ofstream log(folder_.TodayLog(), std::ios::binary | std::ios::app);
    if (slack == room) return true;
    if (room == 0 && slack == 1) {
      log << "\n";
      return true;
    }
    if (slack < room + 2) return false;
    log << std::string(slack - room - 2, '-') << "\r\n";
    return true;
  }

  void WriteSettings(const std::string& extraSystemKeys = "") {
    std::ofstream ini(folder_.IniFile(), std::ios::binary);
    ini << "[System]\r\nWindowWidth=800\r\nShowFunctionBar=0\r\nrunAsWinService=1\r\n" << extraSystemKeys
        << "\r\n[Server]\r\nServerEnable=1\r\nPort=" << port_ << "\r\nConnection Timeout=1500\r\n";
  }

  std::map<std::string, std::string> Environment() const {
    auto environment = folder_.Environment();
    environment["TALLYVANE_WMI_SNAPSHOT"] = snapshot_.string();
    return environment;
  }

  std::unique_ptr<TServiceProcess> Start(const std::vector<std::string>& arguments = {}) {
    return std::make_unique<TServiceProcess>(arguments, Environment(), folder_.Root() / "stderr.txt",
                                             ListeningOn(folder_, port_));
  }

  bool LogHas(const std::string& text, std::chrono::milliseconds limit = 20s) const {
    return WaitUntil([&] { return folder_.LogText().find(text) != std::string::npos; }, limit);
  }

  ::testing::AssertionResult StartedAndListening() const { return test_support::StartedAndListening(folder_, port_); }

  std::string Stderr() const { return ReadWholeFile(folder_.Root() / "stderr.txt"); }

  TInstallFolder folder_;
  fs::path snapshot_;
  std::vector<std::string> classes_;
  int port_ = 0;
};

TEST_F(ServiceProgramTest, ServesTheInventoryServerUntilStopped) {
  WriteSettings();
  auto service = Start();
  ASSERT_TRUE(StartedAndListening());
  EXPECT_LT(At(folder_.LogText(), "[INFO] Tallyvane starts."), At(folder_.LogText(), "Application starts."));

  // Default settings: nothing collected and no document until a refresh request.
  EXPECT_FALSE(fs::exists(folder_.TodayDocument()));
  const std::string early = Exchange(port_, "XML TALVANEINF\n");
  ASSERT_EQ(early.size(), AnswerRecordSize);
  const TAnswerRecord earlyRecord = SplitRecord(early);
  EXPECT_EQ(earlyRecord.Command, "XML");
  EXPECT_EQ(earlyRecord.Status, "SUCCESS");
  EXPECT_TRUE(std::regex_match(earlyRecord.Address, std::regex(R"((\d{1,3}\.){3}\d{1,3}|)")))
      << earlyRecord.Address;
  EXPECT_EQ(early, BuildAnswerRecord("XML", earlyRecord.Address, "SUCCESS"));  // zero-filled
  EXPECT_TRUE(LogHas("[ERROR] Sent TalVan data to server failure."));
  EXPECT_TRUE(LogHas("[INFO] Sending TalVan data to server now."));

  // No answer for a blank after the object, nor for an over-long line.
  EXPECT_EQ(Exchange(port_, "XML TALVANEINF \n"), "");
  EXPECT_THAT(folder_.LogText(), Not(HasSubstr("ERR01503")));
  EXPECT_EQ(Exchange(port_, std::string(MaxRequestLineLength + 1, 'A')), "");
  EXPECT_TRUE(LogHas("[ERROR] ERR01503 : TCP Server sends file error. : Max line length"));

  // An idle client is closed after the connection cut-off (the time-out of 1500 ms
  // raised to the floor of 5 seconds) while others are served; two refresh requests
  // within the refresh delay make one rewrite.
  {
    TClient idle(port_);
    const auto since = std::chrono::steady_clock::now();
    EXPECT_EQ(Exchange(port_, "REF TALVANEINF\n"), BuildAnswerRecord("REF", earlyRecord.Address, "SUCCESS"));
    EXPECT_EQ(Exchange(port_, "ref talvaneinf\r\n").size(), AnswerRecordSize);
    EXPECT_EQ(idle.ReceiveAll(), "");
    const auto waited = std::chrono::steady_clock::now() - since;
    EXPECT_GE(waited, 4900ms);
    EXPECT_LT(waited, 14s);
  }
  EXPECT_TRUE(LogHas("ERR01503 : TCP Server sends file error. : No request line within 5000 ms."));
  EXPECT_TRUE(LogHas("[INFO] Receiving Ref..."));
  EXPECT_TRUE(LogHas("[INFO] Refreshed..."));
  ASSERT_TRUE(LogHas("[INFO] Refresh and save TalVan data."));

  // The fetch after the refresh: the record, then the document as stored.
  const std::string stored = ReadWholeFile(folder_.TodayDocument());
  ASSERT_FALSE(stored.empty());
  const std::string answer = Exchange(port_, "XML TALVANEINF\n");
  ASSERT_EQ(answer.size(), AnswerRecordSize + stored.size());
  EXPECT_EQ(answer[0], 3);
  EXPECT_EQ(answer.substr(1, 100), std::string("XML") + std::string(97, '\0'));
  EXPECT_EQ(static_cast<unsigned char>(answer[101]), earlyRecord.Address.size());
  EXPECT_EQ(answer.substr(102, 100), earlyRecord.Address + std::string(100 - earlyRecord.Address.size(), '\0'));
  EXPECT_EQ(answer[202], 7);
  EXPECT_EQ(answer.substr(203, 100), std::string("SUCCESS") + std::string(93, '\0'));
  EXPECT_EQ(answer.substr(AnswerRecordSize), stored);
  EXPECT_EQ(Exchange(port_, "xml talvaneinf\r\n"), answer);
  EXPECT_TRUE(LogHas("[INFO] Sent TalVan data to server successful."));

  // The document holds every instance of all 30 classes, in order.
  pugi::xml_document document;
  ASSERT_TRUE(document.load_string(stored.c_str()));
  const pugi::xml_node config = document.child("config");
  ASSERT_TRUE(config);
  for (const std::string& className : classes_) {
    const int index = TCategoryTable::FindByRecordType(className);
    const std::string element = ElementName(index);
    int count = 0;
    for (pugi::xml_node node = config.child(element.c_str()); node; node = node.next_sibling(element.c_str())) {
      ++count;
      EXPECT_EQ(node.attribute("no").as_int(), count) << element;
      const wmi::WmiClassSchema* schema = wmi::FindWmiClassSchema(className);
      for (const auto& property : schema->Properties) {
        if (property.Type == wmi::CimType::String && !property.IsArray) {
          EXPECT_EQ(std::string(node.child_value(std::string(property.Name).c_str())),
                    ValueText(className, property.Name, count))
              << element << " " << property.Name;
          break;  // one property per instance is enough to tell instances apart
        }
      }
    }
    EXPECT_EQ(count, InstancesOf(className)) << element;
  }
  const pugi::xml_node computer = config.child("Computer");
  EXPECT_STREQ(computer.child_value("Physical_Used_Slot"), "2");
  EXPECT_STREQ(computer.child_value("Physical_Total_Memory"), "8589934592");
  EXPECT_STREQ(computer.child_value("Harddisk_Space"), "1000215724032");
  EXPECT_STREQ(computer.child_value("Harddisk_Freespace"), "3000");
  EXPECT_STREQ(computer.child_value("CPU_Number"), "1");
  EXPECT_STREQ(computer.child_value("Harddisk_Number"), "2");

  // The stop request: both stop lines, the settings written back with the service's keys.
  service->Signal(SIGTERM);
  EXPECT_EQ(service->Wait(20s), 0);
  const std::string finalLog = folder_.LogText();
  ASSERT_NE(At(finalLog, "[INFO] Tallyvane stops."), std::string::npos);
  EXPECT_LT(At(finalLog, "[INFO] Tallyvane stops."), At(finalLog, "[INFO] Application stops."));
  // The two refresh requests made one rewrite (tests/service/service_module_test.cpp
  // follows the refresh timer step by step).
  EXPECT_EQ(finalLog.find("Refresh and save TalVan data."), finalLog.rfind("Refresh and save TalVan data."));
  // No errors but the three provoked ones (the early fetch, the long line, the idle client).
  std::size_t errors = 0;
  for (std::size_t at = finalLog.find("[ERROR]"); at != std::string::npos; at = finalLog.find("[ERROR]", at + 1)) {
    ++errors;
  }
  EXPECT_EQ(errors, 3u) << finalLog;
}

// An agent started before the network came up found only a loopback address for its
// name; once a collection finds the real one, the answer records name it, as the day
// document does.
TEST_F(ServiceProgramTest, TheAnswerRecordNamesTheAddressOfTheLastCollection) {
  const fs::path machine = folder_.Root() / "sysroot";
  fs::create_directories(machine / "proc/sys/kernel");
  fs::create_directories(machine / "etc");
  std::ofstream(machine / "proc/sys/kernel/hostname") << "agent-box\n";
  std::ofstream(machine / "etc/hosts") << "127.0.1.1 agent-box\n";
  WriteSettings();
  auto service = Start();
  ASSERT_TRUE(StartedAndListening());
  EXPECT_EQ(SplitRecord(Exchange(port_, "XML TALVANEINF\n")).Address, "127.0.1.1");

  std::ofstream(machine / "etc/hosts", std::ios::trunc) << "192.0.2.7 agent-box\n";
  // The refresh's own record is sent before its collection runs.
  EXPECT_EQ(SplitRecord(Exchange(port_, "REF TALVANEINF\n")).Address, "127.0.1.1");
  ASSERT_TRUE(LogHas("[INFO] Refresh and save TalVan data."));
  const std::string answer = Exchange(port_, "XML TALVANEINF\n");
  ASSERT_GT(answer.size(), AnswerRecordSize);
  EXPECT_EQ(SplitRecord(answer).Address, "192.0.2.7");
  EXPECT_EQ(answer.substr(0, AnswerRecordSize), BuildAnswerRecord("XML", "192.0.2.7", "SUCCESS"));
  EXPECT_TRUE(answer.substr(AnswerRecordSize) == ReadWholeFile(folder_.TodayDocument()));
  pugi::xml_document document;
  ASSERT_TRUE(document.load_string(answer.substr(AnswerRecordSize).c_str()));
  EXPECT_STREQ(document.child("config").child("Computer").child_value("IP_Address"), "192.0.2.7");

  service->Signal(SIGTERM);
  EXPECT_EQ(service->Wait(20s), 0);
}

TEST_F(ServiceProgramTest, StopWritesTheMissingDocumentAndLeavesTheSettingsAsTheyWere) {
  WriteSettings();
  const std::string settings = ReadWholeFile(folder_.IniFile());
  auto service = Start();
  ASSERT_TRUE(LogHas("[INFO] Application starts.")) << folder_.LogText() << Stderr();
  EXPECT_FALSE(fs::exists(folder_.TodayDocument()));
  service->Signal(SIGTERM);
  ASSERT_EQ(service->Wait(20s), 0);

  // Written from the empty tables: nothing was collected.
  pugi::xml_document document;
  ASSERT_TRUE(document.load_file(folder_.TodayDocument().c_str()));
  EXPECT_TRUE(document.child("config").child("Computer"));
  EXPECT_FALSE(document.child("config").child("Window_OS"));

  const std::string log = folder_.LogText();
  EXPECT_LT(At(log, "Tallyvane stops."), At(log, "Application stops."));
  EXPECT_EQ(Stderr(), "");

  // The run changed no setting: the file keeps what the administrator (and the desktop
  // program) wrote, keys the agent would write and keys it never writes alike.
  EXPECT_EQ(ReadWholeFile(folder_.IniFile()), settings);
  EXPECT_THAT(log, Not(HasSubstr("ERR00203")));
}

TEST_F(ServiceProgramTest, AutoSaveCollectsAndSavesAtStart) {
  WriteSettings("AutoSaveConfig=1\r\n");
  auto service = Start();
  ASSERT_TRUE(StartedAndListening());
  // Saved before the server starts, so the first fetch already gets the document.
  ASSERT_TRUE(fs::exists(folder_.TodayDocument()));
  const std::string answer = Exchange(port_, "XML TALVANEINF\n");
  EXPECT_EQ(answer.substr(AnswerRecordSize), ReadWholeFile(folder_.TodayDocument()));
  EXPECT_THAT(answer, HasSubstr("<Window_OS no=\"2\">"));
  service->Signal(SIGINT);
  EXPECT_EQ(service->Wait(20s), 0);
  EXPECT_THAT(folder_.LogText(), HasSubstr("[INFO] Application stops."));
}

TEST_F(ServiceProgramTest, PortInUseIsLoggedAndTheServiceGoesOn) {
  const int blocker = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port_));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(blocker, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(blocker, 1), 0);
  WriteSettings();
  auto service = Start();
  ASSERT_TRUE(LogHas("[INFO] Application starts.")) << folder_.LogText() << Stderr();
  EXPECT_THAT(folder_.LogText(), HasSubstr("[ERROR] ERR01501 : TCP Server start error. : "));
  service->Signal(SIGTERM);
  EXPECT_EQ(service->Wait(20s), 0);
  EXPECT_THAT(folder_.LogText(), HasSubstr("[INFO] Application stops."));
  ::close(blocker);
}

class ServiceInstallTest : public ServiceProgramTest {
 protected:
  void SetUp() override {
    ServiceProgramTest::SetUp();
    WriteSettings();
    fs::create_directories(folder_.Root() / "sysroot" / "run" / "systemd" / "system");
    fs::create_directories(folder_.Root() / "units");
    fs::create_directories(folder_.Root() / "fakebin");
    const fs::path fake = folder_.Root() / "fakebin" / "systemctl";
    {
      std::ofstream script(fake);
      script << "#!/bin/sh\necho \"$*\" >> '" << (folder_.Root() / "systemctl.log").string() << "'\nexit 0\n";
    }
    fs::permissions(fake, fs::perms::owner_all);
  }

  int Run(const std::vector<std::string>& arguments) {
    auto environment = Environment();
    environment["PATH"] = (folder_.Root() / "fakebin").string() + ":" + environment["PATH"];
    TServiceProcess process(arguments, environment, folder_.Root() / "stderr.txt");
    return process.Wait(30s);
  }

  fs::path Unit() const { return folder_.Root() / "units" / "Tallyvane.service"; }
  std::string SystemctlCalls() const { return ReadWholeFile(folder_.Root() / "systemctl.log"); }
};

TEST_F(ServiceInstallTest, InstallAndUninstallTheUnit) {
  const std::string settings = ReadWholeFile(folder_.IniFile());
  struct stat settingsBefore{};
  ASSERT_EQ(::stat(folder_.IniFile().c_str(), &settingsBefore), 0);
  ASSERT_EQ(Run({"/Install"}), 0) << Stderr();
  EXPECT_EQ(Stderr(), "Service installed successfully.\n");
  const std::string unit = ReadWholeFile(Unit());
  const std::string binary = fs::canonical(TALLYVANE_SERVICE_BINARY).string();
  EXPECT_THAT(unit, HasSubstr("ExecStart=\"" + binary + "\""));
  EXPECT_THAT(unit, HasSubstr("WantedBy=multi-user.target"));
  EXPECT_THAT(unit, Not(HasSubstr("User=")));  // runs as root
  EXPECT_THAT(unit, HasSubstr("\nRestart=on-failure\n"));
  EXPECT_THAT(SystemctlCalls(), HasSubstr("enable -- Tallyvane.service"));

  // The switch is handled before anything is made: nothing is collected, served or saved
  // (no day document, which would be an empty one served all day; the settings as they
  // were), and the log has the stop line alone.
  const auto onlyTheStopLine = [&](std::size_t runs) {
    const std::string log = folder_.LogText();
    EXPECT_EQ(Occurrences(log, "\r\n"), runs) << log;
    EXPECT_EQ(Occurrences(log, "[INFO] Application stops.\r\n"), runs) << log;
    EXPECT_FALSE(fs::exists(folder_.TodayDocument()));
    EXPECT_EQ(FolderNames(folder_.Report()), std::vector<std::string>{});
    EXPECT_EQ(ReadWholeFile(folder_.IniFile()), settings);
    struct stat settingsAfter{};
    ASSERT_EQ(::stat(folder_.IniFile().c_str(), &settingsAfter), 0);
    EXPECT_EQ(settingsAfter.st_ino, settingsBefore.st_ino);
    EXPECT_EQ(settingsAfter.st_mtim.tv_nsec, settingsBefore.st_mtim.tv_nsec);
  };
  onlyTheStopLine(1);

  ASSERT_EQ(Run({"-UNINSTALL", "-silent"}), 0);
  EXPECT_EQ(Stderr(), "");
  EXPECT_FALSE(fs::exists(Unit()));
  EXPECT_THAT(SystemctlCalls(), HasSubstr("disable -- Tallyvane.service"));
  onlyTheStopLine(2);

  // Nothing left to remove: a failure, reported unless SILENT.
  EXPECT_EQ(Run({"-uninstall"}), 1);
  EXPECT_THAT(Stderr(), HasSubstr("failed to uninstall"));
  EXPECT_EQ(Run({"/UnInstall", "/SILENT"}), 1);
  EXPECT_EQ(Stderr(), "");
}

// What keeps the service from starting is said on standard error (the journal keeps it),
// besides the log line where there is a log.
TEST_F(ServiceProgramTest, FolderThatCannotBeMadeEndsTheProgram) {
  struct Case {
    const char* blocked;  // the path under the install folder that is made a file; "" the install folder
    const char* folderText;  // how standard error names the folder
    const char* logLine;     // nullptr: the program ends without a line
  };
  const Case cases[] = {
      {"log", "The log folder", nullptr},
      {"conf", "The conf folder", "[ERROR] ERR00204 : System init directory not found."},
      {"report", "The report folder", "[ERROR] ERR00207 : Report/data directory not found."},
      {"", "The install folder", nullptr},
  };
  for (const Case& c : cases) {
    TInstallFolder folder;
    const fs::path blocked = *c.blocked ? folder.Install() / c.blocked : folder.Install();
    fs::remove_all(blocked);
    std::ofstream(blocked) << "a file where the folder belongs";
    auto environment = folder.Environment();
    environment["TALLYVANE_WMI_SNAPSHOT"] = snapshot_.string();
    TServiceProcess process({}, environment, folder.Root() / "stderr.txt");
    EXPECT_EQ(process.Wait(20s), 1) << c.blocked;
    const std::string expected =
        *c.blocked ? std::string(c.folderText) + " \"" + folder.Install().string() + "/" + c.blocked +
                         "/\" cannot be made: something that is not a folder is in its place.\n"
                   : std::string(c.folderText) + " \"" + folder.Install().string() + "\" is not a folder.\n";
    EXPECT_EQ(ReadWholeFile(folder.Root() / "stderr.txt"), expected) << c.blocked;
    if (c.logLine) {
      const std::string log = folder.LogText();
      EXPECT_THAT(log, HasSubstr(c.logLine));
      EXPECT_THAT(log, Not(HasSubstr("Application"))) << c.blocked;
    }
    EXPECT_FALSE(fs::exists(folder.Install() / "conf" / "SysInit.ini")) << c.blocked;
  }
}


// --- a hostile machine: full disks and odd files ----------------------------------------

// A log folder on a full disk: the lines are lost, not the service. The journal hears of
// it once, and the log says how many lines were lost once it can be written again.
TEST_F(ServiceProgramTest, AFullLogFolderLosesLinesButNotTheService) {
  WriteSettings();
  TSmallFileSystem logDisk(folder_.Log(), 64 * 1024);
  if (!logDisk.Failure().empty()) GTEST_SKIP() << "no small file system for the log: " << logDisk.Failure();
  auto service = Start();
  ASSERT_TRUE(StartedAndListening());

  logDisk.Fill();
  // The last page of today's log has room left: a line of ours fills it, so that the
  // next line of the service finds the disk full.
  ASSERT_TRUE(FillLastLogPage(0));
  const std::string before = folder_.LogText();

  // A refresh request while nothing can be logged: answered, collected and saved.
  EXPECT_EQ(Exchange(port_, "REF TALVANEINF\n").size(), AnswerRecordSize);
  ASSERT_TRUE(WaitUntil([&] { return fs::exists(folder_.TodayDocument()); }, 20s)) << Stderr();
  const std::string stored = ReadWholeFile(folder_.TodayDocument());
  const std::string answer = Exchange(port_, "XML TALVANEINF\n");
  ASSERT_GT(answer.size(), AnswerRecordSize);
  EXPECT_EQ(answer.substr(AnswerRecordSize), stored);
  EXPECT_EQ(folder_.LogText(), before);

  const std::string journal = Stderr();
  EXPECT_EQ(Occurrences(journal, "\n"), 1u) << journal;
  EXPECT_THAT(journal, ::testing::StartsWith("ERR00202 : System log file is invalid. : Cannot write "));
  EXPECT_THAT(journal, HasSubstr("No space left on device"));

  // Room again: the first line that reaches the log says how many were lost.
  logDisk.RemoveFiller();
  EXPECT_EQ(Exchange(port_, "XML TALVANEINF\n"), answer);
  ASSERT_TRUE(LogHas(" lost while the log could not be written.")) << folder_.LogText();
  const std::string after = folder_.LogText().substr(before.size());
  std::smatch lost;
  ASSERT_TRUE(std::regex_search(
      after, lost, std::regex(R"(^\S+ \S+ \[WARMING\] ERR00202 : System log file is invalid\. : (\d+) lines? w(?:as|ere) lost)")))
      << after;
  EXPECT_GE(std::stoi(lost[1]), 1);

  service->Signal(SIGTERM);
  EXPECT_EQ(service->Wait(20s), 0);
  EXPECT_TRUE(LogHas("[INFO] Application stops.", 1s));
  EXPECT_EQ(Stderr(), journal);  // one streak, one word
}

// A line the full disk took only in part is cut off again: the log holds whole lines
// only, and the line that says how many were lost starts a line of its own.
TEST_F(ServiceProgramTest, ATornLineOnAFullLogDiskIsCutBack) {
  WriteSettings();
  TSmallFileSystem logDisk(folder_.Log(), 64 * 1024);
  if (!logDisk.Failure().empty()) GTEST_SKIP() << "no small file system for the log: " << logDisk.Failure();
  auto service = Start();
  ASSERT_TRUE(StartedAndListening());

  logDisk.Fill();
  // Room for 20 bytes in the last page of today's log, less than any line of the
  // service: its next line is written in part, and then the disk is full.
  if (!FillLastLogPage(20)) GTEST_SKIP() << "the last page of the log has less than 22 bytes left";
  const std::string before = folder_.LogText();
  EXPECT_EQ(Exchange(port_, "REF TALVANEINF\n").size(), AnswerRecordSize);
  ASSERT_TRUE(WaitUntil([&] { return !Stderr().empty(); }, 20s)) << folder_.LogText();
  EXPECT_THAT(Stderr(), HasSubstr("ERR00202 : System log file is invalid. : Cannot write "));
  EXPECT_EQ(folder_.LogText(), before);  // nothing of the torn line is left

  logDisk.RemoveFiller();
  // Lines flow again once the disk has room (the next line of a fetch).
  ASSERT_TRUE(WaitUntil(
      [&] {
        Exchange(port_, "XML TALVANEINF\n");
        return folder_.LogText().find(" lost while the log could not be written.") != std::string::npos;
      },
      20s))
      << folder_.LogText();
  const std::string after = folder_.LogText().substr(before.size());
  const std::regex wholeLine(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d \[[A-Z]+\] [^\r\n]*\r)");
  std::istringstream lines(after);
  for (std::string line; std::getline(lines, line);) {
    EXPECT_TRUE(std::regex_match(line, wholeLine)) << "torn or glued line: " << line;
  }
  EXPECT_TRUE(std::regex_search(after, std::regex(R"(^\S+ \S+ \[WARMING\] ERR00202 : System log file is invalid\. : )")))
      << after;
  service->Signal(SIGTERM);
  EXPECT_EQ(service->Wait(20s), 0);
}

// Something planted in the place of today's log: a link (here to a file standing for
// /etc/passwd) is never written through, and a FIFO neither holds the service (the port
// listens, requests are answered, a stop ends it at once) nor takes its lines. The journal
// hears of it once; once a plain file can be made there, the log says how many lines were
// lost.
TEST_F(ServiceProgramTest, ALinkOrAFifoInPlaceOfTodaysLogIsNeitherWrittenNorWaitedFor) {
  const fs::path passwd = folder_.Root() / "passwd";
  const std::string passwdText = "root:x:0:0:root:/root:/bin/bash\n";
  struct Planted {
    const char* name;
    std::function<void()> plant;
    const char* reason;
  };
  int reader = -1;
  const Planted kinds[] = {
      {"link", [&] { fs::create_symlink(passwd, folder_.TodayLog()); }, "Too many levels of symbolic links"},
      {"FIFO", [&] { ASSERT_EQ(::mkfifo(folder_.TodayLog().c_str(), 0600), 0); }, "not a regular file"},
      {"FIFO with a reader",
       [&] {
         ASSERT_EQ(::mkfifo(folder_.TodayLog().c_str(), 0600), 0);
         reader = ::open(folder_.TodayLog().c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
         ASSERT_GE(reader, 0);
       },
       "not a regular file"},
  };
  for (const Planted& kind : kinds) {
    SCOPED_TRACE(kind.name);
    port_ = FreePort();
    WriteSettings();
    fs::remove(folder_.Root() / "stderr.txt");
    { std::ofstream(passwd, std::ios::binary) << passwdText; }
    fs::create_directories(folder_.Log());
    fs::remove(folder_.TodayLog());
    kind.plant();
    auto service = Start();
    // No log to wait on: the port answering says the service runs.
    ASSERT_TRUE(WaitUntil([&] { return ConnectLoopbackOnce(port_); }, 30s)) << Stderr();
    EXPECT_EQ(Exchange(port_, "REF TALVANEINF\n").size(), AnswerRecordSize);
    ASSERT_TRUE(WaitUntil([&] { return !Stderr().empty(); }, 20s));
    const std::string journal = Stderr();
    EXPECT_EQ(std::count(journal.begin(), journal.end(), '\n'), 1) << journal;
    EXPECT_THAT(journal, ::testing::StartsWith("ERR00202 : System log file is invalid. : Cannot open " +
                                               folder_.TodayLog().string()));
    EXPECT_THAT(journal, HasSubstr(kind.reason));
    EXPECT_EQ(ReadWholeFile(passwd), passwdText);
    EXPECT_FALSE(fs::is_regular_file(fs::symlink_status(folder_.TodayLog())));
    if (reader >= 0) {
      char byte = 0;
      EXPECT_LE(::read(reader, &byte, 1), 0);  // nothing came through
    }

    // Gone again: the lines find a plain file, the first saying how many were lost.
    fs::remove(folder_.TodayLog());
    if (reader >= 0) ::close(reader);
    reader = -1;
    ASSERT_TRUE(WaitUntil(
        [&] {
          Exchange(port_, "REF TALVANEINF\n");
          return folder_.LogText().find(" lost while the log could not be written.") != std::string::npos;
        },
        20s))
        << Stderr();
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(folder_.TodayLog())));
    const auto started = std::chrono::steady_clock::now();
    service->Signal(SIGTERM);
    EXPECT_EQ(service->Wait(20s), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
    EXPECT_EQ(ReadWholeFile(passwd), passwdText);
  }
}

// A report folder on a full disk: the saves fail, each saying why, and the service goes
// on serving the day's last complete document; once there is room, saves work again.
TEST_F(ServiceProgramTest, AFullReportFolderKeepsTheLastDocumentServed) {
  WriteSettings("AutoSaveConfig=1\r\n");
  TSmallFileSystem reportDisk(folder_.Report(), 512 * 1024);
  if (!reportDisk.Failure().empty()) GTEST_SKIP() << "no small file system for the reports: " << reportDisk.Failure();
  auto service = Start();
  ASSERT_TRUE(StartedAndListening());
  const std::string first = ReadWholeFile(folder_.TodayDocument());
  const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  ASSERT_GT(first.size(), 3 * page) << "the document must outgrow the room left below";
  const std::string fetched = Exchange(port_, "XML TALVANEINF\n");
  ASSERT_EQ(fetched.substr(AnswerRecordSize), first);
  const std::string documentName = folder_.TodayDocument().filename().string();
  const auto inode = [&] {
    struct stat info{};
    return ::stat(folder_.TodayDocument().c_str(), &info) == 0 ? info.st_ino : 0;
  };
  const auto firstInode = inode();

  struct Round {
    const char* name;
    std::function<void()> squeeze;
    const char* error;
  };
  const Round rounds[] = {
      // Not even the empty document fits: the creation step fails.
      {"full", [&] { reportDisk.Fill(); }, "[ERROR] ERR00605 : The Tallyvane backup file creation errors. : cannot write \""},
      // The empty document fits, the whole one does not: the last step fails.
      {"nearly full", [&] { reportDisk.Free(1); }, "[ERROR] ERR00606 : Cannot save Tallyvane backup file. : cannot write \""},
  };
  std::size_t refreshes = 0;
  for (const Round& round : rounds) {
    SCOPED_TRACE(round.name);
    round.squeeze();
    EXPECT_EQ(Exchange(port_, "REF TALVANEINF\n").size(), AnswerRecordSize);
    ++refreshes;
    ASSERT_TRUE(
        WaitUntil([&] { return Occurrences(folder_.LogText(), "Refresh and save TalVan data.") == refreshes; }, 20s))
        << folder_.LogText();
    const std::string log = folder_.LogText();
    const std::size_t at = log.find(round.error);
    ASSERT_NE(at, std::string::npos) << log;
    EXPECT_THAT(log.substr(at, log.find("\r\n", at) - at), ::testing::EndsWith("\": No space left on device"));
    // Still serving the last complete document, and nothing left behind.
    EXPECT_EQ(Exchange(port_, "XML TALVANEINF\n"), fetched);
    EXPECT_EQ(inode(), firstInode);
    EXPECT_EQ(FolderNames(folder_.Report()), (std::vector<std::string>{documentName, "filler"}));
  }

  reportDisk.RemoveFiller();
  EXPECT_EQ(Exchange(port_, "REF TALVANEINF\n").size(), AnswerRecordSize);
  ASSERT_TRUE(
      WaitUntil([&] { return Occurrences(folder_.LogText(), "Refresh and save TalVan data.") == refreshes + 1; }, 20s));
  EXPECT_NE(inode(), firstInode);  // a new document took today's name
  EXPECT_EQ(Exchange(port_, "XML TALVANEINF\n").substr(AnswerRecordSize), ReadWholeFile(folder_.TodayDocument()));

  service->Signal(SIGTERM);
  EXPECT_EQ(service->Wait(20s), 0);
  const std::string log = folder_.LogText();
  EXPECT_EQ(Occurrences(log, "Application stops."), 1u);
  EXPECT_GT(log.find("Application stops."), log.rfind("Refresh and save TalVan data."));
  EXPECT_EQ(Stderr(), "");
}

// Whatever sits under the settings' name, the service starts on complete defaults, says
// why, saves today's document in the report folder and serves it, stops when asked, and
// leaves that thing as it was.
struct TSettingsKind {
  const char* name;
  void (*make)(const fs::path& path);
  const char* reason;
};

void PrintTo(const TSettingsKind& kind, std::ostream* out) { *out << kind.name; }

class UnreadableSettingsTest : public ServiceProgramTest, public ::testing::WithParamInterface<TSettingsKind> {};

TEST_P(UnreadableSettingsTest, TheServiceRunsOnTheDefaults) {
  // Unreadable settings give the default port: a network of the test's own keeps it free.
  if (const std::string failure = EnterPrivateNetwork(); !failure.empty()) GTEST_SKIP() << failure;
  const int port = SettingsDefaults.ServerPort;
  GetParam().make(folder_.IniFile());
  struct stat before{};
  ASSERT_EQ(::lstat(folder_.IniFile().c_str(), &before), 0);

  auto service = Start();
  ASSERT_TRUE(LogHas("[INFO] Application starts.")) << folder_.LogText() << Stderr();
  const std::string loadLine = "[WARMING] ERR00203 : System init file not found. : Cannot read " +
                               folder_.IniFile().string() + ": " + GetParam().reason + "\r\n";
  EXPECT_THAT(folder_.LogText(), HasSubstr(loadLine));
  EXPECT_THAT(folder_.LogText(), Not(HasSubstr("ERR01501")));

  EXPECT_EQ(Exchange(port, "REF TALVANEINF\n").size(), AnswerRecordSize);
  ASSERT_TRUE(LogHas("[INFO] Refresh and save TalVan data.")) << folder_.LogText();
  EXPECT_THAT(folder_.LogText(), Not(HasSubstr("ERR00606")));
  ASSERT_EQ(FolderNames(folder_.Report()), std::vector<std::string>{folder_.TodayDocument().filename().string()});
  const std::string stored = ReadWholeFile(folder_.TodayDocument());
  EXPECT_THAT(stored, HasSubstr("<Window_OS no=\"2\">"));
  EXPECT_EQ(Exchange(port, "XML TALVANEINF\n").substr(AnswerRecordSize), stored);

  service->Signal(SIGTERM);
  EXPECT_EQ(service->Wait(20s), 0);
  const std::string log = folder_.LogText();
  EXPECT_THAT(log, HasSubstr("[INFO] Application stops."));
  EXPECT_EQ(Occurrences(log, "ERR00203"), 2u) << log;  // the load and the save at the stop
  struct stat after{};
  ASSERT_EQ(::lstat(folder_.IniFile().c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_mode, before.st_mode);
  EXPECT_EQ(after.st_size, before.st_size);
  EXPECT_EQ(FolderNames(folder_.IniFile().parent_path()), std::vector<std::string>{"SysInit.ini"});
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, UnreadableSettingsTest,
    ::testing::Values(
        TSettingsKind{"Folder", [](const fs::path& path) { fs::create_directories(path); }, "Is a directory"},
        TSettingsKind{"Pipe", [](const fs::path& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0); },
                      "not a regular file"},
        TSettingsKind{"LinkToADevice", [](const fs::path& path) { fs::create_symlink("/dev/zero", path); },
                      "not a regular file"},
        TSettingsKind{"TooLarge",
                      [](const fs::path& path) {
                        std::ofstream(path, std::ios::binary) << "[Server]\r\nPort=1\r\n" << std::string(2 << 20, ';');
                      },
                      "larger than 1048576 bytes"}),
    [](const ::testing::TestParamInfo<TSettingsKind>& info) { return std::string(info.param.name); });

// Who may connect, as the agent says when its server starts and as it acts: with no
// settings file (the programs' default), with an empty AllowedServers (every peer, kept as
// the administrator chose), and with lists naming other peers. On the default port, in a
// network of the test's own: its loopback holds 127.0.0.0/8 and ::1, and the agent listens
// on both families, IPv4 peers arriving as mapped addresses.
struct TAllowedCase {
  const char* name;
  const char* settings;   // the settings file; null: none
  const char* whom;       // the start line after "... port 8099 for "
  bool local;             // 127.0.0.1 served
  bool local6;            // ::1 served
  bool other;             // 127.0.0.2 served
  const char* saved;      // AllowedServers in the file after the stop; null: no such key
};

void PrintTo(const TAllowedCase& allowed, std::ostream* out) { *out << allowed.name; }

class AllowedServersProgramTest : public ServiceProgramTest, public ::testing::WithParamInterface<TAllowedCase> {};

// How the line of a peer outside AllowedServers begins; its address follows.
constexpr const char* RefusedLineStart = "[ERROR] A connection from outside AllowedServers was refused: ";

// A connection to ::1:port that sends `request` and reads until the agent closes (15 s of
// silence at most); "" when it was refused.
std::string ExchangeIpv6Loopback(int port, const std::string& request) {
  const int fd = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return "";
  sockaddr_in6 address{};
  address.sin6_family = AF_INET6;
  address.sin6_addr = in6addr_loopback;
  address.sin6_port = htons(static_cast<uint16_t>(port));
  std::string received;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
    timeval limit{15, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    SendAll(fd, request);
    char buffer[4096];
    for (ssize_t n; (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0 || (n < 0 && errno == EINTR);) {
      if (n > 0) received.append(buffer, static_cast<std::size_t>(n));
    }
  } else if (errno != ECONNRESET) {  // a reset that came first: refused all the same
    ADD_FAILURE() << "connect to [::1]:" << port << ": " << std::strerror(errno);
  }
  ::close(fd);
  return received;
}

TEST_P(AllowedServersProgramTest, TheStartLineNamesWhoMayConnect) {
  if (const std::string failure = EnterPrivateNetwork(); !failure.empty()) GTEST_SKIP() << failure;
  const TAllowedCase& c = GetParam();
  const int port = SettingsDefaults.ServerPort;
  if (c.settings) std::ofstream(folder_.IniFile(), std::ios::binary) << c.settings;

  auto service = Start();
  ASSERT_TRUE(LogHas("[INFO] Application starts.")) << folder_.LogText() << Stderr();
  const std::string startLine =
      "[INFO] Inventory server listens on port " + std::to_string(port) + " for " + c.whom + "\r\n";
  std::string log = folder_.LogText();
  EXPECT_EQ(Occurrences(log, startLine), 1u) << log;
  EXPECT_LT(At(log, startLine), At(log, "Application starts."));
  EXPECT_THAT(log, Not(HasSubstr("IPv4 only")));

  const std::size_t served = AnswerRecordSize;
  const std::string request = "XML TALVANEINF\n";
  EXPECT_EQ(Exchange(port, request).size(), c.local ? served : 0u);
  EXPECT_EQ(ExchangeIpv6Loopback(port, request).size(), c.local6 ? served : 0u);
  EXPECT_EQ(ExchangeFrom("127.0.0.2", port, request).size(), c.other ? served : 0u);
  const std::size_t refused = (c.local ? 0 : 1) + (c.local6 ? 0 : 1) + (c.other ? 0 : 1);
  EXPECT_TRUE(WaitUntil([&] { return LinesOf(folder_.LogText(), PeerRefusedText, RefusedLineStart) == refused; }, 20s))
      << folder_.LogText();
  // Each refusal names its peer.
  const std::string refusals = folder_.LogText();
  EXPECT_EQ(Occurrences(refusals, std::string(RefusedLineStart) + "127.0.0.1.\r\n"), c.local ? 0u : 1u);
  EXPECT_EQ(Occurrences(refusals, std::string(RefusedLineStart) + "::1.\r\n"), c.local6 ? 0u : 1u);
  EXPECT_EQ(Occurrences(refusals, std::string(RefusedLineStart) + "127.0.0.2.\r\n"), c.other ? 0u : 1u);

  service->Signal(SIGTERM);
  EXPECT_EQ(service->Wait(20s), 0);
  log = folder_.LogText();
  EXPECT_THAT(log, HasSubstr("[INFO] Application stops."));
  EXPECT_EQ(Occurrences(log, "Inventory server listens on port"), 1u) << log;
  auto ini = ReadIni(folder_.IniFile());
  ASSERT_EQ(ini["Server"].count("AllowedServers"), c.saved ? 1u : 0u);
  if (c.saved) {
    EXPECT_EQ(ini["Server"]["AllowedServers"], c.saved);
  }
  // A file that was there is left as the administrator wrote it: the run changed nothing.
  if (c.settings) {
    EXPECT_EQ(ReadWholeFile(folder_.IniFile()), c.settings);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Lists, AllowedServersProgramTest,
    ::testing::Values(
        TAllowedCase{"NoSettingsFile", nullptr, "127.0.0.1, ::1.", true, true, false, "127.0.0.1, ::1"},
        TAllowedCase{"NoKey", "[Server]\r\nConnection Timeout=5000\r\n", "127.0.0.1, ::1.", true, true, false,
                     nullptr},
        TAllowedCase{"Empty", "[Server]\r\nAllowedServers=\r\n", "every computer (AllowedServers is empty).", true,
                     true, true, ""},
        TAllowedCase{"SeparatorsOnly", "[Server]\r\nAllowedServers= , ,\r\n",
                     "no computer (AllowedServers names no address or range).", false, false, false, " , ,"},
        TAllowedCase{"AnotherComputer", "[Server]\r\nAllowedServers=127.0.0.2\r\n", "127.0.0.2.", false, false,
                     true, "127.0.0.2"},
        TAllowedCase{"Ipv6Loopback", "[Server]\r\nAllowedServers=::1\r\n", "::1.", false, true, false, "::1"},
        TAllowedCase{"MappedBlock", "[Server]\r\nAllowedServers=::ffff:0:0/96\r\n", "::ffff:0:0/96.", true, false,
                     true, "::ffff:0:0/96"}),
    [](const ::testing::TestParamInfo<TAllowedCase>& info) { return std::string(info.param.name); });

TEST_F(ServiceProgramTest, AMissingInstallFolderIsNotMadeAndEndsTheProgram) {
  const fs::path missing = folder_.Root() / "missing" / "install";
  std::ofstream(folder_.Root() / "xdg" / "marnox" / "registry.reg", std::ios::binary)
      << "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_CURRENT_USER\\Software\\marnox\\Tallyvane\\Settings]\r\n"
      << "\"AppPath\"=\"" << missing.string() << "\"\r\n";
  auto service = Start();
  EXPECT_EQ(service->Wait(20s), 1);
  EXPECT_EQ(Stderr(), "The install folder \"" + missing.string() + "\" cannot be used: No such file or directory.\n");
  EXPECT_FALSE(fs::exists(folder_.Root() / "missing"));
}

TEST_F(ServiceProgramTest, FolderThatCannotBeWrittenEndsTheProgram) {
  struct Case {
    const char* locked;   // made read-only, under the install folder ("" the install folder itself)
    const char* removed;  // removed before the start, nullptr: none
    std::string stderrTail;
    const char* logLine;  // nullptr: no log at all
  };
  const Case cases[] = {
      {"log", nullptr, "log folder \"%/log/\" cannot be written: Permission denied.\n", nullptr},
      {"conf", nullptr, "conf folder \"%/conf/\" cannot be written: Permission denied.\n",
       "[ERROR] The conf folder \"%/conf/\" cannot be written: Permission denied."},
      {"report", nullptr, "report folder \"%/report/\" cannot be written: Permission denied.\n",
       "[ERROR] The report folder \"%/report/\" cannot be written: Permission denied."},
      {"", "report", "report folder \"%/report/\" cannot be made: Permission denied.\n",
       "[ERROR] ERR00207 : Report/data directory not found."},
  };
  for (const Case& c : cases) {
    TInstallFolder folder;
    if (c.removed) fs::remove_all(folder.Install() / c.removed);
    const auto options = UnprivilegedStart({folder.Root(), folder_.Root()});
    if (!options) GTEST_SKIP() << "running as root, and there is no \"nobody\" user to run the service as";
    const fs::path locked = *c.locked ? folder.Install() / c.locked : folder.Install();
    fs::permissions(locked, fs::perms::owner_write | fs::perms::group_write |
                                                     fs::perms::others_write, fs::perm_options::remove);
    auto environment = folder.Environment();
    environment["TALLYVANE_WMI_SNAPSHOT"] = snapshot_.string();
    const auto fill = [&](std::string text) {
      for (auto at = text.find('%'); at != std::string::npos; at = text.find('%')) {
        text.replace(at, 1, folder.Install().string());
      }
      return text;
    };
    {
      TServiceProcess process({}, environment, folder.Root() / "stderr.txt", *options);
      EXPECT_EQ(process.Wait(20s), 1) << c.locked;
    }
    EXPECT_EQ(ReadWholeFile(folder.Root() / "stderr.txt"), "The " + fill(c.stderrTail)) << c.locked;
    const std::string log = folder.LogText();
    if (c.logLine) {
      EXPECT_THAT(log, HasSubstr(fill(c.logLine))) << c.locked;
      EXPECT_THAT(log, Not(HasSubstr("Application"))) << c.locked;
    } else {
      EXPECT_EQ(log, "") << c.locked;
    }
    EXPECT_FALSE(fs::exists(folder.Install() / "conf" / "SysInit.ini")) << c.locked;
    fs::permissions(locked, fs::perms::owner_write, fs::perm_options::add);
  }
}

// A number under AppPath counts as not registered: the default install folder (the one
// above the program's working folder) serves, and a warning says why.
TEST_F(ServiceProgramTest, AnAppPathThatIsNotATextLeavesTheDefaultInstallFolder) {
  std::ofstream(folder_.Root() / "xdg" / "marnox" / "registry.reg", std::ios::binary)
      << "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_CURRENT_USER\\Software\\marnox\\Tallyvane\\Settings]\r\n"
      << "\"AppPath\"=dword:00000001\r\n";
  WriteSettings();
  // Should the value ever be taken for an empty folder again, the working folders would go
  // to the file-system root: run without the right to make them there.
  auto options = UnprivilegedStart({folder_.Root()});
  if (!options) GTEST_SKIP() << "running as root, and there is no \"nobody\" user to run the service as";
  options->WorkingFolder = folder_.Install() / "bin";
  TServiceProcess service({}, Environment(), folder_.Root() / "stderr.txt", *options);
  ASSERT_TRUE(StartedAndListening());
  const std::string warning =
      "The registered AppPath (HKEY_CURRENT_USER\\Software\\marnox\\Tallyvane\\Settings) is not a text; it is "
      "ignored.";
  EXPECT_EQ(Stderr(), warning + "\n");
  const std::string log = folder_.LogText();
  EXPECT_THAT(log, HasSubstr("[WARMING] " + warning + "\r\n"));
  EXPECT_EQ(log.find(warning), log.rfind(warning));
  EXPECT_EQ(Exchange(port_, "REF TALVANEINF\n").size(), AnswerRecordSize);
  ASSERT_TRUE(LogHas("[INFO] Refresh and save TalVan data."));
  EXPECT_TRUE(fs::exists(folder_.TodayDocument()));
  service.Signal(SIGTERM);
  EXPECT_EQ(service.Wait(20s), 0);
  EXPECT_THAT(folder_.LogText(), HasSubstr("[INFO] Application stops."));
}

// TERM, INT and HUP are stop requests: the stop steps run and the status is 0. USR1, USR2
// and PIPE are ignored: the service goes on serving.
TEST_F(ServiceProgramTest, StopSignalsEndCleanlyAndOthersAreIgnored) {
  const std::pair<int, const char*> ignoredSignals[] = {{SIGUSR1, "USR1"}, {SIGUSR2, "USR2"}, {SIGPIPE, "PIPE"}};
  const std::pair<int, const char*> stopSignals[] = {{SIGHUP, "HUP"}, {SIGTERM, "TERM"}, {SIGINT, "INT"}};
  for (const auto& [stop, stopName] : stopSignals) {
    port_ = FreePort();
    WriteSettings();
    fs::remove(folder_.TodayLog());
    auto service = Start();
    ASSERT_TRUE(StartedAndListening()) << stopName;
    for (const auto& [ignored, ignoredName] : ignoredSignals) {
      service->Signal(ignored);
      EXPECT_EQ(Exchange(port_, "XML TALVANEINF\n").size(), AnswerRecordSize) << ignoredName;
    }
    EXPECT_THAT(folder_.LogText(), Not(HasSubstr("stops."))) << stopName;
    service->Signal(stop);
    EXPECT_EQ(service->Wait(20s), 0) << stopName;
    const std::string log = folder_.LogText();
    ASSERT_NE(At(log, "[INFO] Tallyvane stops."), std::string::npos) << stopName << "\n" << log;
    EXPECT_LT(At(log, "[INFO] Tallyvane stops."), At(log, "[INFO] Application stops.")) << stopName;
    // The stop steps ran; the settings, which the run did not change, are left as written.
    EXPECT_THAT(log, HasSubstr("[INFO] Application stops.")) << stopName;
    EXPECT_EQ(ReadIni(folder_.IniFile())["System Log"].count("Filename"), 0u) << stopName;
    EXPECT_TRUE(fs::exists(folder_.TodayDocument())) << stopName;
    fs::remove(folder_.TodayDocument());
  }
}

// Working files that killed saves left behind are removed at start, those dated in the
// future too (written while the clock was ahead), and only those: a file of the same
// shape by a process that still runs, anything else of the folder, and what a link
// points to are left alone.
TEST_F(ServiceProgramTest, StaleWorkingFilesAreRemovedAtStart) {
  WriteSettings();
  const fs::path report = folder_.Report();
  const std::string dead = "9999999";  // above the largest pid Linux gives
  const std::vector<std::string> stale = {
      ".TalVane_2024-01-01.xml." + dead + ".0-123456.tmp",
      ".TalVane_" + FormatDate(Now()) + ".xml." + dead + ".17-42.tmp",
      ".SysInit.ini." + dead + ".3-7.tmp",
      ".TalVane_2024-01-04.xml." + dead + ".0-2.tmp",  // dated a day ahead, below
  };
  for (const std::string& name : stale) std::ofstream(report / name) << "<config>cut short";
  const auto dayAhead = fs::file_time_type::clock::now() + std::chrono::hours(24);
  fs::last_write_time(report / stale.back(), dayAhead);
  const std::string staleLink = ".TalVane_2024-01-02.xml." + dead + ".1-1.tmp";
  std::ofstream(folder_.Root() / "outside.xml") << "kept";
  fs::create_symlink(folder_.Root() / "outside.xml", report / staleLink);

  const std::vector<std::string> kept = {
      "TalVane_2024-01-01.xml",
      "TalVane_2024-01-01.xml." + dead + ".0-1.tmp",    // not hidden
      ".TalVane_2024-01-01.xml." + dead + ".0-1.tmp~",  // not the shape
      ".TalVane_2024-01-01.xml." + dead + ".0-1.TMP",
      ".TalVane_2024-01-01.xml.99x.0-1.tmp",
      ".TalVane_2024-01-03.xml." + std::to_string(::getpid()) + ".0-1.tmp",  // a live process's
      ".TalVane_2024-01-07.xml." + std::to_string(::getpid()) + ".0-5.tmp",  // a live one's, a day ahead
  };
  for (const std::string& name : kept) std::ofstream(report / name) << "x";
  fs::last_write_time(report / kept.back(), dayAhead);
  const std::string fifo = ".TalVane_2024-01-05.xml." + dead + ".0-3.tmp";
  ASSERT_EQ(::mkfifo((report / fifo).c_str(), 0644), 0);
  const std::string folderName = ".TalVane_2024-01-06.xml." + dead + ".0-4.tmp";
  fs::create_directory(report / folderName);

  auto service = Start();
  ASSERT_TRUE(StartedAndListening());
  EXPECT_THAT(folder_.LogText(), HasSubstr("[INFO] Removed 5 working files that unfinished saves left in " +
                                           report.string() + "/.\r\n"));
  for (const std::string& name : stale) EXPECT_FALSE(fs::exists(fs::symlink_status(report / name))) << name;
  EXPECT_FALSE(fs::exists(fs::symlink_status(report / staleLink)));
  EXPECT_EQ(ReadWholeFile(folder_.Root() / "outside.xml"), "kept");
  for (const std::string& name : kept) EXPECT_TRUE(fs::exists(report / name)) << name;
  EXPECT_TRUE(fs::is_fifo(report / fifo));
  EXPECT_TRUE(fs::is_directory(report / folderName));
  service->Signal(SIGTERM);
  EXPECT_EQ(service->Wait(20s), 0);

  // Nothing left over: a start without leftovers says nothing about them.
  fs::remove(folder_.TodayLog());
  service = Start();
  ASSERT_TRUE(StartedAndListening());
  EXPECT_THAT(folder_.LogText(), Not(HasSubstr("working file")));
  service->Signal(SIGTERM);
  EXPECT_EQ(service->Wait(20s), 0);
}

}  // namespace
}  // namespace tallyvane::test_support
