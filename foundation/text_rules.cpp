#include "foundation/text_rules.h"

#include <cstdint>

namespace tallyvane {

namespace {
bool Contains(std::string_view text, std::string_view word) {
  return text.find(word) != std::string_view::npos;
}
}  // namespace

bool IsUpdateName(std::string_view DisplayName) {
  return Contains(DisplayName, "Update") || Contains(DisplayName, "Security Update") ||
         Contains(DisplayName, "Hotfix") || Contains(DisplayName, "Service Pack");
}

bool IsUpdateReleaseType(std::string_view ReleaseType) {
  return Contains(ReleaseType, "Update") || Contains(ReleaseType, "Security Update") ||
         Contains(ReleaseType, "Software Update");
}

UninstallEntryKind ClassifyUninstallEntry(std::string_view DisplayName, std::string_view Publisher,
                                          std::string_view ReleaseType) {
  if (DisplayName.empty()) return UninstallEntryKind::None;
  if (Publisher == "Microsoft Corporation" &&
      (IsUpdateName(DisplayName) || IsUpdateReleaseType(ReleaseType))) {
    return UninstallEntryKind::Update;
  }
  return UninstallEntryKind::Software;
}

bool TryParseInteger(std::string_view Text, int& value) {
  std::size_t i = 0;
  while (i < Text.size() && Text[i] == ' ') ++i;
  bool negative = false;
  if (i < Text.size() && (Text[i] == '+' || Text[i] == '-')) {
    negative = Text[i] == '-';
    ++i;
  }
  bool hex = false;
  if (i < Text.size() && (Text[i] == '$' || Text[i] == 'x' || Text[i] == 'X')) {
    hex = true;
    ++i;
  } else if (i + 1 < Text.size() && Text[i] == '0' && (Text[i + 1] == 'x' || Text[i + 1] == 'X')) {
    hex = true;
    i += 2;
  }
  if (i >= Text.size()) return false;
  std::uint64_t magnitude = 0;
  for (; i < Text.size(); ++i) {
    const char c = Text[i];
    int digit;
    if (c >= '0' && c <= '9') {
      digit = c - '0';
    } else if (hex && c >= 'a' && c <= 'f') {
      digit = c - 'a' + 10;
    } else if (hex && c >= 'A' && c <= 'F') {
      digit = c - 'A' + 10;
    } else {
      return false;
    }
    magnitude = magnitude * (hex ? 16 : 10) + static_cast<std::uint64_t>(digit);
    if (magnitude > 0xFFFFFFFFull) return false;
  }
  std::int64_t result;
  if (hex) {
    // Hexadecimal texts name a 32-bit pattern: $FFFFFFFF is -1.
    result = static_cast<std::int32_t>(static_cast<std::uint32_t>(magnitude));
    if (negative) result = -result;
    if (result > INT32_MAX) return false;
  } else {
    result = negative ? -static_cast<std::int64_t>(magnitude) : static_cast<std::int64_t>(magnitude);
    if (result < INT32_MIN || result > INT32_MAX) return false;
  }
  value = static_cast<int>(result);
  return true;
}

bool IsInteger(std::string_view Text) {
  int ignored;
  return TryParseInteger(Text, ignored);
}

std::string StripControlChars(std::string_view Text) {
  std::string out(Text);
  for (char& c : out) {
    switch (c) {
      case '\x06': case '\x07': case '\x08': case '\x09':
      case '\x0A': case '\x0D': case '\x1A':
        c = ' ';
        break;
      default:
        break;
    }
  }
  return out;
}

}  // namespace tallyvane
