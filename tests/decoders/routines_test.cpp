// The shared single-value and list routines and the three formatters.
#include <gtest/gtest.h>

#include <string>

#include "foundation/decoders/decoders.h"

namespace tallyvane {
namespace {

constexpr CodeEntry Sample[] = {{"1", "One"}, {"2", "Two"}, {"10", "Ten"}, {"-1", "Minus one"}};

struct ListCase {
  const char* value;
  const char* style;
  const char* expected;
};

std::ostream& operator<<(std::ostream& out, const ListCase& c) {
  return out << "(\"" << c.value << "\", \"" << c.style << "\")";
}

// clang-format off
const ListCase ListCases[] = {
    // The style chooses the separator, compared exactly.
    {"1|2", "Memo", "One\r\nTwo"},
    {"1|2", "HTML", "One<br>Two"},
    {"1|2", "memo", "One | Two"},
    {"1|2", "html", "One | Two"},
    {"1|2", "", "One | Two"},
    {"1|2", "Memo ", "One | Two"},
    {"1|2", "Text", "One | Two"},
    // Unlisted items before the first text leave no trace...
    {"9|1", "HTML", "One"},
    {"|1", "HTML", "One"},
    {"NULL|9||1", "HTML", "One"},
    // ...while after it each one leaves its separator.
    {"1|9", "HTML", "One<br>"},
    {"1|", "HTML", "One<br>"},
    {"1|9|2", "HTML", "One<br><br>Two"},
    {"1||2", "Memo", "One\r\n\r\nTwo"},
    {"1|9|9", " | ", "One |  | "},
    // Nothing decodable gives the empty text.
    {"", "HTML", ""},
    {"NULL", "HTML", ""},
    {"|", "HTML", ""},
    {"9|99", "HTML", ""},
    // Items are compared whole and untrimmed.
    {" 1|2", "HTML", "Two"},
    {"1 |2", "HTML", "Two"},
    {"01|2", "HTML", "Two"},
    {"1.0|2", "HTML", "Two"},
    {"10|1", "HTML", "Ten<br>One"},
    {"-1|1", "HTML", "Minus one<br>One"},
    {"1,2", "HTML", ""},
};
// clang-format on

TEST(ListRoutine, SplitsDecodesAndJoins) {
  for (const ListCase& c : ListCases) {
    SCOPED_TRACE(::testing::PrintToString(c));
    EXPECT_EQ(DecodeList(Sample, c.value, c.style), c.expected);
  }
}

TEST(SingleValueRoutine, GivesTheTextOfTheWholeValueOrTheValueUnchanged) {
  EXPECT_EQ(DecodeSingleValue(Sample, "1"), "One");
  EXPECT_EQ(DecodeSingleValue(Sample, "10"), "Ten");
  EXPECT_EQ(DecodeSingleValue(Sample, "-1"), "Minus one");
  for (const char* unchanged : {"01", "1.0", " 1", "1 ", "NULL", "", "1|2", "3", "one"}) {
    EXPECT_EQ(DecodeSingleValue(Sample, unchanged), unchanged);
  }
}

TEST(SingleValueRoutine, TheFirstMatchingCodeWins) {
  constexpr CodeEntry doubled[] = {{"1", "First"}, {"1", "Second"}};
  EXPECT_EQ(DecodeSingleValue(doubled, "1"), "First");
  EXPECT_EQ(DecodeList(doubled, "1", "HTML"), "First");
}

TEST(ListRoutine, EachCallStartsAfresh) {
  // The same decoder for several instances in a row: nothing of one result carries over.
  EXPECT_EQ(DecodePowerManagementCapabilitiesList("1|3", "HTML"), "Not Supported<br>Enabled");
  EXPECT_EQ(DecodePowerManagementCapabilitiesList("2", "HTML"), "Disabled");
  EXPECT_EQ(DecodePowerManagementCapabilitiesList("9", "HTML"), "");
  EXPECT_EQ(DecodePowerManagementCapabilitiesList("4", "HTML"),
            "Power Saving Modes Entered Automatically");
}

TEST(ListRoutine, PowerManagementExamples) {
  EXPECT_EQ(DecodePowerManagementCapabilitiesList("9|3", "HTML"), "Enabled");
  EXPECT_EQ(DecodePowerManagementCapabilitiesList("3|9", "HTML"), "Enabled<br>");
  EXPECT_EQ(DecodePowerManagementCapabilitiesList("3|9|4", "HTML"),
            "Enabled<br><br>Power Saving Modes Entered Automatically");
  EXPECT_EQ(DecodePowerManagementCapabilitiesList("1|3", "memo"), "Not Supported | Enabled");
  EXPECT_EQ(DecodePowerManagementCapabilitiesList("NULL", "HTML"), "");
  EXPECT_EQ(DecodePowerManagementCapabilitiesList("", "Memo"), "");
}

TEST(ListSeparator, ByStyle) {
  EXPECT_EQ(ListSeparator("Memo"), "\r\n");
  EXPECT_EQ(ListSeparator("HTML"), "<br>");
  EXPECT_EQ(ListSeparator("MEMO"), " | ");
  EXPECT_EQ(ListSeparator(""), " | ");
}

TEST(TrimBlanksAndControls, RemovesOnlyTheEnds) {
  EXPECT_EQ(TrimBlanksAndControls("  1|3 \r\n"), "1|3");
  EXPECT_EQ(TrimBlanksAndControls("\t\x01" "1| 3\x7f"), "1| 3");
  EXPECT_EQ(TrimBlanksAndControls(" \t\r\n"), "");
  EXPECT_EQ(TrimBlanksAndControls(""), "");
  EXPECT_EQ(TrimBlanksAndControls("\xc3\xa9"), "\xc3\xa9");  // UTF-8 bytes are not controls
}

struct FormatCase {
  std::string (*format)(const std::string&);
  const char* name;
  const char* value;
  const char* expected;
};

std::ostream& operator<<(std::ostream& out, const FormatCase& c) {
  return out << c.name << "(\"" << c.value << "\")";
}

// clang-format off
const FormatCase FormatCases[] = {
    {&FormatCimDateTime, "FormatCimDateTime", "20080115093000.000000+060", "2008-01-15 09:30:00"},
    {&FormatCimDateTime, "FormatCimDateTime", "20080115093000", "2008-01-15 09:30:00"},
    {&FormatCimDateTime, "FormatCimDateTime", "20080115093000.000000-300", "2008-01-15 09:30:00"},
    {&FormatCimDateTime, "FormatCimDateTime", "2008011509300", "2008011509300"},
    {&FormatCimDateTime, "FormatCimDateTime", "NULL", "NULL"},
    {&FormatCimDateTime, "FormatCimDateTime", "", ""},
    {&FormatCimDateTime, "FormatCimDateTime", "abcdefghijklmn", "abcd-ef-gh ij:kl:mn"},
    {&FormatKilobytes, "FormatKilobytes", "524288", "524288 kilobytes"},
    {&FormatKilobytes, "FormatKilobytes", "NULL", "NULL"},
    {&FormatKilobytes, "FormatKilobytes", "", " kilobytes"},
    {&FormatKilobytes, "FormatKilobytes", "null", "null kilobytes"},
    {&FormatBooleanFlag, "FormatBooleanFlag", "0", "FALSE"},
    {&FormatBooleanFlag, "FormatBooleanFlag", "1", "TRUE"},
    {&FormatBooleanFlag, "FormatBooleanFlag", "NULL", "TRUE"},
    {&FormatBooleanFlag, "FormatBooleanFlag", "", "TRUE"},
    {&FormatBooleanFlag, "FormatBooleanFlag", "00", "TRUE"},
};
// clang-format on

TEST(ValueFormatters, FormatTheirCases) {
  for (const FormatCase& c : FormatCases) {
    SCOPED_TRACE(::testing::PrintToString(c));
    EXPECT_EQ(c.format(c.value), c.expected);
  }
}

}  // namespace
}  // namespace tallyvane
