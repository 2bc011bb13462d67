#include "reports/form_reports.h"

#include <QAction>
#include <QApplication>
#include <QBuffer>
#include <QEvent>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QTreeWidget>
#include <QMenu>
#include <QMessageBox>
#include <QPrintDialog>
#include <QPrinter>
#include <QScreen>
#include <QSpinBox>
#include <QSplitter>
#include <QStatusBar>
#include <QTabWidget>
#include <QEventLoop>
#include <QHideEvent>
#include <QKeyEvent>
#include <QFileInfo>
#include <QPageLayout>
#include <QPainter>
#include <QPdfDocument>
#include <QPointer>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QToolBar>
#include <QTimer>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include <unistd.h>

#include <algorithm>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "core/base/daily_log.h"
#include "core/base/globals.h"
#include "core/base/notify.h"
#include "core/report/available_data.h"
#include "core/report/report_files.h"
#include "core/report/report_library.h"
#include "foundation/messages.h"
#include "foundation/user_hooks.h"
#include "reports/form_report_fields.h"
#include "reports/form_report_rename.h"
#include "reports/report_engine.h"
#include "reports/report_preview.h"
#include "reports/report_view_guard.h"
#include "reports/template_editor.h"
#include "reports/tool_bar.h"
#include "reports/window_place.h"
#include "platform/fs/files.h"

namespace tallyvane::reports {

namespace {

// A one-column, read-only list with its column title.
QTreeWidget* NewListView(QWidget* parent, const char* name, const QString& column) {
  auto* list = new QTreeWidget(parent);
  list->setObjectName(name);
  list->setColumnCount(1);
  list->setHeaderLabels({column});
  list->setRootIsDecorated(false);
  list->setSelectionBehavior(QAbstractItemView::SelectRows);
  list->setEditTriggers(QAbstractItemView::NoEditTriggers);
  return list;
}

}  // namespace

// A window of the main window's, kept above it by the window manager; not above every
// window, which would put its own message boxes and dialogs under it. On X11 only a
// dialog-type window names its owner (WM_TRANSIENT_FOR); it keeps its title bar buttons.
TFormReports::TFormReports(QWidget* parent)
    : QWidget(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinMaxButtonsHint |
                          Qt::WindowCloseButtonHint) {
  setObjectName("FormReports");
  setWindowTitle("Reports");
  resize(935, 535);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  auto* splitter = new QSplitter(Qt::Horizontal, this);
  layout->addWidget(splitter, 1);

  ListViewReport = NewListView(splitter, "ListViewReport", "List of reports");
  ListViewReport->setToolTip("Right click to select, add or delete any report...");
  ListViewReport->setSelectionBehavior(QAbstractItemView::SelectRows);
  ListViewReport->setEditTriggers(QAbstractItemView::NoEditTriggers);
  ListViewReport->setContextMenuPolicy(Qt::CustomContextMenu);
  TntPopupMenuReport = new QMenu(this);
  TntPopupMenuReport->setObjectName("TntPopupMenuReport");
  NewReport = TntPopupMenuReport->addAction("New Report");
  NewReport->setObjectName("NewReport");
  DeleteReport = TntPopupMenuReport->addAction("Delete Report");
  DeleteReport->setObjectName("DeleteReport");
  CopyReportAs = TntPopupMenuReport->addAction("Copy Report As");
  CopyReportAs->setObjectName("CopyReportAs");
  RenameReport = TntPopupMenuReport->addAction("Rename Report");
  RenameReport->setObjectName("RenameReport");
  connect(TntPopupMenuReport, &QMenu::aboutToShow, this, &TFormReports::TntPopupMenuReportPopup);
  connect(ListViewReport, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& at) { TntPopupMenuReport->popup(ListViewReport->viewport()->mapToGlobal(at)); });
  connect(ListViewReport, &QTreeWidget::itemDoubleClicked, this, &TFormReports::ListViewReportDblClick);
  ListViewReport->installEventFilter(this);
  connect(NewReport, &QAction::triggered, this, &TFormReports::NewReportClick);
  connect(DeleteReport, &QAction::triggered, this, &TFormReports::DeleteReportClick);
  connect(CopyReportAs, &QAction::triggered, this, &TFormReports::CopyReportAsClick);
  connect(RenameReport, &QAction::triggered, this, &TFormReports::RenameReportClick);

  TntPageControlReports = new QTabWidget(splitter);
  TntPageControlReports->setObjectName("TntPageControlReports");
  splitter->setSizes({100, 835});

  // The Reports page: its tool bar above the browser.
  TntTabSheetReports = new QWidget;
  TntTabSheetReports->setObjectName("TntTabSheetReports");
  auto* reportsLayout = new QVBoxLayout(TntTabSheetReports);
  reportsLayout->setContentsMargins(0, 0, 0, 0);
  ToolBarReport = new QToolBar(TntTabSheetReports);
  ToolBarReport->setObjectName("ToolBarReport");
  ToolButtonPrintPreview = AddButton(ToolBarReport, "ToolButtonPrintPreview", "Preview", "Preview report...");
  ToolButtonPrint = AddButton(ToolBarReport, "ToolButtonPrint", "Print", "Print report...");
  ToolButtonSaveAs = AddButton(ToolBarReport, "ToolButtonSaveAs", "Save As", "Save report as...");
  reportsLayout->addWidget(ToolBarReport);
  // The desktop program has usually started the engine already, during its splash.
  StartReportEngine();
  WebBrowserReport = new QWebEngineView(TntTabSheetReports);
  WebBrowserReport->setObjectName("WebBrowserReport");
  // The preview and printing print this same page.
  WebBrowserReport->setPage(new TReportPage(WebBrowserReport));
  WebBrowserReport->setContextMenuPolicy(Qt::CustomContextMenu);
  reportsLayout->addWidget(WebBrowserReport, 1);
  enginePdf_ = new TEnginePdf(WebBrowserReport->page(), this);
  layoutNotice_ = new QTimer(this);
  layoutNotice_->setSingleShot(true);
  connect(layoutNotice_, &QTimer::timeout, this, &TFormReports::LayoutTakesLong);
  // The engine's load ends (well or not) once it has no page of the window's left to load.
  connect(WebBrowserReport, &QWebEngineView::loadFinished, this, [this](bool ok) {
    // A load cut short by the next one leaves the view blank.
    if (ok && viewBlank_) {
      viewBlank_ = false;
      WebBrowserReport->show();
    }
    PageLoaded();
  });
  connect(WebBrowserReport->page(), &QWebEnginePage::renderProcessTerminated, this,
          [this](QWebEnginePage::RenderProcessTerminationStatus status, int exitCode) {
            RenderProcessEnded(static_cast<int>(status), exitCode);
          });
  pagePool_.setMaxThreadCount(1);
  templatePool_.setMaxThreadCount(1);
  TntPopupMenuPrinting = new QMenu(this);
  TntPopupMenuPrinting->setObjectName("TntPopupMenuPrinting");
  TntMenuItem3 = TntPopupMenuPrinting->addAction("Print Report");
  TntMenuItem3->setObjectName("TntMenuItem3");
  connect(TntMenuItem3, &QAction::triggered, this, &TFormReports::ToolButtonPrintClick);
  connect(WebBrowserReport, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& at) { TntPopupMenuPrinting->popup(WebBrowserReport->mapToGlobal(at)); });
  connect(ToolButtonPrintPreview, &QToolButton::clicked, this, &TFormReports::ToolButtonPrintPreviewClick);
  connect(ToolButtonPrint, &QToolButton::clicked, this, &TFormReports::ToolButtonPrintClick);
  connect(ToolButtonSaveAs, &QToolButton::clicked, this, &TFormReports::ToolButtonSaveAsClick);
  TntPageControlReports->addTab(TntTabSheetReports, "Reports");

  // The Editor page: its tool bar above the Available data list and the template editor.
  TntTabSheetEditor = new QWidget;
  TntTabSheetEditor->setObjectName("TntTabSheetEditor");
  auto* editorLayout = new QVBoxLayout(TntTabSheetEditor);
  editorLayout->setContentsMargins(0, 0, 0, 0);
  ToolBarEditor = new QToolBar(TntTabSheetEditor);
  ToolBarEditor->setObjectName("ToolBarEditor");
  ClearButton = AddButton(ToolBarEditor, "ClearButton", "Clear", "Clear the editor...");
  SaveButton = AddButton(ToolBarEditor, "SaveButton", "Save", "Save current report...");
  ToolBarEditor->addSeparator();
  CutButton = AddButton(ToolBarEditor, "CutButton", "Cut", "Delete selected item...");
  CopyButton = AddButton(ToolBarEditor, "CopyButton", "Copy", "Copy selected item...");
  PasteButton = AddButton(ToolBarEditor, "PasteButton", "Paste", "Paste contents...");
  UndoButton = AddButton(ToolBarEditor, "UndoButton", "Undo", "Undo the last action...");
  ToolBarEditor->addSeparator();
  FontSize = new QLineEdit("0", ToolBarEditor);
  FontSize->setObjectName("FontSize");
  FontSize->setToolTip("Font Size...");
  FontSize->setFixedWidth(40);
  FontSize->installEventFilter(this);
  ToolBarEditor->addWidget(FontSize);
  UpDown1 = new QSpinBox(ToolBarEditor);
  UpDown1->setObjectName("UpDown1");
  UpDown1->setRange(0, 100);
  UpDown1->setFixedWidth(18);
  UpDown1->setButtonSymbols(QAbstractSpinBox::UpDownArrows);
  connect(UpDown1, &QSpinBox::valueChanged, this, [this](int value) { FontSize->setText(QString::number(value)); });
  ToolBarEditor->addWidget(UpDown1);
  ToolBarEditor->addSeparator();
  BoldButton = AddButton(ToolBarEditor, "BoldButton", "B", "Bold");
  ItalicButton = AddButton(ToolBarEditor, "ItalicButton", "I", "Italic");
  UnderlineButton = AddButton(ToolBarEditor, "UnderlineButton", "U", "Underline");
  for (QToolButton* toggle : {BoldButton, ItalicButton, UnderlineButton}) toggle->setCheckable(true);
  editorLayout->addWidget(ToolBarEditor);
  connect(ClearButton, &QToolButton::clicked, this, &TFormReports::ClearButtonClick);
  connect(SaveButton, &QToolButton::clicked, this, &TFormReports::SaveButtonClick);
  connect(CutButton, &QToolButton::clicked, this, &TFormReports::CutButtonClick);
  connect(CopyButton, &QToolButton::clicked, this, &TFormReports::CopyButtonClick);
  connect(PasteButton, &QToolButton::clicked, this, &TFormReports::PasteButtonClick);
  connect(UndoButton, &QToolButton::clicked, this, &TFormReports::UndoButtonClick);
  connect(BoldButton, &QToolButton::clicked, this, &TFormReports::BoldButtonClick);
  connect(ItalicButton, &QToolButton::clicked, this, &TFormReports::ItalicButtonClick);
  connect(UnderlineButton, &QToolButton::clicked, this, &TFormReports::UnderlineButtonClick);

  auto* editorSplitter = new QSplitter(Qt::Horizontal, TntTabSheetEditor);
  ListViewField = NewListView(editorSplitter, "ListViewField", "Available data");
  ListViewField->setToolTip("Please double click to select any data...");
  ListViewField->setEditTriggers(QAbstractItemView::NoEditTriggers);
  for (const std::string& item : AvailableDataItems()) {
    new QTreeWidgetItem(ListViewField, {QString::fromStdString(item)});
  }
  connect(ListViewField, &QTreeWidget::itemDoubleClicked, this, &TFormReports::ListViewFieldDblClick);
  ListViewField->installEventFilter(this);
  TntRichEditEditor = new TTemplateEditor(editorSplitter);
  TntRichEditEditor->setObjectName("TntRichEditEditor");
  TntRichEditEditor->setAcceptRichText(false);
  TntRichEditEditor->setLineWrapMode(QTextEdit::NoWrap);
  TntRichEditEditor->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  TntRichEditEditor->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  connect(TntRichEditEditor->document(), &QTextDocument::contentsChanged, this, [this] {
    if (!feedingEditor_) editorChanged_ = true;
  });
  editorFeed_ = new QTimer(this);
  editorFeed_->setInterval(0);
  connect(editorFeed_, &QTimer::timeout, this, [this] { FeedEditor(EditorPieceChars); });
  // Wide enough for the longest item ("Harddisk No of Harddisk") beside the scroll bar.
  editorSplitter->setSizes({200, 635});
  editorLayout->addWidget(editorSplitter, 1);
  TntRichEditPaste = new QTextEdit(TntTabSheetEditor);
  TntRichEditPaste->setObjectName("TntRichEditPaste");
  TntRichEditPaste->setAcceptRichText(false);
  TntRichEditPaste->hide();
  TntPageControlReports->addTab(TntTabSheetEditor, "Editor");
  connect(TntPageControlReports, &QTabWidget::currentChanged, this, [this] {
    if (!switchingPages_) TntPageControlReportsChange();
  });

  TntStatusBar = new QStatusBar(this);
  TntStatusBar->setObjectName("TntStatusBar");
  TntStatusBar->setSizeGripEnabled(false);
  statusLabel_ = new QLabel(TntStatusBar);
  statusLabel_->setObjectName("StatusText");
  // Status texts name reports; a name such as "<u>x" is shown as typed, never as markup.
  statusLabel_->setTextFormat(Qt::PlainText);
  statusLabel_->setMinimumWidth(500);
  TntStatusBar->addWidget(statusLabel_);
  layout->addWidget(TntStatusBar);

  // FormCreate: the Reports page, the tools off until a report is open.
  SelectPageSilently(0);
  ToolBarReport->setEnabled(false);
  ToolBarEditor->setEnabled(false);
  TntRichEditEditor->setEnabled(false);
  ListViewField->setEnabled(false);
  WebBrowserReport->setToolTip(QString());
  SetStatus(MsgSelectReport);
  // Centred on the screen of the window that opened it, within that screen's available
  // area: on a small screen (or at a large scale) the window shrinks to it.
  const QRect area = AvailableArea(parent != nullptr ? *parent->window() : *this);
  if (area.isValid()) move(area.center() - rect().center());
  FitWindowToScreen(*this);
}

TFormReports::~TFormReports() {
  // The engine ends when its page goes while it makes a PDF of it (a preview's, say, as
  // the program quits): the view goes only once the engine has answered.
  CloseReportPreview(this);
  enginePdf_->Finish();
  // The editor goes after this window's members: its document's changes reach them no more.
  TntRichEditEditor->document()->disconnect(this);
  // A page still being rendered finishes before the window goes; its result, posted to
  // the window, is dropped with it.
  ++pageGeneration_;
  pagePool_.clear();
  pagePool_.waitForDone();
  // A template on its way to its file is written in full.
  templatePool_.waitForDone();
}

void TFormReports::SetStatus(const QString& text) { statusLabel_->setText(text); }
QString TFormReports::StatusText() const { return statusLabel_->text(); }

void TFormReports::SelectPageSilently(int index) {
  switchingPages_ = true;
  TntPageControlReports->setCurrentIndex(index);
  switchingPages_ = false;
}

void TFormReports::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Shown again after the screen changed (another monitor, another scale): it fits again.
  if (!isMaximized() && !isFullScreen()) FitWindowToScreen(*this);
  FormShow();
}

void TFormReports::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  // Closed (not minimised): a page still on its way is no longer wanted, nor a template
  // still being read (nor is its report current: nothing saves the empty editor into it).
  if (!event->spontaneous()) {
    ++pageGeneration_;
    // Its preview goes with it, and the PDF it waits for, once it comes, with the preview.
    CloseReportPreview(this);
    if (awaitedRead_ != nullptr) {
      DropTemplateRead();
      CurrentReport.clear();
    }
  }
}

void TFormReports::FormShow() {
  DropTemplateRead();
  CurrentReport.clear();
  RefreshReportList();
}

void TFormReports::RefreshReportList() {
  const std::vector<std::string> names = ListReportNames();
  ListViewReport->clear();
  for (const std::string& name : names) new QTreeWidgetItem(ListViewReport, {QString::fromStdString(name)});
}

void TFormReports::SetReportCaption(const std::string& name) {
  // A caption's "[*]" is the window's changed-mark and "[*][*]" shows one "[*]": a name
  // holding it keeps it so.
  QString shown = QString::fromStdString(name);
  shown.replace("[*]", "[*][*]");
  setWindowTitle(name.empty() ? QString("Reports") : "Reports [" + shown + "]");
}

void TFormReports::EnableReportTools(bool enabled) {
  ToolBarReport->setEnabled(enabled);
  ToolBarEditor->setEnabled(enabled);
  ListViewField->setEnabled(enabled);
  TntRichEditEditor->setEnabled(enabled);
  WebBrowserReport->setToolTip(enabled ? "Right click to print this report..." : "");
  if (CurrentReport.empty() || IsBuiltInReport(CurrentReport)) {
    ToolBarEditor->setEnabled(false);
    ListViewField->setEnabled(false);
  }
}

void TFormReports::ShowReport(const std::string& name) {
  // By its absolute address, so that the page's style sheet and pictures are found beside
  // it whatever the current folder is.
  const QFileInfo page(QString::fromStdString(ReportPagePath(name)));
  if (!page.isFile() || !page.isReadable()) {
    ReportFailure(MessageBoxKind::Error, ErrReportShow, "Cannot open file \"" + page.filePath().toStdString() + "\".",
                  LogLevelError);
    return;
  }
  WebBrowserReport->load(QUrl::fromLocalFile(page.absoluteFilePath()));
  pageShown_ = true;
  shownReport_ = name;
  layingOut_ = name;
  layoutNotice_->start(layoutNoticeDelay_);
}

void TFormReports::BlankReportView() {
  // Hidden, the view keeps its place in the page; Preview, Print and Save As wait for the
  // new page.
  QSizePolicy policy = WebBrowserReport->sizePolicy();
  policy.setRetainSizeWhenHidden(true);
  WebBrowserReport->setSizePolicy(policy);
  WebBrowserReport->hide();
  viewBlank_ = true;
  pageShown_ = false;
  shownReport_.clear();
}

void TFormReports::PageLoaded() {
  layoutNotice_->stop();
  layingOut_.clear();
  if (noticeShown_) {
    noticeShown_ = false;
    if (StatusText() == noticeText_) SetStatus(statusBeforeNotice_);
  }
}

void TFormReports::LayoutTakesLong() {
  if (layingOut_.empty()) return;
  const QString notice = QString(MsgReportStillLayingOut).arg(QString::fromStdString(layingOut_));
  if (!noticeShown_) statusBeforeNotice_ = StatusText();
  noticeShown_ = true;
  noticeText_ = notice;
  SetStatus(notice);
}

void TFormReports::RenderAndShowReport(const std::string& name, const std::string& text) {
  // What the rendering reads is copied here, on the window's thread, where the
  // collection changes it.
  auto job = std::make_shared<const TReportPageJob>(name, text);
  const unsigned generation = ++pageGeneration_;
  ++pendingPages_;
  pagePool_.start([this, job, generation, before = beforePageJob_] {
    if (before) before();
    std::string failure = job->Run();
    QMetaObject::invokeMethod(
        this, [this, generation, name = job->Name(), failure = std::move(failure)] {
          PageRendered(generation, name, failure);
        },
        Qt::QueuedConnection);
  });
}

void TFormReports::SaveTemplateInTurn(const std::string& name, std::shared_ptr<const std::string> text,
                                      TTemplateForm form) {
  ++pendingTemplates_;
  templatePool_.start([this, name, text = std::move(text), form = std::move(form)] {
    // A failure is reported by the writer: its box goes to the window's thread.
    WriteReportTemplate(name, *text, form);
    QMetaObject::invokeMethod(this, [this] { --pendingTemplates_; }, Qt::QueuedConnection);
  });
}

void TFormReports::WaitForTemplateWrites() {
  templatePool_.waitForDone();
  FinishTemplateRead();
}

struct TFormReports::TTemplateRead {
  unsigned generation = 0;
  std::string name;
  // The template file's path, taken on the window's thread; empty for a built-in report.
  std::string path;
  // Set on the template thread; read on the window's thread once the job has posted its
  // result or the pool has finished it.
  std::string text;
  TTemplateForm form;
  QString shown;
};

void TFormReports::ReadTemplateInTurn(const std::string& name) {
  auto read = std::make_shared<TTemplateRead>();
  read->generation = ++readGeneration_;
  read->name = name;
  if (!IsBuiltInReport(name)) read->path = ReportTemplatePath(name);
  awaitedRead_ = read;
  ++pendingTemplates_;
  templatePool_.start([this, read] {
    // A read superseded before its turn is not made. A failure is reported by the
    // reader: its box goes to the window's thread.
    if (read->generation == readGeneration_.load()) {
      TTemplateText file = read->path.empty() ? ReportTemplateFileOf(read->name) : LoadReportTemplateFile(read->path);
      read->text = std::move(file.Text);
      read->form = std::move(file.Form);
      const std::string shown = EditorLineEnds(read->text);
      read->shown = QString::fromUtf8(shown.data(), static_cast<qsizetype>(shown.size()));
    }
    QMetaObject::invokeMethod(this, [this, read] { TemplateRead(read); }, Qt::QueuedConnection);
  });
}

void TFormReports::TemplateRead(const std::shared_ptr<TTemplateRead>& read) {
  --pendingTemplates_;
  // Superseded, or already taken by FinishTemplateRead.
  if (read != awaitedRead_) return;
  awaitedRead_.reset();
  currentForm_ = std::move(read->form);
  RenderAndShowReport(read->name, read->text);
  ShowEditorText(std::move(read->text), std::move(read->shown));
}

void TFormReports::DropTemplateRead() {
  ++readGeneration_;
  awaitedRead_.reset();
}

void TFormReports::FinishTemplateRead() {
  if (awaitedRead_ == nullptr) return;
  templatePool_.waitForDone();
  const std::shared_ptr<TTemplateRead> read = std::exchange(awaitedRead_, nullptr);
  currentForm_ = std::move(read->form);
  RenderAndShowReport(read->name, read->text);
  ShowEditorText(std::move(read->text), std::move(read->shown));
}

void TFormReports::PageRendered(unsigned generation, const std::string& name, const std::string& failure) {
  --pendingPages_;
  const bool wanted = generation == pageGeneration_;
  if (!failure.empty()) {
    // The page the user left is not worth a box, but its failure is still logged.
    if (wanted) {
      ReportFailure(MessageBoxKind::Error, ErrReportNotSaved, failure, LogLevelError);
    } else {
      WriteLog(ErrReportNotSaved, LogLevelError);
    }
  }
  if (wanted) ShowReport(name);
}

void TFormReports::RenderProcessEnded(int status, int exitCode) {
  // The view stays empty until it loads a page again; without this line nothing would
  // say why.
  const std::string text = std::string(MsgReportViewEnded) + " (status " + std::to_string(status) + ", exit code " +
                           std::to_string(exitCode) + ")";
  WriteLog(text, LogLevelError);
  layoutNotice_->stop();
  layingOut_.clear();
  noticeShown_ = false;
  SetStatus(QString::fromStdString(text));
}

// The editor shows line ends as the platform's; template files keep CR LF. Until the
// editor's text changes, it is the template text the editor was given: a big template
// is then neither read back nor converted again on the window's thread.
std::shared_ptr<const std::string> TFormReports::EditorText() const {
  if (!editorChanged_) return editorTemplate_;
  return std::make_shared<const std::string>(TntRichEditEditor->TemplateText());
}

void TFormReports::EditorTextSaved(std::shared_ptr<const std::string> text) {
  editorTemplate_ = std::move(text);
  editorChanged_ = false;
  editorElsewhere_ = false;
}

void TFormReports::SetEditorText(const std::string& text) {
  const std::string shown = EditorLineEnds(text);
  ShowEditorText(text, QString::fromUtf8(shown.data(), static_cast<qsizetype>(shown.size())));
}

void TFormReports::ShowEditorText(std::string text, QString all) {
  // Whatever this replaces, a pending read included, is no longer wanted.
  DropTemplateRead();
  editorFeed_->stop();
  editorPending_.clear();
  feedingEditor_ = true;
  if (all.size() <= EditorPieceChars) {
    TntRichEditEditor->document()->setUndoRedoEnabled(true);
    TntRichEditEditor->setReadOnly(false);
    TntRichEditEditor->SetTemplateText(all);
  } else {
    // A big text goes in a piece per turn of the event loop; meanwhile the editor is
    // read-only and the window uses the text it was given.
    TntRichEditEditor->setPlainText(QString());
    TntRichEditEditor->document()->setUndoRedoEnabled(false);
    TntRichEditEditor->setReadOnly(true);
    editorPending_ = std::move(all);
    editorPendingAt_ = 0;
    editorFeed_->start();
  }
  feedingEditor_ = false;
  EditorTextSaved(std::make_shared<const std::string>(std::move(text)));
}

void TFormReports::FeedEditor(qsizetype chars) {
  if (editorPending_.isEmpty()) return;
  qsizetype end = std::min(editorPending_.size(), editorPendingAt_ + chars);
  // A piece never ends between the two halves of a surrogate pair.
  if (end < editorPending_.size() && editorPending_.at(end - 1).isHighSurrogate()) ++end;
  feedingEditor_ = true;
  TntRichEditEditor->AppendTemplateText(QStringView(editorPending_).mid(editorPendingAt_, end - editorPendingAt_));
  feedingEditor_ = false;
  editorPendingAt_ = end;
  if (editorPendingAt_ < editorPending_.size()) return;
  editorFeed_->stop();
  editorPending_.clear();
  editorPendingAt_ = 0;
  TntRichEditEditor->document()->setUndoRedoEnabled(true);
  TntRichEditEditor->setReadOnly(false);
  TntRichEditEditor->moveCursor(QTextCursor::Start);
}

void TFormReports::FinishEditorText() {
  FinishTemplateRead();
  if (!editorPending_.isEmpty()) FeedEditor(editorPending_.size());
}

bool TFormReports::EditorTextComing() const { return awaitedRead_ != nullptr || !editorPending_.isEmpty(); }

bool TFormReports::HasSelection() const {
  const QTreeWidgetItem* item = ListViewReport->currentItem();
  return item != nullptr && item->isSelected();
}

std::string TFormReports::SelectedReport() const {
  return HasSelection() ? ListViewReport->currentItem()->text(0).toStdString() : std::string();
}

void TFormReports::ListViewReportDblClick() {
  if (!HasSelection()) return;
  const std::string name = SelectedReport();
  // The template is read on the template thread, after any write asked for before; until
  // its text is back the editor is empty and read-only, and no page of an earlier choice
  // is shown.
  ShowEditorText(std::string(), QString());
  TntRichEditEditor->setReadOnly(true);
  BlankReportView();
  ++pageGeneration_;
  CurrentReport = name;
  ReadTemplateInTurn(name);
  SetReportCaption(name);
  EnableReportTools(true);
  SetStatus(IsBuiltInReport(name) ? MsgDefaultReportReadOnly : MsgReportEditable);
}

void TFormReports::TntPageControlReportsChange() {
  if (CurrentReport.empty() || IsBuiltInReport(CurrentReport)) {
    ToolBarEditor->setEnabled(false);
    ListViewField->setEnabled(false);
    return;
  }
  ToolBarEditor->setEnabled(true);
  ListViewField->setEnabled(true);
  // The editor holds none of the report's text yet: the read renders the page once back.
  if (awaitedRead_ != nullptr) return;
  std::shared_ptr<const std::string> text = EditorText();
  RenderAndShowReport(CurrentReport, *text);
  // Only a text the user changed since it was read or saved is written: looking at a
  // template and switching pages never rewrites its file.
  if (editorElsewhere_ || (editorChanged_ && *text != *editorTemplate_)) {
    SaveTemplateInTurn(CurrentReport, text, currentForm_);
  }
  EditorTextSaved(std::move(text));
}

void TFormReports::SaveButtonClick() {
  WaitForTemplateWrites();
  if (!CurrentReport.empty() && !IsBuiltInReport(CurrentReport)) {
    std::shared_ptr<const std::string> text = EditorText();
    SaveReportTemplate(CurrentReport, *text, currentForm_);
    EditorTextSaved(std::move(text));
  }
  SetStatus(MsgReportSaved);
}

void TFormReports::TntPopupMenuReportPopup() {
  const bool selected = HasSelection();
  const bool custom = selected && !IsBuiltInReport(SelectedReport());
  NewReport->setEnabled(true);
  DeleteReport->setEnabled(custom);
  RenameReport->setEnabled(custom);
  CopyReportAs->setEnabled(selected);
}

void TFormReports::NewReportClick() {
  WaitForTemplateWrites();
  const std::string name = NextNewReportName();
  new QTreeWidgetItem(ListViewReport, {QString::fromStdString(name)});
  SaveReportTemplate(name, "");
  TTemplateText read = LoadReportTemplateFile(ReportTemplatePath(name));
  RenderAndShowReport(name, read.Text);
  CurrentReport = name;
  currentForm_ = std::move(read.Form);
  // The editor keeps its text, which the new template does not hold: the next change of
  // page writes it there.
  editorElsewhere_ = true;
  SelectPageSilently(1);
  EnableReportTools(true);
}

void TFormReports::CopyReportAsClick() {
  if (!HasSelection()) return;
  WaitForTemplateWrites();
  TTemplateText source = ReportTemplateFileOf(SelectedReport());
  const std::string& text = source.Text;
  SetEditorText(text);
  const std::string name = NextNewReportName();
  // The copy in its source's form: the same bytes.
  SaveReportTemplate(name, text, source.Form);
  RefreshReportList();
  RenderAndShowReport(name, text);
  CurrentReport = name;
  currentForm_ = std::move(source.Form);
  EnableReportTools(true);
  SetReportCaption(name);
  SetStatus(MsgReportEditable);
}

void TFormReports::DeleteReportClick() {
  if (!HasSelection()) return;
  WaitForTemplateWrites();
  const std::string name = SelectedReport();
  if (!IsDeletableReport(name)) return;
  const QString question = MsgConfirmDeleteReport + QString::fromStdString(name) + "?";
  bool yes = false;
  if (ask_) {
    yes = ask_(question);
  } else {
    std::unique_ptr<QMessageBox> box(NewQuestionBox(this, windowTitle(), question));
    yes = box->exec() == QMessageBox::Yes;
  }
  if (!yes) return;
  DeleteReportTemplate(name);
  RefreshReportList();
  CurrentReport.clear();
  EnableReportTools(false);
  SetReportCaption("");
  SetStatus(MsgReportDeleted);
}

TFormReportRename* TFormReports::FormReportRename() {
  if (rename_ == nullptr) {
    rename_ = new TFormReportRename(this);
    connect(rename_, &TFormReportRename::renameRequested, this, &TFormReports::RenameRequested);
  }
  return rename_;
}

TFormReportFields* TFormReports::FormReportFields() {
  if (fields_ == nullptr) {
    fields_ = new TFormReportFields(this);
    connect(fields_, &TFormReportFields::snippetChosen, this,
            [this](const QString& snippet) { InsertSnippet(snippet.toStdString()); });
  }
  return fields_;
}

void TFormReports::RenameReportClick() {
  TFormReportRename* dialog = FormReportRename();
  dialog->show();
  dialog->raise();
  SetReportCaption(SelectedReport());
}

void TFormReports::RenameRequested(const QString& name) {
  WaitForTemplateWrites();
  const std::string newName = name.toStdString();
  // A name the list cannot show (a "." cuts it, a leading "." hides the file), one too long
  // for its files, or another report's name is refused; the report's own name in other
  // letter case is a rename.
  if (const char* refusal = ReportRenameRefusal(SelectedReport(), newName)) {
    FormReportRename()->RefuseName(refusal);
    return;
  }
  RenameCurrentReport(newName);
  FormReportRename()->hide();
}

void TFormReports::RenameCurrentReport(const std::string& newName) {
  // Until the template is on disk under the new name the editor keeps the current
  // report's text, so a later save cannot write another report's text into it.
  WaitForTemplateWrites();
  TTemplateText read;
  const TReportRename result = RenameReportTemplate(SelectedReport(), newName, read);
  switch (result) {
    case TReportRename::NoCustomReport:
      SetStatus(MsgNoCustomReportToRename);
      return;
    case TReportRename::InvalidName:
    case TReportRename::NameTaken:
      // The reason as the folder stands now; should it have changed since the rename's own
      // check, the kind of refusal still says why.
      if (const char* refusal = ReportRenameRefusal(SelectedReport(), newName)) {
        ShowMessageBox(MessageBoxKind::Warning, refusal);
      } else {
        ShowMessageBox(MessageBoxKind::Warning,
                       result == TReportRename::NameTaken ? MsgReportNameExists : MsgProvideReportName);
      }
      return;
    case TReportRename::NotRead:
    case TReportRename::NotWritten:
      return;
    case TReportRename::Renamed:
      break;
  }
  SetEditorText(read.Text);
  RefreshReportList();
  RenderAndShowReport(newName, read.Text);
  CurrentReport = newName;
  currentForm_ = std::move(read.Form);
  EnableReportTools(true);
  SetReportCaption(newName);
  SetStatus(MsgReportRenamed);
}

void TFormReports::InsertSnippet(const std::string& text) {
  FinishEditorText();
  TntRichEditPaste->clear();
  TntRichEditPaste->setPlainText(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
  TntRichEditPaste->selectAll();
  TntRichEditPaste->copy();
  TntRichEditEditor->paste();
}

// An edit of a text still going in finishes putting it in first.
void TFormReports::ClearButtonClick() {
  FinishEditorText();
  TntRichEditEditor->clear();
}
void TFormReports::CutButtonClick() {
  FinishEditorText();
  TntRichEditEditor->cut();
}
void TFormReports::CopyButtonClick() {
  FinishEditorText();
  TntRichEditEditor->copy();
}
void TFormReports::PasteButtonClick() {
  FinishEditorText();
  TntRichEditEditor->paste();
}
void TFormReports::UndoButtonClick() {
  FinishEditorText();
  TntRichEditEditor->undo();
}
void TFormReports::BoldButtonClick() { InsertSnippet("<b></b>"); }
void TFormReports::ItalicButtonClick() { InsertSnippet("<i></i>"); }
void TFormReports::UnderlineButtonClick() { InsertSnippet("<u></u>"); }

void TFormReports::FontSizeDblClick() {
  const QString size = FontSize->text();
  if (size.isEmpty() || size == "0") return;
  InsertSnippet("<font size=\"" + size.toStdString() + "\"></font>");
}

void TFormReports::FontSizeKeyDown() { FontSizeDblClick(); }

bool TFormReports::eventFilter(QObject* watched, QEvent* event) {
  // Enter on a list does what a double-click does (the list's own Enter only activates
  // the item, which nothing here listens to).
  if ((watched == ListViewReport || watched == ListViewField) && event->type() == QEvent::KeyPress) {
    const auto* key = static_cast<QKeyEvent*>(event);
    if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) &&
        (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
      if (watched == ListViewReport) {
        ListViewReportDblClick();
      } else {
        ListViewFieldDblClick();
      }
      return true;
    }
  }
  if (watched == FontSize) {
    // The box's text as it stood before the key changes it.
    if (event->type() == QEvent::KeyPress) FontSizeKeyDown();
    if (event->type() == QEvent::MouseButtonDblClick) FontSizeDblClick();
  }
  return QWidget::eventFilter(watched, event);
}

void TFormReports::ListViewFieldDblClick() {
  const QTreeWidgetItem* item = ListViewField->currentItem();
  if (item == nullptr || !item->isSelected()) return;
  const std::string text = item->text(0).toStdString();
  if (const std::optional<std::string> snippet = AvailableDataSnippet(text)) {
    InsertSnippet(*snippet);
    return;
  }
  TFormReportFields* chooser = FormReportFields();
  chooser->show();
  chooser->raise();
  chooser->LoadCategoryFields(text);
}

QByteArray TFormReports::EnginePdf(QPrinter* printer) {
  // The engine makes the PDF asynchronously, one at a time and after any asked for before
  // (a preview's); a print waits for it here, keeping the window's events going meanwhile.
  // Every request ends: the engine answers, or its renderer ends.
  // The margins are the page layout's whatever the printer's full-page setting: the
  // painting path leaves the printer in full-page mode, and the engine lays the page out
  // within the margins.
  QPageLayout layout = printer->pageLayout();
  layout.setMode(QPageLayout::StandardMode);
  QEventLoop loop;
  bool finished = false;
  QByteArray pdf;
  enginePdf_->Request(layout, printer->pageRanges(), [&finished, &pdf, &loop](const QByteArray& bytes) {
    finished = true;
    pdf = bytes;
    loop.quit();
  });
  if (!finished) loop.exec();
  // An empty answer is the engine's failure.
  return pdf;
}

QMessageBox* NewQuestionBox(QWidget* parent, const QString& title, const QString& question) {
  auto* box = new QMessageBox(QMessageBox::Question, title, question, QMessageBox::Yes | QMessageBox::No, parent);
  box->setObjectName("QuestionBox");
  box->setTextFormat(Qt::PlainText);
  return box;
}

bool PaintPdfPages(const QByteArray& pdf, QPrinter* printer) {
  if (pdf.isEmpty()) return false;
  QBuffer source;
  source.setData(pdf);
  if (!source.open(QIODevice::ReadOnly)) return false;
  QPdfDocument document(nullptr);
  document.load(&source);
  // A whole document in memory is read at once; anything short of Ready is a broken PDF.
  if (document.status() != QPdfDocument::Status::Ready || document.pageCount() < 1) return false;
  // The PDF's pages are the whole sheets, margins included: painted from the paper's
  // corner, not from the printable area's. The printer stays so: the preview places the
  // painted pages on the printer's paint rect after the painting has ended.
  printer->setFullPage(true);
  const double deviceDpi = printer->resolution();
  // One page's picture at a time, at the printer's resolution up to 600 dpi: an A4 sheet
  // then takes at most some 140 MB, whatever resolution the printer claims.
  const double renderDpi = std::min(deviceDpi, 600.0);
  QPainter painter;
  bool painted = painter.begin(printer);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  for (int page = 0; painted && page < document.pageCount(); ++page) {
    if (page > 0 && !printer->newPage()) {
      painted = false;
      break;
    }
    const QSizeF points = document.pagePointSize(page);
    const QSize pixels = (points * renderDpi / 72.0).toSize();
    const QImage picture = document.render(page, pixels);
    if (picture.isNull()) {
      painted = false;
      break;
    }
    painter.drawImage(QRectF(QPointF(0, 0), points * deviceDpi / 72.0), picture);
  }
  if (painter.isActive()) painted = painter.end() && painted;
  return painted;
}

bool TFormReports::ViewBusy() const { return PageRendering() || !layingOut_.empty(); }

bool TFormReports::PrintReportTo(QPrinter* printer) {
  // Every printer gets the engine's own PDF of the page, laid out on the paper's printable
  // area. A PDF file is that PDF itself, which keeps the page's text as text; it is written
  // through a working file so that a failure leaves an existing file as it was. Paper and
  // the preview get its pages painted: the view's own print() would paint each page
  // shifted by the printer's margins and cut at the paper's right and bottom edges.
  const QByteArray pdf = EnginePdf(printer);
  if (printer->outputFormat() == QPrinter::PdfFormat && !printer->outputFileName().isEmpty()) {
    // It shows the same inventory as the page: no more readable than the page's files.
    return !pdf.isEmpty() &&
           static_cast<bool>(files::ReplaceFile(printer->outputFileName().toStdString(),
                                                std::string(pdf.constData(), static_cast<std::size_t>(pdf.size())),
                                                files::ReplaceOptions{0640, true, {}}));
  }
  return PaintPdfPages(pdf, printer);
}

void TFormReports::ToolButtonPrintPreviewClick() {
  try {
    if (!pageShown_ || ViewBusy()) return;
    // One preview at a time, a window of this one's: the engine's own PDF of the page,
    // made without stopping the window's events.
    OpenReportPreview(this, enginePdf_, [this] { ToolButtonPrintClick(); });
  } catch (const std::exception&) {
    ReportFailure(MessageBoxKind::Error, ErrReportPreview, LogLevelError);
  }
}

void TFormReports::ToolButtonPrintClick() {
  try {
    if (!pageShown_ || ViewBusy()) return;
    auto* printer = new QPrinter(QPrinter::HighResolution);
    auto* dialog = new QPrintDialog(printer, this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // A print the engine could not finish (or a PDF that could not be written) says so.
    connect(dialog, &QDialog::accepted, this, [this, printer] {
      if (!PrintReportTo(printer)) ReportFailure(MessageBoxKind::Error, ErrReportPrint, LogLevelError);
    });
    connect(dialog, &QObject::destroyed, this, [printer] { delete printer; });
    dialog->open();
  } catch (const std::exception&) {
    ReportFailure(MessageBoxKind::Error, ErrReportPrint, LogLevelError);
  }
}

void TFormReports::ToolButtonSaveAsClick() {
  // The page on display, as Preview and Print take it: showing the window again forgets
  // the current report but the view keeps its page.
  if (!pageShown_ || shownReport_.empty()) return;
  auto* dialog = new QFileDialog(this, "Save report as...", QString(), "HTML pages (*.html *.htm)");
  dialog->setObjectName("SaveReportAsDialog");
  dialog->setAcceptMode(QFileDialog::AcceptSave);
  dialog->setOption(QFileDialog::DontUseNativeDialog);
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  // The page names its stylesheet and logo as images/ beside it: in the report folder, which
  // has them, a saved copy keeps both (the current folder is the program's bin/).
  dialog->setDirectory(QString::fromStdString(Paths.TemplateDir));
  // A name typed without an extension is a page all the same (the dialog asks before
  // replacing the file so named).
  dialog->setDefaultSuffix("html");
  connect(dialog, &QFileDialog::fileSelected, this, [name = shownReport_](const QString& target) {
    SaveReportPageAs(name, WithPageExtension(target.toStdString()));
  });
  dialog->open();
}

}  // namespace tallyvane::reports
