// The report library without any window: the listing of the template folder, the names
// of new reports, the name checks, reading, renaming and deleting templates, the page
// copy of Save As and the line ends between editor and file.
#include "core/report/report_library.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "core/base/globals.h"
#include "foundation/messages.h"
#include "foundation/report_constants.h"
#include "foundation/user_hooks.h"
#include "tests/core_base/test_support.h"
#include "tests/report/new_report_names.h"

namespace tallyvane {
namespace {

namespace fs = std::filesystem;
using testing_support::Exists;
using testing_support::ReadFile;
using testing_support::TempFolder;
using testing_support::WriteFile;

// Each test gets a fresh install folder with an empty report/ template folder, and the core
// globals are reset before and after. Message boxes are captured in boxes instead of being shown.
class ReportLibrary : public ::testing::Test {
 protected:
  TempFolder install;
  std::vector<std::pair<MessageBoxKind, std::string>> boxes;

  void SetUp() override {
    ResetCoreGlobals();
    SharedSettings.SetAppPath(install.Path());
    // The trailing slash matters, because In() and the expected paths append file names directly
    // to TemplateDir.
    Paths.TemplateDir = install / "report/";
    fs::create_directories(Paths.TemplateDir);
    // Replacing all hooks first drops any hook left from elsewhere before the box hook is set.
    Hooks() = UserHooks{};
    Hooks().ShowMessageBox = [this](MessageBoxKind kind, const std::string& text) { boxes.emplace_back(kind, text); };
  }
  void TearDown() override {
    Hooks() = UserHooks{};
    ResetCoreGlobals();
  }
  std::string In(const std::string& file) const { return Paths.TemplateDir + file; }
  void Template(const std::string& name, const std::string& text = "x") { WriteFile(In(name + ".report"), text); }
  // Concatenates every file in the log folder, or returns empty text if there is none, so tests
  // can search for a line without knowing the log file's name.
  std::string LogText() const {
    std::string text;
    if (!fs::exists(install / "log")) return text;
    for (const auto& entry : fs::directory_iterator(install / "log")) text += ReadFile(entry.path());
    return text;
  }
};

TEST_F(ReportLibrary, ListsBuiltInsThenRegularTemplateFilesAlphabeticallyWithoutRegardToCase) {
  Template("b");
  Template("A");
  WriteFile(In("a.b.report"), "x");
  WriteFile(In("X.REPORT"), "x");
  WriteFile(In("c.html"), "x");
  WriteFile(In(".hidden.report"), "x");
  fs::create_directories(In("folder.report"));
  ASSERT_EQ(::mkfifo(In("pipe.report").c_str(), 0600), 0);
  fs::create_symlink(In("b.report"), In("link.report"));
  fs::create_symlink(In("missing"), In("broken.report"));
  // Only regular files, or links to them, that end in .report in any case are listed, sorted
  // without regard to case. The hidden file, the folder, the FIFO, the dangling link and the .html
  // file are left out.
  EXPECT_EQ(ListReportTemplateFiles(),
            (std::vector<std::string>{"a.b.report", "A.report", "b.report", "link.report", "X.REPORT"}));
  // The three built-ins come first, then each file's name up to its first dot, so a.b.report shows
  // as a.
  EXPECT_EQ(ListReportNames(),
            (std::vector<std::string>{"General", "Hardware Info", "Software Info", "a", "A", "b", "link", "X"}));
}

TEST_F(ReportLibrary, AFolderThatCannotBeListedListsOnlyTheBuiltIns) {
  // This folder does not exist.
  Paths.TemplateDir = install / "gone/";
  EXPECT_TRUE(ListReportTemplateFiles().empty());
  EXPECT_EQ(ListReportNames(), (std::vector<std::string>{"General", "Hardware Info", "Software Info"}));
}

TEST_F(ReportLibrary, ReportNamesAndPathsOfFiles) {
  const std::pair<const char*, const char*> names[] = {
      {"mine.report", "mine"}, {"a.b.report", "a"}, {"noextension", ""}, {".report", ""}};
  for (const auto& [file, name] : names) EXPECT_EQ(ReportNameOfFile(file), name) << file;
  EXPECT_EQ(ReportTemplatePath("new report"), Paths.TemplateDir + "new report.report");
  EXPECT_EQ(ReportPagePath("General"), Paths.TemplateDir + "General.html");
  for (const char* name : {"General", "Hardware Info", "Software Info"}) EXPECT_TRUE(IsBuiltInReport(name)) << name;
  for (const char* name : {"general", "Hardware", "", "mine"}) EXPECT_FALSE(IsBuiltInReport(name)) << name;
}

TEST_F(ReportLibrary, NextNewReportNameFollowsTheRunAndNeverLandsOnATakenName) {
  for (const testing_support::TNewReportNameCase& c : testing_support::NewReportNameCases()) {
    // Each case gets its own folder, so files from earlier cases cannot affect it.
    TempFolder folder;
    Paths.TemplateDir = folder.Path() + "/";
    for (const std::string& name : c.present) Template(name);
    EXPECT_EQ(NextNewReportName(), c.expected) << c.expected;
  }
}

TEST_F(ReportLibrary, ReportNameExistsForBuiltInsAndListedNamesWithoutRegardToCase) {
  Template("mine");
  WriteFile(In("a.b.report"), "x");
  // a exists through a.b.report's listed name, but a.b is not a name.
  const std::pair<const char*, bool> cases[] = {
      {"General", true}, {"general", true}, {"HARDWARE INFO", true}, {"Software Info", true},
      {"mine", true},    {"MINE", true},    {"a", true},             {"a.b", false},
      {"other", false},  {"", false},       {"Generals", false},
  };
  for (const auto& [name, exists] : cases) EXPECT_EQ(ReportNameExists(name), exists) << name;
}

TEST_F(ReportLibrary, LoadReportTemplateEndsEveryLineWithCrLf) {
  // Every line, including a last line without an ending, ends in CRLF afterwards. Empty text stays
  // empty, and non-ASCII bytes pass through unchanged.
  const std::pair<const char*, const char*> cases[] = {
      {"", ""},
      {"one", "one\r\n"},
      {"one\ntwo", "one\r\ntwo\r\n"},
      {"one\r\ntwo\r\n", "one\r\ntwo\r\n"},
      {"one\n\n", "one\r\n\r\n"},
      {"Caf\xC3\xA9\r\n", "Caf\xC3\xA9\r\n"},
  };
  for (const auto& [bytes, text] : cases) {
    WriteFile(In("t.report"), bytes);
    EXPECT_EQ(LoadReportTemplate(In("t.report")), text) << bytes;
  }
  EXPECT_TRUE(boxes.empty());
}

TEST_F(ReportLibrary, AnUnreadableTemplateReportsErr01305AndGivesNothing) {
  ASSERT_EQ(::mkfifo(In("pipe.report").c_str(), 0600), 0);  // would block a plain read
  fs::create_directories(In("folder.report"));
  // A missing file, a FIFO and a folder each give empty text and exactly one error box naming the
  // path.
  for (const std::string& path : {In("missing.report"), In("pipe.report"), In("folder.report")}) {
    boxes.clear();
    EXPECT_EQ(LoadReportTemplate(path), "") << path;
    ASSERT_EQ(boxes.size(), 1u) << path;
    EXPECT_EQ(boxes[0].first, MessageBoxKind::Error);
    EXPECT_EQ(boxes[0].second, std::string(ErrReportOpen) + " : Cannot open file \"" + path + "\".");
  }
  const std::string log = LogText();
  // The log gets only the generic message, and the path appears in the box alone.
  EXPECT_NE(log.find("[ERROR] ERR01305 : Cannot open report.\r\n"), std::string::npos) << log;
  EXPECT_EQ(log.find("Cannot open file"), std::string::npos) << log;
}

TEST_F(ReportLibrary, TemplateOfABuiltInIsItsConstantLinesAndOfACustomReportItsFile) {
  EXPECT_EQ(ReportTemplateOf("General"), ReportTemplateText(GeneralReportTemplate));
  EXPECT_EQ(ReportTemplateOf("Hardware Info"), ReportTemplateText(HardwareInfoReportTemplate));
  EXPECT_EQ(ReportTemplateOf("Software Info"), ReportTemplateText(SoftwareInfoReportTemplate));
  Template("mine", "<p>mine</p>");
  EXPECT_EQ(ReportTemplateOf("mine"), "<p>mine</p>\r\n");
  // Built-ins come from constants, and reading them writes no template file.
  EXPECT_FALSE(Exists(In("General.report")));
}

TEST_F(ReportLibrary, RenderReportPageWritesThePageFile) {
  RenderReportPage("mine", "<p a=\"1\" b=\"2\">text</p>");
  // The page file is the head, the rendered body and the foot, each followed by CRLF.
  EXPECT_EQ(ReadFile(In("mine.html")), ReportPageHead + "\r\n<p b=\"2\" a=\"1\">text</p>\r\n" + ReportPageFoot + "\r\n");
}

TEST_F(ReportLibrary, DeleteRemovesOnlyTheTemplateOfACustomReport) {
  Template("gone");
  WriteFile(In("gone.html"), "page");
  EXPECT_TRUE(IsDeletableReport("gone"));
  EXPECT_FALSE(IsDeletableReport("General"));
  EXPECT_FALSE(IsDeletableReport("missing"));
  DeleteReportTemplate("gone");
  EXPECT_FALSE(Exists(In("gone.report")));
  // The rendered page is left in place.
  EXPECT_EQ(ReadFile(In("gone.html")), "page");
  // Whether a report can be deleted depends on its template file existing.
  EXPECT_FALSE(IsDeletableReport("gone"));
}

TEST_F(ReportLibrary, RenameMovesTheTemplateAndKeepsTheOldPage) {
  Template("old", "<p>body</p>\r\n");
  WriteFile(In("old.html"), "page");
  std::string text;
  EXPECT_EQ(RenameReportTemplate("old", "fresh", text), TReportRename::Renamed);
  EXPECT_EQ(text, "<p>body</p>\r\n");
  // The file under the new name ends with one more CRLF than the text handed back.
  EXPECT_EQ(ReadFile(In("fresh.report")), "<p>body</p>\r\n\r\n");
  EXPECT_FALSE(Exists(In("old.report")));
  EXPECT_EQ(ReadFile(In("old.html")), "page");
  EXPECT_TRUE(boxes.empty());
}

TEST_F(ReportLibrary, ARenameThatCannotCompleteKeepsEveryTemplate) {
  Template("old", "old text");
  Template("other", "other text");
  // A name whose write fails after the file was created: the template under it is not
  // whole, so the old one must stay.
  fs::create_symlink("/dev/full", In("full.report"));
  struct Case {
    std::string oldName;
    std::string newName;
    TReportRename result;
    size_t boxes;
  };
  // The failure kinds are an old name with no custom report, a taken new name checked without
  // regard to case and including built-ins, an unreadable old template, and a write that fails
  // through a slash or /dev/full. Only the last two show a box.
  const Case cases[] = {
      {"", "fresh", TReportRename::NoCustomReport, 0},
      {"General", "fresh", TReportRename::NoCustomReport, 0},
      {"old", "other", TReportRename::NameTaken, 0},
      {"old", "OTHER", TReportRename::NameTaken, 0},
      {"old", "general", TReportRename::NameTaken, 0},
      {"missing", "fresh", TReportRename::NotRead, 1},
      {"old", "a/b", TReportRename::NotWritten, 1},
      {"old", "full", TReportRename::NotWritten, 1},
  };
  for (const Case& c : cases) {
    boxes.clear();
    std::string text;
    EXPECT_EQ(RenameReportTemplate(c.oldName, c.newName, text), c.result) << c.oldName << " -> " << c.newName;
    EXPECT_EQ(boxes.size(), c.boxes) << c.oldName << " -> " << c.newName;
    // After every failure, both templates are unchanged and no fresh file exists.
    EXPECT_EQ(ReadFile(In("old.report")), "old text") << c.newName;
    EXPECT_EQ(ReadFile(In("other.report")), "other text") << c.newName;
    EXPECT_FALSE(Exists(In("fresh.report")));
  }
  EXPECT_FALSE(Exists(In("OTHER.report")));
  EXPECT_FALSE(Exists(In("general.report")));
}

TEST_F(ReportLibrary, SaveAsCopiesThePageAndAFailureLeavesTheTargetAlone) {
  TempFolder elsewhere;
  WriteFile(In("mine.html"), "<html>mine</html>\r\n");
  const std::string target = elsewhere / "copy.html";
  WriteFile(target, "older and longer content");
  // The longer existing target is replaced entirely, with no tail of its old content left.
  EXPECT_TRUE(SaveReportPageAs("mine", target));
  EXPECT_EQ(ReadFile(target), "<html>mine</html>\r\n");
  EXPECT_TRUE(boxes.empty());

  // A missing page fails and leaves the target as it was.
  EXPECT_FALSE(SaveReportPageAs("missing", target));
  EXPECT_EQ(ReadFile(target), "<html>mine</html>\r\n");
  EXPECT_FALSE(SaveReportPageAs("mine", elsewhere / "no/such/folder.html"));
  // Both failures show the same save-as error and log ERR01303.
  ASSERT_EQ(boxes.size(), 2u);
  for (const auto& box : boxes) EXPECT_EQ(box, std::make_pair(MessageBoxKind::Error, std::string(ErrReportSaveAs)));
  EXPECT_NE(LogText().find("[ERROR] ERR01303 : Cannot save report.\r\n"), std::string::npos);
}

TEST(ReportLineEnds, EditorShowsLfAndFilesKeepCrLf) {
  // Only CRLF becomes LF. A lone CR stays, and in CR CR LF only the final pair changes.
  const std::pair<const char*, const char*> cases[] = {
      {"", ""}, {"a\r\nb\r\n", "a\nb\n"}, {"a\rb", "a\rb"}, {"a\r\r\n", "a\r\n"}, {"no end", "no end"},
  };
  for (const auto& [file, editor] : cases) EXPECT_EQ(EditorLineEnds(file), editor) << file;
  EXPECT_EQ(TemplateLineEnds("a\nb\n"), "a\r\nb\r\n");
  EXPECT_EQ(TemplateLineEnds(""), "");
  // The round trip restores CRLF and adds no ending to the last line.
  EXPECT_EQ(TemplateLineEnds(EditorLineEnds("one\r\ntwo")), "one\r\ntwo");
}

}  // namespace
}  // namespace tallyvane
