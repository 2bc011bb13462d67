/*
 * Scan() starts each part at pos_. If ReadMarkup accepts the "<" there, that markup is the part;
 * otherwise the part is text up to the next "<" that ReadMarkup accepts, and that markup is parked
 * in pending_ so the next Scan() hands it out without reading it again. Each Read* helper fills a
 * TPart and returns false when its "<" is text, and Take copies an accepted part into the
 * current-part fields. The no...From_ offsets remember searches that found no terminator, so a
 * later "<" of the same kind fails without searching the text again.
 */
#include "platform/xmlscan/xml_scanner.h"

#include <algorithm>
#include <cstdint>
#include <utility>

#include "foundation/text.h"

namespace tallyvane::xmlscan {

namespace {

// Only these four count as white space; a form feed or vertical tab is text.
bool IsWhite(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

bool IsAsciiLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

bool IsReferenceNameStart(char c) { return IsAsciiLetter(c) || c == '_' || c == ':'; }

bool IsReferenceNameChar(char c) { return IsReferenceNameStart(c) || (c >= '0' && c <= '9') || c == '.' || c == '-'; }

// What may follow "<" (or "</") for it to start a tag: a letter, "_" or ":" as in XML
// names, "%" for the variable tags, or a byte of a non-ASCII character. Anything else
// ("1 < 2", "<3", "<=") is text.
bool IsTagNameStart(char c) {
  return IsReferenceNameStart(c) || c == '%' || static_cast<unsigned char>(c) >= 0x80;
}

// Testing at <= size first keeps size - at from wrapping when at lies past the end.
bool StartsWith(std::string_view text, std::size_t at, std::string_view prefix) {
  return at <= text.size() && text.size() - at >= prefix.size() &&
         text.compare(at, prefix.size(), prefix) == 0;
}

// Gives -1 for a character that is no digit in the base; letters a-f count, in either case, only
// when hex is set.
int DigitValue(char c, bool hex) {
  if (c >= '0' && c <= '9') return c - '0';
  if (!hex) return -1;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A numeric reference starting at Text[at] == '&' and Text[at+1] == '#'. Sets End to the
// index after ';'. False when it is not a well-formed reference to a valid character.
bool ParseNumericReference(std::string_view text, std::size_t at, std::size_t& end, std::uint32_t& code) {
  std::size_t i = at + 2;
  bool hex = false;
  // Only a lowercase "x" marks hex: in "&#X41;" the "X" is no decimal digit, so there are no
  // digits and the "&" stays as written.
  if (i < text.size() && text[i] == 'x') {
    hex = true;
    ++i;
  }
  const std::size_t digitsStart = i;
  std::uint32_t value = 0;
  while (i < text.size() && DigitValue(text[i], hex) >= 0) {
    value = value * (hex ? 16 : 10) + static_cast<std::uint32_t>(DigitValue(text[i], hex));
    // Checking after every digit keeps value inside 32 bits: at most 0x10FFFF * 16 + 15 before the
    // check. "&#x110000;" fails at its last digit.
    if (value > 0x10FFFF) return false;
    ++i;
  }
  // At least one digit and a ";" right after the digits are needed: "&#65" at the end of the text
  // and "&#65a;" are both rejected.
  if (i == digitsStart || i >= text.size() || text[i] != ';') return false;
  // Zero and the UTF-16 surrogate range are no characters, so "&#0;" and "&#xD800;" stay as
  // written.
  if (value == 0 || (value >= 0xD800 && value <= 0xDFFF)) return false;
  end = i + 1;
  code = value;
  return true;
}

// The character a predefined entity reference stands for, or 0 for any other name.
char PredefinedEntity(std::string_view name) {
  // 0 can mean "no entity" because none of the five characters is NUL.
  if (name == "lt") return '<';
  if (name == "gt") return '>';
  if (name == "amp") return '&';
  if (name == "apos") return '\'';
  if (name == "quot") return '"';
  return 0;
}

}  // namespace

// Text between "&"s is copied in runs. Each "&" is either replaced together with its whole
// reference or copied alone, and the search then resumes right after it: "&&amp;" gives "&&".
std::string ReplaceReferences(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const std::size_t amp = text.find('&', i);
    if (amp == std::string_view::npos) {
      out.append(text.substr(i));
      break;
    }
    out.append(text.substr(i, amp - i));
    if (amp + 1 < text.size() && text[amp + 1] == '#') {
      std::size_t end = 0;
      std::uint32_t code = 0;
      if (ParseNumericReference(text, amp, end, code)) {
        AppendUtf8(out, code);
        i = end;
        continue;
      }
    } else {
      std::size_t j = amp + 1;
      // The name must start with a letter, "_" or ":"; "& b" and "&1" keep their "&".
      if (j < text.size() && IsReferenceNameStart(text[j])) {
        while (j < text.size() && IsReferenceNameChar(text[j])) ++j;
        // Only a name ended by ";" and known to PredefinedEntity is replaced, so "&lt b" and
        // "&nbsp;" are copied unchanged.
        if (j < text.size() && text[j] == ';') {
          const char c = PredefinedEntity(text.substr(amp + 1, j - amp - 1));
          if (c != 0) {
            out += c;
            i = j + 1;
            continue;
          }
        }
      }
    }
    // No reference this scanner replaces: the "&" stays as written, and so does what
    // follows it ("&nbsp;" is the browser's to show, "Tom & Jerry" is plain text).
    out += '&';
    // Resuming just after the "&" copies the name that followed it as plain text on the next pass.
    i = amp + 1;
  }
  return out;
}

void TXmlParser::LoadFromBuffer(std::string_view buffer) {
  const std::size_t nul = buffer.find('\0');
  text_.assign(nul == std::string_view::npos ? buffer : buffer.substr(0, nul));
  StartScan();
}

// The cached no...From_ offsets describe text_, so a scan over newly loaded text must not reuse
// them. Dropping pending_ keeps markup from an earlier scan from being handed out.
void TXmlParser::StartScan() {
  pos_ = 0;
  partStart_ = 0;
  partEnd_ = 0;
  ended_ = false;
  partType_ = TPartType::None;
  name_.clear();
  content_.clear();
  attributes_.clear();
  htmlAttributes_ = false;
  pendingValid_ = false;
  noSingleQuoteFrom_ = noDoubleQuoteFrom_ = noCommentEndFrom_ = noCDataEndFrom_ = noPIEndFrom_ =
      openDeclarationFrom_ = std::string::npos;
}

// At the end, and before the first Scan(), partStart_ equals partEnd_, so the view is empty.
std::string_view TXmlParser::CurSource() const {
  return std::string_view(text_).substr(partStart_, partEnd_ - partStart_);
}

void TXmlParser::SkipWhite(std::size_t& i) const {
  while (i < text_.size() && IsWhite(text_[i])) ++i;
}

// If a search from `from` finds nothing, no search from a later offset can find anything, so
// noneFrom keeps the smallest such start. Example: a "<!--" at 10 with no "-->" sets it to 14, and
// a "<!--" at 50 then fails at once.
std::size_t TXmlParser::FindFrom(std::string_view what, std::size_t from, std::size_t& noneFrom) const {
  if (noneFrom != std::string::npos && from >= noneFrom) return std::string::npos;
  const std::size_t found = text_.find(what, from);
  if (found == std::string::npos) noneFrom = std::min(noneFrom, from);
  return found;
}

// partStart_ was already set by Scan(); moving pos_ to part.end makes the next Scan() begin right
// after this part.
void TXmlParser::Take(TPart&& part) {
  partType_ = part.type;
  name_ = std::move(part.name);
  content_ = std::move(part.content);
  attributes_ = std::move(part.attributes);
  htmlAttributes_ = part.htmlAttributes;
  partEnd_ = part.end;
  pos_ = part.end;
}

bool TXmlParser::Scan() {
  for (;;) {
    // Once the end is reached, Scan() keeps returning false until StartScan() is called.
    if (ended_) return false;
    name_.clear();
    content_.clear();
    attributes_.clear();
    htmlAttributes_ = false;
    partStart_ = pos_;
    if (pos_ >= text_.size()) {
      ended_ = true;
      partType_ = TPartType::None;
      partEnd_ = pos_;
      return false;
    }
    if (text_[pos_] == '<') {
      // The markup that ended the previous text is handed out here. Matching pendingAt_ makes sure
      // pending_ belongs to this very "<".
      if (pendingValid_ && pendingAt_ == pos_) {
        pendingValid_ = false;
        Take(std::move(pending_));
        return true;
      }
      TPart part;
      if (ReadMarkup(pos_, part)) {
        Take(std::move(part));
        return true;
      }
    }
    // Text, up to the next "<" that starts markup; the markup read to find that end is
    // kept for the next call.
    std::size_t end = pos_ + 1;
    // The search starts at pos_ + 1 because a "<" at pos_ has already been rejected as markup.
    // Each rejected "<" is then stepped over by ++end, so the text part always has at least one
    // character.
    for (;; ++end) {
      end = text_.find('<', end);
      if (end == std::string::npos) {
        end = text_.size();
        break;
      }
      // ReadMarkup may have partly filled the part before failing, so it is cleared before each
      // try.
      pending_ = TPart{};
      if (ReadMarkup(end, pending_)) {
        pendingValid_ = true;
        pendingAt_ = end;
        break;
      }
    }
    partType_ = TPartType::Content;
    partEnd_ = end;
    // References are replaced before trimming, so "&#32;x" becomes " x" and is then trimmed to
    // "x".
    content_ = ReplaceReferences(std::string_view(text_).substr(pos_, end - pos_));
    pos_ = end;
    if (Normalize) {
      std::size_t first = 0;
      std::size_t last = content_.size();
      while (first < last && IsWhite(content_[first])) ++first;
      while (last > first && IsWhite(content_[last - 1])) --last;
      // The loop goes on to the pending markup or the end of the text that follows this text.
      if (first == last) continue;  // white space only: not reported
      content_ = content_.substr(first, last - first);
    }
    return true;
  }
}

bool TXmlParser::ReadMarkup(std::size_t at, TPart& part) {
  const std::string_view text(text_);
  // A "<" that is the last character is text.
  if (at + 1 >= text.size()) return false;
  const char next = text[at + 1];
  if (next == '?') {
    const std::size_t close = FindFrom("?>", at + 2, noPIEndFrom_);
    if (close == std::string::npos) return false;
    // "<?xml" must be followed by white space, so "<?xml-stylesheet ...?>" is a PI.
    const bool declaration = StartsWith(text, at, "<?xml") && at + 5 < text.size() && IsWhite(text[at + 5]);
    part.type = declaration ? TPartType::XmlDecl : TPartType::PI;
    std::size_t nameEnd = at + 2;
    while (nameEnd < close && !IsWhite(text[nameEnd])) ++nameEnd;
    part.name.assign(text.substr(at + 2, nameEnd - (at + 2)));
    part.content.assign(text.substr(at + 2, close - (at + 2)));
    part.end = close + 2;
    return true;
  }
  if (next == '!') {
    if (StartsWith(text, at, "<!--")) return ReadEnclosed(at + 4, "-->", noCommentEndFrom_, TPartType::Comment, part);
    if (StartsWith(text, at, "<![CDATA[")) return ReadEnclosed(at + 9, "]]>", noCDataEndFrom_, TPartType::CData, part);
    // Any other "<!", even "<!x>", is read as a declaration and reported as DocType.
    return ReadDeclaration(at, part);
  }
  if (next == '/') return ReadEndTag(at, part);
  // "< b", "<3" and "<=" reach this test and are text.
  if (!IsTagNameStart(next)) return false;
  return ReadTag(at, part);
}

bool TXmlParser::ReadEnclosed(std::size_t bodyStart, std::string_view terminator, std::size_t& noneFrom,
                              TPartType type, TPart& part) {
  const std::size_t close = FindFrom(terminator, bodyStart, noneFrom);
  if (close == std::string::npos) return false;
  part.type = type;
  // The body is copied unchanged, with no reference replacement; CDATA content is reported as
  // written.
  part.content.assign(text_, bodyStart, close - bodyStart);
  part.end = close + terminator.size();
  return true;
}

bool TXmlParser::ReadDeclaration(std::size_t at, TPart& part) {
  // A document type or another markup declaration: up to the ">" that is neither quoted
  // nor inside an internal subset "[...]".
  if (openDeclarationFrom_ != std::string::npos && at >= openDeclarationFrom_) return false;
  const std::string_view text(text_);
  std::size_t i = at + 2;
  int depth = 0;
  char quote = 0;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    // Quotes hide "[", "]" and ">". A "]" with no "[" open leaves depth at 0 instead of making it
    // negative.
    if (quote != 0) {
      if (c == quote) quote = 0;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == '[') {
      ++depth;
    } else if (c == ']') {
      if (depth > 0) --depth;
    } else if (c == '>' && depth == 0) {
      break;
    }
  }
  if (i >= text.size()) {
    // Remembering this offset makes every later declaration fail without scanning to the end of
    // the text again.
    openDeclarationFrom_ = at;
    return false;
  }
  part.type = TPartType::DocType;
  part.content.assign(text.substr(at + 2, i - (at + 2)));
  part.end = i + 1;
  return true;
}

bool TXmlParser::ReadName(std::size_t& i, bool attribute, std::string& out) const {
  const std::size_t start = i;
  while (i < text_.size()) {
    const char c = text_[i];
    if (IsWhite(c) || c == '/' || c == '>') break;
    // A "<" inside a tag means the tag was no tag: "a<b and c>d" is text up to "<b ...".
    if (c == '<') return false;
    // In an attribute, "=" or a quote also ends the name, so in "a='x'" the name is "a".
    if (attribute && (c == '=' || c == '"' || c == '\'')) break;
    ++i;
  }
  // An empty name rejects the tag: "<td =5>" is text, because its attribute name is empty.
  if (i == start) return false;
  out.assign(text_, start, i - start);
  return true;
}

bool TXmlParser::ReadEndTag(std::size_t at, TPart& part) {
  std::size_t i = at + 2;
  // "</>" and "</ b>" are text.
  if (i >= text_.size() || !IsTagNameStart(text_[i])) return false;
  if (!ReadName(i, false, part.name)) return false;
  SkipWhite(i);
  // An end tag takes no attributes: "</a x>" is text.
  if (i >= text_.size() || text_[i] != '>') return false;
  part.type = TPartType::EndTag;
  part.end = i + 1;
  return true;
}

bool TXmlParser::ReadAttributeValue(std::size_t& i, TAttribute& attribute, bool& html) {
  // At the end of the text the quote is '\0'. The value is then read unquoted and empty, and
  // ReadTag rejects the tag on its next step.
  const char quote = i < text_.size() ? text_[i] : '\0';
  std::size_t start = i;
  std::size_t end = i;
  if (quote == '"' || quote == '\'') {
    // A one-character terminator for FindFrom, with a separate cache for each quote character.
    const char terminator[] = {quote, '\0'};
    end = FindFrom(terminator, i + 1, quote == '"' ? noDoubleQuoteFrom_ : noSingleQuoteFrom_);
    // An unclosed quote turns the whole tag into text.
    if (end == std::string::npos) return false;
    start = i + 1;
    i = end + 1;
  } else {
    // Unquoted, the HTML way: up to a blank, tab, CR, LF, ">" or a "/" right before ">".
    while (end < text_.size() && !IsWhite(text_[end]) && text_[end] != '>' &&
           !(text_[end] == '/' && end + 1 < text_.size() && text_[end + 1] == '>')) {
      // A "<" inside an unquoted value makes the tag text, as it does inside a name.
      if (text_[end] == '<') return false;
      ++end;
    }
    i = end;
    html = true;
  }
  // References are replaced first, so "a&#10;b" becomes "a\nb" and then "a b".
  attribute.Value = ReplaceReferences(std::string_view(text_).substr(start, end - start));
  for (char& c : attribute.Value) {
    if (c == '\t' || c == '\r' || c == '\n') c = ' ';
  }
  return true;
}

bool TXmlParser::ReadTag(std::size_t at, TPart& part) {
  std::size_t i = at + 1;
  if (!ReadName(i, false, part.name)) return false;
  for (;;) {
    SkipWhite(i);
    if (i >= text_.size()) return false;
    const char c = text_[i];
    if (c == '>') {
      part.type = TPartType::StartTag;
      part.end = i + 1;
      return true;
    }
    // "/" must be followed, after any blanks, by ">": "<a / b>" is text.
    if (c == '/') {
      ++i;
      SkipWhite(i);
      if (i >= text_.size() || text_[i] != '>') return false;
      part.type = TPartType::EmptyTag;
      part.end = i + 1;
      return true;
    }
    TAttribute attribute;
    if (!ReadName(i, true, attribute.Name)) return false;
    // The look-ahead for "=" uses its own index. Without "=", i stays at the end of the name and
    // the next name is read as a bare attribute: "<td nowrap width=1>".
    std::size_t afterName = i;
    SkipWhite(afterName);
    if (afterName < text_.size() && text_[afterName] == '=') {
      i = afterName + 1;
      SkipWhite(i);
      // A value may be empty and unquoted: in "<a x=>" the value stops at ">" at once, and the tag
      // is marked as written the HTML way.
      if (!ReadAttributeValue(i, attribute, part.htmlAttributes)) return false;
    } else {
      // A bare name ("nowrap"): an attribute without a value.
      part.htmlAttributes = true;
    }
    // Duplicate names are kept, each in document order.
    part.attributes.push_back(std::move(attribute));
  }
}

}  // namespace tallyvane::xmlscan
