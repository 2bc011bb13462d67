// The Options dialog: the settings of the desktop program, edited over three pages. It
// shows the values in force (OptionValuesFromSettings) and, on Apply, hands the values
// the user accepted to its owner (optionsAccepted); it writes no setting itself.
#pragma once

#include <QDialog>
#include <QString>

#include <functional>

#include "core/base/option_values.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QStatusBar;
class QTabWidget;
class QTableWidget;
class QToolButton;
class QWidget;

namespace tallyvane::desktop {

class TFormMenu;
class TFormSettings;

// Shows the Options dialog over the main window: created on first use (the single
// instance FormSettings) with its signals connected to the window and its run controller
// (which puts the accepted values in force), loaded from the settings as it is shown, and
// shown modeless on top, so the caller returns at once. Returns the dialog.
TFormSettings* ShowOptionsDialog(TFormMenu& menu);

// The dialog's fixed texts.
inline constexpr const char* FormSettingsCaption = "Options";
inline constexpr int FormSettingsClientWidth = 492;
inline constexpr int FormSettingsClientHeight = 416;
inline constexpr const char* FilenameHint = "The filename uses for backup, _<timestamp>.log will be appended to the end of the filename.";
inline constexpr const char* BackupFileLabelText =
    "The filename uses for Tallyvane backup file, _<timestamp>.log will be appended to the end of the filename.";
inline constexpr const char* InformationListHint = "Please select any showing data...";
inline constexpr const char* ServerPortHint = "Port for connection...";
inline constexpr const char* DownloadLabelText = "Download Marnox Tallyvane Server";
inline constexpr const char* DownloadLabelHint =
    "Please click to download Marnox Tallyvane Server\nfor better management of hardware and software in the whole network.";
inline constexpr const char* ApplyButtonHint = "Click to save the settings";
inline constexpr const char* CancelButtonHint = "Click to cancel changes and close the window";
inline constexpr const char* DefaultButtonHint = "Click to reset the settings to default";
// The field names of the validation messages.
inline constexpr const char* FieldBackupFilePath = "Tallyvane File Path";
inline constexpr const char* FieldBackupFilename = "Tallyvane Filename";
inline constexpr const char* FieldServerPort = "Server Connection Port";
inline constexpr const char* FieldServerTimeout = "Server Connection Timeout";
inline constexpr const char* FieldSystemLogFilename = "System Log Filename";
// The house-keeping list holds the days 1 to HouseKeepDayLimit.
inline constexpr int HouseKeepDayLimit = 999;

// Pages of TntPageControlSettings.
enum TFormSettingsPage : int { PageInformation = 0, PageGeneral = 1, PageServerConnection = 2 };

// The stored HouseKeepDay that Apply keeps when the list shows no entry (a stored value
// outside 1..999): a value above the list becomes its last entry, 999, the closest to the
// value in force; one below 1 becomes the settings' default 7, the value the settings
// reader puts in force for such a value.
int HouseKeepDayWithoutEntry(int storedHouseKeepDay);

class TFormSettings : public QDialog {
  Q_OBJECT

 public:
  // FormCreate: every component built and named, page 0 active, the download label's hint.
  // `parent` is the main window it is shown over.
  explicit TFormSettings(QWidget* parent);

  // The folder chooser's question: given the title, the initial folder text and the
  // initial file name, the chosen file name, or an empty text when the user cancelled.
  // Unset, the "..." button opens a file dialog without blocking and takes its answer
  // when it is confirmed. A folder taken either way enables Apply.
  using FolderChooser = std::function<QString(const QString& Title, const QString& Folder, const QString& FileName)>;
  void SetFolderChooser(FolderChooser chooser);

  // The single status-bar panel's text.
  QString StatusText() const;

 signals:
  // Apply: the values passed validation and are to be put in force (stored, the service
  // program registered or removed, the server's settings applied, the file saved).
  void optionsAccepted(const tallyvane::TOptionValues& values);
  // A text for the main window's status bar.
  void menuStatusText(const QString& text);
  // The dialog was closed, by any way out.
  void dialogClosed();

 public slots:
  void FormShow();
  void TntCheckBoxShowingDataClick();
  void TntSpeedButtonFleetroveBackupFileClick();
  void TntCheckBoxServerEnableClick();
  void TntButtonOKClick();
  void TntButtonCancelClick();
  void TntButtonDefaultClick();
  void enableApplyButton();
  void TntLabelDownloadClick();

 protected:
  // Escape and the close box: the dialog is closed without a word of its own, and a text
  // it left in the main window's status bar that speaks of the open dialog ("Updating the
  // settings.", the Default's "Reset the settings ... click OK ...") is cleared.
  void reject() override;
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void FormCreate();
  void FormClose();
  void BuildComponents();
  QWidget* BuildInformationPage();
  QWidget* BuildGeneralPage();
  QWidget* BuildServerConnectionPage();
  bool ValidateSettings();
  bool CheckFieldNotEmpty(QLineEdit* Edit, const char* FieldName, int PageIndex);
  bool CheckFieldInteger(QLineEdit* Edit, const char* FieldName, int PageIndex);
  // An integer that is a TCP port (1 to 65535).
  bool CheckFieldPort(QLineEdit* Edit, const char* FieldName, int PageIndex);
  // The folder a file-name field puts its files in exists, is a folder and takes new
  // files from this process; otherwise the field's message names the folder and why.
  bool CheckFieldFolder(QLineEdit* Edit, const char* FieldName, const std::string& folder, int PageIndex);
  // The day documents' folder: File Path's own, then the one File Path and Filename make.
  bool CheckBackupFolder();
  // The log's folder: the log folder and the System Log Filename, as the log writer joins them.
  bool CheckLogFolder();
  void FailValidation(const std::string& text, QLineEdit* Edit, int PageIndex);
  // The controls loaded from `values`; the house-keeping list shows no entry for a day
  // outside it.
  void ShowValues(const TOptionValues& values);
  // What the controls hold, as values to put in force.
  TOptionValues AcceptedValues() const;
  void LoadDefaultSettings();
  void SetBackupFolderFrom(const QString& chosenFile);
  void ShowMenuStatus(const char* text);
  // The main window's status text the dialog put there last.
  std::string menuStatus_;

  FolderChooser chooser_;
  int loadedHouseKeepDay_ = 0;
  bool centred_ = false;

  QTabWidget* TntPageControlSettings = nullptr;
  QCheckBox* TntCheckBoxShowingData = nullptr;
  QTableWidget* ListViewInformation = nullptr;
  QCheckBox* TntCheckBoxRunAsService = nullptr;
  QCheckBox* TntCheckBoxRunAsWinService = nullptr;
  QCheckBox* TntCheckBoxAutoSaveConfig = nullptr;
  QLineEdit* TntEditFleetroveBackupFilePath = nullptr;
  QToolButton* TntSpeedButtonFleetroveBackupFile = nullptr;
  QLineEdit* TntEditFleetroveBackupFile = nullptr;
  QLineEdit* TntEditSystemFile = nullptr;
  QComboBox* TntComboBoxSystemLogHouseKeepDay = nullptr;
  QCheckBox* TntCheckBoxServerEnable = nullptr;
  QLineEdit* TntEditServerPort = nullptr;
  QLineEdit* TntEditServerConnectionTimeout = nullptr;
  QLabel* LabelTalVanInfo = nullptr;
  QLabel* TntLabelDownload = nullptr;
  QPushButton* TntButtonOK = nullptr;
  QPushButton* TntButtonCancel = nullptr;
  QPushButton* TntButtonDefault = nullptr;
  QStatusBar* TntStatusBar = nullptr;
  QLabel* statusPanel_ = nullptr;
};

// The single dialog of the run; null before the first ShowOptionsDialog.
extern TFormSettings* FormSettings;

}  // namespace tallyvane::desktop
