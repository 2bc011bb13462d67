/*
 * Tests how the install folder is found and how the folders and file paths under it are set.
 * PathsTest writes a registry.reg for the current user under config and one for the local machine
 * under root/etc, and GetAppPath reads them in that order before falling back to "..". The folder
 * checks create missing subfolders only below an existing install folder, and fill
 * SharedSettings.LogDir and the Paths fields only when they succeed. CheckHelpFile looks in two
 * places.
 */
#include "core/base/paths.h"

#include "foundation/text.h"

#include "tests/core_base/core_fixture.h"

namespace tallyvane {
namespace {

using tallyvane::test_support::CoreTest;
using tallyvane::test_support::Exists;
using tallyvane::test_support::WriteFile;

class PathsTest : public CoreTest {
 protected:
  // Writes the current user's Settings key with a single value line; each call replaces the whole
  // file, so the previous value is gone.
  void UserAppPath(const std::string& valueLine) {
    WriteFile(dir / "config/marnox/registry.reg",
              "Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER\\Software\\marnox\\Tallyvane\\Settings]\n" +
                  valueLine + "\n");
  }
  // The local machine's counterpart, written under the fixture root.
  void MachineAppPath(const std::string& valueLine) {
    WriteFile(dir / "root/etc/marnox/registry.reg",
              "Windows Registry Editor Version 5.00\n\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\marnox\\Tallyvane\\Settings]\n" +
                  valueLine + "\n");
  }
};

TEST_F(PathsTest, AppPathComesFromTheCurrentUserThenTheLocalMachineThenDotDot) {
  // With neither file present, the relative default comes back.
  EXPECT_EQ(GetAppPath(), "..");
  MachineAppPath("\"AppPath\"=\"/opt/machine\"");
  EXPECT_EQ(GetAppPath(), "/opt/machine");
  UserAppPath("\"AppPath\"=\"/home/u/tally\"");
  EXPECT_EQ(GetAppPath(), "/home/u/tally");
  UserAppPath("\"AppPath\"=\"\"");
  EXPECT_EQ(GetAppPath(), "/opt/machine");  // an empty text counts as not registered
  // A key that holds only some other value counts as nothing registered, so the local machine's
  // path applies.
  UserAppPath("\"Other\"=\"x\"");
  EXPECT_EQ(GetAppPath(), "/opt/machine");
}

// A number or bytes under AppPath is passed over as if nothing were registered there, so
// that the next root key or the default applies, and each one passed over is named once.
TEST_F(PathsTest, AnAppPathThatIsNotATextIsPassedOverWithAWarning) {
  struct Case {
    const char* user;     // the current user's AppPath line, nullptr: none
    const char* machine;  // the local machine's AppPath line, nullptr: none
    const char* expected;
    // The root keys expected to be warned about, in the order the warnings must appear.
    std::vector<std::string> warnedRoots;
  };
  // For example, in the sixth row both values are not text, so the user's root is warned about
  // first, then the machine's, and ".." is returned.
  const Case cases[] = {
      {"\"AppPath\"=dword:00000001", "\"AppPath\"=\"/opt/machine\"", "/opt/machine", {"HKEY_CURRENT_USER"}},
      {"\"AppPath\"=dword:00000001", nullptr, "..", {"HKEY_CURRENT_USER"}},
      {"\"AppPath\"=hex:2f,6f,70,74", nullptr, "..", {"HKEY_CURRENT_USER"}},
      {"\"AppPath\"=hex(7):2f,00,00,00", nullptr, "..", {"HKEY_CURRENT_USER"}},
      {nullptr, "\"AppPath\"=dword:00000000", "..", {"HKEY_LOCAL_MACHINE"}},
      {"\"AppPath\"=dword:00000001", "\"AppPath\"=hex:00", "..", {"HKEY_CURRENT_USER", "HKEY_LOCAL_MACHINE"}},
      // A text that is stored as bytes of the text type is a text.
      {"\"AppPath\"=hex(2):2f,00,61,00,00,00", nullptr, "/a", {}},
      // The current user's text wins; the local machine's value is not even read.
      {"\"AppPath\"=\"/home/u/tally\"", "\"AppPath\"=dword:00000001", "/home/u/tally", {}},
  };
  for (const Case& c : cases) {
    // Both folders are cleared between cases so no value from an earlier case is left behind.
    std::filesystem::remove_all(dir / "config");
    std::filesystem::remove_all(dir / "root");
    if (c.user) UserAppPath(c.user);
    if (c.machine) MachineAppPath(c.machine);
    const std::string label = std::string(c.user ? c.user : "-") + " / " + (c.machine ? c.machine : "-");
    std::vector<std::string> warnings;
    // Passing a vector collects one warning text for each root that was passed over.
    EXPECT_EQ(GetAppPath(&warnings), c.expected) << label;
    ASSERT_EQ(warnings.size(), c.warnedRoots.size()) << label;
    for (std::size_t i = 0; i < warnings.size(); ++i) {
      EXPECT_EQ(warnings[i], "The registered AppPath (" + c.warnedRoots[i] +
                                 "\\Software\\marnox\\Tallyvane\\Settings) is not a text; it is ignored.")
          << label;
    }
    EXPECT_EQ(GetAppPath(), c.expected) << label;  // the same without anyone to warn
  }
}

TEST_F(PathsTest, AFreshInstallFolderGetsItsFoldersAndPaths) {
  UseInstallFolder();
  const std::string app = SharedSettings.AppPath();
  // On a fresh folder the checks create log, conf and report below the install folder.
  EXPECT_TRUE(CheckLogDir());
  EXPECT_TRUE(CheckConfigDir());
  EXPECT_TRUE(CheckReportDir());
  EXPECT_TRUE(CheckTemplateDir());
  EXPECT_EQ(SharedSettings.LogDir(), app + "/log/");
  EXPECT_EQ(Paths.IniFileName, app + "/conf/SysInit.ini");
  EXPECT_EQ(Paths.ReportDir, app + "/report/");
  // The templates have no folder of their own; they share the report folder.
  EXPECT_EQ(Paths.TemplateDir, app + "/report/");
  for (const char* sub : {"log", "conf", "report"}) EXPECT_TRUE(IsExistingFolder(app + "/" + sub)) << sub;
  EXPECT_TRUE(CheckLogDir());  // an existing folder is fine too
}

TEST_F(PathsTest, AMissingInstallFolderIsNotCreatedAndTheChecksFail) {
  // The install folder itself does not exist, so every check must fail without creating it.
  SharedSettings.SetAppPath(dir / "missing/app");
  EXPECT_FALSE(CheckLogDir());
  EXPECT_FALSE(CheckConfigDir());
  EXPECT_FALSE(CheckReportDir());
  EXPECT_FALSE(CheckTemplateDir());
  EXPECT_FALSE(Exists(dir / "missing"));
  // Failed checks leave every path empty.
  EXPECT_EQ(SharedSettings.LogDir(), "");
  EXPECT_EQ(Paths.IniFileName, "");
  EXPECT_EQ(Paths.ReportDir, "");
  EXPECT_EQ(Paths.TemplateDir, "");
}

TEST_F(PathsTest, AFileInPlaceOfAFolderFailsTheCheck) {
  UseInstallFolder();
  // A regular file sits where the log folder belongs, so the check fails rather than replacing it.
  WriteFile(SharedSettings.AppPath() + "/log", "not a folder");
  EXPECT_FALSE(CheckLogDir());
}

TEST_F(PathsTest, WithoutARegisteredFolderThePathsAreRelativeAndTheTemplatesStayInTheReportFolder) {
  // With no registry file, GetAppPath gives "..", so running from work/cwd puts the folders
  // directly under work.
  std::filesystem::create_directories(dir / "work/cwd");
  const auto cwd = std::filesystem::current_path();
  std::filesystem::current_path(dir / "work/cwd");
  SharedSettings.SetAppPath(GetAppPath());
  const bool ok = CheckConfigDir() && CheckLogDir() && CheckReportDir() && CheckTemplateDir();
  // The working folder is restored before any assertion, which is why the results are first
  // collected in ok.
  std::filesystem::current_path(cwd);
  ASSERT_TRUE(ok);
  EXPECT_EQ(Paths.IniFileName, "../conf/SysInit.ini");
  EXPECT_EQ(SharedSettings.LogDir(), "../log/");
  EXPECT_EQ(Paths.ReportDir, "../report/");
  EXPECT_EQ(Paths.TemplateDir, "../report/");
  EXPECT_TRUE(IsExistingFolder(dir / "work/report"));
}

TEST_F(PathsTest, TheHelpFileIsFoundUnderTheInstallFolderOrBesideIt) {
  UseInstallFolder("group/app");
  EXPECT_FALSE(CheckHelpFile());
  EXPECT_EQ(Paths.HelpFileName, "");
  // The first match lies beside the install folder, in a ProjectGroupV1 folder next to app.
  WriteFile(dir / "group/ProjectGroupV1/help/Tallyvane.html", "<html></html>");
  EXPECT_TRUE(CheckHelpFile());
  EXPECT_EQ(Paths.HelpFileName, SharedSettings.AppPath() + "/../ProjectGroupV1/help/Tallyvane.html");
  // Once a copy exists under the install folder's own help folder, that one is preferred.
  WriteFile(SharedSettings.AppPath() + "/help/Tallyvane.html", "<html></html>");
  EXPECT_TRUE(CheckHelpFile());
  EXPECT_EQ(Paths.HelpFileName, SharedSettings.AppPath() + "/help/Tallyvane.html");
}

}  // namespace
}  // namespace tallyvane
