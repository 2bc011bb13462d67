// The service module: what the unattended agent does between its creation and its
// destruction. Everything here runs on the main thread, inside the program's Asio main
// loop; the TCP connection threads reach it only through posts to that loop.
#pragma once

#include <asio.hpp>

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "core/collection/inventory_collection.h"
#include "core/day_document/day_document.h"
#include "core/tcp_server/tcp_server.h"

namespace tallyvane::service {

inline constexpr const char* ServiceName = "Tallyvane";
inline constexpr const char* ServiceDisplayName = "Tallyvane";

inline constexpr int TimerInitInterval = 4000;          // ms after creation, once
inline constexpr int AutoSavePause = 3000;              // ms between collection and save
inline constexpr int TimerHouseKeepInterval = 3600000;  // ms, repeating
inline constexpr int TimerRefreshInterval = 2000;       // ms after a refresh request, once
inline constexpr int ServerRetryInterval = 10000;       // ms between tries to listen on a busy port

// The module's waits. The program always runs with the values above; tests that drive a
// module on their own loop shorten them.
struct TServiceTimings {
  std::chrono::milliseconds InitDelay{TimerInitInterval};
  std::chrono::milliseconds AutoSaveDelay{AutoSavePause};
  std::chrono::milliseconds HouseKeepPeriod{TimerHouseKeepInterval};
  std::chrono::milliseconds RefreshDelay{TimerRefreshInterval};
  std::chrono::milliseconds ServerRetryPeriod{ServerRetryInterval};
};

class TTallyvane {
 public:
  // ServiceCreate: loads the settings and arms the start and house-keeping timers on
  // `mainLoop`, which must outlive the module.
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
  // first failure and the recovery are logged.
  void ApplyServerSettings();

  // Runs a handler; an exception that escapes it is logged at level 5 and the service
  // goes on.
  static void RunHandler(const std::function<void()>& handler);

 private:
  void ArmTimerInit();
  void ArmTimerHouseKeep();
  void FinishStart();
  void ArmServerRetry();
  void ArmLogFollow();
  void ServiceDestroy();

  const TServiceTimings timings_;
  asio::steady_timer TimerInit;
  asio::steady_timer TimerHouseKeep;
  asio::steady_timer TimerRefresh;
  asio::steady_timer autoSavePause_;
  asio::steady_timer serverRetry_;
  // Lets go of a log file removed while the agent is quiet (LetGoOfMovedLog).
  asio::steady_timer logFollow_;
  bool refreshArmed_ = false;
  bool serverRetrying_ = false;
  // Every instance of every class; the day document reads software and drivers itself.
  std::shared_ptr<TInventoryCollection> collection_;
  TInventoryTcpServer IdTCPServer;
};

}  // namespace tallyvane::service
