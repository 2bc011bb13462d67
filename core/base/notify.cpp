#include "core/base/notify.h"

#include "core/base/daily_log.h"
#include "core/base/globals.h"
#include "foundation/messages.h"

namespace tallyvane {

namespace {

// The box first, then the log line. The box says that its text is logged already, so a
// box that runs only once boxes are unattended (posted from another thread) is not
// logged a second time.
void ReportBoxAndLine(MessageBoxKind kind, const std::string& boxText, const std::string& logText, int level) {
  if (level <= 0) {
    ShowCoreMessageBox(kind, boxText, UnattendedText::NotLoggable);
    return;
  }
  if (BoxesUnattended() && CurrentProgramBuild != ProgramBuild::Service) {
    // Nobody reads the box: the log keeps all it would have said.
    WriteLog(boxText, level);
    ShowCoreMessageBox(kind, boxText, UnattendedText::LoggedByCaller);
    return;
  }
  ShowCoreMessageBox(kind, boxText, UnattendedText::LoggedByCaller);
  WriteLog(logText, level);
}

}  // namespace

void ShowCoreMessageBox(MessageBoxKind kind, const std::string& text, UnattendedText unattended) {
  if (CurrentProgramBuild == ProgramBuild::Service) return;
  if (unattended == UnattendedText::LogInstead && BoxesUnattended()) {
    // The log takes a line from any thread: written here, a connection thread's line is not
    // posted to a main thread whose loop may have ended.
    WriteLog(text, LogLevelOfBox(kind));
    unattended = UnattendedText::LoggedByCaller;
  }
  ShowMessageBox(kind, text, unattended);
}

void ReportFailure(MessageBoxKind kind, const std::string& text, int level) {
  ReportBoxAndLine(kind, text, text, level);
}

void ReportFailure(MessageBoxKind kind, const char* text, const std::string& description, int level) {
  ReportBoxAndLine(kind, WithDescription(text, description), text, level);
}

}  // namespace tallyvane
