/*
 * Turns the one table of loader members into the main window's category loaders and detail
 * operations. A loader clears the views its member fills, runs the member's collection step, and
 * then fills lists, detail views and labels from the collection's current state; rows and label
 * texts also go into the view data so they can be read back later. A detail operation either
 * rereads an uninstall subkey or shows one instance of the inventory snapshot by its number. Each
 * public entry runs inside Guarded, which reports a thrown std::exception under the member's code;
 * a member with no code lets the exception reach its caller. The named wrappers at the end find
 * their member by name and forward to these entries.
 */
#include "desktop/views/category_loaders.h"

#include <QLabel>
#include <QTreeWidget>
#include <exception>
#include <functional>
#include <stdexcept>
#include <string>

#include "core/base/notify.h"
#include "core/installed_inventory/installed_inventory.h"
#include "desktop/views/category_tabs.h"
#include "desktop/views/information_frames.h"
#include "foundation/categories.h"
#include "foundation/classes/property_table.h"
#include "foundation/messages.h"
#include "foundation/numbers.h"
#include "foundation/text.h"

namespace tallyvane::desktop {

namespace {

using enum TLoaderKind;

// clang-format off
// Loader, category, kind, detail operation, name property, flags, codes (loader; detail).
constexpr TLoaderMember Members[] = {
    {"LoadComputerIdentity", -1, ComputerIdentity, nullptr, nullptr, 0, nullptr, nullptr},
    {"LoadWindowsOS", ciOperatingSystem, SingleView, nullptr, nullptr, 0, "ERR90005", nullptr},
    {"LoadInstalledSoftware", ciSoftware, InstalledSoftware, "ShowInstalledSoftwareDetail", nullptr, 0, "ERR90006", "ERR90007"},
    {"LoadRunningServices", ciProcess, ListDetail, "ShowRunningServiceDetail", "Caption", NameUntrimmed, "ERR90008", "ERR90009"},
    {"LoadDrivers", ciDriver, Drivers, nullptr, nullptr, 0, "ERR90010", nullptr},
    {"LoadBIOS", ciBIOS, SingleView, nullptr, nullptr, 0, "ERR90011", nullptr},
    {"LoadCPUList", ciProcessor, ListDetail, "ShowCPUDetail", "Name", 0, "ERR90012", "ERR90013"},
    {"LoadCacheMemoryList", ciCacheMemory, ListDetail, "ShowCacheMemoryDetail", "Name", SizeInKilobytes, "ERR90014", "ERR90014"},
    {"LoadMemoryList", ciPhysicalMemory, Memory, "ShowMemoryDetail", "Name", 0, "ERR90015", "ERR90016"},
    {"LoadFloppyDriveList", ciFloppyDrive, ListDetail, "ShowFloppyDriveDetail", "Caption", 0, "ERR90023", "ERR90024"},
    {"LoadTapeDriveList", ciTapeDrive, ListDetail, "ShowTapeDriveDetail", "Caption", 0, "ERR90025", "ERR90026"},
    {"LoadHarddiskList", ciDiskDrive, Harddisk, "ShowHarddiskDetail", "Caption", 0, "ERR90017", "ERR90018"},
    {"LoadLogicalDiskList", ciLogicalDisk, LogicalDisk, "ShowLogicalDiskDetail", "Name", NoDetailOnLoad, "ERR90019", "ERR90020"},
    {"LoadCDRomList", ciCDROMDrive, ListDetail, "ShowCDRomDetail", "Name", 0, "ERR90021", "ERR90022"},
    {"LoadMotherboard", ciBaseBoard, SingleView, nullptr, nullptr, 0, "ERR90027", nullptr},
    {"LoadMonitorList", ciDesktopMonitor, ListDetail, "ShowMonitorDetail", "Name", 0, "ERR90028", "ERR90029"},
    {"LoadDisplayCardList", ciVideoController, ListDetail, "ShowDisplayCardDetail", "Caption", 0, "ERR90030", "ERR90031"},
    {"LoadSoundCardList", ciSoundDevice, ListDetail, "ShowSoundCardDetail", "Name", 0, "ERR90032", "ERR90033"},
    {"LoadNetworkCardList", ciNetworkAdapter, ListDetail, "ShowNetworkCardDetail", "Description", ConnectedOnly | NoDetailOnLoad, "ERR90034", "ERR90035"},
    {"LoadModemCardList", ciPOTSModem, ListDetail, "ShowModemCardDetail", "Caption", 0, "ERR90036", "ERR90037"},
    {"LoadKeyboard", ciKeyboard, SingleView, nullptr, nullptr, 0, "ERR90038", nullptr},
    {"LoadMouseList", ciPointingDevice, ListDetail, "ShowMouseDetail", "Caption", 0, "ERR90039", "ERR90040"},
    {"LoadPrinterList", ciPrinter, ListDetail, "ShowPrinterDetail", "Caption", QueryAgainOnDetail, "ERR90041", "ERR90042"},
    {"LoadBUSList", ciBus, ListDetail, "ShowBUSDetail", "DeviceID", 0, "ERR90043", "ERR90044"},
    {"LoadSystemSlotList", ciSystemSlot, ListDetail, "ShowSystemSlotDetail", "Tag", 0, "ERR90045", "ERR90046"},
    {"Load1394ControllerList", ci1394Controller, ListDetail, "Show1394ControllerDetail", "Name", 0, "ERR90047", "ERR90048"},
    {"LoadIDEControllerList", ciIDEController, ListDetail, "ShowIDEControllerDetail", "Caption", 0, "ERR90049", "ERR90050"},
    {"LoadUSBControllerList", ciUSBController, ListDetail, "ShowUSBControllerDetail", "Caption", 0, "ERR90051", "ERR90052"},
    {"LoadSCSIControllerList", ciSCSIController, ListDetail, "ShowSCSIControllerDetail", "Caption", 0, "ERR90053", "ERR90054"},
    {"LoadPCMCIAControllerList", ciPCMCIAController, ListDetail, "ShowPCMCIAControllerDetail", "Caption", 0, "ERR90055", "ERR90056"},
    {"LoadSerialPortList", ciSerialPort, ListDetail, "ShowSerialPortDetail", "Caption", 0, "ERR90057", "ERR90058"},
    {"LoadParallelPortList", ciParallelPort, ListDetail, "ShowParallelPortDetail", "Caption", 0, "ERR90059", "ERR90060"},
    {"LoadBattery", ciBattery, SingleView, nullptr, nullptr, TrimmedLabels, "ERR90061", nullptr},
    // The packs have no loader of their own (LoadInstalledSoftware fills their list), only
    // their detail operation; the refresh skips this row.
    {nullptr, ciPack, InstalledSoftware, "ShowInstalledPackDetail", nullptr, 0, nullptr, "ERR90007-1"},
};
// clang-format on

QString Q(const std::string& text) { return QString::fromStdString(text); }

// With a code, any std::exception that escapes the body is reported as an error message "code :
// what" at error log level, and the caller returns normally. Exceptions not derived from
// std::exception still propagate. With a null code the body runs unguarded, so its exceptions
// reach the caller.
template <typename Body>
void Guarded(const char* code, Body body) {
  if (code == nullptr) {
    body();
    return;
  }
  try {
    body();
  } catch (const std::exception& failure) {
    ReportFailure(MessageBoxKind::Error, std::string(code) + " : " + failure.what(), LogLevelError);
  }
}

// These accessors throw runtime_error for a missing part instead of dereferencing null, so inside
// Guarded a missing collection, view data or tab becomes a reported failure.
TInventoryCollection& CollectionOf(const TMainWindowParts& parts) {
  if (parts.Collection == nullptr) throw std::runtime_error("The collection is missing.");
  return *parts.Collection;
}

// What the steps so far gathered: the views fill from it while the collection runs.
const TInventorySnapshot& CurrentOf(const TMainWindowParts& parts) { return CollectionOf(parts).Current(); }

// The snapshot the window shows, which the day document and the reports take too. Held
// by the caller while it is read.
std::shared_ptr<const TInventorySnapshot> SnapshotOf(const TMainWindowParts& parts) {
  // The collection may hand back an empty pointer. An empty snapshot replaces it so callers can
  // index it without a null check.
  std::shared_ptr<const TInventorySnapshot> snapshot = CollectionOf(parts).InventorySnapshot();
  return snapshot ? snapshot : std::make_shared<const TInventorySnapshot>();
}

TInventoryViewData& DataOf(const TMainWindowParts& parts) {
  if (!parts.Data) throw std::runtime_error("The view data is missing.");
  return *parts.Data;
}

// The components of a category's tab, from whichever frame holds it.
const TInformationFrame::TTabParts& TabParts(const TMainWindowParts& parts, int category) {
  // The software frame is searched before the hardware frame, and a null frame is skipped. The
  // first non-null PartsOf result wins. If neither frame knows the category, the exception names
  // the category's caption.
  for (const TInformationFrame* frame : {static_cast<const TInformationFrame*>(parts.FrameSoftwareInformation),
                                         static_cast<const TInformationFrame*>(parts.FrameHardwareInformation)}) {
    if (frame == nullptr) continue;
    if (const TInformationFrame::TTabParts* found = frame->PartsOf(category)) return *found;
  }
  throw std::runtime_error(std::string("The tab of ") + CategoryDefinitions[static_cast<std::size_t>(category)].Caption +
                           " is missing.");
}

// Turns a null list or detail view into a runtime_error that names which one is missing.
QTreeWidget* Required(QTreeWidget* view, const char* what) {
  if (view == nullptr) throw std::runtime_error(std::string("The ") + what + " is missing.");
  return view;
}
QTreeWidget* ListOf(const TMainWindowParts& parts, int category) { return Required(TabParts(parts, category).List, "instance list"); }
QTreeWidget* ViewOf(const TMainWindowParts& parts, int category) { return Required(TabParts(parts, category).View, "detail view"); }

// The value label `name` of a category's tab.
QLabel* TabLabel(const TMainWindowParts& parts, int category, std::string_view name) {
  // The i-th label of the tab table and the i-th label in the frame's tab parts belong together,
  // so the index of the name match selects the QLabel. The loop stops at the shorter of the two,
  // so a name beyond the frame's labels throws just like an unknown name.
  const TInformationFrame::TTabParts& tab = TabParts(parts, category);
  const std::span<const TTabLabel> labels = TabOfCategory(category).Labels;
  for (std::size_t i = 0; i < labels.size() && i < tab.Labels.size(); ++i) {
    if (name == labels[i].Name) return tab.Labels[i];
  }
  throw std::runtime_error("The component " + std::string(name) + " is missing.");
}

// A tab label's new text: kept in the view data, then shown.
void SetLabel(const TMainWindowParts& parts, int category, const char* name, const QString& text) {
  // The view data takes the text first. If TabLabel then throws, the stored text remains even
  // though nothing is shown.
  DataOf(parts).LabelTexts[name] = text;
  TabLabel(parts, category, name)->setText(text);
}

// The category's record type, which DecodeForView uses to pick its decoding rule for each
// property.
std::string ClassOf(const TLoaderMember& member) {
  return CategoryDefinitions[static_cast<std::size_t>(member.Category)].RecordType;
}

// Row 0 of Results holds the property names and rows 1..InstanceCount hold the instances. at()
// throws out_of_range for any row or column outside the stored table, which Guarded then reports.
const std::string& Cell(const TCategoryState& state, int row, int column) {
  return state.Results.at(static_cast<std::size_t>(row)).at(static_cast<std::size_t>(column));
}

// Gives -1 when there are no results, no property name, or no match. The search starts at column
// 1, so the result is never 0; for a header {x, "Name", "Caption"}, "Caption" gives 2.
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
  // The decoder gets the property's name from the header row and the raw value from the instance
  // row.
  return Q(DecodeForView(className, Cell(state, 0, column), Cell(state, row, column)));
}

void AddValueRow(QTreeWidget* view, const std::string& className, const TCategoryState& state, int row, int column) {
  // One view row: the property name as the item text and its decoded value as the second column.
  AddListRow(view, Q(Cell(state, 0, column)), {ValueText(className, state, row, column)});
}

// Every property of one instance, one row each.
void ShowInstance(QTreeWidget* view, const std::string& className, const TCategoryState& state, int instance) {
  // Walks columns 1..PropertyCount. A PropertyCount larger than the header row makes Cell throw.
  for (int i = 1; i <= state.PropertyCount; ++i) AddValueRow(view, className, state, instance, i);
}

// Text that does not parse, such as "" or "NULL", counts as 0.
std::int64_t Int64OrZero(const std::string& text) {
  std::int64_t value = 0;
  return TryParseInt64(text, value) ? value : 0;
}

// A missing name column (-1) gives an empty name. Trimming strips blanks and control characters
// from the raw value.
QString ListName(const TCategoryState& state, int row, int column, bool trimmed) {
  if (column < 0) return QString();
  const std::string& raw = Cell(state, row, column);
  return Q(trimmed ? TrimBlanksAndControls(raw) : raw);
}

// A missing size column gives 0, which is still formatted as a byte size.
QString SizeText(const TCategoryState& state, int row, int column) {
  return Q(FormatByteSize(column > 0 ? Int64OrZero(Cell(state, row, column)) : 0));
}

// Shows a category's rows, kept in the view data first.
void ShowRows(const TMainWindowParts& parts, int category, QTreeWidget* list, std::vector<TViewRow> rows) {
  // The rows are added to the list before they are moved into the view data. The view data keeps
  // one row vector per category, replaced on each call.
  for (const TViewRow& row : rows) AddInstanceRow(list, category, row.Instance, row.Key, row.Texts);
  DataOf(parts).Rows[static_cast<std::size_t>(category)] = std::move(rows);
}

// The summary labels the collection's summary gives a text; the others keep theirs.
void ShowSummaryLabel(QLabel* label, const TComputerSummary& summary, TReportLabel which) {
  // A null label is skipped. When the summary has no text for this label, the label keeps its
  // current text.
  if (label == nullptr) return;
  if (const std::optional<std::string> text = SummaryLabelText(summary, which)) label->setText(Q(*text));
}

// ---------------------------------------------------------------------------------------
// What each kind of step shows.

void ShowSingleView(const TLoaderMember& member, const TMainWindowParts& parts) {
  // Nothing is shown unless there is at least one property and one instance. The detail view gets
  // the first instance only. Each tab label whose property has a column within 1..PropertyCount
  // takes that instance's raw value, trimmed only with TrimmedLabels. Because it goes through
  // SetLabel, the text is also kept in the view data.
  QTreeWidget* view = ViewOf(parts, member.Category);
  const TCategoryState& state = CurrentOf(parts).Categories[member.Category];
  if (state.PropertyCount <= 0 || state.InstanceCount < 1) return;
  const std::string className = ClassOf(member);
  // The view has one value column: the first instance.
  ShowInstance(view, className, state, 1);
  const bool trimmed = (member.Flags & TrimmedLabels) != 0;
  for (const TTabLabel& label : TabOfCategory(member.Category).Labels) {
    const int column = ColumnOf(state, label.Property);
    // column <= 0 covers both a property that was not found and a label with no property.
    if (column <= 0 || column > state.PropertyCount) continue;
    const std::string& raw = Cell(state, 1, column);
    SetLabel(parts, member.Category, label.Name, Q(trimmed ? TrimBlanksAndControls(raw) : raw));
  }
}

// Fills a category's instance list and, unless NoDetailOnLoad is set, shows instance 1 in the
// detail view. The status and size columns are looked up for every member but only matter with
// ConnectedOnly or SizeInKilobytes.
void ShowListDetail(const TLoaderMember& member, const TMainWindowParts& parts) {
  QTreeWidget* list = ListOf(parts, member.Category);
  QTreeWidget* view = ViewOf(parts, member.Category);
  const TCategoryState& state = CurrentOf(parts).Categories[member.Category];
  if (state.PropertyCount <= 0) return;
  const std::string className = ClassOf(member);
  const int nameColumn = ColumnOf(state, member.NameProperty);
  const int statusColumn = ColumnOf(state, "NetConnectionStatus");
  const int sizeColumn = ColumnOf(state, "InstalledSize");
  // The detail view shows the first instance at load; members flagged NoDetailOnLoad leave it
  // empty until their detail operation runs.
  if (state.InstanceCount >= 1 && (member.Flags & NoDetailOnLoad) == 0) ShowInstance(view, className, state, 1);
  std::vector<TViewRow> rows;
  // Without a name column no rows are built at all. ShowRows still runs, so the stored rows become
  // empty.
  for (int j = 1; j <= state.InstanceCount && nameColumn >= 0; ++j) {
    // With ConnectedOnly, instances whose status cell is exactly "NULL" are left out. If there is
    // no status column, every instance is listed.
    if ((member.Flags & ConnectedOnly) != 0 && statusColumn > 0 && Cell(state, j, statusColumn) == "NULL") continue;
    // The name is trimmed unless NameUntrimmed is set.
    QStringList texts{ListName(state, j, nameColumn, (member.Flags & NameUntrimmed) == 0)};
    // A second column gives the size, for example InstalledSize "512" gives "512kB"; a missing or
    // unparsable value gives "0kB".
    if ((member.Flags & SizeInKilobytes) != 0) {
      const std::int64_t kilobytes = sizeColumn > 0 ? Int64OrZero(Cell(state, j, sizeColumn)) : 0;
      texts << QString::number(kilobytes) + QStringLiteral("kB");
    }
    // The key is the instance number as text, which InstanceOfKey parses back for the detail
    // operation. Skipped instances keep their numbers, so a list can hold keys "1" and "3" only.
    rows.push_back({QString::number(j), texts, j});
  }
  ShowRows(parts, member.Category, list, std::move(rows));
}

// The three summary labels go through ShowSummaryLabel, so each one keeps its text when the
// summary has none. The max-capacity label is set directly from PhysicalMaxCapacity times 1024;
// for example, 8 becomes 8192 before FormatMemorySize. None of these texts are stored in the view
// data.
void ShowMemoryLabels(const TLoaderMember& member, const TMainWindowParts& parts) {
  const TComputerSummary& summary = CollectionOf(parts).Summary();
  for (TReportLabel which : {TReportLabel::TntLabelHardwareMemoryNoOfRam, TReportLabel::TntLabelHardwareMemoryTotalSize,
                             TReportLabel::TntLabelHardwareMemorySlots}) {
    ShowSummaryLabel(TabLabel(parts, member.Category, SummaryLabelName(which)), summary, which);
  }
  TabLabel(parts, member.Category, "TntLabelHardwareMemoryMaxCapacity")
      ->setText(Q(FormatMemorySize(summary.PhysicalMaxCapacity * 1024)));
}

// Unlike ShowListDetail, every module's full property block is added to the detail view, one after
// another. The list shows each module's name and formatted Capacity. The memory labels are shown
// even when the category has no properties.
void ShowMemory(const TLoaderMember& member, const TMainWindowParts& parts) {
  QTreeWidget* list = ListOf(parts, member.Category);
  QTreeWidget* view = ViewOf(parts, member.Category);
  const TCategoryState& state = CurrentOf(parts).Categories[member.Category];
  if (state.PropertyCount > 0) {
    const std::string className = ClassOf(member);
    const int nameColumn = ColumnOf(state, "Name");
    const int capacityColumn = ColumnOf(state, "Capacity");
    std::vector<TViewRow> rows;
    for (int j = 1; j <= state.InstanceCount; ++j) {
      // Every module adds its block of rows: the view shows all of them.
      ShowInstance(view, className, state, j);
      rows.push_back({QString::number(j), {ListName(state, j, nameColumn, true), SizeText(state, j, capacityColumn)}, j});
    }
    ShowRows(parts, member.Category, list, std::move(rows));
  }
  ShowMemoryLabels(member, parts);
}

// The detail view shows the first disk, and the list shows each disk's caption and formatted Size.
// The count and total-size labels come from the collection summary even when the category has no
// properties.
void ShowHarddisks(const TLoaderMember& member, const TMainWindowParts& parts) {
  QTreeWidget* list = ListOf(parts, member.Category);
  QTreeWidget* view = ViewOf(parts, member.Category);
  const TCategoryState& state = CurrentOf(parts).Categories[member.Category];
  if (state.PropertyCount > 0) {
    const int captionColumn = ColumnOf(state, "Caption");
    const int sizeColumn = ColumnOf(state, "Size");
    if (state.InstanceCount >= 1) ShowInstance(view, ClassOf(member), state, 1);
    std::vector<TViewRow> rows;
    for (int j = 1; j <= state.InstanceCount; ++j) {
      rows.push_back({QString::number(j), {ListName(state, j, captionColumn, true), SizeText(state, j, sizeColumn)}, j});
    }
    ShowRows(parts, member.Category, list, std::move(rows));
  }
  const TComputerSummary& summary = CollectionOf(parts).Summary();
  for (TReportLabel which : {TReportLabel::TntLabelHardwareHarddiskNoOfHarddisk, TReportLabel::TntLabelHardwareHarddiskTotalSize}) {
    ShowSummaryLabel(TabLabel(parts, member.Category, SummaryLabelName(which)), summary, which);
  }
}

// Only the instance list is filled; the detail view is left to the detail operation.
void ShowLogicalDisks(const TLoaderMember& member, const TMainWindowParts& parts) {
  QTreeWidget* list = ListOf(parts, member.Category);
  const TCategoryState& state = CurrentOf(parts).Categories[member.Category];
  if (state.PropertyCount > 0) {
    const int mediaColumn = ColumnOf(state, "MediaType");
    const int nameColumn = ColumnOf(state, "Name");
    const int sizeColumn = ColumnOf(state, "Size");
    std::vector<TViewRow> rows;
    for (int i = 1; i <= state.InstanceCount; ++i) {
      // Only local fixed disks are listed and counted.
      if (mediaColumn < 0 || Cell(state, i, mediaColumn) != "12") continue;
      rows.push_back({QString::number(i), {ListName(state, i, nameColumn, true), SizeText(state, i, sizeColumn)}, i});
    }
    ShowRows(parts, member.Category, list, std::move(rows));
  }
  // Its labels sit on the Harddisk tab.
  const TComputerSummary& summary = CollectionOf(parts).Summary();
  // These labels are looked up on the Harddisk category's tab, so that tab must exist for this
  // step to succeed.
  for (TReportLabel which : {TReportLabel::TntLabelHardwareHarddiskUsedSpace, TReportLabel::TntLabelHardwareHarddiskFreeSpace}) {
    ShowSummaryLabel(TabLabel(parts, ciDiskDrive, SummaryLabelName(which)), summary, which);
  }
}

// These are window-level labels rather than tab labels, and each one may be null.
void ShowIdentity(const TMainWindowParts& parts) {
  const TComputerSummary& summary = CollectionOf(parts).Summary();
  ShowSummaryLabel(parts.TntLabelComputerName, summary, TReportLabel::TntLabelComputerName);
  ShowSummaryLabel(parts.TntLabelIP, summary, TReportLabel::TntLabelIP);
  ShowSummaryLabel(parts.TntLabelCurrentUsername, summary, TReportLabel::TntLabelCurrentUsername);
}

// Each kind takes one pass over the entries, and the instance is the entry's 0-based index in
// UninstallEntries, not a Results row. The key is the subkey name that the detail operation reads
// again. The text joins name and version, so "Editor" and "2.1" give "Editor 2.1", and an empty
// version leaves a trailing blank.
void ShowSoftware(const TMainWindowParts& parts) {
  const std::vector<TCollectedUninstallEntry>& entries = CurrentOf(parts).UninstallEntries;
  const auto rowsOf = [&entries](UninstallEntryKind kind) {
    std::vector<TViewRow> rows;
    for (std::size_t i = 0; i < entries.size(); ++i) {
      const TCollectedUninstallEntry& entry = entries[i];
      if (entry.Kind != kind) continue;
      rows.push_back({Q(entry.KeyName), {Q(entry.Entry.DisplayName + " " + entry.Entry.DisplayVersion)},
                      static_cast<int>(i)});
    }
    return rows;
  };
  ShowRows(parts, ciSoftware, ListOf(parts, ciSoftware), rowsOf(UninstallEntryKind::Software));
  ShowRows(parts, ciPack, ListOf(parts, ciPack), rowsOf(UninstallEntryKind::Update));
}

// The drivers go into the tab's detail view, not a list. Each row's key is the driver text, with
// no further columns, and the instance is its 0-based index.
void ShowDrivers(const TMainWindowParts& parts) {
  std::vector<TViewRow> rows;
  const std::vector<std::string>& drivers = CurrentOf(parts).Drivers;
  for (std::size_t i = 0; i < drivers.size(); ++i) rows.push_back({Q(drivers[i]), {}, static_cast<int>(i)});
  ShowRows(parts, ciDriver, ViewOf(parts, ciDriver), std::move(rows));
}

// Empties the views a step fills (and their rows in the view data); labels stay.
void ClearViews(const TLoaderMember& member, const TMainWindowParts& parts) {
  // ComputerIdentity clears nothing. InstalledSoftware clears only the two lists and their stored
  // rows. Every other kind clears the list and detail view of its own category, whichever exist,
  // along with its stored rows.
  TInventoryViewData& data = DataOf(parts);
  const auto clear = [&](int category) {
    const TInformationFrame::TTabParts& tab = TabParts(parts, category);
    if (tab.List != nullptr) tab.List->clear();
    if (tab.View != nullptr) tab.View->clear();
    data.Rows[static_cast<std::size_t>(category)].clear();
  };
  switch (member.Kind) {
    case ComputerIdentity: break;
    case InstalledSoftware:
      // Only the lists: the detail views keep the entry last shown.
      ListOf(parts, ciSoftware)->clear();
      ListOf(parts, ciPack)->clear();
      data.Rows[ciSoftware].clear();
      data.Rows[ciPack].clear();
      break;
    default: clear(member.Category); break;
  }
}

// Every TLoaderKind has a case here, so each step ends in exactly one view routine.
void ShowStep(const TLoaderMember& member, const TMainWindowParts& parts) {
  switch (member.Kind) {
    case ComputerIdentity: ShowIdentity(parts); break;
    case InstalledSoftware: ShowSoftware(parts); break;
    case Drivers: ShowDrivers(parts); break;
    case SingleView: ShowSingleView(member, parts); break;
    case ListDetail: ShowListDetail(member, parts); break;
    case Memory: ShowMemory(member, parts); break;
    case Harddisk: ShowHarddisks(member, parts); break;
    case LogicalDisk: ShowLogicalDisks(member, parts); break;
  }
}

// `instanceOf` gives the instance once the view is emptied (a key that names none leaves
// it empty).
void ShowInstanceDetail(const TLoaderMember& member, const TMainWindowParts& parts,
                        const std::function<int()>& instanceOf) {
  // The new query runs before the view is cleared, so if it throws, the previous detail stays on
  // screen.
  if ((member.Flags & QueryAgainOnDetail) != 0) CollectionOf(parts).QueryAgain(member.Category);
  QTreeWidget* view = ViewOf(parts, member.Category);
  view->clear();
  // The key is read only after the clear, so a key that does not parse leaves the view empty while
  // Guarded reports the failure.
  const int instance = instanceOf();
  // Unlike the loaders, which read the current state, this reads the shared snapshot. The
  // shared_ptr keeps it alive while state refers into it.
  const std::shared_ptr<const TInventorySnapshot> snapshot = SnapshotOf(parts);
  const TCategoryState& state = snapshot->Categories[member.Category];
  // An instance outside the stored table (possible after the printers' new query) shows nothing.
  if (instance < 1 || instance > state.InstanceCount || instance >= static_cast<int>(state.Results.size())) return;
  ShowInstance(view, ClassOf(member), state, instance);
}

// An instance list's key text as the instance number it names.
int InstanceOfKey(const QString& caption) {
  // The text is trimmed before parsing, so " 3 " gives 3. Text that does not parse throws
  // invalid_argument, reported under the member's detail code.
  int instance = 0;
  if (!ParseInt32Text(caption.trimmed().toStdString(), instance)) {
    throw std::invalid_argument("'" + caption.toStdString() + "' is not a valid integer value");
  }
  return instance;
}

// Every value of one uninstall subkey; the snapshot holds only the four that the lists,
// the day document and the reports use.
void ShowRegistryDetail(const TLoaderMember& member, const TMainWindowParts& parts, const std::string& keyName) {
  // The values are read before the view is cleared, so a failed read leaves the previous detail in
  // place.
  const auto values = ReadMachineUninstallValues(keyName);
  QTreeWidget* view = ViewOf(parts, member.Category);
  view->clear();
  for (const auto& [name, text] : values) AddListRow(view, Q(name), {Q(text)});
}

// The subkey of the snapshot's uninstall entry `instance`.
std::string KeyNameOfEntry(const TMainWindowParts& parts, int instance) {
  // The index is 0-based, matching the instance that ShowSoftware stored. A negative index or one
  // past the end throws out_of_range.
  const std::shared_ptr<const TInventorySnapshot> snapshot = SnapshotOf(parts);
  const std::vector<TCollectedUninstallEntry>& entries = snapshot->UninstallEntries;
  if (instance < 0 || static_cast<std::size_t>(instance) >= entries.size()) {
    throw std::out_of_range("No uninstall entry " + std::to_string(instance) + " was collected.");
  }
  return entries[static_cast<std::size_t>(instance)].KeyName;
}

// Returns the first member of the category that has a detail name. This is how the pack row is
// found even though it has no loader.
const TLoaderMember* DetailMemberOf(int category) {
  for (const TLoaderMember& member : Members) {
    if (member.Category == category && member.DetailName != nullptr) return &member;
  }
  return nullptr;
}

}  // namespace

// ---------------------------------------------------------------------------------------

std::span<const TLoaderMember> LoaderMembers() { return Members; }

// The pack row has a null loader name and is skipped, so it is never found as a loader. An unknown
// name gives nullptr.
const TLoaderMember* FindLoader(std::string_view loaderName) {
  for (const TLoaderMember& member : Members) {
    if (member.LoaderName != nullptr && loaderName == member.LoaderName) return &member;
  }
  return nullptr;
}

// Every member with a detail name can be found here, including the pack row.
const TLoaderMember* FindDetailOperation(std::string_view detailName) {
  for (const TLoaderMember& member : Members) {
    if (member.DetailName != nullptr && detailName == member.DetailName) return &member;
  }
  return nullptr;
}

// Throws logic_error when the member has no loader name or the collection knows no step by that
// name.
const TCollectionStep& StepOfLoader(const TLoaderMember& member) {
  const TCollectionStep* step = member.LoaderName != nullptr ? FindCollectionStep(member.LoaderName) : nullptr;
  if (step == nullptr) throw std::logic_error("A loader without a collection step.");
  return *step;
}

// Order: clear the views, run the step, show what was gathered, then rethrow any failure. Guarded
// reports that failure under LoadCode.
void RunLoader(const TLoaderMember& member, TMainWindowParts& parts) {
  Guarded(member.LoadCode, [&] {
    ClearViews(member, parts);
    // The failure is held rather than left to propagate, so partial results can still be shown
    // before it is rethrown.
    std::exception_ptr failure;
    try {
      CollectionOf(parts).RunStep(StepOfLoader(member));
    } catch (...) {
      failure = std::current_exception();
    }
    // The software entries read before a failure are still listed, and the memory labels
    // show what the step got to (an unreadable memory array comes after the modules); a
    // failed query shows nothing.
    if (!failure || member.Kind == InstalledSoftware) {
      ShowStep(member, parts);
    } else if (member.Kind == Memory) {
      ShowMemoryLabels(member, parts);
    }
    if (failure) std::rethrow_exception(failure);
  });
}

// A member without a detail operation returns without doing anything. For the software kinds, the
// caption is the subkey name; for every other kind it is the instance number as text.
void RunDetailOperation(const TLoaderMember& member, TMainWindowParts& parts, const QString& caption) {
  if (member.DetailName == nullptr) return;
  Guarded(member.DetailCode, [&] {
    if (member.Kind == InstalledSoftware) {
      ShowRegistryDetail(member, parts, caption.toStdString());
    } else {
      ShowInstanceDetail(member, parts, [&caption] { return InstanceOfKey(caption); });
    }
  });
}

// The instance comes from the row's item data instead of its text. For the software kinds it is
// the 0-based entry index that KeyNameOfEntry turns back into a subkey name.
void ShowCategoryDetail(TMainWindowParts& parts, int category, int instance) {
  const TLoaderMember* member = DetailMemberOf(category);
  if (member == nullptr) return;
  Guarded(member->DetailCode, [&] {
    if (member->Kind == InstalledSoftware) {
      ShowRegistryDetail(*member, parts, KeyNameOfEntry(parts, instance));
    } else {
      ShowInstanceDetail(*member, parts, [instance] { return instance; });
    }
  });
}

// Labels listed in ReportLabelVariables are read from the current summary on each call, giving the
// placeholder when there is no collection or no text. Any other label gives the text SetLabel
// stored, or the placeholder if nothing was stored. This function has no Guarded, so a missing
// view data part throws to the caller.
QString ViewLabelText(const TMainWindowParts& parts, const char* name) {
  for (const TReportLabelVariable& variable : ReportLabelVariables) {
    const TReportLabel which = variable.Label;
    if (std::string_view(name) != variable.LabelName) continue;
    const std::optional<std::string> text =
        parts.Collection != nullptr ? SummaryLabelText(parts.Collection->Current().Summary, which) : std::nullopt;
    return Q(text.value_or(SummaryLabelPlaceholder));
  }
  const TInventoryViewData& data = DataOf(parts);
  const auto found = data.LabelTexts.find(name);
  return found != data.LabelTexts.end() ? found->second : QString::fromLatin1(SummaryLabelPlaceholder);
}

namespace {
// The result of the name lookup is dereferenced without a check, so every name passed must match a
// row of the table.
void RunNamed(const char* loaderName, TMainWindowParts& parts) { RunLoader(*FindLoader(loaderName), parts); }
void ShowNamed(const char* detailName, TMainWindowParts& parts, const QString& caption) {
  RunDetailOperation(*FindDetailOperation(detailName), parts, caption);
}
}  // namespace

// Each wrapper forwards to RunNamed or ShowNamed with its own name, which must equal the
// LoaderName or DetailName column of its row.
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
