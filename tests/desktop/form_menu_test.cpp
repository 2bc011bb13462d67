// The main window: its components, creation, first tick, server settings, close and
// destruction, the system font and the exception logger.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QApplication>
#include <QDeadlineTimer>
#include <QFont>
#include <QFontDatabase>
#include <QGroupBox>
#include <QLabel>
#include <QMouseEvent>
#include <QKeyEvent>
#include <QMenuBar>
#include <QProgressBar>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QThread>
#include <QStatusBar>
#include <QTabWidget>
#include <QTimer>
#include <QToolBar>
#include <QTreeWidget>

#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>

#include "core/base/daily_log.h"
#include "desktop/application.h"
#include "desktop/form_menu.h"
#include "desktop/splash.h"
#include "foundation/text.h"
#include "reports/form_reports.h"
#include "foundation/categories.h"
#include "foundation/messages.h"
#include "tests/desktop/desktop_fixture.h"
#include "tests/support/loopback_client.h"

namespace tallyvane::desktop::test_support {
namespace {

namespace fs = std::filesystem;

// Short intervals, so the start tick and the work after it finish within a test's wait. Only the
// third value is long: 3600000 ms, the interval TimerHouseKeep shows under the default timings.
constexpr TFormMenuTimings ShortTimings{50, 50, 3600000, 100};

// Each line in `system` and `server` must end in CRLF itself. For example,
// Ini("AutoSaveConfig=1\r\n") gives
// "[System]\r\nAutoSaveConfig=1\r\n[Server]\r\nServerEnable=0\r\n". The default server line keeps
// the listener off in every test that does not pass one.
std::string Ini(const std::string& system, const std::string& server = "ServerEnable=0\r\n") {
  return "[System]\r\n" + system + "[Server]\r\n" + server;
}

// A listener on an ephemeral loopback-free port, holding it so the window cannot.
class BusyPort {
 public:
  // Binding port 0 lets the kernel choose a free port, and getsockname reads the choice back. A
  // failed bind or listen throws, so a test never goes on with a port the object does not hold.
  BusyPort() {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    address.sin_port = 0;
    // The socket must listen, not just be bound, so the port counts as taken by a listener. One
    // pending connection is enough.
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd_, 1) != 0) {
      throw std::runtime_error("cannot hold a port");
    }
    // getsockname takes the buffer size in and gives the written size back, so it must start as
    // the size of the address.
    socklen_t length = sizeof address;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
    // The port comes back in network byte order; ntohs turns it into the host number that tests
    // put into the settings text.
    port_ = ntohs(address.sin_port);
  }
  // Closing frees the port. Tests that want a free port for the window let a BusyPort go out of
  // scope before they create the window.
  ~BusyPort() { ::close(fd_); }
  int Port() const { return port_; }

 private:
  int fd_ = -1;
  int port_ = 0;
};

// The window is owned here so each test builds it once with Create, and TearDown destroys it.
class FormMenuTest : public DesktopTest {
 protected:
  std::unique_ptr<TFormMenu> form;

  void TearDown() override {
    // The window is destroyed before the base fixture's teardown. Its destructor writes settings
    // and the log, so it must run while that fixture's state is still in place.
    form.reset();
    DesktopTest::TearDown();
  }
  // MakeInstall must run before the window is built, because the constructor reads the settings:
  // the saved size and server lines take effect at creation.
  TFormMenu& Create(const std::string& ini, const TFormMenuTimings& timings = ShortTimings) {
    MakeInstall(ini);
    form = std::make_unique<TFormMenu>(timings);
    return *form;
  }
  template <typename T>
  T* Find(const char* name) const {
    // findChild searches all descendants by object name and gives null when no widget of type T
    // has that name. Callers check it with ASSERT_NE before using the result.
    return form->findChild<T*>(name);
  }
  // The start message is logged last in the first tick, so tests wait on this until the whole
  // start has run.
  bool Started() const { return LogText().find(MsgApplicationStarts) != std::string::npos; }
};

// Each component is looked up by object name, so renaming a widget breaks these checks and any
// code that finds it the same way.
TEST_F(FormMenuTest, CreationBuildsEveryNamedComponent) {
  Create(Ini("WindowWidth=900\r\nWindowHeight=600\r\n"));
  EXPECT_EQ(form->windowTitle(), FormMenuCaption);
  EXPECT_EQ(form->objectName(), "FormMenu");
  EXPECT_EQ(form->menuBar(), Find<QMenuBar>("ActionMainMenuBar"));
  EXPECT_EQ(form->statusBar(), Find<QStatusBar>("StatusBarMenu"));
  for (const char* name : {"TntPanel", "Animate", "Panel", "InformationArea", "FrameGeneralInformation",
                           "FrameSoftwareInformation", "FrameHardwareInformation"}) {
    EXPECT_NE(Find<QWidget>(name), nullptr) << name;
  }
  ASSERT_NE(Find<QToolBar>("ToolBarFunction"), nullptr);
  EXPECT_EQ(Find<QToolBar>("ToolBarFunction")->parentWidget(), Find<QWidget>("TntPanel"));
  ASSERT_NE(Find<QGroupBox>("GroupBoxComputer"), nullptr);
  EXPECT_EQ(Find<QGroupBox>("GroupBoxComputer")->title(), "Computer");
  for (const char* name : {"TntLabelComputerName", "TntLabelIP", "TntLabelCurrentUsername"}) {
    auto* label = Find<QLabel>(name);
    ASSERT_NE(label, nullptr) << name;
    EXPECT_EQ(label->text(), ComputerLabelInitialText);
    EXPECT_EQ(label->parentWidget(), Find<QGroupBox>("GroupBoxComputer"));
  }
  auto* tree = Find<QTreeWidget>("TntTreeView");
  ASSERT_NE(tree, nullptr);
  EXPECT_EQ(tree->toolTip(), TreeHint);
  EXPECT_EQ(tree->width(), 160);
  auto* progress = Find<QProgressBar>("ProgressBar");
  ASSERT_NE(progress, nullptr);
  EXPECT_EQ(progress->parentWidget(), Find<QStatusBar>("StatusBarMenu"));
  EXPECT_EQ(Find<QWidget>("TntPanel")->height(), 65);
  EXPECT_EQ(Find<QWidget>("Panel")->height(), 38);
  // The panel's background colour is checked through its palette's Window role.
  EXPECT_EQ(Find<QWidget>("Panel")->palette().color(QPalette::Window), QColor(0x5A, 0x55, 0x57));
  EXPECT_EQ(Find<QWidget>("GroupBoxComputer")->height(), 105);
  ASSERT_NE(Find<QLabel>("Image1"), nullptr);
  EXPECT_EQ(Find<QLabel>("Image1")->pixmap().size(), QSize(408, 36));

  // The parts handed to the views are the named components.
  const TMainWindowParts& parts = form->Parts();
  EXPECT_EQ(parts.Owner, form.get());
  EXPECT_EQ(parts.TntTreeView, tree);
  EXPECT_EQ(parts.ProgressBar, progress);
  EXPECT_EQ(parts.TntLabelIP, Find<QLabel>("TntLabelIP"));
  EXPECT_EQ(parts.InformationArea, Find<QWidget>("InformationArea"));
}

// Empty timings are passed so the timers show their built-in intervals. TimerRefresh stays idle
// until armed, while LogFollowTimer repeats from creation.
TEST_F(FormMenuTest, CreationDisablesTheBarsShowsTheGeneralFrameAndArmsTheStartTimer) {
  Create(Ini(""), TFormMenuTimings{});
  EXPECT_FALSE(Find<QMenuBar>("ActionMainMenuBar")->isEnabled());
  EXPECT_FALSE(Find<QToolBar>("ToolBarFunction")->isEnabled());
  EXPECT_TRUE(Find<QWidget>("FrameGeneralInformation")->isVisibleTo(form.get()));
  EXPECT_FALSE(Find<QWidget>("FrameSoftwareInformation")->isVisibleTo(form.get()));
  EXPECT_FALSE(Find<QWidget>("FrameHardwareInformation")->isVisibleTo(form.get()));

  struct TimerCase {
    const char* name;
    int interval;
    bool active;
    bool singleShot;
  };
  for (const TimerCase& t :
       {TimerCase{"TimerInit", 4000, true, true}, TimerCase{"TimerHouseKeep", 3600000, true, false},
        TimerCase{"TimerRefresh", 2000, false, true}, TimerCase{"LogFollowTimer", 2000, true, false}}) {
    auto* timer = Find<QTimer>(t.name);
    ASSERT_NE(timer, nullptr) << t.name;
    EXPECT_EQ(timer->interval(), t.interval) << t.name;
    EXPECT_EQ(timer->isActive(), t.active) << t.name;
    EXPECT_EQ(timer->isSingleShot(), t.singleShot) << t.name;
  }
  // The settings text from Ini("") turns the server off, so nothing listens before the start tick.
  EXPECT_FALSE(form->IdTCPServer().Active());
}

TEST_F(FormMenuTest, SavedSizeIsUsed) {
  Create(Ini("WindowWidth=950\r\nWindowHeight=700\r\n"));
  EXPECT_EQ(form->size(), QSize(950, 700));
  EXPECT_FALSE(form->windowState() & Qt::WindowMaximized);
}

// With no settings file, the window takes 800x572 and then maximises.
TEST_F(FormMenuTest, FirstRunOnASmallScreenIsMaximised) {
  // No settings file; the offscreen screen is narrower than 1024 pixels.
  ASSERT_LT(QGuiApplication::primaryScreen()->geometry().width(), 1024);
  Create("");
  EXPECT_EQ(form->size(), QSize(800, 572));
  EXPECT_TRUE(form->windowState() & Qt::WindowMaximized);
}

TEST_F(FormMenuTest, FirstTickEnablesTheBarsCollectsAndLogsTheStart) {
  Create(Ini("AutoSaveConfig=1\r\n"));
  // ProcessUntil runs the event loop until the condition holds or the wait ends, and reports which
  // one happened.
  ASSERT_TRUE(ProcessUntil([this] { return Started(); }));

  EXPECT_TRUE(Find<QMenuBar>("ActionMainMenuBar")->isEnabled());
  EXPECT_TRUE(Find<QToolBar>("ToolBarFunction")->isEnabled());
  EXPECT_FALSE(Find<QTimer>("TimerInit")->isActive());
  // The computer of the root folder, as the day document names it.
  EXPECT_EQ(Find<QLabel>("TntLabelComputerName")->text().toStdString(), FixtureHostName);
  EXPECT_EQ(Find<QLabel>("TntLabelIP")->text().toStdString(), FixtureHostAddress);
  // A non-zero processor count shows the first tick ran the hardware collection.
  EXPECT_GT(Categories[ciProcessor].InstanceCount, 0);
  // The save ran before the start was logged.
  EXPECT_TRUE(fs::exists(TodayDocument()));
  EXPECT_NE(LogText().find(LogLevelTag(LogLevelInfo) + " " + MsgApplicationStarts), std::string::npos);
  // The fixture records every message box in `boxes`, so an empty list means no error or question
  // was shown.
  EXPECT_TRUE(boxes.empty());
}

// The handler acts only on the current item. The first signal, sent after the selection is
// cleared, must leave the general frame in place.
TEST_F(FormMenuTest, DoubleClickOnATreeNodeShowsItsFrameAndPage) {
  Create(Ini("AutoSaveConfig=0\r\n"));
  ASSERT_TRUE(ProcessUntil([this] { return Started(); }));
  auto* tree = Find<QTreeWidget>("TntTreeView");
  const QList<QTreeWidgetItem*> nodes = tree->findItems("CPU", Qt::MatchExactly | Qt::MatchRecursive);
  ASSERT_EQ(nodes.size(), 1);

  // No selected node: nothing happens.
  tree->clearSelection();
  // The signal is sent directly here; no mouse events are needed to reach the handler.
  emit tree->itemDoubleClicked(nodes.first(), 0);
  EXPECT_TRUE(Find<QWidget>("FrameGeneralInformation")->isVisibleTo(form.get()));

  tree->setCurrentItem(nodes.first());
  emit tree->itemDoubleClicked(nodes.first(), 0);
  EXPECT_FALSE(Find<QWidget>("FrameGeneralInformation")->isVisibleTo(form.get()));
  EXPECT_TRUE(Find<QWidget>("FrameHardwareInformation")->isVisibleTo(form.get()));
  const auto* pages = Find<QTabWidget>("TntPageControlHardware");
  EXPECT_EQ(pages->tabText(pages->currentIndex()), "CPU");
  EXPECT_TRUE(boxes.empty());
}

// A double click on a group node opens it and leaves it open (the tree does not toggle it
// back), and a keyboard user opens a node with Enter or Return.
TEST_F(FormMenuTest, GroupNodesStayOpenAndEnterOpensANode) {
  Create(Ini("AutoSaveConfig=0\r\n"));
  // The window must be shown so the tree has item rectangles and a viewport to send mouse events
  // to.
  form->show();
  ASSERT_TRUE(ProcessUntil([this] { return Started(); }));
  auto* tree = Find<QTreeWidget>("TntTreeView");
  QTreeWidgetItem* hardware = tree->findItems("All Hardware", Qt::MatchExactly).value(0);
  ASSERT_NE(hardware, nullptr);
  tree->collapseAll();
  tree->setCurrentItem(hardware);
  const QPoint at = tree->visualItemRect(hardware).center();
  // This is the event order of a real double click. Releases carry no pressed button, while press
  // and double-click carry the left button.
  for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease, QEvent::MouseButtonDblClick,
                            QEvent::MouseButtonRelease}) {
    QMouseEvent event(type, at, tree->viewport()->mapToGlobal(at), Qt::LeftButton,
                      type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(tree->viewport(), &event);
  }
  EXPECT_TRUE(hardware->isExpanded());
  EXPECT_TRUE(Find<QWidget>("FrameHardwareInformation")->isVisibleTo(form.get()));

  for (int key : {Qt::Key_Return, Qt::Key_Enter}) {
    // The general frame is restored before each key, so each key must switch the frame again on
    // its own.
    form->ShowGeneralFrame();
    QTreeWidgetItem* software = tree->findItems("Installed Software", Qt::MatchExactly | Qt::MatchRecursive).value(0);
    ASSERT_NE(software, nullptr);
    tree->setCurrentItem(software);
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(tree, &press);
    EXPECT_TRUE(Find<QWidget>("FrameSoftwareInformation")->isVisibleTo(form.get())) << key;
    const auto* pages = Find<QTabWidget>("TntPageControlSoftware");
    EXPECT_EQ(pages->tabText(pages->currentIndex()), "Installed Software") << key;
  }
  EXPECT_TRUE(boxes.empty());
}

// The automatic save's pause runs on the message loop: a call queued when the start tick
// comes runs before the save, so the window stays drawn and answers meanwhile.
TEST_F(FormMenuTest, TheAutomaticSavePauseKeepsTheMessageLoopRunning) {
  // A 3000 ms second value makes the pause before the save long enough for the queued call to run
  // first.
  Create(Ini("AutoSaveConfig=1\r\n"), TFormMenuTimings{50, 3000, 3600000, 100});
  bool ran = false;
  bool documentWhenRun = true;
  // The lambda only queues a second call, so that call runs on a later pass of the event loop. It
  // can only run before the save if the pause keeps the loop turning.
  QObject::connect(&form->Run(), &TRunController::startDue, form.get(), [&] {
    QMetaObject::invokeMethod(
        form.get(),
        [&] {
          ran = true;
          documentWhenRun = fs::exists(TodayDocument());
        },
        Qt::QueuedConnection);
  });
  ASSERT_TRUE(ProcessUntil([this] { return Started(); }));
  EXPECT_TRUE(ran);
  // The document was missing when the queued call ran, and it exists afterwards, so the call ran
  // during the pause.
  EXPECT_FALSE(documentWhenRun);
  EXPECT_TRUE(fs::exists(TodayDocument()));
}

// The splash holds the start: a tick of the start timer while it is held comes once it
// is released, and only then.
TEST_F(FormMenuTest, AHeldStartComesWhenReleased) {
  Create(Ini("AutoSaveConfig=0\r\n"));
  int ticks = 0;
  QObject::connect(&form->Run(), &TRunController::startDue, form.get(), [&] { ++ticks; });
  // The start is held before the event loop runs, so the timer's tick lands while the start is
  // held.
  form->Run().HoldStart();
  // TimerInit is single-shot, so the tick has fired once it stops being active.
  ASSERT_TRUE(ProcessUntil([this] { return !Find<QTimer>("TimerInit")->isActive(); }));
  // One more pass delivers anything queued by the tick, so a zero count here means the start was
  // truly held back.
  QCoreApplication::processEvents();
  EXPECT_EQ(ticks, 0);
  EXPECT_FALSE(Started());
  form->Run().ReleaseStart();
  // The release emits startDue at once, inside the call, so the count is 1 before any event
  // processing.
  EXPECT_EQ(ticks, 1);
  EXPECT_TRUE(ProcessUntil([this] { return Started(); }));
  // A second release with no held tick must not emit again.
  form->Run().ReleaseStart();
  EXPECT_EQ(ticks, 1);
}

TEST_F(FormMenuTest, WithoutAutoSaveNoDocumentIsWrittenAtStart) {
  Create(Ini("AutoSaveConfig=0\r\n"));
  ASSERT_TRUE(ProcessUntil([this] { return Started(); }));
  EXPECT_FALSE(fs::exists(TodayDocument()));
}

TEST_F(FormMenuTest, RunAsServiceWithoutATrayKeepsTheWindowShown) {
  Create(Ini("RunAsService=1\r\n"));
  form->show();
  // The offscreen platform has no system tray, so the tray mode cannot hide the window.
  ASSERT_FALSE(QSystemTrayIcon::isSystemTrayAvailable());
  ASSERT_TRUE(ProcessUntil([this] { return Started(); }));
  EXPECT_TRUE(form->isVisible());
  const std::string log = LogText();
  const auto first = log.find(MsgNoSystemTray);
  ASSERT_NE(first, std::string::npos);
  // Searching again from just past the first match proves the warning is logged once only.
  EXPECT_EQ(log.find(MsgNoSystemTray, first + 1), std::string::npos);
  EXPECT_NE(log.find(LogLevelTag(LogLevelWarning) + " " + MsgNoSystemTray), std::string::npos);
}

TEST_F(FormMenuTest, ServerAnswersAFetchAndARefreshRewritesTheDocument) {
  // Port 0 is out of the settings' range, so the test takes a free port first.
  int port = 0;
  {
    // The probe closes its socket when the block ends, which leaves the port it found for the
    // window to bind.
    BusyPort probe;
    port = probe.Port();
  }
  Create(Ini("AutoSaveConfig=0\r\n", "ServerEnable=1\r\nPort=" + std::to_string(port) + "\r\n"));
  ASSERT_TRUE(ProcessUntil([this] { return Started(); }));
  ASSERT_TRUE(form->IdTCPServer().Active()) << LogText();
  EXPECT_EQ(form->IdTCPServer().BoundPort(), port);

  // Exchange connects, sends the request and returns the whole reply. The refresh reply is exactly
  // 303 bytes.
  const std::string refresh = tallyvane::test_support::Exchange(port, "REF TALVANEINF\n");
  ASSERT_EQ(refresh.size(), 303u);
  EXPECT_EQ(refresh.substr(0, 4), std::string("\x03REF"));
  // The refresh rewrites the day document later, on the event loop, so the test waits for the
  // file.
  ASSERT_TRUE(ProcessUntil([this] { return fs::exists(TodayDocument()); }));
  EXPECT_TRUE(ProcessUntil([this] { return form->StatusText() == MsgRefreshAndSave; }));

  // The command is sent in lower case with a CRLF ending, and the server still answers it.
  const std::string fetch = tallyvane::test_support::Exchange(port, "xml talvaneinf\r\n");
  ASSERT_GT(fetch.size(), 303u);
  // After a 303-byte header, the same length as the whole refresh reply, the fetch reply is the
  // day document's text byte for byte.
  EXPECT_EQ(fetch.substr(303), tallyvane::test_support::ReadFile(TodayDocument()));
  EXPECT_TRUE(ProcessUntil([this] { return form->StatusText() == MsgSentData; }));
}

TEST_F(FormMenuTest, TwoRefreshRequestsArmTheTimerOnce) {
  Create(Ini(""));
  auto* timer = Find<QTimer>("TimerRefresh");
  form->Run().ArmTimerRefresh();
  const int remaining = timer->remainingTime();
  // The 30 ms sleep makes any restart of the countdown measurable: a restarted timer would show
  // more time remaining than the first reading.
  QThread::msleep(30);
  form->Run().ArmTimerRefresh();
  // Less time remaining means the second request left the running countdown alone.
  EXPECT_LT(timer->remainingTime(), remaining);
}

TEST_F(FormMenuTest, ServerThatCannotListenShowsTheStartErrorAndLogsIt) {
  // The port stays held for the whole test, so the window's listener cannot bind it.
  BusyPort busy;
  Create(Ini("", "ServerEnable=1\r\nPort=" + std::to_string(busy.Port()) + "\r\n"));
  // Server settings are applied directly here; no start tick is needed.
  form->Run().ApplyServerSettings();

  EXPECT_FALSE(form->IdTCPServer().Active());
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].first, MessageBoxKind::Error);
  // The box text starts with ErrTcpServerStart and " : ", followed by the reason; rfind(..., 0)
  // tests that prefix. The same text is logged at error level.
  EXPECT_EQ(boxes[0].second.rfind(std::string(ErrTcpServerStart) + " : ", 0), 0u) << boxes[0].second;
  EXPECT_NE(LogText().find(LogLevelTag(LogLevelError) + " " + boxes[0].second), std::string::npos);
}

TEST_F(FormMenuTest, ServerSettingsStartAndStopTheListener) {
  int port = 0;
  {
    BusyPort probe;
    port = probe.Port();
  }
  Create(Ini("", "ServerEnable=1\r\nPort=" + std::to_string(port) + "\r\n"));
  // The start line names the port and who may connect (the file has no AllowedServers:
  // this computer alone), once per start of the listener.
  const std::string startLine = LogLevelTag(LogLevelInfo) + " Inventory server listens on port " +
                                std::to_string(port) + " for " + SettingsDefaults.AllowedServers + ".\r\n";
  const auto startLines = [&] {
    const std::string log = LogText();
    std::size_t count = 0;
    // Each search starts one character past the last match, so every occurrence of the start line
    // is counted once.
    for (auto at = log.find(startLine); at != std::string::npos; at = log.find(startLine, at + 1)) ++count;
    return count;
  };
  form->Run().ApplyServerSettings();
  ASSERT_TRUE(form->IdTCPServer().Active());
  EXPECT_EQ(startLines(), 1u) << LogText();
  // A server that is already listening is not restarted, so no second start line appears.
  form->Run().ApplyServerSettings();  // a listening server keeps listening
  EXPECT_TRUE(form->IdTCPServer().Active());
  EXPECT_EQ(startLines(), 1u) << LogText();
  // Changing the global Settings and applying again stops the listener. Turning it back on starts
  // it again, which logs a second start line.
  Settings.ServerEnable = false;
  form->Run().ApplyServerSettings();
  EXPECT_FALSE(form->IdTCPServer().Active());
  Settings.ServerEnable = true;
  form->Run().ApplyServerSettings();
  EXPECT_TRUE(form->IdTCPServer().Active());
  EXPECT_EQ(startLines(), 2u) << LogText();
  EXPECT_TRUE(boxes.empty());
}

// Each case gives: whether today's document exists before the close, the answer the question hook
// returns, whether a question is expected, and whether a new document is expected.
struct CloseCase {
  const char* name;
  bool documentExists;
  bool answer;
  bool asked;
  bool saved;
};

class FormMenuCloseTest : public FormMenuTest, public ::testing::WithParamInterface<CloseCase> {};

TEST_P(FormMenuCloseTest, CloseAsksOnlyWithoutTodaysDocument) {
  const CloseCase& c = GetParam();
  Create(Ini(""));
  // The file is given the content "kept", so any save during the close would show as changed
  // content.
  if (c.documentExists) tallyvane::test_support::WriteFile(TodayDocument(), "kept");
  std::vector<QString> questions;
  // The hook takes the place of the interactive question and records each one asked.
  form->SetQuestionHook([&](const QString& question) {
    questions.push_back(question);
    return c.answer;
  });

  form->close();

  ASSERT_EQ(questions.size(), c.asked ? 1u : 0u);
  if (c.asked) {
    EXPECT_EQ(questions[0], MsgSaveBeforeExit);
  }
  if (c.documentExists) {
    EXPECT_EQ(tallyvane::test_support::ReadFile(TodayDocument()), "kept");
  } else {
    EXPECT_EQ(fs::exists(TodayDocument()), c.saved);
  }
}

// Each case's name field becomes the test name suffix, for example
// Answers/FormMenuCloseTest.YesSaves/0.
INSTANTIATE_TEST_SUITE_P(Answers, FormMenuCloseTest,
                         ::testing::Values(CloseCase{"YesSaves", false, true, true, true},
                                           CloseCase{"NoDoesNotSave", false, false, true, false},
                                           CloseCase{"DocumentExists", true, true, false, false}),
                         [](const ::testing::TestParamInfo<CloseCase>& info) { return std::string(info.param.name); });

TEST_F(FormMenuTest, DestructionSavesTheSizeAndLogsTheStop) {
  Create(Ini("WindowWidth=950\r\nWindowHeight=700\r\n"));
  form->resize(910, 640);
  // Results are filled before destruction so the check below can show the destructor cleared them.
  Categories[ciProcessor].InstanceCount = 1;
  Categories[ciProcessor].Results = {{"x"}};
  // Destroying the window writes the current size, 910x640, over the 950x700 it was opened with.
  // It also logs the stop and sets the global FormMenu pointer back to null.
  form.reset();

  const std::string ini = tallyvane::test_support::ReadFile(Install() + "/conf/SysInit.ini");
  EXPECT_NE(ini.find("WindowWidth=910"), std::string::npos) << ini;
  EXPECT_NE(ini.find("WindowHeight=640"), std::string::npos) << ini;
  EXPECT_NE(LogText().find(LogLevelTag(LogLevelInfo) + " " + MsgApplicationStops), std::string::npos);
  EXPECT_TRUE(Categories[ciProcessor].Results.empty());
  EXPECT_EQ(FormMenu, nullptr);
}

TEST_F(FormMenuTest, SplashWindowIsTheBorderlessPicture) {
  TSplash98Form splash;
  EXPECT_EQ(splash.size(), QSize(473, 337));
  EXPECT_TRUE(splash.windowFlags() & Qt::FramelessWindowHint);
  auto* picture = splash.findChild<QLabel*>("Image");
  ASSERT_NE(picture, nullptr);
  EXPECT_EQ(picture->pixmap().size(), QSize(473, 337));
}

// An exception that escapes a handler is logged with the unhandled-error text; no box.
TEST_F(FormMenuTest, EscapedExceptionIsLoggedWithoutABox) {
  // No window is created; only the install is made, so the settings and log exist.
  MakeInstall(Ini(""));
  // The test depends on the running application being a TApplication.
  ASSERT_NE(dynamic_cast<TApplication*>(QCoreApplication::instance()), nullptr);
  // The exception is thrown from a callback run by the event loop, outside any test code.
  QTimer::singleShot(0, QCoreApplication::instance(), [] { throw std::runtime_error("disk on fire"); });
  const std::string expected = LogLevelTag(LogLevelError) + " " + UnhandledErrorText + " : disk on fire";
  ASSERT_TRUE(ProcessUntil([&] { return LogText().find(expected) != std::string::npos; })) << LogText();
  // rfind(..., 0) checks only the start of the text.
  EXPECT_EQ(UnhandledErrorText.rfind("ERROR : Please send this error message to ", 0), 0u);
  EXPECT_TRUE(boxes.empty());
  // The loop goes on.
  bool ran = false;
  // A second callback still runs, so the escaped exception did not stop the loop.
  QTimer::singleShot(0, QCoreApplication::instance(), [&] { ran = true; });
  EXPECT_TRUE(ProcessUntil([&] { return ran; }));
}

// ApplySystemFont, with the font system's answer given.
struct FontCase {
  const char* name;
  const char* family;
  int size;
  bool accepted;
  const char* resultFamily;
  int resultSize;
};

class ApplySystemFontTest : public ::testing::TestWithParam<FontCase> {};

TEST_P(ApplySystemFontTest, ChoosesTheFace) {
  const FontCase& c = GetParam();
  QWidget form;
  QFont font(c.family);
  font.setPointSize(c.size);
  form.setFont(font);
  int asked = 0;
  // The hook takes the font system's place. The face it is asked about is always "Segoe UI".
  ApplySystemFontWith(&form, [&](const QFont& requested) {
    ++asked;
    EXPECT_EQ(requested.family(), "Segoe UI");
    return c.accepted;
  });
  EXPECT_EQ(form.font().family(), c.resultFamily);
  EXPECT_EQ(form.font().pointSize(), c.resultSize);
  // The hook is asked only when the face changes. "segoe ui" matches without regard to case and
  // keeps its case with no question asked. An accepted Arial becomes Segoe UI at size 10. A
  // refused one becomes Tahoma and keeps size 9.
  EXPECT_EQ(asked, std::string(c.family) == c.resultFamily ? 0 : 1);
}

INSTANTIATE_TEST_SUITE_P(Faces, ApplySystemFontTest,
                         ::testing::Values(FontCase{"AlreadySegoe", "Segoe UI", 9, true, "Segoe UI", 9},
                                           FontCase{"SegoeInOtherCase", "segoe ui", 9, true, "segoe ui", 9},
                                           FontCase{"SegoeAccepted", "Arial", 9, true, "Segoe UI", 10},
                                           FontCase{"SegoeMissing", "Arial", 9, false, "Tahoma", 9}),
                         [](const ::testing::TestParamInfo<FontCase>& info) { return std::string(info.param.name); });

TEST(FontFaceAccepted, JudgesTheMatchedFaceNotTheRequestedName) {
  const QStringList families = QFontDatabase::families();
  ASSERT_FALSE(families.isEmpty());
  // The first installed family is accepted, and a made-up name is not. The judgement is made on
  // the face the font system matched, not on the name asked for.
  EXPECT_TRUE(FontFaceAccepted(QFont(families.front())));
  EXPECT_FALSE(FontFaceAccepted(QFont("No Such Face Anywhere 7f3a")));

  // On this machine: the real judgement picks one of the two faces, as the font system says.
  QWidget form;
  QFont font("Arial");
  font.setPointSize(9);
  form.setFont(font);
  ApplySystemFont(&form);
  // The expected result depends on the fonts this machine has, so the same judgement chooses which
  // result to expect.
  if (FontFaceAccepted(QFont("Segoe UI"))) {
    EXPECT_EQ(form.font().family(), "Segoe UI");
    EXPECT_EQ(form.font().pointSize(), 10);
  } else {
    EXPECT_EQ(form.font().family(), "Tahoma");
    EXPECT_EQ(form.font().pointSize(), 9);
  }
}

}  // namespace
}  // namespace tallyvane::desktop::test_support

namespace tallyvane::desktop::test_support {
namespace {

// One value, one road: what the window's summary labels show after the first collection
// reaches the day document's Computer element and the built-in "General" report page.
TEST_F(FormMenuTest, TheSummaryTheWindowShowsReachesTheDocumentAndTheGeneralReport) {
  Create(Ini("AutoSaveConfig=1\r\n"));
  ASSERT_TRUE(ProcessUntil([this] { return Started(); }));
  const QString name = Find<QLabel>("TntLabelComputerName")->text();
  const QString address = Find<QLabel>("TntLabelIP")->text();
  const QString memory = Find<QLabel>("TntLabelHardwareMemoryTotalSize")->text();
  const QString disks = Find<QLabel>("TntLabelHardwareHarddiskTotalSize")->text();
  EXPECT_EQ(name.toStdString(), FixtureHostName);
  EXPECT_EQ(address.toStdString(), FixtureHostAddress);
  // Both labels must differ from the placeholder, which shows the collection filled them.
  for (const QString& shown : {memory, disks}) EXPECT_NE(shown.toStdString(), SummaryLabelPlaceholder);

  // The document names the same computer, with the totals those labels format.
  const std::string document = tallyvane::test_support::ReadFile(TodayDocument());
  const TComputerSummary& summary = form->Collection().Summary();
  // The labels are the formatted forms of the summary totals, while the document holds the raw
  // numbers.
  EXPECT_EQ(FormatMemorySize(summary.Totals.PhysicalTotalMemory), memory.toStdString());
  EXPECT_EQ(FormatByteSize(summary.Totals.HarddiskSpace), disks.toStdString());
  for (const std::string& element :
       {"<Computer_Name>" + name.toStdString() + "</Computer_Name>", "<IP_Address>" + address.toStdString() + "</IP_Address>",
        "<Physical_Total_Memory>" + std::to_string(summary.Totals.PhysicalTotalMemory) + "</Physical_Total_Memory>",
        "<Harddisk_Space>" + std::to_string(summary.Totals.HarddiskSpace) + "</Harddisk_Space>"}) {
    EXPECT_NE(document.find(element), std::string::npos) << element;
  }

  // The user opens the report window and double-clicks the built-in "General" report.
  form->ActionReportsExecute();
  reports::TFormReports* reportWindow = form->FormReports();
  ASSERT_NE(reportWindow, nullptr);
  auto* list = reportWindow->findChild<QTreeWidget*>("ListViewReport");
  ASSERT_NE(list, nullptr);
  const QList<QTreeWidgetItem*> general = list->findItems("General", Qt::MatchExactly);
  ASSERT_EQ(general.size(), 1);
  list->setCurrentItem(general.first());
  // The double click starts rendering on the report window's page thread. The loop below runs
  // events in 50 ms slices for at most 120 seconds until rendering ends.
  reportWindow->ListViewReportDblClick();
  // The page is rendered and written on the window's page thread.
  QDeadlineTimer deadline(120000);
  while (reportWindow->PageRendering() && !deadline.hasExpired()) {
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
  }
  ASSERT_FALSE(reportWindow->PageRendering());
  // The rendered page is written to General.html in the report folder. It must contain each of the
  // four texts the window showed.
  const std::string page = tallyvane::test_support::ReadFile(Install() + "/report/General.html");
  for (const QString& value : {name, address, memory, disks}) {
    EXPECT_NE(page.find(value.toStdString()), std::string::npos) << value.toStdString();
  }
  EXPECT_TRUE(boxes.empty());
}

}  // namespace
}  // namespace tallyvane::desktop::test_support
