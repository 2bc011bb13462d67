#include "service/service_program.h"

#include <unistd.h>

#include <asio.hpp>

#include <csignal>
#include <filesystem>
#include <functional>
#include <iostream>
#include <optional>
#include <system_error>

#include "core/base/daily_log.h"
#include "core/base/globals.h"
#include "core/base/paths.h"
#include "core/base/settings.h"
#include "core/day_document/stale_working_files.h"
#include "core/tcp_server/descriptor_limit.h"
#include "foundation/messages.h"
#include "foundation/user_hooks.h"
#include "platform/linux/machine_provider.h"
#include "platform/scm/scm.h"
#include "service/command_line.h"
#include "service/service_module.h"
#include "service/start_folders.h"

namespace tallyvane::service {

namespace {

// The program's own file, which the service registration names.
std::string OwnProgramPath() {
  std::error_code error;
  const auto path = std::filesystem::read_symlink("/proc/self/exe", error);
  return error ? std::string() : path.string();
}

// What the service framework would show in its boxes goes to standard error here,
// unless SILENT was given.
void Report(bool silent, const std::string& text) {
  if (!silent) std::cerr << text << std::endl;
}

int InstallOrUninstall(const TServiceCommandLine& commandLine) {
  if (commandLine.Kind == TServiceRunKind::Install) {
    const std::string programPath = OwnProgramPath();
    if (!programPath.empty() && scm::InstallService(ServiceName, ServiceDisplayName, programPath)) {
      Report(commandLine.Silent, "Service installed successfully.");
      return 0;
    }
    Report(commandLine.Silent, std::string("Service \"") + ServiceName + "\" failed to install.");
    return 1;
  }
  if (scm::RemoveService(ServiceName)) {
    Report(commandLine.Silent, "Service uninstalled successfully.");
    return 0;
  }
  Report(commandLine.Silent, std::string("Service \"") + ServiceName + "\" failed to uninstall.");
  return 1;
}

// A run with INSTALL or UNINSTALL: registers or removes the unit and ends. No module is
// made, so nothing is collected, served or saved: no day document (it would be an empty
// one, served all day) and no settings write. The settings are read for the log's name;
// the run ends with the stop line, as every run of the program does.
int RunInstallSwitch(const TServiceCommandLine& commandLine) {
  TTallyvane::RunHandler([] { LoadSettings(); });
  const int status = InstallOrUninstall(commandLine);
  TTallyvane::RunHandler([] {
    if (CheckLogDir()) WriteLog(MsgApplicationStops, LogLevelInfo);
  });
  return status;
}

}  // namespace

int RunServiceProgram(const std::vector<std::string>& arguments) {
  CurrentProgramBuild = ProgramBuild::Service;
  RaiseDescriptorLimit();
  InstallLogHook();

  // A client that goes away in the middle of an answer, or a reader of standard error
  // that is gone, must not end the agent; USR1 and USR2 mean nothing to it, and a stray
  // one must not end it either. A file-size limit (LimitFSIZE) makes a write fail with
  // EFBIG, which the log and the saves handle, instead of killing the agent.
  for (const int ignored : {SIGPIPE, SIGUSR1, SIGUSR2, SIGXFSZ}) std::signal(ignored, SIG_IGN);

  if (!PrepareServiceFolders(std::cerr)) return 1;

  const TServiceCommandLine commandLine = ParseServiceCommandLine(arguments);
  if (commandLine.Kind != TServiceRunKind::Run) return RunInstallSwitch(commandLine);
  machine::InstallDefaultWmiProvider();

  asio::io_context mainLoop(1);
  // Stop requests are heard from the start, so a signal during the module's creation
  // still ends the program through its destruction steps. HUP is a stop request too: the
  // agent has no terminal to lose and no settings to read again while it runs.
  asio::signal_set stopRequests(mainLoop, SIGTERM, SIGINT, SIGHUP);
  // The user hooks run on this thread only; other threads (the TCP connections) reach
  // them through posts to the main loop. Set before the module starts any thread.
  Hooks().PostToMainThread = [&mainLoop](std::function<void()> call) { asio::post(mainLoop, std::move(call)); };
  // Shared code asks the program to end only for a failure it cannot run past, so such an
  // end is never reported as success. The stop is posted so that what is already queued
  // runs first.
  bool endedByFailure = false;
  Hooks().RequestProgramEnd = [&mainLoop, &endedByFailure] {
    endedByFailure = true;
    asio::post(mainLoop, [&mainLoop] { mainLoop.stop(); });
  };

  {
    TTallyvane module(mainLoop);
    stopRequests.async_wait([&](const std::error_code& error, int) {
      if (error) return;
      module.ServiceStop();
      mainLoop.stop();
    });
    module.ServiceStart();
    // Before the loop runs, so before any save of this run.
    TTallyvane::RunHandler([] {
      RemoveStaleDayDocumentFiles();
      ReportUnwritableDocumentFolder();
    });
    // A handler's exception surfaces here: log it and go on serving.
    for (;;) {
      bool ended = false;
      TTallyvane::RunHandler([&] {
        mainLoop.run();
        ended = true;
      });
      if (ended) break;
    }
  }
  // The module's end joined every other thread, so nothing posts any more.
  Hooks().RequestProgramEnd = nullptr;
  Hooks().PostToMainThread = nullptr;
  return endedByFailure ? 1 : 0;
}

}  // namespace tallyvane::service
