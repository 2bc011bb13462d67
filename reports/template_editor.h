// The template editor of the report window: a plain-text edit that never holds a long
// line as one block. Qt lays out and paints a block as a whole, so a template of some
// megabytes on one line would make every key, every piece put in and every blink of the
// caret redo all of it. A line longer than TemplateEditorBlockChars is shown as several
// blocks instead: each block after such a soft break carries a mark in its block format
// (undo and redo restore block formats) and continues the line before it, so the template
// text reads those blocks joined. Line ends the user makes (Enter, pasted or inserted text)
// are always real ones.
#pragma once

#include <QString>
#include <QStringView>
#include <QTextEdit>

#include <string>

class QMimeData;
class QTextBlock;
class QTextCursor;

namespace tallyvane::reports {

// The longest run of characters of one line the editor puts into one block.
inline constexpr qsizetype TemplateEditorBlockChars = 2000;

class TTemplateEditor : public QTextEdit {
  Q_OBJECT
 public:
  explicit TTemplateEditor(QWidget* parent = nullptr);

  // True for a block that continues the line of the block before it (a soft break).
  static bool ContinuesLine(const QTextBlock& block);

  // Replaces the whole text with `text` (line ends "\n", "\r" or U+2029, each one line end,
  // as QTextCursor::insertText takes them), without undo history, the caret at the start.
  void SetTemplateText(QStringView text);
  // Adds `text` (as SetTemplateText takes it) at the end of the document, without undo
  // history: a big text goes in piece by piece. A piece may end between the two halves of
  // a surrogate pair no more than anywhere else: the caller keeps them together.
  void AppendTemplateText(QStringView text);

  // The template text: UTF-8, each real line end a CR LF, continuation blocks joined.
  std::string TemplateText() const;
  // The same with "\n" line ends, as a QString (what a copy of the whole text would hold).
  QString TemplateString() const;

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  // Plain text of the selection as the template holds it: soft breaks left out, real line
  // ends "\n", no-break spaces kept.
  QMimeData* createMimeDataFromSelection() const override;
  // Pasted and dropped text (the snippets of the window too) goes in as template text.
  void insertFromMimeData(const QMimeData* source) override;

 private:
  // Inserts `text` at `cursor`, each line end a real one and each line cut into blocks of
  // at most TemplateEditorBlockChars (the first one filling the cursor's block up to it).
  static void InsertLines(QTextCursor& cursor, QStringView text);
  // Backspace and Delete on a soft break remove the character of the line beside it, not
  // the break; false when the caret is not on a soft break.
  bool DeleteAcrossSoftBreak(bool backward);
};

}  // namespace tallyvane::reports
