#include "desktop/program.h"

#include <QApplication>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QMessageBox>
#include <QTimer>

#include <iostream>
#include <memory>
#include <optional>

#include "core/base/daily_log.h"
#include "core/base/globals.h"
#include "core/base/notify.h"
#include "core/base/paths.h"
#include "core/base/user_folder.h"
#include "core/day_document/stale_working_files.h"
#include "core/tcp_server/descriptor_limit.h"
#include "desktop/application.h"
#include "desktop/display_loss.h"
#include "desktop/splash.h"
#include "desktop/stop_signals.h"
#include "foundation/messages.h"
#include "foundation/user_hooks.h"
#include "platform/linux/machine_provider.h"
#include "reports/report_engine.h"

namespace tallyvane::desktop {

namespace {

void ShowQtMessageBox(MessageBoxKind kind, const std::string& text) {
  std::cerr << ApplicationTitle << ": " << text << std::endl;
  NewMessageBox(kind, text)->exec();
}

}  // namespace

std::unique_ptr<QMessageBox> NewMessageBox(MessageBoxKind kind, const std::string& text) {
  QMessageBox::Icon icon = QMessageBox::Critical;
  if (kind == MessageBoxKind::Information) icon = QMessageBox::Information;
  if (kind == MessageBoxKind::Warning) icon = QMessageBox::Warning;
  auto box = std::make_unique<QMessageBox>(icon, ApplicationTitle, QString::fromStdString(text), QMessageBox::Ok,
                                           MessageBoxParent());
  // A box's text carries data (a host name, a report's name): shown as it is, never as markup.
  box->setTextFormat(Qt::PlainText);
  box->setDefaultButton(QMessageBox::Ok);
  return box;
}

QWidget* MessageBoxParent() {
  // The window the user is working in raised the box: a dialog's box belongs to the
  // dialog, so the window manager keeps it above that dialog.
  if (QWidget* modal = QApplication::activeModalWidget()) return modal;
  if (QWidget* active = QApplication::activeWindow()) return active;
  return FormMenu;
}

bool CheckStartFolders() {
  // A user who cannot write the system's working folders gets an install folder of their own.
  const TUserInstallFolder install = UseUserInstallFolderWhenNeeded(GetAppPath());
  if (!install.Problem.empty()) {
    std::cerr << ApplicationTitle << ": " << install.Reason << " " << install.Problem << std::endl;
  }
  SharedSettings.SetAppPath(install.AppPath);
  // The settings file just made holds the server switch alone: this is still the user's
  // first run (the window takes its first-run size).
  if (install.SettingsMade) Settings.FirstRun = true;
  if (!CheckLogDir()) {
    // Without a log folder there is no log to write the failure to.
    ReportFailure(MessageBoxKind::Error, ErrLogFolderNotFound, 0);
    return false;
  }
  if (install.Registered) {
    WriteLog(install.Reason + " This user's install folder \"" + install.AppPath + "\" is registered and used.",
             LogLevelInfo);
  }
  if (!CheckConfigDir()) {
    ReportFailure(MessageBoxKind::Error, ErrInitFolderNotFound, LogLevelError);
    return false;
  }
  if (!CheckReportDir()) {
    ReportFailure(MessageBoxKind::Error, ErrReportFolderNotFound, LogLevelError);
    return false;
  }
  if (!CheckTemplateDir()) ReportFailure(MessageBoxKind::Error, ErrDefaultTemplatesNotCreated, LogLevelWarning);
  if (!CheckHelpFile()) ReportFailure(MessageBoxKind::Warning, ErrHelpFileNotFound, LogLevelWarning);
  return true;
}

bool AcquireSingleInstance(TSingleInstanceGuard& guard) {
  if (guard.Acquire()) return true;
  // The first instance may be hidden: it comes to the front, and this start still says why
  // it ends.
  guard.AskHolderToShow();
  ShowMessageBox(MessageBoxKind::Information, ErrAlreadyStarted);
  return false;
}

bool ShowOnSecondStart(TSingleInstanceGuard& guard, TFormMenu& form) {
  return guard.ListenForShowRequests([&form] { form.TrayShowClick(); });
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
  // No display name: the platform would append it to every window's caption.
  QCoreApplication::setApplicationName(ApplicationTitle);
  // The menu entry the desktop package installs (tallyvane.desktop), so the shell shows its
  // name and icon for the windows.
  QGuiApplication::setDesktopFileName(DesktopFileName);

  // From a stop signal or the display's loss on, the program stops on its own: nobody may
  // be there to answer a box, and one would hold the stop for good. The failures the boxes
  // would show go to the log (foundation/user_hooks.h), until the program has ended.
  std::optional<TUnattendedBoxes> unattendedStop;
  // The main window arms its start timer now; it fires once the loop runs, after the
  // splash.
  auto formMenu = std::make_unique<TFormMenu>();
  RemoveStaleDayDocumentFiles();  // the settings are loaded and nothing was saved yet
  // The display gone, the platform ends the process from inside the loop: the closing
  // steps run first, in the order of a normal end, without the display.
  const auto stopWithoutDisplay = [&unattendedStop, &guard, &formMenu](const std::string& message) {
    if (!unattendedStop) unattendedStop.emplace();
    WriteLog(message, LogLevelWarning);
    guard.Release();
    // Null once its normal destruction has begun, which then runs on with its own steps.
    if (formMenu) formMenu->EndWithoutDisplay();
  };
  auto displayLoss = std::make_unique<TDisplayLossGuard>(stopWithoutDisplay);
  // The splash is painted at once and held by a timer while the message loop runs, so it
  // stays drawn; the start timer's tick waits until it is gone and then comes at once.
  // A stop signal ends the loop, so the window's closing steps run. exit(), not quit():
  // quit() would first close the window, whose question nobody may be there to answer.
  // exit() also ends the loop of a box that is open at that moment.
  TStopSignals stopSignals;
  QObject::connect(&stopSignals, &TStopSignals::stopRequested, [&unattendedStop](int signal) {
    if (!unattendedStop) unattendedStop.emplace();
    WriteLog("Stop signal " + std::to_string(signal) + " received.", LogLevelInfo);
    QCoreApplication::exit(0);
  });
  formMenu->Run().HoldStart();
  auto splash = std::make_unique<TSplash98Form>();
  splash->show();
  splash->repaint();
  QCoreApplication::processEvents();
  QTimer::singleShot(SplashDuration, splash.get(), [&splash, &formMenu, &guard] {
    splash->hide();
    formMenu->show();
    formMenu->Run().ReleaseStart();
    // From now on a second start brings this window to the front.
    ShowOnSecondStart(guard, *formMenu);
  });
  // The report window's browser engine starts while the splash holds the start (its
  // timer runs meanwhile), so that the window's first opening does not wait for it.
  QTimer::singleShot(0, splash.get(), [] { reports::StartReportEngine(); });
  const int status = application.exec();
  splash.reset();
  // The next instance may start as soon as the loop has ended; the window's destruction
  // steps run after that.
  guard.Release();
  formMenu.reset();
  displayLoss.reset();
  RemoveDesktopHooks();
  return status;
}

}  // namespace tallyvane::desktop
