#include "foundation/user_hooks.h"

#include <errno.h>
#include <unistd.h>

#include <atomic>
#include <thread>
#include <utility>

#include "foundation/messages.h"

namespace tallyvane {

namespace {

// Static initialisation runs on the thread that goes on to run main(), before any other
// thread of ours exists; the value is only read afterwards.
const std::thread::id mainThreadId = std::this_thread::get_id();

std::atomic<int> unattendedBoxes{0};

// The box nobody would answer: its text where a box is not needed to read it. Standard
// error first, from any thread: a log line that fails comes back here as NotLoggable.
void KeepUnattendedText(MessageBoxKind kind, const std::string& text, UnattendedText unattended) {
  const std::string line = std::string(program_invocation_short_name) + ": " + text + "\n";
  // Nothing more can be done when standard error itself fails.
  [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, line.data(), line.size());
  if (unattended == UnattendedText::LogInstead) LogThroughHook(text, LogLevelOfBox(kind));
}

}  // namespace

int LogLevelOfBox(MessageBoxKind kind) {
  switch (kind) {
    case MessageBoxKind::Error: return LogLevelError;
    case MessageBoxKind::Warning: return LogLevelWarning;
    case MessageBoxKind::Information: break;
  }
  return LogLevelInfo;
}

TUnattendedBoxes::TUnattendedBoxes() { unattendedBoxes.fetch_add(1); }

TUnattendedBoxes::~TUnattendedBoxes() { unattendedBoxes.fetch_sub(1); }

bool BoxesUnattended() { return unattendedBoxes.load() > 0; }

UserHooks& Hooks() {
  static UserHooks hooks;
  return hooks;
}

bool IsMainThread() { return std::this_thread::get_id() == mainThreadId; }

void PostToMainThread(std::function<void()> call) {
  if (Hooks().PostToMainThread) Hooks().PostToMainThread(std::move(call));
}

void RunOnMainThread(std::function<void()> call) {
  if (IsMainThread()) {
    call();
  } else {
    PostToMainThread(std::move(call));
  }
}

// Each hook is looked up when the call runs, so a posted call uses the hook in force on
// the main thread at that moment.
void ShowMessageBox(MessageBoxKind kind, const std::string& text, UnattendedText unattended) {
  if (BoxesUnattended()) {
    KeepUnattendedText(kind, text, unattended);
    return;
  }
  RunOnMainThread([kind, text, unattended] {
    if (BoxesUnattended()) {
      KeepUnattendedText(kind, text, unattended);
    } else if (Hooks().ShowMessageBox) {
      Hooks().ShowMessageBox(kind, text);
    }
  });
}

void RequestProgramEnd() {
  RunOnMainThread([] {
    if (Hooks().RequestProgramEnd) Hooks().RequestProgramEnd();
  });
}

void ShowStatusText(const std::string& text) {
  RunOnMainThread([text] {
    if (Hooks().ShowStatusText) Hooks().ShowStatusText(text);
  });
}

void LogThroughHook(const std::string& message, int level) {
  RunOnMainThread([message, level] {
    if (Hooks().WriteLog) Hooks().WriteLog(message, level);
  });
}

}  // namespace tallyvane
