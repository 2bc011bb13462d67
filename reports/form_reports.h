// The report window: lists the built-in reports and the templates of the template folder,
// renders the chosen one into its page file and shows it, and edits a custom report's
// template. Closing only hides it; the main window's Reporting command shows it again.
// The report library (core/report/report_library.h) does the file work; the window shows
// its outcome. Pages are rendered and written on a page thread of the window's, from a
// snapshot of the inventory taken on the window's thread, so that a big page never
// stops the window's events.
#pragma once

#include <QString>
#include <QThreadPool>
#include <QWidget>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "core/report/template_encoding.h"

class QAction;
class QByteArray;
class QLineEdit;
class QTreeWidget;
class QMenu;
class QPrinter;
class QSpinBox;
class QStatusBar;
class QTabWidget;
class QWebEngineView;
class QTextEdit;
class QToolBar;
class QToolButton;
class QLabel;
class QMessageBox;
class QTimer;

namespace tallyvane::reports {

class TEnginePdf;
class TFormReportFields;
class TFormReportRename;
class TTemplateEditor;

// Paints each page of `pdf` onto `printer`, one sheet per page from the paper's corner
// (the PDF's pages carry their margins). False when the PDF cannot be read or a page
// cannot be painted.
bool PaintPdfPages(const QByteArray& pdf, QPrinter* printer);

// The status text when the selection at the moment of a rename is no report of the user's.
inline constexpr const char* MsgNoCustomReportToRename = "Select a report of your own to rename it.";
// The status text while the browser engine is still laying out a page (%1: the report's
// name) some seconds after the window gave it the page; the previous text comes back
// once the page is there.
inline constexpr const char* MsgReportStillLayingOut =
    "The page of \"%1\" is still being laid out; it shows as soon as it is ready.";
// A template text longer than this many characters goes into the editor in pieces of
// this size, one per turn of the window's event loop.
inline constexpr qsizetype EditorPieceChars = 128 * 1024;
// How long a page may take before the status text says it is still being laid out.
inline constexpr std::chrono::milliseconds LayoutNoticeDelay{3000};

// The Yes/No question box of the window: its text shown as plain text, whatever a
// report's name holds. The caller owns the box.
QMessageBox* NewQuestionBox(QWidget* parent, const QString& title, const QString& question);

class TFormReports : public QWidget {
  Q_OBJECT
 public:
  explicit TFormReports(QWidget* parent = nullptr);
  ~TFormReports() override;

  // The report the window shows and edits; empty when there is none.
  std::string CurrentReport;

  // Yes/No question of Delete (a QMessageBox unless set); true means Yes.
  void SetQuestionHook(std::function<bool(const QString&)> ask) { ask_ = std::move(ask); }
  // How long a page may take before the status text says it is still being laid out
  // (LayoutNoticeDelay unless set).
  void SetLayoutNoticeDelay(std::chrono::milliseconds delay) { layoutNoticeDelay_ = delay; }
  // Runs on the page thread before each page is rendered (nothing unless set): lets a
  // test hold the page thread so that a page is certainly still on its way.
  void SetBeforePageJob(std::function<void()> hook) { beforePageJob_ = std::move(hook); }

  void RefreshReportList();
  void SetReportCaption(const std::string& name);
  void EnableReportTools(bool enabled);
  void ShowReport(const std::string& name);
  // True while a page the window asked for is being rendered and written on the page
  // thread, before its result is back on the window's thread, or a template is being
  // read or written on the template thread.
  bool PageRendering() const { return pendingPages_ > 0 || pendingTemplates_ > 0; }
  // True while the chosen report's template is still being read, or a big template is
  // still going into the editor, a piece per turn of the event loop (the editor is
  // read-only meanwhile).
  bool EditorTextComing() const;
  void InsertSnippet(const std::string& text);
  void RenameCurrentReport(const std::string& newName);

  // Prints the shown page onto a printer (print, preview and PDF share it) and returns
  // once it has; false when the engine or the printer reports a failure. A printer that
  // writes a PDF file gets the engine's own PDF of the page, written through a working
  // file so that a failure leaves an existing file as it was; any other printer gets that
  // PDF's pages painted onto it.
  bool PrintReportTo(QPrinter* printer);
  QString StatusText() const;
  // The two dialogs, created on first use.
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
  void hideEvent(QHideEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // True once a page has been given to the browser control.
  bool pageShown_ = false;
  // The report whose page was given to the browser control last: what Save As saves.
  std::string shownReport_;
  // The report whose page the engine is still loading and laying out; empty once it is
  // there.
  std::string layingOut_;
  QTimer* layoutNotice_ = nullptr;
  std::chrono::milliseconds layoutNoticeDelay_ = LayoutNoticeDelay;
  std::function<void()> beforePageJob_;
  bool noticeShown_ = false;
  QString noticeText_;
  QString statusBeforeNotice_;
  void PageLoaded();
  // From the choice of a report until its page is there, the view shows nothing rather
  // than the page of the report chosen before, under the new caption.
  void BlankReportView();
  bool viewBlank_ = false;
  void LayoutTakesLong();
  // Renders the report's page and writes its file on the page thread, keeping the
  // window's events going; the page is shown once written if it is still the one the
  // user chose last.
  void RenderAndShowReport(const std::string& name, const std::string& text);
  void PageRendered(unsigned generation, const std::string& name, const std::string& failure);
  void RenderProcessEnded(int status, int exitCode);
  // One thread renders and writes the pages in the order they were asked for, so two
  // writes of one page file never overlap and the last one asked for is the last written.
  QThreadPool pagePool_;
  // Counts the pages asked for; a result of an earlier count is not shown. Choosing
  // another report or closing the window moves it on.
  unsigned pageGeneration_ = 0;
  int pendingPages_ = 0;
  // A change of page writes the template on a thread of its own (a big one takes long
  // with its fsync), in the order asked for; every other use of the template files waits
  // for those writes first, so none reads, renames or deletes a template before it.
  QThreadPool templatePool_;
  int pendingTemplates_ = 0;
  void SaveTemplateInTurn(const std::string& name, std::shared_ptr<const std::string> text, TTemplateForm form);
  // The form CurrentReport's template was read in (its encoding, its line ends): a save
  // writes the editor's text back so. A new report's is the default form.
  TTemplateForm currentForm_;
  // Waits for the template thread; a template read still pending then goes into the
  // editor first.
  void WaitForTemplateWrites();
  // Choosing a report reads and decodes its template on the template thread, after the
  // writes asked for before it; the text goes into the editor and is rendered once back
  // on the window's thread. Only the read asked for last is used: a later choice, or the
  // window shown again, supersedes a pending one. Meanwhile the editor is empty and
  // read-only, and a change of page saves nothing.
  struct TTemplateRead;
  std::shared_ptr<TTemplateRead> awaitedRead_;
  std::atomic<unsigned> readGeneration_{0};
  void ReadTemplateInTurn(const std::string& name);
  void TemplateRead(const std::shared_ptr<TTemplateRead>& read);
  void DropTemplateRead();
  void FinishTemplateRead();
  // The engine's PDF of the shown page on the printer's page layout; empty on failure.
  QByteArray EnginePdf(QPrinter* printer);
  // Asks the engine for the page's PDFs, one at a time (print and preview share it).
  TEnginePdf* enginePdf_ = nullptr;
  // True while the report chosen is read, rendered or its page still loading: the engine's
  // PDF would then be of another page, or of part of it. Preview and Print do nothing.
  bool ViewBusy() const;
  // The rename dialog asks for `name`: a taken name is refused there, any other renames.
  void RenameRequested(const QString& name);
  void SetStatus(const QString& text);
  void SelectPageSilently(int index);
  // The editor's text in template form, shared with the writes and pages it goes to.
  std::shared_ptr<const std::string> EditorText() const;
  void SetEditorText(const std::string& text);
  // `shown` is `text` with the editor's line ends, as a QString.
  void ShowEditorText(std::string text, QString shown);
  // The editor's text is `text` (template form) as saved or given: EditorText needs not
  // read the editor until it changes.
  void EditorTextSaved(std::shared_ptr<const std::string> text);
  // Puts the next `chars` characters of a big text into the editor; the last piece makes
  // it editable again.
  void FeedEditor(qsizetype chars);
  void FinishEditorText();
  std::shared_ptr<const std::string> editorTemplate_ = std::make_shared<const std::string>();
  bool editorChanged_ = false;
  // True after New: the editor holds a text the new report's template does not.
  bool editorElsewhere_ = false;
  bool feedingEditor_ = false;
  QString editorPending_;
  qsizetype editorPendingAt_ = 0;
  QTimer* editorFeed_ = nullptr;
  std::string SelectedReport() const;
  bool HasSelection() const;

  std::function<bool(const QString&)> ask_;
  bool switchingPages_ = false;
  TFormReportFields* fields_ = nullptr;
  TFormReportRename* rename_ = nullptr;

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
  QWebEngineView* WebBrowserReport = nullptr;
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
  TTemplateEditor* TntRichEditEditor = nullptr;
  QTextEdit* TntRichEditPaste = nullptr;
  QStatusBar* TntStatusBar = nullptr;
  QLabel* statusLabel_ = nullptr;
};

}  // namespace tallyvane::reports
