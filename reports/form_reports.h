// The report window: lists the built-in reports and the templates of the template folder,
// renders the chosen one into its page file and shows it, and edits a custom report's
// template. Closing only hides it; the main window's Reporting command shows it again.
#pragma once

#include <QString>
#include <QWidget>

#include <functional>
#include <string>

class QAction;
class QLineEdit;
class QTreeWidget;
class QMenu;
class QPrinter;
class QSpinBox;
class QStatusBar;
class QTabWidget;
class QTextBrowser;
class QTextEdit;
class QToolBar;
class QToolButton;
class QLabel;

namespace tallyvane::reports {

class TFormReportFields;
class TFormReportRename;

// Status texts and the window's own errors.
inline constexpr const char* MsgSelectReport = "Please select any default or customerized report.";
inline constexpr const char* MsgDefaultReportReadOnly = "Default report cannot be updated.";
inline constexpr const char* MsgUpdateWithEditor = "You can update the report using the editor.";
inline constexpr const char* MsgTemplateSaved = "Report template has been saved.";
inline constexpr const char* MsgReportDeleted = "Report deleted.";
inline constexpr const char* MsgReportRenamed = "Report renamed.";
inline constexpr const char* MsgNoCustomReportToRename = "Select a report of your own to rename it.";
inline constexpr const char* ErrCannotPreview = "ERR01301 : Cannot preview report.";
inline constexpr const char* ErrCannotPrint = "ERR01302 : Cannot print report.";
inline constexpr const char* ErrCannotSave = "ERR01303 : Cannot save report.";
inline constexpr const char* ErrCannotShow = "ERR01304 : Cannot show report.";
inline constexpr const char* ErrCannotOpen = "ERR01305 : Cannot open report.";

class TFormReports : public QWidget {
  Q_OBJECT
 public:
  explicit TFormReports(QWidget* parent = nullptr);
  ~TFormReports() override;

  // The report the window shows and edits; empty when there is none.
  std::string CurrentReport;

  // Yes/No question of Delete (a QMessageBox unless set); true means Yes.
  void SetQuestionHook(std::function<bool(const QString&)> ask) { ask_ = std::move(ask); }

  void RefreshReportList();
  void SetReportCaption(const std::string& name);
  void EnableReportTools(bool enabled);
  void ShowReport(const std::string& name);
  std::string LoadReportTemplate(const std::string& path);
  void InsertSnippet(const std::string& text);
  std::string NextNewReportName();
  bool ReportNameExists(const std::string& name);
  void RenameCurrentReport(const std::string& newName);

  // The template text of a report: a built-in's constant lines or its template file.
  std::string ReportTemplateOf(const std::string& name);
  static bool IsBuiltInReport(const std::string& name);
  std::string TemplatePath(const std::string& name) const;
  std::string PagePath(const std::string& name) const;
  // Paints the shown page onto a printer (print, preview and PDF share it).
  void PrintReportTo(QPrinter* printer);
  QString StatusText() const;
  TFormReportFields* FormReportFields();
  TFormReportRename* FormReportRename();

 public slots:
  void FormShow();
  void TntPopupMenuReportPopup();
  void ListViewReportDblClick();
  void TntPageControlReportsChange();
  void NewReportClick();
  void DeleteReportClick();
  void CopyReportAsClick();
  void RenameReportClick();
  void ToolButtonPrintPreviewClick();
  void ToolButtonPrintClick();
  void ToolButtonSaveAsClick();
  void ClearButtonClick();
  void SaveButtonClick();
  void CutButtonClick();
  void CopyButtonClick();
  void PasteButtonClick();
  void UndoButtonClick();
  void FontSizeDblClick();
  void FontSizeKeyDown();
  void BoldButtonClick();
  void ItalicButtonClick();
  void UnderlineButtonClick();
  void ListViewFieldDblClick();

 protected:
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void SetStatus(const QString& text);
  void SelectPageSilently(int index);
  void RenderAndSave(const std::string& name, const std::string& text);
  std::string EditorText() const;
  void SetEditorText(const std::string& text);
  std::string SelectedReport() const;
  bool HasSelection() const;
  QStringList ListTemplateFiles() const;

  std::function<bool(const QString&)> ask_;
  bool switchingPages_ = false;
  TFormReportFields* fields_ = nullptr;
  TFormReportRename* rename_ = nullptr;

 public:
  // The components, named after their parts.
  QTreeWidget* ListViewReport = nullptr;
  QMenu* TntPopupMenuReport = nullptr;
  QAction* NewReport = nullptr;
  QAction* DeleteReport = nullptr;
  QAction* CopyReportAs = nullptr;
  QAction* RenameReport = nullptr;
  QTabWidget* TntPageControlReports = nullptr;
  QWidget* TntTabSheetReports = nullptr;
  QWidget* TntTabSheetEditor = nullptr;
  QToolBar* ToolBarReport = nullptr;
  QToolButton* ToolButtonPrintPreview = nullptr;
  QToolButton* ToolButtonPrint = nullptr;
  QToolButton* ToolButtonSaveAs = nullptr;
  QTextBrowser* WebBrowserReport = nullptr;
  QMenu* TntPopupMenuPrinting = nullptr;
  QAction* TntMenuItem3 = nullptr;
  QToolBar* ToolBarEditor = nullptr;
  QToolButton* ClearButton = nullptr;
  QToolButton* SaveButton = nullptr;
  QToolButton* CutButton = nullptr;
  QToolButton* CopyButton = nullptr;
  QToolButton* PasteButton = nullptr;
  QToolButton* UndoButton = nullptr;
  QLineEdit* FontSize = nullptr;
  QSpinBox* UpDown1 = nullptr;
  QToolButton* BoldButton = nullptr;
  QToolButton* ItalicButton = nullptr;
  QToolButton* UnderlineButton = nullptr;
  QTreeWidget* ListViewField = nullptr;
  QTextEdit* TntRichEditEditor = nullptr;
  QTextEdit* TntRichEditPaste = nullptr;
  QStatusBar* TntStatusBar = nullptr;
  QLabel* statusLabel_ = nullptr;
};

// The 43 items of the Available data list, in order.
const QStringList& AvailableDataItems();

}  // namespace tallyvane::reports
