// The tray menu TntPopupMenuWin, painted by our own code: each item is filled from x = 25
// in the highlight or the menu colour with its text on one line, and the Close item adds
// the green side bar along the menu's left edge with the home-page address running
// upwards. It is also the main window's context menu.
#pragma once

#include <QColor>
#include <QMenu>
#include <QRect>
#include <QString>

class QPainter;
class QPalette;

namespace tallyvane::desktop {

// Where an item's fill starts; the strip left of it belongs to the side bar.
inline constexpr int TrayItemLeft = 25;
// The side bar: the rectangle (0, 0)-(20, 170), Delphi colour 2933260 (0x002CC20C:
// red 12, green 194, blue 44), the address drawn from (2, 155) upwards.
inline constexpr int TraySideBarWidth = 20;
inline constexpr int TraySideBarHeight = 170;
inline constexpr int TraySideBarTextLeft = 2;
inline constexpr int TraySideBarTextBottom = 155;
inline const QColor TraySideBarColour{12, 194, 44};
// The Close item's measure.
inline constexpr int TrayExitItemWidth = 150;
inline constexpr int TrayExitItemHeight = 20;

// One item's drawing (the same rule for the seven draw handlers, which differ only in
// their text): the fill from TrayItemLeft in the highlight colour when selected, else the
// menu colour, and the text vertically centred on one line. A disabled item (Hide without
// a tray) is never highlighted and its text takes the palette's disabled colour.
void DrawTrayItem(QPainter& canvas, const QRect& itemRect, const QString& text, bool selected,
                  const QPalette& palette, bool enabled = true);
// DrawTrayMenuSideBar: the green bar and the home-page address in bold 7-point white
// Tahoma (two pixels taller than its natural height), turned to run upwards. The menu is
// hardly taller than the bar, so the address is shown as a person reads it (without
// "https://" and the closing "/"), and where the face is still too wide (another face
// stands in for Tahoma), the text is made smaller until it fits the bar from y = 155 up to
// its top: the address is never cut.
void DrawTrayMenuSideBar(QPainter& canvas);
// The address as the side bar shows it.
QString SideBarAddressText();
// The room the address has along the bar, in pixels.
inline constexpr int TraySideBarTextRoom = TraySideBarTextBottom - 2;

class TTrayPopupMenu : public QMenu {
  Q_OBJECT

 public:
  explicit TTrayPopupMenu(QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent* event) override;
};

}  // namespace tallyvane::desktop
