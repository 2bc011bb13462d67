/*
 * Holds one static table describing every tab of the software and hardware information frames,
 * indexed by category, plus the lookups built on it. Each row names the components a frame creates
 * for one tab: the caption, the shape, the object names of its instance list and detail view, the
 * labels above the view, and the side panel. TabOfCategory and PageNumber turn a category into a
 * row and a page index. SidePanelProperties and SidePanelHint ask the class declarations which of
 * the tab's properties have a memo decoder, which decides what the side panel can explain.
 */
#include "desktop/views/category_tabs.h"

#include <array>
#include <stdexcept>

#include "core/collection/inventory_collection.h"
#include "foundation/categories.h"
#include "foundation/classes/class_declarations.h"
#include "foundation/classes/property_table.h"

namespace tallyvane::desktop {

// Aliases SummaryLabelPlaceholder, so every value label the frames build starts out with that same
// text until a loader writes it.
const char* const LabelPlaceholder = SummaryLabelPlaceholder;

namespace {

// clang-format off
constexpr TTabLabel WindowOSLabels[] = {
    {"TntLabelSoftwareWindowOSCaption", "Caption :", "Caption"},
    {"TntLabelSoftwareWindowOSVersion", "Version :", "Version"},
    {"TntLabelSoftwareWindowOSCSDVersion", "Service Pack :", "CSDVersion"},
    {"TntLabelSoftwareWindowOSRegisteredUser", "Registered User :", "RegisteredUser"},
    {"TntLabelSoftwareWindowOSSerialNumber", "Serial Number :", "SerialNumber"},
};
// Where a label names a property, the label shows that property's raw value, and the property may
// differ from the caption: "Version :" shows SMBIOSBIOSVersion.
constexpr TTabLabel BIOSLabels[] = {
    {"TntLabelHardwareBIOSCaption", "Caption :", "Caption"},
    {"TntLabelHardwareBIOSDescription", "Description :", "Description"},
    {"TntLabelHardwareBIOSManufacturer", "Manufacturer :", "Manufacturer"},
    {"TntLabelHardwareBIOSVersion", "Version :", "SMBIOSBIOSVersion"},
    {"TntLabelHardwareBIOSMajorVersion", "Major Version :", "SMBIOSMajorVersion"},
    {"TntLabelHardwareBIOSMinorVersion", "Minor Version :", "SMBIOSMinorVersion"},
};
// These labels name no property, so none of them shows a single raw value. Max Capacity is still
// created and pushed into the tab's value list, keeping its index, but it is hidden as soon as it
// is built.
constexpr TTabLabel MemoryLabels[] = {
    {"TntLabelHardwareMemoryNoOfRam", "No of Ram(s) :"},
    {"TntLabelHardwareMemoryTotalSize", "Total size :"},
    {"TntLabelHardwareMemorySlots", "Memory Slots :"},
    {"TntLabelHardwareMemoryMaxCapacity", "Max Capacity :", nullptr, true},
};
// Like the memory labels, these carry no property, and the count and sizes are written by whatever
// loads the tab.
constexpr TTabLabel HarddiskLabels[] = {
    {"TntLabelHardwareHarddiskNoOfHarddisk", "No of Harddisk(s) :"},
    {"TntLabelHardwareHarddiskTotalSize", "Total size :"},
    {"TntLabelHardwareHarddiskUsedSpace", "Used Space :"},
    {"TntLabelHardwareHarddiskFreeSpace", "Free Space :"},
};
// The motherboard, keyboard and battery are single-view tabs, so their few labels sit above one
// value view.
constexpr TTabLabel MotherboardLabels[] = {
    {"TntLabelHardwareMotherBoardManufacturer", "Manufacturer :", "Manufacturer"},
    {"TntLabelHardwareMotherBoardProduct", "Product :", "Product"},
};
constexpr TTabLabel KeyboardLabels[] = {
    {"TntLabelHardwareKeyboardCaption", "Caption :", "Caption"},
    {"TntLabelHardwareKeyboardDescription", "Description :", "Description"},
};
constexpr TTabLabel BatteryLabels[] = {
    {"TntLabelHardwareBatteryName", "Name :", "Name"},
    {"TntLabelHardwareBatteryDeviceID", "Device ID :", "DeviceID"},
};

using enum TFrameKind;
using enum TTabShape;
// Empty label list for the tabs with no labels; BuildPage checks Labels.empty() and builds no
// label group for them.
constexpr std::span<const TTabLabel> None{};

// Fills two fields at once, the ListName and the ViewName. For example, TV_LIST("CPU") gives
// "ListViewHardwareCPUList", "ListViewHardwareCPU".
#define TV_LIST(x) "ListViewHardware" x "List", "ListViewHardware" x
// category, frame, caption, shape, list, view, side panel, Size column, hint on several lines, labels
const std::array<TCategoryTab, CategoryCount> Tabs{{
    {ciOperatingSystem, Software, "Window OS", SingleView, nullptr, "TntListViewSoftwareWindowOS", nullptr, false, false, WindowOSLabels},
    {ciSoftware, Software, "Installed Software", ListDetail, "ListViewSoftwareInstalledSoftwaresList", "ListViewSoftwareInstalledSoftwares", nullptr, false, false, None},
    {ciPack, Software, "Installed Update/Hotfix/Packs", ListDetail, "ListViewSoftwareInstalledPacksList", "ListViewSoftwareInstalledPacks", nullptr, false, false, None},
    {ciProcess, Software, "Running Services", ListDetail, "ListViewSoftwareRunningServicesList", "ListViewSoftwareRunningServices", nullptr, false, false, None},
    {ciDriver, Software, "Drivers", Drivers, nullptr, "ListViewSoftwareDrivers", nullptr, false, false, None},
    {ciBIOS, Hardware, "BIOS", SingleView, nullptr, "TntListViewHardwareBIOS", "BIOS", false, false, BIOSLabels},
    {ciProcessor, Hardware, "CPU", ListDetail, TV_LIST("CPU"), nullptr, false, false, None},
    {ciCacheMemory, Hardware, "Cache Memory", ListDetail, TV_LIST("CacheMemory"), "CacheMemory", true, false, None},
    {ciPhysicalMemory, Hardware, "Memory", ListDetail, TV_LIST("Memory"), nullptr, true, false, MemoryLabels},
    {ciDiskDrive, Hardware, "Harddisk", ListDetail, TV_LIST("Harddisk"), "Harddisk", true, false, HarddiskLabels},
    {ciLogicalDisk, Hardware, "Logical Disk", ListDetail, TV_LIST("LogicalDisk"), "LogicalDisk", true, false, None},
    {ciCDROMDrive, Hardware, "DVD/CD-Rom", ListDetail, TV_LIST("CDRom"), "DVDCDRom", false, false, None},
    {ciFloppyDrive, Hardware, "Floppy Drive", ListDetail, TV_LIST("FloppyDrive"), "FloppyDrive", false, false, None},
    {ciTapeDrive, Hardware, "Tape Drive", ListDetail, TV_LIST("TapeDrive"), "TapeDrive", false, false, None},
    {ciBaseBoard, Hardware, "Motherboard", SingleView, nullptr, "TntListViewHardwareMotherboard", nullptr, false, false, MotherboardLabels},
    {ciDesktopMonitor, Hardware, "Monitor", ListDetail, TV_LIST("Monitor"), "Monitor", false, false, None},
    {ciVideoController, Hardware, "Display Card", ListDetail, TV_LIST("DisplayCard"), "DisplayCard", false, false, None},
    {ciSoundDevice, Hardware, "Sound Card", ListDetail, TV_LIST("SoundCard"), "SoundCard", false, false, None},
    {ciNetworkAdapter, Hardware, "Network Card", ListDetail, TV_LIST("NetworkCard"), "NetworkCard", false, false, None},
    {ciPOTSModem, Hardware, "Modem Card", ListDetail, TV_LIST("ModemCard"), "ModemCard", false, false, None},
    {ciKeyboard, Hardware, "Keyboard", SingleView, nullptr, "TntListViewHardwareKeyboard", "Keyboard", false, false, KeyboardLabels},
    {ciPointingDevice, Hardware, "Pointing Devices", ListDetail, TV_LIST("Mouse"), "PointingDevices", false, false, None},
    {ciPrinter, Hardware, "Printer", ListDetail, TV_LIST("Printer"), "Printer", false, true, None},
    {ciBus, Hardware, "BUS", ListDetail, TV_LIST("BUS"), "BUS", false, false, None},
    {ciSystemSlot, Hardware, "System Slot", ListDetail, TV_LIST("SystemSlot"), "SystemSlot", false, true, None},
    {ci1394Controller, Hardware, "1394 Controller", ListDetail, TV_LIST("1394Controller"), "1394Controller", false, false, None},
    {ciIDEController, Hardware, "IDE Controller", ListDetail, TV_LIST("IDEController"), "IDEController", false, false, None},
    {ciUSBController, Hardware, "USB Controller", ListDetail, TV_LIST("USBController"), "USBController", false, false, None},
    {ciSCSIController, Hardware, "SCSI Controller", ListDetail, TV_LIST("SCSIController"), "SCSIController", false, false, None},
    {ciPCMCIAController, Hardware, "PCMCIA Controller", ListDetail, TV_LIST("PCMCIAController"), "PCMCIAController", false, false, None},
    {ciSerialPort, Hardware, "Serial Port", ListDetail, TV_LIST("SerialPort"), "SerialPort", false, true, None},
    {ciParallelPort, Hardware, "Parallel Port", ListDetail, TV_LIST("ParallelPort"), "ParallelPort", false, true, None},
    {ciBattery, Hardware, "Battery", SingleView, nullptr, "ListViewHardwareBattery", "Battery", false, false, BatteryLabels},
}};
#undef TV_LIST
// clang-format on

}  // namespace

// The whole table in category order, software rows first. Each frame filters this by Frame and
// adds its pages in this order.
std::span<const TCategoryTab> CategoryTabs() { return Tabs; }

// Indexes the table directly by category, which relies on row i holding category i. That holds
// only while the rows above stay in the category enumeration's order.
const TCategoryTab& TabOfCategory(int category) {
  // Any value outside 0..CategoryCount-1 throws instead of reading past the array.
  if (category < 0 || category >= CategoryCount) throw std::out_of_range("no tab for this category");
  return Tabs[static_cast<std::size_t>(category)];
}

// Subtracts the first category of the tab's frame: ciOperatingSystem heads the software rows and
// ciBIOS the hardware rows, so ciBIOS gives page 0. The result matches the order in which a frame
// adds its pages only while each frame's categories run without gaps.
int PageNumber(const TCategoryTab& tab) {
  return tab.Frame == TFrameKind::Software ? tab.Category - ciOperatingSystem : tab.Category - ciBIOS;
}

// Reads the record type from CategoryDefinitions at the tab's category, with no bounds check; the
// category comes from the table, so it is in range there.
std::string ClassNameOfTab(const TCategoryTab& tab) {
  return CategoryDefinitions[static_cast<std::size_t>(tab.Category)].RecordType;
}

std::vector<std::string> SidePanelProperties(const TCategoryTab& tab) {
  std::vector<std::string> names;
  // Only tabs with a side panel get properties, so every tab with a null PanelName returns an
  // empty list.
  if (tab.PanelName == nullptr) return names;
  // A category with no class declaration also yields an empty list rather than failing.
  const ClassDeclaration* declaration = ClassOfCategory(tab.Category);
  if (declaration == nullptr) return names;
  // Keeps the declaration's column order and keeps only the columns for which FindMemoDecoder
  // finds a decoder.
  for (const ColumnDeclaration& column : declaration->Properties) {
    if (FindMemoDecoder(declaration->ClassName, column.Name) != nullptr) names.emplace_back(column.Name);
  }
  return names;
}

// With no decodable properties the hint is empty, so the view gets no tooltip.
QString SidePanelHint(const TCategoryTab& tab) {
  const std::vector<std::string> names = SidePanelProperties(tab);
  if (names.empty()) return {};
  // The separator goes between all names except the last pair; the last pair is joined by "and".
  const QString separator = tab.HintOnSeveralLines ? QStringLiteral(",\n") : QStringLiteral(", ");
  QString list;
  for (std::size_t i = 0; i < names.size(); ++i) {
    // Tracing A, B, C: on one line this gives "A, B and C"; on several lines, i=1 adds ",\n" and
    // i=2 adds "\nand ", giving "A,\nB\nand C". A single name gets no separator at all.
    if (i > 0) list += (i + 1 == names.size()) ? (tab.HintOnSeveralLines ? QStringLiteral("\nand ") : QStringLiteral(" and ")) : separator;
    list += QString::fromStdString(names[i]);
  }
  return QStringLiteral("Double click to show the meaning of the values of ") + list + QStringLiteral("...");
}

}  // namespace tallyvane::desktop
