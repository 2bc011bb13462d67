#include "foundation/user_hooks.h"

namespace tallyvane {

UserHooks& Hooks() {
  static UserHooks hooks;
  return hooks;
}

void ShowMessageBox(MessageBoxKind kind, const std::string& text) {
  if (Hooks().ShowMessageBox) Hooks().ShowMessageBox(kind, text);
}

void RequestProgramEnd() {
  if (Hooks().RequestProgramEnd) Hooks().RequestProgramEnd();
}

void ShowStatusText(const std::string& text) {
  if (Hooks().ShowStatusText) Hooks().ShowStatusText(text);
}

void LogThroughHook(const std::string& message, int level) {
  if (Hooks().WriteLog) Hooks().WriteLog(message, level);
}

}  // namespace tallyvane
