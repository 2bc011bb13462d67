#include "desktop/display_loss.h"

#include <QByteArray>
#include <QtGlobal>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include "foundation/user_hooks.h"

namespace tallyvane::desktop {

namespace {

// Read by messages of any thread.
std::atomic<QtMessageHandler> previousHandler{nullptr};
// Set and read on the main thread only.
TDisplayLossGuard* activeGuard = nullptr;
bool stopping = false;

void PassOn(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  if (const QtMessageHandler previous = previousHandler.load()) {
    previous(type, context, message);
    return;
  }
  // Qt's own handler (the one before ours when none was installed) writes the formatted
  // message to standard error.
  const QByteArray line = qFormatLogMessage(type, context, message).toLocal8Bit() + '\n';
  std::fwrite(line.constData(), 1, static_cast<std::size_t>(line.size()), stderr);
  std::fflush(stderr);
}

void OnQtMessage(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  PassOn(type, context, message);
  TDisplayLossGuard::Handle(message);
}

}  // namespace

bool IsDisplayLossMessage(const QString& message) {
  // Both of the X11 platform's texts: "The X11 connection broke (error %d). Did the X11
  // server die?" from its event processing and "The X11 connection broke: %s (code %d)"
  // from Xlib's I/O error handler.
  return message.startsWith(QLatin1String("The X11 connection broke"));
}

TDisplayLossGuard::TDisplayLossGuard(std::function<void(const std::string& message)> stop) : stop_(std::move(stop)) {
  activeGuard = this;
  previousHandler.store(qInstallMessageHandler(OnQtMessage));
}

TDisplayLossGuard::~TDisplayLossGuard() {
  qInstallMessageHandler(previousHandler.exchange(nullptr));
  if (activeGuard == this) activeGuard = nullptr;
}

void TDisplayLossGuard::Handle(const QString& message) {
  // The platform ends the process right after its message, on the thread that found the
  // broken connection: only the main thread's may run the closing steps, and only once
  // (a step that met the broken connection again would say it again).
  if (!IsDisplayLossMessage(message) || !IsMainThread() || activeGuard == nullptr || stopping) return;
  stopping = true;
  activeGuard->stop_(message.toStdString());
  std::fflush(nullptr);
  std::_Exit(DisplayLossExitStatus);
}

}  // namespace tallyvane::desktop
