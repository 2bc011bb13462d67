// A report page's scripts do not run in the report window: a template's WebRTC connection
// (which no request of the view's guard would show) sends nothing, and an endless loop of
// alert boxes shows none. Each is checked against a plain browser view of the same page,
// where the script does run, so that a page that never tried cannot pass.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDialog>
#include <QHostAddress>
#include <QMessageBox>
#include <QPrinter>
#include <QString>
#include <QTimer>
#include <QUdpSocket>
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <QWebEngineSettings>
#include <QWebEngineView>

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "reports/form_reports.h"
#include "reports/report_view_guard.h"
#include "tests/core_base/test_support.h"
#include "tests/report_window/report_window_fixture.h"

namespace tallyvane::reports {
namespace {

using tallyvane::test_support::AskPage;
using tallyvane::test_support::PageTextWith;
using tallyvane::test_support::WaitFor;
using tallyvane::test_support::WriteFile;

// Every box that shows while it watches: a script dialog of the engine, a message box or
// any other dialog. Each is recorded and closed at once, so that a modal one cannot hold
// the test.
class TBoxWatch {
 public:
  TBoxWatch() {
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      for (QWidget* widget : QApplication::topLevelWidgets()) {
        auto* dialog = qobject_cast<QDialog*>(widget);
        if (dialog == nullptr || !dialog->isVisible()) continue;
        Seen.push_back(dialog->metaObject()->className() + std::string(": ") +
                       (qobject_cast<QMessageBox*>(dialog) != nullptr
                            ? qobject_cast<QMessageBox*>(dialog)->text().toStdString()
                            : dialog->windowTitle().toStdString()));
        dialog->reject();
      }
    });
    timer_.start(10);
  }
  std::vector<std::string> Seen;

 private:
  QTimer timer_;
};

class ReportPageScriptsTest : public tallyvane::test_support::TReportWindowFixture {
 protected:
  // Opens the window on the report `name` and waits until the engine has finished
  // loading its page.
  QWebEngineView* ShowInWindow(const std::string& name) {
    Open();
    const std::optional<bool> loaded = ChooseAndLoad(name);
    if (!loaded.has_value()) throw std::runtime_error("the report's page never came");
    EXPECT_EQ(loaded, std::optional<bool>(true)) << "the page did not load";
    return View();
  }

  // Loads the window's page file of `name` in a plain browser view, as any browser shows
  // it, and waits for the load's end.
  static std::unique_ptr<QWebEngineView> ShowInPlainView(const std::string& pageFile) {
    auto view = std::make_unique<QWebEngineView>();
    std::optional<bool> loaded;
    QObject::connect(view.get(), &QWebEngineView::loadFinished, [&loaded](bool ok) { loaded = ok; });
    view->show();
    view->load(QUrl::fromLocalFile(QString::fromStdString(pageFile)));
    WaitFor([&] { return loaded.has_value(); });
    EXPECT_EQ(loaded, std::optional<bool>(true)) << "the plain view did not load the page";
    return view;
  }
};

TEST_F(ReportPageScriptsTest, ATemplatesWebRtcConnectionSendsNothingFromTheWindowOrItsPrint) {
  QUdpSocket server;
  ASSERT_TRUE(server.bind(QHostAddress::LocalHost, 0));
  const std::string port = std::to_string(server.localPort());
  // As the hostile template did: a peer connection whose ICE server is the listener, which
  // gets a packet as soon as the connection gathers its candidates.
  WriteFile(dir / "rtc.report",
            "<h1>Connection page</h1><p id=\"mark\">not run</p>\r\n"
            "<script>\r\n"
            "document.getElementById('mark').textContent = 'script ran';\r\n"
            "var connection = new RTCPeerConnection({iceServers: [{urls: 'stun:127.0.0.1:" +
                port +
                "'}]});\r\n"
                "connection.createDataChannel('data');\r\n"
                "connection.createOffer().then(function (offer) { return connection.setLocalDescription(offer); });\r\n"
                "</script>\r\n"
                "<p>After the script</p>\r\n");

  QWebEngineView* view = ShowInWindow("rtc");
  // The page is there in full, and its script has not run.
  ASSERT_TRUE(PageTextWith(view, "After the script").contains("After the script"));
  const QString mark = "document.getElementById('mark').textContent";
  EXPECT_EQ(AskPage(view, mark, [](const QString&) { return true; }).toStdString(), "not run");
  // Printing (as the preview and the print dialog do) lays the same page out again.
  QPrinter printer(QPrinter::HighResolution);
  printer.setOutputFormat(QPrinter::PdfFormat);
  printer.setOutputFileName(QString::fromStdString(dir / "rtc.pdf"));
  EXPECT_TRUE(form->PrintReportTo(&printer));
  // The page has been processed and printed: a packet the script sent would be on its way
  // by now; a few seconds more cover a busy machine.
  QDeadlineTimer quiet(3000);
  while (!quiet.hasExpired() && !server.hasPendingDatagrams()) {
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
  }
  EXPECT_FALSE(server.hasPendingDatagrams()) << "the report window's page reached the listener";
  form.reset();

  // The same page file in a plain view: the script runs and the listener hears from it.
  const std::unique_ptr<QWebEngineView> plain = ShowInPlainView(dir / "rtc.html");
  EXPECT_EQ(AskPage(plain.get(), mark, [](const QString& text) { return text == "script ran"; }).toStdString(),
            "script ran");
  WaitFor([&] { return server.hasPendingDatagrams(); });
  EXPECT_TRUE(server.hasPendingDatagrams()) << "the page's script never reached the listener: the test shows nothing";
}

TEST_F(ReportPageScriptsTest, AnEndlessLoopOfAlertsShowsNoBoxAndThePageLoads) {
  WriteFile(dir / "alerts.report",
            "<h1>Before the loop</h1><script>for (;;) alert(1);</script><p>After the loop</p>\r\n");
  TBoxWatch watch;
  QWebEngineView* view = ShowInWindow("alerts");
  EXPECT_TRUE(PageTextWith(view, "After the loop").contains("After the loop"));
  EXPECT_EQ(watch.Seen.size(), 0u) << "the first: " << (watch.Seen.empty() ? std::string() : watch.Seen[0]);
  EXPECT_TRUE(boxes.empty());
  form.reset();

  // Where scripts run, the same kind of page shows a box at once: the watch sees it.
  WriteFile(dir / "once.html", "<h1>Once</h1><script>alert('one box');</script><p>After the box</p>");
  const std::unique_ptr<QWebEngineView> plain = ShowInPlainView(dir / "once.html");
  ASSERT_TRUE(PageTextWith(plain.get(), "After the box").contains("After the box"));
  ASSERT_EQ(watch.Seen.size(), 1u);
  EXPECT_NE(watch.Seen[0].find("one box"), std::string::npos) << watch.Seen[0];
}

// Should scripts run on the report page after all, its dialogs show nothing and answer as
// a dismissed box would; the script goes on past them.
TEST_F(ReportPageScriptsTest, TheReportPageAnswersScriptDialogsWithoutABox) {
  WriteFile(dir / "dialogs.html",
            "<h1>Dialogs</h1><script>alert('a'); document.title = 'after ' + confirm('c') + ' ' + prompt('p', 'x');"
            "</script>");
  TBoxWatch watch;
  QWebEngineView view;
  auto* page = new TReportPage(&view);
  page->settings()->setAttribute(QWebEngineSettings::JavascriptEnabled, true);
  view.setPage(page);
  view.show();
  std::optional<bool> loaded;
  QObject::connect(&view, &QWebEngineView::loadFinished, [&loaded](bool ok) { loaded = ok; });
  view.load(QUrl::fromLocalFile(QString::fromStdString(dir / "dialogs.html")));
  WaitFor([&] { return loaded.has_value(); });
  ASSERT_EQ(loaded, std::optional<bool>(true));
  EXPECT_EQ(AskPage(&view, "document.title", [](const QString& title) { return !title.isEmpty(); }).toStdString(),
            "after false null");
  EXPECT_EQ(watch.Seen, std::vector<std::string>{});
}

}  // namespace
}  // namespace tallyvane::reports
