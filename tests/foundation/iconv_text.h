// The C library's converter (iconv) as the reference that the text conversions are
// checked against.
#pragma once

#include <iconv.h>

#include <optional>
#include <string>

namespace tallyvane::test_support {

// `input` in the encoding `from`, converted whole to the encoding `to`; nullopt when the
// converter does not know an encoding or refuses a byte of the input.
inline std::optional<std::string> IconvText(const char* to, const char* from, std::string input) {
  const iconv_t converter = iconv_open(to, from);
  if (converter == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
  std::string output(input.size() * 4 + 16, '\0');
  char* in = input.data();
  std::size_t inLeft = input.size();
  char* out = output.data();
  std::size_t outLeft = output.size();
  const std::size_t converted = iconv(converter, &in, &inLeft, &out, &outLeft);
  iconv_close(converter);
  if (converted == static_cast<std::size_t>(-1) || inLeft != 0) return std::nullopt;
  output.resize(output.size() - outLeft);
  return output;
}

}  // namespace tallyvane::test_support
