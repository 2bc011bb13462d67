// The UTF-16 conversion that the settings file and the report templates share.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>

#include "foundation/text.h"
#include "tests/foundation/iconv_text.h"

namespace tallyvane {
namespace {

// Every scalar value, encoded and decoded in both byte orders, against the C library's
// converter.
TEST(Utf16, AgreesWithIconvOnEveryScalarValueInBothByteOrders) {
  std::string all;
  for (char32_t cp = 1; cp <= 0x10FFFF; ++cp) {
    if (cp < 0xD800 || cp > 0xDFFF) AppendUtf8(all, cp);
  }
  for (const bool bigEndian : {false, true}) {
    SCOPED_TRACE(bigEndian ? "big endian" : "little endian");
    const std::optional<std::string> converted =
        test_support::IconvText(bigEndian ? "UTF-16BE" : "UTF-16LE", "UTF-8", all);
    ASSERT_TRUE(converted.has_value());
    const std::string& expected = *converted;

    std::string units = "kept";
    ASSERT_TRUE(EncodeUtf16(all, bigEndian, units));
    ASSERT_EQ(units.substr(0, 4), "kept") << "appended to what Out held";
    units.erase(0, 4);
    // Only the first difference is shown: the texts are megabytes each.
    EXPECT_EQ(units.size(), expected.size());
    const auto firstDifference = static_cast<std::size_t>(
        std::mismatch(units.begin(), units.end(), expected.begin(), expected.end()).first - units.begin());
    EXPECT_EQ(firstDifference, units.size()) << "the units differ from this byte on";

    std::string text;
    EXPECT_EQ(DecodeUtf16(expected, bigEndian, text), std::string::npos);
    EXPECT_TRUE(text == all) << "decoding gives every scalar value back";
  }
}

// What is no UTF-16: each unit or byte that does not decode is one U+FFFD, the rest is
// read, and the first such place is named.
TEST(Utf16, WhatDoesNotDecodeBecomesReplacementCharactersAndItsPlaceIsNamed) {
  const std::string fffd = "\xEF\xBF\xBD";
  struct Case {
    std::string bytes;  // little endian
    std::string text;
    std::size_t firstBad;
  };
  const Case cases[] = {
      {"", "", std::string::npos},
      {std::string("a\0", 2), "a", std::string::npos},
      {std::string("\0\0", 2), std::string(1, '\0'), std::string::npos},
      {std::string("=\xD8\0\xDE", 4), "\xF0\x9F\x98\x80", std::string::npos},  // U+1F600
      {std::string("a", 1), fffd, 0},                                         // half a unit
      {std::string("a\0b", 3), "a" + fffd, 2},
      {std::string("=\xD8", 2), fffd, 0},                                     // high surrogate at the end
      {std::string("=\xD8" "a\0", 4), fffd + "a", 0},                         // high surrogate, then a letter
      {std::string("a\0\0\xDE" "b\0", 6), "a" + fffd + "b", 2},             // a low surrogate alone
      {std::string("=\xD8=\xD8\0\xDE", 6), fffd + "\xF0\x9F\x98\x80", 0},    // high, then a whole pair
      {std::string("\0\xDE=\xD8" "c", 5), fffd + fffd + fffd, 0},
  };
  for (const Case& c : cases) {
    for (const bool bigEndian : {false, true}) {
      std::string bytes = c.bytes;
      if (bigEndian) {
        for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) std::swap(bytes[i], bytes[i + 1]);
      }
      std::string text = "x";
      EXPECT_EQ(DecodeUtf16(bytes, bigEndian, text), c.firstBad) << c.text << (bigEndian ? " BE" : " LE");
      EXPECT_EQ(text, "x" + c.text) << (bigEndian ? "BE" : "LE");
      EXPECT_TRUE(IsValidUtf8(text));
    }
  }
}

TEST(Utf16, TextThatIsNotUtf8IsNotEncoded) {
  for (const std::string text : {"caf\xE9", "\xED\xA0\x80", "ok\xC3"}) {
    std::string units;
    EXPECT_FALSE(EncodeUtf16(text, false, units)) << text;
  }
}

}  // namespace
}  // namespace tallyvane
