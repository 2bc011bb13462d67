#include "foundation/text.h"

#include <sys/stat.h>

#include <cstdio>

namespace tallyvane {

char ToLowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

char ToUpperAscii(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

std::string ToLowerAscii(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = ToLowerAscii(c);
  return out;
}

std::string ToUpperAscii(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = ToUpperAscii(c);
  return out;
}

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (ToLowerAscii(a[i]) != ToLowerAscii(b[i])) return false;
  }
  return true;
}

std::size_t Utf8SequenceLength(std::string_view Text, std::size_t Index) {
  const auto lead = static_cast<unsigned char>(Text[Index]);
  if (lead < 0x80) return 1;
  std::size_t length = 0;
  char32_t code = 0;
  char32_t lowest = 0;
  if ((lead & 0xE0) == 0xC0) {
    length = 2, code = lead & 0x1F, lowest = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3, code = lead & 0x0F, lowest = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4, code = lead & 0x07, lowest = 0x10000;
  } else {
    return 0;
  }
  if (Text.size() - Index < length) return 0;
  for (std::size_t k = 1; k < length; ++k) {
    const auto next = static_cast<unsigned char>(Text[Index + k]);
    if ((next & 0xC0) != 0x80) return 0;
    code = (code << 6) | (next & 0x3F);
  }
  if (code < lowest || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
  return length;
}

bool IsValidUtf8(std::string_view Text) {
  std::size_t i = 0;
  while (i < Text.size()) {
    const std::size_t length = Utf8SequenceLength(Text, i);
    if (length == 0) return false;
    i += length;
  }
  return true;
}

std::size_t DecodeUtf16(std::string_view Bytes, bool BigEndian, std::string& Out) {
  const auto unit = [&](std::size_t index) {
    const auto first = static_cast<unsigned char>(Bytes[index]);
    const auto second = static_cast<unsigned char>(Bytes[index + 1]);
    return static_cast<char32_t>(BigEndian ? (first << 8 | second) : (second << 8 | first));
  };
  std::size_t firstBad = std::string_view::npos;
  const auto bad = [&](std::size_t index) {
    if (firstBad == std::string_view::npos) firstBad = index;
    AppendUtf8(Out, 0xFFFD);
  };
  Out.reserve(Out.size() + Bytes.size());
  std::size_t i = 0;
  for (; i + 1 < Bytes.size(); i += 2) {
    const char32_t code = unit(i);
    if (code >= 0xD800 && code <= 0xDBFF && i + 3 < Bytes.size()) {
      const char32_t low = unit(i + 2);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        AppendUtf8(Out, 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00));
        i += 2;
        continue;
      }
    }
    // A surrogate without its other half.
    if (code >= 0xD800 && code <= 0xDFFF) {
      bad(i);
    } else {
      AppendUtf8(Out, code);
    }
  }
  if (i < Bytes.size()) bad(i);
  return firstBad;
}

bool EncodeUtf16(std::string_view Text, bool BigEndian, std::string& Out) {
  const auto put = [&](char32_t unit) {
    const char high = static_cast<char>((unit >> 8) & 0xFF);
    const char low = static_cast<char>(unit & 0xFF);
    Out += BigEndian ? high : low;
    Out += BigEndian ? low : high;
  };
  Out.reserve(Out.size() + Text.size() * 2);
  for (std::size_t i = 0; i < Text.size();) {
    const std::size_t length = Utf8SequenceLength(Text, i);
    if (length == 0) return false;
    const auto lead = static_cast<unsigned char>(Text[i]);
    char32_t code = length == 1 ? lead : length == 2 ? (lead & 0x1F) : length == 3 ? (lead & 0x0F) : (lead & 0x07);
    for (std::size_t k = 1; k < length; ++k) code = (code << 6) | (static_cast<unsigned char>(Text[i + k]) & 0x3F);
    if (code >= 0x10000) {
      put(0xD800 + ((code - 0x10000) >> 10));
      put(0xDC00 + ((code - 0x10000) & 0x3FF));
    } else {
      put(code);
    }
    i += length;
  }
  return true;
}

std::string Windows1252ToUtf8(std::string_view Text) {
  // 0x80 to 0x9F; the rest of the upper half is Latin-1, the same number as its code point.
  static constexpr char16_t High[32] = {
      0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
      0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
      0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};
  std::string utf8;
  utf8.reserve(Text.size() + Text.size() / 2);
  for (const char c : Text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x80) {
      utf8 += c;
    } else {
      AppendUtf8(utf8, byte < 0xA0 ? High[byte - 0x80] : byte);
    }
  }
  return utf8;
}

std::string EscapeHtml(std::string_view Text) {
  std::string escaped;
  escaped.reserve(Text.size());
  for (const char c : Text) {
    switch (c) {
      case '&': escaped += "&amp;"; break;
      case '<': escaped += "&lt;"; break;
      case '>': escaped += "&gt;"; break;
      case '"': escaped += "&quot;"; break;
      case '\'': escaped += "&#39;"; break;
      default: escaped += c; break;
    }
  }
  return escaped;
}

std::string Trim(std::string_view text) {
  const char* blanks = " \t\r\n";
  const auto first = text.find_first_not_of(blanks);
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(blanks);
  return std::string(text.substr(first, last - first + 1));
}

bool HasControlCharacter(std::string_view text) {
  for (const char c : text) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return true;
  }
  return false;
}

bool IsExistingFolder(const std::string& Path) {
  struct stat info{};
  return !Path.empty() && ::stat(Path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

void AppendUtf8(std::string& Out, char32_t CodePoint) {
  if ((CodePoint >= 0xD800 && CodePoint <= 0xDFFF) || CodePoint > 0x10FFFF) CodePoint = 0xFFFD;
  const auto byte = [&](char32_t bits) { Out.push_back(static_cast<char>(bits)); };
  if (CodePoint < 0x80) {
    byte(CodePoint);
  } else if (CodePoint < 0x800) {
    byte(0xC0 | (CodePoint >> 6));
    byte(0x80 | (CodePoint & 0x3F));
  } else if (CodePoint < 0x10000) {
    byte(0xE0 | (CodePoint >> 12));
    byte(0x80 | ((CodePoint >> 6) & 0x3F));
    byte(0x80 | (CodePoint & 0x3F));
  } else {
    byte(0xF0 | (CodePoint >> 18));
    byte(0x80 | ((CodePoint >> 12) & 0x3F));
    byte(0x80 | ((CodePoint >> 6) & 0x3F));
    byte(0x80 | (CodePoint & 0x3F));
  }
}

std::string ReplaceSpaceAndSlashes(std::string_view Text) {
  std::string out(Text);
  for (char& c : out) {
    if (c == ' ' || c == '/' || c == '\\') c = '_';
  }
  return out;
}

namespace {

// One step of the size ladder: at or above `threshold`, divide by `divisor` and print
// with `decimals` decimals in a field five wide, followed by `unit`.
struct SizeStep {
  std::int64_t threshold;
  double divisor;
  int decimals;
  const char* unit;
};

constexpr std::int64_t KiB = 1024;
constexpr std::int64_t MiB = 1024 * KiB;
constexpr std::int64_t GiB = 1024 * MiB;

template <std::size_t N>
std::string FormatBySteps(std::int64_t bytes, const SizeStep (&steps)[N]) {
  for (const auto& step : steps) {
    if (bytes >= step.threshold) {
      char buffer[64];
      std::snprintf(buffer, sizeof buffer, "%5.*f%s", step.decimals,
                    static_cast<double>(bytes) / step.divisor, step.unit);
      return Trim(buffer);
    }
  }
  return {};
}

}  // namespace

std::string FormatByteSize(std::int64_t Bytes) {
  static constexpr SizeStep steps[] = {
      {100 * GiB, GiB, 0, "G"}, {10 * GiB, GiB, 1, "G"}, {GiB, GiB, 2, "G"},
      {100 * MiB, MiB, 0, "M"}, {10 * MiB, MiB, 1, "M"}, {MiB, MiB, 2, "M"},
      {100 * KiB, KiB, 0, "K"}, {10 * KiB, KiB, 1, "K"}, {KiB, KiB, 2, "K"},
      {INT64_MIN, 1.0, 0, " "},
  };
  return FormatBySteps(Bytes, steps);
}

std::string FormatMemorySize(std::int64_t Bytes) {
  static constexpr SizeStep steps[] = {
      {100 * GiB, GiB, 0, "G"}, {10 * GiB, GiB, 1, "G"}, {GiB, GiB, 2, "G"},
      {INT64_MIN, MiB, 0, "M"},
  };
  return FormatBySteps(Bytes, steps);
}

}  // namespace tallyvane
