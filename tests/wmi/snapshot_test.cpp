/*
 * Drives SnapshotWmiProvider, which answers WMI queries from an XML recording, through the
 * ordinary RunWmiQuery and GetPhysicalMemoryArrayInfo calls. A ProviderScope installs a provider
 * for its lifetime, so the queries issued inside it are routed there. Query packs each answer into
 * a Table, whose first row is a header starting with "Instance", followed by one row per instance.
 * The tests read the shipped desktop and edge-case fixtures, and snapshots written into a
 * TempFolder. They also check a parameterised set of malformed files that must leave the provider
 * unusable with one logged reason, and files that are missing, a folder, or unreadable.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <ostream>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "foundation/user_hooks.h"
#include "platform/wmi/snapshot_provider.h"
#include "tests/support/temp_folder.h"
#include "tests/wmi/fake_provider.h"

namespace tallyvane {
namespace {

using ::testing::HasSubstr;
using tallyvane::test_support::TempFolder;
using wmi::SnapshotWmiProvider;
using wmi::test_support::ProviderScope;
using wmi::test_support::Schema;

// TALLYVANE_SNAPSHOT_FIXTURES must be defined when compiling; its folder holds desktop.xml and
// edge_case.xml.
const std::string fixtures = TALLYVANE_SNAPSHOT_FIXTURES;

// A query's table with its cells found by row and property name.
struct Table {
  // RunWmiQuery's return value: the class's property count when rows come back (53 for
  // Win32_CacheMemory), 0 for a recorded class without instances, and -1 for a class the snapshot
  // does not record or an unusable provider.
  int result = 0;
  // Number of instances; rows then holds this many plus one header row.
  int instances = 0;
  // rows[0] is the header and rows[k] is instance k; both are empty when there are no instances.
  T2DimStrArray rows;

  // Matches the column name exactly, starting at 1 to skip the Instance column, so row 1 is the
  // first instance. ADD_FAILURE is used rather than an assertion because the function returns a
  // value; the empty result lets the test go on.
  std::string Cell(std::size_t row, const std::string& property) const {
    const auto& header = rows.at(0);
    for (std::size_t j = 1; j < header.size(); ++j) {
      if (header[j] == property) return rows.at(row).at(j);
    }
    ADD_FAILURE() << "no column " << property;
    return {};
  }
};

// Always queries the local machine "." in root\CIMV2 with the two empty arguments; the installed
// provider decides the answer.
Table Query(const std::string& className) {
  Table table;
  table.result = RunWmiQuery(".", "root\\CIMV2", "", "", className, table.rows, table.instances);
  return table;
}

std::string Snapshot(const std::string& body) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<wmi-snapshot>\n" + body + "\n</wmi-snapshot>\n";
}

// ---- The shipped fixtures ----

const char* const collectedClasses[] = {
    "Win32_OperatingSystem", "Win32_Process", "Win32_BIOS", "Win32_Processor",
    "Win32_CacheMemory", "Win32_PhysicalMemory", "Win32_DiskDrive", "Win32_LogicalDisk",
    "Win32_CDROMDrive", "Win32_FloppyDrive", "Win32_TapeDrive", "Win32_BaseBoard",
    "Win32_DesktopMonitor", "Win32_VideoController", "Win32_SoundDevice", "Win32_NetworkAdapter",
    "Win32_POTSModem", "Win32_Keyboard", "Win32_PointingDevice", "Win32_Printer", "Win32_Bus",
    "Win32_SystemSlot", "Win32_1394Controller", "Win32_IDEController", "Win32_USBController",
    "Win32_SCSIController", "Win32_PCMCIAController", "Win32_SerialPort", "Win32_ParallelPort",
    "Win32_Battery"};

// Every one of the 30 collected classes must answer without failing. A class with instances must
// fill one column per schema property and one row per instance plus the header. At least 24 of
// them must have instances in this fixture.
TEST(DesktopSnapshot, AnswersEveryCollectedClass) {
  auto provider = std::make_shared<SnapshotWmiProvider>(fixtures + "/desktop.xml");
  ASSERT_TRUE(provider->IsUsable()) << provider->FailureReason();
  ProviderScope scope(provider);
  int withInstances = 0;
  for (const char* className : collectedClasses) {
    SCOPED_TRACE(className);
    const Table table = Query(className);
    ASSERT_GE(table.result, 0);
    if (table.instances > 0) {
      ++withInstances;
      EXPECT_EQ(static_cast<std::size_t>(table.result), Schema(className).Properties.size());
      EXPECT_EQ(table.rows.size(), static_cast<std::size_t>(table.instances) + 1);
    }
  }
  EXPECT_GE(withInstances, 24);
}

TEST(DesktopSnapshot, ReadsAsATypicalWindowsDesktop) {
  ProviderScope scope(std::make_shared<SnapshotWmiProvider>(fixtures + "/desktop.xml"));

  const Table os = Query("Win32_OperatingSystem");
  ASSERT_EQ(os.instances, 1);
  EXPECT_EQ(os.Cell(1, "Caption"), "Microsoft Windows 10 Pro");
  EXPECT_EQ(os.Cell(1, "MaxNumberOfProcesses"), "4294967295");  // beyond signed 32 bits
  EXPECT_EQ(os.Cell(1, "LastBootUpTime"), "20240513073501.500000+120");
  // A null value reads as the text NULL, while Description holds an empty string, which stays
  // empty.
  EXPECT_EQ(os.Cell(1, "CSDVersion"), "NULL");
  EXPECT_EQ(os.Cell(1, "Primary"), "True");
  EXPECT_EQ(os.Cell(1, "Description"), "");

  const Table bios = Query("Win32_BIOS");
  // Array elements are joined with "|".
  EXPECT_EQ(bios.Cell(1, "BIOSVersion"), "ALASKA - 1072009|1401|American Megatrends - 50013");

  const Table floppy = Query("Win32_FloppyDrive");
  // A class recorded with no instances is a success with no rows, unlike an unrecorded class,
  // which gives -1.
  EXPECT_EQ(floppy.result, 0);
  EXPECT_EQ(floppy.instances, 0);
  EXPECT_TRUE(floppy.rows.empty());

  const Table cdrom = Query("Win32_CDROMDrive");
  EXPECT_EQ(cdrom.Cell(1, "TransferRate"), "-1");
  EXPECT_EQ(cdrom.Cell(1, "Drive"), "E:");

  // The cache's documented columns that the recording does not hold read NULL, first in
  // the row as WMI lists them.
  const Table cache = Query("Win32_CacheMemory");
  // The row has all 53 schema columns, although the recording holds fewer of them.
  ASSERT_EQ(cache.result, 53);
  ASSERT_EQ(cache.instances, 3);
  // Takes the Instance column and the first eight property columns to check their order.
  const std::vector<std::string> header(cache.rows[0].begin(), cache.rows[0].begin() + 9);
  EXPECT_EQ(header, (std::vector<std::string>{"Instance", "Access", "AdditionalErrorData", "Associativity",
                                               "Availability", "BlockSize", "CacheSpeed", "CacheType",
                                               "Caption"}));
  for (const char* property : {"Access", "AdditionalErrorData", "Associativity", "CacheType"}) {
    EXPECT_EQ(cache.Cell(1, property), "NULL") << property;
  }
  EXPECT_EQ(cache.Cell(1, "Caption"), "Cache Memory");

  const Table memory = Query("Win32_PhysicalMemory");
  ASSERT_EQ(memory.instances, 2);
  EXPECT_EQ(memory.Cell(1, "Capacity"), "17179869184");
  // Trailing blanks in a value are kept, not trimmed.
  EXPECT_EQ(memory.Cell(2, "PartNumber"), "KF3200C16D4/16GX   ");

  int devices = 0;
  std::int64_t capacity = 0;
  // Both outputs are filled from the recorded Win32_PhysicalMemoryArray data.
  GetPhysicalMemoryArrayInfo(devices, capacity);
  EXPECT_EQ(devices, 4);
  EXPECT_EQ(capacity, 134217728);
}

// The edge-case fixture holds two operating systems, escaped XML characters, non-ASCII text, tabs
// and CR LF, empty and null arrays, blank-padded texts, and the largest 64-bit values. Each must
// come back exactly as recorded.
TEST(EdgeCaseSnapshot, KeepsEveryAwkwardValue) {
  auto provider = std::make_shared<SnapshotWmiProvider>(fixtures + "/edge_case.xml");
  ASSERT_TRUE(provider->IsUsable()) << provider->FailureReason();
  ProviderScope scope(provider);

  const Table os = Query("Win32_OperatingSystem");
  ASSERT_EQ(os.instances, 2);
  EXPECT_EQ(os.Cell(2, "Primary"), "False");
  EXPECT_EQ(os.Cell(1, "CurrentTimeZone"), "-300");
  EXPECT_EQ(os.Cell(1, "Organization"), "Lab <Research> & Development");
  EXPECT_EQ(os.Cell(1, "RegisteredUser"), "Zo\u00eb M\u00fcller & S\u00f8n");
  EXPECT_EQ(os.Cell(1, "Description"), "Lab machine\tbench 4");
  EXPECT_EQ(os.Cell(1, "MUILanguages"), "en-US|de-DE|ja-JP");
  EXPECT_EQ(os.Cell(2, "MUILanguages"), "");  // an empty array
  EXPECT_EQ(os.Cell(2, "Caption"), "Microsoft Windows 7 Professional ");

  EXPECT_EQ(Query("Win32_BIOS").instances, 2);
  // Each Query call runs a fresh query. A null array reads NULL, while an empty array reads as the
  // empty text.
  EXPECT_EQ(Query("Win32_BIOS").Cell(2, "BIOSVersion"), "NULL");

  const Table nics = Query("Win32_NetworkAdapter");
  EXPECT_EQ(nics.Cell(1, "NetConnectionStatus"), "NULL");
  EXPECT_EQ(nics.Cell(2, "NetConnectionStatus"), "0");
  // The largest signed 64-bit value keeps its full decimal text.
  EXPECT_EQ(nics.Cell(2, "Speed"), "9223372036854775807");

  const Table memory = Query("Win32_PhysicalMemory");
  ASSERT_EQ(memory.instances, 3);
  EXPECT_EQ(memory.Cell(2, "Capacity"), "NULL");
  EXPECT_EQ(memory.Cell(3, "MemoryType"), "11");  // flash
  EXPECT_EQ(memory.Cell(3, "BankLabel"), "SYSTEM ROM");

  const Table disks = Query("Win32_DiskDrive");
  EXPECT_EQ(disks.Cell(1, "MediaType"), "Fixed hard disk media");
  EXPECT_EQ(disks.Cell(1, "SerialNumber"), "            9VY2JL1Q");
  EXPECT_EQ(disks.Cell(1, "Signature"), "4294967295");
  EXPECT_EQ(Query("Win32_CDROMDrive").Cell(1, "MediaLoaded"), "True");

  const Table printers = Query("Win32_Printer");
  EXPECT_EQ(printers.Cell(1, "Comment"), "Line one\r\nLine two\twith tab");
  EXPECT_EQ(printers.Cell(1, "Location"), "Building <B> & Annex");
  EXPECT_EQ(printers.Cell(1, "WinPublished"), "True");
  EXPECT_EQ(printers.Cell(2, "PaperSizesSupported"), "");

  const Table processes = Query("Win32_Process");
  EXPECT_EQ(processes.Cell(3, "PageFaults"), "3000000000");
  // The largest unsigned 64-bit value also survives exactly.
  EXPECT_EQ(processes.Cell(3, "KernelModeTime"), "18446744073709551615");
  EXPECT_EQ(processes.Cell(4, "Name"), "odd name\r\nwith line end.exe");

  // A value of blanks only is kept as it is.
  EXPECT_EQ(Query("Win32_SCSIController").Cell(1, "HardwareVersion"), "  ");
  EXPECT_EQ(Query("Win32_BaseBoard").Cell(1, "Depth"), "9.6");
  EXPECT_EQ(Query("Win32_1394Controller").result, -1);  // not recorded

  int devices = 0;
  std::int64_t capacity = 0;
  GetPhysicalMemoryArrayInfo(devices, capacity);  // the flash array comes first
  EXPECT_EQ(devices, 2);
  EXPECT_EQ(capacity, 4294967295);
}

// ---- Reading values ----

TEST(SnapshotReading, ValuesFollowTheirTypes) {
  // A hand-written snapshot shows how the reader treats each form of property element. The class
  // name is matched ignoring case. CDATA and character references are decoded. An empty item keeps
  // its place in the joined array. Boolean spellings are normalised. null="true" and a left-out
  // property both read NULL, while an element with no content reads as the empty text.
  TempFolder folder;
  const std::string file = folder.Write("values.xml", Snapshot(R"(
  <class name="win32_networkadapter">
    <instance>
      <property name="Name"><![CDATA[Adapter <1> & co]]></property>
      <property name="NetworkAddresses"><item>10.0.0.5</item><item></item><item>fe80::1</item></property>
      <property name="MaxSpeed">18446744073709551615</property>
      <property name="NetEnabled">TRUE</property>
      <property name="Installed">false</property>
      <property name="Index">4294967295</property>
      <property name="Description" null="true"/>
      <property name="PowerManagementCapabilities"/>
      <property name="ProductName">   </property>
      <property name="Caption" null="false">Line&#13;&#10;end</property>
      <property name="timeoflastreset">20240513073501.500000+120</property>
    </instance>
  </class>
  <class name="Win32_TapeDrive"/>)"));
  // IsUsable is not checked here; the result of 40 below shows that the file loaded.
  ProviderScope scope(std::make_shared<SnapshotWmiProvider>(file));

  const Table table = Query("Win32_NetworkAdapter");
  ASSERT_EQ(table.result, 40);
  EXPECT_EQ(table.Cell(1, "Name"), "Adapter <1> & co");
  // The empty middle item yields the empty text between two separators.
  EXPECT_EQ(table.Cell(1, "NetworkAddresses"), "10.0.0.5||fe80::1");
  EXPECT_EQ(table.Cell(1, "MaxSpeed"), "18446744073709551615");
  // "TRUE" and "false" are accepted in any case and shown as True and False.
  EXPECT_EQ(table.Cell(1, "NetEnabled"), "True");
  EXPECT_EQ(table.Cell(1, "Installed"), "False");
  EXPECT_EQ(table.Cell(1, "Index"), "4294967295");
  EXPECT_EQ(table.Cell(1, "Description"), "NULL");
  EXPECT_EQ(table.Cell(1, "DeviceID"), "NULL");  // left out
  EXPECT_EQ(table.Cell(1, "PowerManagementCapabilities"), "");
  EXPECT_EQ(table.Cell(1, "ProductName"), "   ");
  EXPECT_EQ(table.Cell(1, "Caption"), "Line\r\nend");
  // Property names in the file are matched ignoring case, and the header shows the schema's
  // spelling.
  EXPECT_EQ(table.Cell(1, "TimeOfLastReset"), "20240513073501.500000+120");

  const Table tape = Query("Win32_TapeDrive");
  // A self-closing class element records the class with no instances.
  EXPECT_EQ(tape.result, 0);
  EXPECT_TRUE(tape.rows.empty());
  EXPECT_EQ(Query("Win32_Battery").result, -1);  // not recorded
}

// ---- Bad snapshots ----

struct BadSnapshot {
  // The file content, a label that names the test, and a substring that both FailureReason and the
  // logged message must contain.
  const char* label;
  std::string content;
  const char* reason;
};

class SnapshotRejected : public ::testing::TestWithParam<BadSnapshot> {};

// Each malformed file must make the provider unusable. Every query through it must fail, and the
// reason must be logged once, not once per query. The hook collects messages into a local vector.
TEST_P(SnapshotRejected, EveryQueryFailsAndTheReasonIsLoggedOnce) {
  const BadSnapshot& bad = GetParam();
  TempFolder folder;
  const std::string file = folder.Write("bad.xml", bad.content);
  std::vector<std::pair<std::string, int>> logged;
  // Replaces the process-wide log hook for this test only.
  Hooks().WriteLog = [&](const std::string& message, int level) { logged.emplace_back(message, level); };

  auto provider = std::make_shared<SnapshotWmiProvider>(file);
  EXPECT_FALSE(provider->IsUsable());
  EXPECT_THAT(provider->FailureReason(), HasSubstr(bad.reason));
  {
    ProviderScope scope(provider);
    EXPECT_EQ(Query("Win32_BIOS").result, -1);
    EXPECT_EQ(Query("Win32_Keyboard").result, -1);
    // Win32_BIOS is queried a second time to show that repeating a query adds no log entry.
    EXPECT_EQ(Query("Win32_BIOS").result, -1);
  }
  // The hook is cleared before the assertions below, so a failing assertion cannot leave the hook
  // pointing at the local vector.
  Hooks().WriteLog = nullptr;
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_THAT(logged[0].first, HasSubstr(file));
  EXPECT_THAT(logged[0].first, HasSubstr(bad.reason));
  // The single message must carry level 5.
  EXPECT_EQ(logged[0].second, 5);
}

// Lets a label such as "class twice" name its test.
std::string TestName(std::string label) {
  // Test names may hold only letters, digits and underscores; "class twice" becomes "class_twice".
  for (char& c : label) {
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  }
  return label;
}

// googletest prints the parameter with this in failure messages, showing the label instead of the
// raw file content.
void PrintTo(const BadSnapshot& bad, std::ostream* out) { *out << bad.label; }

// A minimal valid class, so that in each case only the part added to it is at fault.
const std::string goodBios = "<class name=\"Win32_BIOS\"><instance><property name=\"Name\">x</property></instance></class>";

INSTANTIATE_TEST_SUITE_P(
    Cases, SnapshotRejected,
    ::testing::Values(
        BadSnapshot{"empty file", "", "not well-formed XML"},
        BadSnapshot{"truncated", Snapshot(goodBios).substr(0, 80), "not well-formed XML"},
        BadSnapshot{"mismatched end tag", Snapshot("<class name=\"Win32_BIOS\"><instance><property name=\"Name\">A</propery></instance></class>"),
                    "line 3: not well-formed XML"},
        BadSnapshot{"wrong root", "<inventory/>", "root element is \"inventory\""},
        BadSnapshot{"unknown class", Snapshot(goodBios + "<class name=\"Win32_Fan\"/>"), "unknown class \"Win32_Fan\""},
        BadSnapshot{"class twice", Snapshot(goodBios + "\n<class name=\"win32_bios\"/>"), "line 4: class Win32_BIOS is recorded twice"},
        BadSnapshot{"unknown property", Snapshot("<class name=\"Win32_BIOS\"><instance><property name=\"Fan\">1</property></instance></class>"),
                    "Win32_BIOS has no property \"Fan\""},
        BadSnapshot{"property twice", Snapshot("<class name=\"Win32_BIOS\"><instance><property name=\"Name\">a</property><property name=\"Name\">b</property></instance></class>"),
                    "property Name is recorded twice"},
        BadSnapshot{"integer out of range", Snapshot("<class name=\"Win32_Keyboard\"><instance><property name=\"NumberOfFunctionKeys\">65536</property></instance></class>"),
                    "\"65536\" is not a valid value of NumberOfFunctionKeys"},
        BadSnapshot{"negative unsigned", Snapshot("<class name=\"Win32_Keyboard\"><instance><property name=\"LastErrorCode\">-1</property></instance></class>"),
                    "\"-1\" is not a valid value"},
        BadSnapshot{"two signs", Snapshot("<class name=\"Win32_OperatingSystem\"><instance><property name=\"CurrentTimeZone\">+-60</property></instance></class>"),
                    "\"+-60\" is not a valid value of CurrentTimeZone"},
        BadSnapshot{"not a number", Snapshot("<class name=\"Win32_Keyboard\"><instance><property name=\"Availability\"> 3</property></instance></class>"),
                    "\" 3\" is not a valid value"},
        BadSnapshot{"not a Boolean", Snapshot("<class name=\"Win32_Keyboard\"><instance><property name=\"IsLocked\">yes</property></instance></class>"),
                    "\"yes\" is not a Boolean"},
        BadSnapshot{"not a real", Snapshot("<class name=\"Win32_BaseBoard\"><instance><property name=\"Depth\">1,5</property></instance></class>"),
                    "\"1,5\" is not a valid value of Depth"},
        BadSnapshot{"real32 out of range", Snapshot("<class name=\"Win32_BaseBoard\"><instance><property name=\"Width\">1e39</property></instance></class>"),
                    "\"1e39\" is not a valid value of Width"},
        BadSnapshot{"items in a scalar", Snapshot("<class name=\"Win32_BIOS\"><instance><property name=\"Name\"><item>x</item></property></instance></class>"),
                    "Name is not an array"},
        BadSnapshot{"text in an array", Snapshot("<class name=\"Win32_BIOS\"><instance><property name=\"BIOSVersion\">x</property></instance></class>"),
                    "unexpected text inside \"BIOSVersion\""},
        BadSnapshot{"null with content", Snapshot("<class name=\"Win32_BIOS\"><instance><property name=\"Name\" null=\"true\">x</property></instance></class>"),
                    "a null property has no content"},
        BadSnapshot{"stray element", Snapshot("<class name=\"Win32_BIOS\"><object/></class>"), "unexpected element \"object\""}),
    [](const ::testing::TestParamInfo<BadSnapshot>& info) { return TestName(info.param.label); });

// The recorded cache columns land in their places in the full 53-column row. The two-item
// AdditionalErrorData joins to "1|255", and an unrecorded column reads NULL.
TEST(SnapshotFile, RecordsTheCacheColumnsOfTheFullPropertySet) {
  TempFolder folder;
  const std::string file = folder.Write(
      "cache.xml", Snapshot("<class name=\"Win32_CacheMemory\"><instance>"
                            "<property name=\"Access\">3</property>"
                            "<property name=\"AdditionalErrorData\"><item>1</item><item>255</item></property>"
                            "<property name=\"BlockSize\">1024</property>"
                            "<property name=\"CacheType\">4</property>"
                            "</instance></class>"));
  auto provider = std::make_shared<SnapshotWmiProvider>(file);
  ASSERT_TRUE(provider->IsUsable()) << provider->FailureReason();
  ProviderScope scope(provider);
  const Table cache = Query("Win32_CacheMemory");
  ASSERT_EQ(cache.instances, 1);
  EXPECT_EQ(cache.Cell(1, "Access"), "3");
  EXPECT_EQ(cache.Cell(1, "AdditionalErrorData"), "1|255");
  EXPECT_EQ(cache.Cell(1, "BlockSize"), "1024");
  EXPECT_EQ(cache.Cell(1, "CacheType"), "4");
  EXPECT_EQ(cache.Cell(1, "Associativity"), "NULL");
}

// Enumerate, called directly, also fails on an unusable provider and leaves the output vector
// empty.
TEST(SnapshotFile, MissingFileIsRejected) {
  TempFolder folder;
  SnapshotWmiProvider provider(folder.Path() + "/none.xml");
  EXPECT_FALSE(provider.IsUsable());
  EXPECT_THAT(provider.FailureReason(), HasSubstr("does not exist"));
  std::vector<wmi::WmiInstance> instances;
  EXPECT_FALSE(provider.Enumerate(Schema("Win32_BIOS"), instances));
  EXPECT_TRUE(instances.empty());
}

// A folder path exists but cannot be read as a file.
TEST(SnapshotFile, FolderIsRejected) {
  TempFolder folder;
  SnapshotWmiProvider provider(folder.Path());
  EXPECT_FALSE(provider.IsUsable());
  EXPECT_THAT(provider.FailureReason(), HasSubstr("cannot be read"));
}

TEST(SnapshotFile, UnreadableFileIsRejected) {
  TempFolder folder;
  const std::string file = folder.Write("locked.xml", Snapshot(goodBios));
  // Removing every permission normally makes the file unopenable.
  std::filesystem::permissions(file, std::filesystem::perms::none);
  // Some accounts can still open the file, so the test is skipped when the read succeeds anyway.
  if (std::ifstream(file).good()) GTEST_SKIP() << "running with rights that read any file";
  SnapshotWmiProvider provider(file);
  EXPECT_FALSE(provider.IsUsable());
  EXPECT_THAT(provider.FailureReason(), HasSubstr("cannot be opened"));
}

}  // namespace
}  // namespace tallyvane
