#include "desktop/program.h"

#include <QCoreApplication>
#include <QMessageBox>

#include <chrono>
#include <iostream>
#include <memory>
#include <thread>

#include "core/base/daily_log.h"
#include "core/base/globals.h"
#include "core/base/paths.h"
#include "core/base/user_folder.h"
#include "core/day_document/stale_working_files.h"
#include "core/tcp_server/descriptor_limit.h"
#include "desktop/application.h"
#include "desktop/splash.h"
#include "foundation/messages.h"
#include "foundation/user_hooks.h"
#include "platform/linux/machine_provider.h"

namespace tallyvane::desktop {

namespace {

// The box of a failure, then its log line (when it has a level).
void Report(MessageBoxKind kind, const char* text, int level) {
  ShowMessageBox(kind, text);
  if (level > 0) WriteLog(text, level);
}

void ShowQtMessageBox(MessageBoxKind kind, const std::string& text) {
  std::cerr << ApplicationTitle << ": " << text << std::endl;
  QMessageBox::Icon icon = QMessageBox::Critical;
  if (kind == MessageBoxKind::Information) icon = QMessageBox::Information;
  if (kind == MessageBoxKind::Warning) icon = QMessageBox::Warning;
  QMessageBox box(icon, ApplicationTitle, QString::fromStdString(text), QMessageBox::Ok, FormMenu);
  box.setDefaultButton(QMessageBox::Ok);
  box.exec();
}

}  // namespace

bool CheckStartFolders() {
  // A user who cannot write the system's working folders gets an install folder of their own.
  const TUserInstallFolder install = UseUserInstallFolderWhenNeeded(GetAppPath());
  if (!install.Problem.empty()) {
    std::cerr << ApplicationTitle << ": " << install.Reason << " " << install.Problem << std::endl;
  }
  SharedSettings.SetAppPath(install.AppPath);
  if (!CheckLogDir()) {
    // Without a log folder there is no log to write the failure to.
    Report(MessageBoxKind::Error, ErrLogFolderNotFound, 0);
    return false;
  }
  if (install.Registered) {
    WriteLog(install.Reason + " This user's install folder \"" + install.AppPath + "\" is registered and used.",
             LogLevelInfo);
  }
  if (!CheckConfigDir()) {
    Report(MessageBoxKind::Error, ErrInitFolderNotFound, LogLevelError);
    return false;
  }
  if (!CheckReportDir()) {
    Report(MessageBoxKind::Error, ErrReportFolderNotFound, LogLevelError);
    return false;
  }
  if (!CheckTemplateDir()) Report(MessageBoxKind::Error, ErrDefaultTemplatesNotCreated, LogLevelWarning);
  if (!CheckHelpFile()) Report(MessageBoxKind::Warning, ErrHelpFileNotFound, LogLevelWarning);
  return true;
}

bool AcquireSingleInstance(TSingleInstanceGuard& guard) {
  if (guard.Acquire()) return true;
  ShowMessageBox(MessageBoxKind::Information, ErrAlreadyStarted);
  return false;
}

void InstallDesktopHooks() {
  InstallLogHook();
  Hooks().ShowMessageBox = ShowQtMessageBox;
  Hooks().PostToMainThread = [](std::function<void()> call) {
    QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(call), Qt::QueuedConnection);
  };
  // Queued, so that it also ends a run whose message loop has not started yet.
  Hooks().RequestProgramEnd = [] {
    QMetaObject::invokeMethod(QCoreApplication::instance(), [] { QCoreApplication::quit(); }, Qt::QueuedConnection);
  };
  Hooks().ShowStatusText = [](const std::string& text) {
    if (FormMenu) FormMenu->ShowStatusText(QString::fromStdString(text));
  };
}

void RemoveDesktopHooks() { Hooks() = UserHooks{}; }

int RunDesktopProgram(int argc, char** argv) {
  CurrentProgramBuild = ProgramBuild::Desktop;
  RaiseDescriptorLimit();
  // The application object comes first here: the boxes of the checks below need it.
  TApplication application(argc, argv);
  InstallDesktopHooks();
  machine::InstallDefaultWmiProvider();

  if (!CheckStartFolders()) {
    RemoveDesktopHooks();
    return 1;
  }
  TSingleInstanceGuard guard;
  if (!AcquireSingleInstance(guard)) {
    RemoveDesktopHooks();
    return 1;
  }
  QCoreApplication::setApplicationName(ApplicationTitle);
  QGuiApplication::setApplicationDisplayName(ApplicationTitle);
  // The menu entry the desktop package installs (tallyvane.desktop), so the shell shows its
  // name and icon for the windows.
  QGuiApplication::setDesktopFileName(DesktopFileName);

  // The main window arms its start timer now; it fires once the loop runs, after the
  // splash.
  auto formMenu = std::make_unique<TFormMenu>();
  RemoveStaleDayDocumentFiles();  // the settings are loaded and nothing was saved yet
  {
    TSplash98Form splash;
    splash.show();
    splash.repaint();
    QCoreApplication::processEvents();
    std::this_thread::sleep_for(std::chrono::milliseconds(SplashDuration));
    splash.hide();
  }
  formMenu->show();
  const int status = application.exec();
  // The next instance may start as soon as the loop has ended; the window's destruction
  // steps run after that.
  guard.Release();
  formMenu.reset();
  RemoveDesktopHooks();
  return status;
}

}  // namespace tallyvane::desktop
