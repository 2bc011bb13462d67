// How the inventory core reports a failure to the user: a modal box in the desktop
// program, nothing in the service program (which only logs).
#pragma once

#include <string>

#include "foundation/user_hooks.h"

namespace tallyvane {

// Shows the box through the program's hook, unless this is the service program. Any
// thread: from a thread other than the main thread the box is posted to the main thread.
void ShowCoreMessageBox(MessageBoxKind kind, const std::string& text);

// A failure told where it is seen: the box (as ShowCoreMessageBox) and then the same text
// in the daily log at `level` (no line for a level of 0 or less, as when the log itself
// is what failed).
void ReportFailure(MessageBoxKind kind, const std::string& text, int level);

// The same for a numbered text with the failure's own description: the box shows the
// text, " : " and the description; the log line holds the numbered text alone.
void ReportFailure(MessageBoxKind kind, const char* text, const std::string& description, int level);

}  // namespace tallyvane
