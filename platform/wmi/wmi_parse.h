// Small text-to-number helpers shared by the WMI layer's own units (not a public header).
#pragma once

#include <charconv>
#include <string_view>

namespace tallyvane::wmi::detail {

// A whole decimal number with an optional sign and nothing else, within T's range.
template <typename T>
bool ParseWhole(std::string_view text, T& out) {
  const char* first = text.data();
  const char* last = text.data() + text.size();
  if (first != last && *first == '+') ++first;
  if (first == last || *first == '+') return false;
  auto [ptr, ec] = std::from_chars(first, last, out);
  return ec == std::errc() && ptr == last;
}

}  // namespace tallyvane::wmi::detail
