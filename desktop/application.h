// The application object: QApplication with the program's last-resort exception handler.
#pragma once

#include <QApplication>

class QKeyEvent;

namespace tallyvane::desktop {

// An exception that escapes an event or slot handler on the main thread ends up in
// notify(): it is logged at level 5 after the unhandled-error text, no box is shown, and
// the program goes on with the next event.
//
// Shift+F10 opens the context menu of the widget that has the keyboard, as the Menu key
// does (the platform turns only the Menu key into a context menu request).
class TApplication : public QApplication {
 public:
  TApplication(int& argc, char** argv);
  bool notify(QObject* receiver, QEvent* event) override;
};

// Whether `key` is the key combination that opens a context menu besides the Menu key:
// Shift+F10, pressed (not repeated).
bool IsContextMenuKey(const QKeyEvent& key);
// Sends `widget` the context menu request the Menu key gives it (reason Keyboard, at its
// input cursor, else its middle); true when the request was sent. A browser view is
// left alone: it opens its menu from the keys themselves, Shift+F10 among them.
bool RequestContextMenuByKeyboard(QWidget* widget);

// The logging part of notify(), for the exception being handled now.
void ApplicationEventsException();

}  // namespace tallyvane::desktop
