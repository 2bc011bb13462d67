// How the inventory core reports a failure to the user: a modal box in the desktop
// program, nothing in the service program (which only logs).
#pragma once

#include <string>

#include "foundation/user_hooks.h"

namespace tallyvane {

// Shows the box through the program's hook, unless this is the service program. Any
// thread: from a thread other than the main thread the box is posted to the main thread.
void ShowCoreMessageBox(MessageBoxKind kind, const std::string& text);

}  // namespace tallyvane
