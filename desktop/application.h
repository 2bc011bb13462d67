// The application object: QApplication with the program's last-resort exception handler.
#pragma once

#include <QApplication>

namespace tallyvane::desktop {

// An exception that escapes an event or slot handler on the main thread ends up in
// notify(): it is logged at level 5 after the unhandled-error text, no box is shown, and
// the program goes on with the next event.
class TApplication : public QApplication {
 public:
  TApplication(int& argc, char** argv);
  bool notify(QObject* receiver, QEvent* event) override;
};

// The logging part of notify(), for the exception being handled now.
void ApplicationEventsException();

}  // namespace tallyvane::desktop
