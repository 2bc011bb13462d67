// A program's run from its start to its end, written once for both programs: what the
// start loads, what the start timer's tick finishes with (the automatic save, the server,
// "Application starts."), the server's settings put in force, the Options applied, and the
// steps of the end (server off, settings saved, "Application stops.", tables released).
//
// Each program keeps its own timers (the desktop's Qt timers, the agent's Asio ones),
// armed with the intervals of TRunTimings, and its own collection; it calls the steps
// here from its timers and handlers. Where the two programs differ, TRunRules says how:
// the desktop stops the agent's unit while it runs and reports a server failure every
// time (box and log line); the agent tries a busy port again and writes a missing day
// document at its end. Main thread only.
#pragma once

#include <memory>

#include "core/base/option_values.h"
#include "core/tcp_server/tcp_server.h"

namespace tallyvane {

// The waits of a run, in milliseconds. The programs always run with these values; tests
// shorten them.
struct TRunTimings {
  int InitDelay = 4000;           // creation to the start timer's one tick
  int AutoSavePause = 3000;       // the start's collection to its automatic save
  int HouseKeepPeriod = 3600000;  // log house-keeping, repeating
  int RefreshDelay = 2000;        // a refresh request to its rewrite, once
  int ServerRetryPeriod = 10000;  // between tries to listen on a busy port (RetriesBusyPort)
};

struct TRunRules {
  // The agent's unit is stopped at the start (the two never serve the port at the same
  // time) and started again at the end when RunAsWinService asks for it.
  bool ControlsServiceUnit = false;
  // A port that cannot be opened is tried again every ServerRetryPeriod, and only the
  // first failure is reported: an unattended program stays deaf no longer than the port
  // stays taken. Without it every failure is reported and nothing is tried again.
  bool RetriesBusyPort = false;
  // Today's day document is written at the end when it does not exist yet (the desktop
  // asks the user instead, when its window is closed).
  bool SavesMissingDocumentAtEnd = false;
};

inline constexpr TRunRules DesktopRunRules{true, false, false};
inline constexpr TRunRules ServiceRunRules{false, true, true};

class TRunSequence {
 public:
  // Builds the server (inactive); nothing else happens until Begin.
  TRunSequence(TInventoryServerHooks hooks, const TRunRules& rules, const TRunTimings& timings = {});
  ~TRunSequence();
  TRunSequence(const TRunSequence&) = delete;
  TRunSequence& operator=(const TRunSequence&) = delete;

  // The start: the agent's unit stopped (ControlsServiceUnit), the settings loaded.
  void Begin();
  // Whether the start timer's tick saves today's document, AutoSavePause after the
  // start's collection, before FinishStart.
  bool SavesAtStart() const;
  // The start's last steps: the server as the settings say, then "Application starts.".
  void FinishStart();

  // Starts or stops the server as ServerEnable, ServerPort, ConnectionTimeout and
  // AllowedServers say. A listening server keeps listening, with the new time-out and
  // peers from its next connection on; one listening on another port than ServerPort is
  // moved to that port. A start failure is ERR01501, a stop failure ERR01502, each with
  // its box (desktop) and its level-5 log line; with RetriesBusyPort a start failure
  // leaves a retry pending (RetryPending), and failures while one is pending are not
  // reported again.
  void ApplyServerSettings();
  bool RetryPending() const { return retryPending_; }
  // One more try of a pending retry; true when the port is still taken and the program
  // should try again after ServerRetryPeriod. Once it listens, the log says so ("... after
  // retry." and the start line).
  bool RetryServer();

  // The Options the user accepted: stored in the settings, the service program registered
  // or removed as RunAsWinService says (on every Apply, changed or not), the server's
  // settings applied, and the settings file saved when the conf folder is there.
  void ApplyOptions(const TOptionValues& values);

  // The end, each step on its own (a failure is logged and the next step still runs):
  // today's document when missing (SavesMissingDocumentAtEnd), the server off when it is
  // enabled, the settings saved, "Application stops." logged, the result tables released.
  // The program's own timers are stopped before.
  void End();
  // The very last step (ControlsServiceUnit): the agent's unit started when
  // RunAsWinService is set.
  void StartServiceWhenAsked();

  TInventoryTcpServer& Server() { return *server_; }
  const TRunTimings& Timings() const { return timings_; }

 private:
  const TRunRules rules_;
  const TRunTimings timings_;
  std::unique_ptr<TInventoryTcpServer> server_;
  bool retryPending_ = false;
};

}  // namespace tallyvane
