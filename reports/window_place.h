// Where a top-level window goes on the screen it is on, so that the user can reach its
// title bar and its buttons: the main window and the report window share it.
#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>

class QWidget;

namespace tallyvane::reports {

// Where a window's frame goes and the sizes it takes on a screen whose available area is
// `area`: `frame` is its frame now, `frameExtra` the frame minus the client, and
// `layoutMinimum` the least client size its layout asks for, bounded by what the area
// holds besides the frame.
struct TReachablePlace {
  QPoint FrameTopLeft;
  QSize MinimumSize;
  // The client size.
  QSize Size;
};

// The frame's top-left corner moved into `area`; the size stays (a saved size larger than
// the screen is the user's own).
TReachablePlace ReachablePlace(const QRect& frame, const QSize& frameExtra, const QSize& layoutMinimum,
                               const QRect& area);

// The size bounded by what `area` holds besides the frame, and the frame moved so that
// the whole of it lies within `area`.
TReachablePlace FittedPlace(const QRect& frame, const QSize& frameExtra, const QSize& layoutMinimum, const QRect& area);

// The available area of the screen `window` is on (the primary one while it has none).
QRect AvailableArea(const QWidget& window);

// Applies ReachablePlace or FittedPlace to a top-level window on the available area of
// its screen: the minimum size, the size and the frame's place. Nothing without a screen.
void KeepWindowReachable(QWidget& window);
void FitWindowToScreen(QWidget& window);

}  // namespace tallyvane::reports
