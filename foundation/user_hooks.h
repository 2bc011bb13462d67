// How shared code reaches the user and the program without knowing which program it is
// in. Each program sets the hooks it has: the desktop shows real boxes and a status bar;
// the service leaves the box empty so shared operations only log. Unset hooks do nothing.
//
// Threads: the box, end-request, status-text and log hooks run on the main thread only
// (the thread that runs main()), because the desktop's are Qt calls that must stay on the
// GUI thread. The call functions below keep that rule for their callers: on the main
// thread they call the hook at once; on any other thread they hand the call to the
// PostToMainThread hook, which queues it on the main thread, so it runs there later and
// in the order it was made. Without a post hook a call from another thread is dropped,
// never run on the wrong thread. PostToMainThread itself may be called from any thread.
//
// Set the hooks at start, before any other thread runs, and clear them only after every
// other thread has ended: the hooks object itself is not locked.
#pragma once

#include <functional>
#include <string>

namespace tallyvane {

enum class MessageBoxKind { Information, Warning, Error };

struct UserHooks {
  // A modal box with one OK button. Main thread.
  std::function<void(MessageBoxKind, const std::string&)> ShowMessageBox;
  // Asks the program to end (it ends once control returns to its main loop). Main thread.
  std::function<void()> RequestProgramEnd;
  // A status text for the main window's status bar. Main thread.
  std::function<void(const std::string&)> ShowStatusText;
  // One line for the daily log, (message, level). Lets layers below the core log. Main
  // thread.
  std::function<void(const std::string&, int)> WriteLog;
  // Queues a call on the main thread without waiting for it: the service posts to its
  // Asio main loop, the desktop makes a queued Qt call. Any thread.
  std::function<void(std::function<void()>)> PostToMainThread;
};

// The process-wide hooks. Set them at start, before any other thread runs.
UserHooks& Hooks();

// True on the thread that runs main() (the one that initialised the program's statics).
bool IsMainThread();

// Queues `call` on the main thread through the post hook, also when called there; dropped
// when no post hook is set.
void PostToMainThread(std::function<void()> call);
// Runs `call` at once on the main thread, otherwise posts it there (see above).
void RunOnMainThread(std::function<void()> call);

// What becomes of a box's text while boxes are unattended (TUnattendedBoxes): it goes to
// standard error in any case, and with LogInstead also to the log, through the log hook, at
// the level of its kind (LogLevelOfBox).
enum class UnattendedText {
  LogInstead,      // nobody else logs it: the log line takes the box's place
  LoggedByCaller,  // the caller logs the failure itself
  NotLoggable,     // the log itself is what failed
};

// While one of these lives, nobody is there to answer a box: the program stops on its own
// (a stop signal, its display gone), and a modal box would hold that stop for good. The
// box hook is then not called. A box asked for then is not posted either (the main thread
// may run no loop any more): its text is kept at once, on the calling thread; a box posted
// before looks when it runs on the main thread. Any thread; they nest.
class TUnattendedBoxes {
 public:
  TUnattendedBoxes();
  ~TUnattendedBoxes();
  TUnattendedBoxes(const TUnattendedBoxes&) = delete;
  TUnattendedBoxes& operator=(const TUnattendedBoxes&) = delete;
};
bool BoxesUnattended();
// The log level of a box's text kept in the log: error 5, warning 4, information 2.
int LogLevelOfBox(MessageBoxKind kind);

// Each reaches its hook on the main thread, posting when called from another thread.
void ShowMessageBox(MessageBoxKind kind, const std::string& text,
                    UnattendedText unattended = UnattendedText::LogInstead);
void RequestProgramEnd();
void ShowStatusText(const std::string& text);
void LogThroughHook(const std::string& message, int level);

}  // namespace tallyvane
