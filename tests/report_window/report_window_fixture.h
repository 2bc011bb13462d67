// What the report-window tests share: the window in a template folder of its own, its
// boxes recorded instead of shown, and waits on the window's events with a generous
// deadline.
#pragma once

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QMetaObject>
#include <QObject>
#include <QString>
#include <QTreeWidget>
#include <QVariant>
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <QWebEngineView>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "core/base/globals.h"
#include "core/base/paths.h"
#include "foundation/user_hooks.h"
#include "reports/form_reports.h"
#include "tests/core_base/test_support.h"
#include "tests/report_window/window_hooks.h"

namespace tallyvane::test_support {

// The browser engine and the window's own threads answer in their time: on a loaded
// machine (and under the sanitizers) a page may take minutes.
constexpr int ReportWindowDeadlineMs = 180000;

// Runs the window's events until `done` holds or the deadline passes; whether it holds.
inline bool WaitFor(const std::function<bool()>& done, int milliseconds = ReportWindowDeadlineMs) {
  QDeadlineTimer deadline(milliseconds);
  while (!done() && !deadline.hasExpired()) {
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
  }
  return done();
}

// A component by its objectName; a missing one fails the test that asks for it.
template <class T>
T* Child(const QObject* parent, const char* name) {
  T* child = parent->findChild<T*>(name);
  if (child == nullptr) throw std::runtime_error(std::string("no component ") + name);
  return child;
}

// What the browser engine answers for `script` on the page of `view`, asked in a world of
// the program's own (which runs whatever the page's settings), once `done` holds for the
// answer; the last answer when the deadline passes first. The engine loads and runs
// scripts in its own process, so the test asks again until the page is there.
inline QString AskPage(QWebEngineView* view, const QString& script, const std::function<bool(const QString&)>& done) {
  QDeadlineTimer deadline(ReportWindowDeadlineMs);
  QString last;
  while (!deadline.hasExpired()) {
    auto answer = std::make_shared<std::optional<QString>>();
    view->page()->runJavaScript(script, QWebEngineScript::ApplicationWorld,
                                [answer](const QVariant& value) { *answer = value.toString(); });
    WaitFor([&] { return answer->has_value() || deadline.hasExpired(); });
    if (!answer->has_value()) break;
    last = **answer;
    if (done(last)) break;
  }
  return last;
}

// The text the engine shows, once it holds `expected`.
inline QString PageTextWith(QWebEngineView* view, const QString& expected) {
  return AskPage(view, "document.body ? document.body.innerText : ''",
                 [&expected](const QString& text) { return text.contains(expected); });
}

// The report window with a template folder and an install folder of its own; the boxes it
// would show are recorded, in the order the window's thread gets them.
class TReportWindowFixture : public ::testing::Test {
 protected:
  TempFolder dir;
  // The install folder of the run, so that the log lines the window writes land there
  // and never in a folder at the file-system root.
  TempFolder install;
  std::vector<std::pair<MessageBoxKind, std::string>> boxes;
  std::unique_ptr<reports::TFormReports> form;

  void SetUp() override {
    ResetCoreGlobals();
    SharedSettings.SetAppPath(install.Path());
    RecordBoxesOnTheWindowsThread(boxes);
    Paths.TemplateDir = dir.Path() + "/";
  }
  void TearDown() override {
    form.reset();
    Hooks() = UserHooks{};
  }

  std::string Template(const std::string& name) const { return dir / (name + ".report"); }
  std::string Page(const std::string& name) const { return dir / (name + ".html"); }
  // Opens the window, owned by `owner` when given.
  void Open(QWidget* owner = nullptr) {
    form = std::make_unique<reports::TFormReports>(owner);
    form->show();
  }
  template <class T>
  T* Find(const char* name) const {
    return Child<T>(form.get(), name);
  }
  QTreeWidget* ReportList() const { return Find<QTreeWidget>("ListViewReport"); }
  QWebEngineView* View() const { return Find<QWebEngineView>("WebBrowserReport"); }

  // Makes the report `name` the list's current item; false (and the test failed) when it
  // is not listed once.
  bool Select(const std::string& name) const {
    const auto items = ReportList()->findItems(QString::fromStdString(name), Qt::MatchExactly, 0);
    EXPECT_EQ(items.size(), 1) << name;
    if (items.size() != 1) return false;
    ReportList()->setCurrentItem(items.first());
    return true;
  }
  // Chooses the report `name` as a double-click on it does.
  void Choose(const std::string& name) const {
    if (Select(name)) form->ListViewReportDblClick();
  }
  // Chooses the report `name` and waits until the view has finished loading a page:
  // whether it loaded; nothing when the deadline passed first or it is not listed.
  std::optional<bool> ChooseAndLoad(const std::string& name) const {
    std::optional<bool> loaded;
    if (!Select(name)) return loaded;
    const QMetaObject::Connection watch =
        QObject::connect(View(), &QWebEngineView::loadFinished, form.get(), [&loaded](bool ok) { loaded = ok; });
    form->ListViewReportDblClick();
    WaitFor([&loaded] { return loaded.has_value(); });
    QObject::disconnect(watch);
    return loaded;
  }

  // The window renders and writes its pages on a thread of its own: waits until every
  // page it asked for is back on the window's thread (and shown when still wanted).
  void WaitForPages() const {
    EXPECT_TRUE(WaitFor([this] { return !form->PageRendering(); })) << "no page within the deadline";
  }
  // Opens the report `name` and waits until its page is written and given to the view.
  void OpenReport(const std::string& name) const {
    Choose(name);
    WaitForPages();
  }
  // The chosen report is open once its template is in the editor and its page is back.
  bool Settled() const { return !form->PageRendering() && !form->EditorTextComing(); }
};

}  // namespace tallyvane::test_support
