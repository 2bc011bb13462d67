/*
 * Tests writing report templates and HTML pages into the template folder. They pin the exact bytes
 * on disk: one CRLF added after a template, head, body and foot on three lines for a page, UTF-8
 * kept unchanged, and an existing file overwritten whole. They also check that unsafe or overlong
 * names are refused before anything is written, and that a failed save shows a box and logs an
 * error line on the desktop build but only logs on the service build. The fixture makes a fresh
 * install folder, points the template folder at its report subfolder and records message boxes
 * through the user hook. The last tests pin the fixed page frame and the line counts of the
 * built-in templates.
 */
#include "core/report/report_files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/base/globals.h"
#include "foundation/messages.h"
#include "foundation/report_constants.h"
#include "foundation/user_hooks.h"
#include "tests/support/temp_folder.h"

namespace tallyvane {
namespace {

namespace fs = std::filesystem;

// Reads the whole file as raw bytes so tests can compare line ends and UTF-8 sequences exactly.
std::string ReadBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// A fresh install folder with its report folder; boxes and the log folder captured.
class ReportFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(root / "app" / "report");
    // The reset comes before the build, app path and template folder are set, so it cannot wipe
    // them; TearDown resets again and clears the hook so no later test calls into this fixture's
    // vectors.
    ResetCoreGlobals();
    CurrentProgramBuild = ProgramBuild::Desktop;
    SharedSettings.SetAppPath((root / "app").string());
    // The folder path ends in "/" because file names are appended to it directly.
    Paths.TemplateDir = (root / "app" / "report").string() + "/";
    // Each box's text and kind go into two parallel vectors instead of being shown.
    Hooks().ShowMessageBox = [this](MessageBoxKind kind, const std::string& text) {
      boxes.push_back(text);
      kinds.push_back(kind);
    };
  }
  void TearDown() override {
    Hooks().ShowMessageBox = nullptr;
    ResetCoreGlobals();
  }
  // Every line of every log file.
  std::string LogText() const {
    std::string text;
    const fs::path logDir = root / "app" / "log";
    // No log folder means nothing was logged.
    if (!fs::exists(logDir)) return text;
    for (const auto& entry : fs::directory_iterator(logDir)) text += ReadBytes(entry.path());
    return text;
  }
  fs::path TemplateFile(const std::string& name) const { return root / "app" / "report" / name; }

  tallyvane::test_support::TempFolder folder;
  // root is initialised from folder, which is declared just before it; the two must stay in this
  // order.
  const fs::path root = folder.Path();
  std::vector<std::string> boxes;
  std::vector<MessageBoxKind> kinds;
};

TEST_F(ReportFiles, TemplateFileIsTextAndOneLineEnd) {
  // Saving adds one CRLF after the text, so "second" gains "\r\n" and a text already ending in
  // CRLF gains a second one, leaving an empty last line.
  SaveReportTemplate("mine", "<b>x</b>\r\nsecond");
  EXPECT_EQ(ReadBytes(TemplateFile("mine.report")), "<b>x</b>\r\nsecond\r\n");
  SaveReportTemplate("mine", "<b>x</b>\r\nsecond");
  EXPECT_EQ(ReadBytes(TemplateFile("mine.report")), "<b>x</b>\r\nsecond\r\n") << "saving twice gives the same file";
  SaveReportTemplate("mine", "ends\r\n");
  EXPECT_EQ(ReadBytes(TemplateFile("mine.report")), "ends\r\n\r\n");
  SaveReportTemplate("empty", "");
  // Even an empty template becomes a file holding one CRLF.
  EXPECT_EQ(ReadBytes(TemplateFile("empty.report")), "\r\n");
  EXPECT_TRUE(boxes.empty());
}

TEST_F(ReportFiles, TemplateKeepsUtf8BytesUnchanged) {
  const std::string text = "Caf\xC3\xA9 \xE2\x82\xAC";
  SaveReportTemplate("new report1", text);
  EXPECT_EQ(ReadBytes(TemplateFile("new report1.report")), text + "\r\n");
}

TEST_F(ReportFiles, PageIsHeadBodyFootOnThreeLines) {
  SaveReportHtml("General", "<p>one</p>\r\n<p>two</p>");
  // A page is three CRLF-ended lines: head, body and foot; an empty body leaves an empty middle
  // line.
  EXPECT_EQ(ReadBytes(TemplateFile("General.html")),
            ReportPageHead + "\r\n<p>one</p>\r\n<p>two</p>\r\n" + ReportPageFoot + "\r\n");
  SaveReportHtml("General", "");
  EXPECT_EQ(ReadBytes(TemplateFile("General.html")), ReportPageHead + "\r\n\r\n" + ReportPageFoot + "\r\n");
}

TEST_F(ReportFiles, ExistingFileIsOverwrittenWhole) {
  // A 10000-byte file, longer than the page, shows that the save truncates rather than overwriting
  // in place.
  std::ofstream(TemplateFile("x.html"), std::ios::binary) << std::string(10000, 'z');
  SaveReportHtml("x", "b");
  EXPECT_EQ(ReadBytes(TemplateFile("x.html")), ReportPageHead + "\r\nb\r\n" + ReportPageFoot + "\r\n");
}

TEST_F(ReportFiles, MissingFolderGivesBoxAndErrorLine) {
  // This template folder does not exist, and the saves must not create it.
  Paths.TemplateDir = (root / "app" / "gone").string() + "/";
  SaveReportTemplate("r", "t");
  SaveReportHtml("r", "b");
  ASSERT_EQ(boxes.size(), 2u);
  // rfind(x, 0) == 0 checks that the box text begins with the error text followed by " : ".
  EXPECT_EQ(boxes[0].rfind(std::string(ErrTemplateNotSaved) + " : ", 0), 0u) << boxes[0];
  EXPECT_EQ(boxes[1].rfind(std::string(ErrReportNotSaved) + " : ", 0), 0u) << boxes[1];
  // The rest of the box gives the system's reason for the failed open.
  EXPECT_NE(boxes[0].find("No such file or directory"), std::string::npos) << boxes[0];
  EXPECT_EQ(kinds[0], MessageBoxKind::Error);
  const std::string log = LogText();
  // The log keeps only the fixed error line with its code, one per failed save.
  EXPECT_NE(log.find("[ERROR] ERR00210 : Cannot save report template.\r\n"), std::string::npos) << log;
  EXPECT_NE(log.find("[ERROR] ERR00209 : Cannot save report.\r\n"), std::string::npos) << log;
  EXPECT_FALSE(fs::exists(root / "app" / "gone"));
}

TEST_F(ReportFiles, ServiceBuildOnlyLogs) {
  // The service build shows no box but still logs the error line.
  CurrentProgramBuild = ProgramBuild::Service;
  Paths.TemplateDir = (root / "app" / "gone").string() + "/";
  SaveReportHtml("r", "b");
  EXPECT_TRUE(boxes.empty());
  EXPECT_NE(LogText().find("[ERROR] ERR00209 : Cannot save report.\r\n"), std::string::npos);
}

TEST_F(ReportFiles, UnsafeNamesAreRefusedAndWriteNothing) {
  fs::create_directories(root / "app" / "report" / "sub");
  // Empty and dot-only names, names with a path separator, an absolute path and a name with an
  // embedded NUL must all be refused, each save giving exactly one box.
  const std::string names[] = {"", ".", "..", "../escaped", "../../escaped", "sub/inner", "/tmp/abs",
                               std::string("a\0b", 3)};
  for (const std::string& name : names) {
    boxes.clear();
    SaveReportTemplate(name, "t");
    SaveReportHtml(name, "b");
    ASSERT_EQ(boxes.size(), 2u) << name;
    EXPECT_EQ(boxes[0].rfind(std::string(ErrTemplateNotSaved) + " : ", 0), 0u) << boxes[0];
    EXPECT_EQ(boxes[1].rfind(std::string(ErrReportNotSaved) + " : ", 0), 0u) << boxes[1];
  }
  // Nothing was written anywhere: not beside the install folder, not in the sub-folder,
  // not in the template folder itself.
  std::vector<std::string> written;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    // Refusals are logged, so files in the log folder are expected and skipped.
    if (entry.is_regular_file() && entry.path().parent_path().filename() != "log") written.push_back(entry.path());
  }
  // The streamed front() runs only when the check fails, when the vector is not empty.
  EXPECT_TRUE(written.empty()) << written.front();
  EXPECT_FALSE(fs::exists("/tmp/abs.report"));
}

TEST_F(ReportFiles, OrdinaryNamesAreAccepted) {
  // Dots are allowed unless the whole name is "." or ".."; "..x" is written inside the folder, not
  // above it.
  for (const std::string name : {"General", "Hardware Info", "new report10", "a.b", "..x", "x..", "Caf\xC3\xA9"}) {
    EXPECT_TRUE(IsValidReportName(name)) << name;
  }
  SaveReportTemplate("..x", "t");
  EXPECT_TRUE(fs::exists(TemplateFile("..x.report")));
  EXPECT_TRUE(boxes.empty());
}

// The longest name still gets its template and its page, each written through a working
// file with a longer name; one byte more is refused with a text that says why, before
// anything is written.
TEST_F(ReportFiles, ANameIsRefusedWhenItsFilesCouldNotBeWritten) {
  // Two bytes short of the limit plus the two-byte é makes exactly MaxReportNameBytes bytes, so
  // the limit counts bytes, not characters.
  const std::string longest = std::string(MaxReportNameBytes - 2, 'n') + "\xC3\xA9";
  ASSERT_EQ(longest.size(), MaxReportNameBytes);
  EXPECT_TRUE(IsValidReportName(longest));
  SaveReportTemplate(longest, "t");
  SaveReportHtml(longest, "b");
  EXPECT_TRUE(boxes.empty()) << boxes.front();
  EXPECT_EQ(ReadBytes(TemplateFile(longest + ".report")), "t\r\n");
  EXPECT_TRUE(fs::exists(TemplateFile(longest + ".html")));

  // One byte over the limit, 229 bytes and 300 bytes are all refused as too long, with the same
  // message after each error text.
  for (const std::string& name : {longest + "n", std::string(229, 'n'), std::string(300, 'n')}) {
    boxes.clear();
    EXPECT_TRUE(IsReportNameTooLong(name)) << name.size();
    EXPECT_FALSE(IsValidReportName(name)) << name.size();
    SaveReportTemplate(name, "t");
    SaveReportHtml(name, "b");
    EXPECT_EQ(boxes, (std::vector<std::string>{std::string(ErrTemplateNotSaved) + " : " + MsgReportNameTooLong,
                                               std::string(ErrReportNotSaved) + " : " + MsgReportNameTooLong}));
  }
  std::size_t files = 0;
  for (const auto& entry : fs::directory_iterator(root / "app" / "report")) files += entry.is_regular_file() ? 1 : 0;
  // Only the longest name's template and page exist: refused names left nothing, and no working
  // file remains.
  EXPECT_EQ(files, 2u);
}

TEST(ReportPageFrame, HeadAndFootAreExactlyTheFixedLines) {
  EXPECT_EQ(ReportPageHead,
            "<html xmlns=\"http://www.w3.org/1999/xhtml\"><head>"
            "<title>" + std::string(ReportPageTitle) + "</title>"
            "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=UTF-8\">"
            "<meta name=\"author\" content=\"" + ReportPageAuthor + "\">"
            "<meta name=\"copyright\" content=\"" + ReportPageCopyright + "\">"
            "<link rel=\"Shortcut Icon\" href=\"" + ReportPageIcon + "\">"
            "<link rel=\"stylesheet\" type=\"text/css\" href=\"images/styles.css\" title=\"default\">"
            "</head><body>"
            "<table width=\"800\" height=\"70\" border=\"0\" cellpadding=\"0\" cellspacing=\"0\">"
            "<tr height=\"10\"><td colspan=\"3\"></td></tr>"
            "<tr><td width=\"10\"></td><td><img src=\"images/logo.gif\" border=\"0\"></td><td></td></tr>"
            "</table>");
  EXPECT_EQ(ReportPageFoot,
            "<br><hr align=\"center\" noshade=\"noshade\" size=\"1\" width=\"100%\" />"
            "<div align=\"right\"><span class=\"txt_copyright\">" + std::string(ReportPageRightsNotice) +
            "</span></div></body></html>");
  // Each frame is a single line; the page writer adds the CRLF after it.
  for (const std::string& line : {ReportPageHead, ReportPageFoot}) {
    EXPECT_EQ(line.find_first_of("\r\n"), std::string::npos);
  }
  // The maker texts are ours and neutral: the product name and a reserved domain.
  EXPECT_NE(std::string(ReportPageAuthor).find("example.com"), std::string::npos);
  EXPECT_NE(std::string(ReportPageIcon).find("example.com"), std::string::npos);
  EXPECT_EQ(std::string(ReportPageRightsNotice).rfind("&copy; ", 0), 0u);
}

TEST(ReportPageFrame, BuiltInTemplatesHaveTheirLineCounts) {
  EXPECT_EQ(GeneralReportTemplate.size(), 13u);
  EXPECT_EQ(HardwareInfoReportTemplate.size(), 9u);
  EXPECT_EQ(SoftwareInfoReportTemplate.size(), 6u);
  EXPECT_STREQ(ReportNameGeneral, "General");
  EXPECT_STREQ(ReportNameHardwareInfo, "Hardware Info");
  EXPECT_STREQ(ReportNameSoftwareInfo, "Software Info");
  // The double blank in the first built-in line is kept as written.
  EXPECT_NE(std::string(GeneralReportTemplate[0]).find("border=\"0\"  cellspacing"), std::string::npos);
  EXPECT_EQ(ReportTemplateText(SoftwareInfoReportTemplate).substr(0, 7), "<table ");
  const std::string text = ReportTemplateText(HardwareInfoReportTemplate);
  // The template text ends in CRLF: its last CRLF sits at size - 2.
  EXPECT_EQ(text.size() - 2, text.rfind("\r\n"));
}

}  // namespace
}  // namespace tallyvane
