/*
 * Builds the general information list and the software and hardware information frames, and
 * handles clicks on their views. Each TInformationFrame walks the category tab table, building one
 * page per tab of its kind and one checkable button per page in a wrapping row. It records each
 * page's widgets in tabParts_ by category. Double-clicking an instance row passes its category and
 * instance to detailRequest_. Double-clicking a detail row fills the side panel through
 * DecodeForMemo. Clicking a header reorders the rows by hand, with one sort direction per column
 * position, shared by all views of the frame.
 */
#include "desktop/views/information_frames.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPlainTextEdit>
#include <QSplitter>
#include <QStyledItemDelegate>
#include <QTabBar>
#include <QTabWidget>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>

#include "desktop/views/flow_layout.h"
#include "foundation/classes/property_table.h"

namespace tallyvane::desktop {

namespace {

constexpr int GeneralFieldsWidth = 150;
constexpr int DetailFieldsWidth = 200;
constexpr int SidePanelWidth = 150;

// The general list draws its first column (the headings) bold and underlined and its
// second (the values) plain. A value row keeps the line breaks that end each of its
// texts; on screen they become a gap between the texts.
class TGeneralListDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;

  // Trailing line breaks are dropped and inner ones become four spaces, so "A\r\nB\r\n" displays
  // as "A    B".
  QString displayText(const QVariant& value, const QLocale&) const override {
    QString text = value.toString();
    while (text.endsWith(QLatin1String("\r\n"))) text.chop(2);
    return text.replace(QLatin1String("\r\n"), QLatin1String("    "));
  }

 protected:
  // Resets both bold and underline on every cell, because the option's font comes from the item
  // and the view.
  void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
    QStyledItemDelegate::initStyleOption(option, index);
    if (index.column() == 0) {
      ListViewGeneralAdvancedCustomDrawItem(option->font);
    } else {
      ListViewGeneralAdvancedCustomDrawSubItem(option->font);
    }
  }

 private:
  static void ListViewGeneralAdvancedCustomDrawItem(QFont& font) {
    font.setBold(true);
    font.setUnderline(true);
  }
  static void ListViewGeneralAdvancedCustomDrawSubItem(QFont& font) {
    font.setBold(false);
    font.setUnderline(false);
  }
};

// Qt's own sorting stays off; header clicks are routed to ListViewColumnClick, which reorders the
// items itself.
void MakeReportStyle(QTreeWidget* view) {
  view->setRootIsDecorated(false);
  view->setItemsExpandable(false);
  view->setUniformRowHeights(true);
  view->setSelectionMode(QAbstractItemView::SingleSelection);
  view->setSelectionBehavior(QAbstractItemView::SelectRows);
  view->setEditTriggers(QAbstractItemView::NoEditTriggers);
  view->setAllColumnsShowFocus(true);
  view->setAlternatingRowColors(true);
  view->setSortingEnabled(false);
}

// The object name comes from the table's Name, so the label can be found by name later. Plain text
// keeps markup-like values from being rendered.
QLabel* NewValueLabel(const TTabLabel& label, QWidget* parent) {
  auto* value = new QLabel(QString::fromLatin1(LabelPlaceholder), parent);
  value->setObjectName(QString::fromLatin1(label.Name));
  value->setTextFormat(Qt::PlainText);
  value->setTextInteractionFlags(Qt::TextSelectableByMouse);
  return value;
}

// The group of labels above a single view and above the Memory and Harddisk views.
QGroupBox* NewLabelGroup(const TCategoryTab& tab, QWidget* parent, std::vector<QLabel*>& values) {
  // Every label, hidden or not, is pushed into values in table order, so values[i] always matches
  // tab.Labels[i].
  auto* group = new QGroupBox(parent);
  group->setObjectName(QStringLiteral("GroupLabels") + QString::fromLatin1(tab.ViewName));
  auto* grid = new QGridLayout(group);
  int row = 0;
  for (const TTabLabel& label : tab.Labels) {
    auto* title = new QLabel(QString::fromLatin1(label.Title), group);
    title->setTextFormat(Qt::PlainText);
    QLabel* value = NewValueLabel(label, group);
    values.push_back(value);
    grid->addWidget(title, row, 0);
    grid->addWidget(value, row, 1);
    if (label.Hidden) {
      title->hide();
      value->hide();
    }
    ++row;
  }
  // Only the value column takes spare width; the titles keep their natural width.
  grid->setColumnStretch(1, 1);
  return group;
}

// Treats every character up to 0x20 as blank, at both ends only; for example, "  A\nB\t" becomes
// "A\nB".
QString TrimBlanksAndControlChars(const QString& text) {
  qsizetype begin = 0;
  qsizetype end = text.size();
  auto blank = [](QChar c) { return c.unicode() <= 0x20; };
  while (begin < end && blank(text[begin])) ++begin;
  while (end > begin && blank(text[end - 1])) --end;
  return text.mid(begin, end - begin);
}

}  // namespace

// Sub-item i goes into column i+1, because column 0 holds the caption.
QTreeWidgetItem* AddListRow(QTreeWidget* view, const QString& caption, const QStringList& subItems) {
  auto* item = new QTreeWidgetItem(view);
  item->setText(0, caption);
  for (int i = 0; i < subItems.size(); ++i) item->setText(i + 1, subItems[i]);
  return item;
}

// Tags column 0 with the category and instance, which InstanceOfItem later reads back to serve a
// double-click.
QTreeWidgetItem* AddInstanceRow(QTreeWidget* view, int category, int instance, const QString& caption,
                                const QStringList& subItems) {
  QTreeWidgetItem* item = AddListRow(view, caption, subItems);
  item->setData(0, CategoryRole, category);
  item->setData(0, InstanceRole, instance);
  return item;
}

// Returns false for a null item or for a row added without both roles, leaving category and
// instance untouched.
bool InstanceOfItem(const QTreeWidgetItem* item, int& category, int& instance) {
  if (item == nullptr) return false;
  const QVariant categoryData = item->data(0, CategoryRole);
  const QVariant instanceData = item->data(0, InstanceRole);
  if (!categoryData.isValid() || !instanceData.isValid()) return false;
  category = categoryData.toInt();
  instance = instanceData.toInt();
  return true;
}

// ---------------------------------------------------------------------------------------

TFrameGeneralInformation::TFrameGeneralInformation(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("FrameGeneralInformation"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  ListViewGeneral = new QTreeWidget(this);
  ListViewGeneral->setObjectName(QStringLiteral("ListViewGeneral"));
  MakeReportStyle(ListViewGeneral);
  // These settings override MakeReportStyle for this list: rows can differ in height, and nothing
  // can be selected or focused.
  ListViewGeneral->setAlternatingRowColors(false);
  ListViewGeneral->setUniformRowHeights(false);
  ListViewGeneral->setSelectionMode(QAbstractItemView::NoSelection);
  ListViewGeneral->setFocusPolicy(Qt::NoFocus);
  ListViewGeneral->setHeaderLabels({QStringLiteral("Fields"), QStringLiteral("Values")});
  ListViewGeneral->setHeaderHidden(true);
  ListViewGeneral->header()->setSectionsClickable(false);
  ListViewGeneral->header()->setStretchLastSection(true);
  // The headings column stays at a fixed width and the values column stretches over the rest.
  ListViewGeneral->setColumnWidth(0, GeneralFieldsWidth);
  ListViewGeneral->setItemDelegate(new TGeneralListDelegate(ListViewGeneral));
  layout->addWidget(ListViewGeneral);
}

// ---------------------------------------------------------------------------------------

TInformationFrame::TInformationFrame(TFrameKind kind, QWidget* parent) : QWidget(parent), kind_(kind) {
  const bool software = kind == TFrameKind::Software;
  setObjectName(software ? QStringLiteral("FrameSoftwareInformation") : QStringLiteral("FrameHardwareInformation"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  pageControl_ = new QTabWidget(this);
  pageControl_->setObjectName(software ? QStringLiteral("TntPageControlSoftware") : QStringLiteral("TntPageControlHardware"));
  // The page control's own tab bar shows one row and scrolls; the rows of buttons above
  // it wrap instead, in the same order, one per page.
  pageControl_->tabBar()->hide();
  // Document mode keeps the page control's frame flat beneath the button rows.
  pageControl_->setDocumentMode(true);
  auto* tabRow = new QWidget(this);
  tabRow->setObjectName(software ? QStringLiteral("TabRowSoftware") : QStringLiteral("TabRowHardware"));
  // Zero spacing lets the buttons touch like tabs, and the rows wrap as the frame narrows.
  auto* flow = new TFlowLayout(tabRow, 0);
  for (const TCategoryTab& tab : CategoryTabs()) {
    if (tab.Frame != kind) continue;
    tabs_.push_back(&tab);
    // Pages and buttons are appended in the same loop, so page index, tabs_ position and
    // tabButtons_ position always agree.
    const int page = pageControl_->addTab(BuildPage(tab), QString::fromLatin1(tab.Caption));
    auto* button = new QToolButton(tabRow);
    button->setObjectName(QStringLiteral("TabButton") + QString::fromLatin1(tab.ViewName));
    button->setText(QString::fromLatin1(tab.Caption));
    button->setCheckable(true);
    // Auto-exclusive buttons in the same parent act as one group: checking one unchecks the one
    // checked before.
    button->setAutoExclusive(true);
    button->setFocusPolicy(Qt::TabFocus);
    // Each button captures its page index when it is created.
    connect(button, &QToolButton::clicked, this, [this, page] { pageControl_->setCurrentIndex(page); });
    flow->addWidget(button);
    tabButtons_.push_back(button);
  }
  connect(pageControl_, &QTabWidget::currentChanged, this, [this](int page) {
    if (QAbstractButton* button = TabButton(page)) button->setChecked(true);
  });
  // Checks the button of the page that is current after building, since currentChanged may not
  // fire for it.
  if (QAbstractButton* button = TabButton(pageControl_->currentIndex())) button->setChecked(true);
  layout->addWidget(tabRow);
  layout->addWidget(pageControl_, 1);
}

// The page index serves for both the page control and the buttons, which share one order.
void TInformationFrame::SetPageVisible(int page, bool visible) {
  pageControl_->setTabVisible(page, visible);
  if (QAbstractButton* button = TabButton(page)) button->setVisible(visible);
  // Hiding the current page moves the page control to another one; the buttons follow.
  if (QAbstractButton* button = TabButton(pageControl_->currentIndex())) button->setChecked(true);
}

// Returns null for an out-of-range index, including -1 when no page is current.
QAbstractButton* TInformationFrame::TabButton(int page) const {
  return page >= 0 && page < static_cast<int>(tabButtons_.size()) ? tabButtons_[static_cast<std::size_t>(page)] : nullptr;
}

// The view is created without a parent and is reparented when a layout or splitter takes it.
QTreeWidget* TInformationFrame::NewListView(const char* name, const QStringList& headers) {
  auto* view = new QTreeWidget;
  view->setObjectName(QString::fromLatin1(name));
  MakeReportStyle(view);
  view->setHeaderLabels(headers);
  view->header()->setSectionsClickable(true);
  view->header()->setStretchLastSection(true);
  view->header()->setSortIndicatorShown(false);
  connect(view->header(), &QHeaderView::sectionClicked, this,
          [this, view](int column) { ListViewColumnClick(view, column); });
  return view;
}

QWidget* TInformationFrame::BuildPage(const TCategoryTab& tab) {
  auto* page = new QWidget;
  page->setObjectName(QStringLiteral("TabSheet") + QString::fromLatin1(tab.ViewName));
  auto* layout = new QVBoxLayout(page);

  // Creates the entry for this category; each tab fills only the parts its shape has.
  TTabParts& parts = tabParts_[tab.Category];
  // A drivers tab is a single one-column list with no labels, no detail area and no side panel.
  if (tab.Shape == TTabShape::Drivers) {
    QTreeWidget* drivers = NewListView(tab.ViewName, {QStringLiteral("Name")});
    parts.View = drivers;
    layout->addWidget(drivers);
    return page;
  }
  if (!tab.Labels.empty()) layout->addWidget(NewLabelGroup(tab, page, parts.Labels));

  // The detail (or single) view, with the side panel at its right where the tab has one.
  QTreeWidget* view = NewListView(tab.ViewName, {QStringLiteral("Fields"), QStringLiteral("Values")});
  parts.View = view;
  view->setColumnWidth(0, DetailFieldsWidth);
  // The panel cannot be collapsed away by dragging; it is shown or hidden by DetailViewDblClick
  // only.
  auto* detailArea = new QSplitter(Qt::Horizontal);
  detailArea->setChildrenCollapsible(false);
  detailArea->addWidget(view);
  if (tab.PanelName != nullptr) {
    const QString x = QString::fromLatin1(tab.PanelName);
    auto* group = new QGroupBox(QString::fromLatin1(tab.Caption));
    group->setObjectName(QStringLiteral("GroupBoxHardware") + x);
    auto* groupLayout = new QVBoxLayout(group);
    auto* memo = new QPlainTextEdit(group);
    memo->setObjectName(QStringLiteral("TntMemoHardware") + x);
    memo->setReadOnly(true);
    memo->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    groupLayout->addWidget(memo);
    detailArea->addWidget(group);
    detailArea->setStretchFactor(0, 1);
    detailArea->setStretchFactor(1, 0);
    // Handle 1 is the one between the view and the panel, and it is hidden along with the panel
    // until a decodable row is double-clicked.
    detailArea->setSizes({600, SidePanelWidth});
    detailArea->handle(1)->setObjectName(QStringLiteral("SplitterHardware") + x);
    parts.Panel = group;
    parts.Memo = memo;
    parts.PanelHandle = detailArea->handle(1);
    group->hide();
    detailArea->handle(1)->hide();
    // The hint lists the decodable properties, and it is empty when there are none.
    view->setToolTip(SidePanelHint(tab));
    connect(view, &QTreeWidget::itemDoubleClicked, this, [this, view] { DetailViewDblClick(view); });
  }

  // A single view needs no instance list, so its detail area fills the page.
  if (tab.Shape == TTabShape::SingleView) {
    layout->addWidget(detailArea, 1);
    return page;
  }

  QStringList listHeaders{QStringLiteral("Key"), QStringLiteral("Name")};
  if (tab.HasSizeColumn) listHeaders << QStringLiteral("Size");
  QTreeWidget* list = NewListView(tab.ListName, listHeaders);
  parts.List = list;
  // The key column carries the entry's key for the detail operation; it stays out of sight.
  list->setColumnHidden(0, true);
  // With a Size column, the name stretches and the size column shrinks to fit its contents.
  if (tab.HasSizeColumn) {
    list->header()->setStretchLastSection(false);
    list->header()->setSectionResizeMode(1, QHeaderView::Stretch);
    list->header()->setSectionResizeMode(2, QHeaderView::ResizeToContents);
  }
  connect(list, &QTreeWidget::itemDoubleClicked, this, [this, list] { InstanceListDblClick(list); });

  auto* split = new QSplitter(Qt::Horizontal);
  split->setObjectName(QStringLiteral("Splitter") + QString::fromLatin1(tab.ListName));
  split->setChildrenCollapsible(false);
  split->addWidget(list);
  split->addWidget(detailArea);
  split->setStretchFactor(0, 0);
  split->setStretchFactor(1, 1);
  // Software lists start at 250 pixels and hardware lists at 150, with the detail area taking the
  // rest.
  const int listWidth = kind_ == TFrameKind::Software ? 250 : 150;
  split->setSizes({listWidth, 800});
  layout->addWidget(split, 1);
  return page;
}

// Returns null for categories that belong to the other frame.
const TInformationFrame::TTabParts* TInformationFrame::PartsOf(int category) const {
  const auto found = tabParts_.find(category);
  return found == tabParts_.end() ? nullptr : &found->second;
}

// A linear search over this frame's tabs, matching either the instance list or the view.
const TCategoryTab* TInformationFrame::TabOfView(const QTreeWidget* view) const {
  if (view == nullptr) return nullptr;
  for (const TCategoryTab* tab : tabs_) {
    const TTabParts* parts = PartsOf(tab->Category);
    if (parts != nullptr && (parts->List == view || parts->View == view)) return tab;
  }
  return nullptr;
}

// The sign of the locale-aware comparison is normalised to -1, 0 or 1, then flipped when the
// position is marked descending. A column outside SortDescending sorts ascending.
int TInformationFrame::CompareItems(const QTreeWidgetItem* a, const QTreeWidgetItem* b, int key) const {
  if (a == nullptr || b == nullptr) return 0;
  // Sub-item k sits in column k + 1; text() of a column the item lacks is empty.
  const int column = key + 1;
  const int result = QString::localeAwareCompare(a->text(column), b->text(column));
  const int sign = result < 0 ? -1 : (result > 0 ? 1 : 0);
  const bool descending = column >= 0 && column < static_cast<int>(SortDescending.size()) &&
                          SortDescending[static_cast<std::size_t>(column)];
  return descending ? -sign : sign;
}

// Columns outside SortDescending are ignored, so they neither sort nor toggle anything.
void TInformationFrame::ListViewColumnClick(QTreeWidget* view, int column) {
  if (view == nullptr || column < 0 || column >= static_cast<int>(SortDescending.size())) return;
  std::vector<QTreeWidgetItem*> items;
  while (view->topLevelItemCount() > 0) items.push_back(view->takeTopLevelItem(0));
  // The stable sort keeps equal rows in their previous order, so sorting one column after another
  // keeps the earlier order within ties. Passing column - 1 makes CompareItems read the clicked
  // column itself.
  std::stable_sort(items.begin(), items.end(), [this, column](const QTreeWidgetItem* a, const QTreeWidgetItem* b) {
    return CompareItems(a, b, column - 1) < 0;
  });
  for (QTreeWidgetItem* item : items) view->addTopLevelItem(item);
  // Read by the comparison above before it changes: the next click on this position, in
  // any view of the frame, sorts the other way.
  SortDescending[static_cast<std::size_t>(column)] = !SortDescending[static_cast<std::size_t>(column)];
}

// Does nothing without a selection, without a detailRequest_ callback, or when the row lacks
// category and instance data.
void TInformationFrame::InstanceListDblClick(QTreeWidget* list) {
  if (list == nullptr) return;
  const QList<QTreeWidgetItem*> selected = list->selectedItems();
  if (selected.isEmpty() || detailRequest_ == nullptr) return;
  int category = -1;
  int instance = 0;
  if (!InstanceOfItem(selected.first(), category, instance)) return;
  detailRequest_(category, instance);
}

void TInformationFrame::DetailViewDblClick(QTreeWidget* view) {
  if (view == nullptr) return;
  const TCategoryTab* tab = TabOfView(view);
  // Only views of tabs with a side panel react, which excludes instance lists and drivers lists.
  if (tab == nullptr || tab->PanelName == nullptr) return;
  const QList<QTreeWidgetItem*> selected = view->selectedItems();
  if (selected.isEmpty()) return;
  const TTabParts* parts = PartsOf(tab->Category);
  if (parts == nullptr || parts->Panel == nullptr || parts->Memo == nullptr || parts->PanelHandle == nullptr) return;
  QGroupBox* group = parts->Panel;
  QPlainTextEdit* memo = parts->Memo;
  QSplitterHandle* splitter = parts->PanelHandle;

  const QTreeWidgetItem* row = selected.first();
  // Column 0 of a detail row holds the property name, which is also matched against the decodable
  // list.
  const QString property = row->text(0);
  const std::string className = ClassNameOfTab(*tab);
  const std::vector<std::string> properties = SidePanelProperties(*tab);
  const bool listed = std::find(properties.begin(), properties.end(), property.toStdString()) != properties.end();
  // A row whose property has no decoder hides both the panel and its handle.
  if (!listed) {
    group->hide();
    splitter->hide();
    return;
  }
  group->show();
  // The panel's title changes from the tab caption to the property name.
  group->setTitle(property);
  QStringList subItems;
  for (int column = 1; column < row->columnCount(); ++column) subItems << row->text(column);
  // All value columns are joined with line breaks and then trimmed at both ends.
  const QString value = TrimBlanksAndControlChars(subItems.join(QLatin1Char('\n')));
  const std::optional<std::string> decoded =
      DecodeForMemo(className, property.toStdString(), value.toStdString());
  // When decoding gives nothing, the memo is cleared.
  QString text = QString::fromStdString(decoded.value_or(std::string()));
  memo->setPlainText(text.replace(QLatin1String("\r\n"), QLatin1String("\n")));
  splitter->show();
}

// ---------------------------------------------------------------------------------------

TFrameSoftwareInformation::TFrameSoftwareInformation(QWidget* parent)
    : TInformationFrame(TFrameKind::Software, parent) {}

// The hardware frame differs from the software one only in the kind passed up, which selects its
// tabs, names and list width.
TFrameHardwareInformation::TFrameHardwareInformation(QWidget* parent)
    : TInformationFrame(TFrameKind::Hardware, parent) {}

}  // namespace tallyvane::desktop
