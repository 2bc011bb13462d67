// The shared single-value and list routines and the three formatters.
#include "foundation/decoders/decoders.h"

namespace tallyvane {

namespace {

// The text of the first code that equals the item, or nullptr when none does.
const std::string_view* FindCodeText(CodeTable table, std::string_view item) {
  for (const CodeEntry& entry : table) {
    if (entry.code == item) return &entry.text;
  }
  return nullptr;
}

// A copy of the value as the last resort of a failed decode. Should even the copy fail
// (out of memory), the empty text is all that is left: it needs no allocation.
std::string CopyOrEmpty(std::string_view value) noexcept {
  try {
    return std::string(value);
  } catch (...) {
    return {};
  }
}

std::string WithBarOrEmpty(std::string_view value) noexcept {
  try {
    std::string copy;
    copy.reserve(value.size() + 1);
    copy.append(value);
    copy.push_back('|');
    return copy;
  } catch (...) {
    return {};
  }
}

bool IsBlankOrControl(char c) {
  const auto u = static_cast<unsigned char>(c);
  return u <= 0x20 || u == 0x7F;
}

}  // namespace

std::string DecodeSingleValue(CodeTable table, std::string_view value) {
  try {
    if (const std::string_view* text = FindCodeText(table, value)) return std::string(*text);
    return std::string(value);
  } catch (...) {
    return CopyOrEmpty(value);
  }
}

std::string_view ListSeparator(std::string_view style) {
  if (style == "Memo") return "\r\n";
  if (style == "HTML") return "<br>";
  return " | ";
}

std::string DecodeList(CodeTable table, std::string_view value, std::string_view style,
                       ListFailure onFailure) {
  try {
    const std::string_view separator = ListSeparator(style);
    // The working copy ends in one "|" so that every item, the last one included, is
    // closed by a bar: the empty value is one empty item, "1||2" is 1, empty and 2, and a
    // value that already ends in "|" has a last, empty item.
    std::string working;
    working.reserve(value.size() + 1);
    working.append(value);
    working.push_back('|');

    std::string result;
    std::size_t itemStart = 0;
    for (std::size_t pos = 0; pos < working.size(); ++pos) {
      if (working[pos] != '|') continue;
      const std::string_view item(working.data() + itemStart, pos - itemStart);
      itemStart = pos + 1;
      const std::string_view* text = FindCodeText(table, item);
      const std::string_view decoded = text ? *text : std::string_view{};
      // Items that decode to nothing before the first real text leave no trace; after it
      // they still add their separator, so a gap in the list stays visible.
      if (!result.empty()) result.append(separator);
      result.append(decoded);
    }
    return result;
  } catch (...) {
    if (onFailure == ListFailure::EmptyText) return {};
    return WithBarOrEmpty(value);
  }
}

std::string TrimBlanksAndControls(std::string_view text) {
  std::size_t first = 0;
  std::size_t last = text.size();
  while (first < last && IsBlankOrControl(text[first])) ++first;
  while (last > first && IsBlankOrControl(text[last - 1])) --last;
  return std::string(text.substr(first, last - first));
}

std::string FormatCimDateTime(const std::string& value) {
  try {
    if (value.size() < 14) return value;
    std::string result;
    result.reserve(19);
    result.append(value, 0, 4).append("-");
    result.append(value, 4, 2).append("-");
    result.append(value, 6, 2).append(" ");
    result.append(value, 8, 2).append(":");
    result.append(value, 10, 2).append(":");
    result.append(value, 12, 2);
    return result;
  } catch (...) {
    return CopyOrEmpty(value);
  }
}

std::string FormatKilobytes(const std::string& value) {
  try {
    if (value == "NULL") return value;
    return value + " kilobytes";
  } catch (...) {
    return CopyOrEmpty(value);
  }
}

std::string FormatBooleanFlag(const std::string& value) {
  try {
    return value == "0" ? "FALSE" : "TRUE";
  } catch (...) {
    return CopyOrEmpty(value);
  }
}

}  // namespace tallyvane
