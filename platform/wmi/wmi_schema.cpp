// The class schemas: every class the system queries, declared once as data. The property
// names are in the order WMI lists them; each carries the CIM type and array flag of the
// class's published MOF definition. The providers, the value-text conversion and the field
// chooser all read this one table.
#include <algorithm>
#include <array>
#include <cctype>

#include "platform/wmi/wmi.h"

namespace tallyvane::wmi {
namespace {

constexpr CimType Str = CimType::String;
constexpr CimType Bool = CimType::Boolean;
constexpr CimType U8 = CimType::UInt8;
constexpr CimType U16 = CimType::UInt16;
constexpr CimType U32 = CimType::UInt32;
constexpr CimType U64 = CimType::UInt64;
constexpr CimType S16 = CimType::SInt16;
constexpr CimType R32 = CimType::Real32;
constexpr CimType R64 = CimType::Real64;
constexpr CimType Dt = CimType::DateTime;
constexpr bool Arr = true;

constexpr WmiPropertySchema OperatingSystem[] = {
    {"BootDevice", Str}, {"BuildNumber", Str}, {"BuildType", Str}, {"Caption", Str},
    {"CodeSet", Str}, {"CountryCode", Str}, {"CreationClassName", Str},
    {"CSCreationClassName", Str}, {"CSDVersion", Str}, {"CSName", Str},
    {"CurrentTimeZone", S16}, {"DataExecutionPrevention_Available", Bool},
    {"DataExecutionPrevention_32BitApplications", Bool}, {"DataExecutionPrevention_Drivers", Bool},
    {"DataExecutionPrevention_SupportPolicy", U8}, {"Debug", Bool}, {"Description", Str},
    {"Distributed", Bool}, {"EncryptionLevel", U32}, {"ForegroundApplicationBoost", U8},
    {"FreePhysicalMemory", U64}, {"FreeSpaceInPagingFiles", U64}, {"FreeVirtualMemory", U64},
    {"InstallDate", Dt}, {"LargeSystemCache", U32}, {"LastBootUpTime", Dt},
    {"LocalDateTime", Dt}, {"Locale", Str}, {"Manufacturer", Str},
    {"MaxNumberOfProcesses", U32}, {"MaxProcessMemorySize", U64}, {"MUILanguages", Str, Arr},
    {"Name", Str}, {"NumberOfLicensedUsers", U32}, {"NumberOfProcesses", U32},
    {"NumberOfUsers", U32}, {"OperatingSystemSKU", U32}, {"Organization", Str},
    {"OSArchitecture", Str}, {"OSLanguage", U32}, {"OSProductSuite", U32}, {"OSType", U16},
    {"OtherTypeDescription", Str}, {"PAEEnabled", Bool}, {"PlusProductID", Str},
    {"PlusVersionNumber", Str}, {"Primary", Bool}, {"ProductType", U32}, {"QuantumLength", U8},
    {"QuantumType", U8}, {"RegisteredUser", Str}, {"SerialNumber", Str},
    {"ServicePackMajorVersion", U16}, {"ServicePackMinorVersion", U16},
    {"SizeStoredInPagingFiles", U64}, {"Status", Str}, {"SuiteMask", U32},
    {"SystemDevice", Str}, {"SystemDirectory", Str}, {"SystemDrive", Str},
    {"TotalSwapSpaceSize", U64}, {"TotalVirtualMemorySize", U64},
    {"TotalVisibleMemorySize", U64}, {"Version", Str}, {"WindowsDirectory", Str},
};

// The documented property set, alphabetical.
constexpr WmiPropertySchema Process[] = {
    {"Caption", Str}, {"CommandLine", Str}, {"CreationClassName", Str}, {"CreationDate", Dt},
    {"CSCreationClassName", Str}, {"CSName", Str}, {"Description", Str},
    {"ExecutablePath", Str}, {"ExecutionState", U16}, {"Handle", Str}, {"HandleCount", U32},
    {"InstallDate", Dt}, {"KernelModeTime", U64}, {"MaximumWorkingSetSize", U32},
    {"MinimumWorkingSetSize", U32}, {"Name", Str}, {"OSCreationClassName", Str},
    {"OSName", Str}, {"OtherOperationCount", U64}, {"OtherTransferCount", U64},
    {"PageFaults", U32}, {"PageFileUsage", U32}, {"ParentProcessId", U32},
    {"PeakPageFileUsage", U32}, {"PeakVirtualSize", U64}, {"PeakWorkingSetSize", U32},
    {"Priority", U32}, {"PrivatePageCount", U64}, {"ProcessId", U32},
    {"QuotaNonPagedPoolUsage", U32}, {"QuotaPagedPoolUsage", U32},
    {"QuotaPeakNonPagedPoolUsage", U32}, {"QuotaPeakPagedPoolUsage", U32},
    {"ReadOperationCount", U64}, {"ReadTransferCount", U64}, {"SessionId", U32},
    {"Status", Str}, {"TerminationDate", Dt}, {"ThreadCount", U32}, {"UserModeTime", U64},
    {"VirtualSize", U64}, {"WindowsVersion", Str}, {"WorkingSetSize", U64},
    {"WriteOperationCount", U64}, {"WriteTransferCount", U64},
};

constexpr WmiPropertySchema Bios[] = {
    {"BiosCharacteristics", U16, Arr}, {"BIOSVersion", Str, Arr}, {"BuildNumber", Str},
    {"Caption", Str}, {"CodeSet", Str}, {"CurrentLanguage", Str}, {"Description", Str},
    {"IdentificationCode", Str}, {"InstallableLanguages", U16}, {"InstallDate", Dt},
    {"LanguageEdition", Str}, {"ListOfLanguages", Str, Arr}, {"Manufacturer", Str},
    {"Name", Str}, {"OtherTargetOS", Str}, {"PrimaryBIOS", Bool}, {"ReleaseDate", Dt},
    {"SerialNumber", Str}, {"SMBIOSBIOSVersion", Str}, {"SMBIOSMajorVersion", U16},
    {"SMBIOSMinorVersion", U16}, {"SMBIOSPresent", Bool}, {"SoftwareElementID", Str},
    {"SoftwareElementState", U16}, {"Status", Str}, {"TargetOperatingSystem", U16},
    {"Version", Str},
};

constexpr WmiPropertySchema Processor[] = {
    {"AddressWidth", U16}, {"Architecture", U16}, {"Availability", U16}, {"Caption", Str},
    {"ConfigManagerErrorCode", U32}, {"ConfigManagerUserConfig", Bool}, {"CpuStatus", U16},
    {"CreationClassName", Str}, {"CurrentClockSpeed", U32}, {"CurrentVoltage", U16},
    {"DataWidth", U16}, {"Description", Str}, {"DeviceID", Str}, {"ErrorCleared", Bool},
    {"ErrorDescription", Str}, {"ExtClock", U32}, {"Family", U16}, {"InstallDate", Dt},
    {"L2CacheSize", U32}, {"L2CacheSpeed", U32}, {"L3CacheSize", U32}, {"L3CacheSpeed", U32},
    {"LastErrorCode", U32}, {"Level", U16}, {"LoadPercentage", U16}, {"Manufacturer", Str},
    {"MaxClockSpeed", U32}, {"Name", Str}, {"NumberOfCores", U32},
    {"NumberOfLogicalProcessors", U32}, {"OtherFamilyDescription", Str}, {"PNPDeviceID", Str},
    {"PowerManagementCapabilities", U16, Arr}, {"PowerManagementSupported", Bool},
    {"ProcessorId", Str}, {"ProcessorType", U16}, {"Revision", U16}, {"Role", Str},
    {"SocketDesignation", Str}, {"Status", Str}, {"StatusInfo", U16}, {"Stepping", Str},
    {"SystemCreationClassName", Str}, {"SystemName", Str}, {"UniqueId", Str},
    {"UpgradeMethod", U16}, {"Version", Str}, {"VoltageCaps", U32},
};

constexpr WmiPropertySchema CacheMemory[] = {
    {"Caption", Str}, {"ConfigManagerErrorCode", U32}, {"ConfigManagerUserConfig", Bool},
    {"CorrectableError", Bool}, {"CreationClassName", Str}, {"CurrentSRAM", U16, Arr},
    {"Description", Str}, {"DeviceID", Str}, {"EndingAddress", U64}, {"ErrorAccess", U16},
    {"ErrorAddress", U64}, {"ErrorCleared", Bool}, {"ErrorCorrectType", U16},
    {"ErrorData", U8, Arr}, {"ErrorDataOrder", U16}, {"ErrorDescription", Str},
    {"ErrorInfo", U16}, {"ErrorMethodology", Str}, {"ErrorResolution", U64},
    {"ErrorTime", Dt}, {"ErrorTransferSize", U32}, {"FlushTimer", U32}, {"InstallDate", Dt},
    {"InstalledSize", U32}, {"LastErrorCode", U32}, {"Level", U16}, {"LineSize", U32},
    {"Location", U16}, {"MaxCacheSize", U32}, {"Name", Str}, {"NumberOfBlocks", U64},
    {"OtherErrorDescription", Str}, {"PNPDeviceID", Str},
    {"PowerManagementCapabilities", U16, Arr}, {"PowerManagementSupported", Bool},
    {"Purpose", Str}, {"ReadPolicy", U16}, {"ReplacementPolicy", U16},
    {"StartingAddress", U64}, {"Status", Str}, {"StatusInfo", U16},
    {"SupportedSRAM", U16, Arr}, {"SystemCreationClassName", Str},
    {"SystemLevelAddress", Bool}, {"SystemName", Str}, {"WritePolicy", U16},
};

constexpr WmiPropertySchema PhysicalMemory[] = {
    {"BankLabel", Str}, {"Capacity", U64}, {"Caption", Str}, {"CreationClassName", Str},
    {"DataWidth", U16}, {"Description", Str}, {"DeviceLocator", Str}, {"FormFactor", U16},
    {"HotSwappable", Bool}, {"InstallDate", Dt}, {"InterleaveDataDepth", U16},
    {"InterleavePosition", U32}, {"Manufacturer", Str}, {"MemoryType", U16}, {"Model", Str},
    {"Name", Str}, {"OtherIdentifyingInfo", Str}, {"PartNumber", Str},
    {"PositionInRow", U32}, {"PoweredOn", Bool}, {"Removable", Bool}, {"Replaceable", Bool},
    {"SerialNumber", Str}, {"SKU", Str}, {"Speed", U32}, {"Status", Str}, {"Tag", Str},
    {"TotalWidth", U16}, {"TypeDetail", U16}, {"Version", Str},
};

// The documented property set, alphabetical.
constexpr WmiPropertySchema PhysicalMemoryArray[] = {
    {"Caption", Str}, {"CreationClassName", Str}, {"Depth", R32}, {"Description", Str},
    {"Height", R32}, {"HotSwappable", Bool}, {"InstallDate", Dt}, {"Location", U16},
    {"Manufacturer", Str}, {"MaxCapacity", U32}, {"MaxCapacityEx", U64},
    {"MemoryDevices", U16}, {"MemoryErrorCorrection", U16}, {"Model", Str}, {"Name", Str},
    {"OtherIdentifyingInfo", Str}, {"PartNumber", Str}, {"PoweredOn", Bool},
    {"Removable", Bool}, {"Replaceable", Bool}, {"SerialNumber", Str}, {"SKU", Str},
    {"Status", Str}, {"Tag", Str}, {"Use", U16}, {"Version", Str}, {"Weight", R32},
    {"Width", R32},
};

constexpr WmiPropertySchema DiskDrive[] = {
    {"Availability", U16}, {"BytesPerSector", U32}, {"Capabilities", U16, Arr},
    {"CapabilityDescriptions", Str, Arr}, {"Caption", Str}, {"CompressionMethod", Str},
    {"ConfigManagerErrorCode", U32}, {"ConfigManagerUserConfig", Bool},
    {"CreationClassName", Str}, {"DefaultBlockSize", U64}, {"Description", Str},
    {"DeviceID", Str}, {"ErrorCleared", Bool}, {"ErrorDescription", Str},
    {"ErrorMethodology", Str}, {"FirmwareRevision", Str}, {"Index", U32}, {"InstallDate", Dt},
    {"InterfaceType", Str}, {"LastErrorCode", U32}, {"Manufacturer", Str},
    {"MaxBlockSize", U64}, {"MaxMediaSize", U64}, {"MediaLoaded", Bool}, {"MediaType", Str},
    {"MinBlockSize", U64}, {"Model", Str}, {"Name", Str}, {"NeedsCleaning", Bool},
    {"NumberOfMediaSupported", U32}, {"Partitions", U32}, {"PNPDeviceID", Str},
    {"PowerManagementCapabilities", U16, Arr}, {"PowerManagementSupported", Bool},
    {"SCSIBus", U32}, {"SCSILogicalUnit", U16}, {"SCSIPort", U16}, {"SCSITargetId", U16},
    {"SectorsPerTrack", U32}, {"SerialNumber", Str}, {"Signature", U32}, {"Size", U64},
    {"Status", Str}, {"StatusInfo", U16}, {"SystemCreationClassName", Str},
    {"SystemName", Str}, {"TotalCylinders", U64}, {"TotalHeads", U32}, {"TotalSectors", U64},
    {"TotalTracks", U64}, {"TracksPerCylinder", U32},
};

constexpr WmiPropertySchema LogicalDisk[] = {
    {"Access", U16}, {"Availability", U16}, {"BlockSize", U64}, {"Caption", Str},
    {"Compressed", Bool}, {"ConfigManagerErrorCode", U32}, {"ConfigManagerUserConfig", Bool},
    {"CreationClassName", Str}, {"Description", Str}, {"DeviceID", Str}, {"DriveType", U32},
    {"ErrorCleared", Bool}, {"ErrorDescription", Str}, {"ErrorMethodology", Str},
    {"FileSystem", Str}, {"FreeSpace", U64}, {"InstallDate", Dt}, {"LastErrorCode", U32},
    {"MaximumComponentLength", U32}, {"MediaType", U32}, {"Name", Str},
    {"NumberOfBlocks", U64}, {"PNPDeviceID", Str}, {"PowerManagementCapabilities", U16, Arr},
    {"PowerManagementSupported", Bool}, {"ProviderName", Str}, {"Purpose", Str},
    {"QuotasDisabled", Bool}, {"QuotasIncomplete", Bool}, {"QuotasRebuilding", Bool},
    {"Size", U64}, {"Status", Str}, {"StatusInfo", U16}, {"SupportsDiskQuotas", Bool},
    {"SupportsFileBasedCompression", Bool}, {"SystemCreationClassName", Str},
    {"SystemName", Str}, {"VolumeDirty", Bool}, {"VolumeName", Str},
    {"VolumeSerialNumber", Str},
};

constexpr WmiPropertySchema CDROMDrive[] = {
    {"Availability", U16}, {"Capabilities", U16, Arr}, {"CapabilityDescriptions", Str, Arr},
    {"Caption", Str}, {"CompressionMethod", Str}, {"ConfigManagerErrorCode", U32},
    {"ConfigManagerUserConfig", Bool}, {"CreationClassName", Str}, {"DefaultBlockSize", U64},
    {"Description", Str}, {"DeviceID", Str}, {"Drive", Str}, {"DriveIntegrity", Bool},
    {"ErrorCleared", Bool}, {"ErrorDescription", Str}, {"ErrorMethodology", Str},
    {"FileSystemFlags", U16}, {"FileSystemFlagsEx", U32}, {"Id", Str}, {"InstallDate", Dt},
    {"LastErrorCode", U32}, {"Manufacturer", Str}, {"MaxBlockSize", U64},
    {"MaximumComponentLength", U32}, {"MaxMediaSize", U64}, {"MediaLoaded", Bool},
    {"MediaType", Str}, {"MfrAssignedRevisionLevel", Str}, {"MinBlockSize", U64},
    {"Name", Str}, {"NeedsCleaning", Bool}, {"NumberOfMediaSupported", U32},
    {"PNPDeviceID", Str}, {"PowerManagementCapabilities", U16, Arr},
    {"PowerManagementSupported", Bool}, {"RevisionLevel", Str}, {"SCSIBus", U32},
    {"SCSILogicalUnit", U16}, {"SCSIPort", U16}, {"SCSITargetId", U16},
    {"SerialNumber", Str}, {"Size", U64}, {"Status", Str}, {"StatusInfo", U16},
    {"SystemCreationClassName", Str}, {"SystemName", Str}, {"TransferRate", R64},
    {"VolumeName", Str}, {"VolumeSerialNumber", Str},
};

constexpr WmiPropertySchema FloppyDrive[] = {
    {"Availability", U16}, {"Capabilities", U16, Arr}, {"CapabilityDescriptions", Str, Arr},
    {"Caption", Str}, {"CompressionMethod", Str}, {"ConfigManagerErrorCode", U32},
    {"ConfigManagerUserConfig", Bool}, {"CreationClassName", Str}, {"DefaultBlockSize", U64},
    {"Description", Str}, {"DeviceID", Str}, {"ErrorCleared", Bool},
    {"ErrorDescription", Str}, {"ErrorMethodology", Str}, {"InstallDate", Dt},
    {"LastErrorCode", U32}, {"Manufacturer", Str}, {"MaxBlockSize", U64},
    {"MaxMediaSize", U64}, {"MinBlockSize", U64}, {"Name", Str}, {"NeedsCleaning", Bool},
    {"NumberOfMediaSupported", U32}, {"PNPDeviceID", Str},
    {"PowerManagementCapabilities", U16, Arr}, {"PowerManagementSupported", Bool},
    {"Status", Str}, {"StatusInfo", U16}, {"SystemCreationClassName", Str},
    {"SystemName", Str},
};

constexpr WmiPropertySchema TapeDrive[] = {
    {"Availability", U16}, {"Capabilities", U16, Arr}, {"CapabilityDescriptions", Str, Arr},
    {"Caption", Str}, {"Compression", U32}, {"CompressionMethod", Str},
    {"ConfigManagerErrorCode", U32}, {"ConfigManagerUserConfig", Bool},
    {"CreationClassName", Str}, {"DefaultBlockSize", U64}, {"Description", Str},
    {"DeviceID", Str}, {"ECC", U32}, {"EOTWarningZoneSize", U32}, {"ErrorCleared", Bool},
    {"ErrorDescription", Str}, {"ErrorMethodology", Str}, {"FeaturesHigh", U32},
    {"FeaturesLow", U32}, {"Id", Str}, {"InstallDate", Dt}, {"LastErrorCode", U32},
    {"Manufacturer", Str}, {"MaxBlockSize", U64}, {"MaxMediaSize", U64},
    {"MaxPartitionCount", U32}, {"MediaType", Str}, {"MinBlockSize", U64}, {"Name", Str},
    {"NeedsCleaning", Bool}, {"NumberOfMediaSupported", U32}, {"Padding", U32},
    {"PNPDeviceID", Str}, {"PowerManagementCapabilities", U16, Arr},
    {"PowerManagementSupported", Bool}, {"ReportSetMarks", U32}, {"Status", Str},
    {"StatusInfo", U16}, {"SystemCreationClassName", Str}, {"SystemName", Str},
};

constexpr WmiPropertySchema BaseBoard[] = {
    {"Caption", Str}, {"ConfigOptions", Str, Arr}, {"CreationClassName", Str},
    {"Depth", R32}, {"Description", Str}, {"Height", R32}, {"HostingBoard", Bool},
    {"HotSwappable", Bool}, {"InstallDate", Dt}, {"Manufacturer", Str}, {"Model", Str},
    {"Name", Str}, {"OtherIdentifyingInfo", Str}, {"PartNumber", Str}, {"PoweredOn", Bool},
    {"Product", Str}, {"Removable", Bool}, {"Replaceable", Bool},
    {"RequirementsDescription", Str}, {"RequiresDaughterBoard", Bool}, {"SerialNumber", Str},
    {"SKU", Str}, {"SlotLayout", Str}, {"SpecialRequirements", Bool}, {"Status", Str},
    {"Tag", Str}, {"Version", Str}, {"Weight", R32}, {"Width", R32},
};

constexpr WmiPropertySchema DesktopMonitor[] = {
    {"Availability", U16}, {"Bandwidth", U32}, {"Caption", Str},
    {"ConfigManagerErrorCode", U32}, {"ConfigManagerUserConfig", Bool},
    {"CreationClassName", Str}, {"Description", Str}, {"DeviceID", Str}, {"DisplayType", U16},
    {"ErrorCleared", Bool}, {"ErrorDescription", Str}, {"InstallDate", Dt},
    {"IsLocked", Bool}, {"LastErrorCode", U32}, {"MonitorManufacturer", Str},
    {"MonitorType", Str}, {"Name", Str}, {"PixelsPerXLogicalInch", U32},
    {"PixelsPerYLogicalInch", U32}, {"PNPDeviceID", Str},
    {"PowerManagementCapabilities", U16, Arr}, {"PowerManagementSupported", Bool},
    {"ScreenHeight", U32}, {"ScreenWidth", U32}, {"Status", Str}, {"StatusInfo", U16},
    {"SystemCreationClassName", Str}, {"SystemName", Str},
};

constexpr WmiPropertySchema VideoController[] = {
    {"AcceleratorCapabilities", U16, Arr}, {"AdapterCompatibility", Str},
    {"AdapterDACType", Str}, {"AdapterRAM", U32}, {"Availability", U16},
    {"CapabilityDescriptions", Str, Arr}, {"Caption", Str}, {"ColorTableEntries", U32},
    {"ConfigManagerErrorCode", U32}, {"ConfigManagerUserConfig", Bool},
    {"CreationClassName", Str}, {"CurrentBitsPerPixel", U32},
    {"CurrentHorizontalResolution", U32}, {"CurrentNumberOfColors", U64},
    {"CurrentNumberOfColumns", U32}, {"CurrentNumberOfRows", U32},
    {"CurrentRefreshRate", U32}, {"CurrentScanMode", U16}, {"CurrentVerticalResolution", U32},
    {"Description", Str}, {"DeviceID", Str}, {"DeviceSpecificPens", U32}, {"DitherType", U32},
    {"DriverDate", Dt}, {"DriverVersion", Str}, {"ErrorCleared", Bool},
    {"ErrorDescription", Str}, {"ICMIntent", U32}, {"ICMMethod", U32}, {"InfFilename", Str},
    {"InfSection", Str}, {"InstallDate", Dt}, {"InstalledDisplayDrivers", Str},
    {"LastErrorCode", U32}, {"MaxMemorySupported", U32}, {"MaxNumberControlled", U32},
    {"MaxRefreshRate", U32}, {"MinRefreshRate", U32}, {"Monochrome", Bool}, {"Name", Str},
    {"NumberOfColorPlanes", U16}, {"NumberOfVideoPages", U32}, {"PNPDeviceID", Str},
    {"PowerManagementCapabilities", U16, Arr}, {"PowerManagementSupported", Bool},
    {"ProtocolSupported", U16}, {"ReservedSystemPaletteEntries", U32},
    {"SpecificationVersion", U32}, {"Status", Str}, {"StatusInfo", U16},
    {"SystemCreationClassName", Str}, {"SystemName", Str}, {"SystemPaletteEntries", U32},
    {"TimeOfLastReset", Dt}, {"VideoArchitecture", U16}, {"VideoMemoryType", U16},
    {"VideoMode", U16}, {"VideoModeDescription", Str}, {"VideoProcessor", Str},
};

constexpr WmiPropertySchema SoundDevice[] = {
    {"Availability", U16}, {"Caption", Str}, {"ConfigManagerErrorCode", U32},
    {"ConfigManagerUserConfig", Bool}, {"CreationClassName", Str}, {"Description", Str},
    {"DeviceID", Str}, {"DMABufferSize", U16}, {"ErrorCleared", Bool},
    {"ErrorDescription", Str}, {"InstallDate", Dt}, {"LastErrorCode", U32},
    {"Manufacturer", Str}, {"MPU401Address", U32}, {"Name", Str}, {"PNPDeviceID", Str},
    {"PowerManagementCapabilities", U16, Arr}, {"PowerManagementSupported", Bool},
    {"ProductName", Str}, {"Status", Str}, {"StatusInfo", U16},
    {"SystemCreationClassName", Str}, {"SystemName", Str},
};

constexpr WmiPropertySchema NetworkAdapter[] = {
    {"AdapterType", Str}, {"AdapterTypeID", U16}, {"AutoSense", Bool}, {"Availability", U16},
    {"Caption", Str}, {"ConfigManagerErrorCode", U32}, {"ConfigManagerUserConfig", Bool},
    {"CreationClassName", Str}, {"Description", Str}, {"DeviceID", Str},
    {"ErrorCleared", Bool}, {"ErrorDescription", Str}, {"GUID", Str}, {"Index", U32},
    {"InstallDate", Dt}, {"Installed", Bool}, {"InterfaceIndex", U32},
    {"LastErrorCode", U32}, {"MACAddress", Str}, {"Manufacturer", Str},
    {"MaxNumberControlled", U32}, {"MaxSpeed", U64}, {"Name", Str}, {"NetConnectionID", Str},
    {"NetConnectionStatus", U16}, {"NetEnabled", Bool}, {"NetworkAddresses", Str, Arr},
    {"PermanentAddress", Str}, {"PhysicalAdapter", Bool}, {"PNPDeviceID", Str},
    {"PowerManagementCapabilities", U16, Arr}, {"PowerManagementSupported", Bool},
    {"ProductName", Str}, {"ServiceName", Str}, {"Speed", U64}, {"Status", Str},
    {"StatusInfo", U16}, {"SystemCreationClassName", Str}, {"SystemName", Str},
    {"TimeOfLastReset", Dt},
};

constexpr WmiPropertySchema POTSModem[] = {
    {"AnswerMode", U16}, {"AttachedTo", Str}, {"Availability", U16}, {"BlindOff", Str},
    {"BlindOn", Str}, {"Caption", Str}, {"CompatibilityFlags", Str},
    {"CompressionInfo", U16}, {"CompressionOff", Str}, {"CompressionOn", Str},
    {"ConfigManagerErrorCode", U32}, {"ConfigManagerUserConfig", Bool},
    {"ConfigurationDialog", Str}, {"CountriesSupported", Str, Arr}, {"CountrySelected", Str},
    {"CreationClassName", Str}, {"CurrentPasswords", Str, Arr}, {"DCB", U8, Arr},
    {"Default", U8, Arr}, {"Description", Str}, {"DeviceID", Str}, {"DeviceLoader", Str},
    {"DeviceType", Str}, {"DialType", U16}, {"DriverDate", Dt}, {"ErrorCleared", Bool},
    {"ErrorControlForced", Str}, {"ErrorControlInfo", U16}, {"ErrorControlOff", Str},
    {"ErrorControlOn", Str}, {"ErrorDescription", Str}, {"FlowControlHard", Str},
    {"FlowControlOff", Str}, {"FlowControlSoft", Str}, {"InactivityScale", Str},
    {"InactivityTimeout", U32}, {"Index", U32}, {"InstallDate", Dt}, {"LastErrorCode", U32},
    {"MaxBaudRateToPhone", U32}, {"MaxBaudRateToSerialPort", U32},
    {"MaxNumberOfPasswords", U16}, {"Model", Str}, {"ModemInfPath", Str},
    {"ModemInfSection", Str}, {"ModulationBell", Str}, {"ModulationCCITT", Str},
    {"ModulationScheme", U16}, {"Name", Str}, {"PNPDeviceID", Str}, {"PortSubClass", Str},
    {"PowerManagementCapabilities", U16, Arr}, {"PowerManagementSupported", Bool},
    {"Prefix", Str}, {"Properties", U8, Arr}, {"ProviderName", Str}, {"Pulse", Str},
    {"Reset", Str}, {"ResponsesKeyName", Str}, {"RingsBeforeAnswer", U8},
    {"SpeakerModeDial", Str}, {"SpeakerModeOff", Str}, {"SpeakerModeOn", Str},
    {"SpeakerModeSetup", Str}, {"SpeakerVolumeHigh", Str}, {"SpeakerVolumeInfo", U16},
    {"SpeakerVolumeLow", Str}, {"SpeakerVolumeMed", Str}, {"Status", Str},
    {"StatusInfo", U16}, {"StringFormat", Str}, {"SupportsCallback", Bool},
    {"SupportsSynchronousConnect", Bool}, {"SystemCreationClassName", Str},
    {"SystemName", Str}, {"Terminator", Str}, {"TimeOfLastReset", Dt}, {"Tone", Str},
    {"VoiceSwitchFeature", Str},
};

constexpr WmiPropertySchema Keyboard[] = {
    {"Availability", U16}, {"Caption", Str}, {"ConfigManagerErrorCode", U32},
    {"ConfigManagerUserConfig", Bool}, {"CreationClassName", Str}, {"Description", Str},
    {"DeviceID", Str}, {"ErrorCleared", Bool}, {"ErrorDescription", Str},
    {"InstallDate", Dt}, {"IsLocked", Bool}, {"LastErrorCode", U32}, {"Layout", Str},
    {"Name", Str}, {"NumberOfFunctionKeys", U16}, {"Password", U16}, {"PNPDeviceID", Str},
    {"PowerManagementCapabilities", U16, Arr}, {"PowerManagementSupported", Bool},
    {"Status", Str}, {"StatusInfo", U16}, {"SystemCreationClassName", Str},
    {"SystemName", Str},
};

constexpr WmiPropertySchema PointingDevice[] = {
    {"Availability", U16}, {"Caption", Str}, {"ConfigManagerErrorCode", U32},
    {"ConfigManagerUserConfig", Bool}, {"CreationClassName", Str}, {"Description", Str},
    {"DeviceID", Str}, {"DeviceInterface", U16}, {"DoubleSpeedThreshold", U32},
    {"ErrorCleared", Bool}, {"ErrorDescription", Str}, {"Handedness", U16},
    {"HardwareType", Str}, {"InfFileName", Str}, {"InfSection", Str}, {"InstallDate", Dt},
    {"IsLocked", Bool}, {"LastErrorCode", U32}, {"Manufacturer", Str}, {"Name", Str},
    {"NumberOfButtons", U8}, {"PNPDeviceID", Str}, {"PointingType", U16},
    {"PowerManagementCapabilities", U16, Arr}, {"PowerManagementSupported", Bool},
    {"QuadSpeedThreshold", U32}, {"Resolution", U32}, {"SampleRate", U32}, {"Status", Str},
    {"StatusInfo", U16}, {"Synch", U32}, {"SystemCreationClassName", Str},
    {"SystemName", Str},
};

// "WinPublished" is the name this system knows the class's Published property by.
constexpr WmiPropertySchema Printer[] = {
    {"Attributes", U32}, {"Availability", U16}, {"AvailableJobSheets", Str, Arr},
    {"AveragePagesPerMinute", U32}, {"Capabilities", U16, Arr},
    {"CapabilityDescriptions", Str, Arr}, {"Caption", Str}, {"CharSetsSupported", Str, Arr},
    {"Comment", Str}, {"ConfigManagerErrorCode", U32}, {"ConfigManagerUserConfig", Bool},
    {"CreationClassName", Str}, {"CurrentCapabilities", U16, Arr}, {"CurrentCharSet", Str},
    {"CurrentLanguage", U16}, {"CurrentMimeType", Str}, {"CurrentNaturalLanguage", Str},
    {"CurrentPaperType", Str}, {"Default", Bool}, {"DefaultCapabilities", U16, Arr},
    {"DefaultCopies", U32}, {"DefaultLanguage", U16}, {"DefaultMimeType", Str},
    {"DefaultNumberUp", U32}, {"DefaultPaperType", Str}, {"DefaultPriority", U32},
    {"Description", Str}, {"DetectedErrorState", U16}, {"DeviceID", Str}, {"Direct", Bool},
    {"DoCompleteFirst", Bool}, {"DriverName", Str}, {"EnableBIDI", Bool},
    {"EnableDevQueryPrint", Bool}, {"ErrorCleared", Bool}, {"ErrorDescription", Str},
    {"ErrorInformation", Str, Arr}, {"ExtendedDetectedErrorState", U16},
    {"ExtendedPrinterStatus", U16}, {"Hidden", Bool}, {"HorizontalResolution", U32},
    {"InstallDate", Dt}, {"JobCountSinceLastReset", U32}, {"KeepPrintedJobs", Bool},
    {"LanguagesSupported", U16, Arr}, {"LastErrorCode", U32}, {"Local", Bool},
    {"Location", Str}, {"MarkingTechnology", U16}, {"MaxCopies", U32}, {"MaxNumberUp", U32},
    {"MaxSizeSupported", U32}, {"MimeTypesSupported", Str, Arr}, {"Name", Str},
    {"NaturalLanguagesSupported", Str, Arr}, {"Network", Bool},
    {"PaperSizesSupported", U16, Arr}, {"PaperTypesAvailable", Str, Arr},
    {"Parameters", Str}, {"PNPDeviceID", Str}, {"PortName", Str},
    {"PowerManagementCapabilities", U16, Arr}, {"PowerManagementSupported", Bool},
    {"PrinterPaperNames", Str, Arr}, {"PrinterState", U32}, {"PrinterStatus", U16},
    {"PrintJobDataType", Str}, {"PrintProcessor", Str}, {"Priority", U32},
    {"WinPublished", Bool}, {"Queued", Bool}, {"RawOnly", Bool}, {"SeparatorFile", Str},
    {"ServerName", Str}, {"Shared", Bool}, {"ShareName", Str}, {"SpoolEnabled", Bool},
    {"StartTime", Dt}, {"Status", Str}, {"StatusInfo", U16},
    {"SystemCreationClassName", Str}, {"SystemName", Str}, {"TimeOfLastReset", Dt},
    {"UntilTime", Dt}, {"VerticalResolution", U32}, {"WorkOffline", Bool},
};

constexpr WmiPropertySchema Bus[] = {
    {"Availability", U16}, {"BusNum", U32}, {"BusType", U32}, {"Caption", Str},
    {"ConfigManagerErrorCode", U32}, {"ConfigManagerUserConfig", Bool},
    {"CreationClassName", Str}, {"Description", Str}, {"DeviceID", Str},
    {"ErrorCleared", Bool}, {"ErrorDescription", Str}, {"InstallDate", Dt},
    {"LastErrorCode", U32}, {"Name", Str}, {"PNPDeviceID", Str},
    {"PowerManagementCapabilities", U16, Arr}, {"PowerManagementSupported", Bool},
    {"Status", Str}, {"StatusInfo", U16}, {"SystemCreationClassName", Str},
    {"SystemName", Str},
};

constexpr WmiPropertySchema SystemSlot[] = {
    {"Caption", Str}, {"ConnectorPinout", Str, Arr}, {"ConnectorType", U16, Arr},
    {"CreationClassName", Str}, {"CurrentUsage", U16}, {"Description", Str},
    {"HeightAllowed", R32}, {"InstallDate", Dt}, {"LengthAllowed", R32},
    {"Manufacturer", Str}, {"MaxDataWidth", U16}, {"Model", Str}, {"Name", Str},
    {"Number", U16}, {"OtherIdentifyingInfo", Str}, {"PartNumber", Str}, {"PMESignal", Bool},
    {"PoweredOn", Bool}, {"PurposeDescription", Str}, {"SerialNumber", Str},
    {"Shared", Bool}, {"SKU", Str}, {"SlotDesignation", Str}, {"SpecialPurpose", Bool},
    {"Status", Str}, {"SupportsHotPlug", Bool}, {"Tag", Str}, {"ThermalRating", U32},
    {"VccMixedVoltageSupport", U16, Arr}, {"Version", Str},
    {"VppMixedVoltageSupport", U16, Arr},
};

// Win32_1394Controller, Win32_IDEController, Win32_USBController and
// Win32_PCMCIAController share this property list.
constexpr WmiPropertySchema Controller[] = {
    {"Availability", U16}, {"Caption", Str}, {"ConfigManagerErrorCode", U32},
    {"ConfigManagerUserConfig", Bool}, {"CreationClassName", Str}, {"Description", Str},
    {"DeviceID", Str}, {"ErrorCleared", Bool}, {"ErrorDescription", Str},
    {"InstallDate", Dt}, {"LastErrorCode", U32}, {"Manufacturer", Str},
    {"MaxNumberControlled", U32}, {"Name", Str}, {"PNPDeviceID", Str},
    {"PowerManagementCapabilities", U16, Arr}, {"PowerManagementSupported", Bool},
    {"ProtocolSupported", U16}, {"Status", Str}, {"StatusInfo", U16},
    {"SystemCreationClassName", Str}, {"SystemName", Str}, {"TimeOfLastReset", Dt},
};

constexpr WmiPropertySchema SCSIController[] = {
    {"Availability", U16}, {"Caption", Str}, {"ConfigManagerErrorCode", U32},
    {"ConfigManagerUserConfig", Bool}, {"ControllerTimeouts", U32},
    {"CreationClassName", Str}, {"Description", Str}, {"DeviceID", Str}, {"DeviceMap", Str},
    {"DriverName", Str}, {"ErrorCleared", Bool}, {"ErrorDescription", Str},
    {"HardwareVersion", Str}, {"Index", U32}, {"InstallDate", Dt}, {"LastErrorCode", U32},
    {"Manufacturer", Str}, {"MaxDataWidth", U32}, {"MaxNumberControlled", U32},
    {"MaxTransferRate", U64}, {"Name", Str}, {"PNPDeviceID", Str},
    {"PowerManagementCapabilities", U16, Arr}, {"PowerManagementSupported", Bool},
    {"ProtectionManagement", U16}, {"ProtocolSupported", U16}, {"Status", Str},
    {"StatusInfo", U16}, {"SystemCreationClassName", Str}, {"SystemName", Str},
    {"TimeOfLastReset", Dt},
};

constexpr WmiPropertySchema SerialPort[] = {
    {"Availability", U16}, {"Binary", Bool}, {"Capabilities", U16, Arr},
    {"CapabilityDescriptions", Str, Arr}, {"Caption", Str}, {"ConfigManagerErrorCode", U32},
    {"ConfigManagerUserConfig", Bool}, {"CreationClassName", Str}, {"Description", Str},
    {"DeviceID", Str}, {"ErrorCleared", Bool}, {"ErrorDescription", Str},
    {"InstallDate", Dt}, {"LastErrorCode", U32}, {"MaxBaudRate", U32},
    {"MaximumInputBufferSize", U32}, {"MaximumOutputBufferSize", U32},
    {"MaxNumberControlled", U32}, {"Name", Str}, {"OSAutoDiscovered", Bool},
    {"PNPDeviceID", Str}, {"PowerManagementCapabilities", U16, Arr},
    {"PowerManagementSupported", Bool}, {"ProtocolSupported", U16}, {"ProviderType", Str},
    {"SettableBaudRate", Bool}, {"SettableDataBits", Bool}, {"SettableFlowControl", Bool},
    {"SettableParity", Bool}, {"SettableParityCheck", Bool}, {"SettableRLSD", Bool},
    {"SettableStopBits", Bool}, {"Status", Str}, {"StatusInfo", U16},
    {"Supports16BitMode", Bool}, {"SupportsDTRDSR", Bool}, {"SupportsElapsedTimeouts", Bool},
    {"SupportsIntTimeouts", Bool}, {"SupportsParityCheck", Bool}, {"SupportsRLSD", Bool},
    {"SupportsRTSCTS", Bool}, {"SupportsSpecialCharacters", Bool},
    {"SupportsXOnXOff", Bool}, {"SupportsXOnXOffSet", Bool},
    {"SystemCreationClassName", Str}, {"SystemName", Str}, {"TimeOfLastReset", Dt},
};

constexpr WmiPropertySchema ParallelPort[] = {
    {"Availability", U16}, {"Capabilities", U16, Arr}, {"CapabilityDescriptions", Str, Arr},
    {"Caption", Str}, {"ConfigManagerErrorCode", U32}, {"ConfigManagerUserConfig", Bool},
    {"CreationClassName", Str}, {"Description", Str}, {"DeviceID", Str},
    {"DMASupport", Bool}, {"ErrorCleared", Bool}, {"ErrorDescription", Str},
    {"InstallDate", Dt}, {"LastErrorCode", U32}, {"MaxNumberControlled", U32}, {"Name", Str},
    {"OSAutoDiscovered", Bool}, {"PNPDeviceID", Str},
    {"PowerManagementCapabilities", U16, Arr}, {"PowerManagementSupported", Bool},
    {"ProtocolSupported", U16}, {"Status", Str}, {"StatusInfo", U16},
    {"SystemCreationClassName", Str}, {"SystemName", Str}, {"TimeOfLastReset", Dt},
};

constexpr WmiPropertySchema Battery[] = {
    {"Availability", U16}, {"BatteryRechargeTime", U32}, {"BatteryStatus", U16},
    {"Caption", Str}, {"Chemistry", U16}, {"ConfigManagerErrorCode", U32},
    {"ConfigManagerUserConfig", Bool}, {"CreationClassName", Str}, {"Description", Str},
    {"DesignCapacity", U32}, {"DesignVoltage", U64}, {"DeviceID", Str},
    {"ErrorCleared", Bool}, {"ErrorDescription", Str}, {"EstimatedChargeRemaining", U16},
    {"EstimatedRunTime", U32}, {"ExpectedBatteryLife", U32}, {"ExpectedLife", U32},
    {"FullChargeCapacity", U32}, {"InstallDate", Dt}, {"LastErrorCode", U32},
    {"MaxRechargeTime", U32}, {"Name", Str}, {"PNPDeviceID", Str},
    {"PowerManagementCapabilities", U16, Arr}, {"PowerManagementSupported", Bool},
    {"SmartBatteryVersion", Str}, {"Status", Str}, {"StatusInfo", U16},
    {"SystemCreationClassName", Str}, {"SystemName", Str}, {"TimeOnBattery", U32},
    {"TimeToFullCharge", U32},
};

// In the order the service collects them, Win32_PhysicalMemoryArray last.
constexpr WmiClassSchema schemaTable[] = {
    {"Win32_OperatingSystem", OperatingSystem},
    {"Win32_Process", Process},
    {"Win32_BIOS", Bios},
    {"Win32_Processor", Processor},
    {"Win32_CacheMemory", CacheMemory},
    {"Win32_PhysicalMemory", PhysicalMemory},
    {"Win32_DiskDrive", DiskDrive},
    {"Win32_LogicalDisk", LogicalDisk},
    {"Win32_CDROMDrive", CDROMDrive},
    {"Win32_FloppyDrive", FloppyDrive},
    {"Win32_TapeDrive", TapeDrive},
    {"Win32_BaseBoard", BaseBoard},
    {"Win32_DesktopMonitor", DesktopMonitor},
    {"Win32_VideoController", VideoController},
    {"Win32_SoundDevice", SoundDevice},
    {"Win32_NetworkAdapter", NetworkAdapter},
    {"Win32_POTSModem", POTSModem},
    {"Win32_Keyboard", Keyboard},
    {"Win32_PointingDevice", PointingDevice},
    {"Win32_Printer", Printer},
    {"Win32_Bus", Bus},
    {"Win32_SystemSlot", SystemSlot},
    {"Win32_1394Controller", Controller},
    {"Win32_IDEController", Controller},
    {"Win32_USBController", Controller},
    {"Win32_SCSIController", SCSIController},
    {"Win32_PCMCIAController", Controller},
    {"Win32_SerialPort", SerialPort},
    {"Win32_ParallelPort", ParallelPort},
    {"Win32_Battery", Battery},
    {"Win32_PhysicalMemoryArray", PhysicalMemoryArray},
};

constexpr std::size_t schemaCount = std::size(schemaTable);

constexpr std::array<const WmiClassSchema*, schemaCount> schemaPointers = [] {
  std::array<const WmiClassSchema*, schemaCount> out{};
  for (std::size_t i = 0; i < schemaCount; ++i) out[i] = &schemaTable[i];
  return out;
}();

bool EqualsNoCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

}  // namespace

const WmiClassSchema* FindWmiClassSchema(std::string_view className) {
  for (const WmiClassSchema& schema : schemaTable) {
    if (EqualsNoCase(schema.ClassName, className)) return &schema;
  }
  return nullptr;
}

std::span<const WmiClassSchema* const> AllWmiClassSchemas() { return schemaPointers; }

}  // namespace tallyvane::wmi
