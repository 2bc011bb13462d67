// The three information frames of the main window. The general frame holds the summary
// list; the software and hardware frames are page controls with one tab per category,
// built from the tab table (category_tabs.h). Every widget carries its component name as
// objectName (ListViewHardwareCPUList, GroupBoxHardwarePrinter, ...).
//
// The frames' own behaviour: a column click sorts a view (one set of SortDescending flags
// per frame, shared by all its views), a double click on an instance list asks for the
// entry's detail, and a double click on a detail row whose property holds a list of codes
// shows the decoded list in the tab's side panel (hardware frame).
#pragma once

#include <QString>
#include <QWidget>
#include <QtCore/qnamespace.h>
#include <array>
#include <functional>
#include <map>
#include <vector>

#include "desktop/views/category_tabs.h"

class QAbstractButton;
class QGroupBox;
class QLabel;
class QPlainTextEdit;
class QTabWidget;
class QTreeWidget;
class QTreeWidgetItem;
class QSplitterHandle;

namespace tallyvane::desktop {

class TFrameGeneralInformation : public QWidget {
  Q_OBJECT
 public:
  explicit TFrameGeneralInformation(QWidget* parent = nullptr);
  QTreeWidget* ListViewGeneral = nullptr;
};

// What the software and hardware frames share: the page control built from the tab table,
// the sort flags and the three handler families.
class TInformationFrame : public QWidget {
  Q_OBJECT
 public:
  // The detail operation of a tab's instance list (ShowCPUDetail ...): (category,
  // instance number), as the chosen row's item data holds them.
  using DetailRequest = std::function<void(int, int)>;

  // The components of one category's tab: its instance list (null for the other shapes),
  // its detail, single or drivers view, and its value labels in the tab table's order.
  struct TTabParts {
    QTreeWidget* List = nullptr;
    QTreeWidget* View = nullptr;
    std::vector<QLabel*> Labels;
    // The side panel (hardware tabs that have one): its group, memo and splitter handle.
    QGroupBox* Panel = nullptr;
    QPlainTextEdit* Memo = nullptr;
    QSplitterHandle* PanelHandle = nullptr;
  };

  TInformationFrame(TFrameKind kind, QWidget* parent);
  QTabWidget* PageControl() const { return pageControl_; }
  // The tab of a category of this frame; null for a category of the other frame.
  const TTabParts* PartsOf(int category) const;
  // Shows or hides a page's tab. The tabs sit in rows that wrap (a button per page above
  // the pages), so every visible tab is in sight at once.
  void SetPageVisible(int page, bool visible);
  // The button of a page's tab.
  QAbstractButton* TabButton(int page) const;
  // The tabs of this frame in page order.
  const std::vector<const TCategoryTab*>& Tabs() const { return tabs_; }
  void SetDetailRequest(DetailRequest request) { detailRequest_ = std::move(request); }

  // One flag per column position, shared by every view of the frame; all false at start.
  std::array<bool, 3> SortDescending{};

  // The handlers (the widgets' signals call them; tests may call them directly). Each
  // serves a whole family, so the per-view handler of a view V (VColumnClick, and
  // VDblClick for an instance list or a detail view with a side panel, e.g.
  // ListViewHardwareCPUListColumnClick, ListViewHardwareCPUListDblClick,
  // ListViewHardwarePrinterDblClick) is the family handler called with V.
  void ListViewColumnClick(QTreeWidget* view, int column);
  void InstanceListDblClick(QTreeWidget* list);
  void DetailViewDblClick(QTreeWidget* view);

  // The item comparison of the column sort: key -1 compares the captions, k >= 0 the
  // sub-items number k; the flag of the compared column reverses the sign.
  int CompareItems(const QTreeWidgetItem* a, const QTreeWidgetItem* b, int key) const;

 private:
  QWidget* BuildPage(const TCategoryTab& tab);
  QTreeWidget* NewListView(const char* name, const QStringList& headers);
  // The tab whose instance list or detail view `view` is.
  const TCategoryTab* TabOfView(const QTreeWidget* view) const;

  TFrameKind kind_;
  std::map<int, TTabParts> tabParts_;
  QTabWidget* pageControl_ = nullptr;
  std::vector<QAbstractButton*> tabButtons_;
  std::vector<const TCategoryTab*> tabs_;
  DetailRequest detailRequest_;
};

class TFrameSoftwareInformation : public TInformationFrame {
  Q_OBJECT
 public:
  explicit TFrameSoftwareInformation(QWidget* parent = nullptr);
};

class TFrameHardwareInformation : public TInformationFrame {
  Q_OBJECT
 public:
  explicit TFrameHardwareInformation(QWidget* parent = nullptr);
};

// The item data of an instance list's rows: the category and the instance number, by
// which a double click finds the instance in the inventory snapshot (the texts are only
// shown). The instance number is the row of the category's result table, the position in
// the snapshot's uninstall entries, or the position in its driver list.
inline constexpr int CategoryRole = Qt::UserRole;
inline constexpr int InstanceRole = Qt::UserRole + 1;

// Report-style list helpers shared with the loaders.
QTreeWidgetItem* AddListRow(QTreeWidget* view, const QString& caption, const QStringList& subItems);
// A row of an instance list, with its category and instance number as item data.
QTreeWidgetItem* AddInstanceRow(QTreeWidget* view, int category, int instance, const QString& caption,
                                const QStringList& subItems);
// The category and instance number of an instance list's row; false for a row without them.
bool InstanceOfItem(const QTreeWidgetItem* item, int& category, int& instance);

}  // namespace tallyvane::desktop
