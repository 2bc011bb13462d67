/*
 * Tests WmiValueText, which turns a WmiValue into display text for a given CimType. It returns
 * true with the text, or false with the output emptied. Two parameterised suites list the
 * conversions with their expected texts and the inputs that must fail. Each starts from the output
 * "left over", so a call that returns without writing is caught either way.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <ostream>
#include <limits>
#include <string>

#include "platform/wmi/wmi.h"

namespace tallyvane::wmi {
namespace {

using I = std::int64_t;
using U = std::uint64_t;

// One conversion: a label that names the test, the value, the CIM type it is read as, and the
// exact text expected.
struct TextCase {
  const char* label;
  WmiValue value;
  CimType type;
  const char* expected;
};

// Replaces each character other than a letter or digit with '_', the only characters googletest
// allows in test names.
std::string TestName(std::string label) {
  for (char& c : label) {
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  }
  return label;
}

// Fixture whose parameter is one TextCase.
class ValueTextConverts : public ::testing::TestWithParam<TextCase> {};

TEST_P(ValueTextConverts, ToItsText) {
  const TextCase& c = GetParam();
  // The preset text shows that success replaces the output instead of appending to it.
  std::string text = "left over";
  ASSERT_TRUE(WmiValueText(c.value, c.type, text)) << c.label;
  EXPECT_EQ(text, c.expected) << c.label;
}

// Integers keep their exact decimal text even beyond 32 bits. A text given for an integer is
// accepted with one leading sign, and "+12" loses its plus. The width of the type is not applied
// to text, so "+18446744073709551615" passes as UInt32. Real32 prints at single precision ("0.1",
// not the double's longer digits) yet keeps 1e300. Object and Char16 yield fixed placeholders, an
// unknown type yields the empty text, and arrays join their elements with "|".
INSTANTIATE_TEST_SUITE_P(
    Rules, ValueTextConverts,
    ::testing::Values(
        // Null, whatever the type and shape.
        TextCase{"null string", WmiValue::Null(), CimType::String, "NULL"},
        TextCase{"null uint32", WmiValue::Null(), CimType::UInt32, "NULL"},
        TextCase{"null real", WmiValue::Null(), CimType::Real64, "NULL"},
        TextCase{"null boolean", WmiValue::Null(), CimType::Boolean, "NULL"},
        // Integers within signed 32 bits.
        TextCase{"sint8", WmiValue::Of(I{-5}), CimType::SInt8, "-5"},
        TextCase{"uint8", WmiValue::Of(U{255}), CimType::UInt8, "255"},
        TextCase{"sint16", WmiValue::Of(I{-60}), CimType::SInt16, "-60"},
        TextCase{"uint16", WmiValue::Of(U{3}), CimType::UInt16, "3"},
        TextCase{"sint32 min", WmiValue::Of(I{-2147483648LL}), CimType::SInt32, "-2147483648"},
        TextCase{"uint32 at int max", WmiValue::Of(U{2147483647}), CimType::UInt32, "2147483647"},
        TextCase{"sint64 small", WmiValue::Of(I{42}), CimType::SInt64, "42"},
        TextCase{"integer given as text", WmiValue::Of(std::string("1234")), CimType::UInt32, "1234"},
        TextCase{"integral real for an integer", WmiValue::Of(2.0), CimType::UInt16, "2"},
        // Integers beyond signed 32 bits keep their exact decimal text.
        TextCase{"uint32 4 GB", WmiValue::Of(U{4294967295u}), CimType::UInt32, "4294967295"},
        TextCase{"uint32 just past int max", WmiValue::Of(U{2147483648u}), CimType::UInt32, "2147483648"},
        TextCase{"sint64 large", WmiValue::Of(I{-9223372036854775807LL - 1}), CimType::SInt64,
                 "-9223372036854775808"},
        TextCase{"sint64 as text", WmiValue::Of(std::string("8589934592")), CimType::SInt64, "8589934592"},
        TextCase{"signed texts", WmiValue::Array({std::string("+12"), std::string("-12")}),
                 CimType::SInt32, "12|-12"},
        TextCase{"uint64 text past sint64", WmiValue::Of(std::string("+18446744073709551615")),
                 CimType::UInt32, "18446744073709551615"},
        // Reals.
        TextCase{"real64", WmiValue::Of(1.5), CimType::Real64, "1.5"},
        TextCase{"real64 whole", WmiValue::Of(300.0), CimType::Real64, "300"},
        TextCase{"real32 keeps its own precision", WmiValue::Of(static_cast<double>(0.1f)),
                 CimType::Real32, "0.1"},
        TextCase{"real from an integer", WmiValue::Of(I{7}), CimType::Real64, "7"},
        TextCase{"real32 beyond single precision", WmiValue::Of(1e300), CimType::Real32, "1e+300"},
        TextCase{"real not a number", WmiValue::Of(std::numeric_limits<double>::quiet_NaN()),
                 CimType::Real64, "NAN"},
        TextCase{"real negative infinity", WmiValue::Of(-std::numeric_limits<double>::infinity()),
                 CimType::Real64, "-INF"},
        // Texts as given.
        TextCase{"string", WmiValue::Of(std::string("Intel(R) Core(TM) i7")), CimType::String,
                 "Intel(R) Core(TM) i7"},
        TextCase{"empty string", WmiValue::Of(std::string()), CimType::String, ""},
        TextCase{"string with tab and CR LF", WmiValue::Of(std::string("a\tb\r\nc")),
                 CimType::String, "a\tb\r\nc"},
        TextCase{"uint64 text", WmiValue::Of(std::string("512110190592")), CimType::UInt64,
                 "512110190592"},
        TextCase{"uint64 number", WmiValue::Of(U{18446744073709551615u}), CimType::UInt64,
                 "18446744073709551615"},
        TextCase{"datetime", WmiValue::Of(std::string("20240513091244.500000+120")),
                 CimType::DateTime, "20240513091244.500000+120"},
        TextCase{"reference", WmiValue::Of(std::string("\\\\PC\\root\\cimv2:Win32_BIOS")),
                 CimType::Reference, "\\\\PC\\root\\cimv2:Win32_BIOS"},
        // Booleans, objects, 16-bit characters and types without a rule.
        TextCase{"true", WmiValue::Of(true), CimType::Boolean, "True"},
        TextCase{"false", WmiValue::Of(false), CimType::Boolean, "False"},
        TextCase{"object", WmiValue::Of(std::string("anything")), CimType::Object, "<CIM Object>"},
        TextCase{"char16", WmiValue::Of(std::string("A")), CimType::Char16, "<16-bit character>"},
        TextCase{"unknown type", WmiValue::Of(std::string("x")), static_cast<CimType>(99), ""},
        // Arrays: element texts joined with "|", an empty array as the empty text.
        TextCase{"string array", WmiValue::Array({std::string("192.168.1.20"), std::string("fe80::1")}),
                 CimType::String, "192.168.1.20|fe80::1"},
        TextCase{"uint16 array", WmiValue::Array({U{4}, U{7}, U{9}}), CimType::UInt16, "4|7|9"},
        TextCase{"uint64 array", WmiValue::Array({std::string("1"), U{5000000000u}}), CimType::UInt64,
                 "1|5000000000"},
        TextCase{"array with a large element", WmiValue::Array({U{1}, U{4294967295u}}),
                 CimType::UInt32, "1|4294967295"},
        TextCase{"one-element array", WmiValue::Array({std::string("en-US")}), CimType::String, "en-US"},
        TextCase{"empty array", WmiValue::Array({}), CimType::String, ""},
        TextCase{"array of empty strings", WmiValue::Array({std::string(), std::string()}),
                 CimType::String, "|"}),
    [](const ::testing::TestParamInfo<TextCase>& info) { return TestName(info.param.label); });

// An input that WmiValueText must refuse for the given type.
struct FailCase {
  const char* label;
  WmiValue value;
  CimType type;
};

// Lets googletest print a parameter by its label alone in failure messages.
void PrintTo(const TextCase& c, std::ostream* out) { *out << c.label; }
void PrintTo(const FailCase& c, std::ostream* out) { *out << c.label; }

class ValueTextFails : public ::testing::TestWithParam<FailCase> {};

// A refused value must also empty the preset output.
TEST_P(ValueTextFails, WithoutText) {
  const FailCase& c = GetParam();
  std::string text = "left over";
  EXPECT_FALSE(WmiValueText(c.value, c.type, text)) << c.label;
  EXPECT_EQ(text, "") << c.label;
}

// Arrays of reals, Booleans, datetimes and objects are refused, as are texts or Booleans given for
// reals, integers or Booleans. The last two values are built directly with two items and with
// none; each is refused, so a value that is not an array needs exactly one item.
INSTANTIATE_TEST_SUITE_P(
    Rules, ValueTextFails,
    ::testing::Values(
        FailCase{"real array", WmiValue::Array({1.0, 2.0}), CimType::Real64},
        FailCase{"boolean array", WmiValue::Array({true}), CimType::Boolean},
        FailCase{"datetime array", WmiValue::Array({std::string("20240101000000.000000+000")}),
                 CimType::DateTime},
        FailCase{"object array", WmiValue::Array({std::string("x")}), CimType::Object},
        FailCase{"non-numeric text for an integer", WmiValue::Of(std::string("12a")), CimType::UInt32},
        // One sign at most: "+-12" is no number.
        FailCase{"two signs for an integer", WmiValue::Of(std::string("+-12")), CimType::SInt32},
        FailCase{"blank before an integer", WmiValue::Of(std::string(" 12")), CimType::SInt32},
        FailCase{"fractional real for an integer", WmiValue::Of(2.5), CimType::UInt16},
        FailCase{"Boolean for an integer", WmiValue::Of(true), CimType::SInt32},
        FailCase{"text for a real", WmiValue::Of(std::string("1.5")), CimType::Real32},
        FailCase{"text for a Boolean", WmiValue::Of(std::string("True")), CimType::Boolean},
        FailCase{"number for a datetime", WmiValue::Of(I{20240101}), CimType::DateTime},
        FailCase{"bad element in an integer array", WmiValue::Array({U{1}, std::string("x")}),
                 CimType::UInt16},
        FailCase{"scalar with two items", WmiValue{false, false, {U{1}, U{2}}}, CimType::UInt16},
        FailCase{"scalar without items", WmiValue{false, false, {}}, CimType::String}),
    [](const ::testing::TestParamInfo<FailCase>& info) { return TestName(info.param.label); });

}  // namespace
}  // namespace tallyvane::wmi
