#include "desktop/run_controller.h"

#include <QTimer>

#include <exception>
#include <string>

#include "core/base/daily_log.h"
#include "core/base/globals.h"
#include "core/base/notify.h"
#include "core/base/service_control.h"
#include "core/base/settings.h"
#include "core/day_document/day_document.h"
#include "core/tcp_server/peer_filter.h"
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

TRunController::TRunController(const TFormMenuTimings& timings, QObject* parent)
    : QObject(parent), timings_(timings) {
  setObjectName("RunController");
  TimerInit = MakeTimer(this, "TimerInit", timings_.InitDelay, true);
  TimerHouseKeep = MakeTimer(this, "TimerHouseKeep", timings_.HouseKeepPeriod, false);
  TimerRefresh = MakeTimer(this, "TimerRefresh", timings_.RefreshDelay, true);
  logFollow_ = MakeTimer(this, "LogFollowTimer", static_cast<int>(LogFollowPeriod.count()), false);
  connect(TimerInit, &QTimer::timeout, this, [this] {
    TimerInit->stop();
    if (startHeld_) {
      startWaiting_ = true;
      return;
    }
    emit startDue();
  });
  connect(TimerHouseKeep, &QTimer::timeout, this, &TRunController::TimerHouseKeepTimer);
  connect(TimerRefresh, &QTimer::timeout, this, &TRunController::TimerRefreshTimer);
  connect(logFollow_, &QTimer::timeout, this, [] { LetGoOfMovedLog(); });

  TInventoryServerHooks hooks;
  // Connection threads hand their texts and refresh requests to this object's thread;
  // once it is gone the queued calls are dropped with it.
  hooks.PostToMainThread = [this](std::function<void()> call) {
    QMetaObject::invokeMethod(this, std::move(call), Qt::QueuedConnection);
  };
  hooks.StatusText = [this](const std::string& text) { emit statusText(QString::fromStdString(text)); };
  hooks.RefreshRequest = [this] { ArmTimerRefresh(); };
  server_ = std::make_unique<TInventoryTcpServer>(std::move(hooks));
}

TRunController::~TRunController() = default;

void TRunController::StopServiceProgram() { StopServiceByName(ServiceProgramName); }

void TRunController::ArmStartTimers() {
  TimerHouseKeep->start();
  logFollow_->start();
  TimerInit->start();
}

void TRunController::End() {
  TimerInit->stop();
  TimerHouseKeep->stop();
  TimerRefresh->stop();
  logFollow_->stop();
  if (!Settings.ServerEnable) return;
  try {
    server_->Deactivate();
  } catch (const std::exception& e) {
    WriteLog(WithDescription(ErrTcpServerStop, e.what()), LogLevelError);
  }
}

void TRunController::StartServiceWhenAsked() {
  if (Settings.RunAsWinService) StartServiceByName(ServiceProgramName);
}

void TRunController::HoldStart() { startHeld_ = true; }

void TRunController::ReleaseStart() {
  startHeld_ = false;
  if (!startWaiting_) return;
  startWaiting_ = false;
  emit startDue();
}

void TRunController::ApplyServerSettings() {
  if (Settings.ServerEnable) {
    try {
      server_->SetDefaultPort(Settings.ServerPort);
      server_->SetTerminateWaitTime(Settings.ConnectionTimeout);
      server_->SetPeerFilter(PeerFilterFromSetting(Settings.AllowedServers));
      // An Apply of the Options finds the server listening already: no second start line.
      const bool wasActive = server_->Active();
      server_->Activate();
      if (!wasActive) LogServerListening(server_->BoundPort(), Settings.AllowedServers);
    } catch (const std::exception& e) {
      ReportFailure(MessageBoxKind::Error, WithDescription(ErrTcpServerStart, e.what()), LogLevelError);
    }
  } else {
    try {
      server_->Deactivate();
    } catch (const std::exception& e) {
      ReportFailure(MessageBoxKind::Error, WithDescription(ErrTcpServerStop, e.what()), LogLevelError);
    }
  }
}

void TRunController::ArmTimerRefresh() {
  if (!TimerRefresh->isActive()) TimerRefresh->start();
}

void TRunController::TimerHouseKeepTimer() { DeleteExpiredLog(); }

void TRunController::TimerRefreshTimer() {
  TimerRefresh->stop();
  SaveInventoryBackup();
  emit statusText(QString::fromLatin1(MsgRefreshAndSave));
}

}  // namespace tallyvane::desktop
