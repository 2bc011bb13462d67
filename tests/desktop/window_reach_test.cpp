// What keeps the main window within the user's reach: its place on a screen smaller than
// its saved size, a tray whose host goes away, a second start while it is hidden, the
// tool-bar animation found beside the program, the tray menu's disabled items and side
// bar, and data shown as plain text.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QGuiApplication>
#include <QImage>
#include <QLayout>
#include <QLabel>
#include <QMessageBox>
#include <QMovie>
#include <QScreen>
#include <QStatusBar>
#include <QSystemTrayIcon>
#include <QTimer>

#include <algorithm>
#include <map>
#include <vector>
#include <filesystem>
#include <memory>
#include <string>

#include "core/base/daily_log.h"
#include "desktop/form_menu.h"
#include "desktop/program.h"
#include "desktop/single_instance.h"
#include "desktop/splash.h"
#include "desktop/tray_menu.h"
#include "foundation/messages.h"
#include "reports/window_place.h"
#include "tests/desktop/desktop_fixture.h"

namespace tallyvane::desktop::test_support {
namespace {

namespace fs = std::filesystem;

// Only the first tick would collect: these tests let it come only where they say.
constexpr TFormMenuTimings NoTick{3600000, 0, 3600000, 3600000};
constexpr TFormMenuTimings QuickTick{50, 50, 3600000, 100};

std::string Ini(const std::string& system) {
  return "[System]\r\nAutoSaveConfig=0\r\n" + system + "[Server]\r\nServerEnable=0\r\n";
}

class WindowReachTest : public DesktopTest {
 protected:
  std::unique_ptr<TFormMenu> form;
  bool trayThere = true;

  void TearDown() override {
    form.reset();
    DesktopTest::TearDown();
  }
  TFormMenu& Create(const std::string& system, const TFormMenuTimings& timings = NoTick) {
    MakeInstall(Ini(system));
    form = std::make_unique<TFormMenu>(timings);
    return *form;
  }
  // A tray this test switches on and off, looked at every 10 ms.
  void FakeTray() {
    form->SetTrayAvailableCheck([this] { return trayThere; });
    form->findChild<QTimer*>("TimerTrayProbe")->setInterval(10);
  }
  QAction* TrayItem(const char* name) const { return form->TrayMenu()->findChild<QAction*>(name); }
};

QRect Available() { return QGuiApplication::primaryScreen()->availableGeometry(); }

// --- the place on the screen ------------------------------------------------------------

class SavedSizeTest : public WindowReachTest, public ::testing::WithParamInterface<QSize> {};

TEST_P(SavedSizeTest, FrameCornerStaysOnTheScreenAndTheSavedSizeStays) {
  const QSize saved = GetParam();
  Create("WindowWidth=" + std::to_string(saved.width()) + "\r\nWindowHeight=" + std::to_string(saved.height()) + "\r\n");
  form->show();
  ASSERT_TRUE(ProcessUntil([this] { return form->isVisible(); }));

  const QRect area = Available();
  EXPECT_TRUE(area.contains(form->frameGeometry().topLeft()))
      << form->frameGeometry().x() << "," << form->frameGeometry().y();
  EXPECT_EQ(form->size(), saved);
  // The minimum the user can shrink it to fits the screen.
  EXPECT_LE(form->minimumWidth(), area.width());
  EXPECT_LE(form->minimumHeight(), area.height());

  form.reset();
  const std::string ini = tallyvane::test_support::ReadFile(Install() + "/conf/SysInit.ini");
  EXPECT_NE(ini.find("WindowWidth=" + std::to_string(saved.width()) + "\r\n"), std::string::npos) << ini;
  EXPECT_NE(ini.find("WindowHeight=" + std::to_string(saved.height()) + "\r\n"), std::string::npos) << ini;
}

// The offscreen screen is 800 x 600: wider, taller and both, and one that fits.
INSTANTIATE_TEST_SUITE_P(Sizes, SavedSizeTest,
                         ::testing::Values(QSize(1600, 1200), QSize(2400, 500), QSize(780, 1900), QSize(700, 500)),
                         [](const ::testing::TestParamInfo<QSize>& info) {
                           return std::to_string(info.param.width()) + "x" + std::to_string(info.param.height());
                         });

// Screens smaller than the window's least size too: scale 2 on 1024 x 768 leaves 512 x 384.
TEST_F(WindowReachTest, ThePlaceAndTheLeastSizeFitEveryScreen) {
  Create("WindowWidth=700\r\nWindowHeight=500\r\n");
  const QSize layoutMinimum = form->layout()->minimumSize();
  ASSERT_GT(layoutMinimum.width(), 512);  // the status text's panel alone is 600 wide
  struct Case {
    QRect frame;
    QSize frameExtra;
    QRect area;
    QPoint corner;
  };
  const Case cases[] = {
      // Centred on a smaller screen: the frame's corner was above and left of it.
      {QRect(-260, -100, 1540, 968), QSize(0, 0), QRect(0, 0, 1024, 768), QPoint(0, 0)},
      {QRect(-260, -100, 1540, 968), QSize(10, 30), QRect(0, 0, 512, 384), QPoint(0, 0)},
      // A panel at the top and one at the left: the area starts there.
      {QRect(-5, 3, 900, 700), QSize(10, 30), QRect(48, 32, 976, 736), QPoint(48, 32)},
      // A second monitor right of the first, and a place past its far corner.
      {QRect(3500, 2000, 900, 700), QSize(0, 0), QRect(1920, 0, 1280, 1024), QPoint(3199, 1023)},
      // Inside already: it stays.
      {QRect(100, 80, 700, 500), QSize(10, 30), QRect(0, 0, 1920, 1080), QPoint(100, 80)},
  };
  for (const Case& c : cases) {
    const reports::TReachablePlace place = reports::ReachablePlace(c.frame, c.frameExtra, layoutMinimum, c.area);
    EXPECT_EQ(place.FrameTopLeft, c.corner) << c.area.width() << "x" << c.area.height();
    EXPECT_TRUE(c.area.contains(place.FrameTopLeft));
    EXPECT_LE(place.MinimumSize.width() + c.frameExtra.width(), c.area.width());
    EXPECT_LE(place.MinimumSize.height() + c.frameExtra.height(), c.area.height());
    // Where the screen holds the layout's minimum, that minimum stays.
    if (c.area.width() >= 976) {
      EXPECT_EQ(place.MinimumSize.width(), layoutMinimum.width());
    }
    if (c.area.width() == 512) {
      EXPECT_EQ(place.MinimumSize.width(), 502);
    }
  }
}

TEST_F(WindowReachTest, AWindowMovedOffTheScreenComesBackWhenShown) {
  Create("WindowWidth=700\r\nWindowHeight=500\r\n");
  form->move(-900, -700);
  form->show();
  ASSERT_TRUE(ProcessUntil([this] { return form->isVisible(); }));
  EXPECT_TRUE(Available().contains(form->frameGeometry().topLeft()))
      << form->frameGeometry().x() << "," << form->frameGeometry().y();
}

// --- the tray and the hidden window -----------------------------------------------------

TEST_F(WindowReachTest, TrayHostGoingAwayShowsTheHiddenWindowAgain) {
  Create("WindowWidth=700\r\nWindowHeight=500\r\n");
  FakeTray();
  ASSERT_TRUE(form->TrayIcon()->isVisible());
  ASSERT_TRUE(TrayItem("TrayHide")->isEnabled());
  form->show();
  TrayItem("TrayHide")->trigger();
  ASSERT_TRUE(form->isHidden());
  // Hidden while the tray is there: it stays hidden.
  QTimer wait;
  wait.start(100);
  ASSERT_TRUE(ProcessUntil([&] { return wait.remainingTime() == 0; }));
  EXPECT_TRUE(form->isHidden());

  trayThere = false;
  ASSERT_TRUE(ProcessUntil([this] { return form->isVisible(); }));
  EXPECT_FALSE(form->TrayIcon()->isVisible());
  EXPECT_FALSE(TrayItem("TrayHide")->isEnabled());
  EXPECT_NE(LogText().find(MsgTrayGone), std::string::npos) << LogText();

  // A tray that comes back gets the icon again, and Hide with it.
  trayThere = true;
  ASSERT_TRUE(ProcessUntil([this] { return form->TrayIcon()->isVisible(); }));
  EXPECT_TRUE(TrayItem("TrayHide")->isEnabled());
  EXPECT_TRUE(boxes.empty());
}

TEST_F(WindowReachTest, AWindowNotShownYetIsLeftToTheStartWhenThereIsNoTray) {
  // During the splash the window is not shown yet: a missing tray does not show it early.
  Create("WindowWidth=700\r\nWindowHeight=500\r\n");
  trayThere = false;
  FakeTray();
  QTimer wait;
  wait.start(150);
  ASSERT_TRUE(ProcessUntil([&] { return wait.remainingTime() == 0; }));
  EXPECT_TRUE(form->isHidden());
  EXPECT_EQ(LogText().find(MsgTrayGone), std::string::npos);
}

TEST_F(WindowReachTest, ASecondStartWhileHiddenBringsTheFirstWindowBack) {
  Create("WindowWidth=700\r\nWindowHeight=500\r\n");
  FakeTray();
  TSingleInstanceGuard first;
  ASSERT_TRUE(AcquireSingleInstance(first));
  ASSERT_TRUE(first.Held());
  ASSERT_TRUE(ShowOnSecondStart(first, *form));
  form->show();
  form->TrayHideClick();
  ASSERT_TRUE(form->isHidden());

  TSingleInstanceGuard second;
  EXPECT_FALSE(AcquireSingleInstance(second));
  // The second start still says why it ends.
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].second, ErrAlreadyStarted);
  EXPECT_TRUE(ProcessUntil([this] { return form->isVisible(); }));
  // A minimised window comes back too.
  form->showMinimized();
  ASSERT_TRUE(form->isMinimized());
  TSingleInstanceGuard third;
  EXPECT_FALSE(AcquireSingleInstance(third));
  EXPECT_TRUE(ProcessUntil([this] { return !form->isMinimized(); }));

  // Once the first has ended, its socket is gone with it.
  const std::string socket = ShowRequestSocketPath(first.LockPath());
  ASSERT_TRUE(fs::is_socket(socket));
  first.Release();
  EXPECT_FALSE(fs::exists(socket));
}

// --- the tool-bar animation --------------------------------------------------------------

fs::path AnimationAsset() { return fs::path(TALLYVANE_FIXTURES) / "../../assets/desktop/marnox.gif"; }

TEST_F(WindowReachTest, AnimationIsFoundBesideTheProgramWhenTheInstallFolderHasNoBin) {
  Create("WindowWidth=700\r\nWindowHeight=500\r\n");
  // A user's own install folder: no bin/.
  fs::remove_all(Install() + "/bin");
  const fs::path program = dir / "opt/bin";
  fs::create_directories(program);
  fs::copy_file(AnimationAsset(), program / AnimationFileName);
  form->SetProgramFolder(QString::fromStdString(program.string()));
  form->show();

  auto* label = form->findChild<QLabel*>("Animate");
  ASSERT_NE(label, nullptr);
  ASSERT_NE(label->movie(), nullptr);
  EXPECT_EQ(label->movie()->fileName().toStdString(), (program / AnimationFileName).string());
  EXPECT_TRUE(label->movie()->isValid());
  EXPECT_TRUE(ProcessUntil([label] { return label->movie()->currentFrameNumber() > 0; }));
}

TEST_F(WindowReachTest, AnimationFileIsLookedForBesideTheProgramThenUnderTheInstallFolder) {
  const fs::path program = dir / "program";
  const fs::path install = dir / "user-install";
  struct Case {
    const char* name;
    bool inProgram;
    bool inInstall;
    std::string expected;
  };
  const Case cases[] = {
      {"both", true, true, (program / AnimationFileName).string()},
      {"program only", true, false, (program / AnimationFileName).string()},
      {"install only", false, true, (install / "bin" / AnimationFileName).string()},
      {"neither", false, false, ""},
  };
  for (const Case& c : cases) {
    fs::remove_all(program);
    fs::remove_all(install);
    fs::create_directories(program);
    fs::create_directories(install / "bin");
    if (c.inProgram) fs::copy_file(AnimationAsset(), program / AnimationFileName);
    if (c.inInstall) fs::copy_file(AnimationAsset(), install / "bin" / AnimationFileName);
    EXPECT_EQ(FindAnimationFile(QString::fromStdString(program.string()), QString::fromStdString(install.string()))
                  .toStdString(),
              c.expected)
        << c.name;
  }
  // A folder in the file's place is no animation.
  fs::remove_all(program);
  fs::create_directories(program / AnimationFileName);
  EXPECT_EQ(FindAnimationFile(QString::fromStdString(program.string()), QString()).toStdString(), "");
}

// --- the tray menu's drawing -------------------------------------------------------------

QImage RenderTrayMenu(TTrayPopupMenu* menu, QAction* active) {
  menu->setActiveAction(active);
  menu->ensurePolished();
  menu->resize(menu->sizeHint());
  QImage image(menu->size(), QImage::Format_RGB32);
  image.fill(Qt::black);
  menu->render(&image);
  return image;
}

// The colours of an item's strip right of the side bar, most frequent first.
std::vector<QRgb> ItemColours(const QImage& image, const QRect& item) {
  std::map<QRgb, int> count;
  for (int y = item.top(); y <= item.bottom(); ++y) {
    for (int x = TrayItemLeft; x <= item.right(); ++x) ++count[image.pixel(x, y)];
  }
  std::vector<std::pair<int, QRgb>> order;
  for (const auto& [colour, n] : count) order.emplace_back(n, colour);
  std::sort(order.rbegin(), order.rend());
  std::vector<QRgb> colours;
  for (const auto& entry : order) colours.push_back(entry.second);
  return colours;
}

// The darkest colour in the item: its text's.
QColor TextColour(const QImage& image, const QRect& item) {
  QColor darkest = Qt::white;
  for (const QRgb colour : ItemColours(image, item)) {
    if (QColor(colour).lightness() < darkest.lightness()) darkest = QColor(colour);
  }
  return darkest;
}

TEST_F(WindowReachTest, ADisabledTrayItemIsDrawnDisabledAndNeverHighlighted) {
  Create("WindowWidth=700\r\nWindowHeight=500\r\n");
  trayThere = false;
  FakeTray();
  TTrayPopupMenu* menu = form->TrayMenu();
  QAction* show = TrayItem("TrayShow");
  QAction* hide = TrayItem("TrayHide");
  ASSERT_FALSE(hide->isEnabled());

  const QImage plain = RenderTrayMenu(menu, nullptr);
  const QColor enabledText = TextColour(plain, menu->actionGeometry(show));
  const QColor disabledText = TextColour(plain, menu->actionGeometry(hide));
  EXPECT_NE(enabledText, disabledText);
  // The disabled text is lighter: nearer the menu's ground than the enabled text.
  EXPECT_GT(disabledText.lightness(), enabledText.lightness());
  EXPECT_EQ(disabledText, menu->palette().color(QPalette::Disabled, QPalette::WindowText));

  // Under the pointer it stays on the menu colour: no highlight for what cannot be chosen.
  const QImage pointed = RenderTrayMenu(menu, hide);
  const QColor highlight = menu->palette().color(QPalette::Highlight);
  const std::vector<QRgb> colours = ItemColours(pointed, menu->actionGeometry(hide));
  EXPECT_EQ(QColor(colours.front()), menu->palette().color(QPalette::Window));
  EXPECT_EQ(std::count(colours.begin(), colours.end(), highlight.rgb()), 0);
  // An enabled item under the pointer is highlighted, as before.
  const QImage pointedShow = RenderTrayMenu(menu, show);
  EXPECT_EQ(QColor(ItemColours(pointedShow, menu->actionGeometry(show)).front()), highlight);
}

TEST_F(WindowReachTest, SideBarShowsTheWholeAddressInsideTheBar) {
  Create("WindowWidth=700\r\nWindowHeight=500\r\n");
  const QImage image = RenderTrayMenu(form->TrayMenu(), nullptr);
  int top = image.height();
  int bottom = -1;
  for (int y = 0; y < std::min(image.height(), TraySideBarHeight); ++y) {
    for (int x = 0; x < TraySideBarWidth; ++x) {
      if (QColor(image.pixel(x, y)).lightness() > 200) {
        top = std::min(top, y);
        bottom = std::max(bottom, y);
      }
    }
  }
  ASSERT_GE(bottom, 0) << "no address drawn";
  // It starts at y = 155 and ends before the bar's top edge: nothing of it is cut off.
  EXPECT_LE(bottom, TraySideBarTextBottom);
  EXPECT_GT(top, 0);
  // The address as a person reads it, and long enough to be the whole of it.
  EXPECT_EQ(SideBarAddressText().toStdString(), "www.example.com/tallyvane");
  EXPECT_GT(bottom - top, 100);
}

// --- data as plain text ------------------------------------------------------------------

TEST_F(WindowReachTest, AMessageBoxShowsItsTextAsPlainText) {
  const std::string texts[] = {"The report <u>und is missing.", std::string(ErrNetworkConnectionFail) + " : h<b>B</b>"};
  for (const std::string& text : texts) {
    const std::unique_ptr<QMessageBox> box = NewMessageBox(MessageBoxKind::Warning, text);
    EXPECT_EQ(box->textFormat(), Qt::PlainText);
    auto* label = box->findChild<QLabel*>("qt_msgbox_label");
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->textFormat(), Qt::PlainText);
    EXPECT_EQ(label->text().toStdString(), text);
  }
}

TEST_F(WindowReachTest, AHostNameWithMarkupIsShownAsItIsInEveryLabel) {
  tallyvane::test_support::WriteFile(dir / "root/proc/sys/kernel/hostname", "h<b>B</b>\n");
  tallyvane::test_support::WriteFile(dir / "root/etc/hosts", std::string(FixtureHostAddress) + " h<b>B</b>\n");
  Create("WindowWidth=700\r\nWindowHeight=500\r\n", QuickTick);
  form->show();
  auto* name = form->findChild<QLabel*>("TntLabelComputerName");
  ASSERT_NE(name, nullptr);
  ASSERT_TRUE(ProcessUntil([name] { return name->text() == "h<b>B</b>"; })) << name->text().toStdString();
  form->ShowStatusText("Saved <i>today</i>");
  EXPECT_EQ(form->StatusText().toStdString(), "Saved <i>today</i>");

  // Every label of the window and its frames takes its text as plain text.
  const QList<QLabel*> labels = form->findChildren<QLabel*>();
  ASSERT_GT(labels.size(), 10);
  for (const QLabel* label : labels) {
    EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->objectName().toStdString();
  }
  // As shown, the markup takes room: wider than the bare "hB".
  QLabel rich("hB");
  rich.setFont(name->font());
  EXPECT_GT(name->sizeHint().width(), rich.sizeHint().width());

  TSplash98Form splash;
  for (const QLabel* label : splash.findChildren<QLabel*>()) EXPECT_EQ(label->textFormat(), Qt::PlainText);
}

}  // namespace
}  // namespace tallyvane::desktop::test_support
