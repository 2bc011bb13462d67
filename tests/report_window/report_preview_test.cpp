// The report window's preview offscreen: one preview at a time and one engine request for
// it, the pages of the engine's own PDF, a preview closed (or its window closed, or its
// owner gone) that goes at once and drops the PDF still on its way, and a print asked for
// while the preview's PDF is made.
#include "reports/report_preview.h"

#include <QApplication>
#include <QBuffer>
#include <QCoreApplication>
#include <QDialog>
#include <QLabel>
#include <QPdfDocument>
#include <QPdfView>
#include <QPointer>
#include <QPrinter>
#include <QProgressBar>
#include <QToolButton>
#include <QWebEngineView>
#include <QWindow>
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "foundation/messages.h"
#include "reports/form_reports.h"
#include "tests/core_base/test_support.h"
#include "tests/report_window/report_window_fixture.h"

namespace tallyvane::reports {
namespace {

using tallyvane::test_support::Child;
using tallyvane::test_support::PageTextWith;
using tallyvane::test_support::ReadFile;
using tallyvane::test_support::WaitFor;
using tallyvane::test_support::WriteFile;

// Lets a closed window's deferred deletion happen.
void DeleteLater() {
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  QCoreApplication::processEvents();
}

// A report of `rows` paragraphs: a few hundred make a few pages on any paper.
std::string RowsTemplate(int rows) {
  std::string text;
  for (int row = 0; row < rows; ++row) text += "<p>row " + std::to_string(row) + " of the long report</p>\r\n";
  return text;
}

int PdfPages(const QByteArray& pdf) {
  QBuffer source;
  source.setData(pdf);
  source.open(QIODevice::ReadOnly);
  QPdfDocument document(nullptr);
  document.load(&source);
  return document.status() == QPdfDocument::Status::Ready ? document.pageCount() : -1;
}

class ReportPreviewTest : public tallyvane::test_support::TReportWindowFixture {
 protected:
  // Opens the window (owned by `owner` when given) on a custom report of `text` and waits
  // until the engine shows its last line.
  void OpenWith(const std::string& text, const QString& lastLine, QWidget* owner = nullptr) {
    WriteFile(dir / "mine.report", text);
    Open(owner);
    ASSERT_NO_FATAL_FAILURE(LoadMine());
    ASSERT_TRUE(PageTextWith(View(), lastLine).contains(lastLine))
        << "the page never showed " << lastLine.toStdString();
  }
  // Chooses the report "mine" and waits until the view has loaded its page: Preview does
  // nothing before.
  void LoadMine() { ASSERT_TRUE(ChooseAndLoad("mine").has_value()) << "the page never loaded"; }
  TEnginePdf* Engine() const { return Child<TEnginePdf>(form.get(), "EnginePdf"); }
  void ClickPreview() const { Child<QToolButton>(form.get(), "ToolButtonPrintPreview")->click(); }
  // The previews of the window that are not closing.
  std::vector<TReportPreview*> OpenPreviews() const {
    std::vector<TReportPreview*> open;
    for (TReportPreview* preview : form->findChildren<TReportPreview*>()) {
      if (!preview->Closed()) open.push_back(preview);
    }
    return open;
  }
  // The window's one preview once its pages are there.
  TReportPreview* ReadyPreview() const {
    const std::vector<TReportPreview*> open = OpenPreviews();
    if (open.size() != 1) throw std::runtime_error("not one preview but " + std::to_string(open.size()));
    QPointer<TReportPreview> preview(open.front());
    WaitFor([&] { return preview.isNull() || !preview->Waiting(); });
    if (preview.isNull() || preview->Waiting()) throw std::runtime_error("the preview's pages never came");
    return preview;
  }
};

TEST_F(ReportPreviewTest, ADoubleClickOpensOnePreviewAndAsksTheEngineOnce) {
  OpenWith(RowsTemplate(50), "row 49");
  // Both clicks of a double click come before the engine can answer.
  ClickPreview();
  ClickPreview();
  ASSERT_EQ(OpenPreviews().size(), 1u);
  TReportPreview* first = OpenPreviews().front();
  EXPECT_TRUE(first->Waiting());
  EXPECT_EQ(Engine()->Requests(), 1);
  TReportPreview* ready = ReadyPreview();
  EXPECT_EQ(ready, first);
  // Once shown, another click brings the same preview to the front, asking nothing.
  ready->showMinimized();
  ClickPreview();
  EXPECT_EQ(OpenPreviews(), std::vector<TReportPreview*>{first});
  EXPECT_FALSE(first->isMinimized());
  EXPECT_TRUE(first->isVisible());
  EXPECT_EQ(Engine()->Requests(), 1);
  EXPECT_FALSE(Engine()->Busy());
  EXPECT_TRUE(boxes.empty());
}

// A report of some hundred pages: the preview says it is preparing them until the PDF is
// there, then shows every page of the engine's PDF on the paper a print starts with.
TEST_F(ReportPreviewTest, ThePreviewShowsProgressThenEveryPageOfTheEnginesPdf) {
  OpenWith(RowsTemplate(6000), "row 5999");
  ClickPreview();
  ASSERT_EQ(OpenPreviews().size(), 1u);
  TReportPreview* preview = OpenPreviews().front();
  auto* progress = Child<QProgressBar>(preview, "PreviewProgress");
  auto* status = Child<QLabel>(preview, "PreviewStatus");
  EXPECT_TRUE(preview->isVisible());
  EXPECT_TRUE(progress->isVisible());
  EXPECT_EQ(status->text(), MsgPreviewPreparing);
  EXPECT_FALSE(Child<QToolButton>(preview, "PreviewPrint")->isEnabled());
  ASSERT_EQ(ReadyPreview(), preview);

  // The same page printed to a PDF file on the same paper, asked for apart from the preview.
  QPrinter printer;
  printer.setOutputFormat(QPrinter::PdfFormat);
  printer.setOutputFileName(QString::fromStdString(dir / "printed.pdf"));
  ASSERT_TRUE(form->PrintReportTo(&printer));
  const int pages = PdfPages(QByteArray::fromStdString(ReadFile(dir / "printed.pdf")));
  ASSERT_GT(pages, 100);
  EXPECT_EQ(preview->PageCount(), pages);
  auto* view = Child<QPdfView>(preview, "PreviewPages");
  ASSERT_NE(view->document(), nullptr);
  EXPECT_EQ(view->document()->pageCount(), pages);
  EXPECT_EQ(status->text(), QString("%1 pages").arg(pages));
  EXPECT_FALSE(progress->isVisible());
  for (const char* button :
       {"PreviewPrint", "PreviewZoomIn", "PreviewZoomOut", "PreviewFitWidth", "PreviewWholePage"}) {
    EXPECT_TRUE(Child<QToolButton>(preview, button)->isEnabled()) << button;
  }
  EXPECT_TRUE(boxes.empty());
}

TEST_F(ReportPreviewTest, ZoomStartsFromTheFittedScaleAndStaysWithinItsBounds) {
  OpenWith(RowsTemplate(5), "row 4");
  ClickPreview();
  TReportPreview* preview = ReadyPreview();
  preview->resize(800, 900);
  auto* view = Child<QPdfView>(preview, "PreviewPages");
  Child<QToolButton>(preview, "PreviewZoomIn")->click();
  EXPECT_EQ(view->zoomMode(), QPdfView::ZoomMode::Custom);
  const QSizeF sheet = view->document()->pagePointSize(0) * (view->logicalDpiX() / 72.0);
  const int room = view->viewport()->width() - view->documentMargins().left() - view->documentMargins().right();
  EXPECT_NEAR(view->zoomFactor(), room / sheet.width() * 1.25, 0.01);
  for (int i = 0; i < 40; ++i) Child<QToolButton>(preview, "PreviewZoomIn")->click();
  EXPECT_DOUBLE_EQ(view->zoomFactor(), 8.0);
  for (int i = 0; i < 60; ++i) Child<QToolButton>(preview, "PreviewZoomOut")->click();
  EXPECT_DOUBLE_EQ(view->zoomFactor(), 0.1);
  Child<QToolButton>(preview, "PreviewWholePage")->click();
  EXPECT_EQ(view->zoomMode(), QPdfView::ZoomMode::FitInView);
  Child<QToolButton>(preview, "PreviewFitWidth")->click();
  EXPECT_EQ(view->zoomMode(), QPdfView::ZoomMode::FitToWidth);
}

// Closed once its pages are there or while it still waits for them, the preview goes at
// once; a PDF still on its way is dropped, and the next Preview opens a new one.
TEST_F(ReportPreviewTest, AClosedPreviewIsDeletedAndTheNextOneAsksAgain) {
  OpenWith(RowsTemplate(2000), "row 1999");
  for (const bool waiting : {false, true}) {
    SCOPED_TRACE(waiting ? "closed while waiting" : "closed when shown");
    const int asked = Engine()->Requests();
    ClickPreview();
    ASSERT_EQ(OpenPreviews().size(), 1u);
    QPointer<TReportPreview> preview(OpenPreviews().front());
    if (!waiting) ReadyPreview();
    ASSERT_EQ(preview->Waiting(), waiting);
    preview->close();
    DeleteLater();
    EXPECT_TRUE(preview.isNull());
    EXPECT_TRUE(OpenPreviews().empty());
    // The engine's answer to a closed preview ends its request and opens nothing.
    ASSERT_TRUE(WaitFor([this] { return !Engine()->Busy(); }));
    EXPECT_TRUE(OpenPreviews().empty());
    EXPECT_EQ(Engine()->Requests(), asked + 1);
    ClickPreview();
    EXPECT_GT(ReadyPreview()->PageCount(), 10);
    EXPECT_EQ(Engine()->Requests(), asked + 2);
    ReadyPreview()->close();
    DeleteLater();
  }
  EXPECT_TRUE(boxes.empty());
}

// The preview is a window of the report window's: it closes when that window closes, and
// goes with it when the main window that owns it goes.
TEST_F(ReportPreviewTest, ThePreviewGoesWithTheReportWindowAndItsOwner) {
  OpenWith(RowsTemplate(3), "row 2");
  ClickPreview();
  QPointer<TReportPreview> preview(ReadyPreview());
  ASSERT_NE(preview->windowHandle(), nullptr);
  EXPECT_EQ(preview->windowHandle()->transientParent(), form->windowHandle());
  form->close();
  DeleteLater();
  EXPECT_TRUE(preview.isNull());

  // Closing the window while the preview still waits drops the PDF when it comes.
  form->show();
  ASSERT_NO_FATAL_FAILURE(LoadMine());
  ClickPreview();
  ASSERT_EQ(OpenPreviews().size(), 1u);
  preview = OpenPreviews().front();
  form->close();
  DeleteLater();
  EXPECT_TRUE(preview.isNull());
  ASSERT_TRUE(WaitFor([this] { return !Engine()->Busy(); }));
  EXPECT_TRUE(form->findChildren<TReportPreview*>().empty());

  // Owned by a main window: the preview goes with it.
  form.reset();
  auto owner = std::make_unique<QWidget>();
  owner->show();
  OpenWith(RowsTemplate(3), "row 2", owner.get());
  TFormReports* window = form.release();  // the owner deletes it
  Child<QToolButton>(window, "ToolButtonPrintPreview")->click();
  preview = window->findChild<TReportPreview*>("ReportPreview");
  ASSERT_FALSE(preview.isNull());
  QPointer<TFormReports> reports(window);
  owner.reset();
  EXPECT_TRUE(reports.isNull());
  EXPECT_TRUE(preview.isNull());
  EXPECT_TRUE(boxes.empty());
}

// A print asked for while the preview's PDF is being made waits its turn: the engine
// makes one PDF at a time and would answer a second request with nothing.
TEST_F(ReportPreviewTest, APrintAskedForWhileThePreviewIsPreparedWaitsItsTurn) {
  OpenWith(RowsTemplate(2000), "row 1999");
  ClickPreview();
  ASSERT_EQ(OpenPreviews().size(), 1u);
  ASSERT_TRUE(OpenPreviews().front()->Waiting());
  ASSERT_TRUE(Engine()->Busy());
  QPrinter printer;
  printer.setOutputFormat(QPrinter::PdfFormat);
  printer.setOutputFileName(QString::fromStdString(dir / "meanwhile.pdf"));
  EXPECT_TRUE(form->PrintReportTo(&printer));
  const int printed = PdfPages(QByteArray::fromStdString(ReadFile(dir / "meanwhile.pdf")));
  EXPECT_GT(printed, 10);
  EXPECT_EQ(ReadyPreview()->PageCount(), printed);
  EXPECT_EQ(Engine()->Requests(), 2);
  EXPECT_TRUE(boxes.empty());
}

// While the report chosen is rendered and its page loads, the view shows another page or
// part of it: Preview and Print do nothing, asking the engine nothing.
TEST_F(ReportPreviewTest, PreviewAndPrintDoNothingWhileThePageIsOnItsWay) {
  OpenWith(RowsTemplate(3), "row 2");
  Choose("mine");
  ASSERT_TRUE(form->PageRendering());
  for (const char* button : {"ToolButtonPrintPreview", "ToolButtonPrint"}) {
    SCOPED_TRACE(button);
    Child<QToolButton>(form.get(), button)->click();
    EXPECT_TRUE(form->findChildren<TReportPreview*>().empty());
    EXPECT_TRUE(form->findChildren<QDialog*>().empty());
  }
  EXPECT_EQ(Engine()->Requests(), 0);
  EXPECT_TRUE(boxes.empty());
}

// Bytes that are no PDF (the engine's failure is an empty answer) close the preview and
// say why.
TEST_F(ReportPreviewTest, AnAnswerThatIsNoPdfReportsErr01301AndClosesThePreview) {
  for (const QByteArray& answer : {QByteArray(), QByteArray("%PDF-1.4 cut short"), QByteArray("<html></html>")}) {
    SCOPED_TRACE(answer.toStdString());
    boxes.clear();
    QWidget owner;
    QPointer<TReportPreview> preview(new TReportPreview(&owner, nullptr));
    preview->show();
    preview->ShowPdf(answer);
    DeleteLater();
    EXPECT_TRUE(preview.isNull());
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], std::make_pair(MessageBoxKind::Error, std::string(ErrReportPreview)));
  }
}

}  // namespace
}  // namespace tallyvane::reports
