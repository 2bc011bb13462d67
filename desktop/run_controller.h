// The desktop program's run, apart from its window: the Qt timers (start, house-keeping,
// refresh, the log's), armed with the run sequence's intervals, and the run sequence
// itself (core/base/run_sequence.h), which owns the start and end steps, the inventory
// TCP server and the service control. The main window connects to its signals and does
// what a window does (enabling its bars, the refresh of its views, the status text); the
// controller never touches a widget.
#pragma once

#include <QObject>
#include <QString>

#include "core/base/option_values.h"
#include "core/base/run_sequence.h"
#include "core/tcp_server/tcp_server.h"

class QTimer;

namespace tallyvane::desktop {

// The main window's waits: the run's (core/base/run_sequence.h).
using TFormMenuTimings = TRunTimings;

class TRunController : public QObject {
  Q_OBJECT

 public:
  // Builds the three timers (TimerInit, TimerHouseKeep, TimerRefresh), the log's
  // (LogFollowTimer) and the run sequence with its server; nothing runs until Begin.
  explicit TRunController(const TFormMenuTimings& timings, QObject* parent = nullptr);
  ~TRunController() override;

  // The start's first steps: the service program stopped (the two never serve the port
  // at the same time), the settings loaded.
  void Begin();
  // The last step of the window's creation: the house-keeping, log and start timers armed.
  void ArmStartTimers();
  // The start's last steps: the server, "Application starts.".
  void FinishStart();
  // The end: timers stopped, then the run's end steps (server off, settings saved,
  // "Application stops.", result tables released). The service program is started
  // again by StartServiceWhenAsked, the window's very last step.
  void End();
  void StartServiceWhenAsked();
  // While held, a tick of TimerInit waits: the splash holds the start until it is gone,
  // and the tick then comes at once.
  void HoldStart();
  void ReleaseStart();

  const TFormMenuTimings& Timings() const { return sequence_.Timings(); }
  TInventoryTcpServer& Server() { return sequence_.Server(); }

 signals:
  // TimerInit's one tick: the window's start steps.
  void startDue();
  // A text for the status bar (the server's connections, the refresh).
  void statusText(const QString& text);

 public slots:
  // Starts or stops the TCP server from ServerEnable, ServerPort and ConnectionTimeout; a
  // failure shows its box and log line.
  void ApplyServerSettings();
  // The values the Options dialog accepted, put in force (TRunSequence::ApplyOptions).
  void ApplyOptions(const tallyvane::TOptionValues& values);
  // Arms TimerRefresh unless it is armed already (it is not restarted).
  void ArmTimerRefresh();
  void TimerHouseKeepTimer();
  // Rewrites the day document from the last collection.
  void TimerRefreshTimer();

 private:
  static TInventoryServerHooks ServerHooks(TRunController* controller);

  TRunSequence sequence_;
  QTimer* TimerInit = nullptr;
  QTimer* TimerHouseKeep = nullptr;
  QTimer* TimerRefresh = nullptr;
  // Lets go of a log file removed while the program writes nothing (LetGoOfMovedLog).
  QTimer* logFollow_ = nullptr;
  bool startHeld_ = false;
  bool startWaiting_ = false;
};

}  // namespace tallyvane::desktop
