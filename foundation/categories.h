// The 33 information categories, their result tables and the counts of the last query.
//
// The categories are declared once, as data (CategoryDefinitions); the process-wide
// state lives in one object (Categories) that a test can reset. The names other parts
// of the system use (CategoryOperatingSystem, ResultsProcessor, InstanceCountDiskDrive,
// ...) are references into that object.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace tallyvane {

// A growable two-dimensional array of texts: row 0 holds "Instance" and the property
// names, rows 1..N one instance each, column 0 the instance number.
using T2DimStrArray = std::vector<std::vector<std::string>>;

struct TCategoryRecord {
  std::string Caption;  // display name, settings section, base of the document element
  std::string Key;      // the name report templates use
  bool Show = false;    // shown in the desktop window's tree, tabs and summary
};

// Positions in table order. Everything that loops over categories loops in this order.
enum CategoryIndex : int {
  ciOperatingSystem, ciSoftware, ciPack, ciProcess, ciDriver, ciBIOS, ciProcessor,
  ciCacheMemory, ciPhysicalMemory, ciDiskDrive, ciLogicalDisk, ciCDROMDrive,
  ciFloppyDrive, ciTapeDrive, ciBaseBoard, ciDesktopMonitor, ciVideoController,
  ciSoundDevice, ciNetworkAdapter, ciPOTSModem, ciKeyboard, ciPointingDevice, ciPrinter,
  ciBus, ciSystemSlot, ci1394Controller, ciIDEController, ciUSBController,
  ciSCSIController, ciPCMCIAController, ciSerialPort, ciParallelPort, ciBattery,
};
inline constexpr int CategoryCount = 33;

enum class CategorySource {
  Wmi,        // one WMI class, result table and counts
  Registry,   // uninstall entries of the registry, table declared but never filled
  DriverList  // the driver list, no table and no counts
};

struct CategoryDefinition {
  int number;               // 1..33
  const char* Caption;
  const char* Key;
  bool defaultShow;
  const char* RecordType;   // Win32_OperatingSystem ... Win32_Battery
  CategorySource source;
  bool HasResultTable() const { return source != CategorySource::DriverList; }
  bool HasCounts() const { return source == CategorySource::Wmi; }
};

extern const std::array<CategoryDefinition, CategoryCount> CategoryDefinitions;

// The 32 table class names in table order, Win32_Driver left out.
extern const std::array<std::string_view, 32> Win32ClassNames;

struct TCategoryState {
  TCategoryRecord Record;
  T2DimStrArray Results;   // unused for Drivers
  int PropertyCount = 0;   // unused unless the category is a WMI one
  int InstanceCount = 0;
};

class TCategoryTable {
 public:
  TCategoryState& operator[](int index) { return items_[static_cast<std::size_t>(index)]; }
  const TCategoryState& operator[](int index) const { return items_[static_cast<std::size_t>(index)]; }
  // Back to the start state: empty records, tables and zero counts.
  void Reset();
  // The category whose Key matches, compared without regard to case; -1 when none.
  int FindByKey(std::string_view key) const;
  // The category whose record type (class name) matches exactly; -1 when none.
  static int FindByRecordType(std::string_view recordType);

 private:
  std::array<TCategoryState, CategoryCount> items_{};
};

extern TCategoryTable Categories;

// Empties the 32 result tables in table order. Records and counts stay. A failure stops
// the operation and is reported through the user hooks (box and level-5 log line).
void FreeResultTables();

// Named references to the records, tables and counts.
extern TCategoryRecord& CategoryOperatingSystem;
extern TCategoryRecord& CategorySoftware;
extern TCategoryRecord& CategoryPack;
extern TCategoryRecord& CategoryProcess;
extern TCategoryRecord& CategoryDriver;
extern TCategoryRecord& CategoryBIOS;
extern TCategoryRecord& CategoryProcessor;
extern TCategoryRecord& CategoryCacheMemory;
extern TCategoryRecord& CategoryPhysicalMemory;
extern TCategoryRecord& CategoryDiskDrive;
extern TCategoryRecord& CategoryLogicalDisk;
extern TCategoryRecord& CategoryCDROMDrive;
extern TCategoryRecord& CategoryFloppyDrive;
extern TCategoryRecord& CategoryTapeDrive;
extern TCategoryRecord& CategoryBaseBoard;
extern TCategoryRecord& CategoryDesktopMonitor;
extern TCategoryRecord& CategoryVideoController;
extern TCategoryRecord& CategorySoundDevice;
extern TCategoryRecord& CategoryNetworkAdapter;
extern TCategoryRecord& CategoryPOTSModem;
extern TCategoryRecord& CategoryKeyboard;
extern TCategoryRecord& CategoryPointingDevice;
extern TCategoryRecord& CategoryPrinter;
extern TCategoryRecord& CategoryBus;
extern TCategoryRecord& CategorySystemSlot;
extern TCategoryRecord& Category1394Controller;
extern TCategoryRecord& CategoryIDEController;
extern TCategoryRecord& CategoryUSBController;
extern TCategoryRecord& CategorySCSIController;
extern TCategoryRecord& CategoryPCMCIAController;
extern TCategoryRecord& CategorySerialPort;
extern TCategoryRecord& CategoryParallelPort;
extern TCategoryRecord& CategoryBattery;

extern T2DimStrArray& ResultsOperatingSystem;
extern T2DimStrArray& ResultsSoftware;
extern T2DimStrArray& ResultsPack;
extern T2DimStrArray& ResultsProcess;
extern T2DimStrArray& ResultsBIOS;
extern T2DimStrArray& ResultsProcessor;
extern T2DimStrArray& ResultsCacheMemory;
extern T2DimStrArray& ResultsPhysicalMemory;
extern T2DimStrArray& ResultsDiskDrive;
extern T2DimStrArray& ResultsLogicalDisk;
extern T2DimStrArray& ResultsCDROMDrive;
extern T2DimStrArray& ResultsFloppyDrive;
extern T2DimStrArray& ResultsTapeDrive;
extern T2DimStrArray& ResultsBaseBoard;
extern T2DimStrArray& ResultsDesktopMonitor;
extern T2DimStrArray& ResultsVideoController;
extern T2DimStrArray& ResultsSoundDevice;
extern T2DimStrArray& ResultsNetworkAdapter;
extern T2DimStrArray& ResultsPOTSModem;
extern T2DimStrArray& ResultsKeyboard;
extern T2DimStrArray& ResultsPointingDevice;
extern T2DimStrArray& ResultsPrinter;
extern T2DimStrArray& ResultsBus;
extern T2DimStrArray& ResultsSystemSlot;
extern T2DimStrArray& Results1394Controller;
extern T2DimStrArray& ResultsIDEController;
extern T2DimStrArray& ResultsUSBController;
extern T2DimStrArray& ResultsSCSIController;
extern T2DimStrArray& ResultsPCMCIAController;
extern T2DimStrArray& ResultsSerialPort;
extern T2DimStrArray& ResultsParallelPort;
extern T2DimStrArray& ResultsBattery;

extern int& PropertyCountOperatingSystem;
extern int& PropertyCountProcess;
extern int& PropertyCountBIOS;
extern int& PropertyCountProcessor;
extern int& PropertyCountCacheMemory;
extern int& PropertyCountPhysicalMemory;
extern int& PropertyCountDiskDrive;
extern int& PropertyCountLogicalDisk;
extern int& PropertyCountCDROMDrive;
extern int& PropertyCountFloppyDrive;
extern int& PropertyCountTapeDrive;
extern int& PropertyCountBaseBoard;
extern int& PropertyCountDesktopMonitor;
extern int& PropertyCountVideoController;
extern int& PropertyCountSoundDevice;
extern int& PropertyCountNetworkAdapter;
extern int& PropertyCountPOTSModem;
extern int& PropertyCountKeyboard;
extern int& PropertyCountPointingDevice;
extern int& PropertyCountPrinter;
extern int& PropertyCountBus;
extern int& PropertyCountSystemSlot;
extern int& PropertyCount1394Controller;
extern int& PropertyCountIDEController;
extern int& PropertyCountUSBController;
extern int& PropertyCountSCSIController;
extern int& PropertyCountPCMCIAController;
extern int& PropertyCountSerialPort;
extern int& PropertyCountParallelPort;
extern int& PropertyCountBattery;

extern int& InstanceCountOperatingSystem;
extern int& InstanceCountProcess;
extern int& InstanceCountBIOS;
extern int& InstanceCountProcessor;
extern int& InstanceCountCacheMemory;
extern int& InstanceCountPhysicalMemory;
extern int& InstanceCountDiskDrive;
extern int& InstanceCountLogicalDisk;
extern int& InstanceCountCDROMDrive;
extern int& InstanceCountFloppyDrive;
extern int& InstanceCountTapeDrive;
extern int& InstanceCountBaseBoard;
extern int& InstanceCountDesktopMonitor;
extern int& InstanceCountVideoController;
extern int& InstanceCountSoundDevice;
extern int& InstanceCountNetworkAdapter;
extern int& InstanceCountPOTSModem;
extern int& InstanceCountKeyboard;
extern int& InstanceCountPointingDevice;
extern int& InstanceCountPrinter;
extern int& InstanceCountBus;
extern int& InstanceCountSystemSlot;
extern int& InstanceCount1394Controller;
extern int& InstanceCountIDEController;
extern int& InstanceCountUSBController;
extern int& InstanceCountSCSIController;
extern int& InstanceCountPCMCIAController;
extern int& InstanceCountSerialPort;
extern int& InstanceCountParallelPort;
extern int& InstanceCountBattery;

}  // namespace tallyvane
