#include "foundation/user_hooks.h"

#include <thread>
#include <utility>

namespace tallyvane {

namespace {

// Static initialisation runs on the thread that goes on to run main(), before any other
// thread of ours exists; the value is only read afterwards.
const std::thread::id mainThreadId = std::this_thread::get_id();

}  // namespace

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
void ShowMessageBox(MessageBoxKind kind, const std::string& text) {
  RunOnMainThread([kind, text] {
    if (Hooks().ShowMessageBox) Hooks().ShowMessageBox(kind, text);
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
