/*
 * Value helpers turn optional facts into WmiValues, giving null when a fact is absent. Date
 * helpers format moments and firmware dates as CIM datetime text. Number32 saturates at the uint32
 * maximum, the array helpers make an empty list null, and the firmware date parser accepts only
 * month/day/year with nothing after it.
 */
#include "platform/linux/mapping.h"

#include <algorithm>
#include <cstdio>

#include "foundation/text.h"

namespace tallyvane::machine {

// ---- Values

WmiValue Text(const std::optional<std::string>& text) { return text ? WmiValue::Of(*text) : WmiValue::Null(); }
WmiValue Text(std::string text) { return WmiValue::Of(std::move(text)); }
WmiValue Text(const char* text) { return WmiValue::Of(std::string(text)); }

WmiValue Number32(const std::optional<std::uint64_t>& value) {
  if (!value) return WmiValue::Null();
  // Saturates rather than wrapping: 5000000000 gives 4294967295.
  return WmiValue::Of(std::min<std::uint64_t>(*value, std::numeric_limits<std::uint32_t>::max()));
}

WmiValue Signed(std::int64_t value) { return WmiValue::Of(value); }

WmiValue Flag(const std::optional<bool>& value) { return value ? WmiValue::Of(*value) : WmiValue::Null(); }
WmiValue Flag(bool value) { return WmiValue::Of(value); }

WmiValue Codes(const std::vector<std::uint16_t>& codes) {
  if (codes.empty()) return WmiValue::Null();
  std::vector<wmi::WmiScalar> items;
  for (auto c : codes) items.emplace_back(static_cast<std::uint64_t>(c));
  return WmiValue::Array(std::move(items));
}

WmiValue Texts(const std::vector<std::string>& texts) {
  if (texts.empty()) return WmiValue::Null();
  std::vector<wmi::WmiScalar> items(texts.begin(), texts.end());
  return WmiValue::Array(std::move(items));
}

std::optional<bool> Bit(const std::optional<std::uint8_t>& byte, int bit) {
  if (!byte) return std::nullopt;
  return ((*byte >> bit) & 1) != 0;
}

// ---- Dates

int LocalUtcOffsetMinutes(std::time_t seconds) {
  std::tm local{};
  localtime_r(&seconds, &local);
  // tm_gmtoff is in seconds east of UTC, so 19800 for UTC+5:30 gives 330 minutes.
  return static_cast<int>(local.tm_gmtoff / 60);
}

std::string CimDateTime(std::time_t seconds, long microseconds) {
  std::tm local{};
  localtime_r(&seconds, &local);
  const long offset = local.tm_gmtoff / 60;
  char buffer[96];
  std::snprintf(buffer, sizeof buffer, "%04d%02d%02d%02d%02d%02d.%06ld%c%03ld", local.tm_year + 1900,
                local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec,
                microseconds, offset < 0 ? '-' : '+', offset < 0 ? -offset : offset);
  return buffer;
}

std::optional<std::string> CimDateFromFirmwareDate(std::string_view text) {
  const std::string trimmed = Trim(text);
  int month = 0, day = 0, year = 0;
  char tail = 0;
  // A fourth conversion succeeding means characters follow the year, as in "01/02/2003x", so
  // exactly three matches are required.
  if (std::sscanf(trimmed.c_str(), "%d/%d/%d%c", &month, &day, &year, &tail) != 3) return std::nullopt;
  // Two-digit years come from firmware of either century; SMBIOS dates begin in the 1980s.
  if (year < 100) year += year < 80 ? 2000 : 1900;
  // After the century rule, "5/6/07" becomes 2007 and a two-digit 75 becomes 2075, while a
  // four-digit 1975 is refused here.
  if (month < 1 || month > 12 || day < 1 || day > 31 || year < 1980 || year > 9999) return std::nullopt;
  char buffer[32];
  // Midnight with a fixed +000 offset: 12/31/1999 gives "19991231000000.000000+000".
  std::snprintf(buffer, sizeof buffer, "%04d%02d%02d000000.000000+000", year, month, day);
  return std::string(buffer);
}

}  // namespace tallyvane::machine
