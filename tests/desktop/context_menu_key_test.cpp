// Shift+F10 opens a context menu wherever the Menu key opens one: in the main window and
// in the report window, which its Reporting command opens.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QTreeWidget>
#include <QWebEngineView>

#include <memory>
#include <string>
#include <vector>

#include "desktop/application.h"
#include "desktop/form_menu.h"
#include "desktop/tray_menu.h"
#include "reports/form_reports.h"
#include "tests/desktop/desktop_fixture.h"

namespace tallyvane::desktop::test_support {
namespace {

// Only the first tick would collect: these tests never let it come.
constexpr TFormMenuTimings NoTick{3600000, 0, 3600000, 3600000};

void PressKey(QWidget* widget, int key, Qt::KeyboardModifiers modifiers) {
  QKeyEvent press(QEvent::KeyPress, key, modifiers);
  QApplication::sendEvent(widget, &press);
  QKeyEvent release(QEvent::KeyRelease, key, modifiers);
  QApplication::sendEvent(widget, &release);
}

// A widget that records the context menu requests it gets.
class TRequestProbe : public QWidget {
 public:
  std::vector<QContextMenuEvent::Reason> reasons;
  std::vector<QPoint> places;

 protected:
  void contextMenuEvent(QContextMenuEvent* event) override {
    reasons.push_back(event->reason());
    places.push_back(event->pos());
    event->accept();
  }
};

struct KeyCase {
  const char* name;
  int key;
  Qt::KeyboardModifiers modifiers;
  bool opens;
};
const KeyCase KeyCases[] = {
    {"Shift+F10", Qt::Key_F10, Qt::ShiftModifier, true},
    {"F10", Qt::Key_F10, Qt::NoModifier, false},
    {"Ctrl+Shift+F10", Qt::Key_F10, Qt::ShiftModifier | Qt::ControlModifier, false},
    {"Shift+F9", Qt::Key_F9, Qt::ShiftModifier, false},
};

class ContextMenuKeyTest : public DesktopTest {
 protected:
  std::unique_ptr<TFormMenu> form;

  void TearDown() override {
    form.reset();
    DesktopTest::TearDown();
  }
  TFormMenu& Create() {
    MakeInstall("[System]\r\nWindowWidth=700\r\nWindowHeight=500\r\n[Server]\r\nServerEnable=0\r\n");
    form = std::make_unique<TFormMenu>(NoTick);
    form->show();
    EXPECT_TRUE(ProcessUntil([this] { return form->isVisible(); }));
    return *form;
  }
  // Presses each key on `widget` and expects `menu` shown for the ones that open it.
  void ExpectMenuByKeys(QWidget* widget, QMenu* menu) {
    for (const KeyCase& c : KeyCases) {
      ASSERT_FALSE(menu->isVisible()) << c.name;
      PressKey(widget, c.key, c.modifiers);
      if (c.opens) {
        EXPECT_TRUE(ProcessUntil([menu] { return menu->isVisible(); })) << c.name;
      } else {
        QCoreApplication::processEvents();
        EXPECT_FALSE(menu->isVisible()) << c.name;
      }
      menu->hide();
    }
  }
};

TEST_F(ContextMenuKeyTest, TheRequestIsTheMenuKeysAtTheWidgetsInputCursor) {
  TRequestProbe probe;
  probe.resize(120, 80);
  probe.show();
  PressKey(&probe, Qt::Key_F10, Qt::ShiftModifier);
  ASSERT_EQ(probe.reasons.size(), 1u);
  EXPECT_EQ(probe.reasons[0], QContextMenuEvent::Keyboard);
  EXPECT_EQ(probe.places[0], probe.inputMethodQuery(Qt::ImCursorRectangle).toRect().center());
  // Held down, the key repeats: one menu, not one per repeat.
  QKeyEvent repeated(QEvent::KeyPress, Qt::Key_F10, Qt::ShiftModifier, QString(), true);
  QApplication::sendEvent(&probe, &repeated);
  EXPECT_EQ(probe.reasons.size(), 1u);
  // A disabled widget opens no menu, as with the Menu key.
  probe.setEnabled(false);
  PressKey(&probe, Qt::Key_F10, Qt::ShiftModifier);
  EXPECT_EQ(probe.reasons.size(), 1u);
}

TEST_F(ContextMenuKeyTest, ShiftF10OnTheCategoryTreeOpensTheWindowsMenu) {
  Create();
  auto* tree = form->findChild<QTreeWidget*>("TntTreeView");
  ASSERT_NE(tree, nullptr);
  ExpectMenuByKeys(tree, form->TrayMenu());
}

TEST_F(ContextMenuKeyTest, ShiftF10OnTheReportListOpensItsMenu) {
  Create();
  form->ActionReportsExecute();
  auto* reportsWindow = form->findChild<reports::TFormReports*>("FormReports");
  ASSERT_NE(reportsWindow, nullptr);
  ASSERT_TRUE(ProcessUntil([reportsWindow] { return reportsWindow->isVisible(); }));
  auto* list = reportsWindow->findChild<QTreeWidget*>("ListViewReport");
  auto* menu = reportsWindow->findChild<QMenu*>("TntPopupMenuReport");
  ASSERT_NE(list, nullptr);
  ASSERT_NE(menu, nullptr);
  ExpectMenuByKeys(list, menu);
  // The menu is set for the selection as on a right click: a built-in report is neither
  // renamed nor deleted.
  list->setCurrentItem(list->topLevelItem(0));
  PressKey(list, Qt::Key_F10, Qt::ShiftModifier);
  ASSERT_TRUE(ProcessUntil([menu] { return menu->isVisible(); }));
  EXPECT_FALSE(reportsWindow->findChild<QAction*>("DeleteReport")->isEnabled());
  EXPECT_TRUE(reportsWindow->findChild<QAction*>("CopyReportAs")->isEnabled());
  menu->hide();
  // The browser view opens its menu from the keys themselves: they go on to it.
  auto* view = reportsWindow->findChild<QWebEngineView*>("WebBrowserReport");
  ASSERT_NE(view, nullptr);
  EXPECT_FALSE(RequestContextMenuByKeyboard(view));
  EXPECT_TRUE(boxes.empty());
}

}  // namespace
}  // namespace tallyvane::desktop::test_support
