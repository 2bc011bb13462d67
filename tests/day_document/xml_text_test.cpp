#include "core/day_document/xml_text.h"

#include <gtest/gtest.h>

#include "core/day_document/day_document.h"

namespace tallyvane {
namespace {

struct NameCase {
  const char* text;
  bool valid;
};

class XmlNameTest : public ::testing::TestWithParam<NameCase> {};

TEST_P(XmlNameTest, AcceptsExactlyTheNamesTheDocumentMayUse) {
  EXPECT_EQ(xmltext::IsValidName(GetParam().text), GetParam().valid) << GetParam().text;
  EXPECT_EQ(IsValidXmlElementName(GetParam().text), GetParam().valid) << GetParam().text;
}

INSTANTIATE_TEST_SUITE_P(
    Names, XmlNameTest,
    ::testing::Values(NameCase{"Window_OS", true}, NameCase{"_1394_Controller", true},
                      NameCase{"DVD_CD-Rom", true}, NameCase{"a.b-c9", true},
                      NameCase{"\xC3\xA9t\xC3\xA9", true},              // été
                      NameCase{"", false}, NameCase{"1394_Controller", false},
                      NameCase{"-x", false}, NameCase{".x", false}, NameCase{"Bad Name", false},
                      NameCase{"DVD/CD", false}, NameCase{"a:b", false}, NameCase{"a<b", false},
                      NameCase{"a&b", false}, NameCase{"\xFFname", false},  // not UTF-8
                      NameCase{"\xC0\xAFx", false},                        // overlong "/"
                      NameCase{"x\xCC\x80", true},                         // combining mark after the start
                      NameCase{"\xCC\x80x", false}));                      // combining mark first

struct TextCase {
  std::string text;
  std::string expected;
};

class XmlSafeTextTest : public ::testing::TestWithParam<TextCase> {};

TEST_P(XmlSafeTextTest, KeepsWhatXmlCarriesAndReplacesTheRest) {
  EXPECT_EQ(xmltext::SafeText(GetParam().text), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, XmlSafeTextTest,
    ::testing::Values(TextCase{"plain <text> & \"quotes\"", "plain <text> & \"quotes\""},
                      TextCase{"tab\tlf\ncr\r", "tab\tlf\ncr\r"},
                      TextCase{"\xE2\x82\xAC 5", "\xE2\x82\xAC 5"},               // euro sign
                      TextCase{"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},           // U+1F600
                      TextCase{std::string("a\0b", 3), "a b"},
                      TextCase{"esc\x1B[0m", "esc [0m"}, TextCase{"\x01\x0B\x0C\x1F", "    "},
                      TextCase{"bad\xFF byte", "bad\xEF\xBF\xBD byte"},
                      TextCase{"cut \xE2\x82", "cut \xEF\xBF\xBD\xEF\xBF\xBD"},
                      TextCase{"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // a surrogate
                      TextCase{"\xEF\xBF\xBE", " "},                               // U+FFFE
                      TextCase{"", ""}));

}  // namespace
}  // namespace tallyvane
