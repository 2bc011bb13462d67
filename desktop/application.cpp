#include "desktop/application.h"

#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QWidget>

#include <exception>
#include <string>

#include "core/base/daily_log.h"
#include "foundation/messages.h"

namespace tallyvane::desktop {

TApplication::TApplication(int& argc, char** argv) : QApplication(argc, argv) {}

bool TApplication::notify(QObject* receiver, QEvent* event) {
  try {
    // The key reaches the window first and then the widget that has the keyboard.
    if (event->type() == QEvent::KeyPress && receiver->isWidgetType() &&
        IsContextMenuKey(*static_cast<QKeyEvent*>(event)) &&
        RequestContextMenuByKeyboard(static_cast<QWidget*>(receiver))) {
      return true;
    }
    return QApplication::notify(receiver, event);
  } catch (...) {
    ApplicationEventsException();
    return false;
  }
}

bool IsContextMenuKey(const QKeyEvent& key) {
  return key.type() == QEvent::KeyPress && key.key() == Qt::Key_F10 && !key.isAutoRepeat() &&
         (key.modifiers() & ~Qt::KeypadModifier) == Qt::ShiftModifier;
}

bool RequestContextMenuByKeyboard(QWidget* widget) {
  if (widget == nullptr || !widget->isEnabled()) return false;
  for (const QWidget* part = widget; part != nullptr; part = part->parentWidget()) {
    if (part->inherits("QWebEngineView")) return false;
  }
  // Where the platform puts the Menu key's request: the input cursor's middle (an item
  // view's current item), else the widget's.
  const QPoint at = widget->inputMethodQuery(Qt::ImCursorRectangle).toRect().center();
  QContextMenuEvent request(QContextMenuEvent::Keyboard, at, widget->mapToGlobal(at), Qt::NoModifier);
  // Unanswered, it goes on to the parents, as a request of the Menu key does.
  QApplication::sendEvent(widget, &request);
  return true;
}

void ApplicationEventsException() {
  std::string message = "unknown error";
  try {
    throw;
  } catch (const std::exception& e) {
    message = e.what();
  } catch (...) {
  }
  WriteLog(UnhandledErrorText + " : " + message, LogLevelError);
}

}  // namespace tallyvane::desktop
