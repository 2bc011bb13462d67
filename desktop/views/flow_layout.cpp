/*
 * Lays out the visible items in rows that wrap when the next item would not fit. setGeometry
 * places the items and heightForWidth measures them, and both use the same Arrange pass, so the
 * height Qt reserves matches the rows that are actually drawn.
 */
#include "desktop/views/flow_layout.h"

#include <QWidget>
#include <algorithm>

namespace tallyvane::desktop {

TFlowLayout::TFlowLayout(QWidget* parent, int spacing) : QLayout(parent), spacing_(spacing) {
  setContentsMargins(0, 0, 0, 0);
}

// The layout owns its items, so each one is taken out and deleted.
TFlowLayout::~TFlowLayout() {
  while (QLayoutItem* item = takeAt(0)) delete item;
}

void TFlowLayout::addItem(QLayoutItem* item) { items_.append(item); }
int TFlowLayout::count() const { return static_cast<int>(items_.size()); }
QLayoutItem* TFlowLayout::itemAt(int index) const { return index >= 0 && index < items_.size() ? items_.at(index) : nullptr; }
QLayoutItem* TFlowLayout::takeAt(int index) { return index >= 0 && index < items_.size() ? items_.takeAt(index) : nullptr; }
Qt::Orientations TFlowLayout::expandingDirections() const { return {}; }
bool TFlowLayout::hasHeightForWidth() const { return true; }
int TFlowLayout::heightForWidth(int width) const { return Arrange(QRect(0, 0, width, 0), false); }

// The width of the widest item and the height of the tallest item, plus margins. Any single item
// must fit, and wrapping handles the rest.
QSize TFlowLayout::minimumSize() const {
  QSize size;
  for (const QLayoutItem* item : items_) {
    if (!item->isEmpty()) size = size.expandedTo(item->minimumSize());
  }
  const QMargins margins = contentsMargins();
  return size + QSize(margins.left() + margins.right(), margins.top() + margins.bottom());
}

QSize TFlowLayout::sizeHint() const { return minimumSize(); }

void TFlowLayout::setGeometry(const QRect& rect) {
  QLayout::setGeometry(rect);
  Arrange(rect, true);
}

int TFlowLayout::Arrange(const QRect& rect, bool apply) const {
  const QRect area = rect.marginsRemoved(contentsMargins());
  int x = area.x();
  int y = area.y();
  int rowHeight = 0;
  for (QLayoutItem* item : items_) {
    if (item->isEmpty()) continue;  // a hidden tab takes no place
    const QSize hint = item->sizeHint();
    // The x > area.x() test keeps at least one item in each row, so an item wider than the area
    // gets a row of its own. For example, with width 100 and spacing 0, items 60 and 50 wrap,
    // since 60+50 > 100.
    if (x > area.x() && x + hint.width() > area.right() + 1) {
      x = area.x();
      y += rowHeight + spacing_;
      rowHeight = 0;
    }
    if (apply) item->setGeometry(QRect(QPoint(x, y), hint));
    x += hint.width() + spacing_;
    rowHeight = std::max(rowHeight, hint.height());
  }
  const QMargins margins = contentsMargins();
  // Measured from the rect's top: the top margin is already in y through area, and the bottom
  // margin is added here.
  return y + rowHeight - rect.y() + margins.bottom();
}

}  // namespace tallyvane::desktop
