#include "desktop/tray_menu.h"

#include <QFontMetrics>
#include <QPaintEvent>
#include <QPainter>
#include <QPalette>
#include <QProxyStyle>
#include <QStyleOptionMenuItem>

#include <cstring>

#include "foundation/messages.h"

namespace tallyvane::desktop {

namespace {

constexpr const char* TrayExitName = "TrayExit";
constexpr const char* SideBarFontFace = "Tahoma";
constexpr int SideBarFontPoints = 7;
constexpr int SideBarSmallestPixels = 8;

// TrayExitMeasureItem: the Close item is 150 x 20; the other items keep the style's size.
// QMenu sizes its items through the style alone, so the menu carries this proxy; the item
// is known by the text the menu hands to the style, which is the action's.
class TTrayMenuStyle : public QProxyStyle {
 public:
  QSize sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& size,
                         const QWidget* widget) const override {
    const QSize natural = QProxyStyle::sizeFromContents(type, option, size, widget);
    if (type != CT_MenuItem || widget == nullptr) return natural;
    const auto* item = qstyleoption_cast<const QStyleOptionMenuItem*>(option);
    if (item == nullptr || item->menuItemType == QStyleOptionMenuItem::Separator) return natural;
    for (const QAction* action : widget->actions()) {
      if (action->objectName() == TrayExitName && action->text() == item->text) {
        return {TrayExitItemWidth, TrayExitItemHeight};
      }
    }
    return natural;
  }
};

}  // namespace

QString SideBarAddressText() {
  QString address = QString::fromLatin1(HomePageAddress);
  for (const char* scheme : {"https://", "http://"}) {
    if (address.startsWith(QLatin1String(scheme))) address.remove(0, int(std::strlen(scheme)));
  }
  while (address.endsWith('/')) address.chop(1);
  return address;
}

void DrawTrayItem(QPainter& canvas, const QRect& itemRect, const QString& text, bool selected,
                  const QPalette& palette, bool enabled) {
  QRect area = itemRect;
  area.setLeft(TrayItemLeft);
  const bool highlighted = selected && enabled;
  canvas.fillRect(area, highlighted ? palette.color(QPalette::Highlight) : palette.color(QPalette::Window));
  if (!enabled) {
    canvas.setPen(palette.color(QPalette::Disabled, QPalette::WindowText));
  } else {
    canvas.setPen(highlighted ? palette.color(QPalette::HighlightedText) : palette.color(QPalette::WindowText));
  }
  canvas.drawText(area, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine | Qt::TextDontClip, text);
}

void DrawTrayMenuSideBar(QPainter& canvas) {
  canvas.save();
  canvas.fillRect(QRect(0, 0, TraySideBarWidth, TraySideBarHeight), TraySideBarColour);
  QFont font(SideBarFontFace);
  font.setPointSize(SideBarFontPoints);
  font.setBold(true);
  // The turned copy is two pixels taller than the face's natural height at 7 points.
  font.setPixelSize(QFontMetrics(font).height() + 2);
  const QString address = SideBarAddressText();
  while (font.pixelSize() > SideBarSmallestPixels && QFontMetrics(font).horizontalAdvance(address) > TraySideBarTextRoom) {
    font.setPixelSize(font.pixelSize() - 1);
  }
  canvas.setFont(font);
  canvas.setPen(Qt::white);
  // The text's top-left corner sits at (2, 155) and the text runs upwards from there, so
  // its glyphs stand to the right of x = 2.
  canvas.translate(TraySideBarTextLeft, TraySideBarTextBottom);
  canvas.rotate(-90);
  // Still too long at the smallest size: the end gives way, not the start.
  canvas.drawText(QPoint(0, QFontMetrics(font).ascent()),
                  QFontMetrics(font).elidedText(address, Qt::ElideRight, TraySideBarTextRoom));
  canvas.restore();
}

TTrayPopupMenu::TTrayPopupMenu(QWidget* parent) : QMenu(parent) {
  setObjectName("TntPopupMenuWin");
  auto* style = new TTrayMenuStyle;
  style->setParent(this);
  setStyle(style);
}

void TTrayPopupMenu::paintEvent(QPaintEvent* event) {
  QPainter canvas(this);
  canvas.setClipRegion(event->region());
  canvas.fillRect(rect(), palette().color(QPalette::Window));
  bool hasExit = false;
  for (QAction* action : actions()) {
    if (!action->isVisible()) continue;
    const QRect itemRect = actionGeometry(action);
    if (action->isSeparator()) {
      // The separators are the style's.
      QStyleOptionMenuItem option;
      initStyleOption(&option, action);
      option.rect = itemRect;
      style()->drawControl(QStyle::CE_MenuItem, &option, &canvas, this);
      continue;
    }
    DrawTrayItem(canvas, itemRect, action->text(), action == activeAction(), palette(), action->isEnabled());
    if (action->objectName() == TrayExitName) hasExit = true;
  }
  // The Close item brings the side bar. It is painted on every paint, not only when the
  // Close item itself is repainted, since a repainted item above it covers the bar's strip.
  if (hasExit) DrawTrayMenuSideBar(canvas);
}

}  // namespace tallyvane::desktop
