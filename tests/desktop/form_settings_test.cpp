// The Options dialog: its components, loading, validation, Apply, Cancel, Default, the
// folder chooser, the download link and the focus rule of the Apply button.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDesktopServices>
#include <QFileDialog>
#include <QFocusEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPushButton>
#include <QStatusBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QToolBar>
#include <QToolButton>
#include <QUrl>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "core/base/globals.h"
#include "core/base/option_values.h"
#include "core/base/settings.h"
#include "desktop/form_menu.h"
#include "desktop/form_settings.h"
#include "desktop/program.h"
#include "foundation/categories.h"
#include "foundation/messages.h"
#include "tests/desktop/desktop_fixture.h"
#include "tests/support/loopback_client.h"

namespace tallyvane::desktop::test_support {
namespace {

namespace fs = std::filesystem;

// The main window stays idle: no first tick while a test runs.
constexpr TFormMenuTimings IdleTimings{3600000, 3000, 3600000, 2000};

// A TCP port nothing is bound to now, for the dialog to name (the settings refuse port
// 0). Below the kernel's ephemeral range: the ports in it go to every outgoing connection
// and to every listener on port 0 of the tests running beside this one, so one of them
// could take it before the server listens; a port below it only a program naming it. The
// random start keeps concurrent runs apart. 0 when none is free.
int FreePort() {
  int ephemeralLow = 32768;
  std::ifstream("/proc/sys/net/ipv4/ip_local_port_range") >> ephemeralLow;
  const int low = 20000;
  const int high = std::max(low + 1000, ephemeralLow);
  std::mt19937 random(std::random_device{}());
  std::uniform_int_distribution<int> pick(low, high - 1);
  for (int attempt = 0; attempt < 200; ++attempt) {
    const int port = pick(random);
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    const bool free = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    if (free) return port;
  }
  return 0;
}

// Records the addresses that QDesktopServices hands to it.
class UrlRecorder : public QObject {
  Q_OBJECT
 public:
  std::vector<QUrl> urls;
 public slots:
  void Open(const QUrl& url) { urls.push_back(url); }
};

const std::string StartIni =
    "[System]\r\nRunAsService=1\r\nAutoSaveConfig=1\r\n"
    "[Server]\r\nServerEnable=0\r\nPort=1234\r\nConnection Timeout=700\r\n"
    "[System Log]\r\nFilename=mylog_\r\nHouseKeepDay=30\r\n"
    "[Tallyvane Backup File]\r\nFilenamePath=@BACKUPS@\r\nFilename=Inv_\r\n"
    "[CPU]\r\nShow=0\r\n[Battery]\r\nShow=1\r\n";

class FormSettingsTest : public DesktopTest {
 protected:
  std::unique_ptr<TFormMenu> menu;
  TFormSettings* dialog = nullptr;

  void TearDown() override {
    menu.reset();
    EXPECT_EQ(FormSettings, nullptr);
    DesktopTest::TearDown();
  }
  // The day documents' folder of StartIni ("@BACKUPS@" there): a folder the test makes,
  // since the dialog takes no folder that cannot take the documents.
  std::string Backups() const { return dir / "backups/"; }
  void MakeInstall(const std::string& ini) {
    fs::create_directories(Backups());
    std::string text = ini;
    if (const auto at = text.find("@BACKUPS@"); at != std::string::npos) text.replace(at, 9, Backups());
    DesktopTest::MakeInstall(text);
  }
  // The main window on `ini`, and the dialog shown over it.
  void Open(const std::string& ini = StartIni) {
    MakeInstall(ini);
    menu = std::make_unique<TFormMenu>(IdleTimings);
    menu->show();
    dialog = ShowOptionsDialog(*menu);
    ASSERT_NE(dialog, nullptr);
  }
  template <typename T>
  T* Find(const char* name) const {
    T* found = dialog->findChild<T*>(name);
    EXPECT_NE(found, nullptr) << name;
    return found;
  }
  QLineEdit* Edit(const char* name) const { return Find<QLineEdit>(name); }
  QCheckBox* Check(const char* name) const { return Find<QCheckBox>(name); }
  QTableWidget* List() const { return Find<QTableWidget>("ListViewInformation"); }
  QPushButton* Apply() const { return Find<QPushButton>("TntButtonOK"); }
  int Page() const { return Find<QTabWidget>("TntPageControlSettings")->currentIndex(); }
  int CheckedRows() const {
    int count = 0;
    for (int i = 0; i < CategoryCount; ++i) count += List()->item(i, 0)->checkState() == Qt::Checked;
    return count;
  }
  std::string IniText() const { return tallyvane::test_support::ReadFile(Install() + "/conf/SysInit.ini"); }
  void Click(const char* name) const { Find<QAbstractButton>(name)->click(); }
  // The user enters a control, which enables Apply, and then clicks Apply.
  void ApplyAfterEntering(const char* control = "TntEditServerPort") const {
    QFocusEvent focus(QEvent::FocusIn, Qt::TabFocusReason);
    QApplication::sendEvent(Find<QWidget>(control), &focus);
    Apply()->click();
  }
};

// A box the dialog raises is the dialog's: the window manager keeps it above the dialog
// (a box of the main window would go under it), and the dialog gets the focus back.
TEST_F(FormSettingsTest, ABoxRaisedWhileTheDialogIsActiveBelongsToTheDialog) {
  Open();
  dialog->activateWindow();
  ASSERT_TRUE(ProcessUntil([this] { return QApplication::activeWindow() == dialog; }));
  EXPECT_EQ(MessageBoxParent(), dialog);
  dialog->close();
  menu->activateWindow();
  ASSERT_TRUE(ProcessUntil([this] { return QApplication::activeWindow() == menu.get(); }));
  EXPECT_EQ(MessageBoxParent(), menu.get());
}

TEST_F(FormSettingsTest, EveryControlIsBuiltUnderItsName) {
  Open();
  EXPECT_EQ(dialog, FormSettings);
  EXPECT_EQ(dialog->windowTitle(), "Options");
  EXPECT_EQ(dialog->size(), QSize(FormSettingsClientWidth, FormSettingsClientHeight));
  // Above the main window as its dialog, but not above every window: its own message
  // boxes must come on top of it.
  EXPECT_FALSE(dialog->windowFlags() & Qt::WindowStaysOnTopHint);
  EXPECT_EQ(dialog->parentWidget(), menu.get());
  EXPECT_FALSE(dialog->windowFlags() & Qt::WindowMinimizeButtonHint);
  EXPECT_FALSE(dialog->windowFlags() & Qt::WindowMaximizeButtonHint);

  auto* pages = Find<QTabWidget>("TntPageControlSettings");
  ASSERT_EQ(pages->count(), 3);
  EXPECT_EQ(pages->tabText(0), "Information");
  EXPECT_EQ(pages->tabText(1), "General");
  EXPECT_EQ(pages->tabText(2), "Server Connection");
  EXPECT_EQ(pages->currentIndex(), PageInformation);

  // Each control on its page, with its caption.
  struct Control {
    const char* name;
    int page;
    const char* caption;
  };
  for (const Control& c : {Control{"TntCheckBoxShowingData", 0, "Showing Data"},
                           Control{"TntCheckBoxRunAsService", 1, "Run as window tray"},
                           Control{"TntCheckBoxRunAsWinService", 1, "Run as window service"},
                           Control{"TntCheckBoxAutoSaveConfig", 1, "Auto save config"},
                           Control{"TntSpeedButtonFleetroveBackupFile", 1, "..."},
                           Control{"TntCheckBoxServerEnable", 2, "Enable connection"}}) {
    auto* button = Find<QAbstractButton>(c.name);
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->text(), c.caption) << c.name;
    EXPECT_TRUE(pages->widget(c.page)->isAncestorOf(button)) << c.name;
  }
  for (const Control& c : {Control{"ListViewInformation", 0, nullptr}, Control{"TntEditFleetroveBackupFilePath", 1, nullptr},
                           Control{"TntEditFleetroveBackupFile", 1, nullptr}, Control{"TntEditSystemFile", 1, nullptr},
                           Control{"TntComboBoxSystemLogHouseKeepDay", 1, nullptr},
                           Control{"TntEditServerPort", 2, nullptr}, Control{"TntEditServerConnectionTimeout", 2, nullptr},
                           Control{"LabelTalVanInfo", 2, nullptr}, Control{"TntLabelDownload", 2, nullptr}}) {
    auto* widget = Find<QWidget>(c.name);
    ASSERT_NE(widget, nullptr);
    EXPECT_TRUE(pages->widget(c.page)->isAncestorOf(widget)) << c.name;
  }
  EXPECT_TRUE(Edit("TntEditFleetroveBackupFilePath")->isReadOnly());
  EXPECT_EQ(Edit("TntEditServerPort")->toolTip(), "Port for connection...");
  EXPECT_EQ(Edit("TntEditSystemFile")->toolTip(), FilenameHint);
  EXPECT_EQ(Edit("TntEditFleetroveBackupFile")->toolTip(), FilenameHint);
  EXPECT_EQ(Find<QLabel>("TntLabelDownload")->text(), "Download Marnox Tallyvane Server");
  EXPECT_EQ(Find<QLabel>("TntLabelDownload")->toolTip(), DownloadLabelHint);
  EXPECT_NE(Find<QLabel>("LabelTalVanInfo")->text().indexOf("Port 8099 is the default port for TCP connection."), -1);

  struct Button {
    const char* name;
    const char* caption;
    const char* hint;
  };
  for (const Button& b : {Button{"TntButtonOK", "Apply", "Click to save the settings"},
                          Button{"TntButtonCancel", "Cancel", "Click to cancel changes and close the window"},
                          Button{"TntButtonDefault", "Default", "Click to reset the settings to default"}}) {
    auto* button = Find<QPushButton>(b.name);
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->text(), b.caption);
    EXPECT_EQ(button->toolTip(), b.hint);
  }
  EXPECT_NE(Find<QStatusBar>("TntStatusBar"), nullptr);

  // One row per category, in table order, each with a check box.
  ASSERT_EQ(List()->rowCount(), CategoryCount);
  EXPECT_EQ(List()->columnCount(), 1);
  EXPECT_TRUE(List()->showGrid());
  EXPECT_EQ(List()->toolTip(), "Please select any showing data...");
  for (int i = 0; i < CategoryCount; ++i) {
    EXPECT_EQ(List()->item(i, 0)->text(), CategoryDefinitions[static_cast<std::size_t>(i)].Caption);
    EXPECT_TRUE(List()->item(i, 0)->flags() & Qt::ItemIsUserCheckable);
  }
  EXPECT_EQ(List()->item(11, 0)->text(), "DVD/CD-Rom");
}

TEST_F(FormSettingsTest, ShowingLoadsTheControlsFromTheSettings) {
  Open();
  EXPECT_TRUE(dialog->isVisible());
  EXPECT_FALSE(dialog->isModal());  // the main window stays usable
  EXPECT_FALSE(Apply()->isEnabled());
  EXPECT_EQ(Edit("TntEditSystemFile")->text(), "mylog_");
  auto* days = Find<QComboBox>("TntComboBoxSystemLogHouseKeepDay");
  ASSERT_EQ(days->count(), 999);
  EXPECT_EQ(days->itemText(0), "1");
  EXPECT_EQ(days->itemText(998), "999");
  EXPECT_EQ(days->currentText(), "30");
  EXPECT_TRUE(Check("TntCheckBoxRunAsService")->isChecked());
  EXPECT_FALSE(Check("TntCheckBoxRunAsWinService")->isChecked());
  EXPECT_TRUE(Check("TntCheckBoxAutoSaveConfig")->isChecked());
  EXPECT_EQ(Edit("TntEditFleetroveBackupFilePath")->text(), QString::fromStdString(Backups()));
  EXPECT_EQ(Edit("TntEditFleetroveBackupFile")->text(), "Inv_");
  EXPECT_EQ(List()->item(ciProcessor, 0)->checkState(), Qt::Unchecked);
  EXPECT_EQ(List()->item(ciBattery, 0)->checkState(), Qt::Checked);
  EXPECT_EQ(List()->item(ciOperatingSystem, 0)->checkState(), Qt::Checked);
  EXPECT_EQ(List()->item(ciPrinter, 0)->checkState(), Qt::Unchecked);
  EXPECT_EQ(CheckedRows(), 14);
  EXPECT_FALSE(Check("TntCheckBoxShowingData")->isChecked());
  EXPECT_FALSE(Check("TntCheckBoxServerEnable")->isChecked());
  EXPECT_EQ(Edit("TntEditServerPort")->text(), "1234");
  EXPECT_EQ(Edit("TntEditServerConnectionTimeout")->text(), "700");
  EXPECT_FALSE(Edit("TntEditServerPort")->isEnabled());
  EXPECT_FALSE(Edit("TntEditServerConnectionTimeout")->isEnabled());
  EXPECT_EQ(menu->StatusText(), MsgUpdatingSettings);
  // The start of the event loop does not enable Apply by giving a control the focus.
  QApplication::processEvents();
  EXPECT_FALSE(Apply()->isEnabled());

  // The box switches the two edits.
  Check("TntCheckBoxServerEnable")->click();
  EXPECT_TRUE(Edit("TntEditServerPort")->isEnabled());
  EXPECT_TRUE(Edit("TntEditServerConnectionTimeout")->isEnabled());
  Check("TntCheckBoxServerEnable")->click();
  EXPECT_FALSE(Edit("TntEditServerPort")->isEnabled());

  // A second command shows the same dialog; shown again it loads the settings again.
  Edit("TntEditSystemFile")->setText("changed_");
  EXPECT_EQ(ShowOptionsDialog(*menu), dialog);
  dialog->hide();
  EXPECT_EQ(ShowOptionsDialog(*menu), dialog);
  EXPECT_EQ(Edit("TntEditSystemFile")->text(), "mylog_");
}

TEST_F(FormSettingsTest, ShowingDataTwiceChecksThenClearsAllRows) {
  Open();
  ASSERT_EQ(CheckedRows(), 14);
  Check("TntCheckBoxShowingData")->click();
  EXPECT_EQ(CheckedRows(), CategoryCount);
  Check("TntCheckBoxShowingData")->click();
  EXPECT_EQ(CheckedRows(), 0);
}

struct ValidationCase {
  const char* name;
  std::function<void(TFormSettings&)> change;
  std::string message;
  int page;
  // The edit that takes the focus; null for a disabled edit, which cannot take it.
  const char* focused;
  bool serverEnabled = true;
};

class FormSettingsValidationTest : public FormSettingsTest, public ::testing::WithParamInterface<ValidationCase> {};

TEST_P(FormSettingsValidationTest, AFailedTestShowsItsMessageAndJumpsToTheField) {
  const ValidationCase& c = GetParam();
  Open();
  const std::string before = IniText();
  if (c.serverEnabled) Check("TntCheckBoxServerEnable")->click();
  c.change(*dialog);
  ApplyAfterEntering("TntEditSystemFile");

  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].first, MessageBoxKind::Information);
  EXPECT_EQ(boxes[0].second, c.message);
  EXPECT_EQ(Page(), c.page);
  if (c.focused != nullptr) {
    EXPECT_EQ(dialog->focusWidget(), Find<QWidget>(c.focused));
  }
  // Nothing stored, the dialog still open.
  EXPECT_TRUE(dialog->isVisible());
  EXPECT_EQ(IniText(), before);
  EXPECT_EQ(Settings.ServerPort, 1234);
  EXPECT_EQ(SharedSettings.LogFilePrefix(), "mylog_");
  EXPECT_NE(dialog->StatusText(), MsgOptionsSaved);
}

void SetText(TFormSettings& d, const char* name, const char* text) { d.findChild<QLineEdit*>(name)->setText(text); }

INSTANTIATE_TEST_SUITE_P(
    Fields, FormSettingsValidationTest,
    ::testing::Values(
        ValidationCase{"EmptyFilePath", [](TFormSettings& d) { SetText(d, "TntEditFleetroveBackupFilePath", ""); },
                       "Tallyvane File Path field is empty.", PageGeneral, "TntEditFleetroveBackupFilePath"},
        ValidationCase{"EmptyFilename", [](TFormSettings& d) { SetText(d, "TntEditFleetroveBackupFile", ""); },
                       "Tallyvane Filename field is empty.", PageGeneral, "TntEditFleetroveBackupFile"},
        ValidationCase{"EmptyPort", [](TFormSettings& d) { SetText(d, "TntEditServerPort", ""); },
                       "Server Connection Port is invalid integer or empty.", PageServerConnection, "TntEditServerPort"},
        // Only the first failing test speaks.
        ValidationCase{"FilenameAndPortEmpty",
                       [](TFormSettings& d) {
                         SetText(d, "TntEditFleetroveBackupFile", "");
                         SetText(d, "TntEditServerPort", "");
                       },
                       "Tallyvane Filename field is empty.", PageGeneral, "TntEditFleetroveBackupFile"},
        // The edits are validated also while the connection is disabled.
        ValidationCase{"PortNotANumberWhileDisabled", [](TFormSettings& d) { SetText(d, "TntEditServerPort", "80a"); },
                       "Server Connection Port is invalid integer or empty.", PageServerConnection, nullptr, false},
        ValidationCase{"EmptyTimeout", [](TFormSettings& d) { SetText(d, "TntEditServerConnectionTimeout", ""); },
                       "Server Connection Timeout is invalid integer or empty.", PageServerConnection,
                       "TntEditServerConnectionTimeout"},
        ValidationCase{"TimeoutBeyond32Bits",
                       [](TFormSettings& d) { SetText(d, "TntEditServerConnectionTimeout", "4294967296"); },
                       "Server Connection Timeout is invalid integer or empty.", PageServerConnection,
                       "TntEditServerConnectionTimeout"}),
    [](const ::testing::TestParamInfo<ValidationCase>& info) { return std::string(info.param.name); });

// A number outside 1..65535 is no TCP port: refused like a text that is no number, the
// Server Connection page shown and the edit focused; the bounds themselves pass.
TEST_F(FormSettingsTest, PortsOutsideTheTcpRangeAreRefusedAndTheBoundsPass) {
  Open();
  const int before = Settings.ServerPort;
  for (const char* port : {"70000", "65536", "0", "-1"}) {
    boxes.clear();
    Edit("TntEditServerPort")->setText(port);
    ApplyAfterEntering();
    ASSERT_EQ(boxes.size(), 1u) << port;
    EXPECT_EQ(boxes[0].second, "Server Connection Port is invalid integer or empty.");
    EXPECT_EQ(Settings.ServerPort, before) << port;
    EXPECT_EQ(Find<QTabWidget>("TntPageControlSettings")->currentIndex(), PageServerConnection);
  }
  for (const char* port : {"1", "65535"}) {
    boxes.clear();
    Edit("TntEditServerPort")->setText(port);
    ApplyAfterEntering();
    EXPECT_TRUE(boxes.empty()) << port;
    EXPECT_EQ(Settings.ServerPort, std::atoi(port));
    EXPECT_NE(IniText().find(std::string("Port=") + port + "\r\n"), std::string::npos) << IniText();
  }
}

TEST_F(FormSettingsTest, ApplyStoresEveryControlWritesTheFileAndStartsTheServerOnTheNewPort) {
  Open();
  const int port = FreePort();
  ASSERT_GT(port, 0);
  ASSERT_FALSE(menu->IdTCPServer().Active());

  Edit("TntEditSystemFile")->setText("");  // accepted: the log then uses its default prefix
  Find<QComboBox>("TntComboBoxSystemLogHouseKeepDay")->setCurrentIndex(0);
  Check("TntCheckBoxRunAsService")->setChecked(false);
  Check("TntCheckBoxAutoSaveConfig")->setChecked(false);
  Edit("TntEditFleetroveBackupFile")->setText("Fleet_");
  List()->item(ciProcessor, 0)->setCheckState(Qt::Checked);
  List()->item(ciOperatingSystem, 0)->setCheckState(Qt::Unchecked);
  Check("TntCheckBoxServerEnable")->click();
  Edit("TntEditServerPort")->setText(QString::number(port));
  Edit("TntEditServerConnectionTimeout")->setText("2500");
  ApplyAfterEntering();

  EXPECT_TRUE(boxes.empty());
  // The dialog stored the empty prefix (the file held mylog_); the server it started wrote
  // its start line right after, and the log writer gives an empty prefix its default as it
  // writes, so that line is in system_<date>.log.
  EXPECT_EQ(SharedSettings.LogFilePrefix(), SettingsDefaults.LogFilePrefix);
  EXPECT_NE(LogText().find("Inventory server listens on port " + std::to_string(port) + " for "), std::string::npos)
      << LogText();
  EXPECT_EQ(SharedSettings.HouseKeepDay(), 1);
  EXPECT_FALSE(Settings.RunAsService);
  EXPECT_FALSE(Settings.AutoSaveConfig);
  EXPECT_EQ(SharedSettings.BackupFilePath(), Backups());
  EXPECT_EQ(SharedSettings.BackupFilePrefix(), "Fleet_");
  EXPECT_TRUE(Categories[ciProcessor].Record.Show);
  EXPECT_FALSE(Categories[ciOperatingSystem].Record.Show);
  EXPECT_TRUE(Settings.ServerEnable);
  EXPECT_EQ(Settings.ServerPort, port);
  EXPECT_EQ(Settings.ConnectionTimeout, 2500);

  // The server listens on the new port: a real connection is accepted.
  ASSERT_TRUE(menu->IdTCPServer().Active()) << LogText();
  EXPECT_EQ(menu->IdTCPServer().BoundPort(), port);
  EXPECT_NO_THROW(tallyvane::test_support::TLoopbackClient client(port));

  const std::string ini = IniText();
  for (const std::string& line : std::vector<std::string>{"ServerEnable=1", "Port=" + std::to_string(port), "Connection Timeout=2500",
                                 "HouseKeepDay=1", "Filename=Fleet_", "RunAsService=0"}) {
    EXPECT_NE(ini.find(line + "\r\n"), std::string::npos) << line << "\n" << ini;
  }
  EXPECT_EQ(menu->StatusText(), MsgOptionsSaved);
  EXPECT_EQ(dialog->StatusText(), MsgOptionsSaved);
  EXPECT_FALSE(Apply()->isEnabled());
  EXPECT_TRUE(dialog->isVisible());

  // Clearing the connection stops the server at the next Apply.
  Check("TntCheckBoxServerEnable")->click();
  ApplyAfterEntering();
  EXPECT_FALSE(menu->IdTCPServer().Active());
  EXPECT_THROW(tallyvane::test_support::TLoopbackClient client(port), std::runtime_error);
}

TEST_F(FormSettingsTest, ApplyWithoutTheConfigFolderKeepsTheSettingsInMemoryOnly) {
  Open();
  // A file where the folder belongs: the folder cannot be created again.
  fs::remove_all(Install() + "/conf");
  tallyvane::test_support::WriteFile(Install() + "/conf", "");
  Edit("TntEditServerConnectionTimeout")->setText("1500");
  ApplyAfterEntering();
  EXPECT_TRUE(boxes.empty());
  EXPECT_EQ(Settings.ConnectionTimeout, 1500);
  EXPECT_FALSE(fs::exists(Install() + "/conf/SysInit.ini"));
  EXPECT_EQ(menu->StatusText(), MsgOptionsSaved);
}

struct HouseKeepCase {
  const char* name;
  int stored;       // as the settings hold it when the dialog is shown
  int entry;        // the list's selected index, -1 for none
  int choose;       // an index to choose before Apply, -1 to leave the list alone
  int applied;
};

class FormSettingsHouseKeepTest : public FormSettingsTest, public ::testing::WithParamInterface<HouseKeepCase> {};

TEST_P(FormSettingsHouseKeepTest, TheListShowsTheStoredDayAndApplyKeepsItInRange) {
  const HouseKeepCase& c = GetParam();
  MakeInstall(StartIni);
  menu = std::make_unique<TFormMenu>(IdleTimings);
  SharedSettings.SetHouseKeepDay(c.stored);
  dialog = ShowOptionsDialog(*menu);
  auto* days = Find<QComboBox>("TntComboBoxSystemLogHouseKeepDay");
  EXPECT_EQ(days->currentIndex(), c.entry);
  if (c.choose >= 0) days->setCurrentIndex(c.choose);
  ApplyAfterEntering();
  EXPECT_EQ(SharedSettings.HouseKeepDay(), c.applied);
  EXPECT_NE(IniText().find("HouseKeepDay=" + std::to_string(c.applied) + "\r\n"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Days, FormSettingsHouseKeepTest,
                         ::testing::Values(HouseKeepCase{"ThirtyThenOne", 30, 29, 0, 1},
                                           HouseKeepCase{"ThirtyKept", 30, 29, -1, 30},
                                           HouseKeepCase{"LastEntry", 999, 998, -1, 999},
                                           HouseKeepCase{"AboveTheListBecomes999", 1500, -1, -1, 999},
                                           HouseKeepCase{"BelowTheListBecomesTheDefault", 0, -1, -1, 7},
                                           HouseKeepCase{"AboveTheListThenChosen", 1500, -1, 4, 5}),
                         [](const ::testing::TestParamInfo<HouseKeepCase>& info) { return std::string(info.param.name); });

TEST_F(FormSettingsTest, DefaultThenCancelLeavesTheSettingsAndTheFileUnchanged) {
  Open();
  const std::string before = IniText();
  ASSERT_FALSE(menu->findChild<QMenuBar*>("ActionMainMenuBar")->isEnabled());
  Click("TntButtonDefault");
  EXPECT_TRUE(Apply()->isEnabled());
  EXPECT_EQ(menu->StatusText(), MsgResetSettings);
  EXPECT_EQ(Edit("TntEditServerPort")->text(), "8099");

  Click("TntButtonCancel");
  QApplication::processEvents();
  EXPECT_FALSE(dialog->isVisible());
  EXPECT_EQ(FormSettings, dialog);  // hidden, not destroyed
  EXPECT_EQ(menu->StatusText(), MsgOptionsCancelled);
  EXPECT_EQ(IniText(), before);
  EXPECT_EQ(Settings.ServerPort, 1234);
  EXPECT_FALSE(Settings.ServerEnable);
  EXPECT_EQ(SharedSettings.LogFilePrefix(), "mylog_");
  EXPECT_FALSE(Categories[ciProcessor].Record.Show);
  // Closing gives the main window its bars back.
  EXPECT_TRUE(menu->findChild<QMenuBar*>("ActionMainMenuBar")->isEnabled());
  EXPECT_TRUE(menu->findChild<QToolBar*>("ToolBarFunction")->isEnabled());
}

TEST_F(FormSettingsTest, DefaultThenApplyStoresTheDefaults) {
  Open();
  Check("TntCheckBoxShowingData")->click();  // every row checked first
  Click("TntButtonDefault");
  EXPECT_EQ(CheckedRows(), 14);
  EXPECT_TRUE(Edit("TntEditServerPort")->isEnabled());
  EXPECT_TRUE(Edit("TntEditServerConnectionTimeout")->isEnabled());
  EXPECT_EQ(Find<QComboBox>("TntComboBoxSystemLogHouseKeepDay")->currentText(), "7");
  // The default server port may be taken on this machine; only the stored values matter.
  ApplyAfterEntering();
  boxes.clear();

  // What the file now holds, read back as the next start would.
  const std::string reportDir = Paths.ReportDir;
  ResetCoreGlobals();
  Categories.Reset();
  SharedSettings.SetAppPath(Install());
  ASSERT_TRUE(CheckConfigDir() && CheckReportDir());
  LoadSettings();
  EXPECT_EQ(SharedSettings.LogFilePrefix(), "system_");
  EXPECT_EQ(SharedSettings.HouseKeepDay(), 7);
  EXPECT_FALSE(Settings.RunAsService);
  EXPECT_FALSE(Settings.RunAsWinService);
  EXPECT_FALSE(Settings.AutoSaveConfig);
  EXPECT_EQ(SharedSettings.BackupFilePath(), reportDir);
  EXPECT_EQ(SharedSettings.BackupFilePrefix(), "TalVane_");
  EXPECT_TRUE(Settings.ServerEnable);
  EXPECT_EQ(Settings.ServerPort, 8099);
  EXPECT_EQ(Settings.ConnectionTimeout, 5000);
  int shown = 0;
  for (int i = 0; i < CategoryCount; ++i) {
    EXPECT_EQ(Categories[i].Record.Show, CategoryDefinitions[static_cast<std::size_t>(i)].defaultShow) << i;
    shown += Categories[i].Record.Show;
  }
  EXPECT_EQ(shown, 14);
  EXPECT_NE(IniText().find("[CPU]\r\nShow=1\r\n"), std::string::npos);
  EXPECT_NE(IniText().find("[Battery]\r\nShow=0\r\n"), std::string::npos);
}

TEST_F(FormSettingsTest, FocusOnEachOfTheTwelveControlsEnablesApply) {
  Open();
  for (const char* name : {"ListViewInformation", "TntCheckBoxShowingData", "TntComboBoxSystemLogHouseKeepDay",
                           "TntEditSystemFile", "TntEditFleetroveBackupFilePath", "TntEditFleetroveBackupFile",
                           "TntCheckBoxRunAsService", "TntCheckBoxRunAsWinService", "TntCheckBoxAutoSaveConfig",
                           "TntCheckBoxServerEnable", "TntEditServerPort", "TntEditServerConnectionTimeout"}) {
    Apply()->setEnabled(false);
    QFocusEvent focus(QEvent::FocusIn, Qt::TabFocusReason);
    QApplication::sendEvent(Find<QWidget>(name), &focus);
    EXPECT_TRUE(Apply()->isEnabled()) << name;
  }
  // Other widgets do not.
  Apply()->setEnabled(false);
  for (QWidget* other : {static_cast<QWidget*>(Find<QPushButton>("TntButtonDefault")),
                         static_cast<QWidget*>(Find<QTabWidget>("TntPageControlSettings")->tabBar())}) {
    QFocusEvent focus(QEvent::FocusIn, Qt::TabFocusReason);
    QApplication::sendEvent(other, &focus);
  }
  EXPECT_FALSE(Apply()->isEnabled());
}

TEST_F(FormSettingsTest, FolderChooserPutsTheChosenFolderIntoFilePath) {
  Open();
  std::vector<QStringList> asked;
  QString answer = "/srv/inventory/day/Inv_.xml";
  dialog->SetFolderChooser([&](const QString& title, const QString& folder, const QString& file) {
    asked.push_back({title, folder, file});
    return answer;
  });
  Click("TntSpeedButtonFleetroveBackupFile");
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0], (QStringList{MsgSelectBackupPath, QString::fromStdString(Paths.IniFileName), "Inv_"}));
  EXPECT_EQ(Edit("TntEditFleetroveBackupFilePath")->text(), "/srv/inventory/day/");

  answer.clear();  // cancelled: nothing changes
  Click("TntSpeedButtonFleetroveBackupFile");
  EXPECT_EQ(Edit("TntEditFleetroveBackupFilePath")->text(), "/srv/inventory/day/");
}

TEST_F(FormSettingsTest, FolderChooserOpensAFileDialogWithoutWaiting) {
  Open();
  Click("TntSpeedButtonFleetroveBackupFile");
  auto* files = dialog->findChild<QFileDialog*>();
  ASSERT_NE(files, nullptr);
  EXPECT_TRUE(files->isVisible());
  EXPECT_EQ(files->windowTitle(), MsgSelectBackupPath);
  EXPECT_EQ(files->fileMode(), QFileDialog::AnyFile);
  // A file that does not exist, in a folder that does.
  const QString folder = QString::fromStdString(dir / "chosen");
  fs::create_directories(folder.toStdString());
  files->selectFile(folder + "/Inv_");
  static_cast<QDialog*>(files)->accept();  // QFileDialog keeps its override protected
  EXPECT_EQ(Edit("TntEditFleetroveBackupFilePath")->text(), folder + "/");
  QApplication::processEvents();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(dialog->findChild<QFileDialog*>(), nullptr);
}

// The path's edit is read-only and the "..." button takes no focus, so no focus rule can
// enable Apply: a folder taken from the chooser does, at once; a cancelled choice does not.
struct FolderChoiceCase {
  const char* name;
  bool fileDialog;  // the program's own file dialog; otherwise the chooser hook answers
  bool confirmed;
};

class FormSettingsFolderChoiceTest : public FormSettingsTest,
                                     public ::testing::WithParamInterface<FolderChoiceCase> {};

TEST_P(FormSettingsFolderChoiceTest, AChosenFolderEnablesApply) {
  const FolderChoiceCase& c = GetParam();
  Open();
  ASSERT_FALSE(Apply()->isEnabled());
  const QString folder = QString::fromStdString(dir / "chosen");
  fs::create_directories(folder.toStdString());
  if (!c.fileDialog) {
    dialog->SetFolderChooser([&](const QString&, const QString&, const QString&) {
      return c.confirmed ? folder + "/Inv_" : QString();
    });
  }
  Click("TntSpeedButtonFleetroveBackupFile");
  if (c.fileDialog) {
    auto* files = dialog->findChild<QFileDialog*>("OpenDialogBackupFilePath");
    // Opened without waiting (the click returned): the test answers it.
    ASSERT_NE(files, nullptr);
    files->selectFile(folder + "/Inv_");
    if (c.confirmed) {
      static_cast<QDialog*>(files)->accept();  // QFileDialog keeps its override protected
    } else {
      static_cast<QDialog*>(files)->reject();
    }
  }
  EXPECT_EQ(Apply()->isEnabled(), c.confirmed);
  EXPECT_EQ(Edit("TntEditFleetroveBackupFilePath")->text(),
            c.confirmed ? folder + "/" : QString::fromStdString(Backups()));
  if (!c.confirmed) return;

  // And Apply then stores the folder.
  Apply()->click();
  EXPECT_EQ(SharedSettings.BackupFilePath(), folder.toStdString() + "/");
  EXPECT_NE(IniText().find("FilenamePath=" + folder.toStdString() + "/\r\n"), std::string::npos) << IniText();
}

INSTANTIATE_TEST_SUITE_P(Choices, FormSettingsFolderChoiceTest,
                         ::testing::Values(FolderChoiceCase{"ChooserAnswers", false, true},
                                           FolderChoiceCase{"ChooserCancelled", false, false},
                                           FolderChoiceCase{"FileDialogConfirmed", true, true},
                                           FolderChoiceCase{"FileDialogCancelled", true, false}),
                         [](const ::testing::TestParamInfo<FolderChoiceCase>& info) {
                           return std::string(info.param.name);
                         });

// The dialog hands the values the user accepted to its owner and writes no setting
// itself: without the run controller connected, nothing is in force and nothing saved.
TEST_F(FormSettingsTest, ApplyHandsTheAcceptedValuesOverAndWritesNothingItself) {
  MakeInstall(StartIni);
  menu = std::make_unique<TFormMenu>(IdleTimings);
  const std::string iniBefore = IniText();
  const TOptionValues inForce = OptionValuesFromSettings();
  {
    TFormSettings own(menu.get());
    dialog = &own;
    std::vector<TOptionValues> accepted;
    QObject::connect(&own, &TFormSettings::optionsAccepted,
                     [&](const TOptionValues& values) { accepted.push_back(values); });
    own.show();
    Edit("TntEditSystemFile")->setText("other_");
    Find<QComboBox>("TntComboBoxSystemLogHouseKeepDay")->setCurrentIndex(4);
    Check("TntCheckBoxRunAsWinService")->setChecked(true);
    List()->item(ciBattery, 0)->setCheckState(Qt::Unchecked);
    Check("TntCheckBoxServerEnable")->click();
    Edit("TntEditServerPort")->setText("4321");
    Edit("TntEditServerConnectionTimeout")->setText("900");
    ApplyAfterEntering();

    TOptionValues expected = inForce;
    expected.LogFilePrefix = "other_";
    expected.HouseKeepDay = 5;
    expected.RunAsWinService = true;
    expected.Show[ciBattery] = false;
    expected.ServerEnable = true;
    expected.ServerPort = 4321;
    expected.ConnectionTimeout = 900;
    ASSERT_EQ(accepted.size(), 1u);
    EXPECT_EQ(accepted[0], expected);
    EXPECT_EQ(own.StatusText(), MsgOptionsSaved);
    dialog = nullptr;
  }
  EXPECT_EQ(OptionValuesFromSettings(), inForce);
  EXPECT_EQ(IniText(), iniBefore);
  EXPECT_FALSE(fs::exists(dir / "units/Tallyvane.service"));
  EXPECT_FALSE(menu->IdTCPServer().Active());
}

// The main window hands its size over as it changes, so a save of the Options writes the
// size the window has, not the one it was opened with.
TEST_F(FormSettingsTest, AnApplyAfterAResizeSavesTheWindowsNewSize) {
  std::string ini = StartIni;
  ini.insert(ini.find("\r\n") + 2, "WindowWidth=950\r\nWindowHeight=700\r\n");
  Open(ini);
  ASSERT_EQ(menu->size(), QSize(950, 700));
  menu->resize(930, 650);
  ASSERT_TRUE(ProcessUntil([] { return Settings.WindowWidth == 930 && Settings.WindowHeight == 650; }));
  ApplyAfterEntering();
  EXPECT_NE(IniText().find("WindowWidth=930\r\nWindowHeight=650\r\n"), std::string::npos) << IniText();
}

TEST_F(FormSettingsTest, DownloadLabelOpensTheServerProductPage) {
  Open();
  UrlRecorder recorder;
  QDesktopServices::setUrlHandler("https", &recorder, "Open");
  auto* label = Find<QLabel>("TntLabelDownload");
  const QPointF at(2, 2);
  QMouseEvent press(QEvent::MouseButtonPress, at, label->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
  QMouseEvent release(QEvent::MouseButtonRelease, at, label->mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                      Qt::NoModifier);
  QApplication::sendEvent(label, &press);
  QApplication::sendEvent(label, &release);
  QDesktopServices::unsetUrlHandler("https");
  ASSERT_EQ(recorder.urls.size(), 1u);
  EXPECT_EQ(recorder.urls[0], QUrl(ServerProductPageAddress));
}

// Installing and removing the service program on every Apply, through a stand-in
// systemctl that records its calls.
class FormSettingsServiceTest : public FormSettingsTest {
 protected:
  ScopedEnv path{"PATH", dir / "bin" + ":" + (std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin")};
  void SetUp() override {
    FormSettingsTest::SetUp();
    tallyvane::test_support::WriteFile(dir / "bin/systemctl", "#!/bin/sh\necho \"$*\" >> \"" + dir / "calls" + "\"\n");
    ::chmod((dir / "bin/systemctl").c_str(), 0755);
    fs::create_directories(dir / "units");
    fs::create_directories(dir / "root/run/systemd/system");
  }
  std::string Calls() const { return fs::exists(dir / "calls") ? tallyvane::test_support::ReadFile(dir / "calls") : ""; }
};

TEST_F(FormSettingsServiceTest, EveryApplyInstallsOrRemovesAsTheBoxSays) {
  Open();
  const std::string unit = dir / "units/Tallyvane.service";
  const std::string atStart = Calls();  // the main window's stop request

  Check("TntCheckBoxRunAsWinService")->setChecked(true);
  ApplyAfterEntering();
  EXPECT_TRUE(Settings.RunAsWinService);
  ASSERT_TRUE(fs::exists(unit));
  EXPECT_NE(tallyvane::test_support::ReadFile(unit).find(Paths.ServiceExePath), std::string::npos);
  EXPECT_EQ(Calls(), atStart + "daemon-reload\nenable -- Tallyvane.service\n");
  // Asked again although it exists: nothing changes.
  ApplyAfterEntering();
  EXPECT_EQ(Calls(), atStart + "daemon-reload\nenable -- Tallyvane.service\n");

  Check("TntCheckBoxRunAsWinService")->setChecked(false);
  ApplyAfterEntering();
  EXPECT_FALSE(fs::exists(unit));
  ApplyAfterEntering();  // removal asked again, silently
  EXPECT_EQ(Calls(), atStart + "daemon-reload\nenable -- Tallyvane.service\ndisable -- Tallyvane.service\ndaemon-reload\n");
  EXPECT_NE(IniText().find("runAsWinService=0\r\n"), std::string::npos);
  EXPECT_TRUE(boxes.empty());
}

}  // namespace
}  // namespace tallyvane::desktop::test_support

#include "form_settings_test.moc"
