// The folders the file-name settings name: the Options dialog takes no System Log or
// backup Filename whose folder cannot take the files, a bad value already in the settings
// file at start is named once (key and file) and the program goes on, a save into a
// missing folder fails without ending the program, and Escape leaves no status text of
// the closed dialog behind.
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "core/base/globals.h"
#include "desktop/form_menu.h"
#include "desktop/form_settings.h"
#include "foundation/date_format.h"
#include "foundation/messages.h"
#include "tests/desktop/desktop_fixture.h"

namespace tallyvane::desktop::test_support {
namespace {

namespace fs = std::filesystem;

// The main window stays idle: no first tick while a test runs.
constexpr TFormMenuTimings IdleTimings{3600000, 3000, 3600000, 2000};

class OptionsFoldersTest : public DesktopTest {
 public:
  // Paths for the case tables.
  std::string Under(const std::string& relative) const { return dir / relative; }
  std::string Log() const { return LogFolder(); }
  std::string DocsFolder() const { return Docs(); }

 protected:
  std::unique_ptr<TFormMenu> menu;
  TFormSettings* dialog = nullptr;
  int endRequests = 0;

  void SetUp() override {
    DesktopTest::SetUp();
    Hooks().RequestProgramEnd = [this] { ++endRequests; };
  }
  void TearDown() override {
    menu.reset();
    DesktopTest::TearDown();
  }
  std::string Docs() const { return dir / "docs/"; }
  std::string LogFolder() const { return Install() + "/log/"; }
  std::string IniFile() const { return Install() + "/conf/SysInit.ini"; }
  std::string IniText() const { return tallyvane::test_support::ReadFile(IniFile()); }
  // The main window on a settings file with the day documents in Docs() and the given
  // System Log and backup Filename.
  void Start(const std::string& logPrefix = "mylog_", const std::string& backupPrefix = "Inv_") {
    fs::create_directories(Docs());
    MakeInstall("[System]\r\nAutoSaveConfig=0\r\n[Server]\r\nServerEnable=0\r\n[System Log]\r\nFilename=" + logPrefix +
                "\r\n[Tallyvane Backup File]\r\nFilenamePath=" + Docs() + "\r\nFilename=" + backupPrefix + "\r\n");
    menu = std::make_unique<TFormMenu>(IdleTimings);
    menu->show();
  }
  void OpenOptions() {
    dialog = ShowOptionsDialog(*menu);
    ASSERT_NE(dialog, nullptr);
  }
  QLineEdit* Edit(const char* name) const { return dialog->findChild<QLineEdit*>(name); }
  // The user enters the edit (which enables Apply) and clicks Apply.
  void ApplyAfterEntering(const char* control) const {
    QFocusEvent focus(QEvent::FocusIn, Qt::TabFocusReason);
    QApplication::sendEvent(Edit(control), &focus);
    dialog->findChild<QPushButton*>("TntButtonOK")->click();
  }
};

// --- the dialog ------------------------------------------------------------------------

enum class TFolderField { SystemLog, Backup, BackupPath };

struct TPrefixCase {
  const char* name;
  TFolderField field;
  // Makes what the case needs under the test's folder and gives the field's text.
  std::function<std::string(const OptionsFoldersTest&)> arrange;
  // The box's text, "" when the value is taken.
  std::function<std::string(const OptionsFoldersTest&)> refusal;
  bool needsUnprivileged = false;  // a folder closed by its mode, which root writes anyway
};

void PrintTo(const TPrefixCase& c, std::ostream* out) { *out << c.name; }

class OptionsPrefixTest : public OptionsFoldersTest, public ::testing::WithParamInterface<TPrefixCase> {};

const char* EditOf(TFolderField field) {
  switch (field) {
    case TFolderField::SystemLog: return "TntEditSystemFile";
    case TFolderField::Backup: return "TntEditFleetroveBackupFile";
    case TFolderField::BackupPath: break;
  }
  return "TntEditFleetroveBackupFilePath";
}

TEST_P(OptionsPrefixTest, APrefixWhoseFolderCannotTakeTheFilesIsRefused) {
  const TPrefixCase& c = GetParam();
  if (c.needsUnprivileged && ::geteuid() == 0) {
    GTEST_SKIP() << "running as root, which writes a folder whatever its mode (the check itself is tested as "
                    "another user in test_core_base, SettingFolderCheckTest)";
  }
  Start();
  ASSERT_TRUE(boxes.empty()) << boxes[0].second;
  const std::string text = c.arrange(*this);
  const std::string refusal = c.refusal(*this);
  OpenOptions();
  const std::string iniBefore = IniText();
  const std::string logPrefixBefore = SharedSettings.LogFilePrefix();
  std::string pathBefore, prefixBefore;
  SharedSettings.BackupFileLocation(pathBefore, prefixBefore);
  dialog->findChild<QTabWidget*>("TntPageControlSettings")->setCurrentIndex(PageServerConnection);
  Edit(EditOf(c.field))->setText(QString::fromStdString(text));
  ApplyAfterEntering("TntEditServerPort");

  if (refusal.empty()) {
    EXPECT_TRUE(boxes.empty()) << boxes[0].second;
    const std::string line = "Filename=" + text + "\r\n";
    EXPECT_NE(IniText().find(line), std::string::npos) << IniText();
    if (c.field == TFolderField::SystemLog) {
      EXPECT_EQ(SharedSettings.LogFilePrefix(), text);
    } else {
      EXPECT_EQ(SharedSettings.BackupFilePrefix(), text);
    }
    return;
  }
  // One box, as for a bad port: the field's page shown, its edit focused, the dialog open.
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].first, MessageBoxKind::Information);
  EXPECT_EQ(boxes[0].second, refusal);
  EXPECT_EQ(dialog->findChild<QTabWidget*>("TntPageControlSettings")->currentIndex(), PageGeneral);
  EXPECT_EQ(dialog->focusWidget(), Edit(EditOf(c.field)));
  EXPECT_TRUE(dialog->isVisible());
  EXPECT_NE(dialog->StatusText(), MsgOptionsSaved);
  // Nothing stored, nothing saved.
  EXPECT_EQ(IniText(), iniBefore);
  EXPECT_EQ(SharedSettings.LogFilePrefix(), logPrefixBefore);
  std::string pathAfter, prefixAfter;
  SharedSettings.BackupFileLocation(pathAfter, prefixAfter);
  EXPECT_EQ(pathAfter, pathBefore);
  EXPECT_EQ(prefixAfter, prefixBefore);
  EXPECT_EQ(endRequests, 0);
}

using Fixture = OptionsFoldersTest;
std::string Made(const std::string& folder) {
  fs::create_directories(folder);
  return folder;
}
std::string Closed(const std::string& folder) {
  fs::create_directories(folder);
  ::chmod(folder.c_str(), 0555);
  return folder;
}
std::string AFile(const std::string& file) {
  tallyvane::test_support::WriteFile(file, "not a folder");
  return file;
}

INSTANTIATE_TEST_SUITE_P(
    Prefixes, OptionsPrefixTest,
    ::testing::Values(
        // The System Log Filename lies in the log folder, as the log writer joins them.
        TPrefixCase{"LogInTheLogFolder", TFolderField::SystemLog, [](const Fixture&) { return std::string("other_"); },
                    [](const Fixture&) { return std::string(); }},
        TPrefixCase{"LogInAFolderOfTheLogFolder", TFolderField::SystemLog,
                    [](const Fixture& f) {
                      Made(f.Log() + "sub");
                      return std::string("sub/system_");
                    },
                    [](const Fixture&) { return std::string(); }},
        TPrefixCase{"LogInAMissingFolder", TFolderField::SystemLog,
                    [](const Fixture&) { return std::string("nosuchdir/system_"); },
                    [](const Fixture& f) {
                      return "System Log Filename: the folder \"" + f.Log() + "nosuchdir/\" does not exist.";
                    }},
        TPrefixCase{"LogUnderAFile", TFolderField::SystemLog,
                    [](const Fixture& f) {
                      AFile(f.Log() + "plain");
                      return std::string("plain/system_");
                    },
                    [](const Fixture& f) {
                      return "System Log Filename: the folder \"" + f.Log() + "plain/\" is not a folder.";
                    }},
        // A prefix that starts with "/" is appended to the log folder all the same: an
        // existing absolute folder is not where the log would go.
        TPrefixCase{"LogAbsolutePrefix", TFolderField::SystemLog,
                    [](const Fixture& f) { return Made(f.Under("elsewhere")) + "/system_"; },
                    [](const Fixture& f) {
                      return "System Log Filename: the folder \"" + f.Log() + f.Under("elsewhere") +
                             "/\" does not exist.";
                    }},
        TPrefixCase{"LogInAClosedFolder", TFolderField::SystemLog,
                    [](const Fixture& f) {
                      Closed(f.Log() + "closed");
                      return std::string("closed/system_");
                    },
                    [](const Fixture& f) {
                      return "System Log Filename: the folder \"" + f.Log() +
                             "closed/\" cannot be written: Permission denied.";
                    },
                    true},
        // The backup Filename lies in File Path's folder.
        TPrefixCase{"BackupInAFolderOfFilePath", TFolderField::Backup,
                    [](const Fixture& f) {
                      Made(f.DocsFolder() + "day");
                      return std::string("day/Inv_");
                    },
                    [](const Fixture&) { return std::string(); }},
        TPrefixCase{"BackupInAMissingFolder", TFolderField::Backup,
                    [](const Fixture&) { return std::string("missing/Inv_"); },
                    [](const Fixture& f) {
                      return "Tallyvane Filename: the folder \"" + f.DocsFolder() + "missing/\" does not exist.";
                    }},
        TPrefixCase{"BackupUnderAFile", TFolderField::Backup,
                    [](const Fixture& f) {
                      AFile(f.DocsFolder() + "plain");
                      return std::string("plain/Inv_");
                    },
                    [](const Fixture& f) {
                      return "Tallyvane Filename: the folder \"" + f.DocsFolder() + "plain/\" is not a folder.";
                    }},
        TPrefixCase{"BackupAbsolutePrefix", TFolderField::Backup,
                    [](const Fixture& f) { return Made(f.Under("elsewhere")) + "/Inv_"; },
                    [](const Fixture& f) {
                      return "Tallyvane Filename: the folder \"" + f.DocsFolder() + f.Under("elsewhere") +
                             "/\" does not exist.";
                    }},
        TPrefixCase{"BackupInAClosedFolder", TFolderField::Backup,
                    [](const Fixture& f) {
                      Closed(f.DocsFolder() + "closed");
                      return std::string("closed/Inv_");
                    },
                    [](const Fixture& f) {
                      return "Tallyvane Filename: the folder \"" + f.DocsFolder() +
                             "closed/\" cannot be written: Permission denied.";
                    },
                    true},
        // A File Path that names no folder is File Path's fault, whatever Filename says.
        TPrefixCase{"FilePathMissing", TFolderField::BackupPath, [](const Fixture& f) { return f.Under("gone/"); },
                    [](const Fixture& f) {
                      return "Tallyvane File Path: the folder \"" + f.Under("gone/") + "\" does not exist.";
                    }}),
    [](const ::testing::TestParamInfo<TPrefixCase>& info) { return std::string(info.param.name); });

// --- at start --------------------------------------------------------------------------

// A System Log Filename in a missing folder: one warning that names the key, the file,
// the folder and the way out, and the program goes on, writing its log with the default
// prefix; the next save writes the default in the bad value's place, so the next start
// says nothing.
TEST_F(OptionsFoldersTest, ABadLogFilenameAtStartIsNamedOnceAndTheLogGoesOn) {
  Start("nosuchdir/system_");
  const std::string expected = "The setting [System Log] Filename in \"" + IniFile() +
                               "\" is \"nosuchdir/system_\", whose folder \"" + LogFolder() +
                               "nosuchdir/\" does not exist. The log is written with the default \"system_\" "
                               "instead, which the next save of the settings keeps.";
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].first, MessageBoxKind::Warning);
  EXPECT_EQ(boxes[0].second, expected);
  EXPECT_EQ(endRequests, 0);
  EXPECT_EQ(SharedSettings.LogFilePrefix(), "system_");
  // The line is in the log the program writes from now on (system_<date>.log), already
  // when the box comes up.
  EXPECT_NE(logAtBox[0].find("[WARMING] " + expected + "\r\n"), std::string::npos) << logAtBox[0];
  EXPECT_FALSE(fs::exists(LogFolder() + "nosuchdir"));

  // The Options show the prefix in force.
  OpenOptions();
  EXPECT_EQ(Edit("TntEditSystemFile")->text(), "system_");
  dialog->close();
  // The window's end saves the settings: the default takes the bad value's place.
  menu.reset();
  EXPECT_NE(IniText().find("[System Log]\r\nFilename=system_\r\n"), std::string::npos) << IniText();
  EXPECT_EQ(endRequests, 0);
  for (const auto& [kind, text] : boxes) {
    EXPECT_EQ(text.find("ERR00202"), std::string::npos) << text;
  }

  // The next start has nothing to say.
  boxes.clear();
  ResetCoreGlobals();
  Categories.Reset();
  SharedSettings.SetAppPath(Install());
  ASSERT_TRUE(CheckLogDir() && CheckConfigDir() && CheckReportDir() && CheckTemplateDir());
  menu = std::make_unique<TFormMenu>(IdleTimings);
  EXPECT_TRUE(boxes.empty()) << boxes[0].second;
}

// A day-document folder that does not exist: one warning at start naming the settings and
// their file; a save into it fails with its own box and log line, and the program goes on.
TEST_F(OptionsFoldersTest, ASaveIntoAMissingFolderFailsAndTheProgramGoesOn) {
  Start("system_", "missing/Inv_");
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].first, MessageBoxKind::Warning);
  EXPECT_EQ(boxes[0].second, "The day-document folder \"" + Docs() +
                                 "missing/\" ([Tallyvane Backup File] FilenamePath and Filename in \"" + IniFile() +
                                 "\") cannot be written: No such file or directory. No day document can be saved "
                                 "until it can; the Options can name another folder.");

  boxes.clear();
  SaveInventoryBackup();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].first, MessageBoxKind::Error);
  EXPECT_EQ(
      boxes[0].second.rfind(std::string(ErrDayDocumentNotCreated) + " : cannot create \"" + Docs() + "missing/", 0), 0u)
      << boxes[0].second;
  EXPECT_NE(LogText().find(std::string("[ERROR] ") + ErrDayDocumentNotCreated), std::string::npos);
  QApplication::processEvents();
  EXPECT_EQ(endRequests, 0);
  EXPECT_TRUE(menu->isVisible());

  // Once the folder is there, the next save writes the document.
  fs::create_directories(Docs() + "missing");
  boxes.clear();
  SaveInventoryBackup();
  EXPECT_TRUE(boxes.empty()) << boxes[0].second;
  EXPECT_TRUE(fs::exists(Docs() + "missing/Inv_" + FormatDate(Now()) + ".xml"));
}

// --- Escape ----------------------------------------------------------------------------

// Escape closes the dialog as Cancel does but says nothing: the Default's invitation to
// click OK leaves the main window's status bar with the dialog, and the next opening
// shows its own text.
TEST_F(OptionsFoldersTest, EscapeClearsTheDialogsStatusText) {
  Start();
  OpenOptions();
  dialog->findChild<QPushButton*>("TntButtonDefault")->click();
  ASSERT_EQ(menu->StatusText(), MsgResetSettings);
  QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
  QApplication::sendEvent(dialog, &escape);
  EXPECT_FALSE(dialog->isVisible());
  EXPECT_EQ(menu->StatusText(), "");
  EXPECT_NE(IniText().find("Filename=mylog_"), std::string::npos);  // nothing applied

  // Shown again: its opening text, the settings in force.
  OpenOptions();
  EXPECT_EQ(menu->StatusText(), MsgUpdatingSettings);
  EXPECT_EQ(Edit("TntEditSystemFile")->text(), "mylog_");
  // Cancel still says it cancelled.
  dialog->findChild<QPushButton*>("TntButtonCancel")->click();
  EXPECT_EQ(menu->StatusText(), MsgOptionsCancelled);
}

}  // namespace
}  // namespace tallyvane::desktop::test_support
