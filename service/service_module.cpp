#include "service/service_module.h"

#include <chrono>
#include <exception>
#include <string>

#include "core/base/daily_log.h"
#include "core/base/globals.h"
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
    : TimerInit(mainLoop),
      TimerHouseKeep(mainLoop),
      TimerRefresh(mainLoop),
      autoSavePause_(mainLoop),
      serverRetry_(mainLoop),
      logFollow_(mainLoop),
      collection_(std::make_shared<TInventoryCollection>(ServiceCollectionOptions)),
      run_(ServerHooks(mainLoop, *this), ServiceRunRules, timings) {
  SetInventorySnapshotSource(collection_);
  ArmTimerHouseKeep();
  ArmLogFollow();
  // ServiceCreate
  RunHandler([this] { run_.Begin(); });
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
  TimerInit.expires_after(Wait(run_.Timings().InitDelay));
  TimerInit.async_wait([this](const std::error_code& ec) {
    if (!ec) RunHandler([this] { TimerInitTimer(); });
  });
}

void TTallyvane::ArmTimerHouseKeep() {
  TimerHouseKeep.expires_after(Wait(run_.Timings().HouseKeepPeriod));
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
  TimerRefresh.expires_after(Wait(run_.Timings().RefreshDelay));
  TimerRefresh.async_wait([this](const std::error_code& ec) {
    if (ec) return;
    RunHandler([this] { TimerRefreshTimer(); });
  });
}

void TTallyvane::TimerInitTimer() {
  if (!run_.SavesAtStart()) {
    FinishStart();
    return;
  }
  CollectInventory();
  // The pause runs on the loop, so a stop request during it is still heard.
  autoSavePause_.expires_after(Wait(run_.Timings().AutoSavePause));
  autoSavePause_.async_wait([this](const std::error_code& ec) {
    if (ec) return;
    RunHandler([this] {
      SaveInventoryBackup();
      FinishStart();
    });
  });
}

void TTallyvane::FinishStart() {
  const bool wasPending = run_.RetryPending();
  run_.FinishStart();
  FollowServerRetry(wasPending);
}

void TTallyvane::TimerHouseKeepTimer() { DeleteExpiredLog(); }

void TTallyvane::TimerRefreshTimer() {
  refreshArmed_ = false;
  CollectInventory();
  SaveInventoryBackup();
  WriteLog(MsgRefreshAndSave, LogLevelInfo);
}

void TTallyvane::ApplyServerSettings() {
  const bool wasPending = run_.RetryPending();
  run_.ApplyServerSettings();
  FollowServerRetry(wasPending);
}

void TTallyvane::FollowServerRetry(bool wasPending) {
  if (!run_.RetryPending()) {
    serverRetry_.cancel();
  } else if (!wasPending) {
    ArmServerRetry();
  }
}

void TTallyvane::ArmServerRetry() {
  serverRetry_.expires_after(Wait(run_.Timings().ServerRetryPeriod));
  serverRetry_.async_wait([this](const std::error_code& ec) {
    if (ec) return;
    RunHandler([this] {
      if (run_.RetryServer()) ArmServerRetry();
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
  logFollow_.cancel();
  // Today's document when missing, the server off, the settings saved, "Application
  // stops.", the tables released: each step on its own.
  run_.End();
}

}  // namespace tallyvane::service
