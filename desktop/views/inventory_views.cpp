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
#include "foundation/user_hooks.h"

namespace tallyvane::desktop {

namespace {

std::function<void(int)>& ProgressObserver() {
  static std::function<void(int)> observer;
  return observer;
}

bool Shown(int category) { return Categories[category].Record.Show; }
QString CaptionOf(int category) { return QString::fromStdString(Categories[category].Record.Caption); }

template <typename T>
T* Required(T* part, const char* what) {
  if (part == nullptr) throw std::runtime_error(std::string("The ") + what + " is missing.");
  return part;
}

TInformationFrame* FrameOf(TMainWindowParts& parts, TFrameKind kind) {
  return kind == TFrameKind::Software ? static_cast<TInformationFrame*>(Required(parts.FrameSoftwareInformation, "software frame"))
                                      : static_cast<TInformationFrame*>(Required(parts.FrameHardwareInformation, "hardware frame"));
}

void LogError(const std::string& text) { WriteLog(text, LogLevelError); }

void ReportError(const std::string& text) {
  ShowMessageBox(MessageBoxKind::Error, text);
  WriteLog(text, LogLevelError);
}

// Phase 1 of the refresh: the tree and the visible tabs from the Show flags.
void BuildTreeAndTabs(TMainWindowParts& parts) {
  QTreeWidget* tree = Required(parts.TntTreeView, "category tree");
  tree->clear();
  tree->addTopLevelItem(new QTreeWidgetItem(QStringList{QStringLiteral("General")}));
  for (TFrameKind kind : {TFrameKind::Software, TFrameKind::Hardware}) {
    QTabWidget* pages = FrameOf(parts, kind)->PageControl();
    for (int page = 0; page < pages->count(); ++page) pages->setTabVisible(page, false);
  }
  // Installed Packs and Drivers alone make no software branch.
  if (Shown(ciOperatingSystem) || Shown(ciSoftware) || Shown(ciProcess)) {
    auto* software = new QTreeWidgetItem(tree, QStringList{QStringLiteral("All Software")});
    for (int category = ciOperatingSystem; category <= ciDriver; ++category) {
      if (!Shown(category)) continue;
      new QTreeWidgetItem(software, QStringList{CaptionOf(category)});
      FrameOf(parts, TFrameKind::Software)->PageControl()->setTabVisible(PageNumber(TabOfCategory(category)), true);
    }
  }
  bool anyHardware = false;
  for (int category = ciBIOS; category < CategoryCount; ++category) anyHardware = anyHardware || Shown(category);
  if (anyHardware) {
    auto* hardware = new QTreeWidgetItem(tree, QStringList{QStringLiteral("All Hardware")});
    for (int category = ciBIOS; category < CategoryCount; ++category) {
      if (!Shown(category)) continue;
      new QTreeWidgetItem(hardware, QStringList{CaptionOf(category)});
      FrameOf(parts, TFrameKind::Hardware)->PageControl()->setTabVisible(PageNumber(TabOfCategory(category)), true);
    }
  }
}

QString FirstItemCaption(TMainWindowParts& parts, int category) {
  const TCategoryTab& tab = TabOfCategory(category);
  auto* list = FrameOf(parts, tab.Frame)->findChild<QTreeWidget*>(QString::fromLatin1(tab.ListName));
  if (list == nullptr || list->topLevelItemCount() == 0) throw std::runtime_error("empty list");
  return list->topLevelItem(0)->text(0);
}

// The rows of the general summary after the five fixed groups: a category (shown only
// when its Show flag is set, headed by its caption) with either the texts of one or two
// labels or the items of an instance list.
struct TSummaryGroup {
  int Category;
  const char* FirstLabel;   // nullptr for a list group
  const char* SecondLabel;  // joined to the first with a blank
  const char* ListName;     // nullptr for a label group
};

// clang-format off
constexpr TSummaryGroup SummaryGroups[] = {
    {ciBIOS, "TntLabelHardwareBIOSCaption", "TntLabelHardwareBIOSVersion", nullptr},
    {ciProcessor, nullptr, nullptr, "ListViewHardwareCPUList"},
    {ciPhysicalMemory, "TntLabelHardwareMemoryTotalSize", nullptr, nullptr},
    {ciDiskDrive, "TntLabelHardwareHarddiskTotalSize", nullptr, nullptr},
    {ciLogicalDisk, nullptr, nullptr, "ListViewHardwareLogicalDiskList"},
    {ciCDROMDrive, nullptr, nullptr, "ListViewHardwareCDRomList"},
    {ciFloppyDrive, nullptr, nullptr, "ListViewHardwareFloppyDriveList"},
    {ciTapeDrive, nullptr, nullptr, "ListViewHardwareTapeDriveList"},
    {ciBaseBoard, "TntLabelHardwareMotherBoardManufacturer", "TntLabelHardwareMotherBoardProduct", nullptr},
    {ciDesktopMonitor, nullptr, nullptr, "ListViewHardwareMonitorList"},
    {ciVideoController, nullptr, nullptr, "ListViewHardwareDisplayCardList"},
    {ciSoundDevice, nullptr, nullptr, "ListViewHardwareSoundCardList"},
    {ciNetworkAdapter, nullptr, nullptr, "ListViewHardwareNetworkCardList"},
    {ciPOTSModem, nullptr, nullptr, "ListViewHardwareModemCardList"},
    {ciKeyboard, "TntLabelHardwareKeyboardCaption", "TntLabelHardwareKeyboardDescription", nullptr},
    {ciPointingDevice, nullptr, nullptr, "ListViewHardwareMouseList"},
    {ciPrinter, nullptr, nullptr, "ListViewHardwarePrinterList"},
    {ciBus, nullptr, nullptr, "ListViewHardwareBUSList"},
    {ciIDEController, nullptr, nullptr, "ListViewHardwareIDEControllerList"},
    {ciUSBController, nullptr, nullptr, "ListViewHardwareUSBControllerList"},
    {ciSCSIController, nullptr, nullptr, "ListViewHardwareSCSIControllerList"},
    {ciPCMCIAController, nullptr, nullptr, "ListViewHardwarePCMCIAControllerList"},
    {ciSerialPort, nullptr, nullptr, "ListViewHardwareSerialPortList"},
    {ciParallelPort, nullptr, nullptr, "ListViewHardwareParallelPortList"},
    {ciBattery, "TntLabelHardwareBatteryName", "TntLabelHardwareBatteryDeviceID", nullptr},
};
// clang-format on

QString LabelText(TMainWindowParts& parts, const char* name) { return FindPart<QLabel>(parts, name)->text(); }

void ShowOnly(TMainWindowParts& parts, QWidget* chosen) {
  for (QWidget* frame : {static_cast<QWidget*>(parts.FrameGeneralInformation),
                         static_cast<QWidget*>(parts.FrameSoftwareInformation),
                         static_cast<QWidget*>(parts.FrameHardwareInformation)}) {
    if (frame != nullptr && frame != chosen) frame->hide();
  }
  if (chosen != nullptr) chosen->show();
}

}  // namespace

void SetProgressObserver(std::function<void(int)> observer) { ProgressObserver() = std::move(observer); }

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
  const auto request = [shared](int category, const QString& key) { ShowCategoryDetail(*shared, category, key); };
  parts.FrameSoftwareInformation->SetDetailRequest(request);
  parts.FrameHardwareInformation->SetDetailRequest(request);
  ShowGeneralFrame(parts);
}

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
    for (const TLoaderMember& member : LoaderMembers()) {
      if (member.LoaderName == nullptr) continue;
      RunLoader(member, parts);
      progress->setValue(member.ProgressPosition);
      if (ProgressObserver()) ProgressObserver()(member.ProgressPosition);
    }
    progress->hide();
    BuildGeneralSummary(parts);
  } catch (const std::exception& failure) {
    LogError(std::string("ERR90002 : ") + failure.what());
    return;
  }

  // The first entry of five lists, each on its own; an empty list shows nothing.
  constexpr int firstItemLists[] = {ciSoftware, ciPack, ciProcess, ciNetworkAdapter, ciLogicalDisk};
  for (int category : firstItemLists) {
    try {
      ShowCategoryDetail(parts, category, FirstItemCaption(parts, category));
    } catch (...) {
    }
  }
}

void ShowCategory(TMainWindowParts& parts, const QString& caption) {
  try {
    static const QStringList softwareTexts{QStringLiteral("All Software"), QStringLiteral("Window OS"),
                                           QStringLiteral("Installed Software"), QStringLiteral("Installed Packs"),
                                           QStringLiteral("Running Services"), QStringLiteral("Drivers")};
    if (caption == QLatin1String("General")) {
      ShowGeneralFrame(parts);
    } else if (softwareTexts.contains(caption)) {
      ShowSoftwareFrame(parts);
    } else {
      ShowHardwareFrame(parts);
    }
    Required(parts.TntTreeView, "category tree")->expandAll();
    for (int category = 0; category < CategoryCount; ++category) {
      if (caption != CaptionOf(category)) continue;
      const TCategoryTab& tab = TabOfCategory(category);
      QTabWidget* pages = FrameOf(parts, tab.Frame)->PageControl();
      const int page = PageNumber(tab);
      if (pages->isTabVisible(page)) pages->setCurrentIndex(page);
      break;
    }
  } catch (const std::exception& failure) {
    ReportError(std::string("ERR90003 : ") + failure.what());
  }
}

void ShowGeneralFrame(TMainWindowParts& parts) { ShowOnly(parts, parts.FrameGeneralInformation); }
void ShowSoftwareFrame(TMainWindowParts& parts) { ShowOnly(parts, parts.FrameSoftwareInformation); }
void ShowHardwareFrame(TMainWindowParts& parts) { ShowOnly(parts, parts.FrameHardwareInformation); }

void BuildGeneralSummary(TMainWindowParts& parts) {
  try {
    QTreeWidget* list = Required(parts.FrameGeneralInformation, "general frame")->ListViewGeneral;
    list->clear();
    const auto heading = [list](const QString& text) { AddListRow(list, text, {QString()}); };
    const auto value = [list](const QString& text) { AddListRow(list, QString(), {text}); };
    const auto mainLabel = [](QLabel* label) {
      if (label == nullptr) throw std::runtime_error("A computer label is missing.");
      return label->text();
    };

    heading(QStringLiteral("Computer"));
    value(mainLabel(parts.TntLabelComputerName));
    heading(QStringLiteral("IP"));
    value(mainLabel(parts.TntLabelIP));
    heading(QStringLiteral("Operation System"));
    value(LabelText(parts, "TntLabelSoftwareWindowOSCaption") + QLatin1Char(' ') +
          LabelText(parts, "TntLabelSoftwareWindowOSVersion"));
    heading(QStringLiteral("Serial Number"));
    value(LabelText(parts, "TntLabelSoftwareWindowOSSerialNumber"));
    heading(QStringLiteral("Register User"));
    value(LabelText(parts, "TntLabelSoftwareWindowOSRegisteredUser"));

    for (const TSummaryGroup& group : SummaryGroups) {
      if (!Shown(group.Category)) continue;
      heading(CaptionOf(group.Category));
      if (group.ListName == nullptr) {
        QString text = LabelText(parts, group.FirstLabel);
        if (group.SecondLabel != nullptr) text += QLatin1Char(' ') + LabelText(parts, group.SecondLabel);
        value(text);
        continue;
      }
      // Each item: its visible column texts (after the hidden key), each ended by CR LF.
      auto* source = FindPart<QTreeWidget>(parts, group.ListName);
      for (int row = 0; row < source->topLevelItemCount(); ++row) {
        const QTreeWidgetItem* item = source->topLevelItem(row);
        QString text;
        for (int column = 1; column < source->columnCount(); ++column) text += item->text(column) + QStringLiteral("\r\n");
        value(text);
      }
    }
  } catch (const std::exception& failure) {
    ReportError(std::string("ERR90004 : ") + failure.what());
  }
}

}  // namespace tallyvane::desktop
