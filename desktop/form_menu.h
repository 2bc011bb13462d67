// The main window. Its run controller (desktop/run_controller.h) holds the timers and the
// run sequence (the TCP server, the service control, the settings' load and save); the
// window does its own start steps when the start timer fires (bars, first collection,
// automatic save) and hands its size to the settings. The category tree, the three information frames and
// the refresh are the inventory views' (desktop/inventory_views.h); this window owns the
// parts they work on and the collection they show.
#pragma once

#include <QMainWindow>
#include <QString>
#include <QSystemTrayIcon>

#include <exception>
#include <functional>
#include <memory>

#include "desktop/inventory_views.h"
#include "desktop/run_controller.h"
#include "foundation/version.h"

class QAction;
class QFrame;
class QGroupBox;
class QLabel;
class QMenuBar;
class QMovie;
class QStatusBar;
class QTimer;
class QToolBar;

namespace tallyvane::reports {
class TFormReports;
}

namespace tallyvane::desktop {

inline constexpr const char* FormMenuCaption = "Marnox Tallyvane v" TALLYVANE_VERSION_TEXT;
inline constexpr const char* ComputerLabelInitialText = "-------------------------";
inline constexpr const char* TreeHint = "Double click to show the details...";
// The main window's strip colour, Delphi colour 5723482 (0x00BBGGRR): red 0x5A, green
// 0x55, blue 0x57.
inline constexpr int PanelColourRed = 0x5A;
inline constexpr int PanelColourGreen = 0x55;
inline constexpr int PanelColourBlue = 0x57;
// The animation beside the program (its bin/), else under the install folder's bin/; a
// missing or broken file is ignored.
inline constexpr const char* AnimationFileName = "marnox.gif";
inline constexpr int AnimationStopFrame = 30;
// Logged once when RunAsService asks for the tray but the desktop has none.
inline constexpr const char* MsgNoSystemTray = "No system tray available: the main window stays shown.";
// The tray icon's tip.
inline constexpr const char* TrayTip = "Tallyvane";
// How often the window looks whether a tray is there (ms): for the icon when one comes,
// and for the hidden window when it goes.
inline constexpr int TrayProbeInterval = 2000;
// Logged when the tray goes away while the window is hidden.
inline constexpr const char* MsgTrayGone = "The system tray has gone away: the hidden main window is shown again.";
class TTrayPopupMenu;

class TFormMenu : public QMainWindow {
  Q_OBJECT

 public:
  // FormCreate: service stopped, font, settings loaded, size, bars disabled, general
  // frame shown, start timer armed.
  explicit TFormMenu(const TFormMenuTimings& timings = {}, QWidget* parent = nullptr);
  // FormDestroy: server off, settings saved, "Application stops.", result tables
  // released, service started when RunAsWinService is set.
  ~TFormMenu() override;

  // The operations through which the core and the other windows act on this one. Main
  // thread only.
  void EnableMainMenuBar(bool Enabled);
  void EnableFunctionBar(bool Enabled);
  void ShowStatusText(const QString& Text);
  QString StatusText() const;

  // The destruction's steps for a run whose display has gone, none of which talks to it:
  // the size the window last had, the run's end steps (server off, settings saved,
  // "Application stops."), the service started when asked. The tray icon is left alone.
  // The destruction then does not run them again; nothing when they ran already.
  void EndWithoutDisplay();

  // The Yes/No question of the close (a QMessageBox unless set); true means Yes.
  void SetQuestionHook(std::function<bool(const QString&)> ask);

  TMainWindowParts& Parts() { return parts_; }
  TRunController& Run() { return *run_; }
  const TInventoryCollection& Collection() const { return *collection_; }
  // A command by its action name (commands.h), null for an unknown name.
  QAction* Action(const char* name) const;
  reports::TFormReports* FormReports() const { return formReports_; }
  QSystemTrayIcon* TrayIcon() const { return trayIcon_; }
  TTrayPopupMenu* TrayMenu() const { return TntPopupMenuWin; }
  TInventoryTcpServer& IdTCPServer() { return run_->Server(); }

 public slots:
  // The start timer's tick: to the tray when asked, bars enabled, the first collection,
  // the automatic save, the server, "Application starts.".
  void TimerInitTimer();

  void ActionRefreshExecute();
  void ShowCategory(int node);  // a category tree node (desktop::TreeNodeOf)
  // Double click on the category tree: the selected node's frame and page.
  void TntTreeNetworkDblClick();
  void ShowGeneralFrame();
  void ShowSoftwareFrame();
  void ShowHardwareFrame();
  void BuildGeneralSummary();

  // The commands (commands.h holds their table).
  void ActionSaveExecute();
  void ActionCloseExecute();
  void ActionFunctionBarExecute();
  void ActionShowAllSoftwaresExecute();
  void ActionShowAllHardwaresExecute();
  void Action800X600Execute();
  void Action1024X768Execute();
  void ActionReportsExecute();
  void ActionGeneralOptionsExecute();
  void ActionBrimletHelpExecute();
  void ActionMarnoxHomePageExecute();
  void ActionQAPageExecute();
  void ActionAboutExecute();

  // The tray icon and its menu.
  void WMTrayNotify(QSystemTrayIcon::ActivationReason reason);
  void TrayShowClick();
  void TrayHideClick();
  // Shows the tray icon once a tray is there; Hide is enabled only while the icon shows.
  // When the tray goes away, the icon is taken down and a hidden window is shown again.
  void ShowTrayIconWhenAvailable();
  // Whether a tray is there (QSystemTrayIcon::isSystemTrayAvailable unless set).
  void SetTrayAvailableCheck(std::function<bool()> check);
  // The folder the animation is looked for first (the running program's unless set).
  void SetProgramFolder(const QString& folder) { programFolder_ = folder; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void changeEvent(QEvent* event) override;
  // Hands the new size to the settings, which save it at the end.
  void resizeEvent(QResizeEvent* event) override;

 private:
  void FormCreate();
  // The start's last steps (server, "Application starts."), or the collection's error.
  void FinishStart(const std::exception_ptr& failure);
  void FormActivate();
  void FormClose();
  void FormDestroy();
  // FormDestroy's steps; the tray icon is taken down only while the display is there.
  void EndRun(bool displayThere);
  void BuildComponents();
  void BuildCommands();
  void BuildTray();
  void SizeWindow();
  // Keeps the frame's top-left corner inside the available area of the window's screen
  // and the minimum size within that area; the size itself stays.
  void KeepWindowReachable();
  void ResizeWindow(int width, int height);

  TRunController* run_ = nullptr;
  TMainWindowParts parts_;
  std::shared_ptr<TInventoryCollection> collection_;
  std::function<bool(const QString&)> ask_;
  // The report window, made on the first Reporting command and kept (hidden) afterwards.
  reports::TFormReports* formReports_ = nullptr;
  // Set by the Close command, whose own question replaces the window's.
  bool closingByCommand_ = false;

  QMenuBar* ActionMainMenuBar = nullptr;
  QWidget* TntPanel = nullptr;
  QToolBar* ToolBarFunction = nullptr;
  QLabel* Animate = nullptr;
  QMovie* animation_ = nullptr;
  QFrame* Panel = nullptr;
  QGroupBox* GroupBoxComputer = nullptr;
  QStatusBar* StatusBarMenu = nullptr;
  QLabel* statusText_ = nullptr;
  QSystemTrayIcon* trayIcon_ = nullptr;
  QTimer* trayProbe_ = nullptr;
  std::function<bool()> trayAvailable_;
  bool shownOnce_ = false;
  bool runEnded_ = false;
  QString programFolder_;
  TTrayPopupMenu* TntPopupMenuWin = nullptr;
};

// Registers the pictures compiled into this library (a static library's resources are
// not registered by themselves). Any number of calls.
void LoadDesktopPictures();

// The animation file: `programFolder`/marnox.gif, else `installFolder`/bin/marnox.gif;
// empty when neither is a file.
QString FindAnimationFile(const QString& programFolder, const QString& installFolder);

// The single main window of the run; null before its creation and after its destruction.
extern TFormMenu* FormMenu;

// Chooses the form's font: "Segoe UI" (one point larger) when that face is available,
// otherwise "Tahoma" at the same size; a form already in "Segoe UI" (any letter case)
// stays as it is. Whether a face is available is judged by `faceAccepted` on the font
// as set; ApplySystemFont asks the font system which family it really matched.
void ApplySystemFont(QWidget* form);
void ApplySystemFontWith(QWidget* form, const std::function<bool(const QFont&)>& faceAccepted);
// True when the font system matches `font` with a face of the requested family.
bool FontFaceAccepted(const QFont& font);

}  // namespace tallyvane::desktop
