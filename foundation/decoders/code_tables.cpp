// The code tables of every decoder, the named decoders over them, and the list of all
// decoders by name. The English texts are kept exactly as the system shows them, their
// capitals, doubled blanks, trailing full stops and spelling slips included ("Italisn",
// "Persion", "Famiily"): reports and stored pages compare against these texts.
#include <algorithm>
#include <iterator>

#include "foundation/decoders/decoders.h"

namespace tallyvane {

namespace {

// clang-format off
// Operating system.

constexpr CodeEntry DataExecutionPrevention_SupportPolicyCodes[] = {
    {"0", "Always Off"},
    {"1", "Always On"},
    {"2", "Opt In"},
    {"3", "Opt Out"},
};
static_assert(std::size(DataExecutionPrevention_SupportPolicyCodes) == 4);

constexpr CodeEntry ForegroundApplicationBoostCodes[] = {
    {"0", "None"},
    {"1", "Minimum"},
    {"2", "Maximum"},
};
static_assert(std::size(ForegroundApplicationBoostCodes) == 3);

constexpr CodeEntry LargeSystemCacheCodes[] = {
    {"0", "Optimize memory for applications"},
    {"1", "Optimize memory for system performance"},
};
static_assert(std::size(LargeSystemCacheCodes) == 2);

constexpr CodeEntry OperatingSystemSKUCodes[] = {
    {"0", "Undefined"},
    {"1", "Ultimate Edition"},
    {"2", "Home Basic Edition"},
    {"3", "Home Basic Premium Edition"},
    {"4", "Enterprise Edition"},
    {"5", "Home Basic N Edition"},
    {"6", "Business Edition"},
    {"7", "Standard Server Edition"},
    {"8", "Datacenter Server Edition"},
    {"9", "Small Business Server Edition"},
    {"10", "Enterprise Server Edition"},
    {"11", "Starter Edition"},
    {"12", "Datacenter Server Core Edition"},
    {"13", "Standard Server Core Edition"},
    {"14", "Enterprise Server Core Edition"},
    {"15", "Enterprise Server IA64 Edition"},
    {"16", "Business N Edition"},
    {"17", "Web Server Edition"},
    {"18", "Cluster Server Edition"},
    {"19", "Home Server Edition"},
    {"20", "Storage Express Server Edition"},
    {"21", "Storage Standard Server Edition"},
    {"22", "Storage Workgroup Server Edition"},
    {"23", "Storage Enterprise Server Edition"},
    {"24", "Server For Small Business Edition"},
    {"25", "Small Business Server Premium Edition"},
};
static_assert(std::size(OperatingSystemSKUCodes) == 26);

constexpr CodeEntry OSLanguageCodes[] = {
    {"1", "Arabic"},
    {"4", "Simplified Chinese - China"},
    {"9", "English"},
    {"1025", "Arabic - Saudi Arabia"},
    {"1026", "Bulgarian"},
    {"1027", "Catalan"},
    {"1028", "Traditional Chinese - Taiwan"},
    {"1029", "Czech"},
    {"1030", "Danish"},
    {"1031", "German - Germany"},
    {"1032", "Greek"},
    {"1033", "English - United States"},
    {"1034", "Spanish - Traditional Sort"},
    {"1035", "Finnish"},
    {"1036", "French - France"},
    {"1037", "Hebrew"},
    {"1038", "Hungarian"},
    {"1039", "Icelandic"},
    {"1040", "Italisn - Italy"},
    {"1041", "Japanese"},
    {"1042", "Korean"},
    {"1043", "Dutch - Netherlands"},
    {"1044", "Norwegian - Bokmal"},
    {"1045", "Polish"},
    {"1046", "Portuguese - Brazil"},
    {"1047", "Rhaeto-Romanic"},
    {"1048", "Romanian"},
    {"1049", "Russian"},
    {"1050", "Croatian"},
    {"1051", "Slovak"},
    {"1052", "Albanian"},
    {"1053", "Swedish"},
    {"1054", "Thai"},
    {"1055", "Turkish"},
    {"1056", "Urdu"},
    {"1057", "Indonesian"},
    {"1058", "Ukrainian"},
    {"1059", "Belarusian"},
    {"1060", "Slovenian"},
    {"1061", "Estonian"},
    {"1062", "Latvian"},
    {"1063", "Lithuanian"},
    {"1064", "Thai"},
    {"1065", "Persion"},
    {"1066", "Vietnamese"},
    {"1069", "Basque"},
    {"1070", "Serbian"},
    {"1071", "Macedonian (FYROM)"},
    {"1072", "Sutu"},
    {"1073", "Tsonga"},
    {"1074", "Tswana"},
    {"1076", "Xhosa"},
    {"1077", "Zulu"},
    {"1078", "Afrikaans"},
    {"1080", "Faeroese"},
    {"1081", "Hindi"},
    {"1082", "Maltese"},
    {"1084", "Gaelic"},
    {"1085", "Yiddish"},
    {"1086", "Malay - Malaysia"},
    {"2049", "Arabic - Iraq"},
    {"2052", "Chinese - PRC"},
    {"2055", "German - Switzerland"},
    {"2057", "English - United Kingdom"},
    {"2058", "Spanish - Mexico"},
    {"2060", "French - Belgium"},
    {"2064", "Italian - Switzerland"},
    {"2067", "Dutch - Belgium"},
    {"2068", "Norwegian - Nynorsk"},
    {"2070", "Portuguese - Portugal"},
    {"2072", "Romanian - Moldova"},
    {"2073", "Russian - Moldova"},
    {"2074", "Serbian - Latin"},
    {"2077", "Swedish - Finland"},
    {"3073", "Arabic - Egypt"},
    {"3076", "Chinese - Hong Kong SAR"},
    {"3079", "German - Austria"},
    {"3081", "English - Australia"},
    {"3082", "Spanish - International Sort"},
    {"3084", "French - Canada"},
    {"3098", "Serbian - Cyrillic"},
    {"4097", "Arabic - Libya"},
    {"4100", "Chinese - Singapore"},
    {"4103", "German - Luxembourg"},
    {"4105", "English - Canada"},
    {"4106", "Spanish - Guatemala"},
    {"4108", "French - Switzerland"},
    {"5121", "Arabic - Algeria"},
    {"5127", "German - Liechtenstein"},
    {"5129", "English - New Zealand"},
    {"5130", "Spanish - Costa Rica"},
    {"5132", "French - Luxembourg"},
    {"6145", "Arabic - Morocco"},
    {"6153", "English - Ireland"},
    {"6154", "Spanish - Panama"},
    {"7169", "Arabic - Tunisia"},
    {"7177", "English - South Africa"},
    {"7178", "Spanish - Dominican Republic"},
    {"8193", "Arabic - Oman"},
    {"8201", "English - Jamaica"},
    {"8202", "Spanish - Venezuela"},
    {"9217", "Arabic - Yemen"},
    {"9226", "Spanish - Colombia"},
    {"10241", "Arabic - Syria"},
    {"10249", "English - Belize"},
    {"10250", "Spanish - Peru"},
    {"11265", "Arabic - Jordan"},
    {"11273", "English - Trinidad"},
    {"11274", "Spanish - Argentina"},
    {"12289", "Arabic - Lebanon"},
    {"12298", "Spanish - Ecuador"},
    {"13313", "Arabic - Kuwait"},
    {"13322", "Spanish - Chile"},
    {"14337", "Arabic - U.A.E."},
    {"14346", "Spanish - Uruguay"},
    {"15361", "Arabic - Bahrain"},
    {"15370", "Spanish - Paraguay"},
    {"16385", "Arabic - Qatar"},
    {"16394", "Spanish - Bolivia"},
    {"17418", "Spanish - El Salvador"},
    {"18442", "Spanish - Honduras"},
    {"19466", "Spanish - Nicaragua"},
    {"20490", "Spanish - Puerto Rico"},
};
static_assert(std::size(OSLanguageCodes) == 123);

constexpr CodeEntry OSProductSuiteCodes[] = {
    {"1", "Windows Server 2003, Windows XP, and Windows 2000:  Small Business"},
    {"2", "Windows Server 2003, Windows XP, and Windows 2000:  Enterprise"},
    {"4", "Windows Server 2003, Windows XP, and Windows 2000:  Backoffice"},
    {"8", "Windows Server 2003, Windows XP, and Windows 2000:  Communication Server"},
    {"16", "Windows Server 2003, Windows XP, and Windows 2000:  Terminal Server"},
    {"32", "Windows Server 2003, Windows XP, and Windows 2000:  Small Business (Restricted)"},
    {"64", "Windows Server 2003 and Windows XP:  Embedded NT"},
    {"128", "Windows Server 2003, Windows XP, and Windows 2000:  Data Center"},
    {"256", "Windows Server 2003, Windows XP, and Windows 2000:  This value is not available"},
    {"512", "Windows Server 2003, Windows XP, and Windows 2000:  This value is not available"},
    {"1024", "Windows Server 2003, Windows XP, and Windows 2000:  This value is not available"},
    {"8192", "Windows Server 2003, Windows XP, and Windows 2000:  This value is not available"},
    {"16384", "Windows Server 2003, Windows XP, and Windows 2000:  This value is not available"},
};
static_assert(std::size(OSProductSuiteCodes) == 13);

constexpr CodeEntry OSTypeCodes[] = {
    {"0", "Unknown"},
    {"1", "Other"},
    {"2", "MACROS"},
    {"3", "ATTUNIX"},
    {"4", "DGUX"},
    {"5", "DECNT"},
    {"6", "Digital Unix"},
    {"7", "OpenVMS"},
    {"8", "HPUX"},
    {"9", "AIX"},
    {"10", "MVS"},
    {"11", "OS400"},
    {"12", "OS/2"},
    {"13", "JavaVM"},
    {"14", "MSDOS"},
    {"15", "WIN3x"},
    {"16", "WIN95"},
    {"17", "WIN98"},
    {"18", "WINNT"},
    {"19", "WINCE"},
    {"20", "NCR3000"},
    {"21", "NetWare"},
    {"22", "OSF"},
    {"23", "DC/OS"},
    {"24", "Reliant UNIX"},
    {"25", "SCO UnixWare"},
    {"26", "SCO OpenServer"},
    {"27", "Sequent"},
    {"28", "IRIX"},
    {"29", "Solaris"},
    {"30", "SunOS"},
    {"31", "U6000"},
    {"32", "ASERIES"},
    {"33", "TandemNSK"},
    {"34", "TandemNT"},
    {"35", "BS2000"},
    {"36", "LINUX"},
    {"37", "Lynx"},
    {"38", "XENIX"},
    {"39", "VM/ESA"},
    {"40", "Interactive UNIX"},
    {"41", "BSDUNIX"},
    {"42", "FreeBSD"},
    {"43", "NetBSD"},
    {"44", "GNU Hurd"},
    {"45", "OS9"},
    {"46", "MACH Kernel"},
    {"47", "Inferno"},
    {"48", "QNX"},
    {"49", "EPOC"},
    {"50", "IxWorks"},
    {"51", "VxWorks"},
    {"52", "MiNT"},
    {"53", "BeOS"},
    {"54", "HP MPE"},
    {"55", "NextStep"},
    {"56", "PalmPilot"},
    {"57", "Rhapsody"},
    {"58", "Windows 2000"},
    {"59", "Dedicated"},
    {"60", "VSE"},
    {"61", "TPF"},
};
static_assert(std::size(OSTypeCodes) == 62);

constexpr CodeEntry ProductTypeCodes[] = {
    {"1", "Work Station"},
    {"2", "Domain Controller"},
    {"3", "Server"},
};
static_assert(std::size(ProductTypeCodes) == 3);

constexpr CodeEntry QuantumLengthCodes[] = {
    {"1", "Unknown"},
    {"2", "One tick"},
    {"3", "Two ticks"},
};
static_assert(std::size(QuantumLengthCodes) == 3);

constexpr CodeEntry QuantumTypeCodes[] = {
    {"1", "Unknown"},
    {"2", "Fixed"},
    {"3", "Variable"},
};
static_assert(std::size(QuantumTypeCodes) == 3);

constexpr CodeEntry SuiteMaskCodes[] = {
    {"1", "Small Business"},
    {"2", "Enterprise"},
    {"4", "Back Office"},
    {"8", "Communications"},
    {"16", "Terminal"},
    {"32", "Small Business Restricted"},
    {"64", "Embedded NT"},
    {"128", "Data Center"},
    {"256", "Single User"},
    {"512", "Personal"},
    {"1024", "Blade"},
};
static_assert(std::size(SuiteMaskCodes) == 11);


// BIOS and processor.

constexpr CodeEntry BiosCharacteristicsCodes[] = {
    {"0", "Reserved"},
    {"1", "Reserved"},
    {"2", "Unknown"},
    {"3", "BIOS Characteristics Not Supported"},
    {"4", "ISA is supported"},
    {"5", "MCA is supported"},
    {"6", "EISA is supported"},
    {"7", "PCI is supported"},
    {"8", "PC Card (PCMCIA) is supported"},
    {"9", "Plug and Play is supported"},
    {"10", "APM is supported"},
    {"11", "BIOS is Upgradable (Flash)"},
    {"12", "BIOS shadowing is allowed"},
    {"13", "VL-VESA is supported"},
    {"14", "ESCD support is available"},
    {"15", "Boot from CD is supported"},
    {"16", "Selectable Boot is supported"},
    {"17", "BIOS ROM is socketed"},
    {"18", "Boot From PC Card (PCMCIA) is supported"},
    {"19", "EDD (Enhanced Disk Drive) Specification is supported"},
    {"20", "Int 13h - Japanese Floppy for NEC 9800 1.2mb (3.5, 1k Bytes/Sector, 360 RPM) is supported"},
    {"21", "Int 13h - Japanese Floppy for Toshiba 1.2mb (3.5, 360 RPM) is supported"},
    {"22", "Int 13h - 5.25 / 360 KB Floppy Services are supported"},
    {"23", "Int 13h - 5.25 /1.2MB Floppy Services are supported"},
    {"24", "Int 13h - 3.5 / 720 KB Floppy Services are supported"},
    {"25", "Int 13h - 3.5 / 2.88 MB Floppy Services are supported"},
    {"26", "Int 5h, Print Screen Service is supported"},
    {"27", "Int 9h, 8042 Keyboard services are supported"},
    {"28", "Int 14h, Serial Services are supported"},
    {"29", "Int 17h, printer services are supported"},
    {"30", "Int 10h, CGA/Mono Video Services are supported"},
    {"31", "NEC PC-98"},
    {"32", "ACPI supported"},
    {"33", "USB Legacy is supported"},
    {"34", "AGP is supported"},
    {"35", "I2O boot is supported"},
    {"36", "LS-120 boot is supported"},
    {"37", "ATAPI ZIP Drive boot is supported"},
    {"38", "1394 boot is supported"},
    {"39", "Smart Battery supported"},
    {"40", "Reserved for BIOS vendor"},
    {"41", "Reserved for BIOS vendor"},
    {"42", "Reserved for BIOS vendor"},
    {"43", "Reserved for BIOS vendor"},
    {"44", "Reserved for BIOS vendor"},
    {"45", "Reserved for BIOS vendor"},
    {"46", "Reserved for BIOS vendor"},
    {"47", "Reserved for BIOS vendor"},
    {"48", "Reserved for system vendor"},
    {"49", "Reserved for system vendor"},
    {"50", "Reserved for system vendor"},
    {"51", "Reserved for system vendor"},
    {"52", "Reserved for system vendor"},
    {"53", "Reserved for system vendor"},
    {"54", "Reserved for system vendor"},
    {"55", "Reserved for system vendor"},
    {"56", "Reserved for system vendor"},
    {"57", "Reserved for system vendor"},
    {"58", "Reserved for system vendor"},
    {"59", "Reserved for system vendor"},
    {"60", "Reserved for system vendor"},
    {"61", "Reserved for system vendor"},
    {"62", "Reserved for system vendor"},
    {"63", "Reserved for system vendor"},
};
static_assert(std::size(BiosCharacteristicsCodes) == 64);

constexpr CodeEntry SoftwareElementStateCodes[] = {
    {"0", "Deployable"},
    {"1", "Installable"},
    {"2", "Executable"},
    {"3", "Running"},
};
static_assert(std::size(SoftwareElementStateCodes) == 4);

constexpr CodeEntry ArchitectureCodes[] = {
    {"0", "x86"},
    {"1", "MIPS"},
    {"2", "Alpha"},
    {"3", "PowerPC"},
    {"6", "Intel Itanium Processor Family (IPF)"},
    {"9", "x64"},
};
static_assert(std::size(ArchitectureCodes) == 6);

constexpr CodeEntry CpuStatusCodes[] = {
    {"0", "Unknown"},
    {"1", "CPU Enabled"},
    {"2", "CPU Disabled by User via BIOS Setup"},
    {"3", "CPU Disabled By BIOS (POST Error)"},
    {"4", "CPU is Idle"},
    {"5", "Reserved"},
    {"6", "Reserved"},
    {"7", "Other"},
};
static_assert(std::size(CpuStatusCodes) == 8);

constexpr CodeEntry ProcessorFamilyCodes[] = {
    {"1", "Other"},
    {"2", "Unknown"},
    {"3", "8086"},
    {"4", "80286"},
    {"5", "Intel386 TM processor"},
    {"6", "Intel486 TM processor"},
    {"7", "8087"},
    {"8", "80287"},
    {"9", "80387"},
    {"10", "80487"},
    {"11", "Pentium brand"},
    {"12", "Pentium Pro"},
    {"13", "Pentium II"},
    {"14", "Pentium processor with MMX TM technology"},
    {"15", "Celeron TM"},
    {"16", "Pentium II Xeon TM"},
    {"17", "Pentium III"},
    {"18", "M1 Family"},
    {"19", "M2 Family"},
    {"24", "AMD Duron TM Processor Family"},
    {"25", "K5 Family"},
    {"26", "K6 Family"},
    {"27", "K6-2"},
    {"28", "K6-3"},
    {"29", "AMD Athlon TM Processor Family"},
    {"30", "AMD2900 Family"},
    {"31", "K6-2+"},
    {"32", "Power PC Family"},
    {"33", "Power PC 601"},
    {"34", "Power PC 603"},
    {"35", "Power PC 603+"},
    {"36", "Power PC 604"},
    {"37", "Power PC 620"},
    {"38", "Power PC X704"},
    {"39", "Power PC 750"},
    {"48", "Alpha Family"},
    {"49", "Alpha 21064"},
    {"50", "Alpha 21066"},
    {"51", "Alpha 21164"},
    {"52", "Alpha 21164PC"},
    {"53", "Alpha 21164a"},
    {"54", "Alpha 21264"},
    {"55", "Alpha 21364"},
    {"64", "MIPS Family"},
    {"65", "MIPS R4000"},
    {"66", "MIPS R4200"},
    {"67", "MIPS R4400"},
    {"68", "MIPS R4600"},
    {"69", "MIPS R10000"},
    {"80", "SPARC Family"},
    {"81", "SuperSPARC"},
    {"82", "microSPARC II"},
    {"83", "microSPARC IIep"},
    {"84", "UltraSPARC"},
    {"85", "UltraSPARC II"},
    {"86", "UltraSPARC IIi"},
    {"87", "UltraSPARC III"},
    {"88", "UltraSPARC IIIi"},
    {"96", "68040"},
    {"97", "68xxx Family"},
    {"98", "68000"},
    {"99", "68010"},
    {"100", "68020"},
    {"101", "68030"},
    {"112", "Hobbit Family"},
    {"120", "Crusoe TM TM5000 Family"},
    {"121", "Crusoe TM TM3000 Family"},
    {"122", "Efficeon TM TM8000 Family"},
    {"128", "Weitek"},
    {"130", "Itanium TM Processor"},
    {"131", "AMD Athlon? 64 Processor Famiily"},
    {"132", "AMD Opteron TM Processor Family"},
    {"144", "PA-RISC Family"},
    {"145", "PA-RISC 8500"},
    {"146", "PA-RISC 8000"},
    {"147", "PA-RISC 7300LC"},
    {"148", "PA-RISC 7200"},
    {"149", "PA-RISC 7100LC"},
    {"150", "PA-RISC 7100"},
    {"160", "V30 Family"},
    {"176", "Pentium III Xeon TM processor"},
    {"177", "Pentium III Processor with Intel SpeedStep TM Technology"},
    {"178", "Pentium 4"},
    {"179", "Intel Xeon TM"},
    {"180", "AS400 Family"},
    {"181", "Intel Xeon TM processor MP"},
    {"182", "AMD Athlon TM XP Family"},
    {"183", "AMD Athlon TM MP Family"},
    {"184", "Intel Itanium 2"},
    {"185", "Intel Pentium M Processor"},
    {"190", "K7"},
    {"200", "IBM390 Family"},
    {"201", "G4"},
    {"202", "G5"},
    {"203", "G6"},
    {"204", "z/Architecture base"},
    {"250", "i860"},
    {"251", "i960"},
    {"260", "SH-3"},
    {"261", "SH-4"},
    {"280", "ARM"},
    {"281", "StrongARM"},
    {"300", "6x86"},
    {"301", "MediaGX"},
    {"302", "MII"},
    {"320", "WinChip"},
    {"350", "DSP"},
    {"500", "Video Processor"},
};
static_assert(std::size(ProcessorFamilyCodes) == 108);

constexpr CodeEntry ProcessorTypeCodes[] = {
    {"1", "Other"},
    {"2", "Unknown"},
    {"3", "Central Processor"},
    {"4", "Math Processor"},
    {"5", "DSP Processor"},
    {"6", "Video Processor"},
};
static_assert(std::size(ProcessorTypeCodes) == 6);

constexpr CodeEntry UpgradeMethodCodes[] = {
    {"1", "Other"},
    {"2", "Unknown"},
    {"3", "Daughter Board"},
    {"4", "ZIF Socket"},
    {"5", "Replacement/Piggy Back"},
    {"6", "None"},
    {"7", "LIF Socket"},
    {"8", "Slot 1"},
    {"9", "Slot 2"},
    {"10", "370 Pin Socket"},
    {"11", "Slot A"},
    {"12", "Slot M"},
    {"13", "Socket 423"},
    {"14", "Socket A (Socket 462)"},
    {"15", "Socket 478"},
    {"16", "Socket 754"},
    {"17", "Socket 940"},
    {"18", "Socket 939"},
};
static_assert(std::size(UpgradeMethodCodes) == 18);

constexpr CodeEntry VoltageCapsCodes[] = {
    {"1", "5 volts"},
    {"2", "3.3 volts"},
    {"4", "2.9 volts"},
};
static_assert(std::size(VoltageCapsCodes) == 3);


// Device status (shared by most device classes).

constexpr CodeEntry AvailabilityCodes[] = {
    {"1", "Other"},
    {"2", "Unknown"},
    {"3", "Running/Full Power"},
    {"4", "Warning"},
    {"5", "In Test"},
    {"6", "Not Applicable"},
    {"7", "Power Off"},
    {"8", "Off Line"},
    {"9", "Off Duty"},
    {"10", "Degraded"},
    {"11", "Not Installed"},
    {"12", "Install Error"},
    {"13", "Power Save - Unknown"},
    {"14", "Power Save - Low Power Mode"},
    {"15", "Power Save - Standby"},
    {"16", "Power Cycle"},
    {"17", "Power Save - Warning"},
};
static_assert(std::size(AvailabilityCodes) == 17);

constexpr CodeEntry ConfigManagerErrorCodeCodes[] = {
    {"0", "Device is working properly."},
    {"1", "Device is not configured correctly."},
    {"2", "Windows cannot load the driver for this device."},
    {"3", "Driver for this device might be corrupted or the system may be low on memory or other resources."},
    {"4", "Device is not working properly. One of its drivers or the registry might be corrupted."},
    {"5", "Driver for the device requires a resource that Windows cannot manage."},
    {"6", "Boot configuration for the device conflicts with other devices."},
    {"7", "Cannot filter."},
    {"8", "Driver loader for the device is missing."},
    {"9", "Device is not working properly."},
    {"10", "Device cannot start."},
    {"11", "Device failed."},
    {"12", "Device cannot find enough free resources to use."},
    {"13", "Windows cannot verify the device's resources."},
    {"14", "Device cannot work properly until the computer is restarted."},
    {"15", "Device is not working properly due to a possible re-enumeration problem."},
    {"16", "Windows cannot identify all of the resources that the device uses."},
    {"17", "Device is requesting an unknown resource type."},
    {"18", "Device drivers must be reinstalled."},
    {"19", "Failure using the VxD loader."},
    {"20", "Registry might be corrupted."},
    {"21", "System failure."},
    {"22", "Device is disabled."},
    {"23", "System failure."},
    {"24", "Device is not present, not working properly, or does not have all of its drivers installed."},
    {"25", "Windows is still setting up the device."},
    {"26", "Windows is still setting up the device."},
    {"27", "Device does not have valid log configuration."},
    {"28", "Device drivers are not installed."},
    {"29", "Device is disabled; the device firmware did not provide the required resources."},
    {"30", "Device is using an IRQ resource that another device is using."},
    {"31", "Device is not working properly."},
};
static_assert(std::size(ConfigManagerErrorCodeCodes) == 32);

constexpr CodeEntry StatusInfoCodes[] = {
    {"1", "Other"},
    {"2", "Unknown"},
    {"3", "Enabled"},
    {"4", "Disabled"},
    {"5", "Not Applicable"},
};
static_assert(std::size(StatusInfoCodes) == 5);

constexpr CodeEntry PowerManagementCapabilitiesCodes[] = {
    {"0", "Unknown"},
    {"1", "Not Supported"},
    {"2", "Disabled"},
    {"3", "Enabled"},
    {"4", "Power Saving Modes Entered Automatically"},
    {"5", "Power State Settable"},
    {"6", "Power Cycling Supported"},
    {"7", "Timed Power On Supported"},
};
static_assert(std::size(PowerManagementCapabilitiesCodes) == 8);

// DecodePowerManagementCapabilitiesList reads PowerManagementCapabilitiesCodes: the list
// form holds the same codes and texts as the single-value form.

// Cache memory and physical memory.

constexpr CodeEntry AccessCodes[] = {
    {"0", "Unknown"},
    {"1", "Readable"},
    {"2", "Writable"},
    {"3", "Read/Write Supported"},
    {"4", "Write Once"},
};
static_assert(std::size(AccessCodes) == 5);

constexpr CodeEntry AssociativityCodes[] = {
    {"1", "Other"},
    {"2", "Unknown"},
    {"3", "Direct Mapped"},
    {"4", "2-way Set-Associative"},
    {"5", "4-way Set-Associative"},
    {"6", "Fully Associative"},
    {"7", "8-way Set-Associative"},
    {"8", "16-way Set-Associative"},
};
static_assert(std::size(AssociativityCodes) == 8);

constexpr CodeEntry CacheTypeCodes[] = {
    {"1", "Other"},
    {"2", "Unknown"},
    {"3", "Instruction"},
    {"4", "Data"},
    {"5", "Unified"},
};
static_assert(std::size(CacheTypeCodes) == 5);

constexpr CodeEntry SRAMTypeCodes[] = {
    {"0", "Other"},
    {"1", "Unknown"},
    {"2", "Non-Burst"},
    {"3", "Burst"},
    {"4", "Pipeline Burst"},
    {"5", "Synchronous"},
    {"6", "Asynchronous"},
};
static_assert(std::size(SRAMTypeCodes) == 7);

constexpr CodeEntry ErrorAccessCodes[] = {
    {"1", "Other"},
    {"2", "Unknown"},
    {"3", "Read"},
    {"4", "Write"},
    {"5", "Partial Write"},
};
static_assert(std::size(ErrorAccessCodes) == 5);

constexpr CodeEntry ErrorCorrectTypeCodes[] = {
    {"0", "Reserved"},
    {"1", "Other"},
    {"2", "Unknown"},
    {"3", "None"},
    {"4", "Parity"},
    {"5", "Single-bit ECC"},
    {"6", "Multi-bit ECC"},
};
static_assert(std::size(ErrorCorrectTypeCodes) == 7);

constexpr CodeEntry ErrorDataOrderCodes[] = {
    {"0", "Unknown"},
    {"1", "Least Significant Byte First"},
    {"2", "Most Significant Byte First"},
};
static_assert(std::size(ErrorDataOrderCodes) == 3);

constexpr CodeEntry ErrorInfoCodes[] = {
    {"1", "Other"},
    {"2", "Unknown"},
    {"3", "0K"},
    {"4", "Bad Read"},
    {"5", "Parity Error"},
    {"6", "Single-Bit Error"},
    {"7", "Double-Bit Error"},
    {"8", "Multi-Bit Error"},
    {"9", "Nibble Error"},
    {"10", "Checksum Error"},
    {"11", "CRC Error"},
    {"12", "Undefined"},
    {"13", "Undefined"},
    {"14", "Undefined"},
};
static_assert(std::size(ErrorInfoCodes) == 14);

constexpr CodeEntry CacheLevelCodes[] = {
    {"1", "Other"},
    {"2", "Unknown"},
    {"3", "Primary"},
    {"4", "Secondary"},
    {"5", "Tertiary"},
    {"6", "Not Applicable"},
};
static_assert(std::size(CacheLevelCodes) == 6);

constexpr CodeEntry CacheLocationCodes[] = {
    {"0", "Internal"},
    {"1", "External"},
    {"2", "Reserved"},
    {"3", "Unknown"},
};
static_assert(std::size(CacheLocationCodes) == 4);

constexpr CodeEntry ReadPolicyCodes[] = {
    {"1", "Other"},
    {"2", "Unknown"},
    {"3", "Read"},
    {"4", "Read-Ahead"},
    {"5", "Read and Read-Ahead"},
    {"6", "Determination Per I/O"},
};
static_assert(std::size(ReadPolicyCodes) == 6);

constexpr CodeEntry ReplacementPolicyCodes[] = {
    {"1", "Other"},
    {"2", "Unknown"},
    {"3", "Least Recently Used (LRU)"},
    {"4", "First In First Out (FIFO)"},
    {"5", "Last In First Out (LIFO)"},
    {"6", "Least Frequently Used (LFU)"},
    {"7", "Most Frequently Used (MFU)"},
    {"8", "Data Dependent Multiple Algorithms"},
};
static_assert(std::size(ReplacementPolicyCodes) == 8);

constexpr CodeEntry WritePolicyCodes[] = {
    {"1", "Other"},
    {"2", "Unknown"},
    {"3", "Write Back"},
    {"4", "Write Through"},
    {"5", "Varies with Address"},
    {"6", "Determination Per I/O"},
};
static_assert(std::size(WritePolicyCodes) == 6);

constexpr CodeEntry FormFactorCodes[] = {
    {"0", "Unknown"},
    {"1", "Other"},
    {"2", "SIP"},
    {"3", "DIP"},
    {"4", "ZIP"},
    {"5", "SOJ"},
    {"6", "Proprietary"},
    {"7", "SIMM"},
    {"8", "DIMM"},
    {"9", "TSOP"},
    {"10", "PGA"},
    {"11", "RIMM"},
    {"12", "SODIMM"},
    {"13", "SRIMM"},
    {"14", "SMD"},
    {"15", "SSMP"},
    {"16", "QFP"},
    {"17", "TQFP"},
    {"18", "SOIC"},
    {"19", "LCC"},
    {"20", "PLCC"},
    {"21", "BGA"},
    {"22", "FPBGA"},
    {"23", "LGA"},
};
static_assert(std::size(FormFactorCodes) == 24);

constexpr CodeEntry InterleavePositionCodes[] = {
    {"0", "Non-interleaved"},
    {"1", "First position"},
    {"2", "Second position"},
};
static_assert(std::size(InterleavePositionCodes) == 3);

constexpr CodeEntry MemoryTypeCodes[] = {
    {"0", "Unknown"},
    {"1", "Other"},
    {"2", "DRAM"},
    {"3", "Synchronous DRAM"},
    {"4", "Cache DRAM"},
    {"5", "EDO"},
    {"6", "EDRAM"},
    {"7", "VRAM"},
    {"8", "SRAM"},
    {"9", "RAM"},
    {"10", "ROM"},
    {"11", "Flash"},
    {"12", "EEPROM"},
    {"13", "FEPROM"},
    {"14", "EPROM"},
    {"15", "CDRAM"},
    {"16", "3DRAM"},
    {"17", "SDRAM"},
    {"18", "SGRAM"},
    {"19", "RDRAM"},
    {"20", "DDR"},
};
static_assert(std::size(MemoryTypeCodes) == 21);

constexpr CodeEntry TypeDetailCodes[] = {
    {"1", "Reserved"},
    {"2", "Other"},
    {"4", "Unknown"},
    {"8", "Fast-paged"},
    {"16", "Static column"},
    {"32", "Pseudo-static"},
    {"64", "RAMBUS"},
    {"128", "Synchronous"},
    {"256", "CMOS"},
    {"512", "EDO"},
    {"1024", "Window DRAM"},
    {"2048", "Cache DRAM"},
    {"4096", "Non-volatile"},
};
static_assert(std::size(TypeDetailCodes) == 13);


// Disks and drives.

constexpr CodeEntry DiskDriveCapabilitiesCodes[] = {
    {"0", "Unknown"},
    {"1", "Other"},
    {"2", "Sequential Access"},
    {"3", "Random Access"},
    {"4", "Supports Writing"},
    {"5", "Encryption"},
    {"6", "Compression"},
    {"7", "Supports Removable Media"},
    {"8", "Manual Cleaning"},
    {"9", "Automatic Cleaning"},
    {"10", "SMART Notification"},
    {"11", "Supports Dual Sided Media"},
    {"12", "Ejection Prior to Drive Dismount Not Required"},
};
static_assert(std::size(DiskDriveCapabilitiesCodes) == 13);

constexpr CodeEntry DriveCapabilitiesCodes[] = {
    {"0", "Unknown"},
    {"1", "Other"},
    {"2", "Sequential Access"},
    {"3", "Random Access"},
    {"4", "Supports Writing"},
    {"5", "Encryption"},
    {"6", "Compression"},
    {"7", "Supports Removable Media"},
    {"8", "Manual Cleaning"},
    {"9", "Automatic Cleaning"},
    {"10", "SMART Notification"},
    {"11", "Supports Dual-sided Media"},
    {"12", "Predismount Eject Not Required"},
};
static_assert(std::size(DriveCapabilitiesCodes) == 13);

constexpr CodeEntry DriveTypeCodes[] = {
    {"0", "Unknown"},
    {"1", "No Root Directory"},
    {"2", "Removable Disk"},
    {"3", "Local Disk"},
    {"4", "Network Drive"},
    {"5", "Compact Disc"},
    {"6", "RAM Disk"},
};
static_assert(std::size(DriveTypeCodes) == 7);

constexpr CodeEntry MediaTypeCodes[] = {
    {"0", "Unknown Format is unknown"},
    {"1", "51/4-Inch Floppy Disk - 1.2Mb - 512 bytes/sector"},
    {"2", "31/2-Inch Floppy Disk - 1.44Mb -512 bytes/sector"},
    {"3", "31/2-Inch Floppy Disk - 2.88Mb - 512 bytes/sector"},
    {"4", "31/2-Inch Floppy Disk - 20.8Mb - 512 bytes/sector"},
    {"5", "31/2-Inch Floppy Disk - 720Kb - 512 bytes/sector"},
    {"6", "51/4-Inch Floppy Disk - 360Kb - 512 bytes/sector"},
    {"7", "51/4-Inch Floppy Disk - 320Kb - 512 bytes/sector"},
    {"8", "51/4-Inch Floppy Disk - 320Kb - 1024 bytes/sector"},
    {"9", "51/4-Inch Floppy Disk - 180Kb - 512 bytes/sector"},
    {"10", "51/4-Inch Floppy Disk - 160Kb - 512 bytes/sector"},
    {"11", "Removable media other than floppy"},
    {"12", "Fixed hard disk media"},
    {"13", "31/2-Inch Floppy Disk - 120Mb - 512 bytes/sector"},
    {"14", "31/2-Inch Floppy Disk - 640Kb - 512 bytes/sector"},
    {"15", "51/4-Inch Floppy Disk - 640Kb - 512 bytes/sector"},
    {"16", "51/4-Inch Floppy Disk - 720Kb - 512 bytes/sector"},
    {"17", "31/2-Inch Floppy Disk - 1.2Mb - 512 bytes/sector"},
    {"18", "31/2-Inch Floppy Disk - 1.23Mb - 1024 bytes/sector"},
    {"19", "51/4-Inch Floppy Disk - 1.23Mb - 1024 bytes/sector"},
    {"20", "31/2-Inch Floppy Disk - 128Mb - 512 bytes/sector"},
    {"21", "31/2-Inch Floppy Disk - 230Mb - 512 bytes/sector"},
    {"22", "8-Inch Floppy Disk - 256Kb - 128 bytes/sector"},
};
static_assert(std::size(MediaTypeCodes) == 23);


// Display, network and modem.

constexpr CodeEntry DisplayTypeCodes[] = {
    {"0", "Unknown"},
    {"1", "Other"},
    {"2", "Multiscan Color"},
    {"3", "Multiscan Monochrome"},
    {"4", "Fixed Frequency Color"},
    {"5", "Fixed Frequency Monochrome"},
};
static_assert(std::size(DisplayTypeCodes) == 6);

constexpr CodeEntry DitherTypeCodes[] = {
    {"1", "No Dithering"},
    {"2", "Coarse Brush"},
    {"3", "Fine Brush"},
    {"4", "Line Art"},
    {"5", "Greyscale"},
};
static_assert(std::size(DitherTypeCodes) == 5);

constexpr CodeEntry ICMIntentCodes[] = {
    {"1", "Saturation"},
    {"2", "Contrast"},
    {"3", "Exact Color"},
};
static_assert(std::size(ICMIntentCodes) == 3);

constexpr CodeEntry ICMMethodCodes[] = {
    {"1", "Disabled"},
    {"2", "Windows"},
    {"3", "Device Driver"},
    {"4", "Device"},
};
static_assert(std::size(ICMMethodCodes) == 4);

constexpr CodeEntry CurrentScanModeCodes[] = {
    {"1", "Other"},
    {"2", "Unknown"},
    {"3", "Interlaced"},
    {"4", "Non Interlaced"},
};
static_assert(std::size(CurrentScanModeCodes) == 4);

constexpr CodeEntry VideoArchitectureCodes[] = {
    {"1", "Other"},
    {"2", "Unknown"},
    {"3", "CGA"},
    {"4", "EGA"},
    {"5", "VGA"},
    {"6", "SVGA"},
    {"7", "MDA"},
    {"8", "HGC"},
    {"9", "MCGA"},
    {"10", "8514A"},
    {"11", "XGA"},
    {"12", "Linear Frame Buffer"},
    {"160", "PC-98"},
};
static_assert(std::size(VideoArchitectureCodes) == 13);

constexpr CodeEntry VideoMemoryTypeCodes[] = {
    {"1", "Other"},
    {"2", "Unknown"},
    {"3", "VRAM"},
    {"4", "DRAM"},
    {"5", "SRAM"},
    {"6", "WRAM"},
    {"7", "EDO RAM"},
    {"8", "Burst Synchronous DRAM"},
    {"9", "Pipelined Burst SRAM"},
    {"10", "CDRAM"},
    {"11", "3DRAM"},
    {"12", "SDRAM"},
    {"13", "SGRAM"},
};
static_assert(std::size(VideoMemoryTypeCodes) == 13);

constexpr CodeEntry AcceleratorCapabilitiesCodes[] = {
    {"0", "Unknown"},
    {"1", "Other"},
    {"2", "Graphics Accelerator"},
    {"3", "3D Accelerator"},
};
static_assert(std::size(AcceleratorCapabilitiesCodes) == 4);

constexpr CodeEntry AdapterTypeIDCodes[] = {
    {"0", "Ethernet 802.3"},
    {"1", "Token Ring 802.5"},
    {"2", "Fiber Distributed Data Interface (FDDI)"},
    {"3", "Wide Area Network (WAN)"},
    {"4", "LocalTalk"},
    {"5", "Ethernet using DIX header format"},
    {"6", "ARCNET"},
    {"7", "ARCNET (878.2)"},
    {"8", "ATM"},
    {"9", "Wireless"},
    {"10", "Infrared Wireless"},
    {"11", "Bpc"},
    {"12", "CoWan"},
    {"13", "1394"},
};
static_assert(std::size(AdapterTypeIDCodes) == 14);

constexpr CodeEntry NetConnectionStatusCodes[] = {
    {"0", "Disconnected"},
    {"1", "Connecting"},
    {"2", "Connected"},
    {"3", "Disconnecting"},
    {"4", "Hardware not present"},
    {"5", "Hardware disabled"},
    {"6", "Hardware malfunction"},
    {"7", "Media disconnected"},
    {"8", "Authenticating"},
    {"9", "Authentication succeeded"},
    {"10", "Authentication failed"},
    {"11", "Invalid address"},
    {"12", "Credentials required"},
};
static_assert(std::size(NetConnectionStatusCodes) == 13);

constexpr CodeEntry AnswerModeCodes[] = {
    {"1", "Unknown"},
    {"2", "Other"},
    {"3", "Disabled"},
    {"4", "Manual Answer"},
    {"5", "Auto Answer"},
    {"6", "Auto Answer with Call-Back"},
};
static_assert(std::size(AnswerModeCodes) == 6);

constexpr CodeEntry CompressionInfoCodes[] = {
    {"1", "Unknown"},
    {"2", "Other"},
    {"3", "No Compression"},
    {"4", "MNP 5"},
    {"5", "V.42bis"},
};
static_assert(std::size(CompressionInfoCodes) == 5);

constexpr CodeEntry DialTypeCodes[] = {
    {"0", "Unknown"},
    {"1", "Tone"},
    {"2", "Pulse"},
};
static_assert(std::size(DialTypeCodes) == 3);

constexpr CodeEntry ErrorControlInfoCodes[] = {
    {"1", "Unknown"},
    {"2", "Other"},
    {"3", "No Error Correction"},
    {"4", "MNP 4"},
    {"5", "LAPM"},
};
static_assert(std::size(ErrorControlInfoCodes) == 5);

constexpr CodeEntry ModulationSchemeCodes[] = {
    {"1", "Unknown"},
    {"2", "Other"},
    {"3", "Not Supported"},
    {"4", "Bell 103"},
    {"5", "Bell 212A"},
    {"6", "V.22bis"},
    {"7", "V.32"},
    {"8", "V.32bis"},
    {"9", "V.turbo"},
    {"10", "V.FC"},
    {"11", "V.34"},
    {"12", "V.34bis"},
};
static_assert(std::size(ModulationSchemeCodes) == 12);

constexpr CodeEntry PortSubClassCodes[] = {
    {"00", "Parallel Port"},
    {"01", "Serial Port"},
    {"02", "Modem"},
};
static_assert(std::size(PortSubClassCodes) == 3);

constexpr CodeEntry SpeakerVolumeInfoCodes[] = {
    {"0", "Unknown"},
    {"1", "Other"},
    {"2", "Not Supported"},
    {"3", "High"},
    {"4", "Medium"},
    {"5", "Low"},
    {"6", "Off"},
    {"7", "Auto"},
};
static_assert(std::size(SpeakerVolumeInfoCodes) == 8);


// Input devices and printers.

constexpr CodeEntry KeyboardPasswordCodes[] = {
    {"1", "Other"},
    {"2", "Unknown"},
    {"3", "Disabled"},
    {"4", "Enabled"},
    {"5", "Not Implemented"},
};
static_assert(std::size(KeyboardPasswordCodes) == 5);

constexpr CodeEntry DeviceInterfaceCodes[] = {
    {"1", "Other"},
    {"2", "Unknown"},
    {"3", "Serial"},
    {"4", "PS/2"},
    {"5", "Infrared"},
    {"6", "HP-HIL"},
    {"7", "Bus mouse"},
    {"8", "ADB (Apple Desktop Bus)"},
    {"160", "Bus mouse DB-9"},
    {"161", "Bus mouse micro-DIN"},
    {"162", "USB"},
};
static_assert(std::size(DeviceInterfaceCodes) == 11);

constexpr CodeEntry HandednessCodes[] = {
    {"0", "Unknown"},
    {"1", "Not Applicable"},
    {"2", "Right Handed Operation"},
    {"3", "Left Handed Operation"},
};
static_assert(std::size(HandednessCodes) == 4);

constexpr CodeEntry PointingTypeCodes[] = {
    {"1", "Other"},
    {"2", "Unknown"},
    {"3", "Mouse"},
    {"4", "Track Ball"},
    {"5", "Track Point"},
    {"6", "Glide Point"},
    {"7", "Touch Pad"},
    {"8", "Touch Screen"},
    {"9", "Mouse - Optical Sensor"},
};
static_assert(std::size(PointingTypeCodes) == 9);

constexpr CodeEntry PrinterAttributesCodes[] = {
    {"1", "Queued"},
    {"2", "Direct"},
    {"4", "Default"},
    {"8", "Shared"},
    {"16", "Network"},
    {"32", "Hidden"},
    {"64", "Local"},
    {"128", "EnableDevQ"},
    {"256", "KeepPrintedJobs"},
    {"512", "DoCompleteFirst"},
    {"1024", "WorkOffline"},
    {"2048", "EnableBIDI"},
    {"4096", "Allow only raw data type jobs to be spooled."},
    {"8192", "Published"},
};
static_assert(std::size(PrinterAttributesCodes) == 14);

constexpr CodeEntry PrinterCapabilitiesCodes[] = {
    {"0", "Unknown"},
    {"1", "Other"},
    {"2", "Color Printing"},
    {"3", "Duplex Printing"},
    {"4", "Copies"},
    {"5", "Collation"},
    {"6", "Stapling"},
    {"7", "Transparency Printing"},
    {"8", "Punch"},
    {"9", "Cover"},
    {"10", "Bind"},
    {"11", "Black and White Printing"},
    {"12", "One-Sided"},
    {"13", "Two-Sided Long Edge"},
    {"14", "Two-Sided Short Edge"},
    {"15", "Portrait"},
    {"16", "Landscape"},
    {"17", "Reverse Portrait"},
    {"18", "Reverse Landscape"},
    {"19", "Quality High"},
    {"20", "Quality Normal"},
    {"21", "Quality Low"},
};
static_assert(std::size(PrinterCapabilitiesCodes) == 22);

constexpr CodeEntry PrinterLanguageCodes[] = {
    {"1", "Other"},
    {"2", "Unknown"},
    {"3", "PCL"},
    {"4", "HPGL"},
    {"5", "PJL"},
    {"6", "PS"},
    {"7", "PSPrinter"},
    {"8", "IPDS"},
    {"9", "PPDS"},
    {"10", "EscapeP"},
    {"11", "Epson"},
    {"12", "DDIF"},
    {"13", "Interpress"},
    {"14", "ISO6429"},
    {"15", "LineData"},
    {"16", "DODCA"},
    {"17", "REGIS"},
    {"18", "SCS"},
    {"19", "SPDL"},
    {"20", "TEK4014"},
    {"21", "PDS"},
    {"22", "IGP"},
    {"23", "CodeV"},
    {"24", "DSCDSE"},
    {"25", "WPS"},
    {"26", "LN03"},
    {"27", "CCITT"},
    {"28", "QUIC"},
    {"29", "CPAP"},
    {"30", "DecPPL"},
    {"31", "SimpleText"},
    {"32", "NPAP"},
    {"33", "DOC"},
    {"34", "imPress"},
    {"35", "Pinwriter"},
    {"36", "NPDL"},
    {"37", "NEC201PL"},
    {"38", "Automatic"},
    {"39", "Pages"},
    {"40", "LIPS"},
    {"41", "TIFF"},
    {"42", "Diagnostic"},
    {"43", "CaPSL"},
    {"44", "EXCL"},
    {"45", "LCDS"},
    {"46", "XES"},
    {"47", "MIME"},
};
static_assert(std::size(PrinterLanguageCodes) == 47);

// DecodeLanguagesSupportedList reads PrinterLanguageCodes: the supported languages use the
// same codes and texts as the current and default language.

constexpr CodeEntry DetectedErrorStateCodes[] = {
    {"0", "Unknown"},
    {"1", "Other"},
    {"2", "No Error"},
    {"3", "Low Paper"},
    {"4", "No Paper"},
    {"5", "Low Toner"},
    {"6", "No Toner"},
    {"7", "Door Open"},
    {"8", "Jammed"},
    {"9", "Offline"},
    {"10", "Service Requested"},
    {"11", "Output Bin Full"},
};
static_assert(std::size(DetectedErrorStateCodes) == 12);

constexpr CodeEntry ExtendedDetectedErrorStateCodes[] = {
    {"0", "Unknown"},
    {"1", "Other"},
    {"2", "No Error"},
    {"3", "Low Paper"},
    {"4", "No Paper"},
    {"5", "Low Toner"},
    {"6", "No Toner"},
    {"7", "Door Open"},
    {"8", "Jammed"},
    {"9", "Service Requested"},
    {"10", "Output Bin Full"},
    {"11", "Paper Problem"},
    {"12", "Cannot Print Page"},
    {"13", "User Intervention Required"},
    {"14", "Out of Memory"},
    {"15", "Server Unknown"},
};
static_assert(std::size(ExtendedDetectedErrorStateCodes) == 16);

constexpr CodeEntry ExtendedPrinterStatusCodes[] = {
    {"1", "Other"},
    {"2", "Unknown"},
    {"3", "Idle"},
    {"4", "Printing"},
    {"5", "Warmup"},
    {"6", "Stopped Printing"},
    {"7", "Offline"},
    {"8", "Paused"},
    {"9", "Error"},
    {"10", "Busy"},
    {"11", "Not Available"},
    {"12", "Waiting"},
    {"13", "Processing"},
    {"14", "Initialization"},
    {"15", "Power Save"},
    {"16", "Pending Deletion"},
    {"17", "I/O Active"},
    {"18", "Manual Feed"},
};
static_assert(std::size(ExtendedPrinterStatusCodes) == 18);

constexpr CodeEntry MarkingTechnologyCodes[] = {
    {"1", "Other"},
    {"2", "Unknown"},
    {"3", "Electrophotographic LED"},
    {"4", "Electrophotographic Laser"},
    {"5", "Electrophotographic Other"},
    {"6", "Impact Moving Head Dot Matrix 9pin"},
    {"7", "Impact Moving Head Dot Matrix 24pin"},
    {"8", "Impact Moving Head Dot Matrix Other"},
    {"9", "Impact Moving Head Fully Formed"},
    {"10", "Impact Band"},
    {"11", "Impact Other"},
    {"12", "Inkjet Aqueous"},
    {"13", "Inkjet Solid"},
    {"14", "Inkjet Other"},
    {"15", "Pen"},
    {"16", "Thermal Transfer"},
    {"17", "Thermal Sensitive"},
    {"18", "Thermal Diffusion"},
    {"19", "Thermal Other"},
    {"20", "Electroerosion"},
    {"21", "Electrostatic"},
    {"22", "Photographic Microfiche"},
    {"23", "Photographic Imagesetter"},
    {"24", "Photographic Other"},
    {"25", "Ion Deposition"},
    {"26", "eBeam"},
    {"27", "Typesetter"},
};
static_assert(std::size(MarkingTechnologyCodes) == 27);

constexpr CodeEntry PaperSizesSupportedCodes[] = {
    {"0", "Unknown"},
    {"1", "Other"},
    {"2", "A"},
    {"3", "B"},
    {"4", "C"},
    {"5", "D"},
    {"6", "E"},
    {"7", "Letter"},
    {"8", "Legal"},
    {"9", "NA-10x13-Envelope"},
    {"10", "NA-9x12-Envelope"},
    {"11", "NA-Number-10-Envelope"},
    {"12", "NA-7x9-Envelope"},
    {"13", "NA-9x11-Envelope"},
    {"14", "NA-10x14-Envelope"},
    {"15", "NA-Number-9-Envelope"},
    {"16", "NA-6x9-Envelope"},
    {"17", "NA-10x15-Envelope"},
    {"18", "A0"},
    {"19", "A1"},
    {"20", "A2"},
    {"21", "A3"},
    {"22", "A4"},
    {"23", "A5"},
    {"24", "A6"},
    {"25", "A7"},
    {"26", "A8"},
    {"27", "A9A10"},
    {"28", "B0"},
    {"29", "B1"},
    {"30", "B2"},
    {"31", "B3"},
    {"32", "B4"},
    {"33", "B5"},
    {"34", "B6"},
    {"35", "B7"},
    {"36", "B8"},
    {"37", "B9"},
    {"38", "B10"},
    {"39", "C0"},
    {"40", "C1"},
    {"41", "C2"},
    {"42", "C3"},
    {"43", "C4"},
    {"44", "C5"},
    {"45", "C6"},
    {"46", "C7"},
    {"47", "C8"},
    {"48", "ISO-Designated"},
    {"49", "JIS B0"},
    {"50", "JIS B1"},
    {"51", "JIS B2"},
    {"52", "JIS B3"},
    {"53", "JIS B4"},
    {"54", "JIS B5"},
    {"55", "JIS B6"},
    {"56", "JIS B7"},
    {"57", "JIS B8"},
    {"58", "JIS B9"},
    {"59", "JIS B10"},
};
static_assert(std::size(PaperSizesSupportedCodes) == 60);

constexpr CodeEntry PrinterStateCodes[] = {
    {"1", "Paused"},
    {"2", "Error"},
    {"3", "Pending Deletion"},
    {"4", "Paper Jam"},
    {"5", "Paper Out"},
    {"6", "Manual Feed"},
    {"7", "Paper Problem"},
    {"8", "Offline"},
    {"9", "IO Active"},
    {"10", "Busy"},
    {"11", "Printing"},
    {"12", "Output Bin Full"},
    {"13", "Not Available"},
    {"14", "Waiting"},
    {"15", "Processing"},
    {"16", "Initialization"},
    {"17", "Warming Up"},
    {"18", "Toner Low"},
    {"19", "No Toner"},
    {"20", "Page Punt"},
    {"21", "User Intervention Required"},
    {"22", "Out of Memory"},
    {"23", "Door Open"},
    {"24", "Server_Unknown"},
    {"25", "Power Save"},
};
static_assert(std::size(PrinterStateCodes) == 25);

constexpr CodeEntry PrinterStatusCodes[] = {
    {"1", "Other"},
    {"2", "Unknown"},
    {"3", "Idle"},
    {"4", "Printing"},
    {"5", "Warmup"},
    {"6", "Stopped printing"},
    {"7", "Offline"},
};
static_assert(std::size(PrinterStatusCodes) == 7);


// Bus, system slot, controllers, ports and battery.

constexpr CodeEntry BusTypeCodes[] = {
    {"-1", "Undefined"},
    {"0", "Internal"},
    {"1", "ISA"},
    {"2", "EISA"},
    {"3", "MicroChannel"},
    {"4", "TurboChannel"},
    {"5", "PCI Bus"},
    {"6", "VME Bus"},
    {"7", "NuBus"},
    {"8", "PCMCIA Bus"},
    {"9", "C Bus"},
    {"10", "MPI Bus"},
    {"11", "MPSA Bus"},
    {"12", "Internal Processor"},
    {"13", "Internal Power Bus"},
    {"14", "PNP ISA Bus"},
    {"15", "PNP Bus"},
    {"16", "Maximum Interface Type"},
};
static_assert(std::size(BusTypeCodes) == 18);

constexpr CodeEntry ConnectorTypeCodes[] = {
    {"0", "Unknown"},
    {"1", "Other"},
    {"2", "Male"},
    {"3", "Female"},
    {"4", "Shielded"},
    {"5", "Unshielded"},
    {"6", "SCSI (A) High-Density (50 pins)"},
    {"7", "SCSI (A) Low-Density (50 pins)"},
    {"8", "SCSI (P) High-Density (68 pins)"},
    {"9", "SCSI SCA-I (80 pins)"},
    {"10", "SCSI SCA-II (80 pins)"},
    {"11", "SCSI Fibre Channel (DB-9, Copper)"},
    {"12", "SCSI Fibre Channel (Fibre)"},
    {"13", "SCSI Fibre Channel SCA-II (40 pins)"},
    {"14", "SCSI Fibre Channel SCA-II (20 pins)"},
    {"15", "SCSI Fibre Channel BNC"},
    {"16", "ATA 3-1/2 Inch (40 pins)"},
    {"17", "ATA 2-1/2 Inch (44 pins)"},
    {"18", "ATA-2"},
    {"19", "ATA-3"},
    {"20", "ATA/66"},
    {"21", "DB-9"},
    {"22", "DB-15"},
    {"23", "DB-25"},
    {"24", "DB-36"},
    {"25", "RS-232C"},
    {"26", "RS-422"},
    {"27", "RS-423"},
    {"28", "RS-485"},
    {"29", "RS-449"},
    {"30", "V.35"},
    {"31", "X.21"},
    {"32", "IEEE-488"},
    {"33", "AUI"},
    {"34", "UTP Category 3"},
    {"35", "UTP Category 4"},
    {"36", "UTP Category 5"},
    {"37", "BNC"},
    {"38", "RJ11"},
    {"39", "RJ45"},
    {"40", "Fiber MIC"},
    {"41", "Apple AUI"},
    {"42", "Apple GeoPort"},
    {"43", "PCI"},
    {"44", "ISA"},
    {"45", "EISA"},
    {"46", "VESA"},
    {"47", "PCMCIA"},
    {"48", "PCMCIA Type I"},
    {"49", "PCMCIA Type II"},
    {"50", "PCMCIA Type III"},
    {"51", "ZV Port"},
    {"52", "CardBus"},
    {"53", "USB"},
    {"54", "IEEE 1394"},
    {"55", "HIPPI"},
    {"56", "HSSDC (6 pins)"},
    {"57", "GBIC"},
    {"58", "DIN"},
    {"59", "Mini-DIN"},
    {"60", "Micro-DIN"},
    {"61", "PS/2"},
    {"62", "Infrared"},
    {"63", "HP-HIL"},
    {"64", "Access.bus"},
    {"65", "NuBus"},
    {"66", "Centronics"},
    {"67", "Mini-Centronics"},
    {"68", "Mini-Centronics Type-14"},
    {"69", "Mini-Centronics Type-20"},
    {"70", "Mini-Centronics Type-26"},
    {"71", "Bus Mouse"},
    {"72", "ADB"},
    {"73", "AGP"},
    {"74", "VME Bus"},
    {"75", "VME64"},
    {"76", "Proprietary"},
    {"77", "Proprietary Processor Card Slot"},
    {"78", "Proprietary Memory Card Slot"},
    {"79", "Proprietary I/O Riser Slot"},
    {"80", "PCI-66MHZ"},
    {"81", "AGP2X"},
    {"82", "AGP4X"},
    {"83", "PC-98"},
    {"84", "PC-98-Hireso"},
    {"85", "PC-H98"},
    {"86", "PC-98Note"},
    {"87", "PC-98Full"},
    {"88", "PCI-X"},
    {"89", "SSA SCSI"},
    {"90", "Circular"},
    {"91", "On Board IDE Connector"},
    {"92", "On Board Floppy Connector"},
    {"93", "9 Pin Dual Inline"},
    {"94", "25 Pin Dual Inline"},
    {"95", "50 Pin Dual Inline"},
    {"96", "68 Pin Dual Inline"},
    {"97", "On Board Sound Connector"},
    {"98", "Mini-jack"},
    {"99", "PCI-X"},
    {"100", "Sbus IEEE 1396-1993 32 bit"},
    {"101", "Sbus IEEE 1396-1993 64 bit"},
    {"102", "MCA"},
    {"103", "GIO"},
    {"104", "XIO"},
    {"105", "HIO"},
    {"106", "NGIO"},
    {"107", "PMC"},
    {"108", "MTRJ"},
    {"109", "VF-45"},
    {"110", "Future I/O"},
    {"111", "SC"},
    {"112", "SG"},
    {"113", "Electrical"},
    {"114", "Optical"},
    {"115", "Ribbon"},
    {"116", "GLM"},
    {"117", "1x9"},
    {"118", "Mini SG"},
    {"119", "LC"},
    {"120", "HSSC"},
    {"121", "VHDCI Shielded (68 pins)"},
    {"122", "InfiniBand"},
    {"123", "AGP8X"},
    {"124", "PCI-E"},
};
static_assert(std::size(ConnectorTypeCodes) == 125);

constexpr CodeEntry CurrentUsageCodes[] = {
    {"0", "Reserved"},
    {"1", "Other"},
    {"2", "Unknown"},
    {"3", "Available"},
    {"4", "In use"},
};
static_assert(std::size(CurrentUsageCodes) == 5);

constexpr CodeEntry MaxDataWidthCodes[] = {
    {"0", "8 bits"},
    {"1", "16 bits"},
    {"2", "32 bits"},
    {"3", "64 bits"},
    {"4", "128 bits"},
};
static_assert(std::size(MaxDataWidthCodes) == 5);

constexpr CodeEntry VccMixedVoltageSupportCodes[] = {
    {"0", "Unknown"},
    {"1", "Other"},
    {"2", "3.3V"},
    {"3", "5V"},
};
static_assert(std::size(VccMixedVoltageSupportCodes) == 4);

constexpr CodeEntry VppMixedVoltageSupportCodes[] = {
    {"0", "Unknown"},
    {"1", "Other"},
    {"2", "3.3V"},
    {"3", "5V"},
    {"4", "12V"},
};
static_assert(std::size(VppMixedVoltageSupportCodes) == 5);

constexpr CodeEntry ProtocolSupportedCodes[] = {
    {"1", "Other"},
    {"2", "Unknown"},
    {"3", "EISA"},
    {"4", "ISA"},
    {"5", "PCI"},
    {"6", "ATA/ATAPI"},
    {"7", "Flexible Diskette"},
    {"8", "1496"},
    {"9", "SCSI Parallel Interface"},
    {"10", "SCSI Fibre Channel Protocol"},
    {"11", "SCSI Serial Bus Protocol"},
    {"12", "SCSI Serial Bus Protocol-2 (1394)"},
    {"13", "SCSI Serial Storage Architecture"},
    {"14", "VESA"},
    {"15", "PCMCIA"},
    {"16", "Universal Serial Bus"},
    {"17", "Parallel Protocol"},
    {"18", "ESCON"},
    {"19", "Diagnostic"},
    {"20", "I2C"},
    {"21", "Power"},
    {"22", "HIPPI"},
    {"23", "MultiBus"},
    {"24", "VME"},
    {"25", "IPI"},
    {"26", "IEEE-488"},
    {"27", "RS232"},
    {"28", "IEEE 802.3 10BASE5"},
    {"29", "IEEE 802.3 10BASE2"},
    {"30", "IEEE 802.3 1BASE5"},
    {"31", "IEEE 802.3 10BROAD36"},
    {"32", "IEEE 802.3 100BASEVG"},
    {"33", "IEEE 802.5 Token-Ring"},
    {"34", "ANSI X3T9.5 FDDI"},
    {"35", "MCA"},
    {"36", "ESDI"},
    {"37", "IDE"},
    {"38", "CMD"},
    {"39", "ST506"},
    {"40", "DSSI"},
    {"41", "QIC2"},
    {"42", "Enhanced ATA/IDE"},
    {"43", "AGP"},
    {"44", "TWIRP (two-way infrared)"},
    {"45", "FIR (fast infrared)"},
    {"46", "SIR (serial infrared)"},
    {"47", "IrBus"},
};
static_assert(std::size(ProtocolSupportedCodes) == 47);

constexpr CodeEntry ProtectionManagementCodes[] = {
    {"1", "Other"},
    {"2", "Unknown"},
    {"3", "Unprotected"},
    {"4", "Protected"},
    {"5", "Protected through SCC (SCSI-3 Controller Command)"},
    {"6", "Protected through SCC-2 (SCSI-3 Controller Command)"},
};
static_assert(std::size(ProtectionManagementCodes) == 6);

constexpr CodeEntry PortCapabilitiesCodes[] = {
    {"1", "Other"},
    {"2", "Unknown"},
    {"3", "XT/AT Compatible"},
    {"4", "16450 Compatible"},
    {"5", "16550 Compatible"},
    {"6", "16550A Compatible"},
    {"160", "8251 Compatible"},
    {"161", "8251FIFO Compatible"},
};
static_assert(std::size(PortCapabilitiesCodes) == 8);

// A parallel controller's capability codes: not those of a serial controller above, where 3
// would read "XT/AT Compatible" where a parallel port means PS/2, and 4 "16450 Compatible"
// where it means ECP.
constexpr CodeEntry ParallelPortCapabilitiesCodes[] = {
    {"0", "Unknown"},
    {"1", "Other"},
    {"2", "XT/AT Compatible"},
    {"3", "PS/2 Compatible"},
    {"4", "ECP"},
    {"5", "EPP"},
    {"6", "PC-98"},
    {"7", "PC-98-Hireso"},
    {"8", "PC-H98"},
};
static_assert(std::size(ParallelPortCapabilitiesCodes) == 9);

constexpr CodeEntry BatteryStatusCodes[] = {
    {"1", "The battery is discharging"},
    {"2", "The system has access to AC so no battery is being discharged. However, the battery is not necessarily charging."},
    {"3", "Fully Charged"},
    {"4", "Low"},
    {"5", "Critical"},
    {"6", "Charging"},
    {"7", "Charging and High"},
    {"8", "Charging and Low"},
    {"9", "Charging and Critical"},
    {"10", "Undefined"},
    {"11", "Partially Charged"},
};
static_assert(std::size(BatteryStatusCodes) == 11);

constexpr CodeEntry ChemistryCodes[] = {
    {"1", "Other"},
    {"2", "Unknown"},
    {"3", "Lead Acid"},
    {"4", "Nickel Cadmium"},
    {"5", "Nickel Metal Hydride"},
    {"6", "Lithium-ion"},
    {"7", "Zinc air"},
    {"8", "Lithium Polymer"},
};
static_assert(std::size(ChemistryCodes) == 8);

// clang-format on

}  // namespace

// Operating system.

std::string DecodeDataExecutionPrevention_SupportPolicy(const std::string& value) {
  return DecodeSingleValue(DataExecutionPrevention_SupportPolicyCodes, value);
}

std::string DecodeForegroundApplicationBoost(const std::string& value) {
  return DecodeSingleValue(ForegroundApplicationBoostCodes, value);
}

std::string DecodeLargeSystemCache(const std::string& value) {
  return DecodeSingleValue(LargeSystemCacheCodes, value);
}

std::string DecodeOperatingSystemSKU(const std::string& value) {
  return DecodeSingleValue(OperatingSystemSKUCodes, value);
}

std::string DecodeOSLanguage(const std::string& value) {
  return DecodeSingleValue(OSLanguageCodes, value);
}

std::string DecodeOSProductSuite(const std::string& value) {
  return DecodeSingleValue(OSProductSuiteCodes, value);
}

std::string DecodeOSType(const std::string& value) {
  return DecodeSingleValue(OSTypeCodes, value);
}

std::string DecodeProductType(const std::string& value) {
  return DecodeSingleValue(ProductTypeCodes, value);
}

std::string DecodeQuantumLength(const std::string& value) {
  return DecodeSingleValue(QuantumLengthCodes, value);
}

std::string DecodeQuantumType(const std::string& value) {
  return DecodeSingleValue(QuantumTypeCodes, value);
}

std::string DecodeSuiteMask(const std::string& value) {
  return DecodeSingleValue(SuiteMaskCodes, value);
}


// BIOS and processor.

std::string DecodeBiosCharacteristicsList(const std::string& value, const std::string& style) {
  return DecodeList(BiosCharacteristicsCodes, value, style, ListFailure::EmptyText);
}

std::string DecodeSoftwareElementState(const std::string& value) {
  return DecodeSingleValue(SoftwareElementStateCodes, value);
}

std::string DecodeArchitecture(const std::string& value) {
  return DecodeSingleValue(ArchitectureCodes, value);
}

std::string DecodeCpuStatus(const std::string& value) {
  return DecodeSingleValue(CpuStatusCodes, value);
}

std::string DecodeProcessorFamily(const std::string& value) {
  return DecodeSingleValue(ProcessorFamilyCodes, value);
}

std::string DecodeProcessorType(const std::string& value) {
  return DecodeSingleValue(ProcessorTypeCodes, value);
}

std::string DecodeUpgradeMethod(const std::string& value) {
  return DecodeSingleValue(UpgradeMethodCodes, value);
}

std::string DecodeVoltageCaps(const std::string& value) {
  return DecodeSingleValue(VoltageCapsCodes, value);
}


// Device status (shared by most device classes).

std::string DecodeAvailability(const std::string& value) {
  return DecodeSingleValue(AvailabilityCodes, value);
}

std::string DecodeConfigManagerErrorCode(const std::string& value) {
  return DecodeSingleValue(ConfigManagerErrorCodeCodes, value);
}

std::string DecodeStatusInfo(const std::string& value) {
  return DecodeSingleValue(StatusInfoCodes, value);
}

std::string DecodePowerManagementCapabilities(const std::string& value) {
  return DecodeSingleValue(PowerManagementCapabilitiesCodes, value);
}

std::string DecodePowerManagementCapabilitiesList(const std::string& value, const std::string& style) {
  return DecodeList(PowerManagementCapabilitiesCodes, value, style, ListFailure::ValueWithBar);
}


// Cache memory and physical memory.

std::string DecodeAccess(const std::string& value) {
  return DecodeSingleValue(AccessCodes, value);
}

std::string DecodeAssociativity(const std::string& value) {
  return DecodeSingleValue(AssociativityCodes, value);
}

std::string DecodeCacheType(const std::string& value) {
  return DecodeSingleValue(CacheTypeCodes, value);
}

std::string DecodeSRAMTypeList(const std::string& value, const std::string& style) {
  return DecodeList(SRAMTypeCodes, value, style, ListFailure::ValueWithBar);
}

std::string DecodeErrorAccess(const std::string& value) {
  return DecodeSingleValue(ErrorAccessCodes, value);
}

std::string DecodeErrorCorrectType(const std::string& value) {
  return DecodeSingleValue(ErrorCorrectTypeCodes, value);
}

std::string DecodeErrorDataOrder(const std::string& value) {
  return DecodeSingleValue(ErrorDataOrderCodes, value);
}

std::string DecodeErrorInfo(const std::string& value) {
  return DecodeSingleValue(ErrorInfoCodes, value);
}

std::string DecodeCacheLevel(const std::string& value) {
  return DecodeSingleValue(CacheLevelCodes, value);
}

std::string DecodeCacheLocation(const std::string& value) {
  return DecodeSingleValue(CacheLocationCodes, value);
}

std::string DecodeReadPolicy(const std::string& value) {
  return DecodeSingleValue(ReadPolicyCodes, value);
}

std::string DecodeReplacementPolicy(const std::string& value) {
  return DecodeSingleValue(ReplacementPolicyCodes, value);
}

std::string DecodeWritePolicy(const std::string& value) {
  return DecodeSingleValue(WritePolicyCodes, value);
}

std::string DecodeFormFactor(const std::string& value) {
  return DecodeSingleValue(FormFactorCodes, value);
}

std::string DecodeInterleavePosition(const std::string& value) {
  return DecodeSingleValue(InterleavePositionCodes, value);
}

std::string DecodeMemoryType(const std::string& value) {
  return DecodeSingleValue(MemoryTypeCodes, value);
}

std::string DecodeTypeDetail(const std::string& value) {
  return DecodeSingleValue(TypeDetailCodes, value);
}


// Disks and drives.

std::string DecodeDiskDriveCapabilitiesList(const std::string& value, const std::string& style) {
  return DecodeList(DiskDriveCapabilitiesCodes, value, style, ListFailure::ValueWithBar);
}

std::string DecodeDriveCapabilitiesList(const std::string& value, const std::string& style) {
  return DecodeList(DriveCapabilitiesCodes, value, style, ListFailure::ValueWithBar);
}

std::string DecodeDriveType(const std::string& value) {
  return DecodeSingleValue(DriveTypeCodes, value);
}

std::string DecodeMediaType(const std::string& value) {
  return DecodeSingleValue(MediaTypeCodes, value);
}


// Display, network and modem.

std::string DecodeDisplayType(const std::string& value) {
  return DecodeSingleValue(DisplayTypeCodes, value);
}

std::string DecodeDitherType(const std::string& value) {
  return DecodeSingleValue(DitherTypeCodes, value);
}

std::string DecodeICMIntent(const std::string& value) {
  return DecodeSingleValue(ICMIntentCodes, value);
}

std::string DecodeICMMethod(const std::string& value) {
  return DecodeSingleValue(ICMMethodCodes, value);
}

std::string DecodeCurrentScanMode(const std::string& value) {
  return DecodeSingleValue(CurrentScanModeCodes, value);
}

std::string DecodeVideoArchitecture(const std::string& value) {
  return DecodeSingleValue(VideoArchitectureCodes, value);
}

std::string DecodeVideoMemoryType(const std::string& value) {
  return DecodeSingleValue(VideoMemoryTypeCodes, value);
}

std::string DecodeAcceleratorCapabilitiesList(const std::string& value, const std::string& style) {
  return DecodeList(AcceleratorCapabilitiesCodes, value, style, ListFailure::ValueWithBar);
}

std::string DecodeAdapterTypeID(const std::string& value) {
  return DecodeSingleValue(AdapterTypeIDCodes, value);
}

std::string DecodeNetConnectionStatus(const std::string& value) {
  return DecodeSingleValue(NetConnectionStatusCodes, value);
}

std::string DecodeAnswerMode(const std::string& value) {
  return DecodeSingleValue(AnswerModeCodes, value);
}

std::string DecodeCompressionInfo(const std::string& value) {
  return DecodeSingleValue(CompressionInfoCodes, value);
}

std::string DecodeDialType(const std::string& value) {
  return DecodeSingleValue(DialTypeCodes, value);
}

std::string DecodeErrorControlInfo(const std::string& value) {
  return DecodeSingleValue(ErrorControlInfoCodes, value);
}

std::string DecodeModulationScheme(const std::string& value) {
  return DecodeSingleValue(ModulationSchemeCodes, value);
}

std::string DecodePortSubClass(const std::string& value) {
  return DecodeSingleValue(PortSubClassCodes, value);
}

std::string DecodeSpeakerVolumeInfo(const std::string& value) {
  return DecodeSingleValue(SpeakerVolumeInfoCodes, value);
}


// Input devices and printers.

std::string DecodeKeyboardPassword(const std::string& value) {
  return DecodeSingleValue(KeyboardPasswordCodes, value);
}

std::string DecodeDeviceInterface(const std::string& value) {
  return DecodeSingleValue(DeviceInterfaceCodes, value);
}

std::string DecodeHandedness(const std::string& value) {
  return DecodeSingleValue(HandednessCodes, value);
}

std::string DecodePointingType(const std::string& value) {
  return DecodeSingleValue(PointingTypeCodes, value);
}

std::string DecodePrinterAttributes(const std::string& value) {
  return DecodeSingleValue(PrinterAttributesCodes, value);
}

std::string DecodePrinterCapabilitiesList(const std::string& value, const std::string& style) {
  return DecodeList(PrinterCapabilitiesCodes, value, style, ListFailure::ValueWithBar);
}

std::string DecodePrinterLanguage(const std::string& value) {
  return DecodeSingleValue(PrinterLanguageCodes, value);
}

std::string DecodeLanguagesSupportedList(const std::string& value, const std::string& style) {
  return DecodeList(PrinterLanguageCodes, value, style, ListFailure::ValueWithBar);
}

std::string DecodeDetectedErrorState(const std::string& value) {
  return DecodeSingleValue(DetectedErrorStateCodes, value);
}

std::string DecodeExtendedDetectedErrorState(const std::string& value) {
  return DecodeSingleValue(ExtendedDetectedErrorStateCodes, value);
}

std::string DecodeExtendedPrinterStatus(const std::string& value) {
  return DecodeSingleValue(ExtendedPrinterStatusCodes, value);
}

std::string DecodeMarkingTechnology(const std::string& value) {
  return DecodeSingleValue(MarkingTechnologyCodes, value);
}

std::string DecodePaperSizesSupportedList(const std::string& value, const std::string& style) {
  return DecodeList(PaperSizesSupportedCodes, value, style, ListFailure::ValueWithBar);
}

std::string DecodePrinterState(const std::string& value) {
  return DecodeSingleValue(PrinterStateCodes, value);
}

std::string DecodePrinterStatus(const std::string& value) {
  return DecodeSingleValue(PrinterStatusCodes, value);
}


// Bus, system slot, controllers, ports and battery.

std::string DecodeBusType(const std::string& value) {
  return DecodeSingleValue(BusTypeCodes, value);
}

std::string DecodeConnectorTypeList(const std::string& value, const std::string& style) {
  return DecodeList(ConnectorTypeCodes, value, style, ListFailure::ValueWithBar);
}

std::string DecodeCurrentUsage(const std::string& value) {
  return DecodeSingleValue(CurrentUsageCodes, value);
}

std::string DecodeMaxDataWidth(const std::string& value) {
  return DecodeSingleValue(MaxDataWidthCodes, value);
}

std::string DecodeVccMixedVoltageSupportList(const std::string& value, const std::string& style) {
  return DecodeList(VccMixedVoltageSupportCodes, value, style, ListFailure::ValueWithBar);
}

std::string DecodeVppMixedVoltageSupportList(const std::string& value, const std::string& style) {
  return DecodeList(VppMixedVoltageSupportCodes, value, style, ListFailure::ValueWithBar);
}

std::string DecodeProtocolSupported(const std::string& value) {
  return DecodeSingleValue(ProtocolSupportedCodes, value);
}

std::string DecodeProtectionManagement(const std::string& value) {
  return DecodeSingleValue(ProtectionManagementCodes, value);
}

std::string DecodePortCapabilitiesList(const std::string& value, const std::string& style) {
  return DecodeList(PortCapabilitiesCodes, value, style, ListFailure::ValueWithBar);
}

std::string DecodeParallelPortCapabilitiesList(const std::string& value, const std::string& style) {
  return DecodeList(ParallelPortCapabilitiesCodes, value, style, ListFailure::ValueWithBar);
}

std::string DecodeBatteryStatus(const std::string& value) {
  return DecodeSingleValue(BatteryStatusCodes, value);
}

std::string DecodeChemistry(const std::string& value) {
  return DecodeSingleValue(ChemistryCodes, value);
}

namespace {

// clang-format off
constexpr DecoderInfo Decoders[] = {
    {"FormatCimDateTime", DecoderShape::Formatter, {}, &FormatCimDateTime, nullptr},
    {"FormatKilobytes", DecoderShape::Formatter, {}, &FormatKilobytes, nullptr},
    {"FormatBooleanFlag", DecoderShape::Formatter, {}, &FormatBooleanFlag, nullptr},
    {"DecodeDataExecutionPrevention_SupportPolicy", DecoderShape::SingleValue, DataExecutionPrevention_SupportPolicyCodes, &DecodeDataExecutionPrevention_SupportPolicy, nullptr},
    {"DecodeForegroundApplicationBoost", DecoderShape::SingleValue, ForegroundApplicationBoostCodes, &DecodeForegroundApplicationBoost, nullptr},
    {"DecodeLargeSystemCache", DecoderShape::SingleValue, LargeSystemCacheCodes, &DecodeLargeSystemCache, nullptr},
    {"DecodeOperatingSystemSKU", DecoderShape::SingleValue, OperatingSystemSKUCodes, &DecodeOperatingSystemSKU, nullptr},
    {"DecodeOSLanguage", DecoderShape::SingleValue, OSLanguageCodes, &DecodeOSLanguage, nullptr},
    {"DecodeOSProductSuite", DecoderShape::SingleValue, OSProductSuiteCodes, &DecodeOSProductSuite, nullptr},
    {"DecodeOSType", DecoderShape::SingleValue, OSTypeCodes, &DecodeOSType, nullptr},
    {"DecodeProductType", DecoderShape::SingleValue, ProductTypeCodes, &DecodeProductType, nullptr},
    {"DecodeQuantumLength", DecoderShape::SingleValue, QuantumLengthCodes, &DecodeQuantumLength, nullptr},
    {"DecodeQuantumType", DecoderShape::SingleValue, QuantumTypeCodes, &DecodeQuantumType, nullptr},
    {"DecodeSuiteMask", DecoderShape::SingleValue, SuiteMaskCodes, &DecodeSuiteMask, nullptr},
    {"DecodeBiosCharacteristicsList", DecoderShape::List, BiosCharacteristicsCodes, nullptr, &DecodeBiosCharacteristicsList},
    {"DecodeSoftwareElementState", DecoderShape::SingleValue, SoftwareElementStateCodes, &DecodeSoftwareElementState, nullptr},
    {"DecodeArchitecture", DecoderShape::SingleValue, ArchitectureCodes, &DecodeArchitecture, nullptr},
    {"DecodeCpuStatus", DecoderShape::SingleValue, CpuStatusCodes, &DecodeCpuStatus, nullptr},
    {"DecodeProcessorFamily", DecoderShape::SingleValue, ProcessorFamilyCodes, &DecodeProcessorFamily, nullptr},
    {"DecodeProcessorType", DecoderShape::SingleValue, ProcessorTypeCodes, &DecodeProcessorType, nullptr},
    {"DecodeUpgradeMethod", DecoderShape::SingleValue, UpgradeMethodCodes, &DecodeUpgradeMethod, nullptr},
    {"DecodeVoltageCaps", DecoderShape::SingleValue, VoltageCapsCodes, &DecodeVoltageCaps, nullptr},
    {"DecodeAvailability", DecoderShape::SingleValue, AvailabilityCodes, &DecodeAvailability, nullptr},
    {"DecodeConfigManagerErrorCode", DecoderShape::SingleValue, ConfigManagerErrorCodeCodes, &DecodeConfigManagerErrorCode, nullptr},
    {"DecodeStatusInfo", DecoderShape::SingleValue, StatusInfoCodes, &DecodeStatusInfo, nullptr},
    {"DecodePowerManagementCapabilities", DecoderShape::SingleValue, PowerManagementCapabilitiesCodes, &DecodePowerManagementCapabilities, nullptr},
    {"DecodePowerManagementCapabilitiesList", DecoderShape::List, PowerManagementCapabilitiesCodes, nullptr, &DecodePowerManagementCapabilitiesList},
    {"DecodeAccess", DecoderShape::SingleValue, AccessCodes, &DecodeAccess, nullptr},
    {"DecodeAssociativity", DecoderShape::SingleValue, AssociativityCodes, &DecodeAssociativity, nullptr},
    {"DecodeCacheType", DecoderShape::SingleValue, CacheTypeCodes, &DecodeCacheType, nullptr},
    {"DecodeSRAMTypeList", DecoderShape::List, SRAMTypeCodes, nullptr, &DecodeSRAMTypeList},
    {"DecodeErrorAccess", DecoderShape::SingleValue, ErrorAccessCodes, &DecodeErrorAccess, nullptr},
    {"DecodeErrorCorrectType", DecoderShape::SingleValue, ErrorCorrectTypeCodes, &DecodeErrorCorrectType, nullptr},
    {"DecodeErrorDataOrder", DecoderShape::SingleValue, ErrorDataOrderCodes, &DecodeErrorDataOrder, nullptr},
    {"DecodeErrorInfo", DecoderShape::SingleValue, ErrorInfoCodes, &DecodeErrorInfo, nullptr},
    {"DecodeCacheLevel", DecoderShape::SingleValue, CacheLevelCodes, &DecodeCacheLevel, nullptr},
    {"DecodeCacheLocation", DecoderShape::SingleValue, CacheLocationCodes, &DecodeCacheLocation, nullptr},
    {"DecodeReadPolicy", DecoderShape::SingleValue, ReadPolicyCodes, &DecodeReadPolicy, nullptr},
    {"DecodeReplacementPolicy", DecoderShape::SingleValue, ReplacementPolicyCodes, &DecodeReplacementPolicy, nullptr},
    {"DecodeWritePolicy", DecoderShape::SingleValue, WritePolicyCodes, &DecodeWritePolicy, nullptr},
    {"DecodeFormFactor", DecoderShape::SingleValue, FormFactorCodes, &DecodeFormFactor, nullptr},
    {"DecodeInterleavePosition", DecoderShape::SingleValue, InterleavePositionCodes, &DecodeInterleavePosition, nullptr},
    {"DecodeMemoryType", DecoderShape::SingleValue, MemoryTypeCodes, &DecodeMemoryType, nullptr},
    {"DecodeTypeDetail", DecoderShape::SingleValue, TypeDetailCodes, &DecodeTypeDetail, nullptr},
    {"DecodeDiskDriveCapabilitiesList", DecoderShape::List, DiskDriveCapabilitiesCodes, nullptr, &DecodeDiskDriveCapabilitiesList},
    {"DecodeDriveCapabilitiesList", DecoderShape::List, DriveCapabilitiesCodes, nullptr, &DecodeDriveCapabilitiesList},
    {"DecodeDriveType", DecoderShape::SingleValue, DriveTypeCodes, &DecodeDriveType, nullptr},
    {"DecodeMediaType", DecoderShape::SingleValue, MediaTypeCodes, &DecodeMediaType, nullptr},
    {"DecodeDisplayType", DecoderShape::SingleValue, DisplayTypeCodes, &DecodeDisplayType, nullptr},
    {"DecodeDitherType", DecoderShape::SingleValue, DitherTypeCodes, &DecodeDitherType, nullptr},
    {"DecodeICMIntent", DecoderShape::SingleValue, ICMIntentCodes, &DecodeICMIntent, nullptr},
    {"DecodeICMMethod", DecoderShape::SingleValue, ICMMethodCodes, &DecodeICMMethod, nullptr},
    {"DecodeCurrentScanMode", DecoderShape::SingleValue, CurrentScanModeCodes, &DecodeCurrentScanMode, nullptr},
    {"DecodeVideoArchitecture", DecoderShape::SingleValue, VideoArchitectureCodes, &DecodeVideoArchitecture, nullptr},
    {"DecodeVideoMemoryType", DecoderShape::SingleValue, VideoMemoryTypeCodes, &DecodeVideoMemoryType, nullptr},
    {"DecodeAcceleratorCapabilitiesList", DecoderShape::List, AcceleratorCapabilitiesCodes, nullptr, &DecodeAcceleratorCapabilitiesList},
    {"DecodeAdapterTypeID", DecoderShape::SingleValue, AdapterTypeIDCodes, &DecodeAdapterTypeID, nullptr},
    {"DecodeNetConnectionStatus", DecoderShape::SingleValue, NetConnectionStatusCodes, &DecodeNetConnectionStatus, nullptr},
    {"DecodeAnswerMode", DecoderShape::SingleValue, AnswerModeCodes, &DecodeAnswerMode, nullptr},
    {"DecodeCompressionInfo", DecoderShape::SingleValue, CompressionInfoCodes, &DecodeCompressionInfo, nullptr},
    {"DecodeDialType", DecoderShape::SingleValue, DialTypeCodes, &DecodeDialType, nullptr},
    {"DecodeErrorControlInfo", DecoderShape::SingleValue, ErrorControlInfoCodes, &DecodeErrorControlInfo, nullptr},
    {"DecodeModulationScheme", DecoderShape::SingleValue, ModulationSchemeCodes, &DecodeModulationScheme, nullptr},
    {"DecodePortSubClass", DecoderShape::SingleValue, PortSubClassCodes, &DecodePortSubClass, nullptr},
    {"DecodeSpeakerVolumeInfo", DecoderShape::SingleValue, SpeakerVolumeInfoCodes, &DecodeSpeakerVolumeInfo, nullptr},
    {"DecodeKeyboardPassword", DecoderShape::SingleValue, KeyboardPasswordCodes, &DecodeKeyboardPassword, nullptr},
    {"DecodeDeviceInterface", DecoderShape::SingleValue, DeviceInterfaceCodes, &DecodeDeviceInterface, nullptr},
    {"DecodeHandedness", DecoderShape::SingleValue, HandednessCodes, &DecodeHandedness, nullptr},
    {"DecodePointingType", DecoderShape::SingleValue, PointingTypeCodes, &DecodePointingType, nullptr},
    {"DecodePrinterAttributes", DecoderShape::SingleValue, PrinterAttributesCodes, &DecodePrinterAttributes, nullptr},
    {"DecodePrinterCapabilitiesList", DecoderShape::List, PrinterCapabilitiesCodes, nullptr, &DecodePrinterCapabilitiesList},
    {"DecodePrinterLanguage", DecoderShape::SingleValue, PrinterLanguageCodes, &DecodePrinterLanguage, nullptr},
    {"DecodeLanguagesSupportedList", DecoderShape::List, PrinterLanguageCodes, nullptr, &DecodeLanguagesSupportedList},
    {"DecodeDetectedErrorState", DecoderShape::SingleValue, DetectedErrorStateCodes, &DecodeDetectedErrorState, nullptr},
    {"DecodeExtendedDetectedErrorState", DecoderShape::SingleValue, ExtendedDetectedErrorStateCodes, &DecodeExtendedDetectedErrorState, nullptr},
    {"DecodeExtendedPrinterStatus", DecoderShape::SingleValue, ExtendedPrinterStatusCodes, &DecodeExtendedPrinterStatus, nullptr},
    {"DecodeMarkingTechnology", DecoderShape::SingleValue, MarkingTechnologyCodes, &DecodeMarkingTechnology, nullptr},
    {"DecodePaperSizesSupportedList", DecoderShape::List, PaperSizesSupportedCodes, nullptr, &DecodePaperSizesSupportedList},
    {"DecodePrinterState", DecoderShape::SingleValue, PrinterStateCodes, &DecodePrinterState, nullptr},
    {"DecodePrinterStatus", DecoderShape::SingleValue, PrinterStatusCodes, &DecodePrinterStatus, nullptr},
    {"DecodeBusType", DecoderShape::SingleValue, BusTypeCodes, &DecodeBusType, nullptr},
    {"DecodeConnectorTypeList", DecoderShape::List, ConnectorTypeCodes, nullptr, &DecodeConnectorTypeList},
    {"DecodeCurrentUsage", DecoderShape::SingleValue, CurrentUsageCodes, &DecodeCurrentUsage, nullptr},
    {"DecodeMaxDataWidth", DecoderShape::SingleValue, MaxDataWidthCodes, &DecodeMaxDataWidth, nullptr},
    {"DecodeVccMixedVoltageSupportList", DecoderShape::List, VccMixedVoltageSupportCodes, nullptr, &DecodeVccMixedVoltageSupportList},
    {"DecodeVppMixedVoltageSupportList", DecoderShape::List, VppMixedVoltageSupportCodes, nullptr, &DecodeVppMixedVoltageSupportList},
    {"DecodeProtocolSupported", DecoderShape::SingleValue, ProtocolSupportedCodes, &DecodeProtocolSupported, nullptr},
    {"DecodeProtectionManagement", DecoderShape::SingleValue, ProtectionManagementCodes, &DecodeProtectionManagement, nullptr},
    {"DecodePortCapabilitiesList", DecoderShape::List, PortCapabilitiesCodes, nullptr, &DecodePortCapabilitiesList},
    {"DecodeParallelPortCapabilitiesList", DecoderShape::List, ParallelPortCapabilitiesCodes, nullptr, &DecodeParallelPortCapabilitiesList},
    {"DecodeBatteryStatus", DecoderShape::SingleValue, BatteryStatusCodes, &DecodeBatteryStatus, nullptr},
    {"DecodeChemistry", DecoderShape::SingleValue, ChemistryCodes, &DecodeChemistry, nullptr},
};
// clang-format on

}  // namespace

std::span<const DecoderInfo> AllDecoders() { return Decoders; }

const DecoderInfo* FindDecoder(std::string_view name) {
  const auto* found = std::find_if(std::begin(Decoders), std::end(Decoders),
                                   [name](const DecoderInfo& info) { return info.name == name; });
  return found == std::end(Decoders) ? nullptr : found;
}

}  // namespace tallyvane
