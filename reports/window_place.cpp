#include "reports/window_place.h"

#include <QGuiApplication>
#include <QLayout>
#include <QScreen>
#include <QWidget>

#include <algorithm>

namespace tallyvane::reports {

namespace {

using TPlaceRule = TReachablePlace (*)(const QRect&, const QSize&, const QSize&, const QRect&);

const QScreen* ScreenOf(const QWidget& window) {
  if (const QScreen* screen = window.screen()) return screen;
  return QGuiApplication::primaryScreen();
}

// The frame minus the client. Until the window manager has framed a window (it does so
// once the window is mapped, after its first show event), the window's frame is taken to
// be as large as that of the window it belongs to.
QSize FrameExtra(const QWidget& window) {
  const QSize extra = window.frameGeometry().size() - window.size();
  if (!extra.isNull() || window.parentWidget() == nullptr) return extra;
  const QWidget* owner = window.parentWidget()->window();
  return owner->frameGeometry().size() - owner->size();
}

void PlaceWindow(QWidget& window, TPlaceRule rule) {
  if (ScreenOf(window) == nullptr) return;
  const QSize layoutMinimum = window.layout() ? window.layout()->minimumSize() : window.minimumSize();
  const QSize frameExtra = FrameExtra(window);
  const QRect frame(window.frameGeometry().topLeft(), window.size() + frameExtra);
  const TReachablePlace place = rule(frame, frameExtra, layoutMinimum, AvailableArea(window));
  window.setMinimumSize(place.MinimumSize);
  if (place.Size != window.size()) window.resize(place.Size);
  if (place.FrameTopLeft != window.frameGeometry().topLeft()) window.move(place.FrameTopLeft);
}

}  // namespace

TReachablePlace ReachablePlace(const QRect& frame, const QSize& frameExtra, const QSize& layoutMinimum,
                               const QRect& area) {
  TReachablePlace place;
  place.FrameTopLeft =
      QPoint(std::clamp(frame.left(), area.left(), area.right()), std::clamp(frame.top(), area.top(), area.bottom()));
  place.MinimumSize = layoutMinimum.boundedTo((area.size() - frameExtra).expandedTo(QSize(1, 1)));
  place.Size = frame.size() - frameExtra;
  return place;
}

TReachablePlace FittedPlace(const QRect& frame, const QSize& frameExtra, const QSize& layoutMinimum,
                            const QRect& area) {
  TReachablePlace place = ReachablePlace(frame, frameExtra, layoutMinimum, area);
  place.Size = place.Size.boundedTo(area.size() - frameExtra).expandedTo(place.MinimumSize);
  const QSize whole = place.Size + frameExtra;
  place.FrameTopLeft =
      QPoint(std::clamp(frame.left(), area.left(), std::max(area.left(), area.right() + 1 - whole.width())),
             std::clamp(frame.top(), area.top(), std::max(area.top(), area.bottom() + 1 - whole.height())));
  return place;
}

QRect AvailableArea(const QWidget& window) {
  const QScreen* screen = ScreenOf(window);
  return screen ? screen->availableGeometry() : QRect();
}

void KeepWindowReachable(QWidget& window) { PlaceWindow(window, ReachablePlace); }
void FitWindowToScreen(QWidget& window) { PlaceWindow(window, FittedPlace); }

}  // namespace tallyvane::reports
