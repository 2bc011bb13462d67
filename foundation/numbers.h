// Text-to-number parsers shared by every layer. Each one is exact: the whole text must be
// the number (no blanks unless the parser says it trims), and a value outside the result
// type's range is refused rather than wrapped.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace tallyvane {

// Digits only, in base 2..16 (either letter case), no sign, no prefix, no blanks.
std::optional<std::uint64_t> ParseUnsignedDigits(std::string_view text, int base = 10);

// An optional "+" or "-" and decimal digits, nothing else, within the 64-bit range.
std::optional<std::int64_t> ParseSignedDigits(std::string_view text);

// A machine attribute as sysfs and procfs write it: blanks around it are dropped and
// "0x"/"0X" switches to base 16 whatever base is asked for.
std::optional<std::uint64_t> ParseUnsignedAttribute(std::string_view text, int base = 10);
// The same with an optional leading "-" (no prefix after it).
std::optional<std::int64_t> ParseSignedAttribute(std::string_view text);

// The 32-bit integer rule of settings values and of IsInteger: an optional sign, then
// decimal digits, or hexadecimal digits after "$", "x", "X" or "0x". A hexadecimal text
// names a 32-bit pattern ("$FFFFFFFF" is -1); a decimal one must fit the signed 32-bit
// range. Leading blanks are skipped; the caller decides about other surrounding space.
bool ParseInt32Text(std::string_view text, int& value);

}  // namespace tallyvane
