#include "foundation/numbers.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>

namespace tallyvane {
namespace {

TEST(ParseUnsignedDigits, AcceptsOnlyWholeDigitRunsInRange) {
  struct Case {
    const char* text;
    int base;
    std::optional<std::uint64_t> value;
  };
  const Case cases[] = {
      {"0", 10, 0},
      {"42", 10, 42},
      {"18446744073709551615", 10, UINT64_MAX},
      {"18446744073709551616", 10, std::nullopt},  // one past the range
      {"ff", 16, 255},
      {"FF", 16, 255},
      {"8", 8, std::nullopt},
      {"", 10, std::nullopt},
      {" 1", 10, std::nullopt},
      {"1 ", 10, std::nullopt},
      {"-1", 10, std::nullopt},
      {"+1", 10, std::nullopt},
      {"0x10", 10, std::nullopt},
      {"1a", 10, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(ParseUnsignedDigits(c.text, c.base), c.value) << c.text;
}

TEST(ParseSignedDigits, SignAndRange) {
  EXPECT_EQ(ParseSignedDigits("-9223372036854775808"), INT64_MIN);
  EXPECT_EQ(ParseSignedDigits("9223372036854775807"), INT64_MAX);
  EXPECT_EQ(ParseSignedDigits("9223372036854775808"), std::nullopt);
  EXPECT_EQ(ParseSignedDigits("-9223372036854775809"), std::nullopt);
  EXPECT_EQ(ParseSignedDigits("+7"), 7);
  EXPECT_EQ(ParseSignedDigits("-"), std::nullopt);
  EXPECT_EQ(ParseSignedDigits("--1"), std::nullopt);
}

TEST(ParseAttribute, TrimsAndHonoursTheHexPrefix) {
  EXPECT_EQ(ParseUnsignedAttribute(" 0x8086\n"), 0x8086u);
  EXPECT_EQ(ParseUnsignedAttribute("8086", 16), 0x8086u);
  EXPECT_EQ(ParseUnsignedAttribute("12\n"), 12u);
  EXPECT_EQ(ParseUnsignedAttribute("0x"), std::nullopt);
  EXPECT_EQ(ParseUnsignedAttribute("\n"), std::nullopt);
  EXPECT_EQ(ParseSignedAttribute(" -40\n"), -40);
  EXPECT_EQ(ParseSignedAttribute("-0x10"), -16);
  EXPECT_EQ(ParseSignedAttribute("-"), std::nullopt);
}

TEST(ParseInt32Text, SettingsIntegerRule) {
  struct Case {
    const char* text;
    bool ok;
    int value;
  };
  const Case cases[] = {
      {"8099", true, 8099},     {"  12", true, 12},          {"-2147483648", true, INT32_MIN},
      {"2147483648", false, 0}, {"$FFFFFFFF", true, -1},     {"0x10", true, 16},
      {"x1F", true, 31},        {"-$10", true, -16},         {"$100000000", false, 0},
      {"12 ", false, 0},        {"", false, 0},              {"$", false, 0},
      {"1e3", false, 0},        {"+5", true, 5},
  };
  for (const Case& c : cases) {
    int value = 12345;
    EXPECT_EQ(ParseInt32Text(c.text, value), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(value, c.value) << c.text;
    }
  }
}

}  // namespace
}  // namespace tallyvane
