// Template files in every encoding a user's editor writes: what a read shows, and that a
// save writes the text back as the file was (an unchanged text as the very same bytes, a
// changed one in the file's encoding, byte-order mark and line ends), and that a rename
// moves the file itself.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/report/report_files.h"
#include "core/report/report_library.h"
#include "core/report/template_encoding.h"
#include "foundation/text.h"
#include "tests/core_base/test_support.h"
#include "tests/core_report/report_library_fixture.h"

namespace tallyvane {
namespace {

namespace fs = std::filesystem;
using tallyvane::test_support::Exists;
using tallyvane::test_support::ReadFile;
using tallyvane::test_support::WriteFile;

// Text (UTF-8) in an encoding, after its byte-order mark.
std::string InEncoding(TTemplateEncoding encoding, const std::string& text) {
  switch (encoding) {
    case TTemplateEncoding::Utf8: return text;
    case TTemplateEncoding::Utf8Bom: return "\xEF\xBB\xBF" + text;
    case TTemplateEncoding::Utf16Le:
    case TTemplateEncoding::Utf16Be: {
      const bool bigEndian = encoding == TTemplateEncoding::Utf16Be;
      std::string bytes = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
      EXPECT_TRUE(EncodeUtf16(text, bigEndian, bytes));
      return bytes;
    }
  }
  return text;
}

const char* NameOf(TTemplateEncoding encoding) {
  switch (encoding) {
    case TTemplateEncoding::Utf8: return "UTF-8";
    case TTemplateEncoding::Utf8Bom: return "UTF-8 with its mark";
    case TTemplateEncoding::Utf16Le: return "UTF-16 LE";
    case TTemplateEncoding::Utf16Be: return "UTF-16 BE";
  }
  return "?";
}

// The report library's folder and hooks; File is a template's path.
class TemplateEncoding : public tallyvane::test_support::ReportLibrary {
 protected:
  std::string File(const std::string& name) const { return In(name + ".report"); }
};

// Every encoding, both line-end styles, with and without a line end after the last
// line: the read shows the characters (no mark, no NUL), an unchanged save gives the same
// bytes, and a changed one keeps the encoding, its mark and the line ends.
TEST_F(TemplateEncoding, EachEncodingReadsItsTextAndSavesBackInItsOwnForm) {
  // Letters of the Latin-1 range, one beyond it and one beyond the basic plane (a
  // surrogate pair in UTF-16).
  const std::vector<std::string> lines = {"<p>caf\xC3\xA9 \xE2\x82\xAC</p>", "", "<b>\xF0\x9F\x98\x80</b>"};
  for (const TTemplateEncoding encoding : {TTemplateEncoding::Utf16Le, TTemplateEncoding::Utf16Be,
                                           TTemplateEncoding::Utf8Bom, TTemplateEncoding::Utf8}) {
    for (const std::string lineEnd : {"\r\n", "\n"}) {
      for (const bool finalLineEnd : {true, false}) {
        SCOPED_TRACE(std::string(NameOf(encoding)) + (lineEnd == "\n" ? ", LF" : ", CR LF") +
                     (finalLineEnd ? ", final line end" : ", none at the end"));
        const auto file = [&](const std::vector<std::string>& fileLines) {
          std::string text;
          for (std::size_t i = 0; i < fileLines.size(); ++i) {
            text += fileLines[i];
            if (i + 1 < fileLines.size() || finalLineEnd) text += lineEnd;
          }
          return InEncoding(encoding, text);
        };
        const std::string bytes = file(lines);
        WriteFile(File("t"), bytes);
        const TTemplateText read = LoadReportTemplateFile(File("t"));
        EXPECT_EQ(read.Text, "<p>caf\xC3\xA9 \xE2\x82\xAC</p>\r\n\r\n<b>\xF0\x9F\x98\x80</b>\r\n");
        EXPECT_EQ(read.Text.find('\0'), std::string::npos);
        EXPECT_EQ(read.Form.Encoding, encoding);
        EXPECT_TRUE(read.Form.Bytes == nullptr) << "the form alone gives the bytes back";
        EXPECT_EQ(LoadReportTemplate(File("t")), read.Text);

        ASSERT_TRUE(WriteReportTemplate("t", read.Text, read.Form));
        EXPECT_EQ(ReadFile(File("t")), bytes) << "unchanged";
        ASSERT_TRUE(WriteReportTemplate("t", "<i>new</i>\r\n" + read.Text, read.Form));
        std::vector<std::string> changed = lines;
        changed.insert(changed.begin(), "<i>new</i>");
        EXPECT_EQ(ReadFile(File("t")), file(changed)) << "changed";
      }
    }
  }
  EXPECT_TRUE(boxes.empty());
}

// Files the form cannot give back from their text (Windows-1252 bytes, line ends of both
// kinds, a UTF-8 mark before bytes that are no UTF-8): unchanged, they are written as
// they were; changed, as UTF-8 text with the first line's line end.
TEST_F(TemplateEncoding, AnUnchangedTextOfAnOddFileIsWrittenAsItsOwnBytes) {
  struct Case {
    std::string bytes;
    std::string text;
    std::string changedFile;  // after "<i>new</i>\r\n" was put before the text
  };
  const Case cases[] = {
      {"<p>caf\xE9</p>\r\n\x80 \x9F\r\n", "<p>caf\xC3\xA9</p>\r\n\xE2\x82\xAC \xC5\xB8\r\n",
       "<i>new</i>\r\n<p>caf\xC3\xA9</p>\r\n\xE2\x82\xAC \xC5\xB8\r\n"},
      {"a\r\nb\nc", "a\r\nb\r\nc\r\n", "<i>new</i>\r\na\r\nb\r\nc"},
      {"a\nb\r\nc\n", "a\r\nb\r\nc\r\n", "<i>new</i>\na\nb\nc\n"},
      {"\xEF\xBB\xBF" "caf\xE9\n", "caf\xC3\xA9\r\n", "\xEF\xBB\xBF<i>new</i>\ncaf\xC3\xA9\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    WriteFile(File("odd"), c.bytes);
    const TTemplateText read = LoadReportTemplateFile(File("odd"));
    EXPECT_EQ(read.Text, c.text);
    ASSERT_TRUE(WriteReportTemplate("odd", read.Text, read.Form));
    EXPECT_EQ(ReadFile(File("odd")), c.bytes);
    ASSERT_TRUE(WriteReportTemplate("odd", "<i>new</i>\r\n" + read.Text, read.Form));
    EXPECT_EQ(ReadFile(File("odd")), c.changedFile);
  }
  EXPECT_TRUE(boxes.empty());
}

// UTF-16 that does not decode: what does is read, U+FFFD stands for each unit or byte
// that does not, the log names the file and the place, and only a changed text replaces
// the bytes (with well-formed UTF-16 after the mark).
TEST_F(TemplateEncoding, BrokenUtf16IsReadAsFarAsItDecodesAndKeptUntilChanged) {
  const std::string replacement = "\xEF\xBF\xBD";
  struct Case {
    std::string bytes;
    std::string text;
    std::string logged;
  };
  const Case cases[] = {
      // An odd number of bytes: the last one is half a character.
      {std::string("\xFF\xFE" "a\0b\0c", 7), "ab" + replacement + "\r\n", "it ends in half a UTF-16 character"},
      // A high surrogate followed by a letter, and a low one on its own.
      {std::string("\xFF\xFE" "a\0\x3D\xD8" "b\0\x00\xDE" "c\0", 12), "a" + replacement + "b" + replacement + "c\r\n",
       "it holds an unpaired UTF-16 surrogate at byte 5"},
      // Big endian, a high surrogate at the very end.
      {std::string("\xFE\xFF\0a\xD8\x3D", 6), "a" + replacement + "\r\n",
       "it holds an unpaired UTF-16 surrogate at byte 5"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.logged);
    WriteFile(File("broken"), c.bytes);
    const std::size_t logged = LogText().size();
    const TTemplateText read = LoadReportTemplateFile(File("broken"));
    EXPECT_EQ(read.Text, c.text);
    EXPECT_TRUE(IsValidUtf8(read.Text));
    const std::string line = LogText().substr(logged);
    const std::string warning =
        "[WARMING] Report template \"" + File("broken") + "\" is not all UTF-16 text: " + c.logged + ".";
    EXPECT_NE(line.find(warning), std::string::npos) << line;
    ASSERT_TRUE(WriteReportTemplate("broken", read.Text, read.Form));
    EXPECT_EQ(ReadFile(File("broken")), c.bytes) << "unchanged";
    ASSERT_TRUE(WriteReportTemplate("broken", "!" + read.Text, read.Form));
    const bool bigEndian = c.bytes[0] == '\xFE';
    std::string expected = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
    ASSERT_TRUE(EncodeUtf16("!" + read.Text.substr(0, read.Text.size() - 2), bigEndian, expected));
    EXPECT_EQ(ReadFile(File("broken")), expected) << "changed";
  }
  EXPECT_TRUE(boxes.empty()) << "a read that decodes in part is no failure";
}

// A text with a byte that is no UTF-8 (from a caller other than the editor) cannot go
// into UTF-16 as it is: the byte is written as its Windows-1252 character, as a read
// would show it, and the rest of the text is kept.
TEST_F(TemplateEncoding, AStrayByteGoesIntoUtf16AsItsWindows1252Character) {
  TTemplateForm form;
  form.Encoding = TTemplateEncoding::Utf16Be;
  ASSERT_TRUE(WriteReportTemplate("t", "<p>caf\xE9 \xE2\x82\xAC</p>\r\n", form));
  EXPECT_EQ(ReadFile(File("t")), std::string("\xFE\xFF\0<\0p\0>\0c\0a\0f\0\xE9\0 \x20\xAC\0<\0/\0p\0>\0\r\0\n", 32));
  EXPECT_EQ(LoadReportTemplate(File("t")), "<p>caf\xC3\xA9 \xE2\x82\xAC</p>\r\n");
}

// A rename moves the file: the same bytes and the same file (inode) under the new name,
// whatever the encoding, and the text read comes back for the editor.
TEST_F(TemplateEncoding, ARenameMovesTheFileItselfInEveryEncoding) {
  const std::string text = "<p>\xC3\xA9t\xC3\xA9</p>\r\n";
  for (const TTemplateEncoding encoding : {TTemplateEncoding::Utf16Le, TTemplateEncoding::Utf16Be,
                                           TTemplateEncoding::Utf8Bom, TTemplateEncoding::Utf8}) {
    SCOPED_TRACE(NameOf(encoding));
    const std::string bytes = InEncoding(encoding, "<p>\xC3\xA9t\xC3\xA9</p>");
    WriteFile(File("old"), bytes);
    struct stat before{};
    ASSERT_EQ(::stat(File("old").c_str(), &before), 0);
    TTemplateText read;
    ASSERT_EQ(RenameReportTemplate("old", "moved", read), TReportRename::Renamed);
    EXPECT_EQ(read.Text, text);
    EXPECT_EQ(read.Form.Encoding, encoding);
    EXPECT_FALSE(Exists(File("old")));
    EXPECT_EQ(ReadFile(File("moved")), bytes);
    struct stat after{};
    ASSERT_EQ(::stat(File("moved").c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    fs::remove(File("moved"));
  }
  EXPECT_TRUE(boxes.empty());
}

}  // namespace
}  // namespace tallyvane
