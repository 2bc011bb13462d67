// The preview of a report page: the browser engine's own PDF of the page, asked for once
// and answered asynchronously, shown page by page in a PDF view that renders only the
// pages in sight, on a thread of its own. The window's events keep going throughout, and
// closing the preview frees the document with the pictures of its pages.
#pragma once

#include <QByteArray>
#include <QPageLayout>
#include <QPageRanges>
#include <QString>
#include <QWidget>

#include <deque>
#include <functional>

class QBuffer;
class QCloseEvent;
class QLabel;
class QPdfDocument;
class QPdfView;
class QProgressBar;
class QToolButton;
class QWebEnginePage;

namespace tallyvane::reports {

// The preview's status while the engine lays the page out on paper.
inline constexpr const char* MsgPreviewPreparing = "Preparing the pages of the report...";

// The engine's PDF of the page its view shows, one request at a time: the engine answers a
// second request made while one runs with nothing, and a caller waiting on that would
// wait in vain. A request made meanwhile waits its turn.
class TEnginePdf : public QObject {
  Q_OBJECT
 public:
  using TDone = std::function<void(const QByteArray&)>;
  TEnginePdf(QWebEnginePage* page, QObject* parent);

  // True from a request until the engine has answered every request made.
  bool Busy() const { return running_ != 0 || !queued_.empty(); }
  // How many requests went to the engine.
  int Requests() const { return requests_; }
  // Asks for the page's PDF on `layout` once the engine has answered the requests made
  // before; `done` gets it on this thread, empty when the engine failed or its renderer
  // ended first. Returns the request's number.
  unsigned Request(const QPageLayout& layout, const QPageRanges& ranges, TDone done);
  // The request's `done` is not called; one still waiting its turn never goes to the engine.
  void Cancel(unsigned request);
  // Cancels every request and waits, with the events of user input held back, until the
  // engine has answered the one it has: the engine must not lose its page while it makes
  // a PDF of it.
  void Finish();

 signals:
  // The engine has answered the request it had.
  void answered();

 private:
  struct TWaiting {
    unsigned Request = 0;
    QPageLayout Layout;
    QPageRanges Ranges;
    TDone Done;
  };
  void StartNext();
  void Answer(unsigned request, const QByteArray& pdf);
  QWebEnginePage* page_;
  // The request the engine has; 0 when none. An answer to any other is dropped.
  unsigned running_ = 0;
  TDone runningDone_;
  std::deque<TWaiting> queued_;
  unsigned lastRequest_ = 0;
  int requests_ = 0;
};

// The preview window: a tool bar with the zoom and Print buttons, the pages, and a status
// bar that shows the progress until the pages are there. A window of its owner's, deleted
// when it closes.
class TReportPreview : public QWidget {
  Q_OBJECT
 public:
  // `print` is what the Print button does.
  TReportPreview(QWidget* owner, std::function<void()> print);
  ~TReportPreview() override;

  // The engine's PDF has come: its pages are shown; an empty or unreadable one reports
  // "ERR01301 : Cannot preview report." and closes the preview.
  void ShowPdf(const QByteArray& pdf);
  // True until the PDF has come.
  bool Waiting() const { return waiting_; }
  // The pages shown; 0 while waiting.
  int PageCount() const;
  // True once closed: it is on its way out, and a Preview opens a new one.
  bool Closed() const { return closed_; }

 signals:
  // The preview is closing; whatever it still waits for is no longer wanted.
  void closing();

 protected:
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void ZoomBy(double factor);
  void Fail();
  bool waiting_ = true;
  bool closed_ = false;
  QBuffer* source_ = nullptr;
  QPdfDocument* document_ = nullptr;
  QPdfView* view_ = nullptr;
  QProgressBar* progress_ = nullptr;
  QLabel* status_ = nullptr;
  QToolButton* print_ = nullptr;
  QList<QToolButton*> zoom_;
};

// The owner's preview, when it has one open or being prepared.
TReportPreview* ReportPreviewOf(const QWidget* owner);
// Preview: brings the owner's preview to the front when it has one; otherwise opens one
// and asks `engine` for the page's PDF on the default printer's paper. Returns the preview.
TReportPreview* OpenReportPreview(QWidget* owner, TEnginePdf* engine, std::function<void()> print);
// Closes the owner's preview; a PDF still on its way is dropped when it comes.
void CloseReportPreview(const QWidget* owner);

}  // namespace tallyvane::reports
