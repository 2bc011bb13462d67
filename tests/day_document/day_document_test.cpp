/*
 * Tests for the day document, the XML inventory saved once per day into the backup folder under a
 * name built from the clock's date. The fixture builds a fake system root under a temporary
 * folder: a registry hive file, a dpkg status file, kernel module lists and a WMI provider for
 * memory arrays. It also records message boxes and program-end requests through the hooks, pins
 * the clock and resets the core globals around each test. Tests fill categories, call Save, then
 * read the file back as text or with pugixml, or read the log and the recorded hooks. The
 * served-document tests go through the fetch calls, which keep a descriptor open between fetches.
 * SetUp must set the environment, settings and hooks before any save, and TearDown undoes them so
 * nothing carries into the next test.
 */
#include "core/day_document/day_document.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <pugixml.hpp>
#include <thread>

#include "core/base/globals.h"
#include "foundation/messages.h"
#include "platform/wmi/wmi.h"
#include "tests/day_document/test_support.h"

namespace tallyvane {
namespace {

using namespace test_support;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

// Put before every hive's sections, so WriteHive("") gives a hive with no keys; lines end in CR LF
// as the hive file expects.
constexpr const char* HiveHeader = "Windows Registry Editor Version 5.00\r\n\r\n";
// The key path is left open: callers append the entry's name, "]\r\n" and its values.
constexpr const char* UninstallSection =
    "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";

// Answers Win32_PhysicalMemoryArray with the arrays a test gives; every other class has
// no instance.
class MemoryArrayProvider : public wmi::WmiProvider {
 public:
  // One array's three properties as text: "NULL" becomes a WMI null and anything else must parse
  // as a whole number.
  struct Array {
    std::string use, devices, capacity;
  };
  // Read at each enumeration, so a test sets it before Save. SetUp's default has 4 devices, which
  // the LeftOut cases see as Physical_Slot "4".
  std::vector<Array> arrays;

  // Any other class returns true with no instances, so it enumerates as empty rather than failing.
  bool Enumerate(const wmi::WmiClassSchema& schema, std::vector<wmi::WmiInstance>& instances) override {
    if (schema.ClassName != "Win32_PhysicalMemoryArray") return true;
    for (const Array& a : arrays) {
      wmi::WmiInstanceBuilder builder(schema);
      const auto number = [](const std::string& text) {
        // For example "33554432" becomes the int64 33554432 and "NULL" a null value; a text that
        // is no number throws from std::stoll.
        return text == "NULL" ? wmi::WmiValue::Null() : wmi::WmiValue::Of(std::int64_t{std::stoll(text)});
      };
      builder.Set("Use", number(a.use)).Set("MemoryDevices", number(a.devices)).Set("MaxCapacity", number(a.capacity));
      instances.push_back(builder.Take());
    }
    return true;
  }
};

// Each test gets a fresh temporary tree and freshly reset globals; saves go to docs and the log to
// app/log.
class DayDocumentTest : public ::testing::Test {
 protected:
  TempFolder temp;
  // sysroot is handed to the code under test through TALLYVANE_SYSROOT; docs is the backup folder;
  // app holds the log folder.
  std::string sysroot, docs, app;
  HookRecord record;
  SummaryValues summary;
  std::shared_ptr<MemoryArrayProvider> provider = std::make_shared<MemoryArrayProvider>();

  void SetUp() override {
    // The folders must exist before the settings point at them, or saves and log lines would fail.
    sysroot = temp.Path() + "/root";
    docs = temp.Path() + "/docs";
    app = temp.Path() + "/app";
    MakeFolders(sysroot);
    MakeFolders(docs);
    MakeFolders(app + "/log");
    ::setenv("TALLYVANE_SYSROOT", sysroot.c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (temp.Path() + "/config").c_str(), 1);

    // Globals are reset before the build, paths and categories are set, so nothing an earlier test
    // left behind survives.
    ResetCoreGlobals();
    CurrentProgramBuild = ProgramBuild::Desktop;
    SharedSettings.SetAppPath(app);
    SharedSettings.SetBackupFilePath(docs + "/");
    Categories.Reset();
    // Each category gets its caption and key back after the reset; a category with an empty
    // caption is what fails the build in BuildFailureTest.
    for (int i = 0; i < CategoryCount; ++i) {
      Categories[i].Record.Caption = CategoryDefinitions[static_cast<std::size_t>(i)].Caption;
      Categories[i].Record.Key = CategoryDefinitions[static_cast<std::size_t>(i)].Key;
    }
    // Every clock read gives the same noon, so the file and log names use PinnedDate.
    SetClockForTesting([] { return PinnedNoon(); });
    // Hooks are cleared first, so only these two recording hooks are set.
    Hooks() = UserHooks{};
    Hooks().ShowMessageBox = [this](MessageBoxKind kind, const std::string& text) {
      record.boxes.emplace_back(kind, text);
    };
    Hooks().RequestProgramEnd = [this] { ++record.endRequests; };
    // The default memory array: Use 3, 4 devices, capacity 33554432.
    provider->arrays = {{"3", "4", "33554432"}};
    wmi::SetWmiProvider(provider);
    SetInventorySnapshotSource(nullptr);
    // Empty hive, package list and driver lists, so only what a test writes shows in the fixed
    // parts of the document.
    WriteHive("");
    WriteTextFile(sysroot + "/var/lib/dpkg/status", "");
    WriteDrivers({}, "");
  }

  // Undoes SetUp: provider, hooks, clock, categories and globals, plus the two environment
  // variables.
  void TearDown() override {
    SetInventorySnapshotSource(nullptr);
    wmi::SetWmiProvider(nullptr);
    Hooks() = UserHooks{};
    SetClockForTesting(nullptr);
    Categories.Reset();
    ResetCoreGlobals();
    CurrentProgramBuild = ProgramBuild::Desktop;
    ::unsetenv("TALLYVANE_SYSROOT");
    ::unsetenv("XDG_CONFIG_HOME");
  }

  // Replaces the whole hive file on each call, so the last call decides the entries.
  void WriteHive(const std::string& sections) {
    WriteTextFile(sysroot + "/etc/marnox/registry.reg", std::string(HiveHeader) + sections);
  }

  // Built-in module paths and /proc/modules lines of the machine's driver list.
  void WriteDrivers(const std::vector<std::string>& builtin, const std::string& procModules) {
    // The kernel release names the lib/modules folder, so modules.builtin is written under the
    // same "6.1.0-test".
    WriteTextFile(sysroot + "/proc/sys/kernel/osrelease", "6.1.0-test\n");
    std::string list;
    for (const auto& path : builtin) list += path + "\n";
    WriteTextFile(sysroot + "/lib/modules/6.1.0-test/modules.builtin", list);
    WriteTextFile(sysroot + "/proc/modules", procModules);
  }

  // docs has no trailing slash here, while the setting does; both give
  // docs/TalVane_<PinnedDate>.xml.
  std::string TodayFile() const { return docs + "/TalVane_" + PinnedDate + ".xml"; }
  std::string LogText() const {
    // Returns "" when nothing was logged that day, so a clean save can be checked with
    // EXPECT_EQ(LogText(), "").
    const std::string path = app + "/log/system_" + PinnedDate + ".log";
    return FileExists(path) ? ReadTextFile(path) : std::string();
  }

  void UseSummary(SummaryValues values) { summary = std::move(values); }

  // A save of the machine as the test left it, with the test's summary.
  void Save() { SaveInventoryBackup(*MachineSnapshot(summary)); }

  // xmllint must exit 0; its output is shown when it does not.
  void ExpectWellFormed(const std::string& path) {
    std::string output;
    EXPECT_EQ(RunXmllint(path, output), 0) << output;
  }
};

// The uninstall entries of the known inventory: software, updates, an entry without a
// name, and a publisher that differs only in letter case.
const char* KnownUninstallEntries() {
  // KB100 (a Hotfix name) and KB300 (ReleaseType "Software Update") go to Installed_Packs. KB200,
  // whose publisher differs only in case, stays in Installed_Software. NoName, without a
  // DisplayName, is left out. OnlyName is written with an empty DisplayVersion and Publisher.
  return "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\AppOne]\r\n"
         "\"DisplayName\"=\"App One\"\r\n"
         "\"DisplayVersion\"=\"1.0\"\r\n"
         "\"Publisher\"=\"Example & Co <dev>\"\r\n"
         "\"EstimatedSize\"=dword:00000010\r\n\r\n"
         "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\KB100]\r\n"
         "\"DisplayName\"=\"Hotfix for Widgets\"\r\n"
         "\"Publisher\"=\"Microsoft Corporation\"\r\n\r\n"
         "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\NoName]\r\n"
         "\"DisplayVersion\"=\"2.0\"\r\n"
         "\"Publisher\"=\"Nobody\"\r\n\r\n"
         "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\KB200]\r\n"
         "\"DisplayName\"=\"Hotfix for Gadgets\"\r\n"
         "\"Publisher\"=\"microsoft corporation\"\r\n\r\n"
         "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\KB300]\r\n"
         "\"DisplayName\"=\"Thing\"\r\n"
         "\"DisplayVersion\"=\"3\"\r\n"
         "\"Publisher\"=\"Microsoft Corporation\"\r\n"
         "\"ReleaseType\"=\"Software Update\"\r\n\r\n"
         "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\OnlyName]\r\n"
         "\"DisplayName\"=\"Only Name\"\r\n\r\n";
}

TEST_F(DayDocumentTest, WritesTheWholeDocumentOfAKnownInventory) {
  // The name's space, slash and backslash each become "_" ("my_host_pc_x"), as does the user
  // name's space.
  UseSummary({"my host/pc\\x", "192.0.2.10", "jane doe", {2, 4294967296LL, 1000204886016LL, 52428800LL}});
  // The tab in the version is written as a space ("6.1 0").
  FillCategory(ciOperatingSystem, {"Caption", "Version"}, {{"Debian GNU/Linux 12", "6.1\t0"}});
  FillCategory(ciProcess, {"Name", "CommandLine"},
               {{"bash", "bash -c 'a<b && c'"}, {"init", "line1\nline2\r"}});
  FillCategory(ciProcessor, {"Name"}, {{"CPU 0"}, {"CPU 1"}});
  FillCategory(ciDiskDrive, {"Caption", "Size"}, {{"disk", "1000"}});
  // The control byte 0x1A is written as a space ("fw ").
  FillCategory(ci1394Controller, {"Name"}, {{"fw\x1A"}});
  FillCategory(ciCDROMDrive, {"Drive"}, {{"/dev/sr0"}});
  // Two instances with no properties give two empty Battery elements numbered 1 and 2.
  FillCategory(ciBattery, {}, {{}, {}});  // instances without properties
  WriteHive(KnownUninstallEntries());
  // The installed package comes first in Installed_Software, with its Maintainer as Publisher
  // minus the address in angle brackets; the deinstalled "gone" is left out.
  WriteTextFile(sysroot + "/var/lib/dpkg/status",
                "Package: zlib1g\nStatus: install ok installed\nMaintainer: Mark Brown <m@example.org>\n"
                "Architecture: amd64\nVersion: 1:1.2.13\n\n"
                "Package: gone\nStatus: deinstall ok config-files\nVersion: 1\n\n");
  // Driver names lose their path and ".ko", come out as ahci, ext4, snd_hda_intel, and are
  // numbered from 0, unlike every other element.
  WriteDrivers({"kernel/fs/ext4/ext4.ko", "kernel/drivers/ata/ahci.ko"},
               "snd_hda_intel 57344 0 - Live 0x0000000000000000\n");

  Save();

  EXPECT_TRUE(record.boxes.empty());
  EXPECT_EQ(record.endRequests, 0);
  EXPECT_EQ(LogText(), "");
  // One line with no indentation or whitespace between elements. The order is Computer, OS,
  // software, packs, services, drivers, then the WMI categories.
  const std::string expected =
      "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\"?><!DOCTYPE data><config>"
      "<Computer><Computer_Name>my_host_pc_x</Computer_Name><IP_Address>192.0.2.10</IP_Address>"
      "<Current_Username>jane_doe</Current_Username><CPU_Number>2</CPU_Number>"
      "<Physical_Total_Memory>4294967296</Physical_Total_Memory><Physical_Used_Slot>2</Physical_Used_Slot>"
      "<Physical_Slot>4</Physical_Slot><Harddisk_Number>1</Harddisk_Number>"
      "<Harddisk_Space>1000204886016</Harddisk_Space><Harddisk_Freespace>52428800</Harddisk_Freespace>"
      "</Computer>"
      "<Window_OS no=\"1\"><Caption>Debian GNU/Linux 12</Caption><Version>6.1 0</Version></Window_OS>"
      "<Installed_Software no=\"1\"><DisplayName>zlib1g</DisplayName><DisplayVersion>1:1.2.13</DisplayVersion>"
      "<Publisher>Mark Brown</Publisher></Installed_Software>"
      "<Installed_Software no=\"2\"><DisplayName>App One</DisplayName><DisplayVersion>1.0</DisplayVersion>"
      "<Publisher>Example &amp; Co &lt;dev&gt;</Publisher></Installed_Software>"
      "<Installed_Software no=\"3\"><DisplayName>Hotfix for Gadgets</DisplayName><DisplayVersion/>"
      "<Publisher>microsoft corporation</Publisher></Installed_Software>"
      "<Installed_Software no=\"4\"><DisplayName>Only Name</DisplayName><DisplayVersion/><Publisher/>"
      "</Installed_Software>"
      "<Installed_Packs no=\"1\"><DisplayName>Hotfix for Widgets</DisplayName><DisplayVersion/>"
      "<Publisher>Microsoft Corporation</Publisher></Installed_Packs>"
      "<Installed_Packs no=\"2\"><DisplayName>Thing</DisplayName><DisplayVersion>3</DisplayVersion>"
      "<Publisher>Microsoft Corporation</Publisher></Installed_Packs>"
      "<Running_Services no=\"1\"><Name>bash</Name><CommandLine>bash -c 'a&lt;b &amp;&amp; c'</CommandLine>"
      "</Running_Services>"
      "<Running_Services no=\"2\"><Name>init</Name><CommandLine>line1 line2 </CommandLine></Running_Services>"
      "<Drivers no=\"0\"><Name>ahci</Name></Drivers><Drivers no=\"1\"><Name>ext4</Name></Drivers>"
      "<Drivers no=\"2\"><Name>snd_hda_intel</Name></Drivers>"
      "<CPU no=\"1\"><Name>CPU 0</Name></CPU><CPU no=\"2\"><Name>CPU 1</Name></CPU>"
      "<Harddisk no=\"1\"><Caption>disk</Caption><Size>1000</Size></Harddisk>"
      "<DVD_CD-Rom no=\"1\"><Drive>/dev/sr0</Drive></DVD_CD-Rom>"
      "<_1394_Controller no=\"1\"><Name>fw </Name></_1394_Controller>"
      "<Battery no=\"1\"/><Battery no=\"2\"/>"
      "</config>";
  // Compared byte for byte, so any change in escaping, order or numbering shows here.
  EXPECT_EQ(ReadTextFile(TodayFile()), expected);
  ExpectWellFormed(TodayFile());
  // Nothing but today's document is left in the folder.
  EXPECT_THAT(FolderEntries(docs), ElementsAre(std::string("TalVane_") + PinnedDate + ".xml"));
}

// Element names of the root's children, in order.
std::vector<std::string> RootChildNames(const pugi::xml_document& doc) {
  std::vector<std::string> names;
  for (pugi::xml_node node : doc.document_element().children()) names.emplace_back(node.name());
  return names;
}

// parse_ws_pcdata keeps whitespace-only text nodes, so values such as a lone space survive and
// child counts include them. A failed parse is reported and the empty document is still returned.
pugi::xml_document LoadDocument(const std::string& path) {
  pugi::xml_document doc;
  const auto result = doc.load_file(path.c_str(), pugi::parse_default | pugi::parse_ws_pcdata);
  EXPECT_TRUE(result) << result.description();
  return doc;
}

TEST_F(DayDocumentTest, ServiceSaveBeforeAnyCollection) {
  // The service build, with no memory arrays, one uninstall entry and one builtin driver.
  CurrentProgramBuild = ProgramBuild::Service;
  provider->arrays.clear();
  WriteHive(std::string(UninstallSection) + "AppOne]\r\n\"DisplayName\"=\"App One\"\r\n");
  WriteDrivers({"kernel/drivers/ata/ahci.ko"}, "");

  // Nothing collected: the save reads what the document always carries itself.
  SaveInventoryBackup();

  EXPECT_TRUE(record.boxes.empty());
  const pugi::xml_document doc = LoadDocument(TodayFile());
  EXPECT_THAT(RootChildNames(doc), ElementsAre("Computer", "Installed_Software", "Drivers"));
  // With an empty summary the name fields are empty and every number is "0"; Physical_Slot is "0"
  // because the provider has no array.
  const std::vector<std::pair<std::string, std::string>> expected{
      {"Computer_Name", ""},      {"IP_Address", ""},         {"Current_Username", ""},
      {"CPU_Number", "0"},        {"Physical_Total_Memory", "0"}, {"Physical_Used_Slot", "0"},
      {"Physical_Slot", "0"},     {"Harddisk_Number", "0"},   {"Harddisk_Space", "0"},
      {"Harddisk_Freespace", "0"}};
  std::vector<std::pair<std::string, std::string>> actual;
  for (pugi::xml_node child : doc.document_element().child("Computer").children()) {
    actual.emplace_back(child.name(), child.text().get());
  }
  EXPECT_EQ(actual, expected);
  // The single driver is still numbered 0.
  EXPECT_STREQ(doc.document_element().child("Drivers").child_value("Name"), "ahci");
  EXPECT_STREQ(doc.document_element().child("Drivers").attribute("no").value(), "0");
}

// In the service build each of these four categories keeps all three instances, numbered 1 to 3.
TEST_F(DayDocumentTest, TheServiceWritesEveryInstanceOfTheSingleViewCategories) {
  CurrentProgramBuild = ProgramBuild::Service;
  for (int index : {ciOperatingSystem, ciBIOS, ciBaseBoard, ciKeyboard}) {
    FillCategory(index, {"Name"}, {{"first"}, {"second"}, {"third"}});
  }
  Save();
  const pugi::xml_document doc = LoadDocument(TodayFile());
  for (const char* name : {"Window_OS", "BIOS", "Motherboard", "Keyboard"}) {
    std::vector<std::string> numbers;
    for (pugi::xml_node node : doc.document_element().children(name)) numbers.emplace_back(node.attribute("no").value());
    EXPECT_THAT(numbers, ElementsAre("1", "2", "3")) << name;
  }
}

// children holds one count per written element; an empty list means no element at all.
struct CountCase {
  int instances;
  int properties;
  std::vector<int> children;  // children of each instance element, one entry per element
};

class WmiCountsTest : public DayDocumentTest, public ::testing::WithParamInterface<CountCase> {};

// The table has 2 rows and 2 columns, but InstanceCount and PropertyCount decide what is written.
// Zero or negative instances write nothing, and zero or negative properties write empty elements.
// With {4, 2}, two full elements are followed by two empty ones; with {2, 5}, the three missing
// columns are left out.
TEST_P(WmiCountsTest, InstanceAndPropertyCountsDecideWhatIsWritten) {
  FillCategory(ciSoundDevice, {"Name", "Status"}, {{"a", "OK"}, {"b", "OK"}});
  Categories[ciSoundDevice].InstanceCount = GetParam().instances;
  Categories[ciSoundDevice].PropertyCount = GetParam().properties;
  Save();
  const pugi::xml_document doc = LoadDocument(TodayFile());
  std::vector<int> children;
  for (pugi::xml_node node : doc.document_element().children("Sound_Card")) {
    // Numbering runs 1, 2, … over the written elements.
    EXPECT_STREQ(node.attribute("no").value(), std::to_string(children.size() + 1).c_str());
    children.push_back(static_cast<int>(std::distance(node.children().begin(), node.children().end())));
  }
  EXPECT_EQ(children, GetParam().children);
  EXPECT_TRUE(record.boxes.empty());
}

INSTANTIATE_TEST_SUITE_P(Counts, WmiCountsTest,
                         ::testing::Values(CountCase{2, 2, {2, 2}}, CountCase{0, 2, {}}, CountCase{-1, 2, {}},
                                           CountCase{2, 0, {0, 0}}, CountCase{2, -1, {0, 0}},
                                           CountCase{2, 1, {1, 1}},
                                           // counts beyond the table: the missing cells are left out
                                           CountCase{4, 2, {2, 2, 0, 0}}, CountCase{2, 5, {2, 2}}));

// The file name is appended to the setting as it stands: ".../reports" gives
// "docs/reportsTalVane_<date>.xml", and the reports folder stays empty.
TEST_F(DayDocumentTest, AFolderSettingWithoutItsSlashGluesThePrefixToTheFolderName) {
  MakeFolders(docs + "/reports");
  SharedSettings.SetBackupFilePath(docs + "/reports");
  EXPECT_EQ(TodayBackupFileName(), docs + "/reportsTalVane_" + PinnedDate + ".xml");
  Save();
  EXPECT_TRUE(FileExists(docs + "/reportsTalVane_" + PinnedDate + ".xml"));
  EXPECT_TRUE(FolderEntries(docs + "/reports").empty());
  EXPECT_TRUE(BackupFileExists());
}

// The second save drops the Printer element the first one had, so nothing of the first document is
// merged in.
TEST_F(DayDocumentTest, TheSecondSaveOfADayReplacesTheFirstWholly) {
  FillCategory(ciProcess, {"Name"}, {{"one"}, {"two"}});
  FillCategory(ciPrinter, {"Name"}, {{"laser"}});
  Save();
  const std::string first = ReadTextFile(TodayFile());
  EXPECT_THAT(first, HasSubstr("<Printer no=\"1\">"));

  // After the reset the captions are restored, since a category without one would fail the save.
  Categories.Reset();
  for (int i = 0; i < CategoryCount; ++i) Categories[i].Record.Caption = CategoryDefinitions[static_cast<std::size_t>(i)].Caption;
  FillCategory(ciProcess, {"Name"}, {{"three"}});
  Save();
  const pugi::xml_document doc = LoadDocument(TodayFile());
  EXPECT_THAT(RootChildNames(doc), ElementsAre("Computer", "Running_Services"));
  EXPECT_STREQ(doc.document_element().child("Running_Services").child_value("Name"), "three");
  // Only the document remains; no working file is left behind.
  EXPECT_EQ(FolderEntries(docs).size(), 1u);
}

// The first clock read gives noon and every later one the next day. The file still carries
// PinnedDate, so the name comes from one read and later reads do not move it.
TEST_F(DayDocumentTest, TheNameIsFormedOnceEvenWhenTheSaveRunsAcrossMidnight) {
  auto calls = std::make_shared<int>(0);
  SetClockForTesting([calls] { return PinnedNoon() + std::chrono::hours(24) * ((*calls)++ > 0 ? 1 : 0); });
  Save();
  // The message is built only when the expectation fails, so front() is read only when a box
  // exists.
  EXPECT_TRUE(record.boxes.empty()) << record.boxes.front().second;
  EXPECT_THAT(FolderEntries(docs), ElementsAre(std::string("TalVane_") + PinnedDate + ".xml"));
}

// A complete document of today counts; a folder, a link (even to a complete document) and a pipe
// do not.
TEST_F(DayDocumentTest, BackupFileExistsOnlyForACompleteDocumentOfToday) {
  EXPECT_FALSE(BackupFileExists());
  MakeFolders(TodayFile());  // a folder of that name is no document
  EXPECT_FALSE(BackupFileExists());
  std::filesystem::remove(TodayFile());
  // Nor is a link, even to a complete document, nor a pipe (which must not stall the check).
  WriteTextFile(temp.Path() + "/elsewhere.xml", DayDocumentInitialText);
  ASSERT_EQ(::symlink((temp.Path() + "/elsewhere.xml").c_str(), TodayFile().c_str()), 0);
  EXPECT_FALSE(BackupFileExists());
  std::filesystem::remove(TodayFile());
  // A pipe with no writer: the check must return without opening it for reading and blocking.
  ASSERT_EQ(::mkfifo(TodayFile().c_str(), 0644), 0);
  EXPECT_FALSE(BackupFileExists());
  std::filesystem::remove(TodayFile());
  Save();
  EXPECT_TRUE(BackupFileExists());
  // The same file no longer counts on the next day, because the name is formed from the current
  // date.
  SetClockForTesting([] { return PinnedNoon() + std::chrono::hours(24); });
  EXPECT_FALSE(BackupFileExists());
}

// What the TCP server sends: the bytes of the file it holds open.
std::string ServedText() {
  const std::shared_ptr<const TServedDocument> served = ServedTodayBackupFile();
  if (!served) return "<none>";
  std::string text(static_cast<std::size_t>(served->Size), '\0');
  // pread reads at offset 0 without moving the descriptor's file offset, so repeated fetches of
  // one open file all start at the beginning.
  if (::pread(served->File.Get(), text.data(), text.size(), 0) != static_cast<ssize_t>(text.size())) return "<short>";
  return text;
}

// The document stays open between fetches: a save of this process is served from the next
// fetch on; one replaced or removed from outside once the path is looked at again (never,
// here, until the interval is made 0); a missing one is looked for at every fetch.
TEST_F(DayDocumentTest, TheServedDocumentFollowsSavesAtOnceAndOtherChangesAtItsCheck) {
  // A one-hour interval means the path is not looked at again for the rest of the test until the
  // interval is changed.
  SetServedDocumentCheckInterval(std::chrono::hours(1));
  EXPECT_EQ(ServedText(), "<none>");
  WriteTextFile(TodayFile(), "<placed/>");
  EXPECT_EQ(ServedText(), "<placed/>");  // a missing document is looked for every time

  // The process's own save is served from the next fetch, even within the interval.
  Save();
  const std::string saved = ReadTextFile(TodayFile());
  ASSERT_NE(saved, "<placed/>");
  EXPECT_EQ(ServedText(), saved);

  const std::string replacement = temp.Path() + "/replacement.xml";
  WriteTextFile(replacement, "<replaced/>");
  // The rename puts another file at the path; the one held open stays served.
  std::filesystem::rename(replacement, TodayFile());
  EXPECT_EQ(ServedText(), saved);  // kept: the path is not looked at within the interval
  // An interval of 0 makes each fetch look at the path again.
  SetServedDocumentCheckInterval(std::chrono::milliseconds(0));
  EXPECT_EQ(ServedText(), "<replaced/>");
  WriteTextFile(TodayFile(), "<rewritten in place/>");
  EXPECT_EQ(ServedText(), "<rewritten in place/>");
  std::filesystem::remove(TodayFile());
  EXPECT_EQ(ServedText(), "<none>");
  // A link or a pipe in its place is no document either.
  ASSERT_EQ(::symlink(replacement.c_str(), TodayFile().c_str()), 0);
  WriteTextFile(replacement, "<secret/>");
  EXPECT_EQ(ServedText(), "<none>");
  std::filesystem::remove(TodayFile());
  ASSERT_EQ(::mkfifo(TodayFile().c_str(), 0644), 0);
  EXPECT_EQ(ServedText(), "<none>");
  std::filesystem::remove(TodayFile());
  // A new day serves the new day's document.
  SetServedDocumentCheckInterval(std::chrono::hours(1));
  Save();
  EXPECT_EQ(ServedText(), ReadTextFile(TodayFile()));
  // A day later, nothing is saved under the new date, so nothing is served.
  SetClockForTesting([] { return PinnedNoon() + std::chrono::hours(24); });
  EXPECT_EQ(ServedText(), "<none>");
  // Sets one second back, so later tests run with neither zero nor an hour.
  SetServedDocumentCheckInterval(std::chrono::seconds(1));
}

// Letting go of the kept document closes its descriptor (unless a fetch still sends from
// it); the next fetch opens what is in place now, even within the check interval.
TEST_F(DayDocumentTest, ALetGoDocumentIsClosedAndTheNextFetchOpensTheCurrentOne) {
  SetServedDocumentCheckInterval(std::chrono::hours(1));
  WriteTextFile(TodayFile(), "<first/>");
  // The device and inode identify the first file after it is renamed over.
  struct stat first {};
  ASSERT_EQ(::stat(TodayFile().c_str(), &first), 0);
  // Counts this process's open descriptors whose target is the first file, by stat on each
  // /proc/self/fd entry.
  const auto openOnFirst = [&] {
    std::size_t count = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
      struct stat info {};
      if (::stat(entry.path().c_str(), &info) == 0 && info.st_dev == first.st_dev && info.st_ino == first.st_ino) {
        ++count;
      }
    }
    return count;
  };
  // Holding this pointer stands for a fetch still sending.
  std::shared_ptr<const TServedDocument> sending = ServedTodayBackupFile();
  ASSERT_TRUE(sending);
  // One descriptor, shared by the kept document and this pointer.
  EXPECT_EQ(openOnFirst(), 1u);
  const std::string replacement = temp.Path() + "/replacement.xml";
  WriteTextFile(replacement, "<second/>");
  std::filesystem::rename(replacement, TodayFile());
  // The kept reference is dropped, but the descriptor stays open while sending holds it.
  ReleaseServedTodayBackupFile();
  EXPECT_EQ(openOnFirst(), 1u);  // the fetch under way still holds it
  // The last reference is gone, so the descriptor is closed.
  sending.reset();
  EXPECT_EQ(openOnFirst(), 0u);
  // The next fetch opens the replacement despite the hour-long interval.
  EXPECT_EQ(ServedText(), "<second/>");
  // A second release, with nothing kept, has no effect.
  ReleaseServedTodayBackupFile();
  ReleaseServedTodayBackupFile();  // nothing kept: nothing to do
  EXPECT_EQ(ServedText(), "<second/>");
  SetServedDocumentCheckInterval(std::chrono::seconds(1));
}

// Names with a space, a leading digit or a colon, and the empty name, are each dropped with their
// value; the document holds only Good and Also_Good, with no box and no log line.
TEST_F(DayDocumentTest, AnInvalidPropertyNameLeavesOnlyThatPropertyOut) {
  FillCategory(ciBIOS, {"Good", "bad name", "1st", "a:b", "", "Also_Good"},
               {{"g", "x", "y", "z", "w", "h"}});
  Save();
  EXPECT_TRUE(record.boxes.empty());
  EXPECT_EQ(LogText(), "");
  EXPECT_THAT(ReadTextFile(TodayFile()), HasSubstr("<BIOS no=\"1\"><Good>g</Good><Also_Good>h</Also_Good></BIOS>"));
}

TEST_F(DayDocumentTest, TextsXmlCannotCarryAreMadeSafeAndTheFileStaysWellFormed) {
  // "\x01" in the host name is written as a space; "\xFF" is no UTF-8 on its own.
  UseSummary({"host\x01", "\xFF", "user", {}});
  FillCategory(ciProcess, {"Name", "CommandLine", "\xC3\xA9tat"},
               {{"esc\x1B[0m", std::string("nul\0byte", 8), "bad \xC3\x28 utf8"}, {"]]>", "<!--", "&amp;"}});
  WriteHive(std::string(UninstallSection) + "Odd]\r\n\"DisplayName\"=\"tab\\there \x02\"\r\n");
  Save();
  EXPECT_TRUE(record.boxes.empty());
  ExpectWellFormed(TodayFile());
  const pugi::xml_document doc = LoadDocument(TodayFile());
  const pugi::xml_node process = doc.document_element().child("Running_Services");
  EXPECT_STREQ(process.child_value("Name"), "esc [0m");
  EXPECT_STREQ(process.child_value("CommandLine"), "nul byte");
  EXPECT_STREQ(process.child_value("\xC3\xA9tat"), "bad \xEF\xBF\xBD( utf8");
  EXPECT_STREQ(process.next_sibling("Running_Services").child_value("Name"), "]]>");
  EXPECT_STREQ(process.next_sibling("Running_Services").child_value("\xC3\xA9tat"), "&amp;");
  // "host\x01" reads back as "host ".
  EXPECT_STREQ(doc.document_element().child("Computer").child_value("Computer_Name"), "host ");
}

// --- failures ------------------------------------------------------------------------

struct CreationFailureCase {
  ProgramBuild build;
  bool boxExpected;
  bool endsProgram;
};

// Run once for the desktop and once for the service build.
class CreationFailureTest : public DayDocumentTest, public ::testing::WithParamInterface<CreationFailureCase> {};

// The desktop shows its box, the service only logs; both go on (and try again at the next
// save): a folder that is missing or cannot be written is no reason to end the program.
TEST_P(CreationFailureTest, AnUnwritableFolderFailsTheCreation) {
  CurrentProgramBuild = GetParam().build;
  // A plain file used as a folder makes creation fail with ENOTDIR; the missing folder gives
  // ENOENT.
  WriteTextFile(temp.Path() + "/plainfile", "x");
  for (const std::string& folder : {temp.Path() + "/missing/", temp.Path() + "/plainfile/"}) {
    // Records are cleared per folder, so each folder's counts stand alone.
    record = HookRecord{};
    SharedSettings.SetBackupFilePath(folder);
    EXPECT_FALSE(CreateBackupFile());
    // Save tries the creation again, so each folder gives two failures: two boxes on the desktop
    // and two log lines in both builds.
    Save();
    EXPECT_EQ(record.endRequests, GetParam().endsProgram ? 2 : 0) << folder;
    if (GetParam().boxExpected) {
      ASSERT_EQ(record.boxes.size(), 2u);
      EXPECT_EQ(record.boxes[0].first, MessageBoxKind::Error);
      // The quoted path is the folder followed by a dot: the file being created has a name that
      // starts with ".".
      EXPECT_THAT(record.boxes[0].second,
                  HasSubstr(std::string(ErrDayDocumentNotCreated) + " : cannot create \"" + folder + "."));
    } else {
      EXPECT_TRUE(record.boxes.empty());
    }
    EXPECT_FALSE(BackupFileExists());
  }
  // Two failed saves per folder, one line each with the system's reason; the save stops
  // at the creation step.
  const std::string log = LogText();
  for (const auto& [folder, reason] : {std::pair<std::string, std::string>{temp.Path() + "/missing/", "No such file or directory"},
                                       {temp.Path() + "/plainfile/", "Not a directory"}}) {
    const std::string start = std::string(" [ERROR] ") + ErrDayDocumentNotCreated + " : cannot create \"" + folder + ".";
    std::size_t count = 0;
    for (std::size_t pos = log.find(start); pos != std::string::npos; pos = log.find(start, pos + 1)) {
      ++count;
      // Each line is cut at its CR LF and must end in the system's reason, for example "No such
      // file or directory".
      const std::string line = log.substr(pos, log.find("\r\n", pos) - pos);
      EXPECT_THAT(line, ::testing::EndsWith("\": " + reason)) << line;
    }
    EXPECT_EQ(count, 2u) << log;
  }
  EXPECT_THAT(log, ::testing::Not(HasSubstr("ERR00606")));
}

INSTANTIATE_TEST_SUITE_P(Builds, CreationFailureTest,
                         ::testing::Values(CreationFailureCase{ProgramBuild::Desktop, true, false},
                                           CreationFailureCase{ProgramBuild::Service, false, false}));

// Opening without a created document is reported as corrupted with one box, one program-end
// request and a log line that ends after the code.
TEST_F(DayDocumentTest, OpeningWithoutACreatedDocumentIsReportedAsCorrupted) {
  OpenBackupFile();
  ASSERT_EQ(record.boxes.size(), 1u);
  EXPECT_THAT(record.boxes[0].second, ::testing::StartsWith(std::string(ErrDayDocumentCorrupted) + " : "));
  EXPECT_EQ(record.endRequests, 1);
  EXPECT_THAT(LogText(), HasSubstr(std::string("[ERROR] ") + ErrDayDocumentCorrupted + "\r\n"));
}

// A failed build keeps the day's last complete document and leaves no working file.
class BuildFailureTest : public DayDocumentTest, public ::testing::WithParamInterface<const char*> {
 protected:
  // The only cause empties the modem category's caption after filling it, which fails the build;
  // any other parameter changes nothing.
  void BreakTheBuild() {
    const std::string what = GetParam();
    if (what == "category caption") {
      FillCategory(ciPOTSModem, {"Name"}, {{"modem"}});
      Categories[ciPOTSModem].Record.Caption = "";
    }
  }
};

TEST_P(BuildFailureTest, KeepsTheLastCompleteDocument) {
  FillCategory(ciProcess, {"Name"}, {{"one"}});
  // The first save succeeds and its bytes are kept for comparison.
  Save();
  ASSERT_TRUE(record.boxes.empty());
  const std::string before = ReadTextFile(TodayFile());

  FillCategory(ciProcess, {"Name"}, {{"two"}});
  BreakTheBuild();
  Save();

  ASSERT_EQ(record.boxes.size(), 1u) << GetParam();
  EXPECT_EQ(record.boxes[0].first, MessageBoxKind::Error);
  EXPECT_THAT(record.boxes[0].second, ::testing::StartsWith(std::string(ErrDayDocumentNotSaved) + " : "));
  // The box holds more than the code and " : ", so a reason follows.
  EXPECT_GT(record.boxes[0].second.size(), std::string(ErrDayDocumentNotSaved).size() + 3);
  EXPECT_EQ(record.endRequests, 0);
  // The log line says why, as the box does.
  EXPECT_THAT(LogText(), HasSubstr("[ERROR] " + record.boxes[0].second + "\r\n"));
  // The earlier document is untouched and stays the only entry in the folder.
  EXPECT_EQ(ReadTextFile(TodayFile()), before);
  EXPECT_EQ(FolderEntries(docs).size(), 1u);
  EXPECT_TRUE(BackupFileExists());
}

// With no document of today, a failed build leaves the folder empty.
TEST_P(BuildFailureTest, WithoutAnEarlierDocumentLeavesNone) {
  BreakTheBuild();
  Save();
  EXPECT_EQ(record.boxes.size(), 1u);
  EXPECT_FALSE(BackupFileExists());
  EXPECT_TRUE(FolderEntries(docs).empty());
}

INSTANTIATE_TEST_SUITE_P(Causes, BuildFailureTest,
                         ::testing::Values("category caption"));

// The same build failure in the service build: no box and no program end, only an ERROR line.
TEST_F(DayDocumentTest, TheServiceLogsAFailedBuildWithoutABox) {
  CurrentProgramBuild = ProgramBuild::Service;
  FillCategory(ciPOTSModem, {"Name"}, {{"modem"}});
  Categories[ciPOTSModem].Record.Caption = "";
  Save();
  EXPECT_TRUE(record.boxes.empty());
  EXPECT_EQ(record.endRequests, 0);
  EXPECT_THAT(LogText(), HasSubstr(std::string("[ERROR] ") + ErrDayDocumentNotSaved + " : "));
  EXPECT_FALSE(BackupFileExists());
}

// One malformed uninstall entry or memory-array value costs that entry or value: the
// document holds everything else, and one warning line says what was left out and why.
struct LeftOutCase {
  const char* name;
  // arrange writes the malformed input through the fixture passed in.
  std::function<void(DayDocumentTest&)> arrange;
  std::vector<std::string> software;  // the DisplayName of each Installed_Software element
  const char* slots;                   // Physical_Slot
  // Compared as "[WARMING] " + line + CR LF.
  const char* line;                    // the log line's text after the level
};

// The helpers are public so that the lambdas in the cases, which get a DayDocumentTest&, can call
// them after a static_cast.
class LeftOutTest : public DayDocumentTest, public ::testing::WithParamInterface<LeftOutCase> {
 public:
  void Hive(const std::string& sections) { WriteHive(sections); }
  void Arrays(std::vector<MemoryArrayProvider::Array> arrays) { provider->arrays = std::move(arrays); }
};

// Each case runs in both builds; the same save must give no box in either.
TEST_P(LeftOutTest, TheRestIsSavedAndTheLogSaysWhatAndWhy) {
  const LeftOutCase& c = GetParam();
  for (ProgramBuild build : {ProgramBuild::Desktop, ProgramBuild::Service}) {
    CurrentProgramBuild = build;
    record.boxes.clear();
    // Only the part of the log written after this point is checked.
    const std::size_t logBefore = LogText().size();
    FillCategory(ciProcess, {"Name"}, {{"bash"}});
    WriteDrivers({"kernel/fs/ext4/ext4.ko"}, "");
    c.arrange(*this);
    Save();
    EXPECT_TRUE(record.boxes.empty()) << c.name;
    const std::string log = LogText().substr(logBefore);
    EXPECT_THAT(log, Not(HasSubstr("ERR00606"))) << c.name;
    // The first match with CR LF and the last match without it must be the same place, so the
    // warning appears once and ends its line.
    EXPECT_EQ(log.find(std::string("[WARMING] ") + c.line + "\r\n"), log.rfind(std::string("[WARMING] ") + c.line))
        << c.name;
    EXPECT_THAT(log, HasSubstr(std::string("[WARMING] ") + c.line + "\r\n")) << c.name;
    pugi::xml_document doc;
    ASSERT_TRUE(doc.load_file(TodayFile().c_str())) << c.name;
    const pugi::xml_node config = doc.child("config");
    std::vector<std::string> software;
    for (pugi::xml_node n = config.child("Installed_Software"); n; n = n.next_sibling("Installed_Software")) {
      software.push_back(n.child_value("DisplayName"));
    }
    EXPECT_EQ(software, c.software) << c.name;
    EXPECT_STREQ(config.child("Computer").child_value("Physical_Slot"), c.slots) << c.name;
    EXPECT_STREQ(config.child("Running_Services").child_value("Name"), "bash") << c.name;
    EXPECT_STREQ(config.child("Drivers").child_value("Name"), "ext4") << c.name;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Malformed, LeftOutTest,
    ::testing::Values(
        LeftOutCase{"a DisplayName that is a dword",
                    [](DayDocumentTest& t) {
                      // The middle entry is left out, and Before and After keep their order around
                      // it.
                      static_cast<LeftOutTest&>(t).Hive(std::string(UninstallSection) + "Before]\r\n\"DisplayName\"=\"Before\"\r\n" +
                                                         UninstallSection + "Odd]\r\n\"DisplayName\"=dword:00000003\r\n" +
                                                         UninstallSection + "After]\r\n\"DisplayName\"=\"After\"\r\n");
                    },
                    {"Before", "After"}, "4",
                    "Left out of the inventory: the uninstall entry \"Odd\" (its DisplayName is a dword, not a text)."},
        LeftOutCase{"a DisplayVersion that is binary data",
                    [](DayDocumentTest& t) {
                      // Only the DisplayVersion is left out; the entry is still listed.
                      static_cast<LeftOutTest&>(t).Hive(std::string(UninstallSection) + "Odd]\r\n\"DisplayName\"=\"Odd\"\r\n" +
                                                         "\"DisplayVersion\"=hex:03\r\n");
                    },
                    {"Odd"}, "4",
                    "Left out of the inventory: the DisplayVersion of the uninstall entry \"Odd\" (binary data, not a text)."},
        LeftOutCase{"a memory array too short for its device count",
                    [](DayDocumentTest& t) { static_cast<LeftOutTest&>(t).Arrays({{"3", "NULL", "1024"}}); },
                    {}, "0",
                    "Left out of the inventory: the system memory array's MemoryDevices (\"NULL\" is not a whole number)."},
        // A hive with many malformed entries names the first ten and counts the rest.
        LeftOutCase{"twelve DisplayNames that are dwords",
                    [](DayDocumentTest& t) {
                      std::string hive;
                      // Zero-padded names, Odd01 to Odd12.
                      for (int i = 1; i <= 12; ++i) {
                        hive += std::string(UninstallSection) + "Odd" + (i < 10 ? "0" : "") + std::to_string(i) +
                                "]\r\n\"DisplayName\"=dword:00000003\r\n";
                      }
                      hive += std::string(UninstallSection) + "Kept]\r\n\"DisplayName\"=\"Kept\"\r\n";
                      static_cast<LeftOutTest&>(t).Hive(hive);
                    },
                    {"Kept"}, "4",
                    [] {
                      // The static string keeps the pointer from c_str valid for as long as the
                      // case lives.
                      static std::string line = [] {
                        std::string text = "Left out of the inventory: ";
                        for (int i = 1; i <= 10; ++i) {
                          if (i > 1) text += "; ";
                          text += std::string("the uninstall entry \"Odd") + (i < 10 ? "0" : "") + std::to_string(i) +
                                  "\" (its DisplayName is a dword, not a text)";
                        }
                        // Twelve malformed entries, ten named, so 2 are counted.
                        return text + "; and 2 more, not named here.";
                      }();
                      return line.c_str();
                    }()}),
    [](const ::testing::TestParamInfo<LeftOutCase>& info) {
      std::string name;
      // Test names may hold only letters, digits and "_", so every other character becomes "_".
      for (const char* c = info.param.name; *c; ++c) name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
      return name;
    });

// A failed file step names the file and the system's reason in the log line.
TEST_F(DayDocumentTest, AFailedReplacementIsLoggedWithTheSystemsReason) {
  CurrentProgramBuild = ProgramBuild::Service;
  // A non-empty folder at the document's path makes the final rename fail with "Is a directory".
  MakeFolders(TodayFile() + "/occupied");  // a folder that no rename can replace
  Save();
  EXPECT_THAT(LogText(), HasSubstr(std::string("[ERROR] ") + ErrDayDocumentNotSaved + " : cannot replace \"" +
                                   TodayFile() + "\": Is a directory\r\n"));
  EXPECT_EQ(record.endRequests, 0);
  // The one entry is that folder; the working file was removed.
  EXPECT_EQ(FolderEntries(docs).size(), 1u);  // no working file left
}

TEST_F(DayDocumentTest, AConcurrentReaderOnlyEverSeesACompleteDocument) {
  // Two inventories of different sizes, so a torn read would show.
  std::vector<std::vector<std::string>> many;
  // 400 processes with 200-byte command lines, against one small process, so a torn read of either
  // size would be seen.
  for (int i = 0; i < 400; ++i) many.push_back({"process " + std::to_string(i), std::string(200, 'x')});
  FillCategory(ciProcess, {"Name", "CommandLine"}, many);
  Save();
  ASSERT_TRUE(BackupFileExists());

  std::atomic<bool> stop{false};
  std::atomic<int> reads{0};
  std::atomic<int> incomplete{0};
  std::thread reader([&] {
    while (!stop.load()) {
      std::string bytes;
      try {
        // A throw means the file was missing or unreadable at that moment, which counts as
        // incomplete.
        bytes = ReadTextFile(TodayFile());
      } catch (const std::exception&) {
        ++incomplete;  // the file must never be missing
        continue;
      }
      pugi::xml_document doc;
      const bool parsed = doc.load_buffer(bytes.data(), bytes.size());
      // A document that does not parse or has no Computer element is counted as incomplete.
      if (!parsed || !doc.document_element().child("Computer")) ++incomplete;
      ++reads;
    }
  });
  // Forty saves alternate between the small and the large inventory while the reader runs.
  for (int round = 0; round < 40; ++round) {
    if (round % 2 == 0) {
      FillCategory(ciProcess, {"Name"}, {{"small"}});
    } else {
      FillCategory(ciProcess, {"Name", "CommandLine"}, many);
    }
    Save();
  }
  while (reads.load() < 20) std::this_thread::yield();
  // Stopped only after at least 20 reads, so the check is not empty.
  stop = true;
  reader.join();
  EXPECT_EQ(incomplete.load(), 0);
  EXPECT_TRUE(record.boxes.empty());
  // After all the saves, no working file remains beside the document.
  EXPECT_EQ(FolderEntries(docs).size(), 1u);
}

}  // namespace
}  // namespace tallyvane
