/*
 * Drives the desktop run's timers around a TRunSequence. The constructor wires four QTimers to
 * signals and slots. ArmStartTimers starts them, and End stops them before the sequence's own end
 * steps. TimerInit's handler shares startHeld_ and startWaiting_ with HoldStart and ReleaseStart,
 * so a start tick that comes while held is kept and emitted on release.
 */
#include "desktop/run_controller.h"

#include <QTimer>

#include <string>
#include <utility>

#include "core/base/daily_log.h"
#include "core/day_document/day_document.h"
#include "foundation/messages.h"

namespace tallyvane::desktop {

namespace {

QTimer* MakeTimer(QObject* parent, const char* name, int interval, bool singleShot) {
  auto* timer = new QTimer(parent);
  timer->setObjectName(name);
  timer->setInterval(interval);
  timer->setSingleShot(singleShot);
  return timer;
}

}  // namespace

TInventoryServerHooks TRunController::ServerHooks(TRunController* controller) {
  TInventoryServerHooks hooks;
  // Connection threads hand their texts and refresh requests to this object's thread;
  // once it is gone the queued calls are dropped with it.
  hooks.PostToMainThread = [controller](std::function<void()> call) {
    // With the controller as context and a queued connection, the call runs later in the
    // controller's thread's event loop, not in the caller's thread.
    QMetaObject::invokeMethod(controller, std::move(call), Qt::QueuedConnection);
  };
  hooks.StatusText = [controller](const std::string& text) {
    emit controller->statusText(QString::fromStdString(text));
  };
  hooks.RefreshRequest = [controller] { controller->ArmTimerRefresh(); };
  return hooks;
}

TRunController::TRunController(const TFormMenuTimings& timings, QObject* parent)
    : QObject(parent), sequence_(ServerHooks(this), DesktopRunRules, timings) {
  setObjectName("RunController");
  TimerInit = MakeTimer(this, "TimerInit", timings.InitDelay, true);
  TimerHouseKeep = MakeTimer(this, "TimerHouseKeep", timings.HouseKeepPeriod, false);
  TimerRefresh = MakeTimer(this, "TimerRefresh", timings.RefreshDelay, true);
  // The duration's count() is passed on as the timer's interval in milliseconds.
  logFollow_ = MakeTimer(this, "LogFollowTimer", static_cast<int>(LogFollowPeriod.count()), false);
  connect(TimerInit, &QTimer::timeout, this, [this] {
    TimerInit->stop();
    if (startHeld_) {
      // The tick is remembered rather than dropped, so ReleaseStart can emit startDue exactly
      // once.
      startWaiting_ = true;
      return;
    }
    emit startDue();
  });
  connect(TimerHouseKeep, &QTimer::timeout, this, &TRunController::TimerHouseKeepTimer);
  connect(TimerRefresh, &QTimer::timeout, this, &TRunController::TimerRefreshTimer);
  connect(logFollow_, &QTimer::timeout, this, [] { LetGoOfMovedLog(); });
}

TRunController::~TRunController() = default;

void TRunController::Begin() { sequence_.Begin(); }

void TRunController::ArmStartTimers() {
  TimerHouseKeep->start();
  logFollow_->start();
  TimerInit->start();
}

void TRunController::FinishStart() { sequence_.FinishStart(); }

// The timers stop first, so no tick reaches the sequence after its end steps have run.
void TRunController::End() {
  TimerInit->stop();
  TimerHouseKeep->stop();
  TimerRefresh->stop();
  logFollow_->stop();
  sequence_.End();
}

void TRunController::StartServiceWhenAsked() { sequence_.StartServiceWhenAsked(); }

void TRunController::HoldStart() { startHeld_ = true; }

void TRunController::ReleaseStart() {
  startHeld_ = false;
  // A release with no waiting tick emits nothing, so startDue still comes only from TimerInit's
  // own tick.
  if (!startWaiting_) return;
  startWaiting_ = false;
  emit startDue();
}

void TRunController::ApplyServerSettings() { sequence_.ApplyServerSettings(); }

void TRunController::ApplyOptions(const tallyvane::TOptionValues& values) { sequence_.ApplyOptions(values); }

void TRunController::ArmTimerRefresh() {
  // Requests merge into one save: with RefreshDelay 1000, requests at 0 ms and 300 ms give a
  // single save at 1000 ms.
  if (!TimerRefresh->isActive()) TimerRefresh->start();
}

void TRunController::TimerHouseKeepTimer() { DeleteExpiredLog(); }

void TRunController::TimerRefreshTimer() {
  // The timer is inactive from here on, so a request made during the save arms a fresh wait.
  TimerRefresh->stop();
  SaveInventoryBackup();
  emit statusText(QString::fromLatin1(MsgRefreshAndSave));
}

}  // namespace tallyvane::desktop
