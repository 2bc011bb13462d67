// The ten system classes, read by the real provider through RunWmiQuery from fixture
// trees (desktop, laptop, bare VM, damaged firmware tables) and from this machine.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <map>

#include "fixture_tree.h"
#include "fixtures.h"
#include "platform/linux/machine_provider.h"
#include "platform/linux/mapping.h"
#include "platform/linux/os.h"
#include "platform/wmi/wmi.h"

namespace tallyvane::machine {
namespace {

using test_support::FixtureTree;

// The classes that the desktop and this-machine tests walk through, in the order they are queried.
const char* const kClasses[] = {
    "Win32_OperatingSystem", "Win32_Process",        "Win32_BIOS",
    "Win32_BaseBoard",       "Win32_Processor",      "Win32_CacheMemory",
    "Win32_PhysicalMemory",  "Win32_PhysicalMemoryArray", "Win32_SystemSlot",
    "Win32_Battery",
};

// Result and Instances start at -2, so a query that never sets them stands apart from the 0 and -1
// the tests look for. Unlike Cell, operator() also searches column 0, and at() throws
// std::out_of_range when instance n has no row.
struct Answer {
  int Result = -2;
  int Instances = -2;
  T2DimStrArray Table;
  // The value text of a property of instance n (1-based), by the header row.
  std::string operator()(int n, const std::string& property) const {
    // Marker text instead of a failure makes the mismatch show in the EXPECT_EQ that made the
    // lookup.
    if (Table.empty()) return "<no table>";
    for (std::size_t j = 0; j < Table[0].size(); ++j) {
      if (Table[0][j] == property) return Table.at(static_cast<std::size_t>(n)).at(j);
    }
    return "<no property " + property + ">";
  }
};

class SystemClasses : public ::testing::Test {
 protected:
  // The provider serves every later Query of the test, and TearDown removes it so that the next
  // test starts with none.
  void Use(const std::string& root) { wmi::SetWmiProvider(std::make_shared<MachineWmiProvider>(SysRoot(root))); }
  void TearDown() override { wmi::SetWmiProvider(nullptr); }
  // Result is what RunWmiQuery returns: with instances it is the property count, and with none it
  // is 0 and the table stays empty.
  static Answer Query(const std::string& className) {
    Answer a;
    a.Result = RunWmiQuery(".", "root\\CIMV2", "", "", className, a.Table, a.Instances);
    return a;
  }
  // Every instance row holds the schema's properties in the schema's order.
  static void ExpectSchemaLayout(const std::string& className, const Answer& a) {
    const wmi::WmiClassSchema* schema = wmi::FindWmiClassSchema(className);
    ASSERT_NE(schema, nullptr);
    // The result counts columns, not rows: a schema of 20 properties gives Result 20 and rows of
    // 21 cells.
    ASSERT_EQ(a.Result, static_cast<int>(schema->Properties.size())) << className;
    // One header row sits above one row per instance.
    ASSERT_EQ(a.Table.size(), static_cast<std::size_t>(a.Instances) + 1);
    EXPECT_EQ(a.Table[0][0], "Instance");
    for (std::size_t j = 0; j < schema->Properties.size(); ++j) {
      EXPECT_EQ(a.Table[0][j + 1], schema->Properties[j].Name) << className;
    }
    // The header row is checked too, since it also carries the Instance column.
    for (const auto& row : a.Table) EXPECT_EQ(row.size(), schema->Properties.size() + 1);
  }
  // The memory totals as the memory loader computes them from the result table.
  static std::pair<int, long long> MemoryTotals(const Answer& a) {
    int slots = 0;
    long long total = 0;
    for (int n = 1; n <= a.Instances; ++n) {
      const std::string type = a(n, "MemoryType");
      if (type == "10" || type == "11" || type == "12" || type == "13" || type == "14") continue;
      ++slots;
      char* end = nullptr;
      const std::string capacity = a(n, "Capacity");
      const long long v = std::strtoll(capacity.c_str(), &end, 10);
      // The text was a number only if parsing moved past its start and stopped at the terminator;
      // "12a" stops at 'a' and is not added.
      if (end != capacity.c_str() && *end == '\0') total += v;
    }
    return {slots, total};
  }
};

TEST_F(SystemClasses, DesktopAnswersEveryClassInSchemaLayout) {
  FixtureTree tree;
  test_support::BuildDesktop(tree);
  Use(tree.Root());
  // Instance counts per class for the desktop fixture; a class missing from this map would make
  // at() throw.
  const std::map<std::string, int> expected = {
      {"Win32_OperatingSystem", 1}, {"Win32_Process", 3},       {"Win32_BIOS", 1},
      {"Win32_BaseBoard", 1},       {"Win32_Processor", 1},     {"Win32_CacheMemory", 3},
      {"Win32_PhysicalMemory", 2},  {"Win32_PhysicalMemoryArray", 1}, {"Win32_SystemSlot", 2},
      {"Win32_Battery", 0},
  };
  for (const char* className : kClasses) {
    const Answer a = Query(className);
    EXPECT_EQ(a.Instances, expected.at(className)) << className;
    // A class with no instances has no header row either, so the layout check does not apply to
    // it.
    if (a.Instances == 0) {
      EXPECT_EQ(a.Result, 0) << className;
      EXPECT_TRUE(a.Table.empty());
    } else {
      ExpectSchemaLayout(className, a);
    }
  }
}

TEST_F(SystemClasses, DesktopOperatingSystem) {
  FixtureTree tree;
  test_support::BuildDesktop(tree);
  Use(tree.Root());
  const Answer os = Query("Win32_OperatingSystem");
  EXPECT_EQ(os(1, "Caption"), "Debian GNU/Linux 12 (bookworm)");
  EXPECT_EQ(os(1, "Version"), "6.1.0-18-amd64");
  EXPECT_EQ(os(1, "CSName"), "desk01");
  EXPECT_EQ(os(1, "OSType"), "36");
  EXPECT_EQ(os(1, "OSArchitecture"), "64-bit");
  // Kilobytes, as /proc/meminfo gives them.
  EXPECT_EQ(os(1, "TotalVisibleMemorySize"), "32768000");
  EXPECT_EQ(os(1, "FreePhysicalMemory"), "20000000");
  // Virtual memory is physical memory plus swap, 32768000 + 2097148 kilobytes.
  EXPECT_EQ(os(1, "TotalVirtualMemorySize"), std::to_string(32768000 + 2097148));
  EXPECT_EQ(os(1, "FreeSpaceInPagingFiles"), "2000000");
  EXPECT_EQ(os(1, "NumberOfProcesses"), "4");  // the folders of /proc, the vanished one too
  EXPECT_EQ(os(1, "MaxNumberOfProcesses"), "4194304");
  EXPECT_EQ(os(1, "LastBootUpTime"), CimDateTime(test_support::kBootTime));
  EXPECT_EQ(os(1, "DataExecutionPrevention_Available"), "True");
  EXPECT_EQ(os(1, "Primary"), "True");
  // The offset is computed for the present moment, so the expected value follows this machine's
  // zone and daylight time.
  EXPECT_EQ(os(1, "CurrentTimeZone"), std::to_string(LocalUtcOffsetMinutes(std::time(nullptr))));
  const std::string now = os(1, "LocalDateTime");
  // A CIM datetime is 14 digits, a dot, six fraction digits, a sign and three offset digits: 25
  // characters, with the dot at 14 and the sign at 21.
  ASSERT_EQ(now.size(), 25u);
  EXPECT_EQ(now[14], '.');
  EXPECT_TRUE(now[21] == '+' || now[21] == '-');
  EXPECT_EQ(os(1, "RegisteredUser"), "NULL");
}

TEST_F(SystemClasses, DesktopProcesses) {
  FixtureTree tree;
  test_support::BuildDesktop(tree);
  Use(tree.Root());
  const Answer p = Query("Win32_Process");
  ASSERT_EQ(p.Instances, 3);
  // Clock ticks per second; process times are counted in ticks, and WMI gives them in units of 100
  // ns.
  const long ticks = ::sysconf(_SC_CLK_TCK);
  // init: every field readable.
  EXPECT_EQ(p(1, "ProcessId"), "1");
  EXPECT_EQ(p(1, "Handle"), "1");
  EXPECT_EQ(p(1, "Name"), "systemd");
  EXPECT_EQ(p(1, "Caption"), "systemd");
  EXPECT_EQ(p(1, "CommandLine"), "/sbin/init splash");
  EXPECT_EQ(p(1, "ExecutablePath"), "/usr/lib/systemd/systemd");
  EXPECT_EQ(p(1, "HandleCount"), "3");
  EXPECT_EQ(p(1, "ParentProcessId"), "0");
  EXPECT_EQ(p(1, "ThreadCount"), "1");
  EXPECT_EQ(p(1, "PageFaults"), "5100");
  EXPECT_EQ(p(1, "WorkingSetSize"), std::to_string(12000ull * 1024));
  EXPECT_EQ(p(1, "PeakWorkingSetSize"), "13000");
  EXPECT_EQ(p(1, "VirtualSize"), "174000000");
  EXPECT_EQ(p(1, "PageFileUsage"), "8");
  // At 100 ticks per second, 250 ticks is 2.5 s, which is 25000000 units of 100 ns.
  EXPECT_EQ(p(1, "KernelModeTime"), std::to_string(250ull * 10000000 / static_cast<unsigned long long>(ticks)));
  EXPECT_EQ(p(1, "UserModeTime"), std::to_string(150ull * 10000000 / static_cast<unsigned long long>(ticks)));
  EXPECT_EQ(p(1, "ReadTransferCount"), "1000");
  EXPECT_EQ(p(1, "WriteOperationCount"), "40");
  EXPECT_EQ(p(1, "Priority"), "8");
  // The start time in ticks after boot becomes whole seconds plus microseconds: at 100 ticks per
  // second, 250 ticks is boot + 2 s and 500000 µs.
  EXPECT_EQ(p(1, "CreationDate"),
            CimDateTime(test_support::kBootTime + 250 / ticks, static_cast<long>(250 % ticks * 1000000 / ticks)));
  EXPECT_EQ(p(1, "CSName"), "desk01");
  // The kernel thread has no command line and no program file.
  EXPECT_EQ(p(2, "Name"), "kthreadd");
  EXPECT_EQ(p(2, "CommandLine"), "NULL");
  EXPECT_EQ(p(2, "ExecutablePath"), "NULL");
  // Another user's process: what it hides is null, what it shows is there.
  EXPECT_EQ(p(3, "ProcessId"), "42");
  // The name holds spaces and parentheses of its own and still comes back whole.
  EXPECT_EQ(p(3, "Name"), "my (odd) name");
  EXPECT_EQ(p(3, "CommandLine"), "worker --fast");
  EXPECT_EQ(p(3, "ExecutablePath"), "NULL");
  EXPECT_EQ(p(3, "HandleCount"), "NULL");
  EXPECT_EQ(p(3, "ReadOperationCount"), "NULL");
  EXPECT_EQ(p(3, "Priority"), "24");  // real-time policy
  EXPECT_EQ(p(3, "ThreadCount"), "4");
}

TEST_F(SystemClasses, DesktopFirmwareBoardAndProcessor) {
  FixtureTree tree;
  test_support::BuildDesktop(tree);
  Use(tree.Root());
  const Answer bios = Query("Win32_BIOS");
  EXPECT_EQ(bios(1, "Manufacturer"), "American Megatrends Inc.");
  EXPECT_EQ(bios(1, "SMBIOSBIOSVersion"), "1.20");
  EXPECT_EQ(bios(1, "BIOSVersion"), "1.20");
  // The firmware date becomes a CIM datetime at midnight with offset +000.
  EXPECT_EQ(bios(1, "ReleaseDate"), "20190312000000.000000+000");
  EXPECT_EQ(bios(1, "SerialNumber"), "SYS-SERIAL-123");
  EXPECT_EQ(bios(1, "SMBIOSMajorVersion"), "3");
  EXPECT_EQ(bios(1, "SMBIOSMinorVersion"), "2");
  EXPECT_EQ(bios(1, "SMBIOSPresent"), "True");
  // Several values come back in one cell, joined with '|'.
  EXPECT_EQ(bios(1, "BiosCharacteristics"), "4|7|9|11|15|16|32|33|42|43");

  const Answer board = Query("Win32_BaseBoard");
  EXPECT_EQ(board(1, "Manufacturer"), "Contoso Boards");
  EXPECT_EQ(board(1, "Product"), "B360-PRO");
  EXPECT_EQ(board(1, "Version"), "Rev 1.02");
  EXPECT_EQ(board(1, "SerialNumber"), "BOARD-SN-9");
  EXPECT_EQ(board(1, "HostingBoard"), "True");
  EXPECT_EQ(board(1, "Replaceable"), "True");
  EXPECT_EQ(board(1, "Removable"), "False");

  const Answer cpu = Query("Win32_Processor");
  ASSERT_EQ(cpu.Instances, 1);  // the empty second socket is no processor
  EXPECT_EQ(cpu(1, "Name"), "Intel(R) Core(TM) i7-8700 CPU @ 3.20GHz");
  EXPECT_EQ(cpu(1, "Caption"), "Intel64 Family 6 Model 158 Stepping 10");
  EXPECT_EQ(cpu(1, "Manufacturer"), "GenuineIntel");
  EXPECT_EQ(cpu(1, "Family"), "198");
  EXPECT_EQ(cpu(1, "Architecture"), "9");
  EXPECT_EQ(cpu(1, "UpgradeMethod"), "50");
  EXPECT_EQ(cpu(1, "ProcessorId"), "BFEBFBFF000906EA");
  EXPECT_EQ(cpu(1, "SocketDesignation"), "LGA1151");
  EXPECT_EQ(cpu(1, "L2CacheSize"), "1536");   // from the firmware's cache structures
  EXPECT_EQ(cpu(1, "L3CacheSize"), "12288");
  EXPECT_EQ(cpu(1, "NumberOfCores"), "2");    // what the kernel runs on
  EXPECT_EQ(cpu(1, "NumberOfLogicalProcessors"), "4");
  EXPECT_EQ(cpu(1, "MaxClockSpeed"), "4600");
  EXPECT_EQ(cpu(1, "CurrentClockSpeed"), "3200");
  EXPECT_EQ(cpu(1, "ExtClock"), "100");
  EXPECT_EQ(cpu(1, "CurrentVoltage"), "10");
  EXPECT_EQ(cpu(1, "VoltageCaps"), "NULL");
  // Revision packs the model and the stepping: 158 * 256 + 10 = 40458.
  EXPECT_EQ(cpu(1, "Revision"), std::to_string(158 * 256 + 10));
  EXPECT_EQ(cpu(1, "Level"), "6");
  EXPECT_EQ(cpu(1, "CpuStatus"), "1");
  EXPECT_EQ(cpu(1, "DataWidth"), "64");
  EXPECT_EQ(cpu(1, "AddressWidth"), "64");
  EXPECT_EQ(cpu(1, "DeviceID"), "CPU0");
  // The fixture's /proc/stat does not move: no time passed that a share could be of
  // (the load average of 1.50 is no busy share).
  EXPECT_EQ(cpu(1, "LoadPercentage"), "NULL");
}

TEST_F(SystemClasses, DesktopCachesMemoryArrayAndSlots) {
  FixtureTree tree;
  test_support::BuildDesktop(tree);
  Use(tree.Root());
  const Answer cache = Query("Win32_CacheMemory");
  ASSERT_EQ(cache.Instances, 3);
  // Level counts from 3 for the first cache level, so the three unified caches read 3, 4 and 5;
  // row 3 is the L3.
  const char* levels[] = {"3", "4", "5"};
  const char* sizes[] = {"384", "1536", "12288"};
  const char* ecc[] = {"4", "5", "6"};
  const char* associativity[] = {"7", "5", "8"};  // 8-way, 4-way, 16-way
  for (int n = 1; n <= 3; ++n) {
    EXPECT_EQ(cache(n, "Associativity"), associativity[n - 1]);
    EXPECT_EQ(cache(n, "CacheType"), "5");        // unified
    EXPECT_EQ(cache(n, "CacheSpeed"), "NULL");    // the firmware gives 0: unknown
    EXPECT_EQ(cache(n, "BlockSize"), "1024");
    EXPECT_EQ(cache(n, "Level"), levels[n - 1]);
    EXPECT_EQ(cache(n, "InstalledSize"), sizes[n - 1]);
    EXPECT_EQ(cache(n, "MaxCacheSize"), sizes[n - 1]);
    EXPECT_EQ(cache(n, "ErrorCorrectType"), ecc[n - 1]);
    EXPECT_EQ(cache(n, "WritePolicy"), "3");  // write back
    EXPECT_EQ(cache(n, "Location"), "0");     // internal
    EXPECT_EQ(cache(n, "StatusInfo"), "3");   // enabled
    EXPECT_EQ(cache(n, "Name"), "Cache Memory");
    // DeviceID numbers the caches from 0, while instances count from 1.
    EXPECT_EQ(cache(n, "DeviceID"), "Cache Memory " + std::to_string(n - 1));
  }
  EXPECT_EQ(cache(3, "Purpose"), "L3 Cache");
  EXPECT_EQ(cache(1, "CurrentSRAM"), "5");

  const Answer memory = Query("Win32_PhysicalMemory");
  ASSERT_EQ(memory.Instances, 2);  // the empty socket is not a module
  // 8ull << 30 is 8 GiB in bytes, 8589934592.
  EXPECT_EQ(memory(1, "Capacity"), std::to_string(8ull << 30));
  EXPECT_EQ(memory(2, "Capacity"), std::to_string(16ull << 30));
  EXPECT_EQ(memory(1, "MemoryType"), "26");  // DDR4
  EXPECT_EQ(memory(1, "FormFactor"), "8");   // DIMM
  EXPECT_EQ(memory(1, "Speed"), "2666");
  EXPECT_EQ(memory(1, "TypeDetail"), "128");
  EXPECT_EQ(memory(1, "DeviceLocator"), "DIMM_A1");
  EXPECT_EQ(memory(2, "BankLabel"), "BANK 1");
  EXPECT_EQ(memory(1, "PartNumber"), "KHX2666C16/8G");
  EXPECT_EQ(memory(1, "Manufacturer"), "Kingston");
  EXPECT_EQ(memory(1, "TotalWidth"), "64");
  EXPECT_EQ(memory(2, "Tag"), "Physical Memory 1");
  // Modules of 8 GiB and 16 GiB give 2 slots and 24 GiB.
  EXPECT_EQ(MemoryTotals(memory), (std::pair<int, long long>{2, 24ll << 30}));

  const Answer array = Query("Win32_PhysicalMemoryArray");
  EXPECT_EQ(array(1, "Use"), "3");
  EXPECT_EQ(array(1, "MemoryDevices"), "3");
  EXPECT_EQ(array(1, "MaxCapacity"), "67108864");  // kilobytes
  EXPECT_EQ(array(1, "MaxCapacityEx"), "67108864");
  EXPECT_EQ(array(1, "Location"), "3");
  EXPECT_EQ(array(1, "MemoryErrorCorrection"), "3");
  int devices = -1;
  std::int64_t capacity = -1;
  // GetPhysicalMemoryArrayInfo reads through the same installed provider and must agree with the
  // MemoryDevices and MaxCapacity cells.
  GetPhysicalMemoryArrayInfo(devices, capacity);
  EXPECT_EQ(devices, 3);
  EXPECT_EQ(capacity, 67108864);

  const Answer slots = Query("Win32_SystemSlot");
  ASSERT_EQ(slots.Instances, 2);
  EXPECT_EQ(slots(1, "SlotDesignation"), "PCIEX16_1");
  EXPECT_EQ(slots(1, "ConnectorType"), "124");
  EXPECT_EQ(slots(1, "CurrentUsage"), "4");
  EXPECT_EQ(slots(2, "CurrentUsage"), "3");
  EXPECT_EQ(slots(1, "MaxDataWidth"), "NULL");  // lanes have no WMI width
  EXPECT_EQ(slots(1, "Number"), "1");
  EXPECT_EQ(slots(1, "PMESignal"), "True");
  EXPECT_EQ(slots(1, "SupportsHotPlug"), "True");
  EXPECT_EQ(slots(2, "SupportsHotPlug"), "False");
  EXPECT_EQ(slots(1, "VccMixedVoltageSupport"), "2");
  EXPECT_EQ(slots(1, "Tag"), "System Slot 0");
}

TEST_F(SystemClasses, LaptopFlashModuleIsListedButNotCounted) {
  FixtureTree tree;
  test_support::BuildLaptop(tree);
  Use(tree.Root());
  const Answer memory = Query("Win32_PhysicalMemory");
  ASSERT_EQ(memory.Instances, 2);
  EXPECT_EQ(memory(1, "MemoryType"), "24");  // DDR3
  EXPECT_EQ(memory(1, "FormFactor"), "12");  // SODIMM
  EXPECT_EQ(memory(2, "MemoryType"), "11");  // flash
  EXPECT_EQ(memory(2, "Capacity"), "1048576");
  // The flash module (type 11) is listed as instance 2 but left out of the totals, which leaves
  // one slot of 8 GiB.
  EXPECT_EQ(MemoryTotals(memory), (std::pair<int, long long>{1, 8ll << 30}));

  const Answer arrays = Query("Win32_PhysicalMemoryArray");
  ASSERT_EQ(arrays.Instances, 2);
  EXPECT_EQ(arrays(2, "Use"), "5");
  int devices = -1;
  std::int64_t capacity = -1;
  GetPhysicalMemoryArrayInfo(devices, capacity);  // the system memory array, not the flash one
  EXPECT_EQ(devices, 2);
  // 16777216 kilobytes from the array whose Use is 3, not from the second array whose Use is 5.
  EXPECT_EQ(capacity, 16777216);

  const Answer bios = Query("Win32_BIOS");
  EXPECT_EQ(bios(1, "ReleaseDate"), "20190708000000.000000+000");
  EXPECT_EQ(bios(1, "SMBIOSMajorVersion"), "2");
  EXPECT_EQ(bios(1, "SMBIOSMinorVersion"), "7");
}

// Firmware whose system memory array is cut short: the values it cannot hold are left
// out, and said so, and what it does hold is read.
TEST_F(SystemClasses, AShortMemoryArrayLeavesOutWhatItCannotHold) {
  // Each case gives the fields written after the memory array's handle, the devices and capacity
  // expected back, and the notes expected in leftOut.
  struct ShortArray {
    const char* name;
    std::function<void(test_support::SmbiosStructureBuilder&)> fields;  // after the handle
    int devices;                   // -1: left out
    std::int64_t capacity;         // -1: left out
    std::vector<std::string> leftOut;
  };
  const std::vector<ShortArray> cases{
      {"no room for the device count", [](auto& s) { s.Byte(0x03).Byte(0x03).Byte(0x03).Dword(16777216).Word(0xFFFE); },
       -1, 16777216, {"the system memory array's MemoryDevices (\"NULL\" is not a whole number)"}},
      {"one byte of the device count", [](auto& s) { s.Byte(0x03).Byte(0x03).Byte(0x03).Dword(16777216).Word(0xFFFE).Byte(4); },
       -1, 16777216, {"the system memory array's MemoryDevices (\"NULL\" is not a whole number)"}},
      {"an extended capacity it does not hold",
       [](auto& s) { s.Byte(0x03).Byte(0x03).Byte(0x03).Dword(0x80000000u).Word(0xFFFE).Word(4); }, 4, -1,
       {"the system memory array's MaxCapacity (\"NULL\" is not a whole number)"}},
      {"nothing past its use", [](auto& s) { s.Byte(0x03).Byte(0x03); }, -1, -1,
       {"the system memory array's MemoryDevices (\"NULL\" is not a whole number)",
        "the system memory array's MaxCapacity (\"NULL\" is not a whole number)"}},
      {"whole", [](auto& s) { s.Byte(0x03).Byte(0x03).Byte(0x03).Dword(16777216).Word(0xFFFE).Word(2); }, 2, 16777216,
       {}},
  };
  // Each case builds its own tree, so no firmware table carries over from the case before it.
  for (const ShortArray& c : cases) {
    SCOPED_TRACE(c.name);
    FixtureTree tree;
    test_support::SmbiosBuilder smbios;
    // Every case writes the same type 0 structure; only the type 16 structure written next
    // differs.
    smbios.Add(0, 0x0000).Str("Dell Inc.").Str("A21").Word(0xF000).Str("07/08/19").Byte(0xFF).Qword(1u << 7);
    c.fields(smbios.Add(16, 0x1000));
    const auto table = smbios.Table();
    tree.WriteBytes("/sys/firmware/dmi/tables/DMI", table);
    // The entry point is written with the length of this very table.
    tree.WriteBytes("/sys/firmware/dmi/tables/smbios_entry_point",
                    test_support::SmbiosBuilder::EntryPoint3(3, 2, static_cast<std::uint32_t>(table.size())));
    Use(tree.Root());
    int devices = -1;
    std::int64_t capacity = -1;
    std::vector<std::string> leftOut;
    // A short structure must yield -1 and a note for each value it cannot hold, and must not
    // throw.
    EXPECT_NO_THROW(GetPhysicalMemoryArrayInfo(devices, capacity, &leftOut));
    EXPECT_EQ(devices, c.devices);
    EXPECT_EQ(capacity, c.capacity);
    EXPECT_EQ(leftOut, c.leftOut);
  }
}

TEST_F(SystemClasses, LaptopBattery) {
  FixtureTree tree;
  test_support::BuildLaptop(tree);
  Use(tree.Root());
  const Answer b = Query("Win32_Battery");
  ExpectSchemaLayout("Win32_Battery", b);
  ASSERT_EQ(b.Instances, 1);  // the mouse battery is not the computer's
  EXPECT_EQ(b(1, "DeviceID"), "BAT0");
  EXPECT_EQ(b(1, "Name"), "DELL 1C75X31");
  EXPECT_EQ(b(1, "BatteryStatus"), "1");  // discharging
  EXPECT_EQ(b(1, "Chemistry"), "6");      // lithium-ion
  EXPECT_EQ(b(1, "EstimatedChargeRemaining"), "80");
  // 33.6 Wh at 8.4 W lasts 4 hours, that is 240 minutes.
  EXPECT_EQ(b(1, "EstimatedRunTime"), "240");  // 33.6 Wh at 8.4 W
  EXPECT_EQ(b(1, "DesignCapacity"), "45600");  // mWh, the kernel's figure over the firmware's
  EXPECT_EQ(b(1, "FullChargeCapacity"), "42000");
  EXPECT_EQ(b(1, "DesignVoltage"), "11400");
  EXPECT_EQ(b(1, "SmartBatteryVersion"), "1.1");
  EXPECT_EQ(b(1, "TimeToFullCharge"), "NULL");
}

TEST_F(SystemClasses, LaptopProcessorAndCachesComeFromTheKernel) {
  FixtureTree tree;
  test_support::BuildLaptop(tree);
  Use(tree.Root());
  const Answer cpu = Query("Win32_Processor");
  ASSERT_EQ(cpu.Instances, 1);
  EXPECT_EQ(cpu(1, "Name"), "AMD Ryzen 5 4500U with Radeon Graphics");
  EXPECT_EQ(cpu(1, "Caption"), "AMD64 Family 23 Model 104 Stepping 1");
  EXPECT_EQ(cpu(1, "Family"), "NULL");  // only the firmware names the family
  EXPECT_EQ(cpu(1, "L2CacheSize"), "512");
  EXPECT_EQ(cpu(1, "L3CacheSize"), "4096");
  EXPECT_EQ(cpu(1, "NumberOfCores"), "2");

  const Answer cache = Query("Win32_CacheMemory");
  ASSERT_EQ(cache.Instances, 4);  // L1 data, L1 instruction, L2, L3
  EXPECT_EQ(cache(1, "Level"), "3");
  EXPECT_EQ(cache(1, "InstalledSize"), "64");
  EXPECT_EQ(cache(1, "Purpose"), "L1 Data Cache");
  EXPECT_EQ(cache(1, "CacheType"), "4");      // data
  EXPECT_EQ(cache(2, "CacheType"), "3");      // instruction
  EXPECT_EQ(cache(3, "CacheType"), "5");      // unified
  EXPECT_EQ(cache(1, "Associativity"), "7");  // the kernel's 8 ways
  EXPECT_EQ(cache(3, "Level"), "4");
  EXPECT_EQ(cache(3, "InstalledSize"), "512");
  EXPECT_EQ(cache(4, "Level"), "5");
  EXPECT_EQ(cache(4, "InstalledSize"), "4096");
  // Rows 1 to 3 check the kernel's data, instruction and unified caches; row 4's write policy is
  // the unknown value, since the kernel gives none.
  EXPECT_EQ(cache(4, "WritePolicy"), "2");  // the kernel does not say
}

// A kernel without cache folders (some virtual machines) leaves /proc/cpuinfo's "cache
// size", which names one level: one core's L2 on AMD, the last-level cache on Intel.
TEST_F(SystemClasses, WithoutCacheFoldersCpuinfoNamesOneCacheLevel) {
  {
    FixtureTree tree;
    test_support::BuildLaptop(tree);  // two cores, "cache size: 512 KB"
    tree.Remove("/sys/devices/system/cpu/cpu0/cache");
    tree.Remove("/sys/devices/system/cpu/cpu1/cache");
    Use(tree.Root());
    const Answer cpu = Query("Win32_Processor");
    // Without cache folders, the AMD figure of 512 KB is one core's L2, and two cores give 1024.
    EXPECT_EQ(cpu(1, "L2CacheSize"), "1024");
    EXPECT_EQ(cpu(1, "L3CacheSize"), "NULL");
  }
  {
    FixtureTree tree;
    test_support::BuildDesktop(tree);  // "cache size: 12288 KB"
    // With the firmware tables removed as well, cpuinfo's "cache size" is the only source left.
    tree.Remove("/sys/firmware/dmi/tables");
    for (int n = 0; n < 4; ++n) tree.Remove("/sys/devices/system/cpu/cpu" + std::to_string(n) + "/cache");
    Use(tree.Root());
    const Answer cpu = Query("Win32_Processor");
    EXPECT_EQ(cpu(1, "L2CacheSize"), "NULL");
    // On Intel the figure is the last-level cache, so it goes to L3 as it stands.
    EXPECT_EQ(cpu(1, "L3CacheSize"), "12288");
  }
  {
    // A cache folder that cannot be read is still the kernel's word: no guess.
    FixtureTree tree;
    test_support::BuildDesktop(tree);
    tree.Remove("/sys/firmware/dmi/tables");
    for (int n = 0; n < 4; ++n) {
      const std::string cache = "/sys/devices/system/cpu/cpu" + std::to_string(n) + "/cache";
      tree.Remove(cache);
      // The folder exists but holds nothing, so cpuinfo's figure must not be used in its place.
      tree.Mkdir(cache);
    }
    Use(tree.Root());
    const Answer cpu = Query("Win32_Processor");
    EXPECT_EQ(cpu(1, "L3CacheSize"), "NULL");
  }
}

TEST_F(SystemClasses, BareVmAnswersEveryClassWithoutFailing) {
  FixtureTree tree;
  test_support::BuildBareVm(tree);
  Use(tree.Root());
  // Each of these classes must come back empty, with result 0 and no instance, rather than fail.
  for (const char* className : {"Win32_BIOS", "Win32_BaseBoard", "Win32_CacheMemory", "Win32_PhysicalMemory",
                                "Win32_PhysicalMemoryArray", "Win32_SystemSlot", "Win32_Battery"}) {
    const Answer a = Query(className);
    EXPECT_EQ(a.Result, 0) << className;
    EXPECT_EQ(a.Instances, 0) << className;
  }
  const Answer os = Query("Win32_OperatingSystem");
  ExpectSchemaLayout("Win32_OperatingSystem", os);
  EXPECT_EQ(os(1, "TotalVisibleMemorySize"), "2000000");
  EXPECT_EQ(os(1, "FreePhysicalMemory"), "1500000");  // MemFree when MemAvailable is missing
  EXPECT_EQ(os(1, "DataExecutionPrevention_Available"), "NULL");
  const Answer cpu = Query("Win32_Processor");
  ExpectSchemaLayout("Win32_Processor", cpu);
  ASSERT_EQ(cpu.Instances, 1);
  EXPECT_EQ(cpu(1, "Architecture"), "12");  // ARM64
  EXPECT_EQ(cpu(1, "NumberOfLogicalProcessors"), "2");
  EXPECT_EQ(cpu(1, "Name"), "NULL");
  EXPECT_EQ(cpu(1, "ProcessorId"), "NULL");
  const Answer processes = Query("Win32_Process");
  ExpectSchemaLayout("Win32_Process", processes);
}

TEST_F(SystemClasses, UnreadableTablesFallBackToTheDmiAttributes) {
  FixtureTree tree;
  test_support::BuildDesktop(tree);
  tree.Remove("/sys/firmware/dmi/tables/DMI");
  tree.Mkdir("/sys/firmware/dmi/tables/DMI");  // present but not readable as a file
  Use(tree.Root());
  const Answer bios = Query("Win32_BIOS");
  ExpectSchemaLayout("Win32_BIOS", bios);
  EXPECT_EQ(bios(1, "Manufacturer"), "American Megatrends Inc.");
  EXPECT_EQ(bios(1, "ReleaseDate"), "20190312000000.000000+000");
  // The versions and characteristics come only from the tables, so they are NULL here, while the
  // name and the date still come from the attribute files.
  EXPECT_EQ(bios(1, "SMBIOSMajorVersion"), "NULL");
  EXPECT_EQ(bios(1, "BiosCharacteristics"), "NULL");
  const Answer board = Query("Win32_BaseBoard");
  EXPECT_EQ(board(1, "Product"), "B360-PRO");
  EXPECT_EQ(board(1, "HostingBoard"), "NULL");
  const Answer cpu = Query("Win32_Processor");
  // With no firmware caches, the kernel's cache set gives four instances instead of the firmware's
  // three.
  EXPECT_EQ(cpu(1, "L2CacheSize"), "512");  // the kernel's caches instead of the firmware's
  EXPECT_EQ(cpu(1, "Family"), "NULL");
  EXPECT_EQ(Query("Win32_CacheMemory").Instances, 4);
  for (const char* className : {"Win32_PhysicalMemory", "Win32_PhysicalMemoryArray", "Win32_SystemSlot"}) {
    // Classes read only from the tables answer 0 when the tables cannot be read.
    EXPECT_EQ(Query(className).Result, 0) << className;
  }
}

TEST_F(SystemClasses, ATruncatedTableKeepsItsWholeStructures) {
  FixtureTree tree;
  test_support::BuildDesktop(tree);
  auto table = test_support::DesktopSmbios().Table();
  // Cut into the last memory device (the empty socket) and lose the end marker.
  table.resize(table.size() - 30);
  tree.WriteBytes("/sys/firmware/dmi/tables/DMI", table);
  Use(tree.Root());
  const Answer memory = Query("Win32_PhysicalMemory");
  EXPECT_EQ(memory.Instances, 2);
  EXPECT_EQ(Query("Win32_SystemSlot").Instances, 2);
}

TEST_F(SystemClasses, ThisMachineAnswersEveryClass) {
  // Reads the real root of the running machine, so values are checked only against what the
  // machine reports about itself.
  Use("/");
  for (const char* className : kClasses) {
    const Answer a = Query(className);
    // A machine may lack some classes, so only a non-negative result is required, and the layout
    // is checked only where there are instances.
    EXPECT_GE(a.Result, 0) << className;
    if (a.Instances > 0) ExpectSchemaLayout(className, a);
  }
  const Answer os = Query("Win32_OperatingSystem");
  ASSERT_EQ(os.Instances, 1);
  // The expected total comes from the same /proc/meminfo that the provider reads.
  const auto meminfo = ParseMeminfo(*SysRoot("/").ReadFile("/proc/meminfo"));
  EXPECT_EQ(os(1, "TotalVisibleMemorySize"), std::to_string(meminfo.at("MemTotal")));
  const Answer processes = Query("Win32_Process");
  bool self = false;
  // The test's own process must appear among the listed processes.
  for (int n = 1; n <= processes.Instances; ++n) self = self || processes(n, "ProcessId") == std::to_string(::getpid());
  EXPECT_TRUE(self);
  EXPECT_GE(Query("Win32_Processor").Instances, 1);
}

}  // namespace
}  // namespace tallyvane::machine
