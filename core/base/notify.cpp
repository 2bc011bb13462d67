#include "core/base/notify.h"

#include "core/base/daily_log.h"
#include "core/base/globals.h"
#include "foundation/messages.h"

namespace tallyvane {

void ShowCoreMessageBox(MessageBoxKind kind, const std::string& text) {
  if (CurrentProgramBuild == ProgramBuild::Service) return;
  ShowMessageBox(kind, text);
}

void ReportFailure(MessageBoxKind kind, const std::string& text, int level) {
  ShowCoreMessageBox(kind, text);
  if (level > 0) WriteLog(text, level);
}

void ReportFailure(MessageBoxKind kind, const char* text, const std::string& description, int level) {
  ShowCoreMessageBox(kind, WithDescription(text, description));
  if (level > 0) WriteLog(text, level);
}

}  // namespace tallyvane
