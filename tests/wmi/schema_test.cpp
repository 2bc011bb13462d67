/*
 * Checks the built-in WMI class schemas through FindWmiClassSchema, AllWmiClassSchemas and
 * IndexOf. The tests check each class's property count and the totals across classes, and that
 * class and property names are unique. They also check that lookup ignores letter case but is
 * otherwise exact, that two classes list their properties alphabetically, that the controller
 * classes share one list, and a sample of CIM types and array flags. Lookups and enumeration must
 * return the same schema objects, because several checks compare pointers.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <set>
#include <string>

#include "foundation/categories.h"
#include "platform/wmi/wmi.h"

namespace tallyvane::wmi {
namespace {

// Pairs a class name with the number of properties its schema must list; propertyCounts holds 29
// of these.
struct ClassCount {
  const char* className;
  std::size_t properties;
};

// The property counts of the classes of the WMI categories but Running Services. The
// field chooser lists the same columns, except for Win32_CacheMemory (field_chooser_test).
const ClassCount propertyCounts[] = {
    {"Win32_OperatingSystem", 65}, {"Win32_BIOS", 27}, {"Win32_Processor", 48},
    {"Win32_CacheMemory", 53}, {"Win32_PhysicalMemory", 30}, {"Win32_DiskDrive", 51},
    {"Win32_LogicalDisk", 40}, {"Win32_CDROMDrive", 49}, {"Win32_FloppyDrive", 30},
    {"Win32_TapeDrive", 40}, {"Win32_BaseBoard", 29}, {"Win32_DesktopMonitor", 28},
    {"Win32_VideoController", 59}, {"Win32_SoundDevice", 23}, {"Win32_NetworkAdapter", 40},
    {"Win32_POTSModem", 79}, {"Win32_Keyboard", 23}, {"Win32_PointingDevice", 33},
    {"Win32_Printer", 86}, {"Win32_Bus", 21}, {"Win32_SystemSlot", 31},
    {"Win32_1394Controller", 23}, {"Win32_IDEController", 23}, {"Win32_USBController", 23},
    {"Win32_SCSIController", 31}, {"Win32_PCMCIAController", 23}, {"Win32_SerialPort", 47},
    {"Win32_ParallelPort", 26}, {"Win32_Battery", 33},
};

// Each entry is looked up, named and counted; ASSERT_NE ends the test before a null schema could
// be dereferenced. SCOPED_TRACE adds the class name to every failure inside the loop.
TEST(WmiSchema, ClassesHaveTheirPropertyCounts) {
  std::size_t total = 0;
  std::set<std::string_view> distinct;
  for (const ClassCount& entry : propertyCounts) {
    SCOPED_TRACE(entry.className);
    const WmiClassSchema* schema = FindWmiClassSchema(entry.className);
    ASSERT_NE(schema, nullptr);
    EXPECT_EQ(schema->ClassName, entry.className);
    EXPECT_EQ(schema->Properties.size(), entry.properties);
    // Sums every class's count, so a name shared by several classes counts once per class here.
    total += schema->Properties.size();
    // The set keeps each property name once across all 29 classes, however many classes share it.
    for (const WmiPropertySchema& property : schema->Properties) distinct.insert(property.Name);
  }
  // The field chooser's 1,107 rows and 496 names of these classes, and the seven columns
  // that Win32_CacheMemory has beyond its field chooser list (four of them new names).
  EXPECT_EQ(total, 1107u + 7u);
  // Worked through: 1,107 + 7 gives a total of 1,114 rows, but only four of the seven are new
  // names, so the distinct count is 500.
  EXPECT_EQ(distinct.size(), 496u + 4u);
}

// A repeated class name would leave the set smaller than 31. A repeated property name within a
// class makes insert return false in .second. Comparison is exact, so names differing only in case
// count as different.
TEST(WmiSchema, ThirtyOneClassesEachWithUniqueNames) {
  const auto all = AllWmiClassSchemas();
  EXPECT_EQ(all.size(), 31u);
  std::set<std::string_view> classNames;
  for (const WmiClassSchema* schema : all) {
    ASSERT_NE(schema, nullptr);
    classNames.insert(schema->ClassName);
    std::set<std::string_view> names;
    for (const WmiPropertySchema& property : schema->Properties) {
      EXPECT_TRUE(names.insert(property.Name).second)
          << schema->ClassName << " repeats " << property.Name;
    }
    // Finding a schema by its own name must give back the very pointer that enumeration returned.
    EXPECT_EQ(FindWmiClassSchema(schema->ClassName), schema);
  }
  EXPECT_EQ(classNames.size(), 31u);
}

TEST(WmiSchema, EveryCollectedCategoryClassHasASchema) {
  for (std::string_view className : Win32ClassNames) {
    // These two categories are read from the registry, so no WMI schema is expected for them.
    if (className == "Win32_Software" || className == "Win32_Pack") continue;  // registry
    EXPECT_NE(FindWmiClassSchema(className), nullptr) << className;
  }
  // Win32_PhysicalMemoryArray is checked on its own here, besides the category names.
  EXPECT_NE(FindWmiClassSchema("Win32_PhysicalMemoryArray"), nullptr);
}

// Lowercases byte by byte. Casting to unsigned char keeps bytes above 127 from reaching tolower as
// negative values, which it does not accept.
std::string Lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// The order is judged on lowercased names, so "BiosCharacteristics" sorts before "BIOSVersion"
// even though plain byte order ('I' < 'i') would put it after. EXPECT_LT also rejects two names
// equal apart from case.
TEST(WmiSchema, ProcessAndMemoryArrayListTheDocumentedSetAlphabetically) {
  const struct {
    const char* className;
    std::size_t count;
  } cases[] = {{"Win32_Process", 45}, {"Win32_PhysicalMemoryArray", 28}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.className);
    const WmiClassSchema* schema = FindWmiClassSchema(c.className);
    ASSERT_NE(schema, nullptr);
    EXPECT_EQ(schema->Properties.size(), c.count);
    for (std::size_t i = 1; i < schema->Properties.size(); ++i) {
      EXPECT_LT(Lower(schema->Properties[i - 1].Name), Lower(schema->Properties[i].Name));
    }
  }
}

// Every other controller must match the 1394 list position by position. ASSERT_EQ on the sizes
// stops the loop from indexing past a shorter list.
TEST(WmiSchema, ControllerClassesShareOneList) {
  const WmiClassSchema* first = FindWmiClassSchema("Win32_1394Controller");
  ASSERT_NE(first, nullptr);
  for (const char* name : {"Win32_IDEController", "Win32_USBController", "Win32_PCMCIAController"}) {
    const WmiClassSchema* other = FindWmiClassSchema(name);
    ASSERT_NE(other, nullptr);
    ASSERT_EQ(other->Properties.size(), first->Properties.size());
    for (std::size_t i = 0; i < first->Properties.size(); ++i) {
      EXPECT_EQ(other->Properties[i].Name, first->Properties[i].Name) << name;
    }
  }
}

// A lowercase or uppercase spelling reaches the same schema object and reports the canonical
// spelling. A trailing blank, the empty name, or a class without a schema all give nullptr.
TEST(WmiSchema, LookupIgnoresLetterCaseAndRejectsUnknownClasses) {
  const WmiClassSchema* schema = FindWmiClassSchema("win32_processor");
  ASSERT_NE(schema, nullptr);
  EXPECT_EQ(schema->ClassName, "Win32_Processor");
  EXPECT_EQ(FindWmiClassSchema("WIN32_BIOS"), FindWmiClassSchema("Win32_BIOS"));
  EXPECT_EQ(FindWmiClassSchema("Win32_Service"), nullptr);
  EXPECT_EQ(FindWmiClassSchema("Win32_Driver"), nullptr);
  EXPECT_EQ(FindWmiClassSchema(""), nullptr);
  EXPECT_EQ(FindWmiClassSchema("Win32_BIOS "), nullptr);
}

// IndexOf returns the position in Properties, from 0 to 64 for these 65 properties, and -1 when
// absent. Unlike class lookup, it matches case exactly.
TEST(WmiSchema, IndexOfIsExact) {
  const WmiClassSchema* schema = FindWmiClassSchema("Win32_OperatingSystem");
  ASSERT_NE(schema, nullptr);
  EXPECT_EQ(schema->IndexOf("BootDevice"), 0);
  EXPECT_EQ(schema->IndexOf("WindowsDirectory"), 64);
  EXPECT_EQ(schema->IndexOf("bootdevice"), -1);
  EXPECT_EQ(schema->IndexOf("Published"), -1);
}

// A sample of types and array flags that the value texts depend on.
TEST(WmiSchema, PropertiesCarryTheirCimTypes) {
  // Each case names a class, a property, and the CimType and array flag that property must carry.
  const struct {
    const char* className;
    const char* property;
    CimType type;
    bool isArray;
  } cases[] = {
      {"Win32_OperatingSystem", "MUILanguages", CimType::String, true},
      {"Win32_OperatingSystem", "CurrentTimeZone", CimType::SInt16, false},
      {"Win32_OperatingSystem", "FreePhysicalMemory", CimType::UInt64, false},
      {"Win32_OperatingSystem", "MaxNumberOfProcesses", CimType::UInt32, false},
      {"Win32_OperatingSystem", "LastBootUpTime", CimType::DateTime, false},
      {"Win32_OperatingSystem", "DataExecutionPrevention_SupportPolicy", CimType::UInt8, false},
      {"Win32_BIOS", "BiosCharacteristics", CimType::UInt16, true},
      {"Win32_BIOS", "BIOSVersion", CimType::String, true},
      {"Win32_BIOS", "PrimaryBIOS", CimType::Boolean, false},
      {"Win32_PhysicalMemory", "Capacity", CimType::UInt64, false},
      {"Win32_CDROMDrive", "TransferRate", CimType::Real64, false},
      {"Win32_BaseBoard", "Depth", CimType::Real32, false},
      {"Win32_NetworkAdapter", "NetworkAddresses", CimType::String, true},
      {"Win32_NetworkAdapter", "NetConnectionStatus", CimType::UInt16, false},
      {"Win32_VideoController", "AdapterRAM", CimType::UInt32, false},
      {"Win32_Printer", "WinPublished", CimType::Boolean, false},
      {"Win32_POTSModem", "DCB", CimType::UInt8, true},
      {"Win32_Process", "PageFaults", CimType::UInt32, false},
      {"Win32_Process", "WorkingSetSize", CimType::UInt64, false},
      {"Win32_PhysicalMemoryArray", "MaxCapacity", CimType::UInt32, false},
      {"Win32_PhysicalMemoryArray", "Use", CimType::UInt16, false},
      {"Win32_Battery", "DesignVoltage", CimType::UInt64, false},
  };
  // ASSERT_GE ends the case before a -1 index would be cast to a huge size_t.
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.className) + "." + c.property);
    const WmiClassSchema* schema = FindWmiClassSchema(c.className);
    ASSERT_NE(schema, nullptr);
    const int index = schema->IndexOf(c.property);
    ASSERT_GE(index, 0);
    EXPECT_EQ(schema->Properties[static_cast<std::size_t>(index)].Type, c.type);
    EXPECT_EQ(schema->Properties[static_cast<std::size_t>(index)].IsArray, c.isArray);
  }
}

}  // namespace
}  // namespace tallyvane::wmi
