// The property table and the three ways the system applies it.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "foundation/decoders/property_table.h"

namespace tallyvane {
namespace {

using Row = std::tuple<std::string, std::string, std::string, unsigned>;

enum class Device { None, Three, ThreeWithSinglePmc, ThreeWithMemoOnlyPmc, Four };

struct ExpectedClass {
  const char* className;
  Device device;
  std::vector<std::pair<const char*, const char*>> singles;  // property, decoder
  std::vector<std::pair<const char*, const char*>> lists;    // property, decoder
};

constexpr unsigned SingleCallers = ReportsCaller | WindowViewsCaller;
constexpr unsigned ListCallers = ReportsCaller | DetailMemoCaller;

// Written out class by class, independently of the table under test.
std::set<Row> ExpectedRows() {
  const std::vector<ExpectedClass> classes = {
      {"Win32_OperatingSystem", Device::None,
       {{"DataExecutionPrevention_SupportPolicy", "DecodeDataExecutionPrevention_SupportPolicy"},
        {"ForegroundApplicationBoost", "DecodeForegroundApplicationBoost"},
        {"FreePhysicalMemory", "FormatKilobytes"}, {"FreeSpaceInPagingFiles", "FormatKilobytes"},
        {"FreeVirtualMemory", "FormatKilobytes"}, {"MaxProcessMemorySize", "FormatKilobytes"},
        {"SizeStoredInPagingFiles", "FormatKilobytes"}, {"TotalSwapSpaceSize", "FormatKilobytes"},
        {"TotalVirtualMemorySize", "FormatKilobytes"}, {"TotalVisibleMemorySize", "FormatKilobytes"},
        {"InstallDate", "FormatCimDateTime"}, {"LastBootUpTime", "FormatCimDateTime"},
        {"LocalDateTime", "FormatCimDateTime"}, {"LargeSystemCache", "DecodeLargeSystemCache"},
        {"OperatingSystemSKU", "DecodeOperatingSystemSKU"}, {"OSLanguage", "DecodeOSLanguage"},
        {"OSProductSuite", "DecodeOSProductSuite"}, {"OSType", "DecodeOSType"},
        {"ProductType", "DecodeProductType"}, {"QuantumLength", "DecodeQuantumLength"},
        {"QuantumType", "DecodeQuantumType"}, {"SuiteMask", "DecodeSuiteMask"}},
       {}},
      {"Win32_BIOS", Device::None,
       {{"ReleaseDate", "FormatCimDateTime"}, {"SoftwareElementState", "DecodeSoftwareElementState"},
        {"TargetOperatingSystem", "DecodeOSType"}},
       {{"BiosCharacteristics", "DecodeBiosCharacteristicsList"}}},
      {"Win32_Processor", Device::ThreeWithSinglePmc,
       {{"Architecture", "DecodeArchitecture"}, {"CpuStatus", "DecodeCpuStatus"},
        {"Family", "DecodeProcessorFamily"}, {"ProcessorType", "DecodeProcessorType"},
        {"UpgradeMethod", "DecodeUpgradeMethod"}, {"VoltageCaps", "DecodeVoltageCaps"}},
       {}},
      {"Win32_CacheMemory", Device::ThreeWithSinglePmc,
       {{"Access", "DecodeAccess"}, {"Associativity", "DecodeAssociativity"},
        {"CacheType", "DecodeCacheType"}, {"ErrorAccess", "DecodeErrorAccess"},
        {"ErrorCorrectType", "DecodeErrorCorrectType"}, {"ErrorDataOrder", "DecodeErrorDataOrder"},
        {"ErrorInfo", "DecodeErrorInfo"}, {"Level", "DecodeCacheLevel"},
        {"Location", "DecodeCacheLocation"}, {"ReadPolicy", "DecodeReadPolicy"},
        {"ReplacementPolicy", "DecodeReplacementPolicy"}, {"WritePolicy", "DecodeWritePolicy"}},
       {{"CurrentSRAM", "DecodeSRAMTypeList"}, {"SupportedSRAM", "DecodeSRAMTypeList"}}},
      {"Win32_PhysicalMemory", Device::None,
       {{"FormFactor", "DecodeFormFactor"}, {"InterleavePosition", "DecodeInterleavePosition"},
        {"MemoryType", "DecodeMemoryType"}, {"TypeDetail", "DecodeTypeDetail"}},
       {}},
      {"Win32_DiskDrive", Device::ThreeWithSinglePmc, {},
       {{"Capabilities", "DecodeDiskDriveCapabilitiesList"}}},
      {"Win32_LogicalDisk", Device::Four,
       {{"Access", "DecodeAccess"}, {"DriveType", "DecodeDriveType"},
        {"MediaType", "DecodeMediaType"}},
       {}},
      {"Win32_CDROMDrive", Device::Four, {}, {{"Capabilities", "DecodeDriveCapabilitiesList"}}},
      {"Win32_FloppyDrive", Device::Four, {}, {{"Capabilities", "DecodeDriveCapabilitiesList"}}},
      {"Win32_TapeDrive", Device::Four,
       {{"Compression", "FormatBooleanFlag"}, {"ECC", "FormatBooleanFlag"},
        {"ReportSetMarks", "FormatBooleanFlag"}},
       {{"Capabilities", "DecodeDriveCapabilitiesList"}}},
      {"Win32_DesktopMonitor", Device::Four, {{"DisplayType", "DecodeDisplayType"}}, {}},
      {"Win32_VideoController", Device::ThreeWithMemoOnlyPmc,
       {{"CurrentScanMode", "DecodeCurrentScanMode"}, {"DitherType", "DecodeDitherType"},
        {"ICMIntent", "DecodeICMIntent"}, {"ICMMethod", "DecodeICMMethod"},
        {"ProtocolSupported", "DecodeProtocolSupported"},
        {"VideoArchitecture", "DecodeVideoArchitecture"},
        {"VideoMemoryType", "DecodeVideoMemoryType"}},
       {}},
      {"Win32_SoundDevice", Device::Four, {}, {}},
      {"Win32_NetworkAdapter", Device::Four,
       {{"AdapterTypeID", "DecodeAdapterTypeID"},
        {"NetConnectionStatus", "DecodeNetConnectionStatus"}},
       {}},
      {"Win32_POTSModem", Device::Four,
       {{"AnswerMode", "DecodeAnswerMode"}, {"CompressionInfo", "DecodeCompressionInfo"},
        {"DialType", "DecodeDialType"}, {"ErrorControlInfo", "DecodeErrorControlInfo"},
        {"ModulationScheme", "DecodeModulationScheme"}, {"PortSubClass", "DecodePortSubClass"},
        {"SpeakerVolumeInfo", "DecodeSpeakerVolumeInfo"}},
       {}},
      {"Win32_Keyboard", Device::Four, {{"Password", "DecodeKeyboardPassword"}}, {}},
      {"Win32_PointingDevice", Device::Four,
       {{"DeviceInterface", "DecodeDeviceInterface"}, {"Handedness", "DecodeHandedness"},
        {"PointingType", "DecodePointingType"}},
       {}},
      {"Win32_Printer", Device::Four,
       {{"Attributes", "DecodePrinterAttributes"}, {"CurrentLanguage", "DecodePrinterLanguage"},
        {"DefaultLanguage", "DecodePrinterLanguage"},
        {"DetectedErrorState", "DecodeDetectedErrorState"},
        {"ExtendedDetectedErrorState", "DecodeExtendedDetectedErrorState"},
        {"ExtendedPrinterStatus", "DecodeExtendedPrinterStatus"},
        {"MarkingTechnology", "DecodeMarkingTechnology"}, {"PrinterState", "DecodePrinterState"},
        {"PrinterStatus", "DecodePrinterStatus"}},
       {{"Capabilities", "DecodePrinterCapabilitiesList"},
        {"CurrentCapabilities", "DecodePrinterCapabilitiesList"},
        {"DefaultCapabilities", "DecodePrinterCapabilitiesList"},
        {"LanguagesSupported", "DecodeLanguagesSupportedList"},
        {"PaperSizesSupported", "DecodePaperSizesSupportedList"}}},
      {"Win32_Bus", Device::Four, {{"BusType", "DecodeBusType"}}, {}},
      {"Win32_SystemSlot", Device::None,
       {{"CurrentUsage", "DecodeCurrentUsage"}, {"MaxDataWidth", "DecodeMaxDataWidth"}},
       {{"ConnectorType", "DecodeConnectorTypeList"},
        {"VccMixedVoltageSupport", "DecodeVccMixedVoltageSupportList"},
        {"VppMixedVoltageSupport", "DecodeVppMixedVoltageSupportList"}}},
      {"Win32_1394Controller", Device::Four, {{"ProtocolSupported", "DecodeProtocolSupported"}}, {}},
      {"Win32_IDEController", Device::Four, {{"ProtocolSupported", "DecodeProtocolSupported"}}, {}},
      {"Win32_USBController", Device::Four, {{"ProtocolSupported", "DecodeProtocolSupported"}}, {}},
      {"Win32_SCSIController", Device::Four,
       {{"ProtectionManagement", "DecodeProtectionManagement"},
        {"ProtocolSupported", "DecodeProtocolSupported"}},
       {}},
      {"Win32_PCMCIAController", Device::Four,
       {{"ProtocolSupported", "DecodeProtocolSupported"}}, {}},
      {"Win32_SerialPort", Device::Four, {{"ProtocolSupported", "DecodeProtocolSupported"}},
       {{"Capabilities", "DecodePortCapabilitiesList"}}},
      {"Win32_ParallelPort", Device::Four, {{"ProtocolSupported", "DecodeProtocolSupported"}},
       {{"Capabilities", "DecodeParallelPortCapabilitiesList"}}},
      {"Win32_Battery", Device::Four,
       {{"BatteryStatus", "DecodeBatteryStatus"}, {"Chemistry", "DecodeChemistry"}}, {}},
  };

  std::set<Row> rows;
  for (const ExpectedClass& c : classes) {
    if (c.device != Device::None) {
      rows.emplace(c.className, "Availability", "DecodeAvailability", SingleCallers);
      rows.emplace(c.className, "ConfigManagerErrorCode", "DecodeConfigManagerErrorCode",
                   SingleCallers);
      rows.emplace(c.className, "StatusInfo", "DecodeStatusInfo", SingleCallers);
    }
    const char* pmc = "PowerManagementCapabilities";
    switch (c.device) {
      case Device::ThreeWithSinglePmc:
        rows.emplace(c.className, pmc, "DecodePowerManagementCapabilities", SingleCallers);
        break;
      case Device::ThreeWithMemoOnlyPmc:
        rows.emplace(c.className, pmc, "DecodePowerManagementCapabilitiesList", DetailMemoCaller);
        break;
      case Device::Four:
        rows.emplace(c.className, pmc, "DecodePowerManagementCapabilitiesList", ListCallers);
        break;
      default:
        break;
    }
    for (const auto& [property, decoder] : c.singles) {
      rows.emplace(c.className, property, decoder, SingleCallers);
    }
    for (const auto& [property, decoder] : c.lists) {
      rows.emplace(c.className, property, decoder, ListCallers);
    }
  }
  rows.emplace("Win32_VideoController", "AcceleratorCapabilities",
               "DecodeAcceleratorCapabilitiesList", DetailMemoCaller);
  return rows;
}

TEST(PropertyTable, HoldsExactlyTheExpectedEntries) {
  std::set<Row> actual;
  for (const PropertyDecoderEntry& entry : PropertyDecoderTable()) {
    EXPECT_TRUE(actual
                    .emplace(std::string(entry.className), std::string(entry.propertyName),
                             std::string(entry.decoderName), entry.callers)
                    .second)
        << "entry twice: " << entry.className << "." << entry.propertyName;
  }
  const std::set<Row> expected = ExpectedRows();
  for (const Row& row : expected) {
    EXPECT_TRUE(actual.count(row)) << "missing: " << std::get<0>(row) << "." << std::get<1>(row)
                                   << " -> " << std::get<2>(row) << " callers "
                                   << std::get<3>(row);
  }
  for (const Row& row : actual) {
    EXPECT_TRUE(expected.count(row)) << "unexpected: " << std::get<0>(row) << "."
                                     << std::get<1>(row) << " -> " << std::get<2>(row)
                                     << " callers " << std::get<3>(row);
  }
  EXPECT_EQ(actual.size(), PropertyDecoderTable().size());
}

TEST(PropertyTable, EachEntryCallsTheDecoderItNames) {
  for (const PropertyDecoderEntry& entry : PropertyDecoderTable()) {
    SCOPED_TRACE(std::string(entry.className) + "." + std::string(entry.propertyName));
    const DecoderInfo* info = FindDecoder(entry.decoderName);
    ASSERT_NE(info, nullptr);
    if (info->shape == DecoderShape::List) {
      EXPECT_EQ(entry.list, info->list);
      EXPECT_EQ(entry.single, nullptr);
      EXPECT_EQ(entry.callers & WindowViewsCaller, 0u);
    } else {
      EXPECT_EQ(entry.single, info->single);
      EXPECT_EQ(entry.list, nullptr);
      EXPECT_EQ(entry.callers & DetailMemoCaller, 0u);
    }
  }
}

// ---- Reports ----

struct UseCase {
  const char* className;
  const char* property;
  const char* value;
  const char* expected;
};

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
  for (const UseCase& c : ReportCases) {
    SCOPED_TRACE(::testing::PrintToString(c));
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
  for (const UseCase& c : ViewCases) {
    SCOPED_TRACE(::testing::PrintToString(c));
    EXPECT_EQ(DecodeForView(c.className, c.property, c.value), c.expected);
  }
}

// ---- Detail memo ----

TEST(MemoDecoding, FindsTheListDecoderOfAProperty) {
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

TEST(MemoDecoding, HasNoDecoderForOtherRows) {
  // Exact names only: another case or a trailing blank opens no memo.
  EXPECT_EQ(FindMemoDecoder("Win32_Printer", "capabilities"), nullptr);
  EXPECT_EQ(FindMemoDecoder("Win32_Printer", "Capabilities "), nullptr);
  EXPECT_EQ(FindMemoDecoder("Win32_Printer", "Name"), nullptr);
  // Single-value entries are not memo entries.
  EXPECT_EQ(FindMemoDecoder("Win32_Printer", "PrinterStatus"), nullptr);
  EXPECT_EQ(FindMemoDecoder("Win32_Processor", "PowerManagementCapabilities"), nullptr);
  EXPECT_EQ(FindMemoDecoder("Win32_CacheMemory", "PowerManagementCapabilities"), nullptr);
  EXPECT_EQ(FindMemoDecoder("Win32_DiskDrive", "PowerManagementCapabilities"), nullptr);
}

TEST(MemoDecoding, DecodesTheTrimmedValueOneItemPerLine) {
  EXPECT_EQ(DecodeForMemo("Win32_VideoController", "AcceleratorCapabilities", "2|3"),
            "Graphics Accelerator\r\n3D Accelerator");
  EXPECT_EQ(DecodeForMemo("Win32_Printer", "LanguagesSupported", "  3|6\r\n"), "PCL\r\nPS");
  EXPECT_EQ(DecodeForMemo("Win32_Printer", "Capabilities", "NULL"), "");
  EXPECT_EQ(DecodeForMemo("Win32_Printer", "Name", "2|3"), std::nullopt);
}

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
