// The service module: what the unattended agent does between its creation and its
// destruction. Everything here runs on the main thread, inside the program's Asio main
// loop; the TCP connection threads reach it only through posts to that loop.
#pragma once

#include <asio.hpp>

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "core/base/run_sequence.h"
#include "core/base/service_control.h"
#include "core/collection/inventory_collection.h"
#include "core/day_document/day_document.h"
#include "core/tcp_server/tcp_server.h"

namespace tallyvane::service {

// The unit's name and display name: the one the desktop program stops and starts.
inline constexpr const char* ServiceName = ServiceProgramName;
inline constexpr const char* ServiceDisplayName = ServiceProgramName;

// The module's waits: the run's (core/base/run_sequence.h). Tests that drive a module on
// their own loop shorten them.
using TServiceTimings = TRunTimings;

class TTallyvane {
 public:
  // ServiceCreate: loads the settings and arms the start and house-keeping timers on
  // `mainLoop`, which must outlive the module. The start and end steps are the run
  // sequence's, with the agent's rules (ServiceRunRules).
  explicit TTallyvane(asio::io_context& mainLoop, const TServiceTimings& timings = {});
  // ServiceDestroy: today's document when missing, server off, settings saved,
  // "Application stops.", result tables released.
  ~TTallyvane();
  TTallyvane(const TTallyvane&) = delete;
  TTallyvane& operator=(const TTallyvane&) = delete;

  // Start and stop requests only log.
  void ServiceStart();
  void ServiceStop();

  void TimerInitTimer();
  void TimerHouseKeepTimer();
  void TimerRefreshTimer();
  // Arms TimerRefresh unless it is armed already (a running timer is not restarted).
  void ArmTimerRefresh();

  void CollectInventory();
  // Starts or stops the server as the settings say. A port that cannot be opened is
  // logged (ERR01501) and tried again every ServerRetryPeriod until it opens; only the
  // first failure and the recovery are logged (TRunSequence::ApplyServerSettings).
  void ApplyServerSettings();

  // Runs a handler; an exception that escapes it is logged at level 5 and the service
  // goes on.
  static void RunHandler(const std::function<void()>& handler);

 private:
  void ArmTimerInit();
  void ArmTimerHouseKeep();
  void FinishStart();
  // Arms the retry timer when the server's settings left a retry newly pending, and
  // cancels it when none is pending any more.
  void FollowServerRetry(bool wasPending);
  void ArmServerRetry();
  void ArmLogFollow();
  void ServiceDestroy();

  // The waits, as the Asio timers take them.
  static std::chrono::milliseconds Wait(int milliseconds) { return std::chrono::milliseconds(milliseconds); }

  asio::steady_timer TimerInit;
  asio::steady_timer TimerHouseKeep;
  asio::steady_timer TimerRefresh;
  asio::steady_timer autoSavePause_;
  asio::steady_timer serverRetry_;
  // Lets go of a log file removed while the agent is quiet (LetGoOfMovedLog).
  asio::steady_timer logFollow_;
  bool refreshArmed_ = false;
  // Every instance of every class; the day document reads software and drivers itself.
  std::shared_ptr<TInventoryCollection> collection_;
  // The start and end steps, the settings, and the server (IdTCPServer).
  TRunSequence run_;
};

}  // namespace tallyvane::service
