// The refresh, the tree navigation, the frame switching and the general summary.
#include "desktop/inventory_views.h"

#include <QLabel>
#include <QProgressBar>
#include <QTabWidget>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <memory>
#include <stdexcept>

#include "core/base/daily_log.h"
#include "desktop/views/category_loaders.h"
#include "desktop/views/category_tabs.h"
#include "desktop/views/information_frames.h"
#include "foundation/categories.h"
#include "foundation/messages.h"
#include "core/base/notify.h"

namespace tallyvane::desktop {

namespace {

// A function-local static so the observer exists before its first use. It stays empty until
// SetProgressObserver sets it, and RefreshInventory tests it before each call.
std::function<void(int)>& ProgressObserver() {
  static std::function<void(int)> observer;
  return observer;
}

// Neither helper checks its argument: category must be a position from 0 to CategoryCount - 1.
bool Shown(int category) { return Categories[category].Record.Show; }
QString CaptionOf(int category) { return QString::fromStdString(Categories[category].Record.Caption); }

// Turns a missing part into a std::runtime_error whose text names it, e.g. "The category tree is
// missing.". The callers' catch blocks put that text after an ERR9000x code in the log or in a
// message box.
template <typename T>
T* Required(T* part, const char* what) {
  if (part == nullptr) throw std::runtime_error(std::string("The ") + what + " is missing.");
  return part;
}

// Both branches are cast to the base class so that the conditional has one type. Throws when the
// chosen frame has not been created.
TInformationFrame* FrameOf(TMainWindowParts& parts, TFrameKind kind) {
  return kind == TFrameKind::Software ? static_cast<TInformationFrame*>(Required(parts.FrameSoftwareInformation, "software frame"))
                                      : static_cast<TInformationFrame*>(Required(parts.FrameHardwareInformation, "hardware frame"));
}

// Goes to the daily log only. ReportError below also goes through ReportFailure with an error
// message box kind.
void LogError(const std::string& text) { WriteLog(text, LogLevelError); }

void ReportError(const std::string& text) { ReportFailure(MessageBoxKind::Error, text, LogLevelError); }

// A node of the category tree with what it stands for as its item data.
QTreeWidgetItem* NewNode(const QString& text, int node) {
  // The node number is stored in column 0 under TreeNodeRole, where TreeNodeOf reads it back.
  // Categories use their position; the fixed nodes use the TreeNode... constants.
  auto* item = new QTreeWidgetItem(QStringList{text});
  item->setData(0, TreeNodeRole, node);
  return item;
}

// The software frame shows these categories; the hardware frame the rest.
bool IsSoftwareCategory(int category) { return category >= ciOperatingSystem && category <= ciDriver; }

// Phase 1 of the refresh: the tree and the visible tabs from the Show flags.
void BuildTreeAndTabs(TMainWindowParts& parts) {
  // Clears the tree and hides every page of both frames first, so that after this phase the
  // visible tabs are exactly those of the shown categories.
  QTreeWidget* tree = Required(parts.TntTreeView, "category tree");
  tree->clear();
  tree->addTopLevelItem(NewNode(QStringLiteral("General"), TreeNodeGeneral));
  for (TFrameKind kind : {TFrameKind::Software, TFrameKind::Hardware}) {
    TInformationFrame* frame = FrameOf(parts, kind);
    for (int page = 0; page < frame->PageControl()->count(); ++page) frame->SetPageVisible(page, false);
  }
  // Installed Packs and Drivers alone make no software branch.
  if (Shown(ciOperatingSystem) || Shown(ciSoftware) || Shown(ciProcess)) {
    QTreeWidgetItem* software = NewNode(QStringLiteral("All Software"), TreeNodeAllSoftware);
    tree->addTopLevelItem(software);
    // Once the branch exists, Installed Packs and Drivers get nodes and tabs too, if their own
    // Show flags are set.
    for (int category = ciOperatingSystem; category <= ciDriver; ++category) {
      if (!Shown(category)) continue;
      software->addChild(NewNode(CaptionOf(category), category));
      FrameOf(parts, TFrameKind::Software)->SetPageVisible(PageNumber(TabOfCategory(category)), true);
    }
  }
  // Checked before adding the node, so that "All Hardware" appears only for at least one shown
  // category from ciBIOS on. With every hardware Show flag false, there is no branch and every
  // hardware page stays hidden.
  bool anyHardware = false;
  for (int category = ciBIOS; category < CategoryCount; ++category) anyHardware = anyHardware || Shown(category);
  if (anyHardware) {
    QTreeWidgetItem* hardware = NewNode(QStringLiteral("All Hardware"), TreeNodeAllHardware);
    tree->addTopLevelItem(hardware);
    for (int category = ciBIOS; category < CategoryCount; ++category) {
      if (!Shown(category)) continue;
      hardware->addChild(NewNode(CaptionOf(category), category));
      FrameOf(parts, TFrameKind::Hardware)->SetPageVisible(PageNumber(TabOfCategory(category)), true);
    }
  }
}

// The instance number of a list's first row.
int FirstItemInstance(const TMainWindowParts& parts, int category) {
  // Reads the rows the loaders stored for the category. A missing Data or an empty list throws,
  // and RefreshInventory's catch(...) swallows it. The result is the first row's Instance, which
  // need not be 0.
  const std::vector<TViewRow>& rows = Required(parts.Data.get(), "view data")->Rows[static_cast<std::size_t>(category)];
  if (rows.empty()) throw std::runtime_error("empty list");
  return rows.front().Instance;
}

// The rows of the general summary after the five fixed groups: a category (shown only
// when its Show flag is set, headed by its caption) with either the texts of one or two
// labels or the rows of its instance list.
struct TSummaryGroup {
  // The position in the category table; Shown and CaptionOf both index with it.
  int Category;
  const char* FirstLabel;   // nullptr for a list group
  const char* SecondLabel;  // joined to the first with a blank
  bool List;                // the category's instance list rows
};

// clang-format off
constexpr TSummaryGroup SummaryGroups[] = {
    {ciBIOS, "TntLabelHardwareBIOSCaption", "TntLabelHardwareBIOSVersion", false},
    {ciProcessor, nullptr, nullptr, true},
    {ciPhysicalMemory, "TntLabelHardwareMemoryTotalSize", nullptr, false},
    {ciDiskDrive, "TntLabelHardwareHarddiskTotalSize", nullptr, false},
    {ciLogicalDisk, nullptr, nullptr, true},
    {ciCDROMDrive, nullptr, nullptr, true},
    {ciFloppyDrive, nullptr, nullptr, true},
    {ciTapeDrive, nullptr, nullptr, true},
    {ciBaseBoard, "TntLabelHardwareMotherBoardManufacturer", "TntLabelHardwareMotherBoardProduct", false},
    {ciDesktopMonitor, nullptr, nullptr, true},
    {ciVideoController, nullptr, nullptr, true},
    {ciSoundDevice, nullptr, nullptr, true},
    {ciNetworkAdapter, nullptr, nullptr, true},
    {ciPOTSModem, nullptr, nullptr, true},
    {ciKeyboard, "TntLabelHardwareKeyboardCaption", "TntLabelHardwareKeyboardDescription", false},
    {ciPointingDevice, nullptr, nullptr, true},
    {ciPrinter, nullptr, nullptr, true},
    {ciBus, nullptr, nullptr, true},
    {ciIDEController, nullptr, nullptr, true},
    {ciUSBController, nullptr, nullptr, true},
    {ciSCSIController, nullptr, nullptr, true},
    {ciPCMCIAController, nullptr, nullptr, true},
    {ciSerialPort, nullptr, nullptr, true},
    {ciParallelPort, nullptr, nullptr, true},
    {ciBattery, "TntLabelHardwareBatteryName", "TntLabelHardwareBatteryDeviceID", false},
};
// clang-format on


void ShowOnly(TMainWindowParts& parts, QWidget* chosen) {
  // Frames not yet created are skipped. A null chosen leaves all three hidden.
  for (QWidget* frame : {static_cast<QWidget*>(parts.FrameGeneralInformation),
                         static_cast<QWidget*>(parts.FrameSoftwareInformation),
                         static_cast<QWidget*>(parts.FrameHardwareInformation)}) {
    if (frame != nullptr && frame != chosen) frame->hide();
  }
  if (chosen != nullptr) chosen->show();
}

}  // namespace

// Replaces any earlier observer; passing an empty function stops the reports.
void SetProgressObserver(std::function<void(int)> observer) { ProgressObserver() = std::move(observer); }

// The three frames share one zero-margin vertical layout; ShowOnly keeps only one of them visible.
void CreateInformationFrames(TMainWindowParts& parts) {
  QWidget* area = parts.InformationArea;
  auto* layout = new QVBoxLayout(area);
  layout->setContentsMargins(0, 0, 0, 0);
  parts.FrameGeneralInformation = new TFrameGeneralInformation(area);
  parts.FrameSoftwareInformation = new TFrameSoftwareInformation(area);
  parts.FrameHardwareInformation = new TFrameHardwareInformation(area);
  layout->addWidget(parts.FrameGeneralInformation);
  layout->addWidget(parts.FrameSoftwareInformation);
  layout->addWidget(parts.FrameHardwareInformation);
  // The frames ask for details through a copy of the parts: the pointers stay valid as
  // long as the window, which owns the frames too.
  auto shared = std::make_shared<TMainWindowParts>(parts);
  // The lambda holds the shared pointer by value. Both frames get copies of it, so the copied
  // parts live as long as either frame's request.
  const auto request = [shared](int category, int instance) { ShowCategoryDetail(*shared, category, instance); };
  parts.FrameSoftwareInformation->SetDetailRequest(request);
  parts.FrameHardwareInformation->SetDetailRequest(request);
  // Starts with the general frame shown and the other two hidden.
  ShowGeneralFrame(parts);
}

// Three phases, each with its own error handling. A failure while building the tree is logged as
// ERR90001, and the loaders still run. A failure while loading or summarising is logged as
// ERR90002 and returns at once, so no first-entry details are shown.
void RefreshInventory(TMainWindowParts& parts) {
  try {
    BuildTreeAndTabs(parts);
  } catch (const std::exception& failure) {
    LogError(std::string("ERR90001 : ") + failure.what());
  }

  try {
    QProgressBar* progress = Required(parts.ProgressBar, "progress bar");
    progress->setRange(0, 100);
    progress->show();
    // Loaders run in LoaderMembers order. Entries without a LoaderName are skipped and give no
    // progress step. The observer receives the same position as the bar.
    for (const TLoaderMember& member : LoaderMembers()) {
      if (member.LoaderName == nullptr) continue;
      RunLoader(member, parts);
      const int position = StepOfLoader(member).ProgressPosition;
      progress->setValue(position);
      if (ProgressObserver()) ProgressObserver()(position);
    }
    progress->hide();
    // Built only after every loader has run, since it reads the labels and rows they fill.
    BuildGeneralSummary(parts);
  } catch (const std::exception& failure) {
    LogError(std::string("ERR90002 : ") + failure.what());
    return;
  }

  // The first entry of five lists, each on its own; an empty list shows nothing.
  constexpr int firstItemLists[] = {ciSoftware, ciPack, ciProcess, ciNetworkAdapter, ciLogicalDisk};
  // Each list has its own try, so an empty or missing list does not stop the lists after it.
  for (int category : firstItemLists) {
    try {
      ShowCategoryDetail(parts, category, FirstItemInstance(parts, category));
    } catch (...) {
    }
  }
}

// A null item, or an item without TreeNodeRole data, gives TreeNodeNone.
int TreeNodeOf(const QTreeWidgetItem* item) {
  if (item == nullptr) return TreeNodeNone;
  const QVariant node = item->data(0, TreeNodeRole);
  return node.isValid() ? node.toInt() : TreeNodeNone;
}

// The frame is chosen by node. TreeNodeGeneral shows the general frame. TreeNodeAllSoftware or a
// software category shows the software frame. Any other node, including TreeNodeAllHardware and
// TreeNodeNone, shows the hardware frame.
void ShowCategory(TMainWindowParts& parts, int node) {
  const bool category = node >= 0 && node < CategoryCount;
  try {
    if (node == TreeNodeGeneral) {
      ShowGeneralFrame(parts);
    } else if (node == TreeNodeAllSoftware || (category && IsSoftwareCategory(node))) {
      ShowSoftwareFrame(parts);
    } else {
      ShowHardwareFrame(parts);
    }
    Required(parts.TntTreeView, "category tree")->expandAll();
    if (category) {
      const TCategoryTab& tab = TabOfCategory(node);
      QTabWidget* pages = FrameOf(parts, tab.Frame)->PageControl();
      const int page = PageNumber(tab);
      // A hidden page is not selected. For ciPrinter with Show false, the hardware frame keeps its
      // current page.
      if (pages->isTabVisible(page)) pages->setCurrentIndex(page);
    }
  } catch (const std::exception& failure) {
    ReportError(std::string("ERR90003 : ") + failure.what());
  }
}

void ShowGeneralFrame(TMainWindowParts& parts) { ShowOnly(parts, parts.FrameGeneralInformation); }
void ShowSoftwareFrame(TMainWindowParts& parts) { ShowOnly(parts, parts.FrameSoftwareInformation); }
void ShowHardwareFrame(TMainWindowParts& parts) { ShowOnly(parts, parts.FrameHardwareInformation); }

// Clears the list and rebuilds it. Heading rows have the text as caption and one empty sub-item;
// value rows have an empty caption and the text as their sub-item. The five fixed groups are added
// whatever the Show flags are.
void BuildGeneralSummary(TMainWindowParts& parts) {
  try {
    QTreeWidget* list = Required(parts.FrameGeneralInformation, "general frame")->ListViewGeneral;
    list->clear();
    const auto heading = [list](const QString& text) { AddListRow(list, text, {QString()}); };
    const auto value = [list](const QString& text) { AddListRow(list, QString(), {text}); };
    const auto label = [&parts](const char* name) { return ViewLabelText(parts, name); };

    heading(QStringLiteral("Computer"));
    value(label("TntLabelComputerName"));
    heading(QStringLiteral("IP"));
    value(label("TntLabelIP"));
    heading(QStringLiteral("Operation System"));
    value(label("TntLabelSoftwareWindowOSCaption") + QLatin1Char(' ') + label("TntLabelSoftwareWindowOSVersion"));
    heading(QStringLiteral("Serial Number"));
    value(label("TntLabelSoftwareWindowOSSerialNumber"));
    heading(QStringLiteral("Register User"));
    value(label("TntLabelSoftwareWindowOSRegisteredUser"));

    for (const TSummaryGroup& group : SummaryGroups) {
      if (!Shown(group.Category)) continue;
      heading(CaptionOf(group.Category));
      // A label group gives one value row, e.g. BIOS: the caption label's text, a blank, then the
      // version label's text. Memory has no second label, so it gives its one text alone.
      if (!group.List) {
        QString text = label(group.FirstLabel);
        if (group.SecondLabel != nullptr) text += QLatin1Char(' ') + label(group.SecondLabel);
        value(text);
        continue;
      }
      // Each item: its visible column texts (after the hidden key), each ended by CR LF.
      for (const TViewRow& row : Required(parts.Data.get(), "view data")->Rows[static_cast<std::size_t>(group.Category)]) {
        QString text;
        for (const QString& column : row.Texts) text += column + QStringLiteral("\r\n");
        value(text);
      }
    }
  } catch (const std::exception& failure) {
    // Rows added before the failure stay in the list.
    ReportError(std::string("ERR90004 : ") + failure.what());
  }
}

}  // namespace tallyvane::desktop
