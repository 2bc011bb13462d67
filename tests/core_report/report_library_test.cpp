// The report library without any window: the listing of the template folder, the names
// of new reports, the name checks, reading, renaming and deleting templates, the page
// copy of Save As and the line ends between editor and file.
#include "core/report/report_library.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/base/globals.h"
#include "core/report/report_files.h"
#include "foundation/messages.h"
#include "foundation/report_constants.h"
#include "foundation/user_hooks.h"
#include "tests/core_base/test_support.h"
#include "tests/core_report/new_report_names.h"
#include "tests/core_report/report_library_fixture.h"

namespace tallyvane {
namespace {

namespace fs = std::filesystem;
using tallyvane::test_support::Exists;
using tallyvane::test_support::ReadFile;
using tallyvane::test_support::ReportLibrary;
using tallyvane::test_support::TempFolder;
using tallyvane::test_support::WriteFile;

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
  EXPECT_EQ(ListReportTemplateFiles(),
            (std::vector<std::string>{"a.b.report", "A.report", "b.report", "link.report", "X.REPORT"}));
  EXPECT_EQ(ListReportNames(),
            (std::vector<std::string>{"General", "Hardware Info", "Software Info", "a", "A", "b", "link", "X"}));
}

// A folder that cannot be read leaves the built-in reports alone in the list, and each
// listing says why in the log, at level 5.
TEST_F(ReportLibrary, AFolderThatCannotBeListedListsOnlyTheBuiltInsAndIsLogged) {
  WriteFile(install / "plain", "x");
  const std::pair<std::string, const char*> folders[] = {{install / "gone/", "No such file or directory"},
                                                         {install / "plain/", "Not a directory"}};
  for (const auto& [folder, reason] : folders) {
    Paths.TemplateDir = folder;
    EXPECT_TRUE(ListReportTemplateFiles().empty());
    EXPECT_EQ(ListReportNames(), (std::vector<std::string>{"General", "Hardware Info", "Software Info"}));
    const std::string line = "[ERROR] Cannot list the report template folder \"" + folder + "\". " + reason + "\r\n";
    const std::string log = LogText();
    std::size_t lines = 0;
    for (std::size_t at = log.find(line); at != std::string::npos; at = log.find(line, at + 1)) ++lines;
    EXPECT_EQ(lines, 2u) << log;  // one line per listing
  }
  EXPECT_TRUE(boxes.empty());
}

// Templates are files of the report folder: a link counts when it leads to a regular file
// in the folder or below (also when the folder itself is reached through a link), and a
// link out of the folder is not listed, not read and not written over; the log says why
// once.
TEST_F(ReportLibrary, ALinkOutOfTheReportFolderIsNeitherListedNorRead) {
  WriteFile(install / "secret", "secret text");
  Template("mine", "mine text");
  fs::create_directories(In("sub"));
  WriteFile(In("sub/deep.txt"), "deep text");
  fs::create_symlink(install / "secret", In("leak.report"));
  fs::create_symlink("../secret", In("relative.report"));
  fs::create_symlink(In("mine.report"), In("inside.report"));
  fs::create_symlink("sub/deep.txt", In("deep.report"));
  fs::create_symlink(install / "report", install / "linked");

  for (const std::string& folder : {Paths.TemplateDir, install / "linked/"}) {
    Paths.TemplateDir = folder;
    boxes.clear();
    EXPECT_EQ(ListReportTemplateFiles(), (std::vector<std::string>{"deep.report", "inside.report", "mine.report"}));
    EXPECT_EQ(LoadReportTemplate(In("inside.report")), "mine text\r\n");
    EXPECT_EQ(LoadReportTemplate(In("deep.report")), "deep text\r\n");
    EXPECT_TRUE(boxes.empty());
    for (const std::string name : {"leak", "relative"}) {
      boxes.clear();
      EXPECT_EQ(ReportTemplateOf(name), "") << name;
      ASSERT_EQ(boxes.size(), 1u) << name;
      EXPECT_EQ(boxes[0].second, std::string(ErrReportOpen) + " : Report template \"" + In(name + ".report") +
                                     "\" is a link that leads out of the report folder.");
      // Its name stays taken, so no new template replaces the link.
      EXPECT_TRUE(ReportNameExists(name)) << name;
    }
  }
  std::string text;
  EXPECT_EQ(RenameReportTemplate("mine", "leak", text), TReportRename::NameTaken);
  EXPECT_EQ(RenameReportTemplate("leak", "fresh", text), TReportRename::NotRead);
  EXPECT_FALSE(Exists(In("fresh.report")));
  EXPECT_EQ(ReadFile(install / "secret"), "secret text");

  const std::string log = LogText();
  for (const std::string& link : {install / "report/leak.report", install / "linked/relative.report"}) {
    const std::string line =
        "[WARMING] Report template \"" + link + "\" is passed over: it is a link that leads out of the report folder.";
    const std::size_t first = log.find(line);
    EXPECT_NE(first, std::string::npos) << log;
    EXPECT_EQ(log.find(line, first + 1), std::string::npos) << "logged once: " << log;
  }
}

// A hand-made template named like a built-in report is not listed a second time, and the
// name opens the built-in report.
TEST_F(ReportLibrary, AHandMadeTemplateNamedLikeABuiltInIsListedOnce) {
  Template("General", "<p>hand-made</p>");
  WriteFile(In("Software Info.x.report"), "x");
  Template("mine");
  EXPECT_EQ(ListReportNames(), (std::vector<std::string>{"General", "Hardware Info", "Software Info", "mine"}));
  EXPECT_EQ(ReportTemplateOf("General"), ReportTemplateText(GeneralReportTemplate));
  EXPECT_FALSE(IsDeletableReport("General"));
}

TEST_F(ReportLibrary, ARenameIsRefusedWithTheTextThatSaysWhy) {
  Template("mine");
  Template("other");
  WriteFile(In("x.y.report"), "x");
  struct Case {
    const char* oldName;
    std::string newName;
    const char* refusal;
  };
  const Case cases[] = {
      {"mine", "fresh", nullptr},
      {"mine", "Mine", nullptr},
      {"mine", "MINE", nullptr},
      {"mine", "mine", nullptr},
      {"mine", std::string(MaxReportNameBytes, 'n'), nullptr},
      {"mine", "other", MsgReportNameExists},
      {"mine", "Other", MsgReportNameExists},
      {"mine", "X", MsgReportNameExists},
      {"mine", "general", MsgReportNameExists},
      {"other", "MINE", MsgReportNameExists},
      {"", "MINE", MsgReportNameExists},
      {"General", "GENERAL", MsgReportNameExists},
      {"mine", std::string(MaxReportNameBytes + 1, 'n'), MsgReportNameTooLong},
      {"mine", std::string(300, 'n') + ".y", MsgReportNameTooLong},
      {"mine", "", MsgProvideReportName},
      {"mine", "a.b", MsgProvideReportName},
      {"mine", "a/b", MsgProvideReportName},
  };
  for (const Case& c : cases) {
    const char* refusal = ReportRenameRefusal(c.oldName, c.newName);
    EXPECT_STREQ(refusal, c.refusal) << c.oldName << " -> " << c.newName;
  }
}

// Changing only the letter case of one's own report renames it; the other report's name
// in other letter case stays taken.
TEST_F(ReportLibrary, ARenameThatChangesOnlyTheLetterCaseRenames) {
  Template("mine", "mine text");
  Template("other", "other text");
  std::string text;
  ASSERT_EQ(RenameReportTemplate("mine", "Mine", text), TReportRename::Renamed);
  EXPECT_EQ(text, "mine text\r\n");
  EXPECT_EQ(ListReportTemplateFiles(), (std::vector<std::string>{"Mine.report", "other.report"}));
  EXPECT_EQ(ReadFile(In("Mine.report")), "mine text");
  EXPECT_EQ(RenameReportTemplate("Mine", "OTHER", text), TReportRename::NameTaken);
  // The same name again keeps the one file.
  ASSERT_EQ(RenameReportTemplate("Mine", "Mine", text), TReportRename::Renamed);
  EXPECT_EQ(ListReportTemplateFiles(), (std::vector<std::string>{"Mine.report", "other.report"}));
  EXPECT_EQ(ReadFile(In("Mine.report")), "mine text");
  EXPECT_TRUE(boxes.empty());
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
  for (const tallyvane::test_support::TNewReportNameCase& c : tallyvane::test_support::NewReportNameCases()) {
    TempFolder folder;
    Paths.TemplateDir = folder.Path() + "/";
    for (const std::string& name : c.present) Template(name);
    EXPECT_EQ(NextNewReportName(), c.expected) << c.expected;
  }
}

TEST_F(ReportLibrary, ReportNameExistsForBuiltInsAndListedNamesWithoutRegardToCase) {
  Template("mine");
  WriteFile(In("a.b.report"), "x");
  const std::pair<const char*, bool> cases[] = {
      {"General", true}, {"general", true}, {"HARDWARE INFO", true}, {"Software Info", true},
      {"mine", true},    {"MINE", true},    {"a", true},             {"a.b", true},  {"A.B", true},
      {"other", false},  {"", false},       {"Generals", false},
  };
  for (const auto& [name, exists] : cases) EXPECT_EQ(ReportNameExists(name), exists) << name;
}

TEST_F(ReportLibrary, LoadReportTemplateEndsEveryLineWithCrLf) {
  const std::pair<const char*, const char*> cases[] = {
      {"", ""},
      {"one", "one\r\n"},
      {"one\ntwo", "one\r\ntwo\r\n"},
      {"one\r\ntwo\r\n", "one\r\ntwo\r\n"},
      {"one\n\n", "one\r\n\r\n"},
      {"Caf\xC3\xA9\r\n", "Caf\xC3\xA9\r\n"},
      // Not UTF-8: read as Windows-1252, where E9 E8 are two accented letters, given as UTF-8.
      {"\xE9\xE8", "\xC3\xA9\xC3\xA8\r\n"},
      {"<p>caf\xE9</p>\r\n\x80 \x9F", "<p>caf\xC3\xA9</p>\r\n\xE2\x82\xAC \xC5\xB8\r\n"},
  };
  for (const auto& [bytes, text] : cases) {
    WriteFile(In("t.report"), bytes);
    EXPECT_EQ(LoadReportTemplate(In("t.report")), text) << bytes;
  }
  EXPECT_TRUE(boxes.empty());
}

// A template from the Windows code page (E9 E8 are "é" and "è" there) keeps every
// character through a read and a changed save, which writes it as UTF-8; a rename moves
// its bytes as they are.
TEST_F(ReportLibrary, ATemplateThatIsNotUtf8IsReadAsWindows1252AndAChangedSaveWritesUtf8) {
  WriteFile(In("old.report"), "\xE9\xE8");
  std::string text;
  ASSERT_EQ(RenameReportTemplate("old", "moved", text), TReportRename::Renamed);
  EXPECT_EQ(text, "\xC3\xA9\xC3\xA8\r\n");
  EXPECT_EQ(ReadFile(In("moved.report")), "\xE9\xE8");
  const TTemplateText read = LoadReportTemplateFile(In("moved.report"));
  ASSERT_TRUE(WriteReportTemplate("moved", "!" + read.Text, read.Form));
  EXPECT_EQ(ReadFile(In("moved.report")), "!\xC3\xA9\xC3\xA8");
  EXPECT_TRUE(boxes.empty());
}

// Each valid UTF-8 sequence stays as it is and only the bytes that are none are read as
// Windows-1252: one stray byte in a UTF-8 template does not garble all its other letters.
TEST(DecodeTemplateBytes, KeepsUtf8SequencesAndReadsOnlyOtherBytesAsWindows1252) {
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {"plain <p>", "plain <p>"},
      {"Gr\xC3\xB6\xC3\x9F" "e \xE2\x82\xAC \xF0\x9F\x98\x80", "Gr\xC3\xB6\xC3\x9F" "e \xE2\x82\xAC \xF0\x9F\x98\x80"},
      // UTF-8 "Größe" and one Windows-1252 "é" (E9) between words.
      {"Gr\xC3\xB6\xC3\x9F" "e caf\xE9 Gr\xC3\xB6\xC3\x9F" "e", "Gr\xC3\xB6\xC3\x9F" "e caf\xC3\xA9 Gr\xC3\xB6\xC3\x9F" "e"},
      // Pure Windows-1252: every byte its character, as before.
      {"Gr\xF6\xDF" "e \x80 \x9F", "Gr\xC3\xB6\xC3\x9F" "e \xE2\x82\xAC \xC5\xB8"},
      // A lead byte cut short, a stray continuation byte, an overlong "/", a surrogate and
      // a code point above U+10FFFF: each byte on its own.
      {"\xE2\x82x", "\xC3\xA2\xE2\x80\x9Ax"},
      {"a\xA9" "b", "a\xC2\xA9" "b"},
      {"\xC0\xAF", "\xC3\x80\xC2\xAF"},
      {"\xED\xA0\x80", "\xC3\xAD\xC2\xA0\xE2\x82\xAC"},
      {"\xF4\x90\x80\x80", "\xC3\xB4\xC2\x90\xE2\x82\xAC\xE2\x82\xAC"},
      {"end\xC3", "end\xC3\x83"},
  };
  for (const auto& [bytes, text] : cases) EXPECT_EQ(DecodeTemplateBytes(bytes), text) << bytes;
}

// A UTF-8 template with one Windows-1252 byte keeps every other byte through a changed
// save (written as UTF-8): the saved file differs from the old one in that byte and the
// change alone.
TEST_F(ReportLibrary, AMixedTemplateIsSavedByteForByteButItsStrayByte) {
  WriteFile(In("mixed.report"), "<p>Gr\xC3\xB6\xC3\x9F" "e</p>\r\n<p>\xE2\x82\xAC 5 caf\xE9</p>");
  const TTemplateText read = LoadReportTemplateFile(In("mixed.report"));
  ASSERT_TRUE(WriteReportTemplate("saved", "<!---->" + read.Text, read.Form));
  EXPECT_EQ(ReadFile(In("saved.report")), "<!----><p>Gr\xC3\xB6\xC3\x9F" "e</p>\r\n<p>\xE2\x82\xAC 5 caf\xC3\xA9</p>");
  EXPECT_TRUE(boxes.empty());
}

TEST_F(ReportLibrary, AnUnreadableTemplateReportsErr01305AndGivesNothing) {
  ASSERT_EQ(::mkfifo(In("pipe.report").c_str(), 0600), 0);  // would block a plain read
  fs::create_directories(In("folder.report"));
  for (const std::string& path : {In("missing.report"), In("pipe.report"), In("folder.report")}) {
    boxes.clear();
    EXPECT_EQ(LoadReportTemplate(path), "") << path;
    ASSERT_EQ(boxes.size(), 1u) << path;
    EXPECT_EQ(boxes[0].first, MessageBoxKind::Error);
    EXPECT_EQ(boxes[0].second, std::string(ErrReportOpen) + " : Cannot open file \"" + path + "\".");
  }
  const std::string log = LogText();
  EXPECT_NE(log.find("[ERROR] ERR01305 : Cannot open report.\r\n"), std::string::npos) << log;
  EXPECT_EQ(log.find("Cannot open file"), std::string::npos) << log;
}

TEST_F(ReportLibrary, TemplateOfABuiltInIsItsConstantLinesAndOfACustomReportItsFile) {
  EXPECT_EQ(ReportTemplateOf("General"), ReportTemplateText(GeneralReportTemplate));
  EXPECT_EQ(ReportTemplateOf("Hardware Info"), ReportTemplateText(HardwareInfoReportTemplate));
  EXPECT_EQ(ReportTemplateOf("Software Info"), ReportTemplateText(SoftwareInfoReportTemplate));
  Template("mine", "<p>mine</p>");
  EXPECT_EQ(ReportTemplateOf("mine"), "<p>mine</p>\r\n");
  EXPECT_FALSE(Exists(In("General.report")));
}

TEST_F(ReportLibrary, RenderReportPageWritesThePageFile) {
  RenderReportPage("mine", "<p a=\"1\" b=\"2\">text</p>");
  EXPECT_EQ(ReadFile(In("mine.html")), ReportPageHead + "\r\n<p b=\"2\" a=\"1\">text</p>\r\n" + ReportPageFoot + "\r\n");
}

TEST_F(ReportLibrary, APageJobRunsOnAnotherThreadAndReportsNothing) {
  std::string written;
  std::string refused;
  const TReportPageJob job("mine", "<p>on the page thread</p>");
  const TReportPageJob invalid("../out", "<p>x</p>");
  std::thread([&] {
    written = job.Run();
    refused = invalid.Run();
  }).join();
  EXPECT_EQ(written, "");
  EXPECT_EQ(ReadFile(In("mine.html")), ReportPageHead + "\r\n<p>on the page thread</p>\r\n" + ReportPageFoot + "\r\n");
  // The failure is handed back as its description for the window's thread to report.
  EXPECT_NE(refused.find("Invalid report name"), std::string::npos) << refused;
  EXPECT_FALSE(Exists(install / "out.html"));
  EXPECT_TRUE(boxes.empty());
}

TEST_F(ReportLibrary, DeleteRemovesOnlyTheTemplateOfACustomReport) {
  Template("gone");
  WriteFile(In("gone.html"), "page");
  EXPECT_TRUE(IsDeletableReport("gone"));
  EXPECT_FALSE(IsDeletableReport("General"));
  EXPECT_FALSE(IsDeletableReport("missing"));
  DeleteReportTemplate("gone");
  EXPECT_FALSE(Exists(In("gone.report")));
  EXPECT_EQ(ReadFile(In("gone.html")), "page");
  EXPECT_FALSE(IsDeletableReport("gone"));
}

TEST_F(ReportLibrary, RenameMovesTheTemplateAndKeepsTheOldPage) {
  Template("old", "<p>body</p>\r\n");
  WriteFile(In("old.html"), "page");
  std::string text;
  EXPECT_EQ(RenameReportTemplate("old", "fresh", text), TReportRename::Renamed);
  EXPECT_EQ(text, "<p>body</p>\r\n");
  EXPECT_EQ(ReadFile(In("fresh.report")), "<p>body</p>\r\n");
  EXPECT_FALSE(Exists(In("old.report")));
  EXPECT_EQ(ReadFile(In("old.html")), "page");
  EXPECT_TRUE(boxes.empty());
}

TEST_F(ReportLibrary, ARenameThatCannotCompleteKeepsEveryTemplate) {
  Template("old", "old text");
  Template("other", "other text");
  WriteFile(In("x.y.report"), "x.y text");
  WriteFile(In(".hid.report"), "hidden text");
  struct Case {
    std::string oldName;
    std::string newName;
    TReportRename result;
    size_t boxes;
  };
  const Case cases[] = {
      {"", "fresh", TReportRename::NoCustomReport, 0},
      {"General", "fresh", TReportRename::NoCustomReport, 0},
      {"old", "other", TReportRename::NameTaken, 0},
      {"old", "OTHER", TReportRename::NameTaken, 0},
      {"old", "general", TReportRename::NameTaken, 0},
      {"missing", "fresh", TReportRename::NotRead, 1},
      {"old", "a/b", TReportRename::InvalidName, 0},
      // Names the list cannot show: cut at the ".", or hidden by the leading ".".
      {"old", "x.y", TReportRename::InvalidName, 0},
      {"old", "X.Y", TReportRename::InvalidName, 0},
      {"old", "fresh.y", TReportRename::InvalidName, 0},
      {"old", ".hid", TReportRename::InvalidName, 0},
      {"old", ".fresh", TReportRename::InvalidName, 0},
      // Longer than a file name can be once the working file's part is added.
      {"old", std::string(229, 'n'), TReportRename::InvalidName, 0},
  };
  for (const Case& c : cases) {
    boxes.clear();
    std::string text;
    EXPECT_EQ(RenameReportTemplate(c.oldName, c.newName, text), c.result) << c.oldName << " -> " << c.newName;
    EXPECT_EQ(boxes.size(), c.boxes) << c.oldName << " -> " << c.newName;
    EXPECT_EQ(ReadFile(In("old.report")), "old text") << c.newName;
    EXPECT_EQ(ReadFile(In("other.report")), "other text") << c.newName;
    EXPECT_EQ(ReadFile(In("x.y.report")), "x.y text") << c.newName;
    EXPECT_EQ(ReadFile(In(".hid.report")), "hidden text") << c.newName;
    EXPECT_FALSE(Exists(In("fresh.report")));
    EXPECT_FALSE(Exists(In("fresh.y.report")));
    EXPECT_FALSE(Exists(In(".fresh.report")));
  }
  EXPECT_FALSE(Exists(In("OTHER.report")));
  EXPECT_FALSE(Exists(In("general.report")));
}

TEST_F(ReportLibrary, OnlyNamesTheListCanShowAreListable) {
  const std::pair<const char*, bool> cases[] = {
      {"mine", true},  {"new report1", true}, {"x.y", false}, {".hid", false}, {"end.", false},
      {"", false},     {"a/b", false},        {".", false},   {"..", false},
  };
  for (const auto& [name, listable] : cases) EXPECT_EQ(IsListableReportName(name), listable) << name;
}

// Holds every file this process writes to at most `bytes` bytes while it lives; a write
// past the limit fails with EFBIG, as on a full disk.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    ::getrlimit(RLIMIT_FSIZE, &old_);
    oldHandler_ = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit = old_;
    limit.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &old_);
    std::signal(SIGXFSZ, oldHandler_);
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  rlimit old_{};
  void (*oldHandler_)(int) = nullptr;
};

std::vector<std::string> FolderEntries(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

TEST_F(ReportLibrary, AWriteThatFailsLeavesEveryTemplateWholeAndNoWorkingFile) {
  const std::string old = "<p>the old template, 41 bytes long...</p>";
  Template("old", old);
  Template("fresh", old);
  const std::string longer(8192, 'n');
  Template("big", longer);
  const std::vector<std::string> before = FolderEntries(Paths.TemplateDir);
  {
    FileSizeLimit limit(1024);
    std::string text;
    SaveReportTemplate("fresh", longer);               // the editor's save
    EXPECT_FALSE(WriteReportTemplate("old", longer));  // New, Copy As
    // A rename writes nothing: it moves the file.
    EXPECT_EQ(RenameReportTemplate("big", "moved", text), TReportRename::Renamed);
    EXPECT_EQ(RenameReportTemplate("moved", "big", text), TReportRename::Renamed);
  }
  EXPECT_EQ(ReadFile(In("old.report")), old);
  EXPECT_EQ(ReadFile(In("fresh.report")), old);
  EXPECT_FALSE(Exists(In("moved.report")));
  EXPECT_EQ(ReadFile(In("big.report")), longer);
  EXPECT_EQ(FolderEntries(Paths.TemplateDir), before) << "no working file is left behind";
  ASSERT_EQ(boxes.size(), 2u);
  for (const auto& box : boxes) EXPECT_EQ(box.second.rfind(std::string(ErrTemplateNotSaved) + " : ", 0), 0u);
}

TEST_F(ReportLibrary, SaveAsOntoTheShownPageIsAPlainSuccess) {
  WriteFile(In("mine.html"), "<html>mine</html>\r\n");
  fs::create_symlink(In("mine.html"), In("link.html"));
  for (const std::string& target : {In("mine.html"), In("link.html"), Paths.TemplateDir + "./mine.html"}) {
    EXPECT_TRUE(SaveReportPageAs("mine", target)) << target;
    EXPECT_EQ(ReadFile(In("mine.html")), "<html>mine</html>\r\n") << target;
  }
  EXPECT_TRUE(fs::is_symlink(In("link.html")));
  EXPECT_TRUE(boxes.empty());
}

TEST_F(ReportLibrary, SaveAsCopiesThePageAndAFailureLeavesTheTargetAlone) {
  TempFolder elsewhere;
  WriteFile(In("mine.html"), "<html>mine</html>\r\n");
  const std::string target = elsewhere / "copy.html";
  WriteFile(target, "older and longer content");
  EXPECT_TRUE(SaveReportPageAs("mine", target));
  EXPECT_EQ(ReadFile(target), "<html>mine</html>\r\n");
  EXPECT_TRUE(boxes.empty());

  EXPECT_FALSE(SaveReportPageAs("missing", target));
  EXPECT_EQ(ReadFile(target), "<html>mine</html>\r\n");
  EXPECT_FALSE(SaveReportPageAs("mine", elsewhere / "no/such/folder.html"));
  ASSERT_EQ(boxes.size(), 2u);
  for (const auto& box : boxes) EXPECT_EQ(box, std::make_pair(MessageBoxKind::Error, std::string(ErrReportSaveAs)));
  EXPECT_NE(LogText().find("[ERROR] ERR01303 : Cannot save report.\r\n"), std::string::npos);
}

// Templates, pages, renamed templates and Save As copies show the inventory: readable by
// their owner and the folder's group, never by every user, whatever the umask.
TEST_F(ReportLibrary, EveryReportFileIsForTheOwnerAndTheGroupWhateverTheUmask) {
  const auto modeOf = [](const std::string& path) {
    struct stat info{};
    return ::stat(path.c_str(), &info) == 0 ? static_cast<int>(info.st_mode & 07777) : -1;
  };
  for (const mode_t mask : {mode_t{0000}, mode_t{0022}, mode_t{0077}}) {
    SCOPED_TRACE(mask);
    TempFolder elsewhere;
    const mode_t old = ::umask(mask);
    SaveReportTemplate("mine", "<p>%Computer_Name%</p>");
    SaveReportHtml("mine", "<p>vm</p>");
    const bool copied = SaveReportPageAs("mine", elsewhere / "copy.html");
    std::string text;
    const TReportRename renamed = RenameReportTemplate("mine", "yours", text);
    ::umask(old);
    ASSERT_TRUE(copied);
    ASSERT_EQ(renamed, TReportRename::Renamed);
    for (const std::string& file : {In("mine.html"), elsewhere / "copy.html", In("yours.report")}) {
      EXPECT_EQ(modeOf(file), 0640) << file;
    }
    fs::remove(In("yours.report"));
    fs::remove(In("mine.html"));
  }
  EXPECT_TRUE(boxes.empty());
}

TEST(ReportLineEnds, EditorShowsLfAndFilesKeepCrLf) {
  const std::pair<const char*, const char*> cases[] = {
      {"", ""}, {"a\r\nb\r\n", "a\nb\n"}, {"a\rb", "a\rb"}, {"a\r\r\n", "a\r\n"}, {"no end", "no end"},
  };
  for (const auto& [file, editor] : cases) EXPECT_EQ(EditorLineEnds(file), editor) << file;
  EXPECT_EQ(TemplateLineEnds("a\nb\n"), "a\r\nb\r\n");
  EXPECT_EQ(TemplateLineEnds(""), "");
  EXPECT_EQ(TemplateLineEnds(EditorLineEnds("one\r\ntwo")), "one\r\ntwo");
}

}  // namespace
}  // namespace tallyvane
