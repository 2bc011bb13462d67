#include "desktop/form_menu.h"

#include <QAction>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QCoreApplication>
#include <QCursor>
#include <QFileInfo>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLayout>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMovie>
#include <QPixmap>
#include <QProgressBar>
#include <QResizeEvent>
#include <QScreen>
#include <QShowEvent>
#include <QStatusBar>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <chrono>
#include <exception>
#include <string>

#include "core/base/daily_log.h"
#include "core/base/globals.h"
#include "core/base/notify.h"
#include "core/base/paths.h"
#include "core/base/settings.h"
#include "core/day_document/day_document.h"
#include "core/day_document/document_folder.h"
#include "core/report/report_labels.h"
#include "desktop/commands.h"
#include "reports/form_reports.h"
#include "reports/window_place.h"
#include "desktop/form_about.h"
#include "desktop/form_settings.h"
#include "desktop/tray_menu.h"
#include "foundation/categories.h"
#include "foundation/messages.h"
#include "foundation/text.h"
#include "foundation/user_hooks.h"

// Outside any namespace, as the resource initialiser requires.
static void InitDesktopPicturesResource() { Q_INIT_RESOURCE(desktop_pictures); }

namespace tallyvane::desktop {

TFormMenu* FormMenu = nullptr;

void LoadDesktopPictures() { InitDesktopPicturesResource(); }

namespace {

// Once the settings are loaded, before any save: a day-document folder that cannot take
// today's document is told once, naming the settings and their file, so the user can
// choose another in the Options; each save that fails says so again, and the program
// goes on.
void ReportUnwritableDocumentFolder() {
  const std::string folder = DayDocumentFolder();
  const int error = DayDocumentFolderError(folder);
  if (error == 0) return;
  ReportFailure(MessageBoxKind::Warning,
                DayDocumentFolderText(folder, error) +
                    " No day document can be saved until it can; the Options can name another folder.",
                LogLevelError);
}

constexpr const char* SystemFontFace = "Segoe UI";
constexpr const char* FallbackFontFace = "Tahoma";

QLabel* MakeLabel(QWidget* parent, const char* name, const QString& text) {
  auto* label = new QLabel(text, parent);
  label->setObjectName(name);
  // The labels show data (a host name, a status text), never markup.
  label->setTextFormat(Qt::PlainText);
  return label;
}

}  // namespace

TFormMenu::TFormMenu(const TFormMenuTimings& timings, QWidget* parent)
    : QMainWindow(parent), run_(new TRunController(timings, this)) {
  FormMenu = this;
  ask_ = [this](const QString& question) {
    return QMessageBox::question(this, QGuiApplication::applicationDisplayName(), question,
                                 QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
  };
  connect(run_, &TRunController::startDue, this, &TFormMenu::TimerInitTimer);
  connect(run_, &TRunController::statusText, this, &TFormMenu::ShowStatusText);
  BuildComponents();
  FormCreate();
}

TFormMenu::~TFormMenu() {
  FormDestroy();
  if (FormMenu == this) FormMenu = nullptr;
}

void TFormMenu::BuildComponents() {
  LoadDesktopPictures();
  setObjectName("FormMenu");
  setWindowTitle(FormMenuCaption);
  resize(900, 600);

  ActionMainMenuBar = new QMenuBar(this);
  ActionMainMenuBar->setObjectName("ActionMainMenuBar");
  setMenuBar(ActionMainMenuBar);

  auto* central = new QWidget(this);
  central->setObjectName("FormMenuClient");
  auto* column = new QVBoxLayout(central);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);

  // Tool bar with the animation at its right end.
  TntPanel = new QWidget(central);
  TntPanel->setObjectName("TntPanel");
  TntPanel->setFixedHeight(65);
  auto* panelRow = new QHBoxLayout(TntPanel);
  panelRow->setContentsMargins(2, 1, 2, 1);
  ToolBarFunction = new QToolBar(TntPanel);
  ToolBarFunction->setObjectName("ToolBarFunction");
  ToolBarFunction->setIconSize(QSize(32, 32));
  ToolBarFunction->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
  ToolBarFunction->setMovable(false);
  ToolBarFunction->setFloatable(false);
  panelRow->addWidget(ToolBarFunction, 1);
  Animate = MakeLabel(TntPanel, "Animate", QString());
  Animate->setFixedSize(100, 63);
  panelRow->addWidget(Animate, 0, Qt::AlignRight | Qt::AlignVCenter);
  column->addWidget(TntPanel);

  // Banner strip.
  Panel = new QFrame(central);
  Panel->setObjectName("Panel");
  Panel->setFixedHeight(38);
  Panel->setAutoFillBackground(true);
  QPalette strip = Panel->palette();
  strip.setColor(QPalette::Window, QColor(PanelColourRed, PanelColourGreen, PanelColourBlue));
  Panel->setPalette(strip);
  auto* banner = MakeLabel(Panel, "Image1", QString());
  banner->setPixmap(QPixmap(":/desktop/banner.png"));
  banner->setGeometry(0, 1, 408, 36);
  column->addWidget(Panel);

  // Computer summary.
  GroupBoxComputer = new QGroupBox("Computer", central);
  GroupBoxComputer->setObjectName("GroupBoxComputer");
  GroupBoxComputer->setFixedHeight(105);
  column->addSpacing(2);
  auto* grid = new QGridLayout(GroupBoxComputer);
  grid->setContentsMargins(16, 8, 16, 8);
  grid->setHorizontalSpacing(12);
  grid->addWidget(MakeLabel(GroupBoxComputer, "TntLabel1", "Computer Name :"), 0, 0);
  grid->addWidget(MakeLabel(GroupBoxComputer, "TntLabel2", "IP Address :"), 1, 0);
  grid->addWidget(MakeLabel(GroupBoxComputer, "TntLabel3", "Current Username :"), 2, 0);
  parts_.TntLabelComputerName = MakeLabel(GroupBoxComputer, "TntLabelComputerName", ComputerLabelInitialText);
  parts_.TntLabelIP = MakeLabel(GroupBoxComputer, "TntLabelIP", ComputerLabelInitialText);
  parts_.TntLabelCurrentUsername = MakeLabel(GroupBoxComputer, "TntLabelCurrentUsername", ComputerLabelInitialText);
  grid->addWidget(parts_.TntLabelComputerName, 0, 1);
  grid->addWidget(parts_.TntLabelIP, 1, 1);
  grid->addWidget(parts_.TntLabelCurrentUsername, 2, 1);
  grid->setColumnStretch(1, 1);
  column->addWidget(GroupBoxComputer);

  // Category tree and the information area.
  auto* body = new QWidget(central);
  body->setObjectName("PanelBody");
  auto* row = new QHBoxLayout(body);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(2);
  parts_.TntTreeView = new QTreeWidget(body);
  parts_.TntTreeView->setObjectName("TntTreeView");
  parts_.TntTreeView->setFixedWidth(160);
  parts_.TntTreeView->setHeaderHidden(true);
  parts_.TntTreeView->setEditTriggers(QAbstractItemView::NoEditTriggers);
  parts_.TntTreeView->setToolTip(TreeHint);
  // A double click opens a category; the tree itself does not toggle the node, which the
  // handler has just expanded. Enter and Return do what a double click does.
  parts_.TntTreeView->setExpandsOnDoubleClick(false);
  parts_.TntTreeView->installEventFilter(this);
  connect(parts_.TntTreeView, &QTreeWidget::itemDoubleClicked, this, &TFormMenu::TntTreeNetworkDblClick);
  row->addWidget(parts_.TntTreeView);
  parts_.InformationArea = new QWidget(body);
  parts_.InformationArea->setObjectName("InformationArea");
  row->addWidget(parts_.InformationArea, 1);
  column->addWidget(body, 1);
  setCentralWidget(central);

  // Status bar: panel 0 the status text (600 px), panel 1 the progress bar.
  StatusBarMenu = new QStatusBar(this);
  StatusBarMenu->setObjectName("StatusBarMenu");
  StatusBarMenu->setSizeGripEnabled(false);
  statusText_ = MakeLabel(StatusBarMenu, "StatusBarMenuText", QString());
  statusText_->setFixedWidth(600);
  StatusBarMenu->addWidget(statusText_);
  parts_.ProgressBar = new QProgressBar(StatusBarMenu);
  parts_.ProgressBar->setObjectName("ProgressBar");
  parts_.ProgressBar->setTextVisible(false);
  parts_.ProgressBar->setMaximumHeight(14);
  parts_.ProgressBar->hide();
  StatusBarMenu->addWidget(parts_.ProgressBar, 1);
  // The progress bar leaves 15 pixels free at the right of its panel.
  StatusBarMenu->setContentsMargins(0, 0, 15, 0);
  setStatusBar(StatusBarMenu);

  parts_.Owner = this;

  BuildCommands();

}

void TFormMenu::FormCreate() {
  ApplySystemFont(this);
  // The tray menu is drawn by our own code and the tray icon is added.
  BuildTray();
  // One collection serves the views, the day document and the reports' label variables,
  // so all three show the same values.
  collection_ = std::make_shared<TInventoryCollection>(DesktopCollectionOptions);
  parts_.Collection = collection_.get();
  CreateInformationFrames(parts_);
  SetInventorySnapshotSource(collection_);
  SetReportLabelSource(collection_.get());
  // The service program stopped, the settings loaded.
  run_->Begin();
  ReportUnwritableDocumentFolder();
  SizeWindow();
  EnableMainMenuBar(false);
  EnableFunctionBar(false);
  parts_.TntTreeView->expandAll();
  ShowGeneralFrame();
  run_->ArmStartTimers();
}

void TFormMenu::SizeWindow() {
  const QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
  const QRect area = screen ? screen->geometry() : QRect(0, 0, 1024, 768);
  bool maximise = false;
  if (Settings.FirstRun) {
    if (area.width() < 1024) {
      resize(800, 572);
      maximise = true;
    } else if (area.height() < 1024) {
      resize(900, 680);
    } else {
      resize(1024, 768);
    }
  } else {
    resize(Settings.WindowWidth, Settings.WindowHeight);
  }
  move(area.center() - QPoint(width() / 2, height() / 2));
  KeepWindowReachable();
  if (maximise) setWindowState(windowState() | Qt::WindowMaximized);
}

// A saved size larger than the screen (another monitor, a larger scale) stays as it is,
// but the title bar and the menu bar must stay where the user can reach them.
void TFormMenu::KeepWindowReachable() { reports::KeepWindowReachable(*this); }

void TFormMenu::TimerInitTimer() {
  if (Settings.RunAsService) {
    if (trayIcon_->isVisible()) {
      hide();
    } else {
      WriteLog(MsgNoSystemTray, LogLevelWarning);
    }
  }
  EnableMainMenuBar(true);
  EnableFunctionBar(true);
  // The save after the pause runs whether or not the collection ended normally; an
  // error that escaped it then goes on to the application's handler and the start
  // ends there.
  std::exception_ptr failure;
  try {
    ActionRefreshExecute();
  } catch (...) {
    failure = std::current_exception();
  }
  if (!Settings.AutoSaveConfig) {
    FinishStart(failure);
    return;
  }
  // The pause runs on the message loop, so the window stays drawn and answers meanwhile.
  QTimer::singleShot(run_->Timings().AutoSavePause, this, [this, failure] {
    SaveInventoryBackup();
    FinishStart(failure);
  });
}

void TFormMenu::FinishStart(const std::exception_ptr& failure) {
  if (failure) std::rethrow_exception(failure);
  run_->FinishStart();
}

void TFormMenu::EnableMainMenuBar(bool Enabled) { ActionMainMenuBar->setEnabled(Enabled); }

void TFormMenu::EnableFunctionBar(bool Enabled) { ToolBarFunction->setEnabled(Enabled); }

void TFormMenu::ShowStatusText(const QString& Text) { statusText_->setText(Text); }

QString TFormMenu::StatusText() const { return statusText_->text(); }

void TFormMenu::SetQuestionHook(std::function<bool(const QString&)> ask) { ask_ = std::move(ask); }

void TFormMenu::ActionRefreshExecute() { RefreshInventory(parts_); }
void TFormMenu::ShowCategory(int node) { desktop::ShowCategory(parts_, node); }

void TFormMenu::TntTreeNetworkDblClick() {
  const QTreeWidgetItem* node = parts_.TntTreeView->currentItem();
  if (node == nullptr || !node->isSelected()) return;
  ShowCategory(TreeNodeOf(node));
}
void TFormMenu::ShowGeneralFrame() { desktop::ShowGeneralFrame(parts_); }
void TFormMenu::ShowSoftwareFrame() { desktop::ShowSoftwareFrame(parts_); }
void TFormMenu::ShowHardwareFrame() { desktop::ShowHardwareFrame(parts_); }
void TFormMenu::BuildGeneralSummary() { desktop::BuildGeneralSummary(parts_); }

bool TFormMenu::eventFilter(QObject* watched, QEvent* event) {
  if (watched == parts_.TntTreeView && event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
      TntTreeNetworkDblClick();
      return true;
    }
  }
  return QMainWindow::eventFilter(watched, event);
}

void TFormMenu::closeEvent(QCloseEvent* event) {
  if (!closingByCommand_) FormClose();
  event->accept();
}

void TFormMenu::FormClose() {
  if (!BackupFileExists() && ask_ && ask_(MsgSaveBeforeExit)) SaveInventoryBackup();
}

// Without a window manager a window may never be activated; its first showing starts the
// animation all the same.
void TFormMenu::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  shownOnce_ = true;
  if (!isMaximized() && !isFullScreen()) KeepWindowReachable();
  if (!animation_) FormActivate();
}

void TFormMenu::resizeEvent(QResizeEvent* event) {
  QMainWindow::resizeEvent(event);
  SetWindowSize(width(), height());
}

void TFormMenu::changeEvent(QEvent* event) {
  QMainWindow::changeEvent(event);
  if (event->type() == QEvent::ActivationChange && isActiveWindow()) FormActivate();
}

QString FindAnimationFile(const QString& programFolder, const QString& installFolder) {
  // The package puts the animation beside the program, in the system's install folder; a
  // user's own install folder has no bin/.
  QStringList files;
  if (!programFolder.isEmpty()) files << programFolder + "/" + AnimationFileName;
  if (!installFolder.isEmpty()) files << installFolder + "/bin/" + AnimationFileName;
  for (const QString& file : files) {
    if (QFileInfo(file).isFile()) return file;
  }
  return {};
}

void TFormMenu::FormActivate() {
  const QString program = programFolder_.isNull() ? QCoreApplication::applicationDirPath() : programFolder_;
  const QString file = FindAnimationFile(program, QString::fromStdString(SharedSettings.AppPath()));
  if (file.isEmpty()) return;
  if (!animation_) {
    animation_ = new QMovie(this);
    animation_->setObjectName("AnimateMovie");
    connect(animation_, &QMovie::frameChanged, this, [this](int frame) {
      if (frame >= AnimationStopFrame) animation_->setPaused(true);
    });
  }
  animation_->stop();
  animation_->setFileName(file);
  if (!animation_->isValid()) return;
  Animate->setMovie(animation_);
  animation_->start();
}

void TFormMenu::FormDestroy() { EndRun(true); }

void TFormMenu::EndWithoutDisplay() { EndRun(false); }

void TFormMenu::EndRun(bool displayThere) {
  if (runEnded_) return;
  runEnded_ = true;
  // The size saved is the one the window has now, also when no resize was delivered (a
  // window resized while hidden). The widget keeps it itself: asking for it is no call to
  // the display.
  SetWindowSize(width(), height());
  // Timers, server off, settings saved, "Application stops.", result tables released.
  run_->End();
  SetReportLabelSource(nullptr);
  SetInventorySnapshotSource(nullptr);
  if (displayThere) trayIcon_->hide();
  run_->StartServiceWhenAsked();
}

void TFormMenu::BuildCommands() {
  setWindowIcon(ProgramIcon());
  for (const TActionEntry& entry : FormMenuActions()) {
    auto* action = new QAction(this);
    action->setObjectName(entry.Name);
    action->setText(entry.MenuCaption);
    action->setIconText(entry.Caption);
    action->setToolTip(entry.Hint);
    action->setIcon(ActionPicture(entry));
    if (*entry.Shortcut) action->setShortcut(QKeySequence(entry.Shortcut));
    action->setCheckable(entry.Checked);
    action->setChecked(entry.Checked);
    // The Resolution item only opens its sub-menu: it has nothing of its own to do.
    if (const auto execute = entry.Execute) {
      connect(action, &QAction::triggered, this, [this, execute] { (this->*execute)(); });
    }
    // Held by the window too, so that the shortcuts work wherever the focus is.
    addAction(action);
  }

  const auto fill = [this](QMenu* menu, const TMenuEntry& entry) {
    menu->setObjectName(entry.Name);
    menu->setTitle(entry.Caption);
    menu->setToolTipsVisible(true);
    for (const char* item : entry.Items) {
      if (std::string(item) == MenuSeparator) {
        menu->addSeparator();
      } else {
        menu->addAction(Action(item));
      }
    }
  };
  auto* resolution = new QMenu(this);
  fill(resolution, ResolutionSubMenu());
  Action("ActionResolution")->setMenu(resolution);
  for (const TMenuEntry& entry : MainMenuBarLayout()) {
    auto* menu = new QMenu(ActionMainMenuBar);
    fill(menu, entry);
    ActionMainMenuBar->addMenu(menu);
  }

  for (const char* item : FunctionBarLayout()) {
    if (std::string(item) == MenuSeparator) {
      ToolBarFunction->addSeparator();
      continue;
    }
    QAction* action = Action(item);
    ToolBarFunction->addAction(action);
    if (QWidget* button = ToolBarFunction->widgetForAction(action)) {
      button->setObjectName(QStringLiteral("ToolButton") + item);
      button->setMinimumSize(73, 52);
    }
  }
}

void TFormMenu::BuildTray() {
  TntPopupMenuWin = new TTrayPopupMenu(this);
  for (const TTrayItemEntry& item : TrayMenuItems()) {
    if (std::string(item.Name) == MenuSeparator) {
      TntPopupMenuWin->addSeparator();
      continue;
    }
    QAction* entry = TntPopupMenuWin->addAction(item.Text);
    entry->setObjectName(item.Name);
    if (item.Command != nullptr) {
      QAction* command = Action(item.Command);
      connect(entry, &QAction::triggered, command, &QAction::trigger);
    }
  }
  connect(TntPopupMenuWin->findChild<QAction*>("TrayShow"), &QAction::triggered, this, &TFormMenu::TrayShowClick);
  connect(TntPopupMenuWin->findChild<QAction*>("TrayHide"), &QAction::triggered, this, &TFormMenu::TrayHideClick);
  // The tray menu is the window's context menu as well.
  setContextMenuPolicy(Qt::CustomContextMenu);
  connect(this, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& at) { TntPopupMenuWin->popup(mapToGlobal(at)); });

  trayIcon_ = new QSystemTrayIcon(ProgramIcon(), this);
  trayIcon_->setObjectName("TrayIcon");
  trayIcon_->setToolTip(TrayTip);
  connect(trayIcon_, &QSystemTrayIcon::activated, this, &TFormMenu::WMTrayNotify);
  // Without a tray the program lives in its window alone, and Hide is disabled. A tray
  // that appears later (a panel started after the program) gets the icon then.
  trayProbe_ = new QTimer(this);
  trayProbe_->setObjectName("TimerTrayProbe");
  trayProbe_->setInterval(TrayProbeInterval);
  connect(trayProbe_, &QTimer::timeout, this, &TFormMenu::ShowTrayIconWhenAvailable);
  trayAvailable_ = [] { return QSystemTrayIcon::isSystemTrayAvailable(); };
  ShowTrayIconWhenAvailable();
  // It keeps looking while the icon shows: a tray whose host ends takes the icon, and the
  // way back to a hidden window, with it.
  trayProbe_->start();
}

void TFormMenu::SetTrayAvailableCheck(std::function<bool()> check) {
  trayAvailable_ = std::move(check);
  ShowTrayIconWhenAvailable();
}

void TFormMenu::ShowTrayIconWhenAvailable() {
  const bool available = trayAvailable_();
  if (available && !trayIcon_->isVisible()) trayIcon_->show();
  if (!available && trayIcon_->isVisible()) trayIcon_->hide();
  TntPopupMenuWin->findChild<QAction*>("TrayHide")->setEnabled(trayIcon_->isVisible());
  // Hidden once shown (Hide, or the start to the tray): without a tray nothing else could
  // bring it back.
  if (!available && shownOnce_ && isHidden()) {
    WriteLog(MsgTrayGone, LogLevelWarning);
    TrayShowClick();
  }
}

QAction* TFormMenu::Action(const char* name) const { return findChild<QAction*>(name, Qt::FindDirectChildrenOnly); }

void TFormMenu::WMTrayNotify(QSystemTrayIcon::ActivationReason reason) {
  if (reason == QSystemTrayIcon::DoubleClick) {
    TrayShowClick();
  } else if (reason == QSystemTrayIcon::Context) {
    if (isVisible()) activateWindow();
    TntPopupMenuWin->popup(QCursor::pos());
  }
}

void TFormMenu::TrayShowClick() {
  // A minimised window comes back as it was before.
  showNormal();
  raise();
  activateWindow();
}

void TFormMenu::TrayHideClick() {
  // Without a tray icon a hidden window could never be reached again.
  if (!trayIcon_->isVisible()) return;
  hide();
}

void TFormMenu::ActionSaveExecute() { SaveInventoryBackup(); }

void TFormMenu::ActionCloseExecute() {
  if (ask_ && ask_(MsgSaveBeforeExit)) SaveInventoryBackup();
  // The program ends through its main loop, which then destroys this window; the close
  // that the loop's end brings must not ask again.
  closingByCommand_ = true;
  RequestProgramEnd();
}

void TFormMenu::ActionFunctionBarExecute() {
  const bool show = TntPanel->isHidden();
  TntPanel->setVisible(show);
  Action("ActionFunctionBar")->setChecked(show);
  Settings.ShowFunctionBar = show;
}

void TFormMenu::ActionShowAllSoftwaresExecute() { ShowSoftwareFrame(); }
void TFormMenu::ActionShowAllHardwaresExecute() { ShowHardwareFrame(); }

void TFormMenu::Action800X600Execute() { ResizeWindow(800, 600); }
void TFormMenu::Action1024X768Execute() { ResizeWindow(1024, 768); }

// The sizes are the whole window's, frame and title bar included.
void TFormMenu::ResizeWindow(int width, int height) {
  if (isMaximized() || isFullScreen()) showNormal();
  const QSize frame = frameGeometry().size() - size();
  resize(std::max(1, width - frame.width()), std::max(1, height - frame.height()));
}

void TFormMenu::ActionReportsExecute() {
  if (formReports_ == nullptr) formReports_ = new reports::TFormReports(this);
  formReports_->show();
  formReports_->raise();
  formReports_->activateWindow();
}

void TFormMenu::ActionGeneralOptionsExecute() { ShowOptionsDialog(*this); }

void TFormMenu::ActionBrimletHelpExecute() {
  const QUrl help = HelpFileUrl();
  if (!help.isEmpty()) OpenUrl(help);
}

void TFormMenu::ActionMarnoxHomePageExecute() { OpenUrl(QUrl(HomePageAddress)); }
void TFormMenu::ActionQAPageExecute() { OpenUrl(QUrl(FaqPageAddress)); }
void TFormMenu::ActionAboutExecute() { ShowAboutWindow(this); }

bool FontFaceAccepted(const QFont& font) {
  return QFontDatabase::hasFamily(font.family()) &&
         EqualsIgnoringCase(QFontInfo(font).family().toStdString(), font.family().toStdString());
}

void ApplySystemFont(QWidget* form) { ApplySystemFontWith(form, FontFaceAccepted); }

void ApplySystemFontWith(QWidget* form, const std::function<bool(const QFont&)>& faceAccepted) {
  QFont font = form->font();
  if (EqualsIgnoringCase(font.family().toStdString(), SystemFontFace)) return;
  const int size = font.pointSize();
  font.setFamily(SystemFontFace);
  if (faceAccepted(font)) {
    if (size > 0) font.setPointSize(size + 1);
  } else {
    font.setFamily(FallbackFontFace);
  }
  form->setFont(font);
}

}  // namespace tallyvane::desktop
