#include "core/base/notify.h"

#include "core/base/globals.h"

namespace tallyvane {

void ShowCoreMessageBox(MessageBoxKind kind, const std::string& text) {
  if (CurrentProgramBuild == ProgramBuild::Service) return;
  ShowMessageBox(kind, text);
}

}  // namespace tallyvane
