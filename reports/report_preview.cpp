#include "reports/report_preview.h"

#include <QApplication>
#include <QBuffer>
#include <QCloseEvent>
#include <QEventLoop>
#include <QKeyEvent>
#include <QLabel>
#include <QPdfDocument>
#include <QPdfView>
#include <QPointer>
#include <QPrinter>
#include <QProgressBar>
#include <QScreen>
#include <QScrollBar>
#include <QStatusBar>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWebEnginePage>

#include <algorithm>
#include <utility>

#include "core/base/notify.h"
#include "foundation/messages.h"
#include "reports/tool_bar.h"

namespace tallyvane::reports {

namespace {

// The zoom steps of the tool bar and their bounds.
constexpr double ZoomStep = 1.25;
constexpr double ZoomLeast = 0.1;
constexpr double ZoomMost = 8.0;

}  // namespace

TEnginePdf::TEnginePdf(QWebEnginePage* page, QObject* parent) : QObject(parent), page_(page) {
  setObjectName("EnginePdf");
  // A renderer that ends before it has answered would leave the request without an end.
  connect(page_, &QWebEnginePage::renderProcessTerminated, this, [this] { Answer(running_, QByteArray()); });
}

unsigned TEnginePdf::Request(const QPageLayout& layout, const QPageRanges& ranges, TDone done) {
  const unsigned request = ++lastRequest_;
  queued_.push_back(TWaiting{request, layout, ranges, std::move(done)});
  StartNext();
  return request;
}

void TEnginePdf::Cancel(unsigned request) {
  if (request == running_) runningDone_ = nullptr;
  std::erase_if(queued_, [request](const TWaiting& waiting) { return waiting.Request == request; });
}

void TEnginePdf::Finish() {
  queued_.clear();
  runningDone_ = nullptr;
  if (running_ == 0) return;
  QEventLoop loop;
  connect(this, &TEnginePdf::answered, &loop, &QEventLoop::quit);
  loop.exec(QEventLoop::ExcludeUserInputEvents);
}

void TEnginePdf::StartNext() {
  if (running_ != 0 || queued_.empty()) return;
  TWaiting next = std::move(queued_.front());
  queued_.pop_front();
  running_ = next.Request;
  runningDone_ = std::move(next.Done);
  ++requests_;
  QPointer<TEnginePdf> self(this);
  page_->printToPdf(
      [self, request = next.Request](const QByteArray& pdf) {
        if (!self.isNull()) self->Answer(request, pdf);
      },
      next.Layout, next.Ranges);
}

void TEnginePdf::Answer(unsigned request, const QByteArray& pdf) {
  if (request == 0 || request != running_) return;
  running_ = 0;
  // Taken first: the caller may ask again from within.
  const TDone done = std::exchange(runningDone_, nullptr);
  emit answered();
  StartNext();
  if (done) done(pdf);
}

// A window of its owner's, kept above it by the window manager, as the report window is
// above the main window.
TReportPreview::TReportPreview(QWidget* owner, std::function<void()> print)
    : QWidget(owner, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinMaxButtonsHint |
                         Qt::WindowCloseButtonHint) {
  setObjectName("ReportPreview");
  setAttribute(Qt::WA_DeleteOnClose);
  setWindowTitle("Print Preview");
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);

  auto* bar = new QToolBar(this);
  bar->setObjectName("ToolBarPreview");
  zoom_ = {AddButton(bar, "PreviewFitWidth", "Fit Width", "Fit the page width to the window"),
           AddButton(bar, "PreviewWholePage", "Whole Page", "Show whole pages"),
           AddButton(bar, "PreviewZoomOut", "Zoom Out", "Zoom out"),
           AddButton(bar, "PreviewZoomIn", "Zoom In", "Zoom in")};
  bar->addSeparator();
  print_ = AddButton(bar, "PreviewPrint", "Print", "Print report...");
  layout->addWidget(bar);

  source_ = new QBuffer(this);
  document_ = new QPdfDocument(this);
  view_ = new QPdfView(this);
  view_->setObjectName("PreviewPages");
  view_->setPageMode(QPdfView::PageMode::MultiPage);
  view_->setZoomMode(QPdfView::ZoomMode::FitToWidth);
  // Whole Page fits a page and one page spacing into the height: the margins above and
  // below fit within that spacing.
  view_->setPageSpacing(12);
  view_->setDocumentMargins(QMargins(12, 6, 12, 6));
  // The keys scroll the pages: the arrows and Page Up and Down as in any scroll area,
  // Home and End to the first and the last page.
  view_->setFocusPolicy(Qt::StrongFocus);
  view_->installEventFilter(this);
  view_->setBackgroundRole(QPalette::Dark);
  view_->setAutoFillBackground(true);
  layout->addWidget(view_, 1);

  auto* statusBar = new QStatusBar(this);
  statusBar->setObjectName("PreviewStatusBar");
  statusBar->setSizeGripEnabled(false);
  status_ = new QLabel(MsgPreviewPreparing, statusBar);
  status_->setObjectName("PreviewStatus");
  status_->setTextFormat(Qt::PlainText);
  statusBar->addWidget(status_, 1);
  // The engine tells nothing of its progress until the PDF is there: a busy bar.
  progress_ = new QProgressBar(statusBar);
  progress_->setObjectName("PreviewProgress");
  progress_->setRange(0, 0);
  progress_->setMaximumWidth(200);
  statusBar->addPermanentWidget(progress_);
  layout->addWidget(statusBar);

  for (QToolButton* button : zoom_) button->setEnabled(false);
  print_->setEnabled(false);
  connect(zoom_[0], &QToolButton::clicked, this, [this] { view_->setZoomMode(QPdfView::ZoomMode::FitToWidth); });
  connect(zoom_[1], &QToolButton::clicked, this, [this] { view_->setZoomMode(QPdfView::ZoomMode::FitInView); });
  connect(zoom_[2], &QToolButton::clicked, this, [this] { ZoomBy(1 / ZoomStep); });
  connect(zoom_[3], &QToolButton::clicked, this, [this] { ZoomBy(ZoomStep); });
  connect(print_, &QToolButton::clicked, this, [print = std::move(print)] {
    if (print) print();
  });

  // An A4 sheet across at about its own size, within the screen.
  QSize size(860, 1000);
  if (const QScreen* screen = owner != nullptr ? owner->screen() : QApplication::primaryScreen()) {
    size = size.boundedTo(screen->availableGeometry().size() * 0.9);
    resize(size);
    move(screen->availableGeometry().center() - rect().center());
  } else {
    resize(size);
  }
}

TReportPreview::~TReportPreview() {
  // The view lets go of the document before it closes; the PDF's bytes go with it.
  view_->setDocument(nullptr);
  document_->close();
  source_->close();
  source_->setData(QByteArray());
}

int TReportPreview::PageCount() const { return waiting_ ? 0 : document_->pageCount(); }

void TReportPreview::closeEvent(QCloseEvent* event) {
  if (!closed_) emit closing();
  closed_ = true;
  QWidget::closeEvent(event);
}

bool TReportPreview::eventFilter(QObject* watched, QEvent* event) {
  if (watched == view_ && event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key == Qt::Key_Home || key == Qt::Key_End) {
      QScrollBar* bar = view_->verticalScrollBar();
      bar->setValue(key == Qt::Key_Home ? bar->minimum() : bar->maximum());
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

void TReportPreview::ShowPdf(const QByteArray& pdf) {
  if (!waiting_) return;
  waiting_ = false;
  progress_->hide();
  // An empty answer is the engine's failure.
  if (pdf.isEmpty()) return Fail();
  source_->setData(pdf);
  if (!source_->open(QIODevice::ReadOnly)) return Fail();
  // A whole document in memory is read at once; anything short of Ready is a broken PDF.
  document_->load(source_);
  if (document_->status() != QPdfDocument::Status::Ready || document_->pageCount() < 1) return Fail();
  view_->setDocument(document_);
  const int pages = document_->pageCount();
  status_->setText(pages == 1 ? QString("1 page") : QString("%1 pages").arg(pages));
  for (QToolButton* button : zoom_) button->setEnabled(true);
  print_->setEnabled(true);
  view_->setFocus();
}

void TReportPreview::Fail() {
  close();
  ReportFailure(MessageBoxKind::Error, ErrReportPreview, LogLevelError);
}

void TReportPreview::ZoomBy(double factor) {
  double zoom = view_->zoomFactor();
  // Fitted pages are drawn at a scale of their own: zooming starts from the scale shown.
  if (view_->zoomMode() != QPdfView::ZoomMode::Custom && document_->pageCount() > 0) {
    const QSizeF page = document_->pagePointSize(0) * (view_->logicalDpiX() / 72.0);
    const QMargins margins = view_->documentMargins();
    const QSize room =
        view_->viewport()->size() - QSize(margins.left() + margins.right(), margins.top() + margins.bottom());
    if (page.width() > 0 && page.height() > 0) {
      zoom = room.width() / page.width();
      if (view_->zoomMode() == QPdfView::ZoomMode::FitInView) zoom = std::min(zoom, room.height() / page.height());
    }
  }
  view_->setZoomMode(QPdfView::ZoomMode::Custom);
  view_->setZoomFactor(std::clamp(zoom * factor, ZoomLeast, ZoomMost));
}

TReportPreview* ReportPreviewOf(const QWidget* owner) {
  for (TReportPreview* preview : owner->findChildren<TReportPreview*>(QString(), Qt::FindDirectChildrenOnly)) {
    if (!preview->Closed()) return preview;
  }
  return nullptr;
}

TReportPreview* OpenReportPreview(QWidget* owner, TEnginePdf* engine, std::function<void()> print) {
  // One preview at a time: another click brings it to the front, asking the engine nothing.
  if (TReportPreview* open = ReportPreviewOf(owner)) {
    open->showNormal();
    open->raise();
    open->activateWindow();
    return open;
  }
  // The paper and margins a print starts with.
  QPageLayout layout = QPrinter().pageLayout();
  layout.setMode(QPageLayout::StandardMode);
  auto* preview = new TReportPreview(owner, std::move(print));
  QPointer<TReportPreview> shown(preview);
  const unsigned request = engine->Request(layout, QPageRanges(), [shown](const QByteArray& pdf) {
    if (!shown.isNull() && !shown->Closed()) shown->ShowPdf(pdf);
  });
  // A preview closed before the PDF comes drops it, or never asks when still in the queue.
  QPointer<TEnginePdf> asked(engine);
  QObject::connect(preview, &TReportPreview::closing, engine, [asked, request] {
    if (!asked.isNull()) asked->Cancel(request);
  });
  preview->show();
  return preview;
}

void CloseReportPreview(const QWidget* owner) {
  for (TReportPreview* preview : owner->findChildren<TReportPreview*>(QString(), Qt::FindDirectChildrenOnly)) {
    if (!preview->Closed()) preview->close();
  }
}

}  // namespace tallyvane::reports
