// The template editor with lines longer than one of its blocks: edits on and around the
// soft breaks read back as the same edits of the template text, and the report window
// opens and saves such a template unchanged.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QTabWidget>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include <functional>
#include <string>
#include <vector>

#include "reports/form_reports.h"
#include "reports/template_editor.h"
#include "tests/core_base/test_support.h"
#include "tests/report_window/report_window_fixture.h"

namespace tallyvane::reports {
namespace {

using tallyvane::test_support::ReadFile;
using tallyvane::test_support::WaitFor;
using tallyvane::test_support::WriteFile;

constexpr qsizetype Block = TemplateEditorBlockChars;

// A line of `length` characters whose every stretch of text differs from the others, so
// that an edit at a wrong place cannot read back right.
QString Letters(qsizetype length, int seed) {
  QString text;
  text.reserve(length);
  for (qsizetype i = 0; i < length; ++i) text += QChar(u'a' + static_cast<char16_t>((i * 7 + seed + i / 26) % 26));
  return text;
}

// The document position of the template position `at` (before the template's character
// `at`). Where a soft break falls there, `afterBreak` picks the start of the next block
// rather than the end of the block before it.
int Position(const QTextDocument* document, qsizetype at, bool afterBreak) {
  qsizetype start = 0;
  for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
    if (block != document->begin() && !TTemplateEditor::ContinuesLine(block)) ++start;
    const qsizetype length = block.length() - 1;
    const bool breakFollows = TTemplateEditor::ContinuesLine(block.next());
    if (at < start + length || (at == start + length && !(afterBreak && breakFollows))) {
      return block.position() + static_cast<int>(at - start);
    }
    start += length;
  }
  ADD_FAILURE() << "template position " << at << " is beyond the text";
  return 0;
}

void Place(TTemplateEditor* editor, qsizetype at, bool afterBreak) {
  QTextCursor cursor(editor->document());
  cursor.setPosition(Position(editor->document(), at, afterBreak));
  editor->setTextCursor(cursor);
}

void Select(TTemplateEditor* editor, qsizetype from, qsizetype to) {
  QTextCursor cursor(editor->document());
  cursor.setPosition(Position(editor->document(), from, true));
  cursor.setPosition(Position(editor->document(), to, false), QTextCursor::KeepAnchor);
  editor->setTextCursor(cursor);
}

void Key(TTemplateEditor* editor, int key, const QString& text = QString()) {
  QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
  QApplication::sendEvent(editor, &press);
  QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
  QApplication::sendEvent(editor, &release);
}

// Every block holds at most a block's worth of characters beyond what the edit added, and
// no block starts with the second half of a surrogate pair.
void ExpectSaneBlocks(const QTextDocument* document, qsizetype added) {
  for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
    const QString text = block.text();
    EXPECT_LE(text.size(), Block + added) << "block at " << block.position();
    if (!text.isEmpty()) {
      EXPECT_FALSE(text.front().isLowSurrogate()) << "block at " << block.position();
    }
  }
}

struct TEditCase {
  const char* what;
  // The text before the edit, as the editor is given it ("\n" line ends).
  QString original;
  std::function<void(TTemplateEditor*)> edit;
  // The same edit made on the text itself.
  std::function<QString(QString)> expected;
};

// A long line alone, and a long line between short and long ones.
const QString LongLine = Letters(3 * Block + 123, 0);
const QString Mixed = "short\n" + Letters(2 * Block + 500, 3) + "\nmid line\n" + Letters(Block + 100, 5) + "\nend";
// The template position of the first soft break of Mixed's long line.
const qsizetype MixedBreak = 6 + Block;

std::vector<TEditCase> EditCases() {
  std::vector<TEditCase> cases;
  for (const bool afterBreak : {false, true}) {
    cases.push_back({afterBreak ? "typed after a soft break" : "typed before a soft break", LongLine,
                     [afterBreak](TTemplateEditor* editor) {
                       Place(editor, Block, afterBreak);
                       Key(editor, Qt::Key_X, "x");
                       Key(editor, Qt::Key_Y, "y");
                     },
                     [](QString text) { return text.insert(Block, "xy"); }});
    cases.push_back({afterBreak ? "Enter after a soft break" : "Enter before a soft break", LongLine,
                     [afterBreak](TTemplateEditor* editor) {
                       Place(editor, 2 * Block, afterBreak);
                       Key(editor, Qt::Key_Return, "\r");
                     },
                     [](QString text) { return text.insert(2 * Block, "\n"); }});
    cases.push_back({afterBreak ? "Enter after a soft break of mixed text" : "Enter before a soft break of mixed text",
                     Mixed,
                     [afterBreak](TTemplateEditor* editor) {
                       Place(editor, MixedBreak, afterBreak);
                       Key(editor, Qt::Key_Enter, "\r");
                       Key(editor, Qt::Key_Z, "z");
                     },
                     [](QString text) { return text.insert(MixedBreak, "\nz"); }});
    cases.push_back({afterBreak ? "Backspace after a soft break" : "Backspace before a soft break", Mixed,
                     [afterBreak](TTemplateEditor* editor) {
                       Place(editor, MixedBreak, afterBreak);
                       Key(editor, Qt::Key_Backspace);
                       Key(editor, Qt::Key_Backspace);
                     },
                     [](QString text) { return text.remove(MixedBreak - 2, 2); }});
    cases.push_back({afterBreak ? "Delete after a soft break" : "Delete before a soft break", Mixed,
                     [afterBreak](TTemplateEditor* editor) {
                       Place(editor, MixedBreak, afterBreak);
                       Key(editor, Qt::Key_Delete);
                       Key(editor, Qt::Key_Delete);
                     },
                     [](QString text) { return text.remove(MixedBreak, 2); }});
  }
  cases.push_back({"Enter near a soft break", LongLine,
                   [](TTemplateEditor* editor) {
                     Place(editor, Block - 1, false);
                     Key(editor, Qt::Key_Return, "\r");
                     Place(editor, Block + 3, true);  // the template position after the new line end
                     Key(editor, Qt::Key_Return, "\r");
                   },
                   [](QString text) { return text.insert(Block + 2, "\n").insert(Block - 1, "\n"); }});
  cases.push_back({"Backspace at the start of a line after a long one", Mixed,
                   [](TTemplateEditor* editor) {
                     const qsizetype next = Mixed.indexOf("mid line");
                     Place(editor, next, true);
                     Key(editor, Qt::Key_Backspace);
                     Key(editor, Qt::Key_Backspace);
                   },
                   [](QString text) { return text.remove(text.indexOf("mid line") - 2, 2); }});
  cases.push_back({"Delete at the end of a long line", Mixed,
                   [](TTemplateEditor* editor) {
                     const qsizetype end = Mixed.indexOf("\nmid line");
                     Place(editor, end, false);
                     Key(editor, Qt::Key_Delete);
                   },
                   [](QString text) { return text.remove(text.indexOf("\nmid line"), 1); }});
  cases.push_back({"multi-line text pasted into a continuation", Mixed,
                   [](TTemplateEditor* editor) {
                     QApplication::clipboard()->setText("p1\np2\r\np3");
                     Place(editor, MixedBreak + 10, true);
                     editor->paste();
                   },
                   [](QString text) { return text.insert(MixedBreak + 10, "p1\np2\np3"); }});
  cases.push_back({"a long line pasted into a continuation", Mixed,
                   [](TTemplateEditor* editor) {
                     QApplication::clipboard()->setText(Letters(3 * Block, 11));
                     Place(editor, MixedBreak + 10, true);
                     editor->paste();
                   },
                   [](QString text) { return text.insert(MixedBreak + 10, Letters(3 * Block, 11)); }});
  cases.push_back({"selected across soft breaks and a line end, deleted", Mixed,
                   [](TTemplateEditor* editor) {
                     Select(editor, MixedBreak - 5, Mixed.indexOf("mid line") + 3);
                     Key(editor, Qt::Key_Delete);
                   },
                   [](QString text) {
                     const qsizetype to = text.indexOf("mid line") + 3;
                     return text.remove(MixedBreak - 5, to - (MixedBreak - 5));
                   }});
  cases.push_back({"selected from a soft break to one, typed over", LongLine,
                   [](TTemplateEditor* editor) {
                     Select(editor, Block, 2 * Block);
                     Key(editor, Qt::Key_Q, "q");
                   },
                   [](QString text) { return text.replace(Block, Block, "q"); }});
  cases.push_back({"cut across a soft break and pasted back further on", LongLine,
                   [](TTemplateEditor* editor) {
                     Select(editor, Block - 30, Block + 30);
                     editor->cut();
                     Place(editor, 2 * Block, true);
                     editor->paste();
                   },
                   [](QString text) {
                     const QString cut = text.mid(Block - 30, 60);
                     return text.remove(Block - 30, 60).insert(2 * Block, cut);
                   }});
  return cases;
}

class TemplateEditorTest : public ::testing::Test {
 protected:
  TTemplateEditor editor;
  std::string Read() const { return editor.TemplateText(); }
  static std::string Saved(const QString& text) { return QString(text).replace("\n", "\r\n").toUtf8().toStdString(); }
};

TEST_F(TemplateEditorTest, EditsAroundSoftBreaksReadBackAsTheSameEditsOfTheTemplate) {
  editor.resize(600, 400);
  editor.show();
  for (const TEditCase& c : EditCases()) {
    SCOPED_TRACE(c.what);
    editor.document()->setUndoRedoEnabled(true);
    editor.SetTemplateText(c.original);
    ASSERT_EQ(Read(), Saved(c.original));
    ASSERT_GT(editor.document()->blockCount(), c.original.count(u'\n') + 1) << "no soft break to edit at";
    const QString expected = c.expected(c.original);
    c.edit(&editor);
    EXPECT_EQ(Read(), Saved(expected));
    EXPECT_EQ(editor.TemplateString(), expected);
    ExpectSaneBlocks(editor.document(), 3 * Block);
    // Undone and done again, edit step by edit step.
    while (editor.document()->isUndoAvailable()) editor.undo();
    EXPECT_EQ(Read(), Saved(c.original));
    while (editor.document()->isRedoAvailable()) editor.redo();
    EXPECT_EQ(Read(), Saved(expected));
  }
}

// A no-break space and a letter beyond the basic plane (a surrogate pair) where the line
// would be cut into blocks, in one text given at once and in the same text given in pieces
// cut anywhere but inside a pair.
TEST_F(TemplateEditorTest, NoBreakSpacesAndSurrogatePairsAtASoftBreakSurvive) {
  const QString pair = QString::fromUtf8("\xF0\x9F\x98\x80");
  QString line = Letters(Block - 1, 1) + pair + Letters(Block - 1, 2) + QChar(0x00A0) + Letters(Block, 3) + pair;
  line += pair.repeated(static_cast<int>(Block)) + QChar(0x00A0) + "\n" + QChar(0x00A0) + pair;
  editor.SetTemplateText(line);
  EXPECT_EQ(Read(), Saved(line));
  ExpectSaneBlocks(editor.document(), 0);

  editor.SetTemplateText(QString());
  for (qsizetype at = 0; at < line.size();) {
    qsizetype end = std::min(line.size(), at + 777);
    if (end < line.size() && line.at(end - 1).isHighSurrogate()) ++end;
    editor.AppendTemplateText(QStringView(line).mid(at, end - at));
    at = end;
  }
  EXPECT_EQ(Read(), Saved(line));
  ExpectSaneBlocks(editor.document(), 0);

  // Cut and pasted back, the no-break spaces stay what they are.
  editor.document()->setUndoRedoEnabled(true);
  editor.selectAll();
  editor.cut();
  EXPECT_EQ(Read(), "");
  editor.paste();
  EXPECT_EQ(Read(), Saved(line));
}

// Pieces put in at the end fill the last block up to its size and then start new ones: a
// long line fed piece by piece is never one growing block.
TEST_F(TemplateEditorTest, AFedLineIsCutIntoBlocks) {
  const QString line = Letters(40 * Block + 17, 4);
  for (qsizetype at = 0; at < line.size(); at += 3 * Block + 1) {
    editor.AppendTemplateText(QStringView(line).mid(at, 3 * Block + 1));
  }
  EXPECT_EQ(editor.TemplateString(), line);
  EXPECT_EQ(editor.document()->blockCount(), 41);
  ExpectSaneBlocks(editor.document(), 0);
}

// The report window with a template folder of its own, opened before each case writes its
// templates.
class TemplateEditorWindowTest : public tallyvane::test_support::TReportWindowFixture {
 protected:
  void SetUp() override {
    TReportWindowFixture::SetUp();
    Open();
  }
  TTemplateEditor* Editor() const { return form->findChild<TTemplateEditor*>("TntRichEditEditor"); }
  QTabWidget* Pages() const { return form->findChild<QTabWidget*>("TntPageControlReports"); }
  // The list read again first: the template was written after the window opened.
  void Choose(const std::string& name) const {
    form->RefreshReportList();
    TReportWindowFixture::Choose(name);
  }
};

// A 5 MB template on one line (no-break spaces and letters beyond the basic plane in it):
// opened, edited and the edit undone, the change of page leaves its file as it was; edited
// again, the change of page saves it as one line still, in the file's own form (no line end
// at its end, as it had none).
TEST_F(TemplateEditorWindowTest, AFiveMegabyteOneLineTemplateIsSavedByteForByte) {
  std::string line = "<p>";
  for (long cell = 0; line.size() < 5 * 1000 * 1000; ++cell) {
    line += "<b>" + std::to_string(cell) + "</b>\xC2\xA0words\xF0\x9F\x98\x80 of a long line ";
  }
  line += "</p>";
  WriteFile(Template("oneline"), line);
  Choose("oneline");
  ASSERT_TRUE(WaitFor([this] { return Settled(); }));
  TTemplateEditor* editor = Editor();
  ASSERT_NE(editor, nullptr);
  EXPECT_GT(editor->document()->blockCount(), static_cast<int>(line.size() / 4 / Block));
  EXPECT_EQ(editor->TemplateText(), line + "\r\n");
  Place(editor, 3 * Block, true);
  Key(editor, Qt::Key_X, "x");
  editor->undo();
  Pages()->setCurrentIndex(1);
  ASSERT_TRUE(WaitFor([this] { return Settled(); }));
  EXPECT_EQ(ReadFile(Template("oneline")), line);
  Pages()->setCurrentIndex(0);
  Place(editor, 3 * Block, true);
  Key(editor, Qt::Key_X, "x");
  Pages()->setCurrentIndex(1);
  ASSERT_TRUE(WaitFor([this] { return Settled(); }));
  EXPECT_EQ(ReadFile(Template("oneline")), QString::fromUtf8(line).insert(3 * Block, "x").toStdString());
  EXPECT_TRUE(boxes.empty());
}

// A snippet inserted where a long line is cut into blocks goes into the line.
TEST_F(TemplateEditorWindowTest, ASnippetInsertedAtASoftBreakStaysInTheLine) {
  const std::string line = Letters(3 * Block, 6).toStdString();
  WriteFile(Template("long"), line + "\r\n");
  Choose("long");
  ASSERT_TRUE(WaitFor([this] { return Settled(); }));
  Place(Editor(), Block, true);
  form->InsertSnippet("<b>\r\n</b>");
  Pages()->setCurrentIndex(1);
  ASSERT_TRUE(WaitFor([this] { return Settled(); }));
  std::string expected = line;
  expected.insert(Block, "<b>\r\n</b>");
  EXPECT_EQ(ReadFile(Template("long")), expected + "\r\n");
  EXPECT_TRUE(boxes.empty());
}

// While a chosen report's template is still coming in, the page of the report chosen
// before is not on display under the new caption.
TEST_F(TemplateEditorWindowTest, ThePreviousPageIsNotShownWhileTheChosenOneComes) {
  WriteFile(Template("first"), "<p>first page</p>\r\n");
  WriteFile(Template("second"), "<p>second page</p>\r\n");
  Choose("first");
  ASSERT_TRUE(WaitFor([this] { return Settled() && View()->isVisible(); }));
  Choose("second");
  EXPECT_EQ(form->windowTitle(), "Reports [second]");
  EXPECT_FALSE(View()->isVisible());
  ASSERT_TRUE(WaitFor([this] { return Settled() && View()->isVisible(); }));
  EXPECT_TRUE(View()->url().toLocalFile().endsWith("second.html")) << View()->url().toString().toStdString();
  EXPECT_TRUE(boxes.empty());
}

}  // namespace
}  // namespace tallyvane::reports
