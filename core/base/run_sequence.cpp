#include "core/base/run_sequence.h"

#include <exception>
#include <string>
#include <utility>

#include "core/base/daily_log.h"
#include "core/base/globals.h"
#include "core/base/notify.h"
#include "core/base/paths.h"
#include "core/base/service_control.h"
#include "core/base/settings.h"
#include "core/day_document/day_document.h"
#include "core/tcp_server/peer_filter.h"
#include "foundation/categories.h"
#include "foundation/messages.h"

namespace tallyvane {

namespace {

// Runs one step of the end; a failure is logged and the next step still runs.
template <typename Step>
void RunEndStep(Step step) {
  try {
    step();
  } catch (const std::exception& e) {
    WriteLog(UnhandledErrorText + " : " + e.what(), LogLevelError);
  } catch (...) {
    WriteLog(UnhandledErrorText + " : unknown error", LogLevelError);
  }
}

}  // namespace

TRunSequence::TRunSequence(TInventoryServerHooks hooks, const TRunRules& rules, const TRunTimings& timings)
    : rules_(rules), timings_(timings), server_(std::make_unique<TInventoryTcpServer>(std::move(hooks))) {}

TRunSequence::~TRunSequence() = default;

void TRunSequence::Begin() {
  if (rules_.ControlsServiceUnit) StopServiceByName(ServiceProgramName);
  LoadSettings();
}

bool TRunSequence::SavesAtStart() const { return Settings.AutoSaveConfig; }

void TRunSequence::FinishStart() {
  ApplyServerSettings();
  WriteLog(MsgApplicationStarts, LogLevelInfo);
}

void TRunSequence::ApplyServerSettings() {
  if (!Settings.ServerEnable) {
    retryPending_ = false;
    try {
      server_->Deactivate();
    } catch (const std::exception& e) {
      ReportFailure(MessageBoxKind::Error, WithDescription(ErrTcpServerStop, e.what()), LogLevelError);
    }
    return;
  }
  // A server that listens already keeps its port, as the Options' Apply has always left
  // it: the new port is the one taken at the next start. A new time-out and peer list
  // apply from the next connection.
  try {
    server_->SetDefaultPort(Settings.ServerPort);
    server_->SetTerminateWaitTime(Settings.ConnectionTimeout);
    server_->SetPeerFilter(PeerFilterFromSetting(Settings.AllowedServers));
    // An Apply of the Options finds the server listening already: no second start line.
    const bool wasActive = server_->Active();
    server_->Activate();
    retryPending_ = false;
    if (!wasActive) LogServerListening(server_->BoundPort(), Settings.AllowedServers);
  } catch (const std::exception& e) {
    if (rules_.RetriesBusyPort) {
      if (retryPending_) return;
      retryPending_ = true;
    }
    ReportFailure(MessageBoxKind::Error, WithDescription(ErrTcpServerStart, e.what()), LogLevelError);
  }
}

bool TRunSequence::RetryServer() {
  if (!retryPending_) return false;
  try {
    server_->Activate();
  } catch (const std::exception&) {
    return true;
  }
  retryPending_ = false;
  WriteLog("TCP server listening on port " + std::to_string(server_->BoundPort()) + " after retry.", LogLevelInfo);
  LogServerListening(server_->BoundPort(), Settings.AllowedServers);
  return false;
}

void TRunSequence::ApplyOptions(const TOptionValues& values) {
  StoreOptionValues(values);
  if (Settings.RunAsWinService) {
    InstallServiceByName(ServiceProgramName, ServiceProgramName, Paths.ServiceExePath);
  } else {
    RemoveServiceByName(ServiceProgramName);
  }
  ApplyServerSettings();
  if (CheckConfigDir()) SaveSettings();
}

void TRunSequence::End() {
  retryPending_ = false;
  if (rules_.SavesMissingDocumentAtEnd) {
    RunEndStep([] {
      if (!BackupFileExists()) SaveInventoryBackup();
    });
  }
  if (Settings.ServerEnable) {
    try {
      server_->Deactivate();
    } catch (const std::exception& e) {
      WriteLog(WithDescription(ErrTcpServerStop, e.what()), LogLevelError);
    }
  }
  RunEndStep([] {
    if (CheckConfigDir()) SaveSettings();
  });
  RunEndStep([] {
    if (CheckLogDir()) WriteLog(MsgApplicationStops, LogLevelInfo);
  });
  RunEndStep([] { FreeResultTables(); });
}

void TRunSequence::StartServiceWhenAsked() {
  if (rules_.ControlsServiceUnit && Settings.RunAsWinService) StartServiceByName(ServiceProgramName);
}

}  // namespace tallyvane
