// A template file's bytes and the text the window edits and renders. The text is UTF-8
// with every line followed by CR LF, whatever the file holds; what the file was (its
// encoding, its line ends, whether its last line ends) travels with the text as its
// form, so that a save writes the text back as the file was: a template written by
// Notepad as "Unicode" stays UTF-16, and a text nobody changed gives the same bytes.
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace tallyvane {

enum class TTemplateEncoding {
  Utf8,     // no byte-order mark: UTF-8, stray bytes read as Windows-1252
  Utf8Bom,  // UTF-8 after the mark EF BB BF
  Utf16Le,  // UTF-16 little endian after the mark FF FE
  Utf16Be,  // UTF-16 big endian after the mark FE FF
};

// How a template's text is written to its file. The default is a new template's: UTF-8
// without a mark, CR LF after every line, the last one included.
struct TTemplateForm {
  TTemplateEncoding Encoding = TTemplateEncoding::Utf8;
  // The line end written between lines: "\n" for a file whose first line ends so, else
  // CR LF.
  std::string LineEnd = "\r\n";
  // Whether the last line is followed by a line end.
  bool FinalLineEnd = true;
  // The file's own bytes, kept only when the text does not give them back in this form
  // (line ends of both kinds, Windows-1252 bytes, UTF-16 that does not decode): the text
  // read, unchanged, is written as these bytes again.
  std::shared_ptr<const std::string> Bytes;
};

// A template's text with the form it was read in.
struct TTemplateText {
  std::string Text;
  TTemplateForm Form;
  // Why part of the file could not be decoded ("" when all of it was): the text shows
  // U+FFFD in its place.
  std::string Fault;
};

// A template file's bytes as UTF-8 text: every valid UTF-8 sequence as it is, every other
// byte read as the Windows-1252 character it is there. A template of older installations
// in the Windows code page so keeps its letters, and a UTF-8 template with one stray
// byte keeps all the others (decoding it whole as Windows-1252 would garble each of
// them at the next save).
std::string DecodeTemplateBytes(std::string_view bytes);

// The text and form of a template file's bytes. A byte-order mark chooses UTF-16 (little
// or big endian) or UTF-8 and is not part of the text; without one the bytes are read by
// DecodeTemplateBytes. UTF-16 that does not decode (an unpaired surrogate, an odd number
// of bytes) is read as far as it goes, each unit that does not decode shown as U+FFFD,
// and Fault says where; its bytes are kept in the form, so only a changed text replaces
// them. Each line of the text is followed by CR LF (a CR before the line end dropped).
TTemplateText DecodeTemplateFile(std::string_view bytes);

// The bytes of a template file holding `text` in `form`: the form's kept bytes when the
// text is theirs unchanged; else the text's lines (its last CR LF is the last line's
// end), each but the last followed by the form's line end and the last only when the
// form has a final one, in the form's encoding after its byte-order mark. Text that is
// not well-formed UTF-8 is read by DecodeTemplateBytes before it becomes UTF-16.
std::string EncodeTemplateFile(std::string_view text, const TTemplateForm& form);

}  // namespace tallyvane
