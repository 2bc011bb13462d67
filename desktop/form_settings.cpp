/*
 * A settings dialog with three tabbed pages (shown categories, general file and log settings,
 * server connection), Apply, Cancel and Default buttons and its own status bar. Each time the
 * program shows it, it loads the stored settings through OptionValuesFromSettings into the
 * controls with Apply disabled; focus on an editable control, Default or a folder choice enables
 * Apply. Apply validates the fields in a fixed order, stops at the first failure with a message, a
 * page switch and focus on the field, and otherwise emits optionsAccepted with the values read
 * back from the controls. Status texts reach the main window through menuStatusText.
 * ShowOptionsDialog makes one instance under the main window, wires its signals to the run
 * controller and the window, and shows it modeless.
 */
#include "desktop/form_settings.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDesktopServices>
#include <QDir>
#include <QEvent>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>
#include <QStatusBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include <string>

#include "core/base/globals.h"
#include "core/base/paths.h"
#include "desktop/form_menu.h"
#include "foundation/categories.h"
#include "foundation/messages.h"
#include "foundation/text_rules.h"
#include "foundation/user_hooks.h"
#include "platform/fs/files.h"

namespace tallyvane::desktop {

// The single dialog; ShowOptionsDialog makes it on first use, and its destroyed connection sets
// this back to null.
TFormSettings* FormSettings = nullptr;

namespace {

// Shown on the Server Connection page, wrapped under the port and timeout edits.
constexpr const char* ServerInfoText =
    "By enable server connection option, Marnox Tallyvane Server can connect to this client so that the Server "
    "can gather its information for better management of hardware and software in the whole network.\n\n"
    "If you do not want connecting to the Server, you can just disable it.\n\n"
    "Port 8099 is the default port for TCP connection.";

// Reads the std::string as UTF-8, as QString::fromStdString does.
QString FromStd(const std::string& text) { return QString::fromStdString(text); }

// A label that wraps within the width the layout gives it.
QLabel* WrappedLabel(const QString& text, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setWordWrap(true);
  // Top alignment keeps the text at the top of its grid cell when the row is taller than the text.
  label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  return label;
}

}  // namespace

// Only used when the stored day matched no list entry: a value above the limit becomes the limit,
// and any other (zero or below) becomes the default. A stored limit+5 gives limit; a stored 0
// gives SettingsDefaults.HouseKeepDay.
int HouseKeepDayWithoutEntry(int storedHouseKeepDay) {
  return storedHouseKeepDay > HouseKeepDayLimit ? HouseKeepDayLimit : SettingsDefaults.HouseKeepDay;
}

// Order matters: BuildComponents makes every control, the fixed size then applies to the finished
// layout, and FormCreate runs last because it uses the page control and the download label.
TFormSettings::TFormSettings(QWidget* parent) : QDialog(parent) {
  setObjectName("FormSettings");
  // Only the close box among the border icons. It stays above the main window as that
  // window's dialog; staying above every window would put its own message boxes under it.
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowCloseButtonHint);
  setWindowTitle(FormSettingsCaption);
  BuildComponents();
  setFixedSize(FormSettingsClientWidth, FormSettingsClientHeight);
  // Closing hides the dialog (it lives on); every way out (Cancel, the close box, Escape)
  // ends in finished.
  connect(this, &QDialog::finished, this, [this] { FormClose(); });
  FormCreate();
}

void TFormSettings::FormCreate() {
  // Only the first opening starts on the Information page; FormShow does not change the tab, so
  // later openings keep the last tab used.
  TntPageControlSettings->setCurrentIndex(PageInformation);
  TntLabelDownload->setToolTip(DownloadLabelHint);
}

// ShowOptionsDialog connects this signal to re-enabling the main window's menu and function bars.
void TFormSettings::FormClose() { emit dialogClosed(); }

void TFormSettings::BuildComponents() {
  // Zero margins and spacing let the button strip and status bar reach the dialog's edges; the
  // pages get their own margins below.
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);

  TntPageControlSettings = new QTabWidget(this);
  TntPageControlSettings->setObjectName("TntPageControlSettings");
  TntPageControlSettings->addTab(BuildInformationPage(), "Information");
  TntPageControlSettings->addTab(BuildGeneralPage(), "General");
  TntPageControlSettings->addTab(BuildServerConnectionPage(), "Server Connection");
  auto* pages = new QWidget(this);
  auto* pagesLayout = new QVBoxLayout(pages);
  pagesLayout->setContentsMargins(6, 6, 6, 0);
  pagesLayout->addWidget(TntPageControlSettings);
  // Stretch 1 gives all spare height to the pages, leaving the buttons and status bar at their
  // natural height.
  layout->addWidget(pages, 1);

  auto* buttons = new QWidget(this);
  buttons->setObjectName("PanelButtons");
  auto* buttonsLayout = new QHBoxLayout(buttons);
  buttonsLayout->setContentsMargins(6, 6, 6, 6);
  // Makes each of the three buttons with its object name, caption and hint.
  const auto button = [buttons](const char* name, const char* caption, const char* hint) {
    auto* b = new QPushButton(caption, buttons);
    b->setObjectName(name);
    b->setToolTip(hint);
    // Return in an edit does not press a button by itself.
    b->setAutoDefault(false);
    return b;
  };
  TntButtonOK = button("TntButtonOK", "Apply", ApplyButtonHint);
  TntButtonCancel = button("TntButtonCancel", "Cancel", CancelButtonHint);
  TntButtonDefault = button("TntButtonDefault", "Default", DefaultButtonHint);
  // Default sits alone at the left; the stretch pushes Apply and Cancel to the right edge.
  buttonsLayout->addWidget(TntButtonDefault);
  buttonsLayout->addStretch(1);
  buttonsLayout->addWidget(TntButtonOK);
  buttonsLayout->addWidget(TntButtonCancel);
  layout->addWidget(buttons);
  connect(TntButtonOK, &QPushButton::clicked, this, &TFormSettings::TntButtonOKClick);
  connect(TntButtonCancel, &QPushButton::clicked, this, &TFormSettings::TntButtonCancelClick);
  connect(TntButtonDefault, &QPushButton::clicked, this, &TFormSettings::TntButtonDefaultClick);

  TntStatusBar = new QStatusBar(this);
  TntStatusBar->setObjectName("TntStatusBar");
  TntStatusBar->setSizeGripEnabled(false);
  statusPanel_ = new QLabel(TntStatusBar);
  statusPanel_->setObjectName("TntStatusBarPanel");
  // The bar is exactly one text line plus 8 pixels high.
  TntStatusBar->setFixedHeight(statusPanel_->fontMetrics().height() + 8);
  TntStatusBar->addWidget(statusPanel_, 1);
  layout->addWidget(TntStatusBar);

  // The twelve controls whose focus enables Apply.
  for (QWidget* control : std::initializer_list<QWidget*>{
           ListViewInformation, TntCheckBoxShowingData, TntComboBoxSystemLogHouseKeepDay, TntEditSystemFile,
           TntEditFleetroveBackupFilePath, TntEditFleetroveBackupFile, TntCheckBoxRunAsService,
           TntCheckBoxRunAsWinService, TntCheckBoxAutoSaveConfig, TntCheckBoxServerEnable, TntEditServerPort,
           TntEditServerConnectionTimeout}) {
    // These controls must already exist, so this loop follows the Build*Page calls above;
    // eventFilter turns each FocusIn on them into enabling Apply.
    control->installEventFilter(this);
  }
  // The download label gets the same filter, but eventFilter treats it as a link click rather than
  // a focus change.
  TntLabelDownload->installEventFilter(this);
}

QWidget* TFormSettings::BuildInformationPage() {
  auto* page = new QWidget;
  page->setObjectName("TntTabSheetInformation");
  auto* layout = new QVBoxLayout(page);
  TntCheckBoxShowingData = new QCheckBox("Showing Data", page);
  TntCheckBoxShowingData->setObjectName("TntCheckBoxShowingData");
  connect(TntCheckBoxShowingData, &QCheckBox::clicked, this, &TFormSettings::TntCheckBoxShowingDataClick);
  layout->addWidget(TntCheckBoxShowingData);

  // One row per category, in table order: row i stands for category i.
  ListViewInformation = new QTableWidget(CategoryCount, 1, page);
  ListViewInformation->setObjectName("ListViewInformation");
  ListViewInformation->setToolTip(InformationListHint);
  ListViewInformation->setHorizontalHeaderLabels({"Showing Data"});
  ListViewInformation->horizontalHeader()->hide();
  ListViewInformation->horizontalHeader()->setStretchLastSection(true);
  ListViewInformation->verticalHeader()->hide();
  // Each row is one text line plus 6 pixels high.
  ListViewInformation->verticalHeader()->setDefaultSectionSize(ListViewInformation->fontMetrics().height() + 6);
  ListViewInformation->setShowGrid(true);
  ListViewInformation->setSelectionMode(QAbstractItemView::SingleSelection);
  ListViewInformation->setSelectionBehavior(QAbstractItemView::SelectRows);
  ListViewInformation->setEditTriggers(QAbstractItemView::NoEditTriggers);
  for (int i = 0; i < CategoryCount; ++i) {
    // Row i takes its caption from CategoryDefinitions[i], the same index ShowValues and
    // AcceptedValues use for Show[i].
    auto* item = new QTableWidgetItem(CategoryDefinitions[static_cast<std::size_t>(i)].Caption);
    // Checkable and selectable but not editable: the user only toggles the check mark.
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
    item->setCheckState(Qt::Unchecked);
    ListViewInformation->setItem(i, 0, item);
  }
  layout->addWidget(ListViewInformation, 1);
  return page;
}

QWidget* TFormSettings::BuildGeneralPage() {
  auto* page = new QWidget;
  page->setObjectName("TntTabSheetGeneral");
  auto* layout = new QVBoxLayout(page);
  layout->setContentsMargins(6, 6, 6, 6);
  layout->setSpacing(4);

  auto* settings = new QGroupBox("Settings", page);
  settings->setObjectName("TntGroupBoxSettings");
  auto* settingsLayout = new QGridLayout(settings);
  settingsLayout->setContentsMargins(8, 4, 8, 4);
  settingsLayout->setVerticalSpacing(2);
  // nextCell fills two columns per row: cell 0 goes to (0,0), 1 to (0,1), 2 to (1,0), so the two
  // run options share the first row and Auto save config starts the second.
  int nextCell = 0;
  const auto check = [settings, settingsLayout, &nextCell](const char* name, const char* caption) {
    auto* box = new QCheckBox(caption, settings);
    box->setObjectName(name);
    settingsLayout->addWidget(box, nextCell / 2, nextCell % 2);
    ++nextCell;
    return box;
  };
  TntCheckBoxRunAsService = check("TntCheckBoxRunAsService", "Run as window tray");
  TntCheckBoxRunAsWinService = check("TntCheckBoxRunAsWinService", "Run as window service");
  TntCheckBoxAutoSaveConfig = check("TntCheckBoxAutoSaveConfig", "Auto save config");
  layout->addWidget(settings);

  auto* backup = new QGroupBox("Tallyvane Backup File", page);
  backup->setObjectName("TntGroupBoxFleetroveBackupFile");
  auto* backupLayout = new QGridLayout(backup);
  backupLayout->setContentsMargins(8, 4, 8, 4);
  backupLayout->setVerticalSpacing(2);
  backupLayout->addWidget(new QLabel("File Path", backup), 0, 0);
  TntEditFleetroveBackupFilePath = new QLineEdit(backup);
  TntEditFleetroveBackupFilePath->setObjectName("TntEditFleetroveBackupFilePath");
  // Only a folder choice fills this edit, through SetBackupFolderFrom.
  TntEditFleetroveBackupFilePath->setReadOnly(true);
  TntSpeedButtonFleetroveBackupFile = new QToolButton(backup);
  TntSpeedButtonFleetroveBackupFile->setObjectName("TntSpeedButtonFleetroveBackupFile");
  TntSpeedButtonFleetroveBackupFile->setText("...");
  // A speed button never takes the focus.
  TntSpeedButtonFleetroveBackupFile->setFocusPolicy(Qt::NoFocus);
  connect(TntSpeedButtonFleetroveBackupFile, &QToolButton::clicked, this,
          &TFormSettings::TntSpeedButtonFleetroveBackupFileClick);
  auto* pathRow = new QHBoxLayout;
  pathRow->addWidget(TntEditFleetroveBackupFilePath, 1);
  pathRow->addWidget(TntSpeedButtonFleetroveBackupFile);
  backupLayout->addLayout(pathRow, 0, 1);
  backupLayout->addWidget(new QLabel("Filename", backup), 1, 0);
  TntEditFleetroveBackupFile = new QLineEdit(backup);
  TntEditFleetroveBackupFile->setObjectName("TntEditFleetroveBackupFile");
  TntEditFleetroveBackupFile->setToolTip(FilenameHint);
  backupLayout->addWidget(TntEditFleetroveBackupFile, 1, 1);
  // The explanation spans both columns beneath the two fields.
  backupLayout->addWidget(WrappedLabel(BackupFileLabelText, backup), 2, 0, 1, 2);
  backupLayout->setColumnStretch(1, 1);
  layout->addWidget(backup);

  auto* log = new QGroupBox("System Log", page);
  log->setObjectName("TntGroupBoxSystemLog");
  auto* logLayout = new QGridLayout(log);
  logLayout->setContentsMargins(8, 4, 8, 4);
  logLayout->setVerticalSpacing(2);
  logLayout->addWidget(new QLabel("Filename", log), 0, 0);
  TntEditSystemFile = new QLineEdit(log);
  TntEditSystemFile->setObjectName("TntEditSystemFile");
  TntEditSystemFile->setToolTip(FilenameHint);
  logLayout->addWidget(TntEditSystemFile, 0, 1);
  logLayout->addWidget(WrappedLabel(FilenameHint, log), 1, 0, 1, 2);
  logLayout->addWidget(new QLabel("House keep day", log), 2, 0);
  TntComboBoxSystemLogHouseKeepDay = new QComboBox(log);
  TntComboBoxSystemLogHouseKeepDay->setObjectName("TntComboBoxSystemLogHouseKeepDay");
  // Not editable, so the only values are the entries 1 to HouseKeepDayLimit that FormShow fills
  // in.
  TntComboBoxSystemLogHouseKeepDay->setEditable(false);
  TntComboBoxSystemLogHouseKeepDay->setMinimumContentsLength(5);
  TntComboBoxSystemLogHouseKeepDay->setMaxVisibleItems(16);
  auto* dayRow = new QHBoxLayout;
  dayRow->addWidget(TntComboBoxSystemLogHouseKeepDay);
  dayRow->addStretch(1);
  logLayout->addLayout(dayRow, 2, 1);
  logLayout->setColumnStretch(1, 1);
  layout->addWidget(log);
  layout->addStretch(1);
  return page;
}

QWidget* TFormSettings::BuildServerConnectionPage() {
  auto* page = new QWidget;
  page->setObjectName("TntTabSheetServerConnection");
  auto* layout = new QVBoxLayout(page);
  TntCheckBoxServerEnable = new QCheckBox("Enable connection", page);
  TntCheckBoxServerEnable->setObjectName("TntCheckBoxServerEnable");
  // Also when the box is set by the program (loading, Default), as its click handler runs.
  connect(TntCheckBoxServerEnable, &QCheckBox::toggled, this, &TFormSettings::TntCheckBoxServerEnableClick);
  layout->addWidget(TntCheckBoxServerEnable);

  auto* grid = new QGridLayout;
  grid->addWidget(new QLabel("Port", page), 0, 0);
  TntEditServerPort = new QLineEdit(page);
  TntEditServerPort->setObjectName("TntEditServerPort");
  TntEditServerPort->setToolTip(ServerPortHint);
  TntEditServerPort->setMaximumWidth(120);
  grid->addWidget(TntEditServerPort, 0, 1);
  grid->addWidget(new QLabel("Connection Timeout", page), 1, 0);
  TntEditServerConnectionTimeout = new QLineEdit(page);
  TntEditServerConnectionTimeout->setObjectName("TntEditServerConnectionTimeout");
  TntEditServerConnectionTimeout->setMaximumWidth(120);
  grid->addWidget(TntEditServerConnectionTimeout, 1, 1);
  grid->addWidget(new QLabel("ms", page), 1, 2);
  // The stretch in the empty fourth column keeps the edits and "ms" at the left.
  grid->setColumnStretch(3, 1);
  layout->addLayout(grid);

  LabelTalVanInfo = WrappedLabel(ServerInfoText, page);
  LabelTalVanInfo->setObjectName("LabelTalVanInfo");
  layout->addSpacing(8);
  layout->addWidget(LabelTalVanInfo);

  // Styled as a link (underline, blue, pointing hand); a QLabel has no click signal, so the click
  // comes through eventFilter.
  TntLabelDownload = new QLabel(DownloadLabelText, page);
  TntLabelDownload->setObjectName("TntLabelDownload");
  QFont linkFont = TntLabelDownload->font();
  linkFont.setUnderline(true);
  TntLabelDownload->setFont(linkFont);
  QPalette linkPalette = TntLabelDownload->palette();
  linkPalette.setColor(QPalette::WindowText, Qt::blue);
  TntLabelDownload->setPalette(linkPalette);
  TntLabelDownload->setCursor(Qt::PointingHandCursor);
  // Maximum width policy keeps the label as wide as its text, so only a click on the text opens
  // the page.
  TntLabelDownload->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
  layout->addSpacing(8);
  layout->addWidget(TntLabelDownload);
  layout->addStretch(1);
  return page;
}

// A set chooser takes the place of the QFileDialog; it returns the chosen file, or an empty text
// to change nothing.
void TFormSettings::SetFolderChooser(FolderChooser chooser) { chooser_ = std::move(chooser); }

QString TFormSettings::StatusText() const { return statusPanel_->text(); }

// menuStatus_ keeps the last text sent so that reject can tell which message the main window
// shows.
void TFormSettings::ShowMenuStatus(const char* text) {
  menuStatus_ = text;
  emit menuStatusText(QString::fromUtf8(text));
}

void TFormSettings::reject() {
  // Leaving while the reset or updating message is the last one sent clears the main window's
  // status; any other last message, such as Apply's or Cancel's, is left.
  if (menuStatus_ == MsgResetSettings || menuStatus_ == MsgUpdatingSettings) ShowMenuStatus("");
  QDialog::reject();
}

void TFormSettings::showEvent(QShowEvent* event) {
  // Spontaneous show events come from the window system, such as a restore from minimised; only a
  // show by the program reloads the values, so a restore keeps unapplied edits.
  if (!event->spontaneous()) {
    // Centred only on the first show; later shows keep wherever the user moved the dialog.
    if (!centred_) {
      centred_ = true;
      // The main window's screen, else the primary screen; with neither, the dialog stays where it
      // is.
      QScreen* screen = parentWidget() != nullptr ? parentWidget()->screen() : nullptr;
      if (screen == nullptr) screen = QGuiApplication::primaryScreen();
      if (screen != nullptr) {
        QRect frame = frameGeometry();
        frame.moveCenter(screen->availableGeometry().center());
        move(frame.topLeft());
      }
    }
    FormShow();
  }
  QDialog::showEvent(event);
}

void TFormSettings::FormShow() {
  // Apply starts disabled; focus on a watched control, Default or a folder choice enables it.
  TntButtonOK->setEnabled(false);

  // Cleared before filling so that repeated showings do not duplicate the entries.
  TntComboBoxSystemLogHouseKeepDay->clear();
  QStringList days;
  days.reserve(HouseKeepDayLimit);
  for (int day = 1; day <= HouseKeepDayLimit; ++day) days << QString::number(day);
  TntComboBoxSystemLogHouseKeepDay->addItems(days);

  const TOptionValues values = OptionValuesFromSettings();
  // Kept for AcceptedValues: when the stored day has no entry in the list, the applied day is
  // derived from it.
  loadedHouseKeepDay_ = values.HouseKeepDay;
  ShowValues(values);

  // The focus starts on the page tabs, which do not enable Apply.
  TntPageControlSettings->tabBar()->setFocus(Qt::OtherFocusReason);
  // Tells the main window the dialog is open; reject clears this message if it is still the last
  // one.
  ShowMenuStatus(MsgUpdatingSettings);
}

void TFormSettings::ShowValues(const TOptionValues& values) {
  TntEditSystemFile->setText(FromStd(values.LogFilePrefix));
  // A stored value the list does not hold shows no entry.
  const int entry = values.HouseKeepDay - 1;
  // A stored 1 selects index 0; a stored 0, or one above the limit, gives -1, an empty box.
  TntComboBoxSystemLogHouseKeepDay->setCurrentIndex(entry >= 0 && entry < HouseKeepDayLimit ? entry : -1);
  TntCheckBoxRunAsService->setChecked(values.RunAsService);
  TntCheckBoxRunAsWinService->setChecked(values.RunAsWinService);
  TntCheckBoxAutoSaveConfig->setChecked(values.AutoSaveConfig);
  TntEditFleetroveBackupFilePath->setText(FromStd(values.BackupFilePath));
  TntEditFleetroveBackupFile->setText(FromStd(values.BackupFilePrefix));
  // Row i shows Show[i].
  for (int i = 0; i < CategoryCount; ++i) {
    ListViewInformation->item(i, 0)->setCheckState(values.Show[static_cast<std::size_t>(i)] ? Qt::Checked
                                                                                           : Qt::Unchecked);
  }
  TntCheckBoxServerEnable->setChecked(values.ServerEnable);
  // Through the box's handler, also when its state did not change.
  TntCheckBoxServerEnableClick();
  // Numbers are shown in decimal; validation reads them back when Apply is pressed.
  TntEditServerPort->setText(QString::number(values.ServerPort));
  TntEditServerConnectionTimeout->setText(QString::number(values.ConnectionTimeout));
}

bool TFormSettings::eventFilter(QObject* watched, QEvent* event) {
  // A left-button release on the link opens the page and is consumed; other events on the label
  // pass on.
  if (watched == TntLabelDownload) {
    if (event->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
      TntLabelDownloadClick();
      return true;
    }
  } else if (event->type() == QEvent::FocusIn) {
    enableApplyButton();
  }
  return QDialog::eventFilter(watched, event);
}

void TFormSettings::enableApplyButton() { TntButtonOK->setEnabled(true); }

// Checks or unchecks every category row at once; the box's own state is not loaded from the
// settings or kept in step with the rows.
void TFormSettings::TntCheckBoxShowingDataClick() {
  const Qt::CheckState state = TntCheckBoxShowingData->isChecked() ? Qt::Checked : Qt::Unchecked;
  for (int i = 0; i < CategoryCount; ++i) ListViewInformation->item(i, 0)->setCheckState(state);
}

// Both server edits are enabled only while the box is checked; called through toggled and directly
// from ShowValues.
void TFormSettings::TntCheckBoxServerEnableClick() {
  const bool enabled = TntCheckBoxServerEnable->isChecked();
  TntEditServerPort->setEnabled(enabled);
  TntEditServerConnectionTimeout->setEnabled(enabled);
}

void TFormSettings::SetBackupFolderFrom(const QString& chosenFile) {
  // Keeps everything up to and including the last '/': "C:/data/backup.tlv" gives "C:/data/"; a
  // name without '/' gives -1 and so an empty path.
  const qsizetype slash = chosenFile.lastIndexOf('/');
  TntEditFleetroveBackupFilePath->setText(chosenFile.left(slash + 1));
  // The path's edit is read-only and the button takes no focus: the choice itself is the
  // change to apply.
  enableApplyButton();
}

void TFormSettings::TntSpeedButtonFleetroveBackupFileClick() {
  // The dialog starts at the settings file's name, which opens its folder, with the current backup
  // prefix preselected as the file.
  const QString title = MsgSelectBackupPath;
  const QString folder = FromStd(Paths.IniFileName);
  const QString fileName = FromStd(SharedSettings.BackupFilePrefix());
  // A set chooser answers at once; an empty answer means no choice and leaves the path as it was.
  if (chooser_) {
    const QString chosen = chooser_(title, folder, fileName);
    if (!chosen.isEmpty()) SetBackupFolderFrom(chosen);
    return;
  }
  // Owned by this form and freed when it closes, confirmed or not. A folder text that
  // names a file opens that file's folder with the file selected.
  auto* dialog = new QFileDialog(this, title, folder);
  dialog->setObjectName("OpenDialogBackupFilePath");
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->setAcceptMode(QFileDialog::AcceptOpen);
  // The folder must exist; the file need not.
  dialog->setFileMode(QFileDialog::AnyFile);
  dialog->selectFile(fileName);
  // Only a confirmed choice sets the path; open() returns at once and the dialog stays
  // window-modal to this one.
  connect(dialog, &QFileDialog::fileSelected, this, [this](const QString& file) { SetBackupFolderFrom(file); });
  dialog->open();
}

// Each Check method returns true on success; on failure it reports through FailValidation and
// returns false, which stops the && chain in ValidateSettings.
bool TFormSettings::CheckFieldNotEmpty(QLineEdit* Edit, const char* FieldName, int PageIndex) {
  if (!Edit->text().isEmpty()) return true;
  FailValidation(FormatMessage(MsgFieldEmpty, FieldName), Edit, PageIndex);
  return false;
}

bool TFormSettings::CheckFieldInteger(QLineEdit* Edit, const char* FieldName, int PageIndex) {
  if (IsInteger(Edit->text().toStdString())) return true;
  FailValidation(FormatMessage(MsgInvalidInteger, FieldName), Edit, PageIndex);
  return false;
}

bool TFormSettings::CheckFieldPort(QLineEdit* Edit, const char* FieldName, int PageIndex) {
  // The integer check comes first so a non-number gets its own message; "0" or "70000" pass it and
  // then fail the range test with the same message.
  if (!CheckFieldInteger(Edit, FieldName, PageIndex)) return false;
  int port = 0;
  // A number no TCP port can have is as invalid as no number.
  if (TryParseInteger(Edit->text().toStdString(), port) && port >= 1 && port <= 65535) return true;
  FailValidation(FormatMessage(MsgInvalidInteger, FieldName), Edit, PageIndex);
  return false;
}

// The page is switched before the focus so that the edit receiving it is on the visible page.
void TFormSettings::FailValidation(const std::string& text, QLineEdit* Edit, int PageIndex) {
  ShowMessageBox(MessageBoxKind::Information, text);
  TntPageControlSettings->setCurrentIndex(PageIndex);
  Edit->setFocus(Qt::OtherFocusReason);
}

bool TFormSettings::CheckFieldFolder(QLineEdit* Edit, const char* FieldName, const std::string& folder, int PageIndex) {
  // SettingFolderError returns 0 for a usable folder; any other code is turned into text by
  // SettingFolderProblem for the message.
  const int error = SettingFolderError(folder);
  if (error == 0) return true;
  // The working folder, which an empty folder part stands for, by its name.
  const std::string shown = folder.empty() ? QDir::currentPath().toStdString() + "/" : folder;
  FailValidation(FolderFieldMessage(FieldName, shown, SettingFolderProblem(error)), Edit, PageIndex);
  return false;
}

bool TFormSettings::CheckBackupFolder() {
  // Joined as every save joins them: File Path, then Filename, then the date.
  const std::string path = TntEditFleetroveBackupFilePath->text().toStdString();
  // If Filename adds no folder of its own, joined equals own and only File Path's folder is
  // checked.
  const std::string joined = files::FolderOf(path + TntEditFleetroveBackupFile->text().toStdString());
  // A File Path that names no usable folder is File Path's fault, whatever Filename says.
  const std::string own = files::FolderOf(path);
  if (!CheckFieldFolder(TntEditFleetroveBackupFilePath, FieldBackupFilePath, own, PageGeneral)) return false;
  // Otherwise the joined folder is checked and a failure is reported against the Filename field.
  return joined == own || CheckFieldFolder(TntEditFleetroveBackupFile, FieldBackupFilename, joined, PageGeneral);
}

bool TFormSettings::CheckLogFolder() {
  // A prefix without a folder part (an empty one stands for the default) writes into the
  // log folder itself, which the start checked: only a folder the prefix names is its own.
  const std::string folder = LogFileFolder(TntEditSystemFile->text().toStdString());
  // A prefix writing into the log folder itself skips the check; any other folder must pass
  // CheckFieldFolder.
  return folder == SharedSettings.LogDir() ||
         CheckFieldFolder(TntEditSystemFile, FieldSystemLogFilename, folder, PageGeneral);
}

bool TFormSettings::ValidateSettings() {
  // The file-name fields' folders right after their emptiness tests: a value that would
  // make every log line or every save fail is never taken.
  return CheckFieldNotEmpty(TntEditFleetroveBackupFilePath, FieldBackupFilePath, PageGeneral) &&
         CheckFieldNotEmpty(TntEditFleetroveBackupFile, FieldBackupFilename, PageGeneral) && CheckBackupFolder() &&
         CheckLogFolder() && CheckFieldPort(TntEditServerPort, FieldServerPort, PageServerConnection) &&
         CheckFieldInteger(TntEditServerConnectionTimeout, FieldServerTimeout, PageServerConnection);
}

// Reads every control back; called only after ValidateSettings has passed.
TOptionValues TFormSettings::AcceptedValues() const {
  TOptionValues values;
  values.LogFilePrefix = TntEditSystemFile->text().toStdString();
  const int entry = TntComboBoxSystemLogHouseKeepDay->currentIndex();
  // Entry index 0 means 1 day; index -1 means the stored day was outside the list and is derived
  // by HouseKeepDayWithoutEntry.
  values.HouseKeepDay = entry >= 0 ? entry + 1 : HouseKeepDayWithoutEntry(loadedHouseKeepDay_);
  values.RunAsService = TntCheckBoxRunAsService->isChecked();
  values.RunAsWinService = TntCheckBoxRunAsWinService->isChecked();
  values.AutoSaveConfig = TntCheckBoxAutoSaveConfig->isChecked();
  values.BackupFilePath = TntEditFleetroveBackupFilePath->text().toStdString();
  values.BackupFilePrefix = TntEditFleetroveBackupFile->text().toStdString();
  for (int i = 0; i < CategoryCount; ++i) {
    values.Show[static_cast<std::size_t>(i)] = ListViewInformation->item(i, 0)->checkState() == Qt::Checked;
  }
  values.ServerEnable = TntCheckBoxServerEnable->isChecked();
  // Both passed ValidateSettings.
  TryParseInteger(TntEditServerPort->text().toStdString(), values.ServerPort);
  TryParseInteger(TntEditServerConnectionTimeout->text().toStdString(), values.ConnectionTimeout);
  return values;
}

// Apply keeps the dialog open; ShowOptionsDialog routes optionsAccepted to
// TRunController::ApplyOptions, and Apply is disabled again until the next change.
void TFormSettings::TntButtonOKClick() {
  if (!ValidateSettings()) return;
  emit optionsAccepted(AcceptedValues());
  ShowMenuStatus(MsgOptionsSaved);
  // The saved message shows both in this dialog's status bar and, through ShowMenuStatus, in the
  // main window's.
  statusPanel_->setText(MsgOptionsSaved);
  TntButtonOK->setEnabled(false);
}

void TFormSettings::TntButtonCancelClick() {
  ShowMenuStatus(MsgOptionsCancelled);
  // close() hides the dialog; its finished signal leads to FormClose and so to dialogClosed.
  close();
}

// Only fills the controls, including the server edits' enabled state through ShowValues; nothing
// is applied until Apply.
void TFormSettings::LoadDefaultSettings() { ShowValues(DefaultOptionValues()); }

void TFormSettings::TntButtonDefaultClick() {
  LoadDefaultSettings();
  enableApplyButton();
  ShowMenuStatus(MsgResetSettings);
}

// Opened by the desktop's default handler for the address.
void TFormSettings::TntLabelDownloadClick() { QDesktopServices::openUrl(QUrl(ServerProductPageAddress)); }

// Made once with the main window as parent, so it is deleted with that window; later calls reuse
// it.
TFormSettings* ShowOptionsDialog(TFormMenu& menu) {
  if (FormSettings == nullptr) {
    FormSettings = new TFormSettings(&menu);
    // The window owns the dialog; forget it with the window.
    QObject::connect(FormSettings, &QObject::destroyed, [] { FormSettings = nullptr; });
    QObject::connect(FormSettings, &TFormSettings::optionsAccepted, &menu.Run(), &TRunController::ApplyOptions);
    QObject::connect(FormSettings, &TFormSettings::menuStatusText, &menu, &TFormMenu::ShowStatusText);
    // On every close of the dialog the main window's menu and function bars are enabled again.
    QObject::connect(FormSettings, &TFormSettings::dialogClosed, &menu, [&menu] {
      menu.EnableMainMenuBar(true);
      menu.EnableFunctionBar(true);
    });
  }
  // Modeless and on top, like the program's other windows: the main window stays usable.
  FormSettings->setWindowModality(Qt::NonModal);
  FormSettings->show();
  // Raise and activate bring an already open dialog to the front.
  FormSettings->raise();
  FormSettings->activateWindow();
  return FormSettings;
}

}  // namespace tallyvane::desktop
