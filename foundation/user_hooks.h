// How shared code reaches the user and the program without knowing which program it is
// in. Each program sets the hooks it has: the desktop shows real boxes and a status bar;
// the service leaves the box empty so shared operations only log. Unset hooks do nothing.
#pragma once

#include <functional>
#include <string>

namespace tallyvane {

enum class MessageBoxKind { Information, Warning, Error };

struct UserHooks {
  // A modal box with one OK button.
  std::function<void(MessageBoxKind, const std::string&)> ShowMessageBox;
  // Asks the program to end (it ends once control returns to its main loop).
  std::function<void()> RequestProgramEnd;
  // A status text for the main window's status bar.
  std::function<void(const std::string&)> ShowStatusText;
  // One line for the daily log, (message, level). Lets layers below the core log.
  std::function<void(const std::string&, int)> WriteLog;
};

// The process-wide hooks. Set them at start, before any other thread runs.
UserHooks& Hooks();

void ShowMessageBox(MessageBoxKind kind, const std::string& text);
void RequestProgramEnd();
void ShowStatusText(const std::string& text);
void LogThroughHook(const std::string& message, int level);

}  // namespace tallyvane
