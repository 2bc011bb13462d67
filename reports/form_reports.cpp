#include "reports/form_reports.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QHeaderView>
#include <QTreeWidget>
#include <QMenu>
#include <QMessageBox>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QScreen>
#include <QSpinBox>
#include <QSplitter>
#include <QStatusBar>
#include <QTabWidget>
#include <QTextBrowser>
#include <QTextEdit>
#include <QToolBar>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include <exception>
#include <fstream>
#include <string>

#include "core/base/daily_log.h"
#include "core/base/globals.h"
#include "core/report/report_files.h"
#include "core/report/report_renderer.h"
#include "foundation/report_constants.h"
#include "foundation/text.h"
#include "foundation/user_hooks.h"
#include "reports/form_report_fields.h"
#include "reports/form_report_rename.h"

namespace tallyvane::reports {

namespace {

constexpr int LogLevelError = 5;
constexpr const char* NewReportBase = "new report";

void ReportError(const std::string& text, const std::string& logText) {
  ShowMessageBox(MessageBoxKind::Error, text);
  WriteLog(logText, LogLevelError);
}

// A report's name as the list shows it: the file name up to its first ".".
std::string NameOfFile(const QString& fileName) {
  const std::string name = fileName.toStdString();
  const size_t dot = name.find('.');
  return dot == std::string::npos ? std::string() : name.substr(0, dot);
}

// The fixed texts the Available data list inserts; the other items open the chooser.
struct TInsertion {
  const char* item;
  const char* text;
};
constexpr TInsertion Insertions[] = {
    {"Computer", "<%computer%>"},
    {"IP", "<%ip%>"},
    {"Current User", "<%currentusername%>"},
    {"Harddisk No of Harddisk", "<%harddisk.noofharddisk%>"},
    {"Harddisk Total Size", "<%harddisk.totalsize%>"},
    {"Harddisk Used Space", "<%harddisk.usedspace%>"},
    {"Harddisk Free Space", "<%harddisk.freespace%>"},
    {"Memory No of Ram", "<%memory.noofram%>"},
    {"Memory Total Size", "<%memory.totalsize%>"},
    {"Memory Slots", "<%memory.memoryslots%>"},
    {"Running Services", "<core.table name=\"RunningServices\"><fields name=\"Name\" /></core.table>"},
    {"Drivers", "<core.table name=\"Drivers\"><fields name=\"Name\" /></core.table>"},
};

QToolButton* AddButton(QToolBar* bar, const char* name, const QString& text, const QString& hint) {
  auto* button = new QToolButton(bar);
  button->setObjectName(name);
  button->setText(text);
  button->setToolTip(hint);
  bar->addWidget(button);
  return button;
}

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

const QStringList& AvailableDataItems() {
  static const QStringList items{
      "Computer", "IP", "Current User", "Window OS", "Installed Software", "Installed Packs", "Running Services",
      "Drivers", "BIOS", "CPU", "Cache Memory", "Memory No of Ram", "Memory Total Size", "Memory Slots", "Memory",
      "Harddisk No of Harddisk", "Harddisk Total Size", "Harddisk Used Space", "Harddisk Free Space", "Harddisk",
      "Logical Disk", "DVD/CD-Rom", "Floppy Drive", "Tape Drive", "Motherboard", "Monitor", "Display Card",
      "Sound Card", "Network Adapter", "Modem", "Keyboard", "Pointing Device", "Printer", "BUS", "System Slot",
      "1394 Controller", "IDE Controller", "USB Controller", "SCSI Controller", "PCMCIA Controller", "Serial Port",
      "Parallel Port", "Battery"};
  return items;
}

TFormReports::TFormReports(QWidget* parent) : QWidget(parent, Qt::Window | Qt::WindowStaysOnTopHint) {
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
  WebBrowserReport = new QTextBrowser(TntTabSheetReports);
  WebBrowserReport->setObjectName("WebBrowserReport");
  WebBrowserReport->setOpenLinks(false);
  WebBrowserReport->setContextMenuPolicy(Qt::CustomContextMenu);
  reportsLayout->addWidget(WebBrowserReport, 1);
  TntPopupMenuPrinting = new QMenu(this);
  TntPopupMenuPrinting->setObjectName("TntPopupMenuPrinting");
  TntMenuItem3 = TntPopupMenuPrinting->addAction("Print Report");
  TntMenuItem3->setObjectName("TntMenuItem3");
  connect(TntMenuItem3, &QAction::triggered, this, &TFormReports::ToolButtonPrintClick);
  connect(WebBrowserReport, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& at) { TntPopupMenuPrinting->popup(WebBrowserReport->viewport()->mapToGlobal(at)); });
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
  for (const QString& item : AvailableDataItems()) new QTreeWidgetItem(ListViewField, {item});
  connect(ListViewField, &QTreeWidget::itemDoubleClicked, this, &TFormReports::ListViewFieldDblClick);
  TntRichEditEditor = new QTextEdit(editorSplitter);
  TntRichEditEditor->setObjectName("TntRichEditEditor");
  TntRichEditEditor->setAcceptRichText(false);
  TntRichEditEditor->setLineWrapMode(QTextEdit::NoWrap);
  TntRichEditEditor->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  TntRichEditEditor->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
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
  if (const QScreen* screen = QApplication::primaryScreen()) {
    move(screen->availableGeometry().center() - rect().center());
  }
}

TFormReports::~TFormReports() = default;

void TFormReports::SetStatus(const QString& text) { statusLabel_->setText(text); }
QString TFormReports::StatusText() const { return statusLabel_->text(); }

void TFormReports::SelectPageSilently(int index) {
  switchingPages_ = true;
  TntPageControlReports->setCurrentIndex(index);
  switchingPages_ = false;
}

void TFormReports::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  FormShow();
}

void TFormReports::FormShow() {
  CurrentReport.clear();
  RefreshReportList();
}

bool TFormReports::IsBuiltInReport(const std::string& name) {
  return name == ReportNameGeneral || name == ReportNameHardwareInfo || name == ReportNameSoftwareInfo;
}

std::string TFormReports::TemplatePath(const std::string& name) const { return Paths.TemplateDir + name + ".report"; }
std::string TFormReports::PagePath(const std::string& name) const { return Paths.TemplateDir + name + ".html"; }

QStringList TFormReports::ListTemplateFiles() const {
  return QDir(QString::fromStdString(Paths.TemplateDir))
      .entryList({"*.report"}, QDir::Files, QDir::Name | QDir::IgnoreCase);
}

void TFormReports::RefreshReportList() {
  const QStringList files = ListTemplateFiles();
  ListViewReport->clear();
  for (const char* builtIn : {ReportNameGeneral, ReportNameHardwareInfo, ReportNameSoftwareInfo}) {
    new QTreeWidgetItem(ListViewReport, {QString(builtIn)});
  }
  for (const QString& file : files) new QTreeWidgetItem(ListViewReport, {QString::fromStdString(NameOfFile(file))});
}

void TFormReports::SetReportCaption(const std::string& name) {
  setWindowTitle(name.empty() ? QString("Reports") : "Reports [" + QString::fromStdString(name) + "]");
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
  const QString path = QString::fromStdString(PagePath(name));
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    ReportError(std::string(ErrCannotShow) + " : " + file.errorString().toStdString(), ErrCannotShow);
    return;
  }
  // The page's style sheet and pictures are found relative to the page.
  WebBrowserReport->document()->setBaseUrl(QUrl::fromLocalFile(path));
  WebBrowserReport->setSearchPaths({QString::fromStdString(Paths.TemplateDir)});
  WebBrowserReport->setHtml(QString::fromUtf8(file.readAll()));
}

std::string TFormReports::LoadReportTemplate(const std::string& path) {
  std::string text;
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    ReportError(std::string(ErrCannotOpen) + " : Cannot open file \"" + path + "\".", ErrCannotOpen);
    return text;
  }
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    text += line;
    text += "\r\n";
  }
  if (in.bad()) ReportError(std::string(ErrCannotOpen) + " : Cannot read file \"" + path + "\".", ErrCannotOpen);
  return text;
}

std::string TFormReports::ReportTemplateOf(const std::string& name) {
  if (name == ReportNameGeneral) return ReportTemplateText(GeneralReportTemplate);
  if (name == ReportNameHardwareInfo) return ReportTemplateText(HardwareInfoReportTemplate);
  if (name == ReportNameSoftwareInfo) return ReportTemplateText(SoftwareInfoReportTemplate);
  return LoadReportTemplate(TemplatePath(name));
}

// The editor shows line ends as the platform's; template files keep CR LF.
std::string TFormReports::EditorText() const {
  std::string text = TntRichEditEditor->toPlainText().toStdString();
  std::string withCrLf;
  withCrLf.reserve(text.size());
  for (char c : text) {
    if (c == '\n') withCrLf += '\r';
    withCrLf += c;
  }
  return withCrLf;
}

void TFormReports::SetEditorText(const std::string& text) {
  QString shown = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
  shown.replace("\r\n", "\n");
  TntRichEditEditor->setPlainText(shown);
}

void TFormReports::RenderAndSave(const std::string& name, const std::string& text) {
  SaveReportHtml(name, RenderReportTemplate(text));
}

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
  TntRichEditEditor->clear();
  const std::string text = ReportTemplateOf(name);
  CurrentReport = name;
  SetEditorText(text);
  RenderAndSave(name, text);
  ShowReport(name);
  SetReportCaption(name);
  EnableReportTools(true);
  SetStatus(IsBuiltInReport(name) ? MsgDefaultReportReadOnly : MsgUpdateWithEditor);
}

void TFormReports::TntPageControlReportsChange() {
  if (CurrentReport.empty() || IsBuiltInReport(CurrentReport)) {
    ToolBarEditor->setEnabled(false);
    ListViewField->setEnabled(false);
    return;
  }
  ToolBarEditor->setEnabled(true);
  ListViewField->setEnabled(true);
  const std::string text = EditorText();
  SaveReportTemplate(CurrentReport, text);
  RenderAndSave(CurrentReport, text);
  ShowReport(CurrentReport);
}

void TFormReports::SaveButtonClick() {
  if (!CurrentReport.empty() && !IsBuiltInReport(CurrentReport)) SaveReportTemplate(CurrentReport, EditorText());
  SetStatus(MsgTemplateSaved);
}

void TFormReports::TntPopupMenuReportPopup() {
  const bool selected = HasSelection();
  const bool custom = selected && !IsBuiltInReport(SelectedReport());
  NewReport->setEnabled(true);
  DeleteReport->setEnabled(custom);
  RenameReport->setEnabled(custom);
  CopyReportAs->setEnabled(selected);
}

std::string TFormReports::NextNewReportName() {
  const QStringList files = ListTemplateFiles();
  std::string candidate = NewReportBase;
  int count = 0;
  for (const QString& file : files) {
    if (NameOfFile(file) == candidate) ++count;
    if (count > 0) candidate = NewReportBase + std::to_string(count);
  }
  // Alphabetical order puts "new report10" before "new report2", so the pass can land on
  // a taken name; a new report never replaces an existing template.
  auto taken = [&files](const std::string& name) {
    for (const QString& file : files) {
      if (EqualsIgnoringCase(NameOfFile(file), name)) return true;
    }
    return false;
  };
  while (taken(candidate)) candidate = NewReportBase + std::to_string(++count);
  return candidate;
}

bool TFormReports::ReportNameExists(const std::string& name) {
  const QStringList files = ListTemplateFiles();
  if (IsBuiltInReport(name)) return true;
  // Without regard to case: on a file system that folds case, a twin name would write
  // over the other report's template.
  for (const QString& file : files) {
    if (EqualsIgnoringCase(NameOfFile(file), name)) return true;
  }
  for (const char* builtIn : {ReportNameGeneral, ReportNameHardwareInfo, ReportNameSoftwareInfo}) {
    if (EqualsIgnoringCase(name, builtIn)) return true;
  }
  return false;
}

void TFormReports::NewReportClick() {
  const std::string name = NextNewReportName();
  new QTreeWidgetItem(ListViewReport, {QString::fromStdString(name)});
  SaveReportTemplate(name, "");
  const std::string text = LoadReportTemplate(TemplatePath(name));
  RenderAndSave(name, text);
  CurrentReport = name;
  SelectPageSilently(1);
  ShowReport(name);
  EnableReportTools(true);
}

void TFormReports::CopyReportAsClick() {
  if (!HasSelection()) return;
  const std::string text = ReportTemplateOf(SelectedReport());
  SetEditorText(text);
  const std::string name = NextNewReportName();
  SaveReportTemplate(name, text);
  RefreshReportList();
  RenderAndSave(name, text);
  ShowReport(name);
  CurrentReport = name;
  EnableReportTools(true);
  SetReportCaption(name);
  SetStatus(MsgUpdateWithEditor);
}

void TFormReports::DeleteReportClick() {
  if (!HasSelection()) return;
  const std::string name = SelectedReport();
  if (IsBuiltInReport(name) || !QFile::exists(QString::fromStdString(TemplatePath(name)))) return;
  const QString question = "Do you confirm to delete this file " + QString::fromStdString(name) + "?";
  const bool yes = ask_ ? ask_(question)
                        : QMessageBox::question(this, windowTitle(), question, QMessageBox::Yes | QMessageBox::No) ==
                              QMessageBox::Yes;
  if (!yes) return;
  QFile::remove(QString::fromStdString(TemplatePath(name)));
  RefreshReportList();
  CurrentReport.clear();
  EnableReportTools(false);
  SetReportCaption("");
  SetStatus(MsgReportDeleted);
}

TFormReportRename* TFormReports::FormReportRename() {
  if (rename_ == nullptr) rename_ = new TFormReportRename(this, this);
  return rename_;
}

TFormReportFields* TFormReports::FormReportFields() {
  if (fields_ == nullptr) fields_ = new TFormReportFields(this, this);
  return fields_;
}

void TFormReports::RenameReportClick() {
  TFormReportRename* dialog = FormReportRename();
  dialog->show();
  dialog->raise();
  SetReportCaption(SelectedReport());
}

void TFormReports::RenameCurrentReport(const std::string& newName) {
  const std::string oldName = SelectedReport();
  if (oldName.empty() || IsBuiltInReport(oldName)) {
    SetStatus(MsgNoCustomReportToRename);
    return;
  }
  if (ReportNameExists(newName)) {
    ShowMessageBox(MessageBoxKind::Warning, MsgNameAlreadyExists);
    return;
  }
  const std::string text = LoadReportTemplate(TemplatePath(oldName));
  // The old template goes only once the new one is on disk. Until then the editor keeps
  // the current report's text, so a later save cannot write the other report's text
  // into it.
  const QString newPath = QString::fromStdString(TemplatePath(newName));
  if (!IsValidReportName(newName)) {
    SaveReportTemplate(newName, text);  // reports the refused name
    return;
  }
  SaveReportTemplate(newName, text);
  if (!QFile::exists(newPath)) return;
  QFile::remove(QString::fromStdString(TemplatePath(oldName)));
  SetEditorText(text);
  RefreshReportList();
  RenderAndSave(newName, text);
  ShowReport(newName);
  CurrentReport = newName;
  EnableReportTools(true);
  SetReportCaption(newName);
  SetStatus(MsgReportRenamed);
}

void TFormReports::InsertSnippet(const std::string& text) {
  TntRichEditPaste->clear();
  TntRichEditPaste->setPlainText(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
  TntRichEditPaste->selectAll();
  TntRichEditPaste->copy();
  TntRichEditEditor->paste();
}

void TFormReports::ClearButtonClick() { TntRichEditEditor->clear(); }
void TFormReports::CutButtonClick() { TntRichEditEditor->cut(); }
void TFormReports::CopyButtonClick() { TntRichEditEditor->copy(); }
void TFormReports::PasteButtonClick() { TntRichEditEditor->paste(); }
void TFormReports::UndoButtonClick() { TntRichEditEditor->undo(); }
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
  for (const TInsertion& insertion : Insertions) {
    if (text == insertion.item) {
      InsertSnippet(insertion.text);
      return;
    }
  }
  TFormReportFields* chooser = FormReportFields();
  chooser->show();
  chooser->raise();
  chooser->LoadCategoryFields(text);
}

void TFormReports::PrintReportTo(QPrinter* printer) { WebBrowserReport->document()->print(printer); }

void TFormReports::ToolButtonPrintPreviewClick() {
  try {
    if (WebBrowserReport->document()->isEmpty()) return;
    auto* preview = new QPrintPreviewDialog(this);
    preview->setObjectName("PrintPreviewDialog");
    preview->setAttribute(Qt::WA_DeleteOnClose);
    connect(preview, &QPrintPreviewDialog::paintRequested, this, &TFormReports::PrintReportTo);
    preview->open();
  } catch (const std::exception&) {
    ReportError(ErrCannotPreview, ErrCannotPreview);
  }
}

void TFormReports::ToolButtonPrintClick() {
  try {
    if (WebBrowserReport->document()->isEmpty()) return;
    auto* printer = new QPrinter(QPrinter::HighResolution);
    auto* dialog = new QPrintDialog(printer, this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    connect(dialog, &QDialog::accepted, this, [this, printer] { PrintReportTo(printer); });
    connect(dialog, &QObject::destroyed, this, [printer] { delete printer; });
    dialog->open();
  } catch (const std::exception&) {
    ReportError(ErrCannotPrint, ErrCannotPrint);
  }
}

void TFormReports::ToolButtonSaveAsClick() {
  if (CurrentReport.empty()) return;
  const QString source = QString::fromStdString(PagePath(CurrentReport));
  auto* dialog = new QFileDialog(this, "Save report as...", QString(), "HTML pages (*.html *.htm)");
  dialog->setObjectName("SaveReportAsDialog");
  dialog->setAcceptMode(QFileDialog::AcceptSave);
  dialog->setOption(QFileDialog::DontUseNativeDialog);
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  connect(dialog, &QFileDialog::fileSelected, this, [source](const QString& target) {
    QFile::remove(target);
    if (!QFile::copy(source, target)) ReportError(ErrCannotSave, ErrCannotSave);
  });
  dialog->open();
}

}  // namespace tallyvane::reports
