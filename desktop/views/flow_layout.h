// A layout that places its items in rows, left to right, and starts a new row when the
// next item would not fit: the tab row of the information frames, which holds up to 28
// tabs, wraps onto several lines instead of hiding most of them behind scroll arrows.
#pragma once

#include <QLayout>
#include <QList>

namespace tallyvane::desktop {

class TFlowLayout : public QLayout {
 public:
  explicit TFlowLayout(QWidget* parent = nullptr, int spacing = 2);
  ~TFlowLayout() override;

  void addItem(QLayoutItem* item) override;
  int count() const override;
  QLayoutItem* itemAt(int index) const override;
  QLayoutItem* takeAt(int index) override;
  Qt::Orientations expandingDirections() const override;
  bool hasHeightForWidth() const override;
  int heightForWidth(int width) const override;
  QSize minimumSize() const override;
  QSize sizeHint() const override;
  void setGeometry(const QRect& rect) override;

 private:
  // Places the visible items in `rect` (only measures when `apply` is false); the height used.
  int Arrange(const QRect& rect, bool apply) const;

  QList<QLayoutItem*> items_;
  int spacing_;
};

}  // namespace tallyvane::desktop
