// The end of a run whose display has gone. Qt's X11 platform, once it finds its connection
// to the X server broken, says so ("The X11 connection broke ...") and ends the process at
// once with exit(1), from inside the message loop: none of the window's closing steps
// would run, so the window's size and a first run's settings file would be lost and the
// log would not say that the program stopped.
//
// While a TDisplayLossGuard lives, that message, on the main thread, first runs the
// program's stop (once): the closing steps that need no display. The process then ends
// with status 1, as the platform would have ended it, but without destroying anything
// under the threads that still run (the platform's own among them).
#pragma once

#include <QString>

#include <functional>
#include <string>

namespace tallyvane::desktop {

// True for the platform's message about a broken display connection.
bool IsDisplayLossMessage(const QString& message);

inline constexpr int DisplayLossExitStatus = 1;

class TDisplayLossGuard {
 public:
  // `stop` gets the platform's message. Installs a Qt message handler that passes every
  // message on to the one before it; that one comes back when the guard goes.
  explicit TDisplayLossGuard(std::function<void(const std::string& message)> stop);
  ~TDisplayLossGuard();
  TDisplayLossGuard(const TDisplayLossGuard&) = delete;
  TDisplayLossGuard& operator=(const TDisplayLossGuard&) = delete;

  // What the handler does with a message once it has passed it on (the guard's stop and
  // the end of the process for a display loss on the main thread, else nothing).
  static void Handle(const QString& message);

 private:
  std::function<void(const std::string&)> stop_;
};

}  // namespace tallyvane::desktop
