// What the main window hands to the inventory views: the category tree, the progress bar,
// the computer labels and the three information frames. The refresh, the tree navigation,
// the general summary and the category loaders work on these parts, so they are written
// (and tested) apart from the window that owns them.
#pragma once

#include <QString>
#include <QStringList>
#include <QtCore/qnamespace.h>
#include <array>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/collection/inventory_collection.h"
#include "foundation/categories.h"

class QLabel;
class QProgressBar;
class QTreeWidget;
class QTreeWidgetItem;
class QWidget;

namespace tallyvane::desktop {

class TFrameGeneralInformation;
class TFrameSoftwareInformation;
class TFrameHardwareInformation;

// One row of an instance list: its hidden key, the texts of its visible columns and its
// instance number (see InstanceRole), by which its detail is found.
struct TViewRow {
  QString Key;
  QStringList Texts;
  int Instance = 0;
};

// What the views show besides the result tables themselves, as the collection's steps
// derived it: each instance list's rows and the texts of the tabs' value labels (by
// their objectName; the summary labels read the collection's summary instead). The
// widgets are filled from it and the general summary is built from it, so no value is
// ever read back out of a widget. A label keeps its text when a later query fails.
struct TInventoryViewData {
  std::array<std::vector<TViewRow>, CategoryCount> Rows;
  std::map<std::string, QString> LabelTexts;
};

struct TMainWindowParts {
  QWidget* Owner = nullptr;                // the main window: parent of message boxes
  QTreeWidget* TntTreeView = nullptr;      // the category tree
  QProgressBar* ProgressBar = nullptr;     // shown while the loaders run
  QLabel* TntLabelComputerName = nullptr;  // the computer summary
  QLabel* TntLabelIP = nullptr;
  QLabel* TntLabelCurrentUsername = nullptr;
  QWidget* InformationArea = nullptr;      // where exactly one frame is shown
  TFrameGeneralInformation* FrameGeneralInformation = nullptr;
  TFrameSoftwareInformation* FrameSoftwareInformation = nullptr;
  TFrameHardwareInformation* FrameHardwareInformation = nullptr;
  // The run's collection (owned by the window), whose inventory snapshot the views show,
  // and what the views derived from it.
  TInventoryCollection* Collection = nullptr;
  std::shared_ptr<TInventoryViewData> Data = std::make_shared<TInventoryViewData>();
};

// Creates the three frames inside parts.InformationArea (which gets a layout that fills it
// with the one shown frame) and stores them in parts. The general frame is shown.
void CreateInformationFrames(TMainWindowParts& parts);

// The whole refresh: tree and tabs from the Show flags, then every loader in its order
// with the progress bar, the general summary and the first-item details.
void RefreshInventory(TMainWindowParts& parts);

// What a node of the category tree stands for, kept as its item data (TreeNodeRole): a
// category's position, or one of these.
inline constexpr int TreeNodeGeneral = -1;
inline constexpr int TreeNodeAllSoftware = -2;
inline constexpr int TreeNodeAllHardware = -3;
inline constexpr int TreeNodeNone = -4;  // an item without node data
inline constexpr int TreeNodeRole = Qt::UserRole;
// The node an item of the category tree stands for; TreeNodeNone for null or an item
// without node data.
int TreeNodeOf(const QTreeWidgetItem* item);

// Shows the frame and page of a tree node (a category's position or a TreeNode value).
void ShowCategory(TMainWindowParts& parts, int node);
void ShowGeneralFrame(TMainWindowParts& parts);
void ShowSoftwareFrame(TMainWindowParts& parts);
void ShowHardwareFrame(TMainWindowParts& parts);
void BuildGeneralSummary(TMainWindowParts& parts);

// The text of a value label as the views show it: a summary label's from the collection's
// summary, any other from the view data (which must be there); the placeholder while
// nothing set it.
QString ViewLabelText(const TMainWindowParts& parts, const char* name);

// The refresh's progress positions go through here after each loader (besides the
// progress bar), so a test can record them. Unset: nothing more happens.
void SetProgressObserver(std::function<void(int)> observer);

}  // namespace tallyvane::desktop
