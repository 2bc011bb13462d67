// Text rules shared by the day document, the report renderer and the software views.
#pragma once

#include <string>
#include <string_view>

namespace tallyvane {

// Case-sensitive: contains "Update", "Security Update", "Hotfix" or "Service Pack".
bool IsUpdateName(std::string_view DisplayName);
// Case-sensitive: contains "Update", "Security Update" or "Software Update".
bool IsUpdateReleaseType(std::string_view ReleaseType);

enum class UninstallEntryKind { None, Software, Update };
// Sorts one uninstall entry: no DisplayName -> None; publisher exactly
// "Microsoft Corporation" and an update name or release type -> Update; else Software.
UninstallEntryKind ClassifyUninstallEntry(std::string_view DisplayName, std::string_view Publisher,
                                          std::string_view ReleaseType);

// True when the whole text is a signed 32-bit integer: leading blanks, optional sign,
// decimal digits or hexadecimal after "$", "x", "X", "0x" or "0X".
bool IsInteger(std::string_view Text);
// The same conversion, giving the value; false when IsInteger would say False.
bool TryParseInteger(std::string_view Text, int& value);

// 06h, 07h, 08h, tab, LF, CR and 1Ah each become one blank; the length stays.
std::string StripControlChars(std::string_view Text);

}  // namespace tallyvane
