#include "reports/template_editor.h"

#include <QKeyEvent>
#include <QKeySequence>
#include <QMimeData>
#include <QStringEncoder>
#include <QTextBlock>
#include <QTextBlockFormat>
#include <QTextCursor>
#include <QTextDocument>

#include <algorithm>

namespace tallyvane::reports {

namespace {

// The block-format property that marks a block continuing the line before it.
constexpr int ContinuationProperty = QTextFormat::UserProperty + 0x7401;

QTextBlockFormat LineFormat() { return QTextBlockFormat(); }

QTextBlockFormat ContinuationFormat() {
  QTextBlockFormat format;
  format.setProperty(ContinuationProperty, true);
  return format;
}

// The characters QTextCursor::insertText turns into block separators: each is one line end.
bool IsLineEnd(QChar c) {
  return c == u'\n' || c == u'\r' || c == QChar::ParagraphSeparator || c == QChar(0xFDD0) || c == QChar(0xFDD1);
}

}  // namespace

TTemplateEditor::TTemplateEditor(QWidget* parent) : QTextEdit(parent) {}

bool TTemplateEditor::ContinuesLine(const QTextBlock& block) {
  return block.isValid() && block.blockFormat().boolProperty(ContinuationProperty);
}

void TTemplateEditor::InsertLines(QTextCursor& cursor, QStringView text) {
  qsizetype at = 0;
  for (;;) {
    qsizetype end = at;
    while (end < text.size() && !IsLineEnd(text[end])) ++end;
    for (qsizetype from = at; from < end;) {
      const qsizetype room = TemplateEditorBlockChars - cursor.positionInBlock();
      qsizetype count = std::min(room, end - from);
      // Never between the two halves of a surrogate pair.
      if (count > 0 && from + count < end && text[from + count - 1].isHighSurrogate() &&
          text[from + count].isLowSurrogate()) {
        --count;
      }
      if (count <= 0) {
        cursor.insertBlock(ContinuationFormat());
        continue;
      }
      cursor.insertText(text.mid(from, count).toString());
      from += count;
    }
    if (end >= text.size()) break;
    cursor.insertBlock(LineFormat());
    at = end + 1;
  }
}

void TTemplateEditor::SetTemplateText(QStringView text) {
  QTextDocument* document = this->document();
  const bool undo = document->isUndoRedoEnabled();
  document->setUndoRedoEnabled(false);
  setPlainText(QString());
  QTextCursor cursor(document);
  cursor.beginEditBlock();
  InsertLines(cursor, text);
  cursor.endEditBlock();
  // Enabled again, the undo history starts from the text as given.
  document->setUndoRedoEnabled(undo);
  moveCursor(QTextCursor::Start);
}

void TTemplateEditor::AppendTemplateText(QStringView text) {
  QTextCursor cursor(document());
  cursor.movePosition(QTextCursor::End);
  cursor.beginEditBlock();
  InsertLines(cursor, text);
  cursor.endEditBlock();
}

std::string TTemplateEditor::TemplateText() const {
  std::string text;
  const QTextDocument* document = this->document();
  text.reserve(static_cast<std::size_t>(document->characterCount()) * 11 / 10 + 16);
  // One encoder for the whole text: it keeps a surrogate half cut at a block's end. Each
  // block goes through a small buffer, so that the text is written once, not zeroed first.
  QStringEncoder encoder(QStringEncoder::Utf8);
  std::string buffer;
  for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
    if (block != document->begin() && !ContinuesLine(block)) text += "\r\n";
    const QString line = block.text();
    const auto space = static_cast<std::size_t>(encoder.requiredSpace(line.size()));
    if (buffer.size() < space) buffer.resize(space);
    const char* end = encoder.appendToBuffer(buffer.data(), line);
    text.append(buffer.data(), static_cast<std::size_t>(end - buffer.data()));
  }
  return text;
}

QString TTemplateEditor::TemplateString() const {
  QString text;
  const QTextDocument* document = this->document();
  text.reserve(document->characterCount());
  for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
    if (block != document->begin() && !ContinuesLine(block)) text += u'\n';
    text += block.text();
  }
  return text;
}

void TTemplateEditor::keyPressEvent(QKeyEvent* event) {
  if (!isReadOnly()) {
    if (event->matches(QKeySequence::InsertParagraphSeparator)) {
      // A real line end, also inside a block that continues a line.
      QTextCursor cursor = textCursor();
      cursor.beginEditBlock();
      cursor.removeSelectedText();
      cursor.insertBlock(LineFormat());
      cursor.endEditBlock();
      setTextCursor(cursor);
      ensureCursorVisible();
      event->accept();
      return;
    }
    const bool backspace = event->key() == Qt::Key_Backspace && !(event->modifiers() & ~Qt::ShiftModifier);
    if ((backspace || event->matches(QKeySequence::Delete)) && DeleteAcrossSoftBreak(backspace)) {
      ensureCursorVisible();
      event->accept();
      return;
    }
  }
  QTextEdit::keyPressEvent(event);
}

bool TTemplateEditor::DeleteAcrossSoftBreak(bool backward) {
  QTextCursor cursor = textCursor();
  if (cursor.hasSelection()) return false;
  if (backward) {
    if (!cursor.atBlockStart() || !ContinuesLine(cursor.block())) return false;
    // Back over the soft break (and any block an edit left empty) to the line's character
    // before it; at the start of the line that is the line end before it.
    while (cursor.atBlockStart() && ContinuesLine(cursor.block()) && cursor.position() > 0) {
      cursor.setPosition(cursor.position() - 1);
    }
    cursor.deletePreviousChar();
  } else {
    if (!cursor.atBlockEnd() || !ContinuesLine(cursor.block().next())) return false;
    while (cursor.atBlockEnd() && ContinuesLine(cursor.block().next())) cursor.setPosition(cursor.position() + 1);
    cursor.deleteChar();
  }
  setTextCursor(cursor);
  return true;
}

QMimeData* TTemplateEditor::createMimeDataFromSelection() const {
  const QTextCursor cursor = textCursor();
  const int start = cursor.selectionStart();
  const int end = cursor.selectionEnd();
  QString text;
  for (QTextBlock block = document()->findBlock(start); block.isValid() && block.position() <= end;
       block = block.next()) {
    // The separator before this block is in the selection.
    if (block.position() > start && !ContinuesLine(block)) text += u'\n';
    const int from = std::max(start - block.position(), 0);
    const int to = std::min(end - block.position(), block.length() - 1);
    if (to > from) text += QStringView(block.text()).mid(from, to - from);
  }
  auto* data = new QMimeData;
  data->setText(text);
  return data;
}

void TTemplateEditor::insertFromMimeData(const QMimeData* source) {
  if (source == nullptr || isReadOnly() || !source->hasText()) return;
  QString text = source->text();
  // A CR LF from another program is one line end.
  text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  QTextCursor cursor = textCursor();
  cursor.beginEditBlock();
  cursor.removeSelectedText();
  InsertLines(cursor, text);
  cursor.endEditBlock();
  setTextCursor(cursor);
  ensureCursorVisible();
}

}  // namespace tallyvane::reports
