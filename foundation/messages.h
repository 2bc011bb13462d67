// The system's message texts, numbered error texts, log levels and maker addresses.
// Every text is quoted exactly as users and the daily log see it.
#pragma once

#include <exception>
#include <string>

namespace tallyvane {

// Log levels. The log writer also knows tags for 3, 6, 7 and 8, which nothing uses.
inline constexpr int LogLevelDebug = 1;
inline constexpr int LogLevelInfo = 2;
inline constexpr int LogLevelWarning = 4;
inline constexpr int LogLevelError = 5;

// Numbered error texts: "ERR", five digits, " : ", a sentence.
inline constexpr const char* ErrAlreadyStarted = "ERR00001 : The application is already startup.";
inline constexpr const char* ErrHelpFileNotFound = "ERR00003 : Help file not found.";
inline constexpr const char* ErrLogFileInvalid = "ERR00202 : System log file is invalid.";
inline constexpr const char* ErrInitFileNotFound = "ERR00203 : System init file not found.";
inline constexpr const char* ErrInitFolderNotFound = "ERR00204 : System init directory not found.";
inline constexpr const char* ErrLogFolderNotFound = "ERR00205 : System log directory not found.";
inline constexpr const char* ErrReportFolderNotFound = "ERR00207 : Report/data directory not found.";
inline constexpr const char* ErrDefaultTemplatesNotCreated = "ERR00208 : Cannot create default report templates.";
inline constexpr const char* ErrReportNotSaved = "ERR00209 : Cannot save report.";
inline constexpr const char* ErrTemplateNotSaved = "ERR00210 : Cannot save report template.";
inline constexpr const char* ErrWinsockNoResponse = "ERR00301 : Winsock has no response.";
inline constexpr const char* ErrWinsockNotInitialised = "ERR00302 : Winsock is not initialised.";
inline constexpr const char* ErrNetworkDown = "ERR00303 : Network is down.";
inline constexpr const char* ErrNetworkInProgress = "ERR00304 : Network is in progress.";
inline constexpr const char* ErrNetworkConnectionFail = "ERR00305 : Network connection fail.";
inline constexpr const char* ErrDayDocumentCorrupted = "ERR00604 : The Tallyvane backup file is corrupted.";
inline constexpr const char* ErrDayDocumentNotCreated = "ERR00605 : The Tallyvane backup file creation errors.";
inline constexpr const char* ErrDayDocumentNotSaved = "ERR00606 : Cannot save Tallyvane backup file.";
inline constexpr const char* ErrResultsNotFreed = "ERR01201 : Cannot free results resources.";
inline constexpr const char* ErrReportPreview = "ERR01301 : Cannot preview report.";
inline constexpr const char* ErrReportPrint = "ERR01302 : Cannot print report.";
inline constexpr const char* ErrReportSaveAs = "ERR01303 : Cannot save report.";
inline constexpr const char* ErrReportShow = "ERR01304 : Cannot show report.";
inline constexpr const char* ErrReportOpen = "ERR01305 : Cannot open report.";
inline constexpr const char* ErrTcpServerStart = "ERR01501 : TCP Server start error.";
inline constexpr const char* ErrTcpServerStop = "ERR01502 : TCP Server stop error.";
inline constexpr const char* ErrTcpServerSend = "ERR01503 : TCP Server sends file error.";

// Maker values. Neutral placeholders under a reserved documentation domain.
inline constexpr const char* HomePageAddress = "https://www.example.com/tallyvane/";
inline constexpr const char* FaqPageAddress = "https://www.example.com/tallyvane/faq/";
inline constexpr const char* ServerProductPageAddress = "https://www.example.com/tallyvane/server/";
inline constexpr const char* SupportEmailAddress = "support@example.com";

// Other messages.
inline constexpr const char* MsgApplicationStarts = "Application starts.";
inline constexpr const char* MsgApplicationStops = "Application stops.";
inline constexpr const char* MsgServiceStarts = "Tallyvane starts.";
inline constexpr const char* MsgServiceStops = "Tallyvane stops.";
extern const std::string UnhandledErrorText;
inline constexpr const char* MsgSaveBeforeExit = "Save config before exit now?";
inline constexpr const char* MsgFieldEmpty = "%s field is empty.";
inline constexpr const char* MsgInvalidInteger = "%s is invalid integer or empty.";
inline constexpr const char* MsgUpdatingSettings = "Updating the settings.";
inline constexpr const char* MsgResetSettings =
    "Reset the settings to default. Please click OK to save the settings, or Cancel to cancel the changes.";
inline constexpr const char* MsgOptionsSaved = "Option settings saved.";
inline constexpr const char* MsgOptionsCancelled = "Updating option settings cancel.";
inline constexpr const char* MsgSelectBackupPath = "Please select the Tallyvane backup file path.";
inline constexpr const char* MsgSelectReport = "Please select any default or customerized report.";
inline constexpr const char* MsgReportEditable = "You can update the report using the editor.";
inline constexpr const char* MsgDefaultReportReadOnly = "Default report cannot be updated.";
inline constexpr const char* MsgReportSaved = "Report template has been saved.";
// Ends with a blank: the caller appends the report's name directly.
inline constexpr const char* MsgConfirmDeleteReport = "Do you confirm to delete this file ";
inline constexpr const char* MsgReportDeleted = "Report deleted.";
inline constexpr const char* MsgReportRenamed = "Report renamed.";
// The browser engine's renderer process of the report view ended (out of memory, killed).
inline constexpr const char* MsgReportViewEnded =
    "The report view's renderer ended and the page is gone; choose a report to show it again.";
inline constexpr const char* MsgProvideReportName = "Please provide new report name.";
inline constexpr const char* MsgReportNameExists = "This report name is already existing, please use other.";
// A name whose files (with the working file that replaces them) exceed the file system's
// limit on a file name.
inline constexpr const char* MsgReportNameTooLong = "This report name is too long, please use a shorter one.";
// Names whose template the report list could not show or whose files could not be made.
inline constexpr const char* MsgReportNameHidden =
    "A report name cannot start with \".\": its files would be hidden, please use other.";
inline constexpr const char* MsgReportNameDot =
    "A report name cannot hold a \".\": the list shows a name only up to its first \".\", please use other.";
inline constexpr const char* MsgReportNameSlash =
    "A report name cannot hold a \"/\": it separates folders in a file's name, please use other.";
inline constexpr const char* MsgReportNameNul = "A report name cannot hold a NUL character, please use other.";
inline constexpr const char* MsgSendingData = "Sending TalVan data to server now.";
inline constexpr const char* MsgSentData = "Sent TalVan data to server successful.";
inline constexpr const char* MsgSendFailed = "Sent TalVan data to server failure.";
inline constexpr const char* MsgRefreshAndSave = "Refresh and save TalVan data.";

// Fills the one "%s" of a message such as MsgFieldEmpty with a caption.
std::string FormatMessage(const char* pattern, const std::string& argument);

// An Options field whose folder cannot take the files it names: "<field>: the folder
// "<folder>" <problem>.", the problem being "does not exist", "is not a folder" or
// "cannot be written: <reason>".
std::string FolderFieldMessage(const std::string& field, const std::string& folder, const std::string& problem);

// A numbered text followed by " : " and a failure's description.
std::string WithDescription(const char* text, const std::string& description);

// The description of a caught failure: the message of a std::exception, "unknown error"
// for anything else.
std::string DescriptionOf(const std::exception_ptr& failure);

}  // namespace tallyvane
