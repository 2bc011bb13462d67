// The property table and the three ways the system applies it.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "foundation/categories.h"
#include "foundation/classes/property_table.h"

namespace tallyvane {
namespace {

// A sample of entries, exactly as the table gives them. That every bound column has its
// entry, and every entry a decoder that fits, is checked class by class in
// class_declarations_test.cpp.
TEST(PropertyTable, HoldsTheseEntries) {
  // Single-value decoders serve reports and window views; list decoders serve reports and the
  // detail memo. The video controller's list entries carry DetailMemoCaller alone, which is why
  // reports show them as stored.
  constexpr unsigned SingleCallers = ReportsCaller | WindowViewsCaller;
  constexpr unsigned ListCallers = ReportsCaller | DetailMemoCaller;
  // Each case gives a class, a property, the decoder name the table must hold, and the caller
  // mask.
  const struct {
    const char* className;
    const char* property;
    const char* decoder;
    unsigned callers;
  } cases[] = {
      {"Win32_OperatingSystem", "FreePhysicalMemory", "FormatKilobytes", SingleCallers},
      {"Win32_OperatingSystem", "LastBootUpTime", "FormatCimDateTime", SingleCallers},
      {"Win32_BIOS", "TargetOperatingSystem", "DecodeOSType", SingleCallers},
      {"Win32_BIOS", "BiosCharacteristics", "DecodeBiosCharacteristicsList", ListCallers},
      {"Win32_Processor", "PowerManagementCapabilities", "DecodePowerManagementCapabilities", SingleCallers},
      {"Win32_CacheMemory", "Access", "DecodeAccess", SingleCallers},
      {"Win32_CacheMemory", "Associativity", "DecodeAssociativity", SingleCallers},
      {"Win32_CacheMemory", "Availability", "DecodeAvailability", SingleCallers},
      {"Win32_CacheMemory", "CacheType", "DecodeCacheType", SingleCallers},
      {"Win32_CacheMemory", "Level", "DecodeCacheLevel", SingleCallers},
      {"Win32_CacheMemory", "SupportedSRAM", "DecodeSRAMTypeList", ListCallers},
      {"Win32_LogicalDisk", "PowerManagementCapabilities", "DecodePowerManagementCapabilitiesList", ListCallers},
      {"Win32_TapeDrive", "ECC", "FormatBooleanFlag", SingleCallers},
      {"Win32_VideoController", "AcceleratorCapabilities", "DecodeAcceleratorCapabilitiesList", DetailMemoCaller},
      {"Win32_VideoController", "PowerManagementCapabilities", "DecodePowerManagementCapabilitiesList", DetailMemoCaller},
      {"Win32_POTSModem", "PortSubClass", "DecodePortSubClass", SingleCallers},
      {"Win32_Printer", "DefaultLanguage", "DecodePrinterLanguage", SingleCallers},
      {"Win32_Printer", "LanguagesSupported", "DecodeLanguagesSupportedList", ListCallers},
      {"Win32_SCSIController", "ProtectionManagement", "DecodeProtectionManagement", SingleCallers},
      {"Win32_ParallelPort", "Capabilities", "DecodeParallelPortCapabilitiesList", ListCallers},
      {"Win32_Battery", "Chemistry", "DecodeChemistry", SingleCallers},
  };
  // Scans the whole table for each case. found must come out exactly 1, so either a missing entry
  // or a second entry for the same class and property fails.
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.className) + "." + c.property);
    int found = 0;
    for (const PropertyDecoderEntry& entry : PropertyDecoderTable()) {
      if (entry.className != c.className || entry.propertyName != c.property) continue;
      ++found;
      EXPECT_EQ(entry.decoderName, c.decoder);
      EXPECT_EQ(entry.callers, c.callers);
    }
    EXPECT_EQ(found, 1);
  }
}

// No entry may name any of these six classes; the report cases below show such classes' values
// passing through as stored.
TEST(PropertyTable, NamesNoClassWithoutDecodedProperties) {
  for (const PropertyDecoderEntry& entry : PropertyDecoderTable()) {
    for (const char* undecoded : {"Win32_Process", "Win32_BaseBoard", "Win32_Software", "Win32_Pack",
                                  "Win32_Driver", "Win32_PhysicalMemoryArray"}) {
      // Streams the property name so a failure shows which entry broke the rule.
      EXPECT_NE(entry.className, undecoded) << entry.propertyName;
    }
  }
}

// Category indexes must never decrease along the table, and each class's entries must form one
// unbroken run. finished records a class when its run starts, so a class that reappears after
// another one is reported as split.
TEST(PropertyTable, GroupsEntriesByClassInCategoryOrder) {
  // Starting at -1 lets the first entry's category, which is 0 or more, pass the ordering check.
  int previous = -1;
  std::set<std::string_view> finished;
  // Starts empty, so the first entry always opens a new run.
  std::string_view current;
  for (const PropertyDecoderEntry& entry : PropertyDecoderTable()) {
    // Maps the class name to its category index; a negative result means the class belongs to no
    // category, and the ASSERT ends the test.
    const int category = TCategoryTable::FindByRecordType(entry.className);
    ASSERT_GE(category, 0) << entry.className;
    EXPECT_GE(category, previous) << entry.className << "." << entry.propertyName;
    if (entry.className != current) {
      // insert().second is false when the class already had a run, which is the split case.
      EXPECT_TRUE(finished.insert(entry.className).second) << entry.className << " is split";
      current = entry.className;
    }
    previous = category;
  }
}

// Looks up each entry's decoderName with FindDecoder. The entry's pointer for the decoder's shape
// must equal the registered function, and the pointer for the other shape must be null.
TEST(PropertyTable, EachEntryCallsTheDecoderItNames) {
  for (const PropertyDecoderEntry& entry : PropertyDecoderTable()) {
    SCOPED_TRACE(std::string(entry.className) + "." + std::string(entry.propertyName));
    const DecoderInfo* info = FindDecoder(entry.decoderName);
    ASSERT_NE(info, nullptr);
    if (info->shape == DecoderShape::List) {
      EXPECT_EQ(entry.list, info->list);
      EXPECT_EQ(entry.single, nullptr);
      // List entries never serve window views, which show list values as stored.
      EXPECT_EQ(entry.callers & WindowViewsCaller, 0u);
    } else {
      EXPECT_EQ(entry.single, info->single);
      EXPECT_EQ(entry.list, nullptr);
      // Single-value entries never feed the detail memo.
      EXPECT_EQ(entry.callers & DetailMemoCaller, 0u);
    }
  }
}

// ---- Reports ----

struct UseCase {
  // The class, the property, the value as stored, and the text the decoding function must return.
  const char* className;
  const char* property;
  const char* value;
  const char* expected;
};

// Lets PrintToString show a case as Class.Property = "value" in the scoped trace.
std::ostream& operator<<(std::ostream& out, const UseCase& c) {
  return out << c.className << "." << c.property << " = \"" << c.value << "\"";
}

// clang-format off
const UseCase ReportCases[] = {
    // Property names are compared without regard to case.
    {"Win32_OperatingSystem", "OSType", "18", "WINNT"},
    {"Win32_OperatingSystem", "osType", "18", "WINNT"},
    {"Win32_OperatingSystem", "OSTYPE", "18", "WINNT"},
    {"win32_operatingsystem", "ostype", "18", "WINNT"},
    {"Win32_OperatingSystem", "FreePhysicalMemory", "524288", "524288 kilobytes"},
    {"Win32_OperatingSystem", "LastBootUpTime", "20080115093000.000000+060", "2008-01-15 09:30:00"},
    {"Win32_BIOS", "TargetOperatingSystem", "18", "WINNT"},
    {"Win32_TapeDrive", "ECC", "0", "FALSE"},
    // Single values are passed as stored, untrimmed.
    {"Win32_OperatingSystem", "OSType", " 18", " 18"},
    // List values are trimmed and joined for HTML.
    {"Win32_BIOS", "BiosCharacteristics", "7|9", "PCI is supported<br>Plug and Play is supported"},
    {"Win32_BIOS", "BIOSCHARACTERISTICS", " 7|9\r\n", "PCI is supported<br>Plug and Play is supported"},
    {"Win32_Printer", "PaperSizesSupported", "7|8|22", "Letter<br>Legal<br>A4"},
    {"Win32_LogicalDisk", "PowerManagementCapabilities", "1|3", "Not Supported<br>Enabled"},
    {"Win32_ParallelPort", "Capabilities", "3|4", "PS/2 Compatible<br>ECP"},
    // Processor, cache and disk drive: power management as a single value.
    {"Win32_Processor", "PowerManagementCapabilities", "3", "Enabled"},
    {"Win32_Processor", "PowerManagementCapabilities", "1|3", "1|3"},
    {"Win32_CacheMemory", "PowerManagementCapabilities", "1|3", "1|3"},
    {"Win32_DiskDrive", "PowerManagementCapabilities", "1", "Not Supported"},
    // The video controller's list entries are shown as stored in reports.
    {"Win32_VideoController", "AcceleratorCapabilities", "2|3", "2|3"},
    {"Win32_VideoController", "PowerManagementCapabilities", "1|3", "1|3"},
    {"Win32_VideoController", "Availability", "3", "Running/Full Power"},
    // Not in the table: as stored.
    {"Win32_Process", "Availability", "3", "3"},
    {"Win32_BaseBoard", "Status", "3", "3"},
    {"Win32_SystemSlot", "Availability", "3", "3"},
    {"Win32_PhysicalMemory", "PowerManagementCapabilities", "1|3", "1|3"},
    {"Win32_OperatingSystem", "Caption", " x ", " x "},
    {"", "OSType", "18", "18"},
};
// clang-format on
TEST(ReportDecoding, FormatByTheReportsRule) {
  // DecodeForReport matches class and property names without regard to case and passes single
  // values untouched. It trims list values, splits them at '|', decodes each item and joins them
  // with <br>. With no applicable entry, including an empty class name, it returns the value as
  // stored.
  for (const UseCase& c : ReportCases) {
    SCOPED_TRACE(::testing::PrintToString(c));
    // For example, " 7|9\r\n" trims to "7|9", and items 7 and 9 decode to the two BIOS feature
    // lines joined by <br>.
    EXPECT_EQ(DecodeForReport(c.className, c.property, c.value), c.expected);
  }
}

// ---- Window views ----

// clang-format off
const UseCase ViewCases[] = {
    // Exact property names only.
    {"Win32_OperatingSystem", "OSType", "18", "WINNT"},
    {"Win32_OperatingSystem", "osType", "18", "18"},
    {"Win32_OperatingSystem", "OSTYPE", "18", "18"},
    {"win32_operatingsystem", "OSType", "18", "18"},
    {"Win32_OperatingSystem", "TotalVisibleMemorySize", "NULL", "NULL"},
    {"Win32_OperatingSystem", "TotalVisibleMemorySize", "1024", "1024 kilobytes"},
    {"Win32_BIOS", "ReleaseDate", "20080115000000.000000+000", "2008-01-15 00:00:00"},
    {"Win32_TapeDrive", "Compression", "1", "TRUE"},
    // List properties are shown as stored.
    {"Win32_BIOS", "BiosCharacteristics", "7|9", "7|9"},
    {"Win32_BIOS", "BiosCharacteristics", "7", "7"},
    {"Win32_LogicalDisk", "PowerManagementCapabilities", "3", "3"},
    {"Win32_Printer", "Capabilities", "2", "2"},
    // Processor, cache and disk drive: the single-value power management rule.
    {"Win32_Processor", "PowerManagementCapabilities", "3", "Enabled"},
    {"Win32_CacheMemory", "PowerManagementCapabilities", "1|3", "1|3"},
    {"Win32_DiskDrive", "PowerManagementCapabilities", "4", "Power Saving Modes Entered Automatically"},
    {"Win32_VideoController", "PowerManagementCapabilities", "3", "3"},
    {"Win32_VideoController", "VideoArchitecture", "5", "VGA"},
    {"Win32_POTSModem", "PortSubClass", "02", "Modem"},
    {"Win32_Process", "Priority", "8", "8"},
};
// clang-format on
TEST(ViewDecoding, FormatByTheWindowViewsRule) {
  // DecodeForView matches names exactly, case included. It decodes only single-value entries, so
  // list properties stay as stored. "NULL" is returned unchanged even for a formatted property
  // such as TotalVisibleMemorySize.
  for (const UseCase& c : ViewCases) {
    SCOPED_TRACE(::testing::PrintToString(c));
    // The "02" case shows a single-value decoder accepting a leading zero: PortSubClass 02 reads
    // Modem.
    EXPECT_EQ(DecodeForView(c.className, c.property, c.value), c.expected);
  }
}

// ---- Detail memo ----

TEST(MemoDecoding, FindsTheListDecoderOfAProperty) {
  // Compares against function addresses, so each check confirms which list decoder runs. Serial
  // port and parallel port Capabilities resolve to different decoders.
  EXPECT_EQ(FindMemoDecoder("Win32_BIOS", "BiosCharacteristics"), &DecodeBiosCharacteristicsList);
  EXPECT_EQ(FindMemoDecoder("Win32_CacheMemory", "SupportedSRAM"), &DecodeSRAMTypeList);
  EXPECT_EQ(FindMemoDecoder("Win32_VideoController", "AcceleratorCapabilities"),
            &DecodeAcceleratorCapabilitiesList);
  EXPECT_EQ(FindMemoDecoder("Win32_VideoController", "PowerManagementCapabilities"),
            &DecodePowerManagementCapabilitiesList);
  EXPECT_EQ(FindMemoDecoder("Win32_LogicalDisk", "PowerManagementCapabilities"),
            &DecodePowerManagementCapabilitiesList);
  EXPECT_EQ(FindMemoDecoder("Win32_ParallelPort", "Capabilities"),
            &DecodeParallelPortCapabilitiesList);
  EXPECT_EQ(FindMemoDecoder("Win32_SerialPort", "Capabilities"), &DecodePortCapabilitiesList);
}

// FindMemoDecoder gives nullptr for a name differing only in case or by a trailing blank, for a
// property without an entry, and for single-value entries.
TEST(MemoDecoding, HasNoDecoderForOtherRows) {
  // Exact names only: another case or a trailing blank opens no memo.
  EXPECT_EQ(FindMemoDecoder("Win32_Printer", "capabilities"), nullptr);
  EXPECT_EQ(FindMemoDecoder("Win32_Printer", "Capabilities "), nullptr);
  EXPECT_EQ(FindMemoDecoder("Win32_Printer", "Name"), nullptr);
  // Single-value entries are not memo entries.
  EXPECT_EQ(FindMemoDecoder("Win32_Printer", "PrinterStatus"), nullptr);
  // Power management for processor, cache memory and disk drive is a single-value entry, so it has
  // no memo decoder.
  EXPECT_EQ(FindMemoDecoder("Win32_Processor", "PowerManagementCapabilities"), nullptr);
  EXPECT_EQ(FindMemoDecoder("Win32_CacheMemory", "PowerManagementCapabilities"), nullptr);
  EXPECT_EQ(FindMemoDecoder("Win32_DiskDrive", "PowerManagementCapabilities"), nullptr);
}

// DecodeForMemo trims the value, splits it at '|' and joins the decoded items with CR LF. "NULL"
// yields an empty string. A property with no memo decoder yields nullopt rather than the raw
// value.
TEST(MemoDecoding, DecodesTheTrimmedValueOneItemPerLine) {
  EXPECT_EQ(DecodeForMemo("Win32_VideoController", "AcceleratorCapabilities", "2|3"),
            "Graphics Accelerator\r\n3D Accelerator");
  // "  3|6\r\n" trims to "3|6", and items 3 and 6 decode to PCL and PS.
  EXPECT_EQ(DecodeForMemo("Win32_Printer", "LanguagesSupported", "  3|6\r\n"), "PCL\r\nPS");
  EXPECT_EQ(DecodeForMemo("Win32_Printer", "Capabilities", "NULL"), "");
  // A caller can tell "no memo for this row" (nullopt) apart from "memo with nothing to show"
  // (empty string, as for "NULL").
  EXPECT_EQ(DecodeForMemo("Win32_Printer", "Name", "2|3"), std::nullopt);
}

// The 25 classes in withMemo must report a detail memo. HasDetailMemo compares the class name
// exactly, so the lowercase win32_bios and the empty string both fail.
TEST(MemoDecoding, ExistsForTheDeviceClassesButProcessorAndPhysicalMemory) {
  const std::set<std::string> withMemo = {
      "Win32_BIOS", "Win32_CacheMemory", "Win32_DiskDrive", "Win32_LogicalDisk",
      "Win32_CDROMDrive", "Win32_FloppyDrive", "Win32_TapeDrive", "Win32_DesktopMonitor",
      "Win32_VideoController", "Win32_SoundDevice", "Win32_NetworkAdapter", "Win32_POTSModem",
      "Win32_Keyboard", "Win32_PointingDevice", "Win32_Printer", "Win32_Bus", "Win32_SystemSlot",
      "Win32_1394Controller", "Win32_IDEController", "Win32_USBController",
      "Win32_SCSIController", "Win32_PCMCIAController", "Win32_SerialPort",
      "Win32_ParallelPort", "Win32_Battery"};
  for (const std::string& name : withMemo) EXPECT_TRUE(HasDetailMemo(name)) << name;
  for (const char* name : {"Win32_OperatingSystem", "Win32_Processor", "Win32_PhysicalMemory",
                           "Win32_BaseBoard", "Win32_Process", "Win32_Software", "Win32_Pack",
                           "Win32_Driver", "win32_bios", ""}) {
    EXPECT_FALSE(HasDetailMemo(name)) << name;
  }
}

}  // namespace
}  // namespace tallyvane
