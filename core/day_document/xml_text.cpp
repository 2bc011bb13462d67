/*
 * Checks and cleans text before the XML library writes it. DecodeUtf8 reads one strict UTF-8
 * sequence. IsValidName runs it over each character against the XML 1.0 name classes. SafeText
 * keeps what IsXmlChar allows and replaces the rest, after a fast prefix scan. AppendEscapedText
 * works on bytes alone, with no decoding.
 */
#include "core/day_document/xml_text.h"

#include <cstdint>

#include "foundation/text.h"

namespace tallyvane::xmltext {

namespace {

// Decodes one UTF-8 sequence at text[pos]. Returns its length and sets cp, or 0 when
// the bytes there are not a well-formed sequence (overlong forms, surrogates and values
// above U+10FFFF included).
std::size_t DecodeUtf8(std::string_view text, std::size_t pos, char32_t& cp) {
  // Reads text[pos] without a check, so callers must pass pos < text.size(); every caller loops
  // only while pos is inside the text.
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(pos);
  if (lead < 0x80) {
    cp = lead;
    return 1;
  }
  std::size_t length;
  char32_t value;
  char32_t minimum;
  if ((lead & 0xE0) == 0xC0) {
    length = 2; value = lead & 0x1F; minimum = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3; value = lead & 0x0F; minimum = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4; value = lead & 0x07; minimum = 0x10000;
  } else {
    return 0;
  }
  // A lead byte whose sequence would run past the end, such as a lone 0xE2 as the last byte,
  // counts as malformed instead of reading beyond the view.
  if (pos + length > text.size()) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    const unsigned char next = byte(pos + i);
    if ((next & 0xC0) != 0x80) return 0;
    value = (value << 6) | (next & 0x3F);
  }
  // Overlong forms fail the per-length minimum: C0 80 decodes to 0, which is below 0x80, so it
  // gives 0. ED A0 80 decodes to U+D800, a surrogate, and is refused as well.
  if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0;
  cp = value;
  return length;
}

bool IsXmlChar(char32_t c) {
  return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) ||
         (c >= 0xE000 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0x10FFFF);
}

bool IsNameStartChar(char32_t c) {
  return (c >= 'A' && c <= 'Z') || c == '_' || (c >= 'a' && c <= 'z') || (c >= 0xC0 && c <= 0xD6) ||
         (c >= 0xD8 && c <= 0xF6) || (c >= 0xF8 && c <= 0x2FF) || (c >= 0x370 && c <= 0x37D) ||
         (c >= 0x37F && c <= 0x1FFF) || (c >= 0x200C && c <= 0x200D) || (c >= 0x2070 && c <= 0x218F) ||
         (c >= 0x2C00 && c <= 0x2FEF) || (c >= 0x3001 && c <= 0xD7FF) || (c >= 0xF900 && c <= 0xFDCF) ||
         (c >= 0xFDF0 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0xEFFFF);
}

bool IsNameChar(char32_t c) {
  return IsNameStartChar(c) || c == '-' || c == '.' || (c >= '0' && c <= '9') || c == 0xB7 ||
         (c >= 0x300 && c <= 0x36F) || (c >= 0x203F && c <= 0x2040);
}

// Length of the leading part of text that XML carries as it is.
std::size_t SafePrefixLength(std::string_view text) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    const unsigned char c = static_cast<unsigned char>(text[pos]);
    // Printable ASCII (0x20 to 0x7F) is always a one-byte XML character, so it skips decoding.
    // Tab, LF, CR, the other controls and every byte from 0x80 up take the decoding path.
    if (c >= 0x20 && c < 0x80) {
      ++pos;
      continue;
    }
    char32_t cp = 0;
    const std::size_t length = DecodeUtf8(text, pos, cp);
    if (length == 0 || !IsXmlChar(cp)) return pos;
    pos += length;
  }
  return pos;
}

}  // namespace

bool IsValidName(std::string_view text) {
  if (text.empty()) return false;
  std::size_t pos = 0;
  bool first = true;
  while (pos < text.size()) {
    char32_t cp = 0;
    const std::size_t length = DecodeUtf8(text, pos, cp);
    if (length == 0) return false;
    // The colon is in neither character class, so any name that holds one is refused.
    if (first ? !IsNameStartChar(cp) : !IsNameChar(cp)) return false;
    first = false;
    pos += length;
  }
  return true;
}

std::string SafeText(std::string_view text) {
  std::size_t pos = SafePrefixLength(text);
  // When the prefix covers the whole text, it is returned as a copy. Otherwise the prefix is
  // copied once and only the rest is rebuilt.
  if (pos == text.size()) return std::string(text);
  std::string out;
  out.reserve(text.size() + 8);
  out.append(text.substr(0, pos));
  while (pos < text.size()) {
    char32_t cp = 0;
    const std::size_t length = DecodeUtf8(text, pos, cp);
    if (length == 0) {
      // Advances one byte only, so each byte of a broken sequence becomes its own U+FFFD. For
      // example, a lone 0xFF grows to the three bytes of U+FFFD, and the reserve above leaves some
      // room for such growth.
      AppendUtf8(out, 0xFFFD);
      ++pos;
    } else {
      if (IsXmlChar(cp)) {
        out.append(text.substr(pos, length));
      } else {
        out.push_back(' ');
      }
      pos += length;
    }
  }
  return out;
}

void AppendEscapedText(std::string& out, std::string_view text) {
  const auto special = [](unsigned char c) {
    return c == '&' || c == '<' || c == '>' || (c < 0x20 && c != '\t' && c != '\n' && c != '\r');
  };
  std::size_t plain = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (!special(c)) continue;
    out.append(text.data() + plain, i - plain);
    plain = i + 1;
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      default:
        out += "&#";
        // Only bytes below 0x20 reach here, so two decimal digits always suffice: 0x01 gives
        // "&#01;" and 0x1F gives "&#31;".
        out += static_cast<char>('0' + c / 10);
        out += static_cast<char>('0' + c % 10);
        out += ';';
        break;
    }
  }
  out.append(text.data() + plain, text.size() - plain);
}

}  // namespace tallyvane::xmltext
