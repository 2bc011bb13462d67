// The files the report window makes at the user's word, and the names it refuses: a
// refused new name says what in it is refused, Save As makes a page of a name typed
// without an extension, and a printed PDF is no more readable than the page it shows.
#include <gtest/gtest.h>

#include <QFileDialog>
#include <QLineEdit>
#include <QPrinter>
#include <QPushButton>
#include <QToolButton>

#include <sys/stat.h>

#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "core/report/report_files.h"
#include "core/report/report_library.h"
#include "foundation/messages.h"
#include "reports/form_report_rename.h"
#include "reports/form_reports.h"
#include "tests/core_base/test_support.h"
#include "tests/report_window/report_window_fixture.h"

namespace tallyvane::reports {
namespace {

using tallyvane::test_support::Child;
using tallyvane::test_support::Exists;
using tallyvane::test_support::ReadFile;
using tallyvane::test_support::WriteFile;

mode_t ModeOf(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) throw std::runtime_error("no file " + path);
  return info.st_mode & 07777;
}

class ReportPageFilesTest : public tallyvane::test_support::TReportWindowFixture {};

// The name and the refusal it gets, in the dialog as from the library.
const std::pair<std::string, const char*> RefusedNames[] = {
    {"", MsgProvideReportName},       {"other", MsgReportNameExists},   {"OTHER", MsgReportNameExists},
    {"general", MsgReportNameExists}, {".hidden", MsgReportNameHidden}, {".", MsgReportNameHidden},
    {"..", MsgReportNameHidden},      {"a/b", MsgReportNameSlash},      {"/a", MsgReportNameSlash},
    {"../a", MsgReportNameSlash},     {"a.b", MsgReportNameDot},        {"a.", MsgReportNameDot},
    {"x.y", MsgReportNameDot},
};

TEST_F(ReportPageFilesTest, ARefusedNewNameSaysWhatInItIsRefused) {
  WriteFile(Template("old"), "old text");
  WriteFile(Template("other"), "other text");
  for (const auto& [name, refusal] : RefusedNames) {
    EXPECT_STREQ(ReportRenameRefusal("old", name), refusal) << name;
  }
  // Names the dialog cannot take in.
  EXPECT_STREQ(ReportRenameRefusal("old", std::string("a\0b", 3)), MsgReportNameNul);
  EXPECT_STREQ(ReportRenameRefusal("old", std::string(MaxReportNameBytes + 1, 'n')), MsgReportNameTooLong);
  EXPECT_EQ(ReportRenameRefusal("old", "fresh"), nullptr);
  // Every reason is a text of its own.
  const std::vector<std::string> texts = {MsgProvideReportName, MsgReportNameExists, MsgReportNameHidden,
                                          MsgReportNameSlash,   MsgReportNameDot,    MsgReportNameNul,
                                          MsgReportNameTooLong};
  for (std::size_t i = 0; i < texts.size(); ++i) {
    for (std::size_t j = i + 1; j < texts.size(); ++j) EXPECT_NE(texts[i], texts[j]);
  }

  Open();
  Select("old");
  form->RenameReportClick();
  TFormReportRename* dialog = form->FormReportRename();
  for (const auto& [name, refusal] : RefusedNames) {
    SCOPED_TRACE(name);
    boxes.clear();
    Child<QLineEdit>(dialog, "TntEditNewName")->setText(QString::fromStdString(name));
    Child<QPushButton>(dialog, "TntButtonChange")->click();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], std::make_pair(MessageBoxKind::Warning, std::string(refusal)));
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(ReadFile(Template("old")), "old text");
  }
  EXPECT_EQ(ReadFile(Template("other")), "other text");
  EXPECT_FALSE(Exists(dir / ".hidden.report"));
  EXPECT_FALSE(Exists(dir / "a.b.report"));
  EXPECT_FALSE(Exists(dir / "a"));
  // A name that may be taken renames.
  boxes.clear();
  Child<QLineEdit>(dialog, "TntEditNewName")->setText("fresh");
  Child<QPushButton>(dialog, "TntButtonChange")->click();
  EXPECT_TRUE(boxes.empty());
  EXPECT_FALSE(dialog->isVisible());
  EXPECT_TRUE(Exists(Template("fresh")));
  EXPECT_FALSE(Exists(Template("old")));
}

TEST_F(ReportPageFilesTest, SaveAsMakesAPageOfANameWithoutExtension) {
  const std::pair<std::string, std::string> cases[] = {
      {"/x/copy", "/x/copy.html"},       {"copy", "copy.html"},
      {"/x/.hidden", "/x/.hidden.html"}, {"/x.y/copy", "/x.y/copy.html"},
      {"/x/copy.html", "/x/copy.html"},  {"/x/Copy.HTML", "/x/Copy.HTML"},
      {"/x/copy.htm", "/x/copy.htm"},    {"/x/copy.HtM", "/x/copy.HtM"},
      {"/x/copy.txt", "/x/copy.txt"},    {"/x/.hidden.htm", "/x/.hidden.htm"},
  };
  for (const auto& [chosen, saved] : cases) EXPECT_EQ(WithPageExtension(chosen), saved) << chosen;

  WriteFile(Template("mine"), "<p>saved page</p>\r\n");
  // A file named as typed is not the one written.
  WriteFile(dir / "copy", "not a page");
  Open();
  OpenReport("mine");
  const std::string page = ReadFile(dir / "mine.html");
  ASSERT_NE(page.find("saved page"), std::string::npos);
  const std::pair<std::string, std::string> typed[] = {
      {"copy", "copy.html"}, {"Upper.HTM", "Upper.HTM"}, {"other.html", "other.html"}};
  for (const auto& [name, file] : typed) {
    SCOPED_TRACE(name);
    Child<QToolButton>(form.get(), "ToolButtonSaveAs")->click();
    QFileDialog* dialog = nullptr;
    for (QFileDialog* open : form->findChildren<QFileDialog*>("SaveReportAsDialog")) {
      if (open->isVisible()) dialog = open;
    }
    ASSERT_NE(dialog, nullptr);
    // Should a name reach the dialog unchanged, its question about the file "copy" would
    // hold the test.
    dialog->setOption(QFileDialog::DontConfirmOverwrite);
    dialog->selectFile(QString::fromStdString(dir / name));
    static_cast<QDialog*>(dialog)->accept();  // QFileDialog narrows accept() to protected
    EXPECT_EQ(ReadFile(dir / file), page);
  }
  EXPECT_EQ(ReadFile(dir / "copy"), "not a page");
  EXPECT_FALSE(Exists(dir / "Upper.HTM.html"));
  EXPECT_FALSE(Exists(dir / "other.html.html"));
  EXPECT_TRUE(boxes.empty());
}

// Whatever the process's umask, as the page and template files are.
TEST_F(ReportPageFilesTest, APrintedPdfIsReadableByTheOwnerAndTheGroupOnly) {
  WriteFile(Template("mine"), "<h1>Printed</h1>\r\n");
  Open();
  OpenReport("mine");
  const mode_t before = ::umask(0);
  const std::string fresh = dir / "fresh.pdf";
  const std::string replaced = dir / "replaced.pdf";
  WriteFile(replaced, "old");
  ::chmod(replaced.c_str(), 0666);
  bool printed[2] = {false, false};
  for (int i = 0; i < 2; ++i) {
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(QString::fromStdString(i == 0 ? fresh : replaced));
    printed[i] = form->PrintReportTo(&printer);
  }
  ::umask(before);
  ASSERT_TRUE(printed[0]);
  ASSERT_TRUE(printed[1]);
  EXPECT_EQ(ReadFile(fresh).rfind("%PDF", 0), 0u);
  EXPECT_EQ(ReadFile(replaced).rfind("%PDF", 0), 0u);
  EXPECT_EQ(ModeOf(fresh), 0640u);
  EXPECT_EQ(ModeOf(replaced), 0640u);
  EXPECT_EQ(ModeOf(dir / "mine.html"), 0640u);
}

}  // namespace
}  // namespace tallyvane::reports
