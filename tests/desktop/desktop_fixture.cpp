/*
 * Builds today's log and day-document paths under the install folder and reads the log, giving an
 * empty string when it does not exist yet; ProcessUntil polls a condition while pumping Qt events.
 */
#include "tests/desktop/desktop_fixture.h"

#include <QThread>

#include "foundation/date_format.h"

namespace tallyvane::desktop::test_support {

std::string DesktopTest::TodayLog() const { return Install() + "/log/system_" + FormatDate(Now()) + ".log"; }

std::string DesktopTest::LogText() const {
  return std::filesystem::exists(TodayLog()) ? tallyvane::test_support::ReadFile(TodayLog()) : std::string();
}

std::string DesktopTest::TodayDocument() const { return Install() + "/report/TalVane_" + FormatDate(Now()) + ".xml"; }

bool DesktopTest::ProcessUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    // The condition is tested before the deadline, so one that already holds returns true even
    // with a zero limit.
    if (std::chrono::steady_clock::now() > deadline) return false;
    // Each pass runs events for up to 20 ms, then sleeps 5 ms before testing again.
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QThread::msleep(5);
  }
  return true;
}

}  // namespace tallyvane::desktop::test_support
