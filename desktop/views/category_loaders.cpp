#include "desktop/views/category_loaders.h"

#include <QLabel>
#include <QTreeWidget>
#include <optional>
#include <stdexcept>
#include <string>

#include "core/base/daily_log.h"
#include "core/day_document/inventory_totals.h"
#include "core/installed_inventory/installed_inventory.h"
#include "desktop/views/category_tabs.h"
#include "desktop/views/information_frames.h"
#include "foundation/categories.h"
#include "foundation/classes/property_table.h"
#include "foundation/messages.h"
#include "foundation/numbers.h"
#include "foundation/text.h"
#include "foundation/text_rules.h"
#include "foundation/user_hooks.h"
#include "platform/system_queries/system_queries.h"
#include "platform/wmi/wmi.h"

namespace tallyvane::desktop {

namespace {

using enum TLoaderKind;

// clang-format off
// Loader, category, kind, detail operation, name property, flags, codes (loader; detail), progress.
constexpr TLoaderMember Members[] = {
    {"LoadComputerIdentity", -1, ComputerIdentity, nullptr, nullptr, 0, nullptr, nullptr, 1},
    {"LoadWindowsOS", ciOperatingSystem, SingleView, nullptr, nullptr, LimitStoredCount, "ERR90005", nullptr, 4},
    {"LoadInstalledSoftware", ciSoftware, InstalledSoftware, "ShowInstalledSoftwareDetail", nullptr, 0, "ERR90006", "ERR90007", 7},
    {"LoadRunningServices", ciProcess, ListDetail, "ShowRunningServiceDetail", "Caption", NameUntrimmed, "ERR90008", "ERR90009", 10},
    {"LoadDrivers", ciDriver, Drivers, nullptr, nullptr, 0, "ERR90010", nullptr, 13},
    {"LoadBIOS", ciBIOS, SingleView, nullptr, nullptr, LimitStoredCount, "ERR90011", nullptr, 16},
    {"LoadCPUList", ciProcessor, ListDetail, "ShowCPUDetail", "Name", 0, "ERR90012", "ERR90013", 19},
    {"LoadCacheMemoryList", ciCacheMemory, ListDetail, "ShowCacheMemoryDetail", "Name", SizeInKilobytes, "ERR90014", "ERR90014", 22},
    {"LoadMemoryList", ciPhysicalMemory, Memory, "ShowMemoryDetail", "Name", 0, "ERR90015", "ERR90016", 25},
    {"LoadFloppyDriveList", ciFloppyDrive, ListDetail, "ShowFloppyDriveDetail", "Caption", 0, "ERR90023", "ERR90024", 28},
    {"LoadTapeDriveList", ciTapeDrive, ListDetail, "ShowTapeDriveDetail", "Caption", 0, "ERR90025", "ERR90026", 31},
    {"LoadHarddiskList", ciDiskDrive, Harddisk, "ShowHarddiskDetail", "Caption", 0, "ERR90017", "ERR90018", 34},
    {"LoadLogicalDiskList", ciLogicalDisk, LogicalDisk, "ShowLogicalDiskDetail", "Name", NoDetailOnLoad, "ERR90019", "ERR90020", 37},
    {"LoadCDRomList", ciCDROMDrive, ListDetail, "ShowCDRomDetail", "Name", 0, "ERR90021", "ERR90022", 40},
    {"LoadMotherboard", ciBaseBoard, SingleView, nullptr, nullptr, LimitStoredCount, "ERR90027", nullptr, 43},
    {"LoadMonitorList", ciDesktopMonitor, ListDetail, "ShowMonitorDetail", "Name", 0, "ERR90028", "ERR90029", 47},
    {"LoadDisplayCardList", ciVideoController, ListDetail, "ShowDisplayCardDetail", "Caption", 0, "ERR90030", "ERR90031", 50},
    {"LoadSoundCardList", ciSoundDevice, ListDetail, "ShowSoundCardDetail", "Name", 0, "ERR90032", "ERR90033", 53},
    {"LoadNetworkCardList", ciNetworkAdapter, ListDetail, "ShowNetworkCardDetail", "Description", ConnectedOnly | NoDetailOnLoad, "ERR90034", "ERR90035", 56},
    {"LoadModemCardList", ciPOTSModem, ListDetail, "ShowModemCardDetail", "Caption", 0, "ERR90036", "ERR90037", 59},
    {"LoadKeyboard", ciKeyboard, SingleView, nullptr, nullptr, LimitStoredCount, "ERR90038", nullptr, 62},
    {"LoadMouseList", ciPointingDevice, ListDetail, "ShowMouseDetail", "Caption", 0, "ERR90039", "ERR90040", 65},
    {"LoadPrinterList", ciPrinter, ListDetail, "ShowPrinterDetail", "Caption", QueryAgainOnDetail, "ERR90041", "ERR90042", 68},
    {"LoadBUSList", ciBus, ListDetail, "ShowBUSDetail", "DeviceID", 0, "ERR90043", "ERR90044", 71},
    {"LoadSystemSlotList", ciSystemSlot, ListDetail, "ShowSystemSlotDetail", "Tag", 0, "ERR90045", "ERR90046", 74},
    {"Load1394ControllerList", ci1394Controller, ListDetail, "Show1394ControllerDetail", "Name", 0, "ERR90047", "ERR90048", 77},
    {"LoadIDEControllerList", ciIDEController, ListDetail, "ShowIDEControllerDetail", "Caption", 0, "ERR90049", "ERR90050", 80},
    {"LoadUSBControllerList", ciUSBController, ListDetail, "ShowUSBControllerDetail", "Caption", 0, "ERR90051", "ERR90052", 83},
    {"LoadSCSIControllerList", ciSCSIController, ListDetail, "ShowSCSIControllerDetail", "Caption", 0, "ERR90053", "ERR90054", 86},
    {"LoadPCMCIAControllerList", ciPCMCIAController, ListDetail, "ShowPCMCIAControllerDetail", "Caption", 0, "ERR90055", "ERR90056", 89},
    {"LoadSerialPortList", ciSerialPort, ListDetail, "ShowSerialPortDetail", "Caption", 0, "ERR90057", "ERR90058", 92},
    {"LoadParallelPortList", ciParallelPort, ListDetail, "ShowParallelPortDetail", "Caption", 0, "ERR90059", "ERR90060", 95},
    {"LoadBattery", ciBattery, SingleView, nullptr, nullptr, 0, "ERR90061", nullptr, 100},
    // The packs have no loader of their own (LoadInstalledSoftware fills their list), only
    // their detail operation; the refresh skips this row.
    {nullptr, ciPack, InstalledSoftware, "ShowInstalledPackDetail", nullptr, 0, nullptr, "ERR90007-1", -1},
};
// clang-format on

QString Q(const std::string& text) { return QString::fromStdString(text); }

void ReportFailure(const char* code, const std::string& message) {
  const std::string text = std::string(code) + " : " + message;
  ShowMessageBox(MessageBoxKind::Error, text);
  WriteLog(text, LogLevelError);
}

template <typename Body>
void Guarded(const char* code, Body body) {
  if (code == nullptr) {
    body();
    return;
  }
  try {
    body();
  } catch (const std::exception& failure) {
    ReportFailure(code, failure.what());
  }
}

QTreeWidget* View(TMainWindowParts& parts, const char* name) { return FindPart<QTreeWidget>(parts, name); }
QLabel* Label(TMainWindowParts& parts, const char* name) { return FindPart<QLabel>(parts, name); }

std::string ClassOf(const TLoaderMember& member) {
  return CategoryDefinitions[static_cast<std::size_t>(member.Category)].RecordType;
}

// Runs the category's query into its result table and counts; the property count.
int Query(const TLoaderMember& member) {
  TCategoryState& state = Categories[member.Category];
  state.PropertyCount = RunWmiQuery(".", "root\\CIMV2", "", "", ClassOf(member), state.Results, state.InstanceCount);
  return state.PropertyCount;
}

const std::string& Cell(const TCategoryState& state, int row, int column) {
  return state.Results.at(static_cast<std::size_t>(row)).at(static_cast<std::size_t>(column));
}

int ColumnOf(const TCategoryState& state, const char* property) {
  if (state.Results.empty() || property == nullptr) return -1;
  const std::vector<std::string>& names = state.Results.front();
  for (std::size_t i = 1; i < names.size(); ++i) {
    if (names[i] == property) return static_cast<int>(i);
  }
  return -1;
}

// The value text of a view: the one decoder table's window-view rule.
QString ValueText(const std::string& className, const TCategoryState& state, int row, int column) {
  return Q(DecodeForView(className, Cell(state, 0, column), Cell(state, row, column)));
}

void AddValueRow(QTreeWidget* view, const std::string& className, const TCategoryState& state, int row, int column) {
  AddListRow(view, Q(Cell(state, 0, column)), {ValueText(className, state, row, column)});
}

std::int64_t Int64OrZero(const std::string& text) {
  std::int64_t value = 0;
  return TryParseInt64(text, value) ? value : 0;
}

QString ListName(const TCategoryState& state, int row, int column, bool trimmed) {
  const std::string& raw = Cell(state, row, column);
  return Q(trimmed ? TrimBlanksAndControls(raw) : raw);
}

// ---------------------------------------------------------------------------------------
// The two shapes of the WMI loaders.

void LoadSingleView(const TLoaderMember& member, TMainWindowParts& parts) {
  const TCategoryTab& tab = TabOfCategory(member.Category);
  QTreeWidget* view = View(parts, tab.ViewName);
  view->clear();
  if (Query(member) <= 0) return;
  TCategoryState& state = Categories[member.Category];
  const std::string className = ClassOf(member);
  if ((member.Flags & LimitStoredCount) != 0) {
    // The view has one value column: only the first instance is kept, also for the day
    // document and the reports that read the stored count.
    if (state.InstanceCount >= view->columnCount()) state.InstanceCount = view->columnCount() - 1;
    for (int i = 1; i <= state.PropertyCount; ++i) {
      QTreeWidgetItem* row = AddListRow(view, Q(Cell(state, 0, i)), {});
      for (int j = 1; j <= state.InstanceCount; ++j) {
        row->setText(j, ValueText(className, state, j, i));
        for (const TTabLabel& label : tab.Labels) {
          if (label.Property != nullptr && Cell(state, 0, i) == label.Property) {
            Label(parts, label.Name)->setText(Q(Cell(state, j, i)));
          }
        }
      }
    }
    return;
  }
  // Without the limit (Battery): the rows of the first instance, its labels trimmed.
  for (int j = 1; j <= state.InstanceCount; ++j) {
    for (int i = 1; i <= state.PropertyCount; ++i) {
      if (j != 1) continue;
      AddValueRow(view, className, state, j, i);
      for (const TTabLabel& label : tab.Labels) {
        if (label.Property != nullptr && Cell(state, 0, i) == label.Property) {
          Label(parts, label.Name)->setText(Q(TrimBlanksAndControls(Cell(state, j, i))));
        }
      }
    }
  }
}

void LoadListDetail(const TLoaderMember& member, TMainWindowParts& parts) {
  const TCategoryTab& tab = TabOfCategory(member.Category);
  QTreeWidget* list = View(parts, tab.ListName);
  QTreeWidget* view = View(parts, tab.ViewName);
  list->clear();
  view->clear();
  if (Query(member) <= 0) return;
  const TCategoryState& state = Categories[member.Category];
  const std::string className = ClassOf(member);
  const int nameColumn = ColumnOf(state, member.NameProperty);
  const int statusColumn = ColumnOf(state, "NetConnectionStatus");
  const int sizeColumn = ColumnOf(state, "InstalledSize");
  for (int j = 1; j <= state.InstanceCount; ++j) {
    if (j == 1 && (member.Flags & NoDetailOnLoad) == 0) {
      for (int i = 1; i <= state.PropertyCount; ++i) AddValueRow(view, className, state, j, i);
    }
    if (nameColumn < 0) continue;
    if ((member.Flags & ConnectedOnly) != 0 && statusColumn > 0 && Cell(state, j, statusColumn) == "NULL") continue;
    QStringList subItems{ListName(state, j, nameColumn, (member.Flags & NameUntrimmed) == 0)};
    if ((member.Flags & SizeInKilobytes) != 0) {
      const std::int64_t kilobytes = sizeColumn > 0 ? Int64OrZero(Cell(state, j, sizeColumn)) : 0;
      subItems << QString::number(kilobytes) + QStringLiteral("kB");
    }
    AddListRow(list, QString::number(j), subItems);
  }
}

void ShowListDetail(const TLoaderMember& member, TMainWindowParts& parts, const QString& caption) {
  const TCategoryTab& tab = TabOfCategory(member.Category);
  if ((member.Flags & QueryAgainOnDetail) != 0) Query(member);
  QTreeWidget* view = View(parts, tab.ViewName);
  view->clear();
  int instance = 0;
  if (!ParseInt32Text(caption.trimmed().toStdString(), instance)) {
    throw std::invalid_argument("'" + caption.toStdString() + "' is not a valid integer value");
  }
  const TCategoryState& state = Categories[member.Category];
  // A key outside the stored table (possible after the printers' new query) shows nothing.
  if (instance < 1 || instance > state.InstanceCount || instance >= static_cast<int>(state.Results.size())) return;
  const std::string className = ClassOf(member);
  for (int i = 1; i <= state.PropertyCount; ++i) AddValueRow(view, className, state, instance, i);
}

// ---------------------------------------------------------------------------------------
// The loaders that also compute the totals.

void LoadMemory(const TLoaderMember& member, TMainWindowParts& parts) {
  const TCategoryTab& tab = TabOfCategory(member.Category);
  QTreeWidget* list = View(parts, tab.ListName);
  QTreeWidget* view = View(parts, tab.ViewName);
  list->clear();
  view->clear();
  const int properties = Query(member);
  TDesktopInventoryTotals& totals = DesktopInventoryTotals();
  const TCategoryState& state = Categories[member.Category];
  // The Operating System loader ran before this one: its table gives the memory size for
  // firmware that lists no module.
  const TCategoryState& system = Categories[ciOperatingSystem];
  const std::optional<std::int64_t> systemMemory =
      OperatingSystemMemoryBytes(system.Results, system.InstanceCount, system.PropertyCount);
  ApplyMemoryTotals(state.Results, state.InstanceCount, state.PropertyCount, systemMemory, totals.Totals);
  if (properties == 0 && systemMemory) {
    Label(parts, "TntLabelHardwareMemoryNoOfRam")->setText(QString::number(totals.Totals.PhysicalUsedSlots));
    Label(parts, "TntLabelHardwareMemoryTotalSize")->setText(Q(FormatMemorySize(totals.Totals.PhysicalTotalMemory)));
  }
  if (properties > 0) {
    const std::string className = ClassOf(member);
    const int nameColumn = ColumnOf(state, "Name");
    const int capacityColumn = ColumnOf(state, "Capacity");
    for (int j = 1; j <= state.InstanceCount; ++j) {
      // Every module adds its block of rows: the view shows all of them.
      for (int i = 1; i <= state.PropertyCount; ++i) AddValueRow(view, className, state, j, i);
      const QString name = nameColumn > 0 ? ListName(state, j, nameColumn, true) : QString();
      const std::int64_t capacity = capacityColumn > 0 ? Int64OrZero(Cell(state, j, capacityColumn)) : 0;
      AddListRow(list, QString::number(j), {name, Q(FormatByteSize(capacity))});
    }
    Label(parts, "TntLabelHardwareMemoryNoOfRam")->setText(QString::number(totals.Totals.PhysicalUsedSlots));
    Label(parts, "TntLabelHardwareMemoryTotalSize")->setText(Q(FormatMemorySize(totals.Totals.PhysicalTotalMemory)));
  }
  GetPhysicalMemoryArrayInfo(totals.PhysicalSlots, totals.PhysicalMaxCapacity);
  Label(parts, "TntLabelHardwareMemorySlots")
      ->setText(QString::number(totals.Totals.PhysicalUsedSlots) + QStringLiteral(" of ") + QString::number(totals.PhysicalSlots));
  Label(parts, "TntLabelHardwareMemoryMaxCapacity")->setText(Q(FormatMemorySize(totals.PhysicalMaxCapacity * 1024)));
}

void LoadHarddisk(const TLoaderMember& member, TMainWindowParts& parts) {
  const TCategoryTab& tab = TabOfCategory(member.Category);
  QTreeWidget* list = View(parts, tab.ListName);
  QTreeWidget* view = View(parts, tab.ViewName);
  list->clear();
  view->clear();
  const int properties = Query(member);
  const TCategoryState& state = Categories[member.Category];
  if (properties > 0) {
    const std::string className = ClassOf(member);
    const int captionColumn = ColumnOf(state, "Caption");
    const int sizeColumn = ColumnOf(state, "Size");
    for (int j = 1; j <= state.InstanceCount; ++j) {
      if (j == 1) {
        for (int i = 1; i <= state.PropertyCount; ++i) AddValueRow(view, className, state, j, i);
      }
      const QString name = captionColumn > 0 ? ListName(state, j, captionColumn, true) : QString();
      const std::int64_t size = sizeColumn > 0 ? Int64OrZero(Cell(state, j, sizeColumn)) : 0;
      AddListRow(list, QString::number(j), {name, Q(FormatByteSize(size))});
    }
  }
  if (properties < 0) return;  // a failed query keeps the last totals and labels
  TDesktopInventoryTotals& totals = DesktopInventoryTotals();
  ApplyHarddiskTotals(state.Results, state.InstanceCount, state.PropertyCount, totals.Totals);
  Label(parts, "TntLabelHardwareHarddiskNoOfHarddisk")->setText(QString::number(state.InstanceCount));
  Label(parts, "TntLabelHardwareHarddiskTotalSize")->setText(Q(FormatByteSize(totals.Totals.HarddiskSpace)));
}

void LoadLogicalDisks(const TLoaderMember& member, TMainWindowParts& parts) {
  const TCategoryTab& tab = TabOfCategory(member.Category);
  QTreeWidget* list = View(parts, tab.ListName);
  View(parts, tab.ViewName)->clear();
  list->clear();
  const int properties = Query(member);
  const TCategoryState& state = Categories[member.Category];
  if (properties > 0) {
    const int mediaColumn = ColumnOf(state, "MediaType");
    const int nameColumn = ColumnOf(state, "Name");
    const int sizeColumn = ColumnOf(state, "Size");
    for (int i = 1; i <= state.InstanceCount; ++i) {
      // Only local fixed disks are listed and counted.
      if (mediaColumn < 0 || Cell(state, i, mediaColumn) != "12") continue;
      const QString name = nameColumn > 0 ? ListName(state, i, nameColumn, true) : QString();
      const std::int64_t size = sizeColumn > 0 ? Int64OrZero(Cell(state, i, sizeColumn)) : 0;
      AddListRow(list, QString::number(i), {name, Q(FormatByteSize(size))});
    }
  }
  if (properties < 0) return;  // a failed query keeps the last totals and labels
  TDesktopInventoryTotals& totals = DesktopInventoryTotals();
  const std::int64_t fixedSize = ApplyLogicalDiskTotals(state.Results, state.InstanceCount, state.PropertyCount, totals.Totals);
  Label(parts, "TntLabelHardwareHarddiskUsedSpace")->setText(Q(FormatByteSize(fixedSize - totals.Totals.HarddiskFreeSpace)));
  Label(parts, "TntLabelHardwareHarddiskFreeSpace")->setText(Q(FormatByteSize(totals.Totals.HarddiskFreeSpace)));
}

// ---------------------------------------------------------------------------------------
// The loaders that read no WMI class.

void LoadIdentity(TMainWindowParts& parts) {
  std::string hostName;
  std::string address;
  // A failed host lookup changes none of the three labels and shows nothing.
  if (!GetLocalHostNameAndIP(hostName, address)) return;
  std::string user;
  GetLoggedOnUserName(user);
  if (parts.TntLabelComputerName != nullptr) parts.TntLabelComputerName->setText(Q(hostName));
  if (parts.TntLabelIP != nullptr) parts.TntLabelIP->setText(Q(address));
  if (parts.TntLabelCurrentUsername != nullptr) parts.TntLabelCurrentUsername->setText(Q(user));
}

void LoadSoftware(TMainWindowParts& parts) {
  QTreeWidget* software = View(parts, TabOfCategory(ciSoftware).ListName);
  QTreeWidget* packs = View(parts, TabOfCategory(ciPack).ListName);
  software->clear();
  packs->clear();
  ForEachMachineUninstallEntry([&](const std::string& keyName, const TUninstallEntry& entry) {
    const UninstallEntryKind kind = ClassifyUninstallEntry(entry.DisplayName, entry.Publisher, entry.ReleaseType);
    if (kind == UninstallEntryKind::None) return;
    AddListRow(kind == UninstallEntryKind::Update ? packs : software, Q(keyName),
               {Q(entry.DisplayName + " " + entry.DisplayVersion)});
  });
}

void ShowRegistryDetail(const TLoaderMember& member, TMainWindowParts& parts, const QString& caption) {
  const auto values = ReadMachineUninstallValues(caption.toStdString());
  QTreeWidget* view = View(parts, TabOfCategory(member.Category).ViewName);
  view->clear();
  for (const auto& [name, text] : values) AddListRow(view, Q(name), {Q(text)});
}

void LoadDriverList(TMainWindowParts& parts) {
  QTreeWidget* drivers = View(parts, TabOfCategory(ciDriver).ViewName);
  drivers->clear();
  for (const std::string& name : ReadMachineDriverNames()) AddListRow(drivers, Q(name), {});
}

}  // namespace

// ---------------------------------------------------------------------------------------

TDesktopInventoryTotals& DesktopInventoryTotals() {
  static TDesktopInventoryTotals totals;
  return totals;
}

std::span<const TLoaderMember> LoaderMembers() { return Members; }

const TLoaderMember* FindLoader(std::string_view loaderName) {
  for (const TLoaderMember& member : Members) {
    if (member.LoaderName != nullptr && loaderName == member.LoaderName) return &member;
  }
  return nullptr;
}

const TLoaderMember* FindDetailOperation(std::string_view detailName) {
  for (const TLoaderMember& member : Members) {
    if (member.DetailName != nullptr && detailName == member.DetailName) return &member;
  }
  return nullptr;
}

const TLoaderMember* LoaderOfCategory(int category) {
  for (const TLoaderMember& member : Members) {
    if (member.Category == category && member.DetailName != nullptr) return &member;
  }
  for (const TLoaderMember& member : Members) {
    if (member.Category == category) return &member;
  }
  return nullptr;
}

void RunLoader(const TLoaderMember& member, TMainWindowParts& parts) {
  Guarded(member.LoadCode, [&] {
    switch (member.Kind) {
      case ComputerIdentity: LoadIdentity(parts); break;
      case InstalledSoftware: LoadSoftware(parts); break;
      case Drivers: LoadDriverList(parts); break;
      case SingleView: LoadSingleView(member, parts); break;
      case ListDetail: LoadListDetail(member, parts); break;
      case Memory: LoadMemory(member, parts); break;
      case Harddisk: LoadHarddisk(member, parts); break;
      case LogicalDisk: LoadLogicalDisks(member, parts); break;
    }
  });
}

void RunDetailOperation(const TLoaderMember& member, TMainWindowParts& parts, const QString& caption) {
  if (member.DetailName == nullptr) return;
  Guarded(member.DetailCode, [&] {
    if (member.Kind == InstalledSoftware) {
      ShowRegistryDetail(member, parts, caption);
    } else {
      ShowListDetail(member, parts, caption);
    }
  });
}

void ShowCategoryDetail(TMainWindowParts& parts, int category, const QString& caption) {
  for (const TLoaderMember& member : Members) {
    if (member.Category == category && member.DetailName != nullptr) {
      RunDetailOperation(member, parts, caption);
      return;
    }
  }
}

namespace {
void RunNamed(const char* loaderName, TMainWindowParts& parts) { RunLoader(*FindLoader(loaderName), parts); }
void ShowNamed(const char* detailName, TMainWindowParts& parts, const QString& caption) {
  RunDetailOperation(*FindDetailOperation(detailName), parts, caption);
}
}  // namespace

void LoadComputerIdentity(TMainWindowParts& parts) { RunNamed("LoadComputerIdentity", parts); }
void LoadWindowsOS(TMainWindowParts& parts) { RunNamed("LoadWindowsOS", parts); }
void LoadInstalledSoftware(TMainWindowParts& parts) { RunNamed("LoadInstalledSoftware", parts); }
void LoadRunningServices(TMainWindowParts& parts) { RunNamed("LoadRunningServices", parts); }
void LoadDrivers(TMainWindowParts& parts) { RunNamed("LoadDrivers", parts); }
void LoadCPUList(TMainWindowParts& parts) { RunNamed("LoadCPUList", parts); }
void LoadMemoryList(TMainWindowParts& parts) { RunNamed("LoadMemoryList", parts); }
void LoadHarddiskList(TMainWindowParts& parts) { RunNamed("LoadHarddiskList", parts); }
void LoadLogicalDiskList(TMainWindowParts& parts) { RunNamed("LoadLogicalDiskList", parts); }
void LoadPrinterList(TMainWindowParts& parts) { RunNamed("LoadPrinterList", parts); }
void ShowCPUDetail(TMainWindowParts& parts, const QString& caption) { ShowNamed("ShowCPUDetail", parts, caption); }
void ShowInstalledSoftwareDetail(TMainWindowParts& parts, const QString& caption) {
  ShowNamed("ShowInstalledSoftwareDetail", parts, caption);
}
void ShowInstalledPackDetail(TMainWindowParts& parts, const QString& caption) {
  ShowNamed("ShowInstalledPackDetail", parts, caption);
}
void ShowRunningServiceDetail(TMainWindowParts& parts, const QString& caption) {
  ShowNamed("ShowRunningServiceDetail", parts, caption);
}
void ShowNetworkCardDetail(TMainWindowParts& parts, const QString& caption) {
  ShowNamed("ShowNetworkCardDetail", parts, caption);
}
void ShowLogicalDiskDetail(TMainWindowParts& parts, const QString& caption) {
  ShowNamed("ShowLogicalDiskDetail", parts, caption);
}
void ShowPrinterDetail(TMainWindowParts& parts, const QString& caption) { ShowNamed("ShowPrinterDetail", parts, caption); }

}  // namespace tallyvane::desktop
