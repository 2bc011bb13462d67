#include "core/report/template_encoding.h"

#include <utility>

#include "foundation/text.h"

namespace tallyvane {

namespace {

constexpr std::string_view Utf8Mark = "\xEF\xBB\xBF";
constexpr std::string_view Utf16LeMark = "\xFF\xFE";
constexpr std::string_view Utf16BeMark = "\xFE\xFF";

bool StartsWith(std::string_view text, std::string_view start) { return text.substr(0, start.size()) == start; }

std::string_view MarkOf(TTemplateEncoding encoding) {
  switch (encoding) {
    case TTemplateEncoding::Utf8Bom: return Utf8Mark;
    case TTemplateEncoding::Utf16Le: return Utf16LeMark;
    case TTemplateEncoding::Utf16Be: return Utf16BeMark;
    case TTemplateEncoding::Utf8: break;
  }
  return {};
}

// The text and form of the bytes, without the check that the form gives them back.
TTemplateText DecodeWithoutBytes(std::string_view bytes) {
  TTemplateText read;
  TTemplateForm& form = read.Form;
  if (StartsWith(bytes, Utf16LeMark)) {
    form.Encoding = TTemplateEncoding::Utf16Le;
  } else if (StartsWith(bytes, Utf16BeMark)) {
    form.Encoding = TTemplateEncoding::Utf16Be;
  } else if (StartsWith(bytes, Utf8Mark)) {
    form.Encoding = TTemplateEncoding::Utf8Bom;
  }
  const std::string_view mark = MarkOf(form.Encoding);
  const std::string_view content = bytes.substr(mark.size());
  std::string decoded;
  if (form.Encoding == TTemplateEncoding::Utf16Le || form.Encoding == TTemplateEncoding::Utf16Be) {
    const std::size_t bad = DecodeUtf16(content, form.Encoding == TTemplateEncoding::Utf16Be, decoded);
    if (bad != std::string_view::npos) {
      // The place counts the file's bytes from 1, the mark included.
      read.Fault = content.size() % 2 != 0 && bad + 1 == content.size()
                       ? "it ends in half a UTF-16 character"
                       : "it holds an unpaired UTF-16 surrogate at byte " + std::to_string(mark.size() + bad + 1);
    }
  } else {
    decoded = DecodeTemplateBytes(content);
  }
  const std::size_t firstEnd = decoded.find('\n');
  if (firstEnd != std::string::npos && (firstEnd == 0 || decoded[firstEnd - 1] != '\r')) {
    // Not `= "\n"`: GCC 12 warns falsely (-Wrestrict) on that assignment in optimised builds.
    form.LineEnd.assign(1, '\n');
  }
  form.FinalLineEnd = !decoded.empty() && decoded.back() == '\n';
  std::string& text = read.Text;
  text.reserve(decoded.size() + decoded.size() / 16 + 2);
  std::string_view rest = decoded;
  while (!rest.empty()) {
    const std::size_t end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    text += line;
    text += "\r\n";
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
  }
  return read;
}

}  // namespace

std::string DecodeTemplateBytes(std::string_view bytes) {
  std::string text;
  text.reserve(bytes.size() + bytes.size() / 8);
  std::size_t i = 0;
  while (i < bytes.size()) {
    const std::size_t length = Utf8SequenceLength(bytes, i);
    if (length > 0) {
      text.append(bytes.substr(i, length));
      i += length;
    } else {
      // The whole run of bytes that start no sequence, in one conversion.
      std::size_t end = i + 1;
      while (end < bytes.size() && Utf8SequenceLength(bytes, end) == 0) ++end;
      text += Windows1252ToUtf8(bytes.substr(i, end - i));
      i = end;
    }
  }
  return text;
}

TTemplateText DecodeTemplateFile(std::string_view bytes) {
  TTemplateText read = DecodeWithoutBytes(bytes);
  // Most files come back from their text as they were; the others keep their bytes, so
  // that a text nobody changed is never written in another shape.
  if (EncodeTemplateFile(read.Text, read.Form) != bytes) {
    read.Form.Bytes = std::make_shared<const std::string>(bytes);
  }
  return read;
}

std::string EncodeTemplateFile(std::string_view text, const TTemplateForm& form) {
  if (form.Bytes != nullptr && DecodeWithoutBytes(*form.Bytes).Text == text) return *form.Bytes;
  // The last CR LF ends the last line; whether the file ends with a line end is the
  // form's.
  if (text.size() >= 2 && text.substr(text.size() - 2) == "\r\n") text.remove_suffix(2);
  const bool utf16 = form.Encoding == TTemplateEncoding::Utf16Le || form.Encoding == TTemplateEncoding::Utf16Be;
  // UTF-8 goes straight after its mark; UTF-16 is converted from it afterwards.
  std::string lines(utf16 ? std::string_view() : MarkOf(form.Encoding));
  lines.reserve(lines.size() + text.size() + 2);
  if (form.LineEnd == "\r\n") {
    lines.append(text);
  } else {
    for (std::size_t at = 0; at < text.size();) {
      const std::size_t end = text.find("\r\n", at);
      lines.append(text.substr(at, end - at));
      if (end == std::string_view::npos) break;
      lines += form.LineEnd;
      at = end + 2;
    }
  }
  if (form.FinalLineEnd) lines += form.LineEnd;
  if (!utf16) return lines;
  const bool bigEndian = form.Encoding == TTemplateEncoding::Utf16Be;
  std::string bytes(MarkOf(form.Encoding));
  // UTF-16 carries characters, not bytes: a stray byte is taken as its Windows-1252
  // character, as a read would take it.
  if (!EncodeUtf16(lines, bigEndian, bytes)) {
    bytes = MarkOf(form.Encoding);
    EncodeUtf16(DecodeTemplateBytes(lines), bigEndian, bytes);
  }
  return bytes;
}

}  // namespace tallyvane
