#include "foundation/text_rules.h"

#include "foundation/numbers.h"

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

bool TryParseInteger(std::string_view Text, int& value) { return ParseInt32Text(Text, value); }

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
