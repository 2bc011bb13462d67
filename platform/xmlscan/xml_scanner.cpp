#include "platform/xmlscan/xml_scanner.h"

#include <cstdint>

#include "foundation/text.h"

namespace tallyvane::xmlscan {

namespace {

bool IsWhite(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

bool IsNameStart(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == ':';
}

bool IsNameChar(char c) {
  return IsNameStart(c) || (c >= '0' && c <= '9') || c == '.' || c == '-';
}

bool StartsWith(std::string_view text, std::size_t at, std::string_view prefix) {
  return at <= text.size() && text.size() - at >= prefix.size() &&
         text.compare(at, prefix.size(), prefix) == 0;
}

int DigitValue(char c, bool hex) {
  if (c >= '0' && c <= '9') return c - '0';
  if (!hex) return -1;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A numeric reference starting at Text[at] == '&' and Text[at+1] == '#'. Sets End to the
// index after ';'. False when it is not a well-formed reference to a valid character.
bool ParseNumericReference(std::string_view text, std::size_t at, std::size_t& end,
                           std::uint32_t& code) {
  std::size_t i = at + 2;
  bool hex = false;
  if (i < text.size() && text[i] == 'x') {
    hex = true;
    ++i;
  }
  const std::size_t digitsStart = i;
  std::uint32_t value = 0;
  while (i < text.size() && DigitValue(text[i], hex) >= 0) {
    value = value * (hex ? 16 : 10) + static_cast<std::uint32_t>(DigitValue(text[i], hex));
    if (value > 0x10FFFF) return false;
    ++i;
  }
  if (i == digitsStart || i >= text.size() || text[i] != ';') return false;
  if (value == 0 || (value >= 0xD800 && value <= 0xDFFF)) return false;
  end = i + 1;
  code = value;
  return true;
}

}  // namespace

bool ReplaceReferences(std::string_view text, std::string& out) {
  out.clear();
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
      if (!ParseNumericReference(text, amp, end, code)) return false;
      AppendUtf8(out, code);
      i = end;
      continue;
    }
    std::size_t j = amp + 1;
    if (j >= text.size() || !IsNameStart(text[j])) return false;
    while (j < text.size() && IsNameChar(text[j])) ++j;
    if (j >= text.size() || text[j] != ';') return false;
    const std::string_view name = text.substr(amp + 1, j - amp - 1);
    if (name == "lt") {
      out += '<';
    } else if (name == "gt") {
      out += '>';
    } else if (name == "amp") {
      out += '&';
    } else if (name == "apos") {
      out += '\'';
    } else if (name == "quot") {
      out += '"';
    } else {
      // An entity this scanner does not know (an HTML one such as "&nbsp;") stays as
      // written, so that the page shows what the template meant.
      out.append(text.substr(amp, j + 1 - amp));
    }
    i = j + 1;
  }
  return true;
}

void TXmlParser::LoadFromBuffer(std::string_view buffer) {
  const std::size_t nul = buffer.find('\0');
  text_.assign(nul == std::string_view::npos ? buffer : buffer.substr(0, nul));
  StartScan();
}

void TXmlParser::StartScan() {
  pos_ = 0;
  partStart_ = 0;
  ended_ = false;
  failed_ = false;
  partType_ = TPartType::None;
  name_.clear();
  content_.clear();
  attributes_.clear();
}

bool TXmlParser::Fail() {
  failed_ = true;
  ended_ = true;
  partType_ = TPartType::None;
  name_.clear();
  content_.clear();
  attributes_.clear();
  return false;
}

void TXmlParser::SkipWhite() {
  while (pos_ < text_.size() && IsWhite(text_[pos_])) ++pos_;
}

bool TXmlParser::Scan() {
  for (;;) {
    if (ended_) return false;
    name_.clear();
    content_.clear();
    attributes_.clear();
    partStart_ = pos_;
    if (pos_ >= text_.size()) {
      ended_ = true;
      partType_ = TPartType::None;
      return false;
    }
    bool ok = false;
    if (text_[pos_] == '<') {
      ok = ScanMarkup();
    } else {
      ok = ScanContent();
      if (ok && Normalize) {
        std::size_t first = 0;
        std::size_t last = content_.size();
        while (first < last && IsWhite(content_[first])) ++first;
        while (last > first && IsWhite(content_[last - 1])) --last;
        if (first == last) continue;  // white space only: not reported
        content_ = content_.substr(first, last - first);
      }
    }
    return ok;
  }
}

bool TXmlParser::ScanContent() {
  std::size_t end = text_.find('<', pos_);
  if (end == std::string::npos) end = text_.size();
  if (!ReplaceReferences(std::string_view(text_).substr(pos_, end - pos_), content_)) {
    return Fail();
  }
  partType_ = TPartType::Content;
  pos_ = end;
  return true;
}

bool TXmlParser::ScanMarkup() {
  const std::string_view text(text_);
  const std::size_t at = pos_;
  if (at + 1 >= text.size()) return Fail();
  const char next = text[at + 1];
  if (next == '?') {
    const std::size_t close = text.find("?>", at + 2);
    if (close == std::string_view::npos) return Fail();
    const bool declaration = StartsWith(text, at, "<?xml") && at + 5 < text.size() && IsWhite(text[at + 5]);
    partType_ = declaration ? TPartType::XmlDecl : TPartType::PI;
    std::size_t nameEnd = at + 2;
    while (nameEnd < close && !IsWhite(text[nameEnd])) ++nameEnd;
    name_.assign(text.substr(at + 2, nameEnd - (at + 2)));
    content_.assign(text.substr(at + 2, close - (at + 2)));
    pos_ = close + 2;
    return true;
  }
  if (next == '!') {
    if (StartsWith(text, at, "<!--")) return ScanEnclosed(at + 4, "-->", TPartType::Comment);
    if (StartsWith(text, at, "<![CDATA[")) return ScanEnclosed(at + 9, "]]>", TPartType::CData);
    // A document type or another markup declaration: up to the ">" that is neither
    // quoted nor inside an internal subset "[...]".
    std::size_t i = at + 2;
    int depth = 0;
    char quote = 0;
    for (; i < text.size(); ++i) {
      const char c = text[i];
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
    if (i >= text.size()) return Fail();
    partType_ = TPartType::DocType;
    content_.assign(text.substr(at + 2, i - (at + 2)));
    pos_ = i + 1;
    return true;
  }
  if (next == '/') {
    pos_ = at + 2;
    return ScanEndTag();
  }
  pos_ = at + 1;
  return ScanTag();
}

bool TXmlParser::ScanEnclosed(std::size_t bodyStart, std::string_view terminator, TPartType type) {
  const std::size_t close = text_.find(terminator, bodyStart);
  if (close == std::string::npos) return Fail();
  partType_ = type;
  content_.assign(text_, bodyStart, close - bodyStart);
  pos_ = close + terminator.size();
  return true;
}

bool TXmlParser::ScanName(std::string& out) {
  // The first character is part of the name whatever it is; the name then runs to the
  // first blank, tab, CR, LF, "/" or ">", so it is never empty.
  if (pos_ >= text_.size()) return false;
  const std::size_t start = pos_++;
  while (pos_ < text_.size()) {
    const char c = text_[pos_];
    if (IsWhite(c) || c == '/' || c == '>') break;
    ++pos_;
  }
  out.assign(text_, start, pos_ - start);
  return true;
}

bool TXmlParser::ScanEndTag() {
  if (!ScanName(name_)) return Fail();
  SkipWhite();
  if (pos_ >= text_.size() || text_[pos_] != '>') return Fail();
  ++pos_;
  partType_ = TPartType::EndTag;
  return true;
}

bool TXmlParser::ScanAttributeValue(std::string& out) {
  if (pos_ >= text_.size()) return false;
  const char quote = text_[pos_];
  if (quote != '"' && quote != '\'') return false;
  const std::size_t close = text_.find(quote, pos_ + 1);
  if (close == std::string::npos) return false;
  if (!ReplaceReferences(std::string_view(text_).substr(pos_ + 1, close - pos_ - 1), out)) return false;
  for (char& c : out) {
    if (c == '\t' || c == '\r' || c == '\n') c = ' ';
  }
  pos_ = close + 1;
  return true;
}

bool TXmlParser::ScanTag() {
  std::string name;
  if (!ScanName(name)) return Fail();
  std::vector<TAttribute> attributes;
  for (;;) {
    SkipWhite();
    if (pos_ >= text_.size()) return Fail();
    const char c = text_[pos_];
    if (c == '>') {
      ++pos_;
      partType_ = TPartType::StartTag;
      break;
    }
    if (c == '/') {
      ++pos_;
      SkipWhite();
      if (pos_ >= text_.size() || text_[pos_] != '>') return Fail();
      ++pos_;
      partType_ = TPartType::EmptyTag;
      break;
    }
    const std::size_t nameStart = pos_;
    while (pos_ < text_.size()) {
      const char d = text_[pos_];
      if (IsWhite(d) || d == '=' || d == '>' || d == '/') break;
      ++pos_;
    }
    if (pos_ == nameStart) return Fail();
    TAttribute attribute;
    attribute.Name.assign(text_, nameStart, pos_ - nameStart);
    SkipWhite();
    if (pos_ >= text_.size() || text_[pos_] != '=') return Fail();
    ++pos_;
    SkipWhite();
    if (!ScanAttributeValue(attribute.Value)) return Fail();
    attributes.push_back(std::move(attribute));
  }
  name_ = std::move(name);
  attributes_ = std::move(attributes);
  return true;
}

}  // namespace tallyvane::xmlscan
