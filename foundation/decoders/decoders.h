// Code decoders: turn the coded values of WMI properties into English text.
//
// A value text is a property value as the result tables keep it: an integer as its
// decimal digits, an array as its elements joined by "|", a null as "NULL", a date-time
// in the CIM DATETIME form. Every decoder is a code table (code text -> English text) run
// through one of two shared routines:
//
//  - single value: the first code that equals the whole value text (exact, case-sensitive,
//    nothing parsed or trimmed) gives its text; anything else comes back unchanged;
//  - list: the value is split at "|" into items, each item decoded against the table (an
//    unlisted item gives the empty text) and the items joined with the separator that the
//    style chooses ("Memo": CR LF, "HTML": "<br>", any other text: " | ").
//
// Decoders are pure functions: no state, no globals, safe on any thread at once. They never
// throw; a failure inside gives a defined text (the value unchanged; for a list the value
// with "|" appended, or the empty text for DecodeBiosCharacteristicsList).
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace tallyvane {

// One line of a code table.
struct CodeEntry {
  std::string_view code;
  std::string_view text;
};
using CodeTable = std::span<const CodeEntry>;

// What a list decoder gives when something fails inside it.
enum class ListFailure {
  ValueWithBar,  // the working copy: the value text with one "|" appended
  EmptyText,     // the empty text
};

// The two shared routines every decoder is built on.
std::string DecodeSingleValue(CodeTable table, std::string_view value);
std::string DecodeList(CodeTable table, std::string_view value, std::string_view style,
                       ListFailure onFailure = ListFailure::ValueWithBar);

// Separator between decoded list items for a style: "Memo" -> CR LF, "HTML" -> "<br>",
// anything else (compared exactly, so "memo", "html" and "" too) -> " | ".
std::string_view ListSeparator(std::string_view style);

// Leading and trailing blanks and control characters (0x00-0x20, 0x7F) removed: the form
// in which the reports and the detail memo hand a list value to its decoder.
std::string TrimBlanksAndControls(std::string_view text);

// Formatters.
// CIM DATETIME "yyyymmddHHMMSS.ffffff+zzz" -> "yyyy-mm-dd HH:MM:SS" (the first 14
// characters, copied as they are); a shorter text comes back unchanged.
std::string FormatCimDateTime(const std::string& value);
// Sizes given in kilobytes: "NULL" unchanged, anything else (the empty text too) + " kilobytes".
std::string FormatKilobytes(const std::string& value);
// 0/1 flags: "0" -> "FALSE", anything else -> "TRUE".
std::string FormatBooleanFlag(const std::string& value);

// The named decoders. Single-value decoders take the value text; list decoders (names
// ending in List) take the value text and the style.

// Operating system.
std::string DecodeDataExecutionPrevention_SupportPolicy(const std::string& value);
std::string DecodeForegroundApplicationBoost(const std::string& value);
std::string DecodeLargeSystemCache(const std::string& value);
std::string DecodeOperatingSystemSKU(const std::string& value);
std::string DecodeOSLanguage(const std::string& value);
std::string DecodeOSProductSuite(const std::string& value);
std::string DecodeOSType(const std::string& value);
std::string DecodeProductType(const std::string& value);
std::string DecodeQuantumLength(const std::string& value);
std::string DecodeQuantumType(const std::string& value);
std::string DecodeSuiteMask(const std::string& value);

// BIOS and processor.
std::string DecodeBiosCharacteristicsList(const std::string& value, const std::string& style);
std::string DecodeSoftwareElementState(const std::string& value);
std::string DecodeArchitecture(const std::string& value);
std::string DecodeCpuStatus(const std::string& value);
std::string DecodeProcessorFamily(const std::string& value);
std::string DecodeProcessorType(const std::string& value);
std::string DecodeUpgradeMethod(const std::string& value);
std::string DecodeVoltageCaps(const std::string& value);

// Device status (shared by most device classes).
std::string DecodeAvailability(const std::string& value);
std::string DecodeConfigManagerErrorCode(const std::string& value);
std::string DecodeStatusInfo(const std::string& value);
std::string DecodePowerManagementCapabilities(const std::string& value);
std::string DecodePowerManagementCapabilitiesList(const std::string& value, const std::string& style);

// Cache memory and physical memory.
std::string DecodeAccess(const std::string& value);
std::string DecodeAssociativity(const std::string& value);
std::string DecodeCacheType(const std::string& value);
std::string DecodeSRAMTypeList(const std::string& value, const std::string& style);
std::string DecodeErrorAccess(const std::string& value);
std::string DecodeErrorCorrectType(const std::string& value);
std::string DecodeErrorDataOrder(const std::string& value);
std::string DecodeErrorInfo(const std::string& value);
std::string DecodeCacheLevel(const std::string& value);
std::string DecodeCacheLocation(const std::string& value);
std::string DecodeReadPolicy(const std::string& value);
std::string DecodeReplacementPolicy(const std::string& value);
std::string DecodeWritePolicy(const std::string& value);
std::string DecodeFormFactor(const std::string& value);
std::string DecodeInterleavePosition(const std::string& value);
std::string DecodeMemoryType(const std::string& value);
std::string DecodeTypeDetail(const std::string& value);

// Disks and drives.
std::string DecodeDiskDriveCapabilitiesList(const std::string& value, const std::string& style);
std::string DecodeDriveCapabilitiesList(const std::string& value, const std::string& style);
std::string DecodeDriveType(const std::string& value);
std::string DecodeMediaType(const std::string& value);

// Display, network and modem.
std::string DecodeDisplayType(const std::string& value);
std::string DecodeDitherType(const std::string& value);
std::string DecodeICMIntent(const std::string& value);
std::string DecodeICMMethod(const std::string& value);
std::string DecodeCurrentScanMode(const std::string& value);
std::string DecodeVideoArchitecture(const std::string& value);
std::string DecodeVideoMemoryType(const std::string& value);
std::string DecodeAcceleratorCapabilitiesList(const std::string& value, const std::string& style);
std::string DecodeAdapterTypeID(const std::string& value);
std::string DecodeNetConnectionStatus(const std::string& value);
std::string DecodeAnswerMode(const std::string& value);
std::string DecodeCompressionInfo(const std::string& value);
std::string DecodeDialType(const std::string& value);
std::string DecodeErrorControlInfo(const std::string& value);
std::string DecodeModulationScheme(const std::string& value);
std::string DecodePortSubClass(const std::string& value);
std::string DecodeSpeakerVolumeInfo(const std::string& value);

// Input devices and printers.
std::string DecodeKeyboardPassword(const std::string& value);
std::string DecodeDeviceInterface(const std::string& value);
std::string DecodeHandedness(const std::string& value);
std::string DecodePointingType(const std::string& value);
std::string DecodePrinterAttributes(const std::string& value);
std::string DecodePrinterCapabilitiesList(const std::string& value, const std::string& style);
std::string DecodePrinterLanguage(const std::string& value);
std::string DecodeLanguagesSupportedList(const std::string& value, const std::string& style);
std::string DecodeDetectedErrorState(const std::string& value);
std::string DecodeExtendedDetectedErrorState(const std::string& value);
std::string DecodeExtendedPrinterStatus(const std::string& value);
std::string DecodeMarkingTechnology(const std::string& value);
std::string DecodePaperSizesSupportedList(const std::string& value, const std::string& style);
std::string DecodePrinterState(const std::string& value);
std::string DecodePrinterStatus(const std::string& value);

// Bus, system slot, controllers, ports and battery.
std::string DecodeBusType(const std::string& value);
std::string DecodeConnectorTypeList(const std::string& value, const std::string& style);
std::string DecodeCurrentUsage(const std::string& value);
std::string DecodeMaxDataWidth(const std::string& value);
std::string DecodeVccMixedVoltageSupportList(const std::string& value, const std::string& style);
std::string DecodeVppMixedVoltageSupportList(const std::string& value, const std::string& style);
std::string DecodeProtocolSupported(const std::string& value);
std::string DecodeProtectionManagement(const std::string& value);
std::string DecodePortCapabilitiesList(const std::string& value, const std::string& style);
// Win32_ParallelPort Capabilities: the parallel controller's own codes (Unknown, Other,
// XT/AT and PS/2 Compatible, ECP, EPP, PC-98, PC-98-Hireso, PC-H98).
std::string DecodeParallelPortCapabilitiesList(const std::string& value, const std::string& style);
std::string DecodeBatteryStatus(const std::string& value);
std::string DecodeChemistry(const std::string& value);

// Every formatter and decoder by name, with its shape and code table, in declaration
// order. Callers that need a decoder by name, and the tests, read this list.
using SingleValueDecoder = std::string (*)(const std::string& value);
using ListDecoder = std::string (*)(const std::string& value, const std::string& style);

enum class DecoderShape { Formatter, SingleValue, List };

struct DecoderInfo {
  std::string_view name;
  DecoderShape shape;
  CodeTable codes;            // empty for the formatters
  SingleValueDecoder single;  // formatters and single-value decoders
  ListDecoder list;           // list decoders
};

std::span<const DecoderInfo> AllDecoders();
// nullptr when no formatter or decoder has that exact name.
const DecoderInfo* FindDecoder(std::string_view name);

}  // namespace tallyvane
