// The main window's commands: the one table of actions and the menus, tool bar and tray
// menu that point at it; the commands' effects; the owner-drawn tray menu; the About
// window.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSystemTrayIcon>
#include <QToolBar>
#include <QToolButton>
#include <QUrl>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "desktop/commands.h"
#include "desktop/form_about.h"
#include "desktop/form_menu.h"
#include "desktop/program.h"
#include "desktop/tray_menu.h"
#include "foundation/messages.h"
#include "foundation/report_constants.h"
#include "foundation/version.h"
#include "reports/form_reports.h"
#include "tests/desktop/desktop_fixture.h"

namespace tallyvane::desktop::test_support {
namespace {

namespace fs = std::filesystem;

// Only the first tick would collect: these tests never let it come.
constexpr TFormMenuTimings NoTick{3600000, 0, 3600000, 3600000};

std::string Ini(const std::string& system) { return "[System]\r\n" + system + "[Server]\r\nServerEnable=0\r\n"; }

class CommandsTest : public DesktopTest {
 protected:
  std::unique_ptr<TFormMenu> form;
  std::vector<QUrl> opened;
  int endRequests = 0;

  void SetUp() override {
    DesktopTest::SetUp();
    SetOpenUrlHook([this](const QUrl& url) {
      opened.push_back(url);
      return true;
    });
    Hooks().RequestProgramEnd = [this] { ++endRequests; };
  }
  void TearDown() override {
    form.reset();
    SetOpenUrlHook(nullptr);
    DesktopTest::TearDown();
  }
  TFormMenu& Create(const std::string& system = "WindowWidth=900\r\nWindowHeight=600\r\n") {
    MakeInstall(Ini(system));
    form = std::make_unique<TFormMenu>(NoTick);
    return *form;
  }
  QAction* Action(const char* name) const { return form->findChild<QAction*>(name); }
  QWidget* Panel() const { return form->findChild<QWidget*>("TntPanel"); }
};

// Item texts of a menu, "-" for a separator.
std::vector<std::string> Items(const QMenu* menu) {
  std::vector<std::string> items;
  for (const QAction* action : menu->actions()) {
    items.push_back(action->isSeparator() ? "-" : action->text().toStdString());
  }
  return items;
}

struct ExpectedAction {
  const char* name;
  const char* caption;
  const char* shortcut;
  bool checked;
};

// Written out here apart from the program's table, so that a wrong entry there shows.
const ExpectedAction ExpectedActions[] = {
    {"ActionRefresh", "Refresh", "Ctrl+R", false},
    {"ActionSave", "Save", "Ctrl+S", false},
    {"ActionClose", "Close", "Ctrl+Alt+Q", false},
    {"ActionFunctionBar", "Function Bar", "F7", true},
    {"ActionShowAllSoftwares", "All &Software", "", false},
    {"ActionShowAllHardwares", "All &Hardware", "", false},
    {"ActionResolution", "Resolution", "", false},
    {"Action800X600", "800X600", "", false},
    {"Action1024X768", "1024X768", "", false},
    {"ActionReports", "Reporting", "", false},
    {"ActionGeneralOptions", "General", "", false},
    {"ActionBrimletHelp", "Tallyvane Help", "F12", false},
    {"ActionMarnoxHomePage", "Marnox Home Page", "F11", false},
    {"ActionQAPage", "FAQ Page", "F10", false},
    {"ActionAbout", "About...", "F9", false},
};

TEST_F(CommandsTest, EachActionCarriesItsTableEntry) {
  Create();
  ASSERT_EQ(FormMenuActions().size(), std::size(ExpectedActions));
  for (size_t i = 0; i < FormMenuActions().size(); ++i) {
    const TActionEntry& entry = FormMenuActions()[i];
    const ExpectedAction& expected = ExpectedActions[i];
    SCOPED_TRACE(expected.name);
    EXPECT_STREQ(entry.Name, expected.name);
    QAction* action = Action(expected.name);
    ASSERT_NE(action, nullptr);
    EXPECT_EQ(action->iconText(), expected.caption);
    EXPECT_EQ(action->text(), entry.MenuCaption);
    EXPECT_EQ(action->toolTip(), entry.Hint);
    EXPECT_EQ(action->shortcut(), QKeySequence(expected.shortcut));
    EXPECT_EQ(action->isCheckable(), expected.checked);
    EXPECT_EQ(action->isChecked(), expected.checked);
    EXPECT_EQ(action->icon().isNull(), *entry.Picture == '\0');
  }
  // The FAQ hint shows a single "&".
  EXPECT_EQ(Action("ActionQAPage")->toolTip(), "Open the Q&A web page...");
}

TEST_F(CommandsTest, MenuBarHoldsTheFourMenus) {
  Create();
  auto* bar = form->findChild<QMenuBar*>("ActionMainMenuBar");
  ASSERT_NE(bar, nullptr);
  std::vector<std::string> titles;
  std::vector<std::vector<std::string>> menus;
  for (const QAction* entry : bar->actions()) {
    titles.push_back(entry->text().toStdString());
    ASSERT_NE(entry->menu(), nullptr);
    menus.push_back(Items(entry->menu()));
  }
  EXPECT_EQ(titles, (std::vector<std::string>{"&Inventory", "&View", "&Options", "&Help"}));
  ASSERT_EQ(menus.size(), 4u);
  EXPECT_EQ(menus[0], (std::vector<std::string>{"&Refresh", "&Save", "-", "&Close"}));
  EXPECT_EQ(menus[1], (std::vector<std::string>{"Function Bar", "-", "All &Software", "All &Hardware", "-",
                                                "&Resolution"}));
  EXPECT_EQ(menus[2], (std::vector<std::string>{"&Reporting", "&General"}));
  EXPECT_EQ(menus[3], (std::vector<std::string>{"&Tallyvane Help", "-", "&Marnox Home Page", "&FAQ Page", "-",
                                                "&About..."}));
  ASSERT_NE(Action("ActionResolution")->menu(), nullptr);
  EXPECT_EQ(Items(Action("ActionResolution")->menu()), (std::vector<std::string>{"&800X600", "&1024X768"}));
  // The items are the commands themselves.
  EXPECT_EQ(bar->actions()[0]->menu()->actions()[0], Action("ActionRefresh"));
}

TEST_F(CommandsTest, ToolBarShowsItsButtonsWithCaptionsUnderPictures) {
  Create();
  auto* bar = form->findChild<QToolBar*>("ToolBarFunction");
  ASSERT_NE(bar, nullptr);
  std::vector<std::string> buttons;
  for (const QAction* action : bar->actions()) {
    buttons.push_back(action->isSeparator() ? "-" : action->objectName().toStdString());
  }
  EXPECT_EQ(buttons, (std::vector<std::string>{"-", "ActionRefresh", "ActionSave", "-", "ActionShowAllSoftwares",
                                               "ActionShowAllHardwares", "-", "ActionReports",
                                               "ActionGeneralOptions", "-"}));
  EXPECT_EQ(bar->iconSize(), QSize(32, 32));
  EXPECT_EQ(bar->toolButtonStyle(), Qt::ToolButtonTextUnderIcon);
  auto* refresh = qobject_cast<QToolButton*>(bar->widgetForAction(Action("ActionRefresh")));
  ASSERT_NE(refresh, nullptr);
  EXPECT_EQ(refresh->text(), "Refresh");
  EXPECT_GE(refresh->minimumWidth(), 73);
}

TEST_F(CommandsTest, FunctionBarTogglesThePanelItsCheckAndTheSetting) {
  Create();
  QAction* toggle = Action("ActionFunctionBar");
  ASSERT_FALSE(Panel()->isHidden());

  toggle->trigger();
  EXPECT_TRUE(Panel()->isHidden());
  EXPECT_FALSE(toggle->isChecked());
  EXPECT_FALSE(Settings.ShowFunctionBar);

  toggle->trigger();
  EXPECT_FALSE(Panel()->isHidden());
  EXPECT_TRUE(toggle->isChecked());
  EXPECT_TRUE(Settings.ShowFunctionBar);

  // Hidden at the end: the setting is written back ...
  toggle->trigger();
  form.reset();
  EXPECT_NE(tallyvane::test_support::ReadFile(Install() + "/conf/SysInit.ini").find("ShowFunctionBar=0"), std::string::npos);
  // ... and the next start shows the panel anyway.
  form = std::make_unique<TFormMenu>(NoTick);
  EXPECT_FALSE(Settings.ShowFunctionBar);
  EXPECT_FALSE(Panel()->isHidden());
  EXPECT_TRUE(Action("ActionFunctionBar")->isChecked());
}

struct CloseCase {
  const char* name;
  bool documentExists;
  bool answer;
};

class CloseCommandTest : public CommandsTest, public ::testing::WithParamInterface<CloseCase> {};

TEST_P(CloseCommandTest, AsksEveryTimeSavesOnYesAndEndsTheProgram) {
  const CloseCase& c = GetParam();
  Create();
  if (c.documentExists) tallyvane::test_support::WriteFile(TodayDocument(), "kept");
  std::vector<QString> questions;
  form->SetQuestionHook([&](const QString& question) {
    questions.push_back(question);
    return c.answer;
  });

  // From the tray, as the user would.
  form->TrayMenu()->findChild<QAction*>("TrayExit")->trigger();

  ASSERT_EQ(questions.size(), 1u);
  EXPECT_EQ(questions[0], MsgSaveBeforeExit);
  EXPECT_EQ(endRequests, 1);
  if (c.answer) {
    EXPECT_TRUE(fs::exists(TodayDocument()));
    EXPECT_NE(tallyvane::test_support::ReadFile(TodayDocument()), "kept");
  } else {
    EXPECT_EQ(fs::exists(TodayDocument()), c.documentExists);
  }
  // The window's close that the program's end brings does not ask again.
  form->close();
  EXPECT_EQ(questions.size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Answers, CloseCommandTest,
                         ::testing::Values(CloseCase{"YesWritesTodaysDocument", false, true},
                                           CloseCase{"YesRewritesAnExistingDocument", true, true},
                                           CloseCase{"NoWritesNothing", false, false},
                                           CloseCase{"NoKeepsTheExistingDocument", true, false}),
                         [](const ::testing::TestParamInfo<CloseCase>& info) { return std::string(info.param.name); });

TEST_F(CommandsTest, SaveWritesTodaysDocument) {
  Create();
  ASSERT_FALSE(fs::exists(TodayDocument()));
  Action("ActionSave")->trigger();
  EXPECT_TRUE(fs::exists(TodayDocument()));
}

TEST_F(CommandsTest, HelpHomePageAndFaqOpenTheirAddressesThroughTheHook) {
  Create();
  const QUrl help = QUrl::fromLocalFile(QString::fromStdString(Paths.HelpFileName));
  ASSERT_TRUE(QString::fromStdString(Paths.HelpFileName).endsWith("/help/Tallyvane.html"));
  struct Case {
    const char* action;
    const char* trayItem;
    QUrl url;
  };
  const Case cases[] = {
      {"ActionBrimletHelp", "TrayHelp", help},
      {"ActionMarnoxHomePage", "MarnoxHomePage", QUrl(HomePageAddress)},
      {"ActionQAPage", "QuestionsAnswersPage", QUrl(FaqPageAddress)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.action);
    opened.clear();
    Action(c.action)->trigger();
    form->TrayMenu()->findChild<QAction*>(c.trayItem)->trigger();
    EXPECT_EQ(opened, (std::vector<QUrl>{c.url, c.url}));
  }
  EXPECT_TRUE(boxes.empty());
}

// The default install folder is "..", seen from bin/: the help file's address must still
// name the file wherever the desktop's opener runs.
TEST_F(CommandsTest, HelpFromARelativeInstallFolderOpensTheAbsoluteAddress) {
  Create();
  const std::string before = fs::current_path();
  fs::current_path(Install() + "/bin");
  Paths.HelpFileName = "../help/Tallyvane.html";
  opened.clear();
  Action("ActionBrimletHelp")->trigger();
  fs::current_path(before);
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_TRUE(opened[0].isLocalFile());
  EXPECT_EQ(opened[0].toLocalFile().toStdString(), fs::canonical(Install() + "/help/Tallyvane.html").string());
}

TEST_F(CommandsTest, FailuresToOpenReportNothingAndAMissingHelpFileOpensNothing) {
  Create();
  SetOpenUrlHook([this](const QUrl& url) {
    opened.push_back(url);
    return false;
  });
  Action("ActionMarnoxHomePage")->trigger();
  Paths.HelpFileName.clear();
  Action("ActionBrimletHelp")->trigger();
  EXPECT_EQ(opened, (std::vector<QUrl>{QUrl(HomePageAddress)}));
  EXPECT_TRUE(boxes.empty());
  EXPECT_TRUE(form->StatusText().isEmpty());
}

TEST_F(CommandsTest, WindowSizeCommandsAndFrames) {
  Create();
  Action("Action800X600")->trigger();
  EXPECT_EQ(form->size(), QSize(800, 600));
  Action("Action1024X768")->trigger();
  EXPECT_EQ(form->size(), QSize(1024, 768));
  Action("ActionResolution")->trigger();
  EXPECT_EQ(form->size(), QSize(1024, 768));

  Action("ActionShowAllHardwares")->trigger();
  EXPECT_FALSE(form->findChild<QWidget*>("FrameHardwareInformation")->isHidden());
  EXPECT_TRUE(form->findChild<QWidget*>("FrameGeneralInformation")->isHidden());
  Action("ActionShowAllSoftwares")->trigger();
  EXPECT_FALSE(form->findChild<QWidget*>("FrameSoftwareInformation")->isHidden());
  EXPECT_TRUE(form->findChild<QWidget*>("FrameHardwareInformation")->isHidden());
}

TEST_F(CommandsTest, ReportingOpensTheReportWindowOnceModelessOverTheMainWindow) {
  Create();
  EXPECT_EQ(form->FormReports(), nullptr);
  Action("ActionReports")->trigger();
  reports::TFormReports* window = form->FormReports();
  ASSERT_NE(window, nullptr);
  EXPECT_TRUE(window->isVisible());
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
  // Its boxes and dialogs must come above it: it is the main window's, not stay-on-top.
  EXPECT_FALSE(window->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
  EXPECT_EQ(window->parentWidget(), form.get());
  window->activateWindow();
  ASSERT_TRUE(ProcessUntil([&] { return QApplication::activeWindow() == window; }));
  EXPECT_EQ(MessageBoxParent(), window);
  window->close();  // closing only hides it
  EXPECT_FALSE(window->isVisible());
  Action("ActionReports")->trigger();
  EXPECT_EQ(form->FormReports(), window);
  EXPECT_TRUE(window->isVisible());
  EXPECT_EQ(form->findChildren<reports::TFormReports*>().size(), 1);
}

TEST_F(CommandsTest, GeneralOpensTheOptionsDialogOnceAndLeavesTheWindowUsable) {
  Create();
  Action("ActionGeneralOptions")->trigger();
  auto* dialog = QApplication::activeModalWidget();
  EXPECT_EQ(dialog, nullptr);  // modeless: the main window stays usable
  const auto dialogs = form->findChildren<QDialog*>("FormSettings");
  ASSERT_EQ(dialogs.size(), 1);
  EXPECT_TRUE(dialogs.first()->isVisible());
  dialogs.first()->hide();
  Action("ActionGeneralOptions")->trigger();
  EXPECT_EQ(form->findChildren<QDialog*>("FormSettings").size(), 1);  // the same dialog again
  EXPECT_TRUE(dialogs.first()->isVisible());
  EXPECT_TRUE(boxes.empty());
}

TEST_F(CommandsTest, TrayIconShowsHidesAndPopsUpItsMenu) {
  Create();
  QSystemTrayIcon* tray = form->TrayIcon();
  ASSERT_NE(tray, nullptr);
  EXPECT_EQ(tray->toolTip(), TrayTip);
  EXPECT_FALSE(tray->icon().isNull());

  form->hide();
  form->WMTrayNotify(QSystemTrayIcon::Trigger);
  EXPECT_FALSE(form->isVisible());
  form->WMTrayNotify(QSystemTrayIcon::DoubleClick);
  EXPECT_TRUE(form->isVisible());
  form->WMTrayNotify(QSystemTrayIcon::DoubleClick);
  EXPECT_TRUE(form->isVisible());

  // No tray here: Hide would leave no way back to the window, so it is disabled.
  ASSERT_FALSE(QSystemTrayIcon::isSystemTrayAvailable());
  QAction* hide = form->TrayMenu()->findChild<QAction*>("TrayHide");
  EXPECT_FALSE(hide->isEnabled());
  hide->trigger();
  form->TrayHideClick();
  EXPECT_TRUE(form->isVisible());
  // Show and a double click bring a minimised window back as it was.
  for (const auto& restore : std::vector<std::function<void()>>{
           [&] { form->TrayMenu()->findChild<QAction*>("TrayShow")->trigger(); },
           [&] { form->WMTrayNotify(QSystemTrayIcon::DoubleClick); }}) {
    form->showMinimized();
    ASSERT_TRUE(form->isMinimized());
    restore();
    EXPECT_FALSE(form->isMinimized());
    EXPECT_TRUE(form->isVisible());
  }

  form->WMTrayNotify(QSystemTrayIcon::Context);
  EXPECT_TRUE(form->TrayMenu()->isVisible());
  form->TrayMenu()->hide();
  // The same menu is the window's context menu.
  emit form->customContextMenuRequested(QPoint(10, 10));
  EXPECT_TRUE(form->TrayMenu()->isVisible());
  form->TrayMenu()->hide();
}

TEST_F(CommandsTest, TrayMenuHoldsItsItemsInOrder) {
  Create();
  TTrayPopupMenu* menu = form->TrayMenu();
  ASSERT_NE(menu, nullptr);
  EXPECT_EQ(menu->objectName(), "TntPopupMenuWin");
  std::vector<std::string> names;
  for (const QAction* action : menu->actions()) {
    names.push_back(action->isSeparator() ? "-" : action->objectName().toStdString() + "=" + action->text().toStdString());
  }
  EXPECT_EQ(names, (std::vector<std::string>{"TrayShow=Show", "TrayHide=Hide", "-", "TrayHelp=Tallyvane Help", "-",
                                             "MarnoxHomePage=Marnox Home Page", "QuestionsAnswersPage=FAQ Page", "-",
                                             "TrayAbout=About...", "-", "TrayExit=Close"}));
}

class TrayMenuPaintTest : public CommandsTest {
 protected:
  QImage Render(QAction* active, int height = 0) {
    TTrayPopupMenu* menu = form->TrayMenu();
    menu->setActiveAction(active);
    menu->ensurePolished();
    menu->resize(menu->sizeHint().width(), std::max(height, menu->sizeHint().height()));
    QImage image(menu->size(), QImage::Format_RGB32);
    image.fill(Qt::black);
    menu->render(&image);
    return image;
  }
};

TEST_F(TrayMenuPaintTest, SideBarIsGreenTwentyByOneHundredSeventy) {
  Create();
  TTrayPopupMenu* menu = form->TrayMenu();
  // Made taller than the bar, so that its lower end shows.
  const QImage image = Render(nullptr, 220);
  ASSERT_EQ(image.height(), 220);
  const QColor green(12, 194, 44);
  // The bar's corners are green (the white address text stays inside it, away from
  // its edges), and nothing right of it or below it is.
  for (const QPoint at : {QPoint(0, 0), QPoint(19, 0), QPoint(0, 169), QPoint(19, 169), QPoint(0, 160)}) {
    EXPECT_EQ(image.pixelColor(at), green) << at.x() << "," << at.y();
  }
  for (const QPoint at : {QPoint(20, 0), QPoint(20, 100), QPoint(0, 170), QPoint(10, 175)}) {
    EXPECT_NE(image.pixelColor(at), green) << at.x() << "," << at.y();
  }
  // The address is drawn in white inside the bar, above y = 155.
  int white = 0;
  for (int y = 0; y < 155; ++y) {
    for (int x = 2; x < 20; ++x) white += image.pixelColor(x, y) == QColor(Qt::white) ? 1 : 0;
  }
  EXPECT_GT(white, 20);
  for (int y = 156; y < 170; ++y) {
    for (int x = 0; x < 20; ++x) EXPECT_NE(image.pixelColor(x, y), QColor(Qt::white)) << x << "," << y;
  }
  // The Close item measures 20 pixels high.
  EXPECT_EQ(menu->actionGeometry(menu->findChild<QAction*>("TrayExit")).height(), TrayExitItemHeight);
  EXPECT_GE(menu->width(), TrayExitItemWidth);

  // At its natural height the bar runs down to the menu's lower edge or to 170.
  const QImage natural = Render(nullptr);
  const int bottom = std::min(natural.height(), TraySideBarHeight) - 1;
  EXPECT_EQ(natural.pixelColor(0, bottom), green);
  EXPECT_EQ(natural.pixelColor(19, bottom), green);
}

TEST_F(TrayMenuPaintTest, SelectedItemIsFilledFromX25InTheHighlightColour) {
  Create();
  TTrayPopupMenu* menu = form->TrayMenu();
  QAction* about = menu->findChild<QAction*>("TrayAbout");
  const QImage plain = Render(nullptr);
  const QImage hovered = Render(about);
  const QRect item = menu->actionGeometry(about);
  const QColor highlight = menu->palette().color(QPalette::Highlight);
  const QColor ground = menu->palette().color(QPalette::Window);
  ASSERT_NE(highlight, ground);
  const int y = item.top() + 1;
  EXPECT_EQ(hovered.pixelColor(TrayItemLeft, y), highlight);
  EXPECT_EQ(hovered.pixelColor(item.right(), y), highlight);
  EXPECT_EQ(hovered.pixelColor(TrayItemLeft - 1, y), ground);
  EXPECT_EQ(plain.pixelColor(TrayItemLeft, y), ground);
  // The text stays where it was: the first column holding text is the same.
  const auto firstTextColumn = [&](const QImage& image, const QColor& fill) {
    for (int x = TrayItemLeft; x <= item.right(); ++x) {
      for (int row = item.top(); row <= item.bottom(); ++row) {
        if (image.pixelColor(x, row) != fill) return x;
      }
    }
    return -1;
  };
  const int plainText = firstTextColumn(plain, ground);
  EXPECT_GE(plainText, TrayItemLeft);
  EXPECT_EQ(firstTextColumn(hovered, highlight), plainText);
  // Other items are not highlighted.
  const QRect show = menu->actionGeometry(menu->findChild<QAction*>("TrayHelp"));
  EXPECT_EQ(hovered.pixelColor(show.right(), show.top() + 1), ground);
}

TEST_F(CommandsTest, AboutWindowIsCreatedOnceAndKeptAfterOk) {
  Create();
  ASSERT_EQ(FormAbout, nullptr);
  Action("ActionAbout")->trigger();
  TFormAbout* about = FormAbout;
  ASSERT_NE(about, nullptr);
  EXPECT_TRUE(about->isVisible());
  EXPECT_EQ(about->windowTitle(), "About...");
  EXPECT_EQ(about->size(), QSize(484, 401));
  EXPECT_TRUE(about->windowFlags() & Qt::WindowStaysOnTopHint);
  EXPECT_FALSE(about->windowFlags() & Qt::WindowCloseButtonHint);
  EXPECT_FALSE(about->windowFlags() & Qt::WindowMinMaxButtonsHint);

  auto* panel = about->findChild<QWidget*>("TntPanel1");
  ASSERT_NE(panel, nullptr);
  EXPECT_EQ(panel->geometry(), QRect(0, 0, 484, 145));
  EXPECT_EQ(panel->palette().color(QPalette::Window), QColor(0xF3, 0xD2, 0xAD));
  auto* picture = about->findChild<QLabel*>("Image1");
  ASSERT_NE(picture, nullptr);
  EXPECT_FALSE(picture->pixmap().isNull());

  auto* memo = about->findChild<QPlainTextEdit*>("TntMemo1");
  ASSERT_NE(memo, nullptr);
  EXPECT_TRUE(memo->isReadOnly());
  EXPECT_EQ(memo->height(), 211);
  EXPECT_EQ(memo->geometry().bottom(), 400);
  EXPECT_EQ(memo->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
  const QString text = memo->toPlainText();
  // The program and its version as the main window's caption has them, then the rights notice.
  EXPECT_EQ(text.section('\n', 0, 0), QString("Marnox Tallyvane v") + TallyvaneVersion) << text.toStdString();
  EXPECT_TRUE(text.section('\n', 1).startsWith(ReportPageCopyright)) << text.toStdString();
  EXPECT_TRUE(text.contains("TALLYVANE END-USER LICENCE"));
  EXPECT_TRUE(text.contains("without warranty"));

  auto* ok = about->findChild<QPushButton*>("TntButtonOK");
  ASSERT_NE(ok, nullptr);
  EXPECT_EQ(ok->text(), "OK");
  EXPECT_EQ(ok->size(), QSize(75, 25));
  EXPECT_GT(ok->y(), 145);
  EXPECT_LT(ok->geometry().bottom(), memo->y());
  ok->click();
  EXPECT_FALSE(about->isVisible());
  EXPECT_EQ(FormAbout, about);

  // The tray's About and the shortcut's command show the same window again.
  form->TrayMenu()->findChild<QAction*>("TrayAbout")->trigger();
  EXPECT_EQ(FormAbout, about);
  EXPECT_TRUE(about->isVisible());
  about->close();
  EXPECT_FALSE(about->isVisible());
  EXPECT_EQ(form->findChildren<TFormAbout*>().size(), 1);
}

}  // namespace
}  // namespace tallyvane::desktop::test_support
