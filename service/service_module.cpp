#include "service/service_module.h"

#include <chrono>
#include <exception>
#include <string>

#include "core/base/daily_log.h"
#include "core/base/globals.h"
#include "core/base/paths.h"
#include "core/base/settings.h"
#include "core/tcp_server/peer_filter.h"
#include "foundation/categories.h"
#include "foundation/messages.h"
#include "platform/wmi/wmi.h"

namespace tallyvane::service {

namespace {

TInventoryServerHooks ServerHooks(asio::io_context& mainLoop, TTallyvane& module) {
  TInventoryServerHooks hooks;
  hooks.PostToMainThread = [&mainLoop](std::function<void()> call) { asio::post(mainLoop, std::move(call)); };
  hooks.RefreshRequest = [&module] { module.ArmTimerRefresh(); };
  // The service has no status bar: a connection writes its texts to the log itself.
  hooks.ConnectionLog = [](const std::string& text, int level) { WriteLog(text, level); };
  return hooks;
}

}  // namespace

TTallyvane::TTallyvane(asio::io_context& mainLoop, const TServiceTimings& timings)
    : timings_(timings),
      TimerInit(mainLoop),
      TimerHouseKeep(mainLoop),
      TimerRefresh(mainLoop),
      autoSavePause_(mainLoop),
      serverRetry_(mainLoop),
      logFollow_(mainLoop),
      collection_(std::make_shared<TInventoryCollection>(ServiceCollectionOptions)),
      IdTCPServer(ServerHooks(mainLoop, *this)) {
  SetComputerSummarySource(collection_);
  ArmTimerHouseKeep();
  ArmLogFollow();
  // ServiceCreate
  RunHandler([] { LoadSettings(); });
  ArmTimerInit();
}

TTallyvane::~TTallyvane() { ServiceDestroy(); }

void TTallyvane::ServiceStart() { WriteLog(MsgServiceStarts, LogLevelInfo); }

void TTallyvane::ServiceStop() { WriteLog(MsgServiceStops, LogLevelInfo); }

void TTallyvane::RunHandler(const std::function<void()>& handler) {
  try {
    handler();
  } catch (const std::exception& e) {
    WriteLog(UnhandledErrorText + " : " + e.what(), LogLevelError);
  } catch (...) {
    WriteLog(UnhandledErrorText + " : unknown error", LogLevelError);
  }
}

void TTallyvane::ArmTimerInit() {
  TimerInit.expires_after(timings_.InitDelay);
  TimerInit.async_wait([this](const std::error_code& ec) {
    if (!ec) RunHandler([this] { TimerInitTimer(); });
  });
}

void TTallyvane::ArmTimerHouseKeep() {
  TimerHouseKeep.expires_after(timings_.HouseKeepPeriod);
  TimerHouseKeep.async_wait([this](const std::error_code& ec) {
    if (ec) return;
    ArmTimerHouseKeep();
    RunHandler([this] { TimerHouseKeepTimer(); });
  });
}

void TTallyvane::ArmLogFollow() {
  logFollow_.expires_after(LogFollowPeriod);
  logFollow_.async_wait([this](const std::error_code& ec) {
    if (ec) return;
    ArmLogFollow();
    RunHandler([] { LetGoOfMovedLog(); });
  });
}

void TTallyvane::ArmTimerRefresh() {
  if (refreshArmed_) return;
  refreshArmed_ = true;
  // The processor load of the collection is measured from now, so it does not wait.
  wmi::ExpectCollection();
  TimerRefresh.expires_after(timings_.RefreshDelay);
  TimerRefresh.async_wait([this](const std::error_code& ec) {
    if (ec) return;
    RunHandler([this] { TimerRefreshTimer(); });
  });
}

void TTallyvane::TimerInitTimer() {
  if (!Settings.AutoSaveConfig) {
    FinishStart();
    return;
  }
  CollectInventory();
  // The pause runs on the loop, so a stop request during it is still heard.
  autoSavePause_.expires_after(timings_.AutoSaveDelay);
  autoSavePause_.async_wait([this](const std::error_code& ec) {
    if (ec) return;
    RunHandler([this] {
      SaveInventoryBackup();
      FinishStart();
    });
  });
}

void TTallyvane::FinishStart() {
  ApplyServerSettings();
  WriteLog(MsgApplicationStarts, LogLevelInfo);
}

void TTallyvane::TimerHouseKeepTimer() { DeleteExpiredLog(); }

void TTallyvane::TimerRefreshTimer() {
  refreshArmed_ = false;
  CollectInventory();
  SaveInventoryBackup();
  WriteLog(MsgRefreshAndSave, LogLevelInfo);
}

void TTallyvane::ApplyServerSettings() {
  if (Settings.ServerEnable) {
    try {
      IdTCPServer.SetDefaultPort(Settings.ServerPort);
      IdTCPServer.SetTerminateWaitTime(Settings.ConnectionTimeout);
      IdTCPServer.SetPeerFilter(PeerFilterFromSetting(Settings.AllowedServers));
      const bool wasActive = IdTCPServer.Active();
      IdTCPServer.Activate();
      serverRetry_.cancel();
      serverRetrying_ = false;
      if (!wasActive) LogServerListening(IdTCPServer.BoundPort(), Settings.AllowedServers);
    } catch (const std::exception& e) {
      // A port held by another program (or one still closing) is often free again soon:
      // keep trying rather than stay deaf until the next start.
      if (!serverRetrying_) {
        WriteLog(WithDescription(ErrTcpServerStart, e.what()), LogLevelError);
        serverRetrying_ = true;
        ArmServerRetry();
      }
    }
  } else {
    serverRetry_.cancel();
    serverRetrying_ = false;
    try {
      IdTCPServer.Deactivate();
    } catch (const std::exception& e) {
      WriteLog(WithDescription(ErrTcpServerStop, e.what()), LogLevelError);
    }
  }
}

void TTallyvane::ArmServerRetry() {
  serverRetry_.expires_after(timings_.ServerRetryPeriod);
  serverRetry_.async_wait([this](const std::error_code& ec) {
    if (ec || !serverRetrying_) return;
    RunHandler([this] {
      try {
        IdTCPServer.Activate();
      } catch (const std::exception&) {
        ArmServerRetry();
        return;
      }
      serverRetrying_ = false;
      WriteLog("TCP server listening on port " + std::to_string(IdTCPServer.BoundPort()) + " after retry.",
               LogLevelInfo);
      LogServerListening(IdTCPServer.BoundPort(), Settings.AllowedServers);
    });
  });
}

void TTallyvane::CollectInventory() {
  // The first failure ends the collection: the categories not reached keep their earlier
  // results, and the save that follows writes what the tables hold.
  collection_->Collect([](const TCollectionStep&, const std::exception_ptr& failure) {
    if (!failure) return true;
    WriteLog(DescriptionOf(failure), LogLevelError);
    return false;
  });
}

void TTallyvane::ServiceDestroy() {
  TimerInit.cancel();
  TimerHouseKeep.cancel();
  TimerRefresh.cancel();
  autoSavePause_.cancel();
  serverRetry_.cancel();
  serverRetrying_ = false;
  logFollow_.cancel();
  // Each step on its own: a failure in one still lets the server stop, the settings be
  // saved and the stop be logged.
  RunHandler([] {
    if (!BackupFileExists()) SaveInventoryBackup();
  });
  if (Settings.ServerEnable) {
    try {
      IdTCPServer.Deactivate();
    } catch (const std::exception& e) {
      WriteLog(WithDescription(ErrTcpServerStop, e.what()), LogLevelError);
    }
  }
  RunHandler([] {
    if (CheckConfigDir()) SaveSettings();
  });
  RunHandler([] {
    if (CheckLogDir()) WriteLog(MsgApplicationStops, LogLevelInfo);
  });
  RunHandler([] { FreeResultTables(); });
}

}  // namespace tallyvane::service
