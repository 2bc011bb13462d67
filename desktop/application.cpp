#include "desktop/application.h"

#include <exception>
#include <string>

#include "core/base/daily_log.h"
#include "foundation/messages.h"

namespace tallyvane::desktop {

TApplication::TApplication(int& argc, char** argv) : QApplication(argc, argv) {}

bool TApplication::notify(QObject* receiver, QEvent* event) {
  try {
    return QApplication::notify(receiver, event);
  } catch (...) {
    ApplicationEventsException();
    return false;
  }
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
