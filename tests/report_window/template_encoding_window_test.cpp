// The report window with a template Notepad saved as "Unicode" (UTF-16 LE after its
// byte-order mark): looking at it, switching pages and renaming it leave its file as it
// was; an edit is saved in its own encoding.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QTabWidget>
#include <QTextCursor>
#include <QTextEdit>

#include <string>

#include "foundation/text.h"
#include "reports/form_reports.h"
#include "tests/core_base/test_support.h"
#include "tests/report_window/report_window_fixture.h"

namespace tallyvane::reports {
namespace {

using tallyvane::test_support::Exists;
using tallyvane::test_support::ReadFile;
using tallyvane::test_support::WaitFor;
using tallyvane::test_support::WriteFile;

// UTF-8 text as Notepad's "Unicode": the mark FF FE, then UTF-16 little endian.
std::string Utf16Le(const std::string& text) {
  std::string bytes = "\xFF\xFE";
  EXPECT_TRUE(EncodeUtf16(text, false, bytes));
  return bytes;
}

// What identifies one version of a file: its inode and its modification time.
struct FileStamp {
  ino_t inode = 0;
  timespec modified{};
  bool operator==(const FileStamp& other) const {
    return inode == other.inode && modified.tv_sec == other.modified.tv_sec &&
           modified.tv_nsec == other.modified.tv_nsec;
  }
};

FileStamp StampOf(const std::string& path) {
  struct stat info{};
  EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
  return FileStamp{info.st_ino, info.st_mtim};
}

class TemplateEncodingWindow : public tallyvane::test_support::TReportWindowFixture {
 protected:
  // "Café €" and a letter beyond the basic plane, over two lines ended by CR LF.
  const std::string text = "<p>Caf\xC3\xA9 \xE2\x82\xAC</p>\r\n<b>\xF0\x9F\x98\x80</b>\r\n";

  void SetUp() override {
    TReportWindowFixture::SetUp();
    Open();
  }
  QTabWidget* Pages() const { return form->findChild<QTabWidget*>("TntPageControlReports"); }
  QTextEdit* Editor() const { return form->findChild<QTextEdit*>("TntRichEditEditor"); }
  // Until the page is back and the template is in the editor.
  void WaitForPages() const {
    WaitFor([this] { return Settled(); });
    EXPECT_FALSE(form->PageRendering()) << "no page within the deadline";
  }
  // The list read again first: the template was written after the window opened.
  void OpenReport(const std::string& name) const {
    form->RefreshReportList();
    Choose(name);
    WaitForPages();
  }
  void SwitchPage() const {
    Pages()->setCurrentIndex(1 - Pages()->currentIndex());
    WaitForPages();
  }
};

// The editor and the page show the characters (no "ÿþ", no NUL), and neither opening
// nor switching pages back and forth writes the template.
TEST_F(TemplateEncodingWindow, LookingAtAUtf16TemplateLeavesItsFileAsItWas) {
  const std::string bytes = Utf16Le(text);
  WriteFile(Template("unicode"), bytes);
  const FileStamp before = StampOf(Template("unicode"));
  OpenReport("unicode");
  EXPECT_EQ(Editor()->toPlainText(), QString::fromUtf8("<p>Caf\xC3\xA9 \xE2\x82\xAC</p>\n<b>\xF0\x9F\x98\x80</b>\n"));
  const std::string page = ReadFile(dir / "unicode.html");
  EXPECT_NE(page.find("<p>Caf\xC3\xA9 \xE2\x82\xAC</p>\r\n<b>\xF0\x9F\x98\x80</b>"), std::string::npos) << page;
  EXPECT_EQ(page.find('\0'), std::string::npos);
  for (int i = 0; i < 6; ++i) SwitchPage();
  // A rendering of each change of page came back: the page file was written anew.
  EXPECT_NE(ReadFile(dir / "unicode.html").find("<p>Caf\xC3\xA9"), std::string::npos);
  EXPECT_EQ(ReadFile(Template("unicode")), bytes);
  EXPECT_TRUE(StampOf(Template("unicode")) == before) << "the template was written";
  EXPECT_TRUE(boxes.empty());
}

// A rename moves the file: the same bytes under the new name, the editor showing the
// same text; switching pages afterwards still writes nothing.
TEST_F(TemplateEncodingWindow, RenamingAUtf16TemplateMovesItsBytes) {
  const std::string bytes = Utf16Le(text);
  WriteFile(Template("unicode"), bytes);
  OpenReport("unicode");
  const QString shown = Editor()->toPlainText();
  form->RenameCurrentReport("renamed");
  WaitForPages();
  EXPECT_EQ(form->CurrentReport, "renamed");
  EXPECT_FALSE(Exists(Template("unicode")));
  EXPECT_EQ(ReadFile(Template("renamed")), bytes);
  EXPECT_EQ(Editor()->toPlainText(), shown);
  const FileStamp renamed = StampOf(Template("renamed"));
  SwitchPage();
  SwitchPage();
  EXPECT_EQ(ReadFile(Template("renamed")), bytes);
  EXPECT_TRUE(StampOf(Template("renamed")) == renamed);
  EXPECT_TRUE(boxes.empty());
}

// One character changed, then a change of page: the template is UTF-16 LE after its mark,
// holding the new text with its line ends as before; a typing undone again writes nothing.
TEST_F(TemplateEncodingWindow, AnEditIsSavedInTheTemplatesOwnEncoding) {
  const std::string bytes = Utf16Le(text);
  WriteFile(Template("unicode"), bytes);
  OpenReport("unicode");
  const FileStamp before = StampOf(Template("unicode"));
  QTextCursor cursor(Editor()->document());
  cursor.setPosition(3);
  cursor.insertText("z");
  cursor.deletePreviousChar();
  SwitchPage();
  EXPECT_TRUE(StampOf(Template("unicode")) == before) << "a text that came back as it was is not written";

  cursor.setPosition(3);
  cursor.deleteChar();  // "C"
  cursor.insertText(QString::fromUtf8("\xC3\x87"));
  SwitchPage();
  EXPECT_EQ(ReadFile(Template("unicode")),
            Utf16Le("<p>\xC3\x87" "af\xC3\xA9 \xE2\x82\xAC</p>\r\n<b>\xF0\x9F\x98\x80</b>\r\n"));
  // Read back, the saved template shows the edit.
  OpenReport("unicode");
  EXPECT_EQ(Editor()->toPlainText(),
            QString::fromUtf8("<p>\xC3\x87" "af\xC3\xA9 \xE2\x82\xAC</p>\n<b>\xF0\x9F\x98\x80</b>\n"));
  EXPECT_TRUE(boxes.empty());
}

}  // namespace
}  // namespace tallyvane::reports
