// The desktop program's run, apart from its window: the start, house-keeping and refresh
// timers, the inventory TCP server's lifetime and the service program's stop at start and
// start at the end. The main window connects to its signals and does what a window does
// (enabling its bars, the refresh of its views, the status text); the controller never
// touches a widget.
#pragma once

#include <QObject>
#include <QString>

#include <memory>

#include "core/tcp_server/tcp_server.h"

class QTimer;

namespace tallyvane::desktop {

// The waits in milliseconds. The program always runs with these values; tests construct
// the window with shorter ones.
struct TFormMenuTimings {
  int InitDelay = 4000;           // TimerInit: creation to first tick, once
  int AutoSavePause = 3000;       // first collection to the automatic save
  int HouseKeepPeriod = 3600000;  // TimerHouseKeep, repeating
  int RefreshDelay = 2000;        // TimerRefresh: refresh request to the rewrite, once
};

class TRunController : public QObject {
  Q_OBJECT

 public:
  // Builds the three timers (TimerInit, TimerHouseKeep, TimerRefresh), the log's
  // (LogFollowTimer) and the server; nothing runs until Begin.
  explicit TRunController(const TFormMenuTimings& timings, QObject* parent = nullptr);
  ~TRunController() override;

  // The first step of the run: the service program is stopped (the two never serve the
  // port at the same time).
  void StopServiceProgram();
  // The last step of the window's creation: the house-keeping, log and start timers armed.
  void ArmStartTimers();
  // The end of the run: timers stopped, the server stopped when it is enabled. The
  // service program is started again by StartServiceWhenAsked, after the settings are
  // saved.
  void End();
  void StartServiceWhenAsked();
  // While held, a tick of TimerInit waits: the splash holds the start until it is gone,
  // and the tick then comes at once.
  void HoldStart();
  void ReleaseStart();

  const TFormMenuTimings& Timings() const { return timings_; }
  TInventoryTcpServer& Server() { return *server_; }

 signals:
  // TimerInit's one tick: the window's start steps.
  void startDue();
  // A text for the status bar (the server's connections, the refresh).
  void statusText(const QString& text);

 public slots:
  // Starts or stops the TCP server from ServerEnable, ServerPort and ConnectionTimeout; a
  // failure shows its box and log line.
  void ApplyServerSettings();
  // Arms TimerRefresh unless it is armed already (it is not restarted).
  void ArmTimerRefresh();
  void TimerHouseKeepTimer();
  // Rewrites the day document from the last collection.
  void TimerRefreshTimer();

 private:
  const TFormMenuTimings timings_;
  QTimer* TimerInit = nullptr;
  QTimer* TimerHouseKeep = nullptr;
  QTimer* TimerRefresh = nullptr;
  // Lets go of a log file removed while the program writes nothing (LetGoOfMovedLog).
  QTimer* logFollow_ = nullptr;
  std::unique_ptr<TInventoryTcpServer> server_;
  bool startHeld_ = false;
  bool startWaiting_ = false;
};

}  // namespace tallyvane::desktop
