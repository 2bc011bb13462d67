// The code tables: their shape, and the decoded texts of the edge cases.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <string_view>

#include "foundation/decoders/decoders.h"

namespace tallyvane {
namespace {

// The first and last line of the longest tables, as exact texts: a table cut short or
// begun late shows here. (Each table's length is held to its static_assert in
// code_tables.cpp, and every decoder to a column in class_declarations_test.cpp.)
TEST(CodeTables, LongTablesBeginAndEndWithTheseCodes) {
  // Codes and texts are strings compared exactly; the ends checked are the first and last entries
  // in table order, not the smallest and largest codes.
  const struct {
    std::string_view decoder;
    std::string_view firstCode, firstText, lastCode, lastText;
  } cases[] = {
      {"DecodeOSLanguage", "1", "Arabic", "20490", "Spanish - Puerto Rico"},
      {"DecodeOSType", "0", "Unknown", "61", "TPF"},
      {"DecodeProcessorFamily", "1", "Other", "500", "Video Processor"},
      {"DecodeBiosCharacteristicsList", "0", "Reserved", "63", "Reserved for system vendor"},
      {"DecodeConnectorTypeList", "0", "Unknown", "124", "PCI-E"},
      {"DecodePaperSizesSupportedList", "0", "Unknown", "59", "JIS B10"},
      {"DecodeProtocolSupported", "1", "Other", "47", "IrBus"},
      {"DecodePrinterLanguage", "1", "Other", "47", "MIME"},
      {"DecodeMarkingTechnology", "1", "Other", "27", "Typesetter"},
  };
  for (const auto& c : cases) {
    // The trace names the table whose ends differ, since all nine run in one test.
    SCOPED_TRACE(std::string(c.decoder));
    const DecoderInfo* info = FindDecoder(c.decoder);
    // Both ASSERTs end the test before front() or back() could run on a missing decoder or an
    // empty table.
    ASSERT_NE(info, nullptr);
    ASSERT_FALSE(info->codes.empty());
    EXPECT_EQ(info->codes.front().code, c.firstCode);
    EXPECT_EQ(info->codes.front().text, c.firstText);
    EXPECT_EQ(info->codes.back().code, c.lastCode);
    EXPECT_EQ(info->codes.back().text, c.lastText);
  }
}

TEST(CodeTables, TheFamilyIsThreeFormattersAnd75SingleValueAnd14ListDecoders) {
  // 13 list decoders of the common family plus the parallel port's own capability list.
  std::size_t formatters = 0, singles = 0, lists = 0;
  std::set<std::string_view> names;
  for (const DecoderInfo& info : AllDecoders()) {
    EXPECT_TRUE(names.insert(info.name).second) << "named twice: " << info.name;
    switch (info.shape) {
      case DecoderShape::Formatter:
        ++formatters;
        EXPECT_TRUE(info.codes.empty());
        EXPECT_NE(info.single, nullptr);
        break;
      case DecoderShape::SingleValue:
        ++singles;
        EXPECT_NE(info.single, nullptr) << info.name;
        EXPECT_EQ(info.list, nullptr) << info.name;
        EXPECT_FALSE(info.name.ends_with("List")) << info.name;
        break;
      case DecoderShape::List:
        ++lists;
        EXPECT_NE(info.list, nullptr) << info.name;
        EXPECT_EQ(info.single, nullptr) << info.name;
        EXPECT_TRUE(info.name.ends_with("List")) << info.name;
        break;
    }
  }
  // 3 + 75 + 14 gives 92 entries in AllDecoders.
  EXPECT_EQ(formatters, 3u);
  EXPECT_EQ(singles, 75u);
  EXPECT_EQ(lists, 14u);
}

TEST(CodeTables, EveryCodeOccursOnceInItsTable) {
  // Every table is walked, formatters included, whose loop body never runs; a failure names the
  // decoder and the code that repeats or has an empty text.
  for (const DecoderInfo& info : AllDecoders()) {
    std::set<std::string_view> codes;
    for (const CodeEntry& entry : info.codes) {
      EXPECT_TRUE(codes.insert(entry.code).second) << info.name << " code " << entry.code;
      EXPECT_FALSE(entry.text.empty()) << info.name << " code " << entry.code;
    }
  }
}

// Each named decoder reads its own table: every code gives its text through the named
// function, and a list of all codes gives all texts in order.
TEST(CodeTables, EveryNamedDecoderDecodesEveryCodeOfItsTable) {
  for (const DecoderInfo& info : AllDecoders()) {
    // Formatters have no table to walk.
    if (info.shape == DecoderShape::Formatter) continue;
    SCOPED_TRACE(std::string(info.name));
    std::string allCodes, allTexts;
    for (const CodeEntry& entry : info.codes) {
      const std::string code(entry.code);
      if (info.shape == DecoderShape::SingleValue) {
        EXPECT_EQ(info.single(code), entry.text) << "code " << code;
      } else {
        // A single code returns only its own text, so the style's separator never shows here.
        EXPECT_EQ(info.list(code, "HTML"), entry.text) << "code " << code;
        // Codes are joined with | and texts with CR LF, the Memo separator: a table of 0 Unknown
        // and 1 Other gives 0|1, which must decode to Unknown, CR LF, Other, in table order.
        allCodes += (allCodes.empty() ? "" : "|") + code;
        allTexts += (allTexts.empty() ? "" : "\r\n") + std::string(entry.text);
      }
    }
    if (info.shape == DecoderShape::List) {
      EXPECT_EQ(info.list(allCodes, "Memo"), allTexts);
    }
  }
}

TEST(CodeTables, SingleAndListFormsThatShareCodesAgree) {
  // Each pair must read the same codes: same length, and the same code and text at every index, so
  // the order must match too.
  for (auto [single, list] : {std::pair{"DecodePowerManagementCapabilities",
                                        "DecodePowerManagementCapabilitiesList"},
                              std::pair{"DecodePrinterLanguage", "DecodeLanguagesSupportedList"}}) {
    const DecoderInfo* a = FindDecoder(single);
    const DecoderInfo* b = FindDecoder(list);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    // Comparing sizes first stops the loop from indexing past the shorter table.
    ASSERT_EQ(a->codes.size(), b->codes.size());
    for (std::size_t i = 0; i < a->codes.size(); ++i) {
      EXPECT_EQ(a->codes[i].code, b->codes[i].code);
      EXPECT_EQ(a->codes[i].text, b->codes[i].text);
    }
  }
}

TEST(CodeTables, FindDecoderComparesNamesExactly) {
  ASSERT_NE(FindDecoder("DecodeOSType"), nullptr);
  // The entry found points at the very function callers reach by name.
  EXPECT_EQ(FindDecoder("DecodeOSType")->single, &DecodeOSType);
  EXPECT_EQ(FindDecoder("FormatKilobytes")->single, &FormatKilobytes);
  // Matching is case-sensitive, so a name differing only in case finds nothing.
  EXPECT_EQ(FindDecoder("decodeostype"), nullptr);
  // Only the List form of the parallel port capabilities is registered.
  EXPECT_EQ(FindDecoder("DecodeParallelPortCapabilities"), nullptr);
  EXPECT_EQ(FindDecoder(""), nullptr);
}

// ---- Edge cases of the decoders, as (decoder, value, style, expected text). ----

struct Case {
  // The value is looked up as written, so spaces, leading zeros and separators are part of it.
  const char* decoder;
  const char* value;
  const char* style;  // list decoders only
  const char* expected;
};

// Lets PrintToString show a case as, for example, DecodeAvailability("3", "") in failure traces.
std::ostream& operator<<(std::ostream& out, const Case& c) {
  return out << c.decoder << "(\"" << c.value << "\", \"" << c.style << "\")";
}

// Taking the array by reference keeps its length N, so the range-for sees every case of the table.
template <std::size_t N>
void ExpectCases(const Case (&cases)[N]) {
  for (const Case& c : cases) {
    // All cases of one table run in one test, so the trace names the case that failed.
    SCOPED_TRACE(::testing::PrintToString(c));
    const DecoderInfo* info = FindDecoder(c.decoder);
    // An unknown decoder name ends this call, skipping the rest of this table only.
    ASSERT_NE(info, nullptr);
    const std::string value = c.value;
    const std::string actual =
        info->shape == DecoderShape::List ? info->list(value, c.style) : info->single(value);
    // A code missing from a single-value table comes back unchanged, as DecodeOSType gives 62 for
    // 62, one past its last code, and DecodeOSLanguage gives 1068 for 1068; a list of only unknown
    // codes gives an empty text instead.
    EXPECT_EQ(actual, c.expected);
  }
}

// clang-format off
const Case OperatingSystemCases[] = {
    {"DecodeOSLanguage", "1033", "", "English - United States"},
    {"DecodeOSLanguage", "2057", "", "English - United Kingdom"},
    {"DecodeOSLanguage", "1040", "", "Italisn - Italy"},
    {"DecodeOSLanguage", "1065", "", "Persion"},
    {"DecodeOSLanguage", "1054", "", "Thai"},
    {"DecodeOSLanguage", "1064", "", "Thai"},
    {"DecodeOSLanguage", "1068", "", "1068"},
    {"DecodeOSLanguage", "0", "", "0"},
    {"DecodeOSLanguage", "20490", "", "Spanish - Puerto Rico"},
    {"DecodeOSType", "18", "", "WINNT"},
    {"DecodeOSType", "58", "", "Windows 2000"},
    {"DecodeOSType", "0", "", "Unknown"},
    {"DecodeOSType", "61", "", "TPF"},
    {"DecodeOSType", "62", "", "62"},
    {"DecodeOSProductSuite", "1", "", "Windows Server 2003, Windows XP, and Windows 2000:  Small Business"},
    {"DecodeOSProductSuite", "64", "", "Windows Server 2003 and Windows XP:  Embedded NT"},
    {"DecodeOSProductSuite", "272", "", "272"},
    {"DecodeOSProductSuite", "256", "", "Windows Server 2003, Windows XP, and Windows 2000:  This value is not available"},
    {"DecodeOSProductSuite", "512", "", "Windows Server 2003, Windows XP, and Windows 2000:  This value is not available"},
    {"DecodeOSProductSuite", "1024", "", "Windows Server 2003, Windows XP, and Windows 2000:  This value is not available"},
    {"DecodeOSProductSuite", "8192", "", "Windows Server 2003, Windows XP, and Windows 2000:  This value is not available"},
    {"DecodeOSProductSuite", "16384", "", "Windows Server 2003, Windows XP, and Windows 2000:  This value is not available"},
    {"DecodeOSProductSuite", "2048", "", "2048"},
    {"DecodeOSProductSuite", "4096", "", "4096"},
    {"DecodeSuiteMask", "272", "", "272"},
    {"DecodeSuiteMask", "16", "", "Terminal"},
    {"DecodeSuiteMask", "1024", "", "Blade"},
    {"DecodeOperatingSystemSKU", "0", "", "Undefined"},
    {"DecodeOperatingSystemSKU", "25", "", "Small Business Server Premium Edition"},
    {"DecodeOperatingSystemSKU", "26", "", "26"},
    {"DecodeQuantumLength", "1", "", "Unknown"},
    {"DecodeQuantumLength", "0", "", "0"},
    {"DecodeQuantumType", "1", "", "Unknown"},
    {"DecodeQuantumType", "0", "", "0"},
    {"DecodeDataExecutionPrevention_SupportPolicy", "3", "", "Opt Out"},
    {"DecodeForegroundApplicationBoost", "2", "", "Maximum"},
    {"DecodeLargeSystemCache", "1", "", "Optimize memory for system performance"},
    {"DecodeProductType", "1", "", "Work Station"},
};

// Expected texts are compared exactly as the tables hold them. Codes 40 to 47 and 48 to 63 each
// share one text, and 64 lies past the end; a list holding only 64 or the zero-padded 040 gives an
// empty text. Gaps inside a table pass through as well: ProcessorFamily has no entry for 20 or
// 198, and VoltageCaps has entries for 1 and 4 but not for 3 or 6.
const Case BiosAndProcessorCases[] = {
    {"DecodeBiosCharacteristicsList", "7|9|11", "Memo", "PCI is supported\r\nPlug and Play is supported\r\nBIOS is Upgradable (Flash)"},
    {"DecodeBiosCharacteristicsList", "40", "Memo", "Reserved for BIOS vendor"},
    {"DecodeBiosCharacteristicsList", "47", "Memo", "Reserved for BIOS vendor"},
    {"DecodeBiosCharacteristicsList", "48", "Memo", "Reserved for system vendor"},
    {"DecodeBiosCharacteristicsList", "63", "Memo", "Reserved for system vendor"},
    {"DecodeBiosCharacteristicsList", "64", "Memo", ""},
    {"DecodeBiosCharacteristicsList", "040", "Memo", ""},
    {"DecodeBiosCharacteristicsList", "0|1", "HTML", "Reserved<br>Reserved"},
    {"DecodeBiosCharacteristicsList", "20", "HTML", "Int 13h - Japanese Floppy for NEC 9800 1.2mb (3.5, 1k Bytes/Sector, 360 RPM) is supported"},
    {"DecodeArchitecture", "9", "", "x64"},
    {"DecodeArchitecture", "6", "", "Intel Itanium Processor Family (IPF)"},
    {"DecodeArchitecture", "4", "", "4"},
    {"DecodeArchitecture", "5", "", "5"},
    {"DecodeSoftwareElementState", "3", "", "Running"},
    {"DecodeSoftwareElementState", "4", "", "4"},
    {"DecodeProcessorFamily", "2", "", "Unknown"},
    {"DecodeProcessorFamily", "15", "", "Celeron TM"},
    {"DecodeProcessorFamily", "131", "", "AMD Athlon? 64 Processor Famiily"},
    {"DecodeProcessorFamily", "500", "", "Video Processor"},
    {"DecodeProcessorFamily", "20", "", "20"},
    {"DecodeProcessorFamily", "198", "", "198"},
    {"DecodeCpuStatus", "5", "", "Reserved"},
    {"DecodeCpuStatus", "6", "", "Reserved"},
    {"DecodeVoltageCaps", "1", "", "5 volts"},
    {"DecodeVoltageCaps", "4", "", "2.9 volts"},
    {"DecodeVoltageCaps", "3", "", "3"},
    {"DecodeVoltageCaps", "6", "", "6"},
    {"DecodeUpgradeMethod", "14", "", "Socket A (Socket 462)"},
};

// Single-value codes match only as exact strings: 03, a space before or after, 3.0 and NULL all
// come back unchanged, as do an empty value and the neighbours 0 and 18. A single-value decoder
// does not split on |, while the List form of the same table does, joining with CR LF for Memo and
// <br> for HTML. Several ConfigManagerErrorCode values share one text.
const Case DeviceStatusCases[] = {
    {"DecodeAvailability", "3", "", "Running/Full Power"},
    {"DecodeAvailability", "17", "", "Power Save - Warning"},
    {"DecodeAvailability", "03", "", "03"},
    {"DecodeAvailability", " 3", "", " 3"},
    {"DecodeAvailability", "3 ", "", "3 "},
    {"DecodeAvailability", "3.0", "", "3.0"},
    {"DecodeAvailability", "NULL", "", "NULL"},
    {"DecodeAvailability", "", "", ""},
    {"DecodeAvailability", "0", "", "0"},
    {"DecodeAvailability", "18", "", "18"},
    {"DecodeAvailability", "1|3", "", "1|3"},
    {"DecodeConfigManagerErrorCode", "0", "", "Device is working properly."},
    {"DecodeConfigManagerErrorCode", "21", "", "System failure."},
    {"DecodeConfigManagerErrorCode", "23", "", "System failure."},
    {"DecodeConfigManagerErrorCode", "25", "", "Windows is still setting up the device."},
    {"DecodeConfigManagerErrorCode", "26", "", "Windows is still setting up the device."},
    {"DecodeConfigManagerErrorCode", "9", "", "Device is not working properly."},
    {"DecodeConfigManagerErrorCode", "31", "", "Device is not working properly."},
    {"DecodeConfigManagerErrorCode", "29", "", "Device is disabled; the device firmware did not provide the required resources."},
    {"DecodeConfigManagerErrorCode", "32", "", "32"},
    {"DecodeStatusInfo", "3", "", "Enabled"},
    {"DecodeStatusInfo", "0", "", "0"},
    {"DecodePowerManagementCapabilities", "3", "", "Enabled"},
    {"DecodePowerManagementCapabilities", "1|3", "", "1|3"},
    {"DecodePowerManagementCapabilitiesList", "1|3", "Memo", "Not Supported\r\nEnabled"},
    {"DecodePowerManagementCapabilitiesList", "1|3", "HTML", "Not Supported<br>Enabled"},
};

// ErrorInfo maps 12, 13 and 14 to one text and passes 15 through. A list holding only an unknown
// code, such as SRAMTypeList 7, decodes to an empty text. TypeDetail knows 128 but returns 132
// unchanged, so values are not split into bits.
const Case CacheAndMemoryCases[] = {
    {"DecodeErrorInfo", "3", "", "0K"},
    {"DecodeErrorInfo", "12", "", "Undefined"},
    {"DecodeErrorInfo", "13", "", "Undefined"},
    {"DecodeErrorInfo", "14", "", "Undefined"},
    {"DecodeErrorInfo", "15", "", "15"},
    {"DecodeErrorInfo", "0", "", "0"},
    {"DecodeCacheLevel", "3", "", "Primary"},
    {"DecodeCacheLevel", "4", "", "Secondary"},
    {"DecodeCacheLevel", "5", "", "Tertiary"},
    {"DecodeCacheLocation", "0", "", "Internal"},
    {"DecodeCacheLocation", "2", "", "Reserved"},
    {"DecodeSRAMTypeList", "2|5", "HTML", "Non-Burst<br>Synchronous"},
    {"DecodeSRAMTypeList", "7", "HTML", ""},
    {"DecodeTypeDetail", "128", "", "Synchronous"},
    {"DecodeTypeDetail", "132", "", "132"},
    {"DecodeAccess", "3", "", "Read/Write Supported"},
    {"DecodeMemoryType", "20", "", "DDR"},
    {"DecodeMemoryType", "21", "", "21"},
    {"DecodeFormFactor", "8", "", "DIMM"},
    {"DecodeFormFactor", "12", "", "SODIMM"},
    {"DecodeFormFactor", "24", "", "24"},
    {"DecodeReplacementPolicy", "3", "", "Least Recently Used (LRU)"},
};

// Disk drive and drive capability lists keep separate tables whose wording differs for the same
// code, as 11 and 12 show. DriveType 7 and MediaType 23 have no entry and come back unchanged.
const Case DiskAndDriveCases[] = {
    {"DecodeDiskDriveCapabilitiesList", "3|4|10", "Memo", "Random Access\r\nSupports Writing\r\nSMART Notification"},
    {"DecodeDiskDriveCapabilitiesList", "12", "Memo", "Ejection Prior to Drive Dismount Not Required"},
    {"DecodeDriveCapabilitiesList", "12", "Memo", "Predismount Eject Not Required"},
    {"DecodeDiskDriveCapabilitiesList", "11", "Memo", "Supports Dual Sided Media"},
    {"DecodeDriveCapabilitiesList", "11", "Memo", "Supports Dual-sided Media"},
    {"DecodeDriveType", "3", "", "Local Disk"},
    {"DecodeDriveType", "5", "", "Compact Disc"},
    {"DecodeDriveType", "7", "", "7"},
    {"DecodeMediaType", "12", "", "Fixed hard disk media"},
    {"DecodeMediaType", "0", "", "Unknown Format is unknown"},
    {"DecodeMediaType", "2", "", "31/2-Inch Floppy Disk - 1.44Mb -512 bytes/sector"},
    {"DecodeMediaType", "22", "", "8-Inch Floppy Disk - 256Kb - 128 bytes/sector"},
    {"DecodeMediaType", "23", "", "23"},
};

// PortSubClass codes are the two-character strings 00 and 02, so the one-digit forms 0, 1 and 2
// find nothing and pass through unchanged. Several tables here begin with 1 Unknown and 2 Other.
const Case DisplayNetworkModemCases[] = {
    {"DecodePortSubClass", "02", "", "Modem"},
    {"DecodePortSubClass", "00", "", "Parallel Port"},
    {"DecodePortSubClass", "2", "", "2"},
    {"DecodePortSubClass", "0", "", "0"},
    {"DecodePortSubClass", "1", "", "1"},
    {"DecodeSpeakerVolumeInfo", "4", "", "Medium"},
    {"DecodeSpeakerVolumeInfo", "7", "", "Auto"},
    {"DecodeSpeakerVolumeInfo", "8", "", "8"},
    {"DecodeVideoArchitecture", "5", "", "VGA"},
    {"DecodeVideoArchitecture", "160", "", "PC-98"},
    {"DecodeVideoArchitecture", "13", "", "13"},
    {"DecodeAcceleratorCapabilitiesList", "2|3", "Memo", "Graphics Accelerator\r\n3D Accelerator"},
    {"DecodeNetConnectionStatus", "2", "", "Connected"},
    {"DecodeNetConnectionStatus", "7", "", "Media disconnected"},
    {"DecodeNetConnectionStatus", "13", "", "13"},
    {"DecodeAdapterTypeID", "0", "", "Ethernet 802.3"},
    {"DecodeAdapterTypeID", "9", "", "Wireless"},
    {"DecodeAnswerMode", "1", "", "Unknown"},
    {"DecodeAnswerMode", "2", "", "Other"},
    {"DecodeCompressionInfo", "1", "", "Unknown"},
    {"DecodeCompressionInfo", "2", "", "Other"},
    {"DecodeErrorControlInfo", "1", "", "Unknown"},
    {"DecodeErrorControlInfo", "2", "", "Other"},
    {"DecodeModulationScheme", "1", "", "Unknown"},
    {"DecodeModulationScheme", "2", "", "Other"},
    {"DecodeDisplayType", "4", "", "Fixed Frequency Color"},
    {"DecodeDitherType", "5", "", "Greyscale"},
};

// PrinterAttributes knows 64 but returns 580 unchanged, so combined flags are not split.
// DetectedErrorState and its Extended form agree at 8 but differ at 9, and the two printer status
// decoders differ in letter case at 6, so each reads its own table. PaperSizesSupportedList 27 is
// one entry whose text is A9A10, and 60, one past its last code, decodes to an empty text.
const Case InputAndPrinterCases[] = {
    {"DecodePrinterAttributes", "64", "", "Local"},
    {"DecodePrinterAttributes", "4096", "", "Allow only raw data type jobs to be spooled."},
    {"DecodePrinterAttributes", "8192", "", "Published"},
    {"DecodePrinterAttributes", "580", "", "580"},
    {"DecodePrinterAttributes", "16384", "", "16384"},
    {"DecodePrinterState", "1", "", "Paused"},
    {"DecodePrinterState", "24", "", "Server_Unknown"},
    {"DecodePrinterState", "25", "", "Power Save"},
    {"DecodePrinterState", "0", "", "0"},
    {"DecodePrinterState", "26", "", "26"},
    {"DecodeDetectedErrorState", "8", "", "Jammed"},
    {"DecodeExtendedDetectedErrorState", "8", "", "Jammed"},
    {"DecodeDetectedErrorState", "9", "", "Offline"},
    {"DecodeExtendedDetectedErrorState", "9", "", "Service Requested"},
    {"DecodeExtendedDetectedErrorState", "15", "", "Server Unknown"},
    {"DecodeExtendedPrinterStatus", "6", "", "Stopped Printing"},
    {"DecodePrinterStatus", "6", "", "Stopped printing"},
    {"DecodePaperSizesSupportedList", "7|8|22", "HTML", "Letter<br>Legal<br>A4"},
    {"DecodePaperSizesSupportedList", "27", "HTML", "A9A10"},
    {"DecodePaperSizesSupportedList", "60", "HTML", ""},
    {"DecodePrinterCapabilitiesList", "2|3", "Memo", "Color Printing\r\nDuplex Printing"},
    {"DecodeLanguagesSupportedList", "3|6", "Memo", "PCL\r\nPS"},
    {"DecodePrinterLanguage", "47", "", "MIME"},
    {"DecodeDeviceInterface", "162", "", "USB"},
    {"DecodeDeviceInterface", "4", "", "PS/2"},
    {"DecodeDeviceInterface", "9", "", "9"},
    {"DecodePointingType", "9", "", "Mouse - Optical Sensor"},
    {"DecodeKeyboardPassword", "4", "", "Enabled"},
    {"DecodeHandedness", "3", "", "Left Handed Operation"},
    {"DecodeMarkingTechnology", "26", "", "eBeam"},
};

// Codes may be negative: BusType -1 has its own text. Both codes of 88|99 map to PCI-X and both
// copies are kept in the list. Vcc and Vpp voltage lists read different tables, as code 4 shows.
// PortCapabilitiesList decodes 160, while ParallelPortCapabilitiesList has no entry for it.
const Case BusSlotPortBatteryCases[] = {
    {"DecodeBusType", "-1", "", "Undefined"},
    {"DecodeBusType", "5", "", "PCI Bus"},
    {"DecodeBusType", "16", "", "Maximum Interface Type"},
    {"DecodeBusType", "17", "", "17"},
    {"DecodeBusType", "1", "", "ISA"},
    {"DecodeConnectorTypeList", "43|124", "HTML", "PCI<br>PCI-E"},
    {"DecodeConnectorTypeList", "125", "HTML", ""},
    {"DecodeConnectorTypeList", "88|99", "HTML", "PCI-X<br>PCI-X"},
    {"DecodeVccMixedVoltageSupportList", "2|3", "HTML", "3.3V<br>5V"},
    {"DecodeVccMixedVoltageSupportList", "4", "HTML", ""},
    {"DecodeVppMixedVoltageSupportList", "4", "HTML", "12V"},
    {"DecodeMaxDataWidth", "3", "", "64 bits"},
    {"DecodeMaxDataWidth", "64", "", "64"},
    {"DecodeProtocolSupported", "16", "", "Universal Serial Bus"},
    {"DecodeProtocolSupported", "8", "", "1496"},
    {"DecodeProtocolSupported", "48", "", "48"},
    {"DecodePortCapabilitiesList", "5|160", "Memo", "16550 Compatible\r\n8251 Compatible"},
    {"DecodeParallelPortCapabilitiesList", "2|3|4|5", "Memo", "XT/AT Compatible\r\nPS/2 Compatible\r\nECP\r\nEPP"},
    {"DecodeParallelPortCapabilitiesList", "160", "HTML", ""},
    {"DecodeBatteryStatus", "2", "", "The system has access to AC so no battery is being discharged. However, the battery is not necessarily charging."},
    {"DecodeBatteryStatus", "12", "", "12"},
    {"DecodeChemistry", "6", "", "Lithium-ion"},
    {"DecodeProtectionManagement", "6", "", "Protected through SCC-2 (SCSI-3 Controller Command)"},
};
// clang-format on

TEST(DecoderCases, OperatingSystem) { ExpectCases(OperatingSystemCases); }
// One test per table keeps each failure reported under its group's name.
TEST(DecoderCases, BiosAndProcessor) { ExpectCases(BiosAndProcessorCases); }
TEST(DecoderCases, DeviceStatus) { ExpectCases(DeviceStatusCases); }
TEST(DecoderCases, CacheAndMemory) { ExpectCases(CacheAndMemoryCases); }
TEST(DecoderCases, DiskAndDrive) { ExpectCases(DiskAndDriveCases); }
TEST(DecoderCases, DisplayNetworkModem) { ExpectCases(DisplayNetworkModemCases); }
TEST(DecoderCases, InputAndPrinter) { ExpectCases(InputAndPrinterCases); }
TEST(DecoderCases, BusSlotPortBattery) { ExpectCases(BusSlotPortBatteryCases); }

}  // namespace
}  // namespace tallyvane
