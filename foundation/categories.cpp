#include "foundation/categories.h"

#include <exception>

#include "foundation/messages.h"
#include "foundation/text.h"
#include "foundation/user_hooks.h"

namespace tallyvane {

namespace {
constexpr CategorySource Wmi = CategorySource::Wmi;
constexpr CategorySource Registry = CategorySource::Registry;
constexpr CategorySource DriverList = CategorySource::DriverList;
}  // namespace

// clang-format off
const std::array<CategoryDefinition, CategoryCount> CategoryDefinitions{{
  // #   Caption               Key                 Show   record type              source
  { 1, "Window OS",         "WindowOS",          true,  "Win32_OperatingSystem", Wmi},
  { 2, "Installed Software", "InstalledSoftware", true,  "Win32_Software",        Registry},
  { 3, "Installed Packs",   "InstalledPacks",    true,  "Win32_Pack",            Registry},
  { 4, "Running Services",  "RunningServices",   true,  "Win32_Process",         Wmi},
  { 5, "Drivers",           "Drivers",           true,  "Win32_Driver",          DriverList},
  { 6, "BIOS",              "BIOS",              true,  "Win32_BIOS",            Wmi},
  { 7, "CPU",               "CPU",               true,  "Win32_Processor",       Wmi},
  { 8, "Cache Memory",      "CacheMemory",       true,  "Win32_CacheMemory",     Wmi},
  { 9, "Memory",            "Memory",            true,  "Win32_PhysicalMemory",  Wmi},
  {10, "Harddisk",          "Harddisk",          true,  "Win32_DiskDrive",       Wmi},
  {11, "Logical Disk",      "LogicalDisk",       false, "Win32_LogicalDisk",     Wmi},
  {12, "DVD/CD-Rom",        "DVDCD_Rom",         true,  "Win32_CDROMDrive",      Wmi},
  {13, "Floppy Drive",      "FloppyDrive",       false, "Win32_FloppyDrive",     Wmi},
  {14, "Tape Drive",        "TapeDrive",         false, "Win32_TapeDrive",       Wmi},
  {15, "Motherboard",       "Motherboard",       true,  "Win32_BaseBoard",       Wmi},
  {16, "Monitor",           "Monitor",           true,  "Win32_DesktopMonitor",  Wmi},
  {17, "Display Card",      "DisplayCard",       false, "Win32_VideoController", Wmi},
  {18, "Sound Card",        "SoundCard",         false, "Win32_SoundDevice",     Wmi},
  {19, "Network Adapter",   "NetworkAdapter",    true,  "Win32_NetworkAdapter",  Wmi},
  {20, "Modem",             "Modem",             false, "Win32_POTSModem",       Wmi},
  {21, "Keyboard",          "Keyboard",          false, "Win32_Keyboard",        Wmi},
  {22, "Pointing Device",   "PointingDevice",    false, "Win32_PointingDevice",  Wmi},
  {23, "Printer",           "Printer",           false, "Win32_Printer",         Wmi},
  {24, "BUS",               "BUS",               false, "Win32_Bus",             Wmi},
  {25, "System Slot",       "SystemSlot",        false, "Win32_SystemSlot",      Wmi},
  {26, "1394 Controller",   "1394Controller",    false, "Win32_1394Controller",  Wmi},
  {27, "IDE Controller",    "IDEController",     false, "Win32_IDEController",   Wmi},
  {28, "USB Controller",    "USBController",     false, "Win32_USBController",   Wmi},
  {29, "SCSI Controller",   "SCSIController",    false, "Win32_SCSIController",  Wmi},
  {30, "PCMCIA Controller", "PCMCIAController",  false, "Win32_PCMCIAController",Wmi},
  {31, "Serial Port",       "SerialPort",        false, "Win32_SerialPort",      Wmi},
  {32, "Parallel Port",     "ParallelPort",      false, "Win32_ParallelPort",    Wmi},
  {33, "Battery",           "Battery",           false, "Win32_Battery",         Wmi},
}};
// clang-format on

const std::array<std::string_view, 32> Win32ClassNames{{
    "Win32_OperatingSystem",
    "Win32_Software",
    "Win32_Pack",
    "Win32_Process",
    "Win32_BIOS",
    "Win32_Processor",
    "Win32_CacheMemory",
    "Win32_PhysicalMemory",
    "Win32_DiskDrive",
    "Win32_LogicalDisk",
    "Win32_CDROMDrive",
    "Win32_FloppyDrive",
    "Win32_TapeDrive",
    "Win32_BaseBoard",
    "Win32_DesktopMonitor",
    "Win32_VideoController",
    "Win32_SoundDevice",
    "Win32_NetworkAdapter",
    "Win32_POTSModem",
    "Win32_Keyboard",
    "Win32_PointingDevice",
    "Win32_Printer",
    "Win32_Bus",
    "Win32_SystemSlot",
    "Win32_1394Controller",
    "Win32_IDEController",
    "Win32_USBController",
    "Win32_SCSIController",
    "Win32_PCMCIAController",
    "Win32_SerialPort",
    "Win32_ParallelPort",
    "Win32_Battery",
}};

TCategoryTable Categories;

void TCategoryTable::Reset() {
  for (auto& item : items_) item = TCategoryState{};
}

int TCategoryTable::FindByKey(std::string_view key) const {
  for (int i = 0; i < CategoryCount; ++i) {
    if (EqualsIgnoringCase(items_[static_cast<std::size_t>(i)].Record.Key, key)) return i;
  }
  return -1;
}

int TCategoryTable::FindByRecordType(std::string_view recordType) {
  for (int i = 0; i < CategoryCount; ++i) {
    if (recordType == CategoryDefinitions[static_cast<std::size_t>(i)].RecordType) return i;
  }
  return -1;
}

void FreeResultTables() {
  try {
    for (int i = 0; i < CategoryCount; ++i) {
      if (!CategoryDefinitions[static_cast<std::size_t>(i)].HasResultTable()) continue;
      T2DimStrArray().swap(Categories[i].Results);
    }
  } catch (const std::exception& e) {
    ShowMessageBox(MessageBoxKind::Error, WithDescription(ErrResultsNotFreed, e.what()));
    LogThroughHook(ErrResultsNotFreed, LogLevelError);
  }
}

TCategoryRecord& CategoryOperatingSystem = Categories[ciOperatingSystem].Record;
TCategoryRecord& CategorySoftware = Categories[ciSoftware].Record;
TCategoryRecord& CategoryPack = Categories[ciPack].Record;
TCategoryRecord& CategoryProcess = Categories[ciProcess].Record;
TCategoryRecord& CategoryDriver = Categories[ciDriver].Record;
TCategoryRecord& CategoryBIOS = Categories[ciBIOS].Record;
TCategoryRecord& CategoryProcessor = Categories[ciProcessor].Record;
TCategoryRecord& CategoryCacheMemory = Categories[ciCacheMemory].Record;
TCategoryRecord& CategoryPhysicalMemory = Categories[ciPhysicalMemory].Record;
TCategoryRecord& CategoryDiskDrive = Categories[ciDiskDrive].Record;
TCategoryRecord& CategoryLogicalDisk = Categories[ciLogicalDisk].Record;
TCategoryRecord& CategoryCDROMDrive = Categories[ciCDROMDrive].Record;
TCategoryRecord& CategoryFloppyDrive = Categories[ciFloppyDrive].Record;
TCategoryRecord& CategoryTapeDrive = Categories[ciTapeDrive].Record;
TCategoryRecord& CategoryBaseBoard = Categories[ciBaseBoard].Record;
TCategoryRecord& CategoryDesktopMonitor = Categories[ciDesktopMonitor].Record;
TCategoryRecord& CategoryVideoController = Categories[ciVideoController].Record;
TCategoryRecord& CategorySoundDevice = Categories[ciSoundDevice].Record;
TCategoryRecord& CategoryNetworkAdapter = Categories[ciNetworkAdapter].Record;
TCategoryRecord& CategoryPOTSModem = Categories[ciPOTSModem].Record;
TCategoryRecord& CategoryKeyboard = Categories[ciKeyboard].Record;
TCategoryRecord& CategoryPointingDevice = Categories[ciPointingDevice].Record;
TCategoryRecord& CategoryPrinter = Categories[ciPrinter].Record;
TCategoryRecord& CategoryBus = Categories[ciBus].Record;
TCategoryRecord& CategorySystemSlot = Categories[ciSystemSlot].Record;
TCategoryRecord& Category1394Controller = Categories[ci1394Controller].Record;
TCategoryRecord& CategoryIDEController = Categories[ciIDEController].Record;
TCategoryRecord& CategoryUSBController = Categories[ciUSBController].Record;
TCategoryRecord& CategorySCSIController = Categories[ciSCSIController].Record;
TCategoryRecord& CategoryPCMCIAController = Categories[ciPCMCIAController].Record;
TCategoryRecord& CategorySerialPort = Categories[ciSerialPort].Record;
TCategoryRecord& CategoryParallelPort = Categories[ciParallelPort].Record;
TCategoryRecord& CategoryBattery = Categories[ciBattery].Record;

T2DimStrArray& ResultsOperatingSystem = Categories[ciOperatingSystem].Results;
T2DimStrArray& ResultsSoftware = Categories[ciSoftware].Results;
T2DimStrArray& ResultsPack = Categories[ciPack].Results;
T2DimStrArray& ResultsProcess = Categories[ciProcess].Results;
T2DimStrArray& ResultsBIOS = Categories[ciBIOS].Results;
T2DimStrArray& ResultsProcessor = Categories[ciProcessor].Results;
T2DimStrArray& ResultsCacheMemory = Categories[ciCacheMemory].Results;
T2DimStrArray& ResultsPhysicalMemory = Categories[ciPhysicalMemory].Results;
T2DimStrArray& ResultsDiskDrive = Categories[ciDiskDrive].Results;
T2DimStrArray& ResultsLogicalDisk = Categories[ciLogicalDisk].Results;
T2DimStrArray& ResultsCDROMDrive = Categories[ciCDROMDrive].Results;
T2DimStrArray& ResultsFloppyDrive = Categories[ciFloppyDrive].Results;
T2DimStrArray& ResultsTapeDrive = Categories[ciTapeDrive].Results;
T2DimStrArray& ResultsBaseBoard = Categories[ciBaseBoard].Results;
T2DimStrArray& ResultsDesktopMonitor = Categories[ciDesktopMonitor].Results;
T2DimStrArray& ResultsVideoController = Categories[ciVideoController].Results;
T2DimStrArray& ResultsSoundDevice = Categories[ciSoundDevice].Results;
T2DimStrArray& ResultsNetworkAdapter = Categories[ciNetworkAdapter].Results;
T2DimStrArray& ResultsPOTSModem = Categories[ciPOTSModem].Results;
T2DimStrArray& ResultsKeyboard = Categories[ciKeyboard].Results;
T2DimStrArray& ResultsPointingDevice = Categories[ciPointingDevice].Results;
T2DimStrArray& ResultsPrinter = Categories[ciPrinter].Results;
T2DimStrArray& ResultsBus = Categories[ciBus].Results;
T2DimStrArray& ResultsSystemSlot = Categories[ciSystemSlot].Results;
T2DimStrArray& Results1394Controller = Categories[ci1394Controller].Results;
T2DimStrArray& ResultsIDEController = Categories[ciIDEController].Results;
T2DimStrArray& ResultsUSBController = Categories[ciUSBController].Results;
T2DimStrArray& ResultsSCSIController = Categories[ciSCSIController].Results;
T2DimStrArray& ResultsPCMCIAController = Categories[ciPCMCIAController].Results;
T2DimStrArray& ResultsSerialPort = Categories[ciSerialPort].Results;
T2DimStrArray& ResultsParallelPort = Categories[ciParallelPort].Results;
T2DimStrArray& ResultsBattery = Categories[ciBattery].Results;

int& PropertyCountOperatingSystem = Categories[ciOperatingSystem].PropertyCount;
int& PropertyCountProcess = Categories[ciProcess].PropertyCount;
int& PropertyCountBIOS = Categories[ciBIOS].PropertyCount;
int& PropertyCountProcessor = Categories[ciProcessor].PropertyCount;
int& PropertyCountCacheMemory = Categories[ciCacheMemory].PropertyCount;
int& PropertyCountPhysicalMemory = Categories[ciPhysicalMemory].PropertyCount;
int& PropertyCountDiskDrive = Categories[ciDiskDrive].PropertyCount;
int& PropertyCountLogicalDisk = Categories[ciLogicalDisk].PropertyCount;
int& PropertyCountCDROMDrive = Categories[ciCDROMDrive].PropertyCount;
int& PropertyCountFloppyDrive = Categories[ciFloppyDrive].PropertyCount;
int& PropertyCountTapeDrive = Categories[ciTapeDrive].PropertyCount;
int& PropertyCountBaseBoard = Categories[ciBaseBoard].PropertyCount;
int& PropertyCountDesktopMonitor = Categories[ciDesktopMonitor].PropertyCount;
int& PropertyCountVideoController = Categories[ciVideoController].PropertyCount;
int& PropertyCountSoundDevice = Categories[ciSoundDevice].PropertyCount;
int& PropertyCountNetworkAdapter = Categories[ciNetworkAdapter].PropertyCount;
int& PropertyCountPOTSModem = Categories[ciPOTSModem].PropertyCount;
int& PropertyCountKeyboard = Categories[ciKeyboard].PropertyCount;
int& PropertyCountPointingDevice = Categories[ciPointingDevice].PropertyCount;
int& PropertyCountPrinter = Categories[ciPrinter].PropertyCount;
int& PropertyCountBus = Categories[ciBus].PropertyCount;
int& PropertyCountSystemSlot = Categories[ciSystemSlot].PropertyCount;
int& PropertyCount1394Controller = Categories[ci1394Controller].PropertyCount;
int& PropertyCountIDEController = Categories[ciIDEController].PropertyCount;
int& PropertyCountUSBController = Categories[ciUSBController].PropertyCount;
int& PropertyCountSCSIController = Categories[ciSCSIController].PropertyCount;
int& PropertyCountPCMCIAController = Categories[ciPCMCIAController].PropertyCount;
int& PropertyCountSerialPort = Categories[ciSerialPort].PropertyCount;
int& PropertyCountParallelPort = Categories[ciParallelPort].PropertyCount;
int& PropertyCountBattery = Categories[ciBattery].PropertyCount;

int& InstanceCountOperatingSystem = Categories[ciOperatingSystem].InstanceCount;
int& InstanceCountProcess = Categories[ciProcess].InstanceCount;
int& InstanceCountBIOS = Categories[ciBIOS].InstanceCount;
int& InstanceCountProcessor = Categories[ciProcessor].InstanceCount;
int& InstanceCountCacheMemory = Categories[ciCacheMemory].InstanceCount;
int& InstanceCountPhysicalMemory = Categories[ciPhysicalMemory].InstanceCount;
int& InstanceCountDiskDrive = Categories[ciDiskDrive].InstanceCount;
int& InstanceCountLogicalDisk = Categories[ciLogicalDisk].InstanceCount;
int& InstanceCountCDROMDrive = Categories[ciCDROMDrive].InstanceCount;
int& InstanceCountFloppyDrive = Categories[ciFloppyDrive].InstanceCount;
int& InstanceCountTapeDrive = Categories[ciTapeDrive].InstanceCount;
int& InstanceCountBaseBoard = Categories[ciBaseBoard].InstanceCount;
int& InstanceCountDesktopMonitor = Categories[ciDesktopMonitor].InstanceCount;
int& InstanceCountVideoController = Categories[ciVideoController].InstanceCount;
int& InstanceCountSoundDevice = Categories[ciSoundDevice].InstanceCount;
int& InstanceCountNetworkAdapter = Categories[ciNetworkAdapter].InstanceCount;
int& InstanceCountPOTSModem = Categories[ciPOTSModem].InstanceCount;
int& InstanceCountKeyboard = Categories[ciKeyboard].InstanceCount;
int& InstanceCountPointingDevice = Categories[ciPointingDevice].InstanceCount;
int& InstanceCountPrinter = Categories[ciPrinter].InstanceCount;
int& InstanceCountBus = Categories[ciBus].InstanceCount;
int& InstanceCountSystemSlot = Categories[ciSystemSlot].InstanceCount;
int& InstanceCount1394Controller = Categories[ci1394Controller].InstanceCount;
int& InstanceCountIDEController = Categories[ciIDEController].InstanceCount;
int& InstanceCountUSBController = Categories[ciUSBController].InstanceCount;
int& InstanceCountSCSIController = Categories[ciSCSIController].InstanceCount;
int& InstanceCountPCMCIAController = Categories[ciPCMCIAController].InstanceCount;
int& InstanceCountSerialPort = Categories[ciSerialPort].InstanceCount;
int& InstanceCountParallelPort = Categories[ciParallelPort].InstanceCount;
int& InstanceCountBattery = Categories[ciBattery].InstanceCount;

}  // namespace tallyvane
