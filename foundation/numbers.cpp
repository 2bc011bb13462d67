#include "foundation/numbers.h"

#include <cstdint>
#include <limits>

#include "foundation/text.h"

namespace tallyvane {

namespace {

int DigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'z') return c - 'a' + 10;
  if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
  return 99;
}

// A magnitude and its sign as a signed 64-bit value, when it fits.
std::optional<std::int64_t> WithSign(bool negative, std::optional<std::uint64_t> magnitude) {
  if (!magnitude) return std::nullopt;
  constexpr auto max = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  if (negative) {
    if (*magnitude > max + 1) return std::nullopt;
    return static_cast<std::int64_t>(0 - *magnitude);
  }
  if (*magnitude > max) return std::nullopt;
  return static_cast<std::int64_t>(*magnitude);
}

}  // namespace

std::optional<std::uint64_t> ParseUnsignedDigits(std::string_view text, int base) {
  if (text.empty() || base < 2 || base > 16) return std::nullopt;
  const auto b = static_cast<std::uint64_t>(base);
  std::uint64_t value = 0;
  for (char c : text) {
    const int digit = DigitValue(c);
    if (digit >= base) return std::nullopt;
    const auto d = static_cast<std::uint64_t>(digit);
    if (value > (std::numeric_limits<std::uint64_t>::max() - d) / b) return std::nullopt;
    value = value * b + d;
  }
  return value;
}

std::optional<std::int64_t> ParseSignedDigits(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  return WithSign(negative, ParseUnsignedDigits(text));
}

std::optional<std::uint64_t> ParseUnsignedAttribute(std::string_view text, int base) {
  const std::string t = Trim(text);
  std::string_view digits = t;
  if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
    digits.remove_prefix(2);
    base = 16;
  }
  return ParseUnsignedDigits(digits, base);
}

std::optional<std::int64_t> ParseSignedAttribute(std::string_view text) {
  const std::string t = Trim(text);
  if (t.empty()) return std::nullopt;
  const bool negative = t[0] == '-';
  return WithSign(negative, ParseUnsignedAttribute(std::string_view(t).substr(negative ? 1 : 0)));
}

bool ParseInt32Text(std::string_view text, int& value) {
  std::size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  bool hex = false;
  if (i < text.size() && (text[i] == '$' || text[i] == 'x' || text[i] == 'X')) {
    hex = true;
    ++i;
  } else if (i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
    hex = true;
    i += 2;
  }
  if (i >= text.size()) return false;
  std::uint64_t magnitude = 0;
  for (; i < text.size(); ++i) {
    const int digit = DigitValue(text[i]);
    if (digit >= (hex ? 16 : 10)) return false;
    magnitude = magnitude * (hex ? 16 : 10) + static_cast<std::uint64_t>(digit);
    if (magnitude > 0xFFFFFFFFull) return false;
  }
  std::int64_t result;
  if (hex) {
    // Eight hexadecimal digits fill the 32 bits, so $FFFFFFFF is -1.
    result = static_cast<std::int32_t>(static_cast<std::uint32_t>(magnitude));
    if (negative) result = -result;
    if (result > std::numeric_limits<std::int32_t>::max()) return false;
  } else {
    result = negative ? -static_cast<std::int64_t>(magnitude) : static_cast<std::int64_t>(magnitude);
    if (result < std::numeric_limits<std::int32_t>::min() ||
        result > std::numeric_limits<std::int32_t>::max()) {
      return false;
    }
  }
  value = static_cast<int>(result);
  return true;
}

}  // namespace tallyvane
