// The report window as the user sees it: the real TFormReports with the real report
// library, the built-in reports and the label values of a collection of this machine.
// For each built-in report and for a custom template whose page is about 20 MB, the time
// from choosing the report (selected in the list, the double-click slot called) to the page
// shown (the view's loadFinished with success and the engine answering that the page has
// text). Meanwhile a 10 ms timer records the longest gap between its ticks: the window's
// event loop should never be blocked for more than 200 ms.
//
// The yardstick is headless Chromium loading the same page file: a timing page frames it
// and measures, inside the browser (so its start-up is not counted), from its first script
// to the framed page loaded and its text read, as the report window's figure ends with
// the text read (the length of the body's textContent on both sides; innerText, which lays
// the page out again, ends the engine's renderer on the 20 MB page, see the README);
// --dump-dom prints the figure. Medians of a few runs each.
//
// First, the window's first opening in the program's run: the desktop program starts the
// browser engine while its splash holds the start; then the first Reporting command makes
// the window and shows it. The longest pause of the event loop from the command until the
// window and its view have settled (goal: under 200 ms), beside the engine's start measured
// in the same run, which the opening no longer waits for; and the longest pause while the
// splash holds the start (the splash is a still picture; the main window comes when its
// timer fires, whatever the engine does meanwhile).
//
// The preview (BENCH_REPORT_VIEW=preview alone): Software Info and a report of its tables
// repeated to about 513 pages, from the Preview click to the first page drawn in the
// preview, with the longest pause of the window's event loop meanwhile and until the
// preview has been open a second, the process's peak memory (resident set) and its memory
// once the preview is closed, beside the memory before the click. The yardstick is
// headless Chromium printing the same page file to PDF (--print-to-pdf), timed from its
// start to its end (start-up included).
//
// The install tree is a temporary folder laid out as an installed one (bin/ beside conf/,
// log/ and report/ with report/images), so the pages find their style sheet and logo.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QBuffer>
#include <QFile>
#include <QKeyEvent>
#include <QEventLoop>
#include <QPdfDocument>
#include <QPdfPageRenderer>
#include <QPdfView>
#include <QPointer>
#include <QToolButton>
#include <QTabWidget>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QTimer>
#include <QTreeWidget>
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <QWebEngineView>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/base/globals.h"
#include "core/base/paths.h"
#include "core/base/settings.h"
#include "core/collection/inventory_collection.h"
#include "core/report/report_library.h"
#include "core/report/report_labels.h"
#include "core/report/report_renderer.h"
#include "desktop/program.h"
#include "foundation/categories.h"
#include "foundation/messages.h"
#include "foundation/report_constants.h"
#include "foundation/user_hooks.h"
#include "platform/linux/machine_provider.h"
#include "reports/form_reports.h"
#include "reports/report_engine.h"
#include "reports/report_preview.h"

extern char** environ;

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

constexpr int Runs = 3;
constexpr double GapGoalMs = 200;
constexpr std::size_t LargePageBytes = 20 * 1000 * 1000;
constexpr const char* LargeReportName = "large";
// A custom template of 20 MB itself (plain rows), whose page is about as large.
constexpr std::size_t LargeTemplateBytes = 20 * 1000 * 1000;
constexpr const char* LargeTemplateName = "bigtemplate";
// Longer than any page should ever take; a run that reaches it is reported as failed.
constexpr int PageDeadlineMs = 600000;

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? 0.0 : values[values.size() / 2];
}

bool WriteWholeFile(const fs::path& path, const std::string& bytes) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file << bytes;
  file.flush();
  return static_cast<bool>(file);
}

// The longest gap between the ticks of a 10 ms timer since the last Reset.
class TGapWatch {
 public:
  TGapWatch() {
    timer_.setTimerType(Qt::PreciseTimer);
    timer_.setInterval(10);
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      const auto now = Clock::now();
      const double gap = std::chrono::duration<double, std::milli>(now - last_).count();
      if (gap > longest_) {
        longest_ = gap;
        longestEnd_ = std::chrono::duration<double, std::milli>(now - start_).count();
      }
      last_ = now;
    });
    timer_.start();
  }
  void Reset() {
    start_ = last_ = Clock::now();
    longest_ = 0;
    longestEnd_ = 0;
  }
  // Counts the time since the last tick too, so a block at the very end is not missed.
  double LongestMs() const {
    return std::max(longest_, std::chrono::duration<double, std::milli>(Clock::now() - last_).count());
  }
  // When the longest gap ended, in milliseconds since the last Reset.
  double LongestEndMs() const { return longestEnd_; }

 private:
  QTimer timer_;
  Clock::time_point start_ = Clock::now();
  Clock::time_point last_ = Clock::now();
  double longest_ = 0;
  double longestEnd_ = 0;
};

struct TViewRun {
  bool Shown = false;
  double Ms = 0;
  double SlotMs = 0;    // in the double-click slot: template read, snapshot taken, page thread asked
  double LoadedMs = 0;  // until loadFinished
  double LongestGapMs = 0;
  double LongestGapEndMs = 0;
  long TextLength = 0;
  QString Text;
  QString Failure;
};

double MsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Does what the user does (`act`) and waits, in the window's event loop, for the page to
// be shown: loadFinished with success, then the engine's answer that the body has text.
TViewRun RunUntilShown(QWebEngineView* view, TGapWatch& gaps, const std::function<void()>& act, bool wantText) {
  TViewRun run;
  QEventLoop loop;
  bool done = false;
  Clock::time_point start;
  const auto finish = [&](const QString& failure) {
    if (done) return;
    run.Failure = failure;
    done = true;
    loop.quit();
  };
  const QString script = wantText ? QStringLiteral("document.body ? document.body.innerText : ''")
                                  : QStringLiteral("document.body ? document.body.textContent.length : 0");
  const QMetaObject::Connection loaded = QObject::connect(view, &QWebEngineView::loadFinished, &loop, [&](bool ok) {
    run.LoadedMs = MsSince(start);
    if (!ok) return finish("the engine reported a failed load");
    // In the program's own world: the report page runs no script of its own.
    view->page()->runJavaScript(script, QWebEngineScript::ApplicationWorld, [&](const QVariant& value) {
      if (done) return;
      if (wantText) {
        run.Text = value.toString();
        run.TextLength = run.Text.size();
      } else {
        run.TextLength = value.toLongLong();
      }
      run.Shown = run.TextLength > 0;
      finish(run.Shown ? QString() : QStringLiteral("the page has no text"));
    });
  });
  const QMetaObject::Connection ended = QObject::connect(
      view->page(), &QWebEnginePage::renderProcessTerminated, &loop,
      [&](QWebEnginePage::RenderProcessTerminationStatus, int code) {
        finish(QStringLiteral("the engine's renderer process ended (exit code %1)").arg(code));
      });
  QTimer deadline;
  deadline.setSingleShot(true);
  QObject::connect(&deadline, &QTimer::timeout, &loop, [&] { finish("no page within the deadline"); });
  deadline.start(PageDeadlineMs);
  // Settle whatever the previous page left, then start from a quiet loop.
  QCoreApplication::processEvents();
  gaps.Reset();
  start = Clock::now();
  act();
  run.SlotMs = MsSince(start);
  if (!done) loop.exec();
  run.Ms = MsSince(start);
  run.LongestGapMs = gaps.LongestMs();
  run.LongestGapEndMs = gaps.LongestEndMs();
  QObject::disconnect(loaded);
  QObject::disconnect(ended);
  return run;
}

// Chooses `name` as the user does: selected in the list, the double-click slot called.
TViewRun ChooseReport(tallyvane::reports::TFormReports& form, QTreeWidget* list, QWebEngineView* view,
                      TGapWatch& gaps, const std::string& name, bool wantText) {
  const auto items = list->findItems(QString::fromStdString(name), Qt::MatchExactly, 0);
  if (items.size() != 1) {
    TViewRun run;
    run.Failure = "not in the report list";
    return run;
  }
  return RunUntilShown(
      view, gaps,
      [&] {
        list->setCurrentItem(items.first());
        form.ListViewReportDblClick();
      },
      wantText);
}

// Switches to the page `index` of the window's page control as a click on its tab does
// (the page control's own signal), which saves and renders the current custom report.
TViewRun SwitchPage(QTabWidget* pages, QWebEngineView* view, TGapWatch& gaps, int index) {
  return RunUntilShown(view, gaps, [&] { pages->setCurrentIndex(index); }, false);
}

// A page that loads `page` in a frame and, when the frame has loaded, asks it for the
// length of its text as the benchmark asks the report window, then writes the milliseconds from its own first script
// (the browser is up by then) to that answer into itself for --dump-dom to print.
std::string ChromiumTimingPage(const fs::path& page) {
  return "<html><body><script>var t0 = performance.now();</script>"
         "<iframe id=\"f\" src=\"file://" + page.string() + "\" onload=\"var d = this.contentDocument; "
         "var n = d && d.body ? d.body.textContent.length : -1; "
         "document.getElementById('r').textContent = 'LOADED ' + (performance.now() - t0) + ' TEXT ' + n;\">"
         "</iframe><div id=\"r\"></div></body></html>\n";
}

// Milliseconds headless Chromium took from its timing page's first script to the framed
// page loaded and its text read, and whether the text was there; nullopt when it could
// not run or printed no figure.
std::optional<double> RunChromium(const fs::path& profile, const fs::path& timingPage, const fs::path& output) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  // The frame's text is read through its document, which a file:// page may do only with
  // --allow-file-access-from-files.
  std::vector<std::string> args = {"/usr/bin/chromium", "--headless=new", "--disable-gpu",
                                   "--user-data-dir=" + profile.string(), "--no-first-run",
                                   "--allow-file-access-from-files", "--dump-dom"};
  // Its sandbox cannot start for root, as the report view's cannot.
  if (::geteuid() == 0) args.insert(args.begin() + 1, "--no-sandbox");
  args.push_back("file://" + timingPage.string());
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int rc = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return std::nullopt;
  int status = 0;
  if (::waitpid(pid, &status, 0) < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  QFile printed(QString::fromStdString(output.string()));
  if (!printed.open(QIODevice::ReadOnly)) return std::nullopt;
  const std::string dom = printed.readAll().toStdString();
  // The figure as the page's script wrote it, not the script's own text.
  const std::string mark = "<div id=\"r\">";
  const std::size_t at = dom.find(mark + "LOADED ");
  if (at == std::string::npos) return std::nullopt;
  double ms = 0;
  long text = 0;
  if (std::sscanf(dom.c_str() + at + mark.size(), "LOADED %lf TEXT %ld", &ms, &text) != 2 || text <= 0) return std::nullopt;
  return ms;
}

// Median of a few Chromium runs on `page`.
std::optional<double> ChromiumLoadMs(const fs::path& folder, const fs::path& page) {
  const fs::path timingPage = folder / "chromium-timing.html";
  if (!WriteWholeFile(timingPage, ChromiumTimingPage(page))) return std::nullopt;
  std::vector<double> times;
  for (int i = 0; i < Runs; ++i) {
    const std::optional<double> ms = RunChromium(folder / "chromium-profile", timingPage, folder / "chromium-dom.html");
    if (!ms) return std::nullopt;
    times.push_back(*ms);
  }
  return Median(times);
}

// The tables of the Software Info report, repeated until the page they render comes to
// about LargePageBytes: the largest tables this machine has (installed software, running
// processes, drivers), as a user's long inventory report would hold them.
std::string LargeTemplate() {
  std::string unit;
  for (std::size_t line = 1; line < tallyvane::SoftwareInfoReportTemplate.size(); ++line) {
    unit += tallyvane::SoftwareInfoReportTemplate[line];
    unit += "\r\n";
  }
  const std::size_t unitPage = std::max<std::size_t>(tallyvane::RenderReportTemplate(unit).size(), 1);
  const std::size_t repeats = std::max<std::size_t>(1, (LargePageBytes + unitPage - 1) / unitPage);
  std::string text;
  text.reserve(unit.size() * repeats);
  for (std::size_t i = 0; i < repeats; ++i) text += unit;
  return text;
}

// Plain rows up to LargeTemplateBytes, as a long hand-made report would hold them.
std::string LargeRowsTemplate() {
  std::string text;
  text.reserve(LargeTemplateBytes + 100);
  for (long row = 0; text.size() < LargeTemplateBytes; ++row) {
    text += "<p>row " + std::to_string(row) + ":";
    for (int word = 0; word < 40; ++word) text += " words of a long report typed by hand";
    text += "</p>\r\n";
  }
  return text;
}

// The anchor of the switch figures: reading the 20 MB template file whole and writing the
// same bytes through a working file with fsync and rename, as the window saves a template,
// on the same disk in the same run. Median of a few runs; nullopt when it failed.
std::optional<double> RawReadWriteMs(const fs::path& file) {
  std::vector<double> times;
  const fs::path working = file.string() + ".anchor";
  for (int i = 0; i < Runs; ++i) {
    const Clock::time_point start = Clock::now();
    std::ifstream in(file, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!in && !in.eof()) return std::nullopt;
    const int fd = ::open(working.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return std::nullopt;
    std::size_t written = 0;
    while (written < bytes.size()) {
      const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
      if (n <= 0) break;
      written += static_cast<std::size_t>(n);
    }
    const bool ok = written == bytes.size() && ::fsync(fd) == 0;
    ::close(fd);
    if (!ok) return std::nullopt;
    std::error_code failed;
    fs::rename(working, file.string() + ".copy", failed);
    if (failed) return std::nullopt;
    times.push_back(MsSince(start));
  }
  std::error_code ignored;
  fs::remove(file.string() + ".copy", ignored);
  return Median(times);
}

// --- the first opening ---------------------------------------------------------------------

// How long the event loop runs after the first opening's command, for the steps the window
// and its view leave for later.
constexpr int FirstOpeningSettleMs = 2000;

struct TFirstOpening {
  double EngineStartMs = 0;  // starting the engine, during the splash
  double SplashLongestGapMs = 0;
  double CommandMs = 0;     // making and showing the window, in the command
  double LongestGapMs = 0;  // from the command until the window has settled
  double LongestGapEndMs = 0;
  bool PageShown = false;
};

// Does what the program does, in this order, on a process whose engine has not started:
// the engine started while the splash holds the start (unless `warm` is false), then the
// window made and shown as the Reporting command does, then the General report chosen to
// see that the view works. The window is gone afterwards.
TFirstOpening MeasureFirstOpening(TGapWatch& gaps, bool warm) {
  TFirstOpening figures;
  if (warm) {
    gaps.Reset();
    QEventLoop splash;
    QTimer::singleShot(tallyvane::desktop::SplashDuration, &splash, &QEventLoop::quit);
    QTimer::singleShot(0, &splash, [&figures] {
      const Clock::time_point start = Clock::now();
      tallyvane::reports::StartReportEngine();
      figures.EngineStartMs = MsSince(start);
    });
    splash.exec();
    figures.SplashLongestGapMs = gaps.LongestMs();
  }
  QCoreApplication::processEvents();
  gaps.Reset();
  const Clock::time_point start = Clock::now();
  auto form = std::make_unique<tallyvane::reports::TFormReports>();
  form->show();
  form->raise();
  form->activateWindow();
  figures.CommandMs = MsSince(start);
  QEventLoop settle;
  QTimer::singleShot(FirstOpeningSettleMs, &settle, &QEventLoop::quit);
  settle.exec();
  figures.LongestGapMs = gaps.LongestMs();
  figures.LongestGapEndMs = gaps.LongestEndMs();
  if (!warm) {
    // Without the splash's start the engine started in the command.
    figures.EngineStartMs = figures.CommandMs;
  }
  auto* list = form->findChild<QTreeWidget*>("ListViewReport");
  auto* view = form->findChild<QWebEngineView*>("WebBrowserReport");
  if (list != nullptr && view != nullptr) {
    figures.PageShown = ChooseReport(*form, list, view, gaps, tallyvane::ReportNameGeneral, false).Shown;
  }
  return figures;
}

void PrintFirstOpening(const TFirstOpening& figures, bool warm) {
  std::printf("bench_report_view: the report window's first opening, %s;\n",
              warm ? "the engine started during the splash as the program does" : "the engine not started before");
  std::printf("  longest gap = longest pause of a 10 ms timer in the event loop, goal < %.0f ms, from the command\n",
              GapGoalMs);
  std::printf("  until the window has settled (%d ms);\n", FirstOpeningSettleMs);
  std::printf("  anchor = the engine's start in the same run; ratio = longest gap / anchor\n");
  std::printf("  %-14s %8.0f ms %s %7.2f   (anchor %.0f ms; in the command %.0f ms; longest gap ended at %.0f ms)\n",
              "first opening", figures.LongestGapMs, figures.LongestGapMs < GapGoalMs ? "(met)   " : "(MISSED)",
              figures.LongestGapMs / std::max(figures.EngineStartMs, 1.0), figures.EngineStartMs, figures.CommandMs,
              figures.LongestGapEndMs);
  if (warm) {
    std::printf("  %-14s %8.0f ms   (the splash held the start for %d ms; the main window comes then)\n", "splash",
                figures.SplashLongestGapMs, tallyvane::desktop::SplashDuration);
  }
  if (!figures.PageShown) std::printf("  first opening: the General report was not shown in the window\n");
}

// The preview: see the head of this file.
constexpr int PreviewPagesWanted = 513;
constexpr const char* LongPreviewName = "longpreview";
// How long the preview stays open after its first page is drawn, its later pages drawn
// meanwhile.
constexpr int PreviewOpenMs = 1000;

// The process's resident memory in MB, from /proc/self/status.
double ResidentMb() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    long kb = 0;
    if (std::sscanf(line.c_str(), "VmRSS: %ld kB", &kb) == 1) return static_cast<double>(kb) / 1024.0;
  }
  return 0;
}

struct TPreviewRun {
  bool Shown = false;
  double PdfMs = 0;        // until the engine's PDF is in the preview
  double FirstPageMs = 0;  // until the first page is drawn
  double LongestGapMs = 0;
  double BeforeMb = 0;
  double PeakMb = 0;
  double AfterCloseMb = 0;
  int Pages = 0;
  QString Failure;
};

// Clicks Preview and waits, in the window's event loop, for the preview's first page drawn,
// keeps the preview open PreviewOpenMs more, then closes it.
TPreviewRun RunPreview(tallyvane::reports::TFormReports& form, TGapWatch& gaps) {
  TPreviewRun run;
  auto* button = form.findChild<QToolButton*>("ToolButtonPrintPreview");
  if (button == nullptr) {
    run.Failure = "no Preview button";
    return run;
  }
  QCoreApplication::processEvents();
  run.BeforeMb = run.PeakMb = ResidentMb();
  QEventLoop loop;
  bool done = false;
  const auto finish = [&](const QString& failure) {
    if (done) return;
    run.Failure = failure;
    done = true;
    loop.quit();
  };
  QTimer deadline;
  deadline.setSingleShot(true);
  QObject::connect(&deadline, &QTimer::timeout, &loop, [&] { finish("no page within the deadline"); });
  deadline.start(PageDeadlineMs);
  QTimer keepOpen;
  keepOpen.setSingleShot(true);
  QObject::connect(&keepOpen, &QTimer::timeout, &loop, [&] { finish(QString()); });
  gaps.Reset();
  const Clock::time_point start = Clock::now();
  button->click();
  QPointer<tallyvane::reports::TReportPreview> preview(tallyvane::reports::ReportPreviewOf(&form));
  if (preview.isNull()) {
    run.Failure = "Preview opened no preview";
    return run;
  }
  auto* pages = preview->findChild<QPdfView*>("PreviewPages");
  auto* renderer = pages != nullptr ? pages->findChild<QPdfPageRenderer*>() : nullptr;
  if (renderer == nullptr) {
    run.Failure = "the preview has no page renderer";
    preview->close();
    return run;
  }
  QObject::connect(renderer, &QPdfPageRenderer::pageRendered, &loop, [&] {
    if (run.FirstPageMs > 0) return;
    run.FirstPageMs = MsSince(start);
    run.Shown = true;
    keepOpen.start(PreviewOpenMs);
  });
  // The memory sampled as the gap watch ticks, and the moment the PDF is in.
  QTimer sampler;
  sampler.setInterval(10);
  QObject::connect(&sampler, &QTimer::timeout, &loop, [&] {
    run.PeakMb = std::max(run.PeakMb, ResidentMb());
    if (run.PdfMs == 0 && !preview.isNull() && !preview->Waiting()) run.PdfMs = MsSince(start);
    if (preview.isNull() || preview->Closed()) finish("the preview closed (the engine gave no PDF)");
  });
  sampler.start();
  loop.exec();
  sampler.stop();
  run.LongestGapMs = gaps.LongestMs();
  run.PeakMb = std::max(run.PeakMb, ResidentMb());
  if (!preview.isNull()) {
    run.Pages = preview->PageCount();
    preview->close();
  }
  // The preview goes at once; the engine's page stays.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  QEventLoop settle;
  QTimer::singleShot(500, &settle, &QEventLoop::quit);
  settle.exec();
  run.AfterCloseMb = ResidentMb();
  return run;
}

// Milliseconds headless Chromium takes from its start to its end printing `page` to
// `pdf`, and the PDF's pages; nullopt when it could not.
std::optional<std::pair<double, int>> ChromiumPrintMs(const fs::path& folder, const fs::path& page) {
  const fs::path pdf = folder / "chromium-print.pdf";
  std::vector<std::string> args = {"/usr/bin/chromium", "--headless=new", "--disable-gpu",
                                   "--user-data-dir=" + (folder / "chromium-profile").string(), "--no-first-run",
                                   "--no-pdf-header-footer", "--print-to-pdf=" + pdf.string()};
  if (::geteuid() == 0) args.insert(args.begin() + 1, "--no-sandbox");
  args.push_back("file://" + page.string());
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  std::error_code ignored;
  fs::remove(pdf, ignored);
  const Clock::time_point start = Clock::now();
  pid_t pid = 0;
  const int rc = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return std::nullopt;
  int status = 0;
  if (::waitpid(pid, &status, 0) < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  const double ms = MsSince(start);
  QFile file(QString::fromStdString(pdf.string()));
  if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
  QBuffer bytes;
  bytes.setData(file.readAll());
  bytes.open(QIODevice::ReadOnly);
  QPdfDocument document(nullptr);
  document.load(&bytes);
  if (document.status() != QPdfDocument::Status::Ready) return std::nullopt;
  return std::make_pair(ms, document.pageCount());
}

// The preview figures: Software Info, then its tables repeated to about
// PreviewPagesWanted pages. Returns false when a preview failed.
bool PreviewFigures(tallyvane::reports::TFormReports& form, QTreeWidget* list, QWebEngineView* view, TGapWatch& gaps,
                    const fs::path& root) {
  std::printf("bench_report_view: Preview, from the click to the first page drawn in the preview;\n");
  std::printf("  longest gap as above, from the click until the preview has been open %d ms more;\n", PreviewOpenMs);
  std::printf("  memory = the process's resident set before the click, its peak, and after the preview closed;\n");
  std::printf("  anchor = headless Chromium printing the same page file to PDF, start to end (start-up\n");
  std::printf("  included); ratio = first page / anchor; medians of %d runs, the gap and peak the largest\n", Runs);
  std::printf("  %-14s %6s %10s %11s %16s %7s %24s\n", "report", "pages", "PDF in", "first page", "longest gap",
              "ratio", "memory before/peak/after");
  // Chromium's own start and end, on a page of one line.
  const fs::path oneLine = root / "chromium-one-line.html";
  WriteWholeFile(oneLine, "<p>one line</p>\n");
  std::vector<double> startUp;
  for (int i = 0; i < Runs; ++i) {
    if (const auto printed = ChromiumPrintMs(root, oneLine)) startUp.push_back(printed->first);
  }
  if (!startUp.empty()) std::printf("  (Chromium prints a page of one line in %.0f ms)\n", Median(startUp));
  bool ok = true;
  int softwarePages = 0;
  // Software Info's tables repeated often enough for about PreviewPagesWanted pages.
  const auto writeLong = [&] {
    std::string unit;
    for (std::size_t line = 1; line < tallyvane::SoftwareInfoReportTemplate.size(); ++line) {
      unit += tallyvane::SoftwareInfoReportTemplate[line];
      unit += "\r\n";
    }
    const double unitPages = std::max(softwarePages, 1);
    const int repeats = std::max(1, static_cast<int>(std::lround(PreviewPagesWanted / unitPages)));
    std::string text;
    for (int i = 0; i < repeats; ++i) text += unit;
    WriteWholeFile(fs::path(tallyvane::ReportTemplatePath(LongPreviewName)), text);
    form.RefreshReportList();
  };
  for (const std::string& name : {std::string(tallyvane::ReportNameSoftwareInfo), std::string(LongPreviewName)}) {
    if (name == LongPreviewName) writeLong();
    const TViewRun page = ChooseReport(form, list, view, gaps, name, false);
    if (!page.Shown) {
      std::printf("  %s: page not shown: %s\n", name.c_str(), page.Failure.toUtf8().constData());
      ok = false;
      continue;
    }
    std::vector<double> pdfIn, first, before, after;
    double longest = 0, peak = 0;
    int pages = 0;
    QString failure;
    for (int i = 0; i < Runs && failure.isEmpty(); ++i) {
      const TPreviewRun run = RunPreview(form, gaps);
      longest = std::max(longest, run.LongestGapMs);
      peak = std::max(peak, run.PeakMb);
      if (!run.Shown) {
        failure = run.Failure;
        break;
      }
      pdfIn.push_back(run.PdfMs);
      first.push_back(run.FirstPageMs);
      before.push_back(run.BeforeMb);
      after.push_back(run.AfterCloseMb);
      pages = run.Pages;
    }
    if (name == tallyvane::ReportNameSoftwareInfo) softwarePages = pages;
    std::vector<double> chromium;
    int chromiumPages = 0;
    for (int i = 0; i < Runs; ++i) {
      if (const auto printed = ChromiumPrintMs(root, tallyvane::ReportPagePath(name))) {
        chromium.push_back(printed->first);
        chromiumPages = printed->second;
      }
    }
    char firstText[32] = "failed", pdfText[32] = "failed", ratioText[32] = "n/a", memoryText[64] = "n/a";
    if (!first.empty()) {
      std::snprintf(firstText, sizeof firstText, "%.0f ms", Median(first));
      std::snprintf(pdfText, sizeof pdfText, "%.0f ms", Median(pdfIn));
      std::snprintf(memoryText, sizeof memoryText, "%.0f / %.0f / %.0f MB", Median(before), peak, Median(after));
    }
    if (!first.empty() && !chromium.empty()) {
      std::snprintf(ratioText, sizeof ratioText, "%.2f", Median(first) / std::max(Median(chromium), 1.0));
    }
    std::printf("  %-14s %6d %10s %11s %8.0f ms %s %7s %24s\n", name.c_str(), pages, pdfText, firstText, longest,
                longest < GapGoalMs ? "(met)   " : "(MISSED)", ratioText, memoryText);
    if (!chromium.empty()) {
      std::printf("  %-14s Chromium printed %d pages in %.0f ms\n", "", chromiumPages, Median(chromium));
    } else {
      std::printf("  %s: /usr/bin/chromium printed no PDF (scripts/install-deps installs it)\n", name.c_str());
    }
    if (!failure.isEmpty()) {
      std::printf("  %s: no preview: %s\n", name.c_str(), failure.toUtf8().constData());
      ok = false;
    }
  }
  return ok;
}

fs::path MakeInstallTree() {
  std::string pattern = (fs::temp_directory_path() / "tallyvane-bench-report-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot make a temporary folder");
  const fs::path root = pattern;
  for (const char* folder : {"bin", "conf", "log", "report/images"}) fs::create_directories(root / folder);
  for (const char* file : {"styles.css", "logo.gif"}) {
    fs::copy_file(fs::path(TALLYVANE_SOURCE_DIR) / "assets/images" / file, root / "report/images" / file);
  }
  return root;
}

std::string SizeText(std::uintmax_t bytes) {
  char text[32];
  if (bytes >= 1000 * 1000) {
    std::snprintf(text, sizeof text, "%.1f MB", static_cast<double>(bytes) / 1e6);
  } else {
    std::snprintf(text, sizeof text, "%.0f KB", static_cast<double>(bytes) / 1e3);
  }
  return text;
}

// A custom template of 5 MB on one line (no line end at all), as a page saved by another
// program may hold it: opened with the Editor page showing, a few keys typed in the middle
// of the line, then the caret left blinking there. For each step the longest pause of the
// event loop (goal: under 200 ms) as a ratio to the anchor of the 20 MB case, taken here on
// this file: read whole and written with fsync and rename.
constexpr std::size_t OneLineTemplateBytes = 5 * 1000 * 1000;
constexpr const char* OneLineTemplateName = "oneline";
constexpr int TypedKeys = 10;
constexpr int KeyIntervalMs = 100;
constexpr int BlinkMs = 3000;

std::string OneLineTemplate() {
  std::string text = "<p>";
  text.reserve(OneLineTemplateBytes + 100);
  for (long cell = 0; text.size() < OneLineTemplateBytes; ++cell) {
    text += "<b>cell " + std::to_string(cell) + "</b> words of a long report on one line ";
  }
  return text + "</p>";
}

// Runs the window's event loop for `ms` milliseconds, calling `tick` every `everyMs`
// meanwhile (when set); the longest gap of the event loop in that time.
double LongestGapWhile(TGapWatch& gaps, int ms, int everyMs, const std::function<void()>& tick) {
  QCoreApplication::processEvents();
  QEventLoop loop;
  QTimer ticker;
  if (tick) {
    QObject::connect(&ticker, &QTimer::timeout, tick);
    ticker.start(everyMs);
  }
  QTimer::singleShot(ms, &loop, &QEventLoop::quit);
  gaps.Reset();
  loop.exec();
  return gaps.LongestMs();
}

void MeasureOneLineTemplate(tallyvane::reports::TFormReports& form, QTreeWidget* list, QWebEngineView* view,
                            QTabWidget* pages, TGapWatch& gaps) {
  const fs::path file = tallyvane::ReportTemplatePath(OneLineTemplateName);
  WriteWholeFile(file, OneLineTemplate());
  form.RefreshReportList();
  auto* editor = form.findChild<QTextEdit*>("TntRichEditEditor");
  if (editor == nullptr) {
    std::printf("bench_report_view: the report window has no editor\n");
    return;
  }
  const std::optional<double> anchor = RawReadWriteMs(file);
  std::printf("bench_report_view: a %s template on one line, opened with the Editor page showing, %d keys\n",
              SizeText(fs::file_size(file)).c_str(), TypedKeys);
  std::printf("  typed in the middle of the line (one each %d ms), then the caret blinking for %d ms;\n", KeyIntervalMs,
              BlinkMs);
  std::printf("  longest gap over %d runs; anchor = the same file read whole and written with fsync and\n", Runs);
  std::printf("  rename, %s; ratio = longest gap / anchor\n",
              anchor ? (std::to_string(static_cast<long>(std::lround(*anchor))) + " ms").c_str() : "n/a");
  std::printf("  %-12s %16s %7s\n", "step", "longest gap", "ratio");
  double opening = 0;
  double typing = 0;
  double blinking = 0;
  double openedMs = 0;
  bool focused = true;
  // The Editor page shows while the template comes in; choosing a report keeps the page.
  pages->setCurrentIndex(1);
  while (form.PageRendering()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  for (int i = 0; i < Runs; ++i) {
    // From the choice until the page is shown and the whole text is in the editor.
    const Clock::time_point start = Clock::now();
    ChooseReport(form, list, view, gaps, OneLineTemplateName, false);
    while (form.EditorTextComing()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    QCoreApplication::processEvents();
    opening = std::max(opening, gaps.LongestMs());
    openedMs = std::max(openedMs, MsSince(start));
    form.activateWindow();
    editor->setFocus();
    QTextCursor middle(editor->document());
    middle.setPosition(editor->document()->characterCount() / 2);
    editor->setTextCursor(middle);
    focused = focused && editor->hasFocus();
    int typed = 0;
    // As the window system delivers keys: posted, each handled in its own turn.
    const auto typeKey = [&] {
      if (typed >= TypedKeys) return;
      const int key = Qt::Key_A + typed % 26;
      const QString letter(QChar('a' + typed % 26));
      QCoreApplication::postEvent(editor, new QKeyEvent(QEvent::KeyPress, key, Qt::NoModifier, letter));
      QCoreApplication::postEvent(editor, new QKeyEvent(QEvent::KeyRelease, key, Qt::NoModifier, letter));
      ++typed;
    };
    typing = std::max(typing, LongestGapWhile(gaps, TypedKeys * KeyIntervalMs + 200, KeyIntervalMs, typeKey));
    blinking = std::max(blinking, LongestGapWhile(gaps, BlinkMs, 0, {}));
  }
  SwitchPage(pages, view, gaps, 0);
  const auto print = [&](const char* step, double longest, const std::string& note) {
    char ratio[32] = "n/a";
    if (anchor) std::snprintf(ratio, sizeof ratio, "%.2f", longest / std::max(*anchor, 1.0));
    std::printf("  %-12s %8.0f ms %s %7s   %s\n", step, longest, longest < GapGoalMs ? "(met)   " : "(MISSED)", ratio,
                note.c_str());
  };
  const std::string opened = std::to_string(static_cast<long>(std::lround(openedMs)));
  print("open", opening, "(page shown and the whole text in the editor within " + opened + " ms)");
  print("typing", typing, "");
  print("blinking", blinking, focused ? "" : "(the editor had no focus: the caret did not blink)");
}

}  // namespace

int main(int argc, char** argv) {
  // Each line as it is printed, also into a pipe or file.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  // BENCH_REPORT_VIEW=switch measures the 20 MB template alone, =oneline the 5 MB one-line
  // template alone.
  const char* only = std::getenv("BENCH_REPORT_VIEW");
  const bool switchOnly = only != nullptr && std::string(only) == "switch";
  // BENCH_REPORT_VIEW=first measures the first opening alone; =first-unwarmed, without
  // the engine started during the splash.
  const bool firstOnly = only != nullptr && std::string(only).rfind("first", 0) == 0;
  const bool warmFirst = !(only != nullptr && std::string(only) == "first-unwarmed");
  const bool oneLineOnly = only != nullptr && std::string(only) == "oneline";
  // =preview the preview alone.
  const bool previewOnly = only != nullptr && std::string(only) == "preview";
  // Offscreen unless a display is chosen; the engine renders there as on a screen.
  if (std::getenv("QT_QPA_PLATFORM") == nullptr && std::getenv("DISPLAY") == nullptr) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  }
  const fs::path root = MakeInstallTree();
  int exitCode = 0;
  {
    tallyvane::ResetCoreGlobals();
    tallyvane::SharedSettings.SetAppPath(root.string());
    if (!tallyvane::CheckConfigDir() || !tallyvane::CheckLogDir() || !tallyvane::CheckReportDir() ||
        !tallyvane::CheckTemplateDir()) {
      std::printf("bench_report_view: cannot lay out the install tree in %s\n", root.c_str());
      fs::remove_all(root);
      return 1;
    }
    // The settings as the desktop reads them at start (defaults here): among them the
    // categories' keys that report tables name.
    tallyvane::LoadSettings();
    // No modal box in a benchmark: a failure the window would show is printed.
    tallyvane::Hooks().ShowMessageBox = [&exitCode](tallyvane::MessageBoxKind, const std::string& text) {
      std::printf("  message box: %s\n", text.c_str());
      exitCode = 1;
    };
    // As the desktop program posts the window's threads' failures to the main thread.
    tallyvane::Hooks().PostToMainThread = [](std::function<void()> call) {
      QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(call), Qt::QueuedConnection);
    };

    QApplication application(argc, argv);
    tallyvane::machine::InstallDefaultWmiProvider();
    tallyvane::TInventoryCollection collection(tallyvane::DesktopCollectionOptions);
    collection.Collect([](const tallyvane::TCollectionStep& step, const std::exception_ptr& failure) {
      if (failure) std::printf("  collection step %s failed: %s\n", step.Name, tallyvane::DescriptionOf(failure).c_str());
      return true;
    });
    tallyvane::SetReportLabelSource(&collection);
    const std::string computer = collection.Summary().ComputerName;

    if (!switchOnly && !oneLineOnly && !previewOnly) {
      TGapWatch firstGaps;
      const TFirstOpening first = MeasureFirstOpening(firstGaps, warmFirst);
      PrintFirstOpening(first, warmFirst);
      if (!first.PageShown) exitCode = 1;
    }
    if (firstOnly) {
      tallyvane::SetReportLabelSource(nullptr);
      fs::remove_all(root);
      return exitCode;
    }

    const std::string large = LargeTemplate();
    WriteWholeFile(fs::path(tallyvane::ReportTemplatePath(LargeReportName)), large);

    tallyvane::reports::TFormReports form;
    form.show();
    auto* list = form.findChild<QTreeWidget*>("ListViewReport");
    auto* view = form.findChild<QWebEngineView*>("WebBrowserReport");
    if (list == nullptr || view == nullptr) {
      std::printf("bench_report_view: the report window has no list or no view\n");
      fs::remove_all(root);
      return 1;
    }
    TGapWatch gaps;
    // The engine's first page starts its renderer process: not part of any report's time.
    ChooseReport(form, list, view, gaps, tallyvane::ReportNameGeneral, false);
    auto* editorPages = form.findChild<QTabWidget*>("TntPageControlReports");
    if (oneLineOnly) {
      if (editorPages != nullptr) MeasureOneLineTemplate(form, list, view, editorPages, gaps);
      tallyvane::SetReportLabelSource(nullptr);
      fs::remove_all(root);
      return exitCode;
    }

    if (!switchOnly && !PreviewFigures(form, list, view, gaps, root)) exitCode = 1;
    if (previewOnly) {
      tallyvane::SetReportLabelSource(nullptr);
      std::error_code ignored;
      fs::remove_all(root, ignored);
      return exitCode;
    }

    if (!switchOnly) {
      std::printf("bench_report_view: choosing a report in the report window (%s) to its page shown,\n",
                  qgetenv("QT_QPA_PLATFORM").isEmpty() ? "on the display" : qgetenv("QT_QPA_PLATFORM").constData());
      std::printf("  beside headless Chromium loading the same page file (timed inside the browser);\n");
      std::printf("  medians of %d runs; ratio = ours / Chromium, lower is better;\n", Runs);
      std::printf("  longest gap = longest pause of a 10 ms timer in the window's event loop, goal < %.0f ms\n",
                  GapGoalMs);
      std::printf("  %-14s %9s %11s %11s %7s %16s\n", "report", "page", "ours", "Chromium", "ratio", "longest gap");
    }
    const std::vector<std::string> reports = {tallyvane::ReportNameGeneral, tallyvane::ReportNameHardwareInfo,
                                              tallyvane::ReportNameSoftwareInfo, LargeReportName};
    for (const std::string& name : switchOnly ? std::vector<std::string>{} : reports) {
      std::vector<double> times;
      std::vector<double> loads;
      std::vector<double> slotTimes;
      double longestGap = 0;
      double longestGapEnd = 0;
      QString failure;
      for (int i = 0; i < Runs && failure.isEmpty(); ++i) {
        const TViewRun run = ChooseReport(form, list, view, gaps, name, name == tallyvane::ReportNameGeneral);
        if (run.LongestGapMs > longestGap) {
          longestGap = run.LongestGapMs;
          longestGapEnd = run.LongestGapEndMs;
        }
        if (!run.Shown) {
          failure = run.Failure;
          break;
        }
        times.push_back(run.Ms);
        loads.push_back(run.LoadedMs);
        slotTimes.push_back(run.SlotMs);
        // The label values must be on the page as the engine shows it.
        if (name == tallyvane::ReportNameGeneral && !computer.empty() &&
            !run.Text.contains(QString::fromStdString(computer))) {
          failure = QString("the computer's name \"%1\" is not on the shown page").arg(computer.c_str());
        }
      }
      const fs::path page = tallyvane::ReportPagePath(name);
      const std::string size = SizeText(fs::exists(page) ? fs::file_size(page) : 0);
      const std::optional<double> chromium = ChromiumLoadMs(root, page);
      char oursText[32] = "failed";
      char chromiumText[32] = "n/a";
      char ratioText[32] = "n/a";
      if (!times.empty()) std::snprintf(oursText, sizeof oursText, "%.0f ms", Median(times));
      if (chromium) std::snprintf(chromiumText, sizeof chromiumText, "%.0f ms", *chromium);
      if (chromium && !times.empty()) {
        std::snprintf(ratioText, sizeof ratioText, "%.2f", Median(times) / std::max(*chromium, 1.0));
      }
      std::printf("  %-14s %9s %11s %11s %7s %8.0f ms %s\n", name.c_str(), size.c_str(), oursText, chromiumText,
                  ratioText, longestGap, longestGap < GapGoalMs ? "(met)" : "(MISSED)");
      if (!loads.empty()) {
        std::printf("  %-14s in the double-click slot (read, snapshot) %.0f ms; loadFinished at %.0f ms;"
                    " longest gap ended at %.0f ms\n",
                    "", Median(slotTimes), Median(loads), longestGapEnd);
      }
      if (!failure.isEmpty()) {
        std::printf("  %s: not shown: %s\n", name.c_str(), failure.toUtf8().constData());
        // A built-in report that is not shown is a broken window. The engine's renderer
        // may run out of memory on the 20 MB page (see the README); that is printed and
        // the other benchmarks still run.
        if (name != LargeReportName) exitCode = 1;
      }
      if (!chromium) std::printf("  %s: /usr/bin/chromium gave no figure (scripts/install-deps installs it)\n", name.c_str());
    }

    // Switching between the Editor and the Reports page on a 20 MB template: each switch
    // saves the editor's text as the template, renders it and shows the page again.
    const fs::path bigTemplate = tallyvane::ReportTemplatePath(LargeTemplateName);
    WriteWholeFile(bigTemplate, LargeRowsTemplate());
    form.RefreshReportList();
    auto* pages = form.findChild<QTabWidget*>("TntPageControlReports");
    const std::optional<double> anchor = RawReadWriteMs(bigTemplate);
    std::printf("bench_report_view: a %s template, opened and switched between the Editor and Reports pages;\n",
                SizeText(fs::file_size(bigTemplate)).c_str());
    std::printf("  longest gap as above, over %d runs; anchor = the same file read whole and written with\n", Runs);
    std::printf("  fsync and rename, %s; ratio = longest gap / anchor\n",
                anchor ? (std::to_string(static_cast<long>(std::lround(*anchor))) + " ms").c_str() : "n/a");
    std::printf("  %-12s %16s %7s %14s\n", "step", "longest gap", "ratio", "page shown");
    const auto printStep = [&](const char* step, const std::vector<TViewRun>& runs) {
      double longest = 0;
      double slot = 0;
      double longestEnd = 0;
      std::vector<double> shown;
      QString failure;
      for (const TViewRun& run : runs) {
        if (run.LongestGapMs > longest) longestEnd = run.LongestGapEndMs;
        longest = std::max(longest, run.LongestGapMs);
        slot = std::max(slot, run.SlotMs);
        if (run.Shown) shown.push_back(run.Ms);
        if (!run.Shown && failure.isEmpty()) failure = run.Failure;
      }
      char ratio[32] = "n/a";
      if (anchor) std::snprintf(ratio, sizeof ratio, "%.2f", longest / std::max(*anchor, 1.0));
      char shownText[32] = "failed";
      if (!shown.empty()) std::snprintf(shownText, sizeof shownText, "%.0f ms", Median(shown));
      std::printf("  %-12s %8.0f ms %s %7s %14s   (in the slot at most %.0f ms; longest gap ended at %.0f ms)\n", step,
                  longest, longest < GapGoalMs ? "(met)   " : "(MISSED)", ratio, shownText, slot, longestEnd);
      if (!failure.isEmpty()) std::printf("  %s: not shown: %s\n", step, failure.toUtf8().constData());
    };
    if (pages == nullptr) {
      std::printf("bench_report_view: the report window has no page control\n");
      exitCode = 1;
    } else {
      auto* editor = form.findChild<QTextEdit*>("TntRichEditEditor");
      std::vector<TViewRun> opened;
      std::vector<TViewRun> toEditor;
      std::vector<TViewRun> toReports;
      std::vector<TViewRun> edited;
      for (int i = 0; i < Runs; ++i) {
        opened.push_back(ChooseReport(form, list, view, gaps, LargeTemplateName, false));
        // The editor takes a big text in pieces; an edit waits until it has all of it.
        while (form.EditorTextComing()) QCoreApplication::processEvents();
        toEditor.push_back(SwitchPage(pages, view, gaps, 1));
        // One letter typed at the start of the text, then back to the page.
        if (editor != nullptr) QTextCursor(editor->document()).insertText("x");
        toReports.push_back(SwitchPage(pages, view, gaps, 0));
        edited.push_back(SwitchPage(pages, view, gaps, 1));
        SwitchPage(pages, view, gaps, 0);
      }
      printStep("open", opened);
      printStep("to Editor", toEditor);
      printStep("edited, back", toReports);
      printStep("to Editor", edited);
    }
    if (!switchOnly && editorPages != nullptr) MeasureOneLineTemplate(form, list, view, editorPages, gaps);
    tallyvane::SetReportLabelSource(nullptr);
  }
  std::error_code ignored;
  fs::remove_all(root, ignored);
  return exitCode;
}
