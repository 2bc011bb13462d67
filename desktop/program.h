// The desktop program block: folder checks, the single-instance guard, the main window,
// the splash window and the message loop, in that order.
#pragma once

#include <memory>
#include <string>

#include "desktop/form_menu.h"
#include "desktop/single_instance.h"
#include "foundation/user_hooks.h"

class QMessageBox;

namespace tallyvane::desktop {

inline constexpr const char* ApplicationTitle = "Tallyvane";
inline constexpr const char* DesktopFileName = "tallyvane";
inline constexpr int SplashDuration = 5000;  // ms the splash window holds the start

// The install folder, then the log, conf, report and template folders and the help
// file, each failure with its box and log line. False when the program must end.
bool CheckStartFolders();

// Takes the single-instance lock; when another instance of this user holds it, asks that
// one to show its window, shows the information box and returns false (nothing is logged).
bool AcquireSingleInstance(TSingleInstanceGuard& guard);
// While `guard` holds the lock, a second start shows `form` (from the tray, minimised or
// behind other windows) and brings it to the front. False when it cannot listen (logged).
bool ShowOnSecondStart(TSingleInstanceGuard& guard, TFormMenu& form);

// The program's user hooks: Qt message boxes (their text also goes to standard error, so
// a run without a screen still says why it stopped), queued calls to the main thread,
// the end request, and the status text of the main window while it exists.
void InstallDesktopHooks();
// The box the message-box hook shows (modal, by exec()): its text as plain text.
std::unique_ptr<QMessageBox> NewMessageBox(MessageBoxKind kind, const std::string& text);
// The parent of a message box: the window that raised it (the modal dialog or the active
// window), else the main window.
QWidget* MessageBoxParent();
void RemoveDesktopHooks();

// The whole run; the result is the exit status.
int RunDesktopProgram(int argc, char** argv);

}  // namespace tallyvane::desktop
