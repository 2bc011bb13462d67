// What keeps the report window within the user's reach: Enter on its lists does what a
// double-click does, and the window fits the available area of its screen, at any size
// and scale.
#include <gtest/gtest.h>

#include <QApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLayout>
#include <QScreen>
#include <QScrollBar>
#include <QTabWidget>
#include <QTextCursor>
#include <QTextEdit>
#include <QTreeWidget>

#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "core/report/available_data.h"
#include "reports/form_report_fields.h"
#include "reports/form_reports.h"
#include "reports/window_place.h"
#include "tests/core_base/test_support.h"
#include "tests/packaging/program_run.h"
#include "tests/report_window/report_window_fixture.h"

namespace tallyvane::reports {
namespace {

using tallyvane::test_support::TempFolder;
using tallyvane::test_support::WaitFor;

class ReportWindowReachTest : public tallyvane::test_support::TReportWindowFixture {
 protected:
  void TearDown() override {
    TReportWindowFixture::TearDown();
    EXPECT_TRUE(boxes.empty()) << boxes.front().second;
  }
  void ShowWindow() {
    Open();
    ASSERT_TRUE(WaitFor([this] { return form->isVisible(); }));
  }
  QTreeWidget* List(const char* name) const { return form->findChild<QTreeWidget*>(name); }
  void MakeCurrent(QTreeWidget* list, const std::string& text) {
    const auto items = list->findItems(QString::fromStdString(text), Qt::MatchExactly, 0);
    ASSERT_EQ(items.size(), 1) << text;
    list->setCurrentItem(items.first());
  }
};

void PressKey(QWidget* widget, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
  QKeyEvent press(QEvent::KeyPress, key, modifiers);
  QApplication::sendEvent(widget, &press);
  QKeyEvent release(QEvent::KeyRelease, key, modifiers);
  QApplication::sendEvent(widget, &release);
}

// --- Enter on the lists ------------------------------------------------------------------

TEST_F(ReportWindowReachTest, EnterOnTheReportListOpensTheReport) {
  dir.Write("mine.report", "<p>mine</p>\r\n");
  ShowWindow();
  QTreeWidget* reports = List("ListViewReport");
  ASSERT_NE(reports, nullptr);
  struct Case {
    const char* report;
    int key;
    Qt::KeyboardModifiers modifiers;
    const char* opened;  // empty: the key opens nothing
  };
  const Case cases[] = {
      {"General", Qt::Key_Return, Qt::NoModifier, "General"},
      {"mine", Qt::Key_Enter, Qt::KeypadModifier, "mine"},
      {"Software Info", Qt::Key_Down, Qt::NoModifier, ""},
      {"Hardware Info", Qt::Key_Return, Qt::ControlModifier, ""},
  };
  for (const Case& c : cases) {
    form->CurrentReport.clear();
    form->SetReportCaption("");
    MakeCurrent(reports, c.report);
    PressKey(reports, c.key, c.modifiers);
    ASSERT_TRUE(WaitFor([this] { return Settled(); })) << c.report;
    EXPECT_EQ(form->CurrentReport, c.opened) << c.report;
    const std::string caption = *c.opened ? std::string("Reports [") + c.opened + "]" : "Reports";
    EXPECT_EQ(form->windowTitle().toStdString(), caption) << c.report;
  }
  // The custom report's template went into the editor, as a double-click puts it there.
  MakeCurrent(reports, "mine");
  PressKey(reports, Qt::Key_Return);
  ASSERT_TRUE(WaitFor([this] { return Settled(); }));
  EXPECT_EQ(form->findChild<QTextEdit*>("TntRichEditEditor")->toPlainText().toStdString(), "<p>mine</p>\n");
}

TEST_F(ReportWindowReachTest, EnterOnAvailableDataInsertsTheFieldOrOpensTheChooser) {
  dir.Write("mine.report", "start\r\n");
  ShowWindow();
  MakeCurrent(List("ListViewReport"), "mine");
  PressKey(List("ListViewReport"), Qt::Key_Return);
  ASSERT_TRUE(WaitFor([this] { return Settled(); }));
  form->findChild<QTabWidget*>("TntPageControlReports")->setCurrentIndex(1);
  ASSERT_TRUE(WaitFor([this] { return Settled(); }));
  QTreeWidget* fields = List("ListViewField");
  ASSERT_TRUE(fields->isEnabled());
  auto* editor = form->findChild<QTextEdit*>("TntRichEditEditor");
  editor->moveCursor(QTextCursor::End);

  const std::optional<std::string> computer = AvailableDataSnippet("Computer");
  ASSERT_TRUE(computer.has_value());
  MakeCurrent(fields, "Computer");
  PressKey(fields, Qt::Key_Return);
  EXPECT_EQ(editor->toPlainText().toStdString(), "start\n" + *computer);

  // A category's item opens the field chooser on that category, as a double-click does.
  ASSERT_FALSE(AvailableDataSnippet("CPU").has_value());
  MakeCurrent(fields, "CPU");
  PressKey(fields, Qt::Key_Enter, Qt::KeypadModifier);
  TFormReportFields* chooser = form->FormReportFields();
  EXPECT_TRUE(chooser->isVisible());
  EXPECT_EQ(chooser->CurrentCategory, "CPU");
  chooser->hide();
  EXPECT_EQ(editor->toPlainText().toStdString(), "start\n" + *computer);
}

// --- the screen ---------------------------------------------------------------------------

// The least client size the report window's layout asks for.
QSize WindowLayoutMinimum() {
  TFormReports form;
  return form.layout()->minimumSize();
}

TEST_F(ReportWindowReachTest, ThePlaceAndTheSizeFitEveryScreen) {
  const QSize layoutMinimum = WindowLayoutMinimum();
  // The parts shrink to what the smallest screen here leaves (800 x 600 less a frame).
  ASSERT_LE(layoutMinimum.width(), 790);
  ASSERT_LE(layoutMinimum.height(), 570);
  struct Case {
    const char* screen;
    QRect frame;
    QSize frameExtra;
    QRect area;
    QRect fitted;  // the frame as placed
  };
  const Case cases[] = {
      // Centred on 800 x 600 and on 1280 x 1024 at scale 1.5 (853 x 682): too wide.
      {"800x600", QRect(-67, 32, 935, 535), QSize(0, 0), QRect(0, 0, 800, 600), QRect(0, 32, 800, 535)},
      {"1280x1024 at 1.5", QRect(-41, 73, 945, 565), QSize(10, 30), QRect(0, 0, 853, 682), QRect(0, 73, 853, 565)},
      // A panel at the top and one at the left, and a window past the area's far corner.
      {"panels", QRect(700, 500, 945, 565), QSize(10, 30), QRect(48, 32, 752, 568), QRect(48, 35, 752, 565)},
      // A second monitor right of the first: the window stays on it.
      {"second monitor", QRect(3000, 900, 945, 565), QSize(10, 30), QRect(1920, 0, 1280, 1024),
       QRect(2255, 459, 945, 565)},
      // Large enough: the window keeps its size and its place.
      {"1920x1080", QRect(487, 257, 945, 565), QSize(10, 30), QRect(0, 0, 1920, 1080), QRect(487, 257, 945, 565)},
      // Smaller than the layout's least size: the least size shrinks with the area.
      {"tiny", QRect(-100, -100, 945, 565), QSize(10, 30), QRect(0, 0, 300, 200), QRect(0, 0, 300, 200)},
  };
  for (const Case& c : cases) {
    const TReachablePlace place = FittedPlace(c.frame, c.frameExtra, layoutMinimum, c.area);
    const QRect frame(place.FrameTopLeft, place.Size + c.frameExtra);
    EXPECT_EQ(frame, c.fitted) << c.screen;
    EXPECT_TRUE(c.area.contains(frame)) << c.screen;
    EXPECT_LE(place.MinimumSize.width() + c.frameExtra.width(), c.area.width()) << c.screen;
    EXPECT_LE(place.MinimumSize.height() + c.frameExtra.height(), c.area.height()) << c.screen;
    if (c.area.width() >= 800) {
      EXPECT_EQ(place.MinimumSize, layoutMinimum) << c.screen;
    }
  }
}

TEST_F(ReportWindowReachTest, TheWindowLiesWithinTheScreenAndComesBackWhenMovedOff) {
  ShowWindow();
  const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
  ASSERT_LT(area.width(), 935);  // the offscreen screen is 800 x 600
  EXPECT_TRUE(area.contains(form->frameGeometry()))
      << form->frameGeometry().x() << "," << form->frameGeometry().y() << " " << form->frameGeometry().width() << "x"
      << form->frameGeometry().height();
  EXPECT_LE(form->minimumWidth(), area.width());
  // The editor and its scroll bar lie within the screen too.
  form->findChild<QTabWidget*>("TntPageControlReports")->setCurrentIndex(1);
  auto* editor = form->findChild<QTextEdit*>("TntRichEditEditor");
  ASSERT_TRUE(WaitFor([editor] { return editor->isVisible(); }));
  QScrollBar* bar = editor->verticalScrollBar();
  EXPECT_TRUE(area.contains(QRect(bar->mapToGlobal(QPoint(0, 0)), bar->size())));

  form->hide();
  form->move(-900, -700);
  form->show();
  ASSERT_TRUE(WaitFor([this] { return form->isVisible(); }));
  EXPECT_TRUE(area.contains(form->frameGeometry())) << form->frameGeometry().x() << "," << form->frameGeometry().y();
}

// The report window in a process of its own, on an offscreen screen of `width` x
// `height` at `scale`: what it printed, by name ("area", "frame", "editor").
std::map<std::string, QRect> PlaceOnScreen(const TempFolder& folder, int width, int height, const char* scale) {
  const std::string config = folder.Write(
      "screen.json", "{\"screens\": [{\"name\": \"small\", \"x\": 0, \"y\": 0, \"width\": " + std::to_string(width) +
                         ", \"height\": " + std::to_string(height) + ", \"logicalDpi\": 96, \"dpr\": 1}]}");
  const tallyvane::test_support::TProgramRun run =
      tallyvane::test_support::RunProgram({TALLYVANE_REPORT_WINDOW_PLACE, folder.Path(), "-platform",
                                           "offscreen:configfile=" + config},
                                          folder.Path(), {std::string("QT_SCALE_FACTOR=") + scale});
  std::map<std::string, QRect> places;
  if (run.Status != 0) return places;
  std::istringstream lines(run.Output);
  std::string name;
  int x = 0, y = 0, w = 0, h = 0;
  while (lines >> name >> x >> y >> w >> h) places[name] = QRect(x, y, w, h);
  return places;
}

TEST_F(ReportWindowReachTest, TheWindowFitsSmallAndScaledScreens) {
  struct Case {
    int width;
    int height;
    const char* scale;
    int areaWidth;  // in the window's coordinates
  };
  const Case cases[] = {{800, 600, "1", 800}, {1280, 1024, "1.5", 853}, {1920, 1200, "1", 1920}};
  for (const Case& c : cases) {
    const std::string screen = std::to_string(c.width) + "x" + std::to_string(c.height) + " at " + c.scale;
    std::map<std::string, QRect> places = PlaceOnScreen(dir, c.width, c.height, c.scale);
    ASSERT_EQ(places.size(), 3u) << screen;
    const QRect area = places["area"];
    EXPECT_EQ(area.width(), c.areaWidth) << screen;
    EXPECT_TRUE(area.contains(places["frame"])) << screen;
    EXPECT_TRUE(area.contains(places["editor"])) << screen;
    // Where the screen holds it, the window keeps its size.
    if (c.areaWidth >= 960) {
      EXPECT_EQ(places["frame"].width(), 935 + 4) << screen;  // the offscreen frame: 2 pixels a side
    }
  }
}

}  // namespace
}  // namespace tallyvane::reports
