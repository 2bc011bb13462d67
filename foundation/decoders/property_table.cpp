#include "foundation/decoders/property_table.h"

#include "foundation/text.h"

namespace tallyvane {

namespace {

constexpr unsigned SingleValueCallers = ReportsCaller | WindowViewsCaller;
constexpr unsigned ListCallers = ReportsCaller | DetailMemoCaller;

// Entry builders: the decoder's name is written once, so the table and AllDecoders() agree.
#define TV_SINGLE(cls, prop, fn) {cls, prop, #fn, &fn, nullptr, SingleValueCallers}
#define TV_LIST(cls, prop, fn) {cls, prop, #fn, nullptr, &fn, ListCallers}
#define TV_LIST_MEMO_ONLY(cls, prop, fn) {cls, prop, #fn, nullptr, &fn, DetailMemoCaller}
// The device entries most device classes share: three single-value ones, and
// PowerManagementCapabilities as a list where the class has all four.
#define TV_DEVICE_THREE(cls)                                                   \
  TV_SINGLE(cls, "Availability", DecodeAvailability),                          \
      TV_SINGLE(cls, "ConfigManagerErrorCode", DecodeConfigManagerErrorCode), \
      TV_SINGLE(cls, "StatusInfo", DecodeStatusInfo)
#define TV_DEVICE_FOUR(cls) \
  TV_DEVICE_THREE(cls),     \
      TV_LIST(cls, "PowerManagementCapabilities", DecodePowerManagementCapabilitiesList)

// clang-format off
constexpr PropertyDecoderEntry Entries[] = {
    // Win32_OperatingSystem
    TV_SINGLE("Win32_OperatingSystem", "DataExecutionPrevention_SupportPolicy", DecodeDataExecutionPrevention_SupportPolicy),
    TV_SINGLE("Win32_OperatingSystem", "ForegroundApplicationBoost", DecodeForegroundApplicationBoost),
    TV_SINGLE("Win32_OperatingSystem", "FreePhysicalMemory", FormatKilobytes),
    TV_SINGLE("Win32_OperatingSystem", "FreeSpaceInPagingFiles", FormatKilobytes),
    TV_SINGLE("Win32_OperatingSystem", "FreeVirtualMemory", FormatKilobytes),
    TV_SINGLE("Win32_OperatingSystem", "MaxProcessMemorySize", FormatKilobytes),
    TV_SINGLE("Win32_OperatingSystem", "SizeStoredInPagingFiles", FormatKilobytes),
    TV_SINGLE("Win32_OperatingSystem", "TotalSwapSpaceSize", FormatKilobytes),
    TV_SINGLE("Win32_OperatingSystem", "TotalVirtualMemorySize", FormatKilobytes),
    TV_SINGLE("Win32_OperatingSystem", "TotalVisibleMemorySize", FormatKilobytes),
    TV_SINGLE("Win32_OperatingSystem", "InstallDate", FormatCimDateTime),
    TV_SINGLE("Win32_OperatingSystem", "LastBootUpTime", FormatCimDateTime),
    TV_SINGLE("Win32_OperatingSystem", "LocalDateTime", FormatCimDateTime),
    TV_SINGLE("Win32_OperatingSystem", "LargeSystemCache", DecodeLargeSystemCache),
    TV_SINGLE("Win32_OperatingSystem", "OperatingSystemSKU", DecodeOperatingSystemSKU),
    TV_SINGLE("Win32_OperatingSystem", "OSLanguage", DecodeOSLanguage),
    TV_SINGLE("Win32_OperatingSystem", "OSProductSuite", DecodeOSProductSuite),
    TV_SINGLE("Win32_OperatingSystem", "OSType", DecodeOSType),
    TV_SINGLE("Win32_OperatingSystem", "ProductType", DecodeProductType),
    TV_SINGLE("Win32_OperatingSystem", "QuantumLength", DecodeQuantumLength),
    TV_SINGLE("Win32_OperatingSystem", "QuantumType", DecodeQuantumType),
    TV_SINGLE("Win32_OperatingSystem", "SuiteMask", DecodeSuiteMask),

    // Win32_BIOS
    TV_SINGLE("Win32_BIOS", "ReleaseDate", FormatCimDateTime),
    TV_SINGLE("Win32_BIOS", "SoftwareElementState", DecodeSoftwareElementState),
    TV_SINGLE("Win32_BIOS", "TargetOperatingSystem", DecodeOSType),
    TV_LIST("Win32_BIOS", "BiosCharacteristics", DecodeBiosCharacteristicsList),

    // Win32_Processor: power management as a single value, no memo.
    TV_DEVICE_THREE("Win32_Processor"),
    TV_SINGLE("Win32_Processor", "PowerManagementCapabilities", DecodePowerManagementCapabilities),
    TV_SINGLE("Win32_Processor", "Architecture", DecodeArchitecture),
    TV_SINGLE("Win32_Processor", "CpuStatus", DecodeCpuStatus),
    TV_SINGLE("Win32_Processor", "Family", DecodeProcessorFamily),
    TV_SINGLE("Win32_Processor", "ProcessorType", DecodeProcessorType),
    TV_SINGLE("Win32_Processor", "UpgradeMethod", DecodeUpgradeMethod),
    TV_SINGLE("Win32_Processor", "VoltageCaps", DecodeVoltageCaps),

    // Win32_CacheMemory: power management as a single value.
    TV_DEVICE_THREE("Win32_CacheMemory"),
    TV_SINGLE("Win32_CacheMemory", "PowerManagementCapabilities", DecodePowerManagementCapabilities),
    TV_SINGLE("Win32_CacheMemory", "Access", DecodeAccess),
    TV_SINGLE("Win32_CacheMemory", "Associativity", DecodeAssociativity),
    TV_SINGLE("Win32_CacheMemory", "CacheType", DecodeCacheType),
    TV_SINGLE("Win32_CacheMemory", "ErrorAccess", DecodeErrorAccess),
    TV_SINGLE("Win32_CacheMemory", "ErrorCorrectType", DecodeErrorCorrectType),
    TV_SINGLE("Win32_CacheMemory", "ErrorDataOrder", DecodeErrorDataOrder),
    TV_SINGLE("Win32_CacheMemory", "ErrorInfo", DecodeErrorInfo),
    TV_SINGLE("Win32_CacheMemory", "Level", DecodeCacheLevel),
    TV_SINGLE("Win32_CacheMemory", "Location", DecodeCacheLocation),
    TV_SINGLE("Win32_CacheMemory", "ReadPolicy", DecodeReadPolicy),
    TV_SINGLE("Win32_CacheMemory", "ReplacementPolicy", DecodeReplacementPolicy),
    TV_SINGLE("Win32_CacheMemory", "WritePolicy", DecodeWritePolicy),
    TV_LIST("Win32_CacheMemory", "CurrentSRAM", DecodeSRAMTypeList),
    TV_LIST("Win32_CacheMemory", "SupportedSRAM", DecodeSRAMTypeList),

    // Win32_PhysicalMemory
    TV_SINGLE("Win32_PhysicalMemory", "FormFactor", DecodeFormFactor),
    TV_SINGLE("Win32_PhysicalMemory", "InterleavePosition", DecodeInterleavePosition),
    TV_SINGLE("Win32_PhysicalMemory", "MemoryType", DecodeMemoryType),
    TV_SINGLE("Win32_PhysicalMemory", "TypeDetail", DecodeTypeDetail),

    // Win32_DiskDrive: power management as a single value.
    TV_DEVICE_THREE("Win32_DiskDrive"),
    TV_SINGLE("Win32_DiskDrive", "PowerManagementCapabilities", DecodePowerManagementCapabilities),
    TV_LIST("Win32_DiskDrive", "Capabilities", DecodeDiskDriveCapabilitiesList),

    // Win32_LogicalDisk
    TV_DEVICE_FOUR("Win32_LogicalDisk"),
    TV_SINGLE("Win32_LogicalDisk", "Access", DecodeAccess),
    TV_SINGLE("Win32_LogicalDisk", "DriveType", DecodeDriveType),
    TV_SINGLE("Win32_LogicalDisk", "MediaType", DecodeMediaType),

    // Win32_CDROMDrive, Win32_FloppyDrive, Win32_TapeDrive
    TV_DEVICE_FOUR("Win32_CDROMDrive"),
    TV_LIST("Win32_CDROMDrive", "Capabilities", DecodeDriveCapabilitiesList),
    TV_DEVICE_FOUR("Win32_FloppyDrive"),
    TV_LIST("Win32_FloppyDrive", "Capabilities", DecodeDriveCapabilitiesList),
    TV_DEVICE_FOUR("Win32_TapeDrive"),
    TV_SINGLE("Win32_TapeDrive", "Compression", FormatBooleanFlag),
    TV_SINGLE("Win32_TapeDrive", "ECC", FormatBooleanFlag),
    TV_SINGLE("Win32_TapeDrive", "ReportSetMarks", FormatBooleanFlag),
    TV_LIST("Win32_TapeDrive", "Capabilities", DecodeDriveCapabilitiesList),

    // Win32_DesktopMonitor
    TV_DEVICE_FOUR("Win32_DesktopMonitor"),
    TV_SINGLE("Win32_DesktopMonitor", "DisplayType", DecodeDisplayType),

    // Win32_VideoController: its two list entries serve the detail memo only.
    TV_DEVICE_THREE("Win32_VideoController"),
    TV_LIST_MEMO_ONLY("Win32_VideoController", "PowerManagementCapabilities", DecodePowerManagementCapabilitiesList),
    TV_SINGLE("Win32_VideoController", "CurrentScanMode", DecodeCurrentScanMode),
    TV_SINGLE("Win32_VideoController", "DitherType", DecodeDitherType),
    TV_SINGLE("Win32_VideoController", "ICMIntent", DecodeICMIntent),
    TV_SINGLE("Win32_VideoController", "ICMMethod", DecodeICMMethod),
    TV_SINGLE("Win32_VideoController", "ProtocolSupported", DecodeProtocolSupported),
    TV_SINGLE("Win32_VideoController", "VideoArchitecture", DecodeVideoArchitecture),
    TV_SINGLE("Win32_VideoController", "VideoMemoryType", DecodeVideoMemoryType),
    TV_LIST_MEMO_ONLY("Win32_VideoController", "AcceleratorCapabilities", DecodeAcceleratorCapabilitiesList),

    // Win32_SoundDevice
    TV_DEVICE_FOUR("Win32_SoundDevice"),

    // Win32_NetworkAdapter
    TV_DEVICE_FOUR("Win32_NetworkAdapter"),
    TV_SINGLE("Win32_NetworkAdapter", "AdapterTypeID", DecodeAdapterTypeID),
    TV_SINGLE("Win32_NetworkAdapter", "NetConnectionStatus", DecodeNetConnectionStatus),

    // Win32_POTSModem
    TV_DEVICE_FOUR("Win32_POTSModem"),
    TV_SINGLE("Win32_POTSModem", "AnswerMode", DecodeAnswerMode),
    TV_SINGLE("Win32_POTSModem", "CompressionInfo", DecodeCompressionInfo),
    TV_SINGLE("Win32_POTSModem", "DialType", DecodeDialType),
    TV_SINGLE("Win32_POTSModem", "ErrorControlInfo", DecodeErrorControlInfo),
    TV_SINGLE("Win32_POTSModem", "ModulationScheme", DecodeModulationScheme),
    TV_SINGLE("Win32_POTSModem", "PortSubClass", DecodePortSubClass),
    TV_SINGLE("Win32_POTSModem", "SpeakerVolumeInfo", DecodeSpeakerVolumeInfo),

    // Win32_Keyboard
    TV_DEVICE_FOUR("Win32_Keyboard"),
    TV_SINGLE("Win32_Keyboard", "Password", DecodeKeyboardPassword),

    // Win32_PointingDevice
    TV_DEVICE_FOUR("Win32_PointingDevice"),
    TV_SINGLE("Win32_PointingDevice", "DeviceInterface", DecodeDeviceInterface),
    TV_SINGLE("Win32_PointingDevice", "Handedness", DecodeHandedness),
    TV_SINGLE("Win32_PointingDevice", "PointingType", DecodePointingType),

    // Win32_Printer
    TV_DEVICE_FOUR("Win32_Printer"),
    TV_SINGLE("Win32_Printer", "Attributes", DecodePrinterAttributes),
    TV_SINGLE("Win32_Printer", "CurrentLanguage", DecodePrinterLanguage),
    TV_SINGLE("Win32_Printer", "DefaultLanguage", DecodePrinterLanguage),
    TV_SINGLE("Win32_Printer", "DetectedErrorState", DecodeDetectedErrorState),
    TV_SINGLE("Win32_Printer", "ExtendedDetectedErrorState", DecodeExtendedDetectedErrorState),
    TV_SINGLE("Win32_Printer", "ExtendedPrinterStatus", DecodeExtendedPrinterStatus),
    TV_SINGLE("Win32_Printer", "MarkingTechnology", DecodeMarkingTechnology),
    TV_SINGLE("Win32_Printer", "PrinterState", DecodePrinterState),
    TV_SINGLE("Win32_Printer", "PrinterStatus", DecodePrinterStatus),
    TV_LIST("Win32_Printer", "Capabilities", DecodePrinterCapabilitiesList),
    TV_LIST("Win32_Printer", "CurrentCapabilities", DecodePrinterCapabilitiesList),
    TV_LIST("Win32_Printer", "DefaultCapabilities", DecodePrinterCapabilitiesList),
    TV_LIST("Win32_Printer", "LanguagesSupported", DecodeLanguagesSupportedList),
    TV_LIST("Win32_Printer", "PaperSizesSupported", DecodePaperSizesSupportedList),

    // Win32_Bus
    TV_DEVICE_FOUR("Win32_Bus"),
    TV_SINGLE("Win32_Bus", "BusType", DecodeBusType),

    // Win32_SystemSlot: no device entries.
    TV_SINGLE("Win32_SystemSlot", "CurrentUsage", DecodeCurrentUsage),
    TV_SINGLE("Win32_SystemSlot", "MaxDataWidth", DecodeMaxDataWidth),
    TV_LIST("Win32_SystemSlot", "ConnectorType", DecodeConnectorTypeList),
    TV_LIST("Win32_SystemSlot", "VccMixedVoltageSupport", DecodeVccMixedVoltageSupportList),
    TV_LIST("Win32_SystemSlot", "VppMixedVoltageSupport", DecodeVppMixedVoltageSupportList),

    // The controllers.
    TV_DEVICE_FOUR("Win32_1394Controller"),
    TV_SINGLE("Win32_1394Controller", "ProtocolSupported", DecodeProtocolSupported),
    TV_DEVICE_FOUR("Win32_IDEController"),
    TV_SINGLE("Win32_IDEController", "ProtocolSupported", DecodeProtocolSupported),
    TV_DEVICE_FOUR("Win32_USBController"),
    TV_SINGLE("Win32_USBController", "ProtocolSupported", DecodeProtocolSupported),
    TV_DEVICE_FOUR("Win32_SCSIController"),
    TV_SINGLE("Win32_SCSIController", "ProtectionManagement", DecodeProtectionManagement),
    TV_SINGLE("Win32_SCSIController", "ProtocolSupported", DecodeProtocolSupported),
    TV_DEVICE_FOUR("Win32_PCMCIAController"),
    TV_SINGLE("Win32_PCMCIAController", "ProtocolSupported", DecodeProtocolSupported),

    // The ports. A parallel port's capability codes are not a serial controller's
    // (3 is PS/2, 4 ECP, 5 EPP there), so it has its own table.
    TV_DEVICE_FOUR("Win32_SerialPort"),
    TV_SINGLE("Win32_SerialPort", "ProtocolSupported", DecodeProtocolSupported),
    TV_LIST("Win32_SerialPort", "Capabilities", DecodePortCapabilitiesList),
    TV_DEVICE_FOUR("Win32_ParallelPort"),
    TV_SINGLE("Win32_ParallelPort", "ProtocolSupported", DecodeProtocolSupported),
    TV_LIST("Win32_ParallelPort", "Capabilities", DecodeParallelPortCapabilitiesList),

    // Win32_Battery
    TV_DEVICE_FOUR("Win32_Battery"),
    TV_SINGLE("Win32_Battery", "BatteryStatus", DecodeBatteryStatus),
    TV_SINGLE("Win32_Battery", "Chemistry", DecodeChemistry),
};
// clang-format on

#undef TV_DEVICE_FOUR
#undef TV_DEVICE_THREE
#undef TV_LIST_MEMO_ONLY
#undef TV_LIST
#undef TV_SINGLE

enum class NameMatch { Exact, IgnoringCase };

bool NamesMatch(std::string_view a, std::string_view b, NameMatch how) {
  return how == NameMatch::Exact ? a == b : EqualsIgnoringCase(a, b);
}

// The entry a caller applies: the first one for the class and property whose callers
// include the given one.
const PropertyDecoderEntry* FindEntry(std::string_view className, std::string_view propertyName,
                                      unsigned caller, NameMatch how) {
  for (const PropertyDecoderEntry& entry : Entries) {
    if ((entry.callers & caller) == 0) continue;
    if (NamesMatch(entry.propertyName, propertyName, how) &&
        NamesMatch(entry.className, className, how)) {
      return &entry;
    }
  }
  return nullptr;
}

}  // namespace

std::span<const PropertyDecoderEntry> PropertyDecoderTable() { return Entries; }

std::string DecodeForReport(std::string_view className, std::string_view propertyName,
                            const std::string& value) {
  const PropertyDecoderEntry* entry =
      FindEntry(className, propertyName, ReportsCaller, NameMatch::IgnoringCase);
  if (entry == nullptr) return value;
  if (entry->list != nullptr) return entry->list(TrimBlanksAndControls(value), "HTML");
  return entry->single(value);
}

std::string DecodeForView(std::string_view className, std::string_view propertyName,
                          const std::string& value) {
  const PropertyDecoderEntry* entry =
      FindEntry(className, propertyName, WindowViewsCaller, NameMatch::Exact);
  if (entry == nullptr || entry->single == nullptr) return value;
  return entry->single(value);
}

MemoDecoder FindMemoDecoder(std::string_view className, std::string_view propertyName) {
  const PropertyDecoderEntry* entry =
      FindEntry(className, propertyName, DetailMemoCaller, NameMatch::Exact);
  return entry == nullptr ? nullptr : entry->list;
}

std::optional<std::string> DecodeForMemo(std::string_view className,
                                         std::string_view propertyName,
                                         const std::string& value) {
  const MemoDecoder decoder = FindMemoDecoder(className, propertyName);
  if (decoder == nullptr) return std::nullopt;
  return decoder(TrimBlanksAndControls(value), "Memo");
}

bool HasDetailMemo(std::string_view className) {
  for (const PropertyDecoderEntry& entry : Entries) {
    if ((entry.callers & DetailMemoCaller) != 0 && entry.className == className) return true;
  }
  return false;
}

}  // namespace tallyvane
