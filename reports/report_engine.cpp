#include "reports/report_engine.h"

#include <QWebEngineProfile>
#include <QtGlobal>

#include <unistd.h>

namespace tallyvane::reports {

void StartReportEngine() {
  // The engine's renderer runs in a process of its own, sandboxed by the kernel; that
  // sandbox cannot start for the root user, so only then it is left off. The engine reads
  // this once, as it starts.
  if (::geteuid() == 0 && !qEnvironmentVariableIsSet("QTWEBENGINE_DISABLE_SANDBOX")) {
    qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
  }
  // The default profile, which the report view's page uses, starts the engine.
  QWebEngineProfile::defaultProfile();
}

}  // namespace tallyvane::reports
