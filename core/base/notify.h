// How the inventory core reports a failure to the user: a modal box in the desktop
// program, nothing in the service program (which only logs).
#pragma once

#include <string>

#include "foundation/user_hooks.h"

namespace tallyvane {

// Shows the box through the program's hook, unless this is the service program. Any
// thread: from a thread other than the main thread the box is posted to the main thread.
// While boxes are unattended the text goes where `unattended` says (foundation/user_hooks.h).
void ShowCoreMessageBox(MessageBoxKind kind, const std::string& text,
                        UnattendedText unattended = UnattendedText::LogInstead);

// A failure told where it is seen: the box (as ShowCoreMessageBox) and then the same text
// in the daily log at `level` (no line for a level of 0 or less, as when the log itself
// is what failed).
void ReportFailure(MessageBoxKind kind, const std::string& text, int level);

// The same for a numbered text with the failure's own description: the box shows the
// text, " : " and the description; the log line holds the numbered text alone.
//
// While boxes are unattended (a stop nobody watches) the line in the log is the box's
// whole text, the description with it, and there is no box.
void ReportFailure(MessageBoxKind kind, const char* text, const std::string& description, int level);

}  // namespace tallyvane
