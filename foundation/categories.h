// The 33 information categories, their result tables and the counts of the last query.
//
// Each category is declared once, as one row of TV_CATEGORY_LIST below; the position
// enum (ciOperatingSystem ... ciBattery) and CategoryDefinitions are both generated from
// it. The process-wide state lives in one object (Categories) that a test can reset.
//
// Every part of the program reaches a category's state one way, by its position:
//
//   Categories[ciProcessor].Record         the record (Caption, Key, Show)
//   Categories[ciProcessor].Results        the result table
//   Categories[ciProcessor].InstanceCount  the instance count of the last query
//   Categories[ciProcessor].PropertyCount  the property count of the last query
//
// The program's named globals map onto it like this, X being the category's short name
// as in its ci... position (OperatingSystem, Software, Pack, Process, Driver, BIOS,
// Processor, CacheMemory, PhysicalMemory, DiskDrive, LogicalDisk, CDROMDrive,
// FloppyDrive, TapeDrive, BaseBoard, DesktopMonitor, VideoController, SoundDevice,
// NetworkAdapter, POTSModem, Keyboard, PointingDevice, Printer, Bus, SystemSlot,
// 1394Controller, IDEController, USBController, SCSIController, PCMCIAController,
// SerialPort, ParallelPort, Battery):
//
//   CategoryX       Categories[ciX].Record
//   ResultsX        Categories[ciX].Results        (every category but Driver)
//   InstanceCountX  Categories[ciX].InstanceCount  (the WMI categories only)
//   PropertyCountX  Categories[ciX].PropertyCount  (the WMI categories only)
//
// So CategoryOperatingSystem is Categories[ciOperatingSystem].Record, ResultsProcessor
// is Categories[ciProcessor].Results, InstanceCountDiskDrive is
// Categories[ciDiskDrive].InstanceCount and PropertyCountBIOS is
// Categories[ciBIOS].PropertyCount.
#pragma once

#include <array>
#include <cstddef>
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

enum class CategorySource {
  Wmi,        // one WMI class, result table and counts
  Registry,   // uninstall entries of the registry, table declared but never filled
  DriverList  // the driver list, no table and no counts
};

// The categories in table order; everything that loops over categories loops in this
// order. One row each: X(position, Caption, Key, shown by default, record type, source).
// The record type is the class the category shows (Win32_OperatingSystem ...).
// clang-format off
#define TV_CATEGORY_LIST(X)                                                                          \
  X(ciOperatingSystem,  "Window OS",          "WindowOS",          true,  "Win32_OperatingSystem",  Wmi)        \
  X(ciSoftware,         "Installed Software", "InstalledSoftware", true,  "Win32_Software",         Registry)   \
  X(ciPack,             "Installed Packs",    "InstalledPacks",    true,  "Win32_Pack",             Registry)   \
  X(ciProcess,          "Running Services",   "RunningServices",   true,  "Win32_Process",          Wmi)        \
  X(ciDriver,           "Drivers",            "Drivers",           true,  "Win32_Driver",           DriverList) \
  X(ciBIOS,             "BIOS",               "BIOS",              true,  "Win32_BIOS",             Wmi)        \
  X(ciProcessor,        "CPU",                "CPU",               true,  "Win32_Processor",        Wmi)        \
  X(ciCacheMemory,      "Cache Memory",       "CacheMemory",       true,  "Win32_CacheMemory",      Wmi)        \
  X(ciPhysicalMemory,   "Memory",             "Memory",            true,  "Win32_PhysicalMemory",   Wmi)        \
  X(ciDiskDrive,        "Harddisk",           "Harddisk",          true,  "Win32_DiskDrive",        Wmi)        \
  X(ciLogicalDisk,      "Logical Disk",       "LogicalDisk",       false, "Win32_LogicalDisk",      Wmi)        \
  X(ciCDROMDrive,       "DVD/CD-Rom",         "DVDCD_Rom",         true,  "Win32_CDROMDrive",       Wmi)        \
  X(ciFloppyDrive,      "Floppy Drive",       "FloppyDrive",       false, "Win32_FloppyDrive",      Wmi)        \
  X(ciTapeDrive,        "Tape Drive",         "TapeDrive",         false, "Win32_TapeDrive",        Wmi)        \
  X(ciBaseBoard,        "Motherboard",        "Motherboard",       true,  "Win32_BaseBoard",        Wmi)        \
  X(ciDesktopMonitor,   "Monitor",            "Monitor",           true,  "Win32_DesktopMonitor",   Wmi)        \
  X(ciVideoController,  "Display Card",       "DisplayCard",       false, "Win32_VideoController",  Wmi)        \
  X(ciSoundDevice,      "Sound Card",         "SoundCard",         false, "Win32_SoundDevice",      Wmi)        \
  X(ciNetworkAdapter,   "Network Adapter",    "NetworkAdapter",    true,  "Win32_NetworkAdapter",   Wmi)        \
  X(ciPOTSModem,        "Modem",              "Modem",             false, "Win32_POTSModem",        Wmi)        \
  X(ciKeyboard,         "Keyboard",           "Keyboard",          false, "Win32_Keyboard",         Wmi)        \
  X(ciPointingDevice,   "Pointing Device",    "PointingDevice",    false, "Win32_PointingDevice",   Wmi)        \
  X(ciPrinter,          "Printer",            "Printer",           false, "Win32_Printer",          Wmi)        \
  X(ciBus,              "BUS",                "BUS",               false, "Win32_Bus",              Wmi)        \
  X(ciSystemSlot,       "System Slot",        "SystemSlot",        false, "Win32_SystemSlot",       Wmi)        \
  X(ci1394Controller,   "1394 Controller",    "1394Controller",    false, "Win32_1394Controller",   Wmi)        \
  X(ciIDEController,    "IDE Controller",     "IDEController",     false, "Win32_IDEController",    Wmi)        \
  X(ciUSBController,    "USB Controller",     "USBController",     false, "Win32_USBController",    Wmi)        \
  X(ciSCSIController,   "SCSI Controller",    "SCSIController",    false, "Win32_SCSIController",   Wmi)        \
  X(ciPCMCIAController, "PCMCIA Controller",  "PCMCIAController",  false, "Win32_PCMCIAController", Wmi)        \
  X(ciSerialPort,       "Serial Port",        "SerialPort",        false, "Win32_SerialPort",       Wmi)        \
  X(ciParallelPort,     "Parallel Port",      "ParallelPort",      false, "Win32_ParallelPort",     Wmi)        \
  X(ciBattery,          "Battery",            "Battery",           false, "Win32_Battery",          Wmi)        \
// clang-format on

// Positions in table order.
#define TV_CATEGORY_POSITION(position, caption, key, show, recordType, source) position,
enum CategoryIndex : int { TV_CATEGORY_LIST(TV_CATEGORY_POSITION) };
#undef TV_CATEGORY_POSITION

#define TV_CATEGORY_ONE(position, caption, key, show, recordType, source) +1
inline constexpr int CategoryCount = 0 TV_CATEGORY_LIST(TV_CATEGORY_ONE);
#undef TV_CATEGORY_ONE

struct CategoryDefinition {
  int number;               // 1..33
  const char* Caption;
  const char* Key;
  bool defaultShow;
  const char* RecordType;   // Win32_OperatingSystem ... Win32_Battery
  CategorySource source;
  constexpr bool HasResultTable() const { return source != CategorySource::DriverList; }
  constexpr bool HasCounts() const { return source == CategorySource::Wmi; }
};

#define TV_CATEGORY_DEFINITION(position, caption, key, show, recordType, source) \
  CategoryDefinition{position + 1, caption, key, show, recordType, CategorySource::source},
inline constexpr std::array<CategoryDefinition, CategoryCount> CategoryDefinitions{
    {TV_CATEGORY_LIST(TV_CATEGORY_DEFINITION)}};
#undef TV_CATEGORY_DEFINITION

namespace detail {
constexpr std::size_t CountCategoriesWithResultTable() {
  std::size_t count = 0;
  for (const CategoryDefinition& definition : CategoryDefinitions) count += definition.HasResultTable();
  return count;
}
}  // namespace detail

// The record types of the categories with a result table, in table order: every one but
// Win32_Driver.
inline constexpr std::array<std::string_view, detail::CountCategoriesWithResultTable()> Win32ClassNames = [] {
  std::array<std::string_view, detail::CountCategoriesWithResultTable()> names{};
  std::size_t next = 0;
  for (const CategoryDefinition& definition : CategoryDefinitions) {
    if (definition.HasResultTable()) names[next++] = definition.RecordType;
  }
  return names;
}();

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

}  // namespace tallyvane
