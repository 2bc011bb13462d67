/*
 * Tests the XML text helpers: two name checks are held to one accept/reject table, SafeText to a
 * table of replacements, and AppendEscapedText to pugixml's own output for the same element, byte
 * for byte, over every single byte, fixed samples and 2000 seeded random strings.
 */
#include "core/day_document/xml_text.h"

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <random>
#include <string>

#include "core/day_document/day_document.h"

namespace tallyvane {
namespace {

struct NameCase {
  const char* text;
  bool valid;
};

class XmlNameTest : public ::testing::TestWithParam<NameCase> {};

// Both name checks get the same expectation, so they cannot disagree on any listed name.
TEST_P(XmlNameTest, AcceptsExactlyTheNamesTheDocumentMayUse) {
  EXPECT_EQ(xmltext::IsValidName(GetParam().text), GetParam().valid) << GetParam().text;
  EXPECT_EQ(IsValidXmlElementName(GetParam().text), GetParam().valid) << GetParam().text;
}

// Letters and underscore may start a name; digits, hyphen and dot may only follow. Space, slash,
// colon, < and & are rejected anywhere, as are bytes that are not well-formed UTF-8.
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

// Markup characters pass through, since escaping is left to AppendEscapedText; tab, LF and CR are
// kept, while NUL and other control bytes each become one space. Each byte of a malformed sequence
// gets its own three-byte replacement, so a cut two-byte tail gives two and the three-byte
// surrogate three.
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

// The day document writes its category elements as text; that text must be what the XML
// library writes for an element with the same text, byte for byte.
std::string LibraryElementText(const std::string& text) {
  struct Writer : pugi::xml_writer {
    std::string out;
    void write(const void* data, std::size_t size) override { out.append(static_cast<const char*>(data), size); }
  } writer;
  pugi::xml_document document;
  // format_raw adds no indentation or newline, so the output is exactly the tags and the escaped
  // text.
  document.append_child("e").text().set(text.c_str());
  document.document_element().print(writer, "", pugi::format_raw, pugi::encoding_utf8);
  return writer.out;
}

std::string OurElementText(const std::string& text) {
  std::string out = "<e>";
  xmltext::AppendEscapedText(out, text);
  return out + "</e>";
}

TEST(XmlEscapedText, IsTheLibrarysEscapingForEveryByte) {
  // Byte 0 is left out because set() takes a C string and would stop there.
  for (int byte = 1; byte < 256; ++byte) {
    const std::string text = std::string("a") + static_cast<char>(byte) + "b";
    EXPECT_EQ(OurElementText(text), LibraryElementText(text)) << "byte " << byte;
  }
}

TEST(XmlEscapedText, IsTheLibrarysEscapingForMixedTexts) {
  const std::string samples[] = {"plain", "a<b && c>d", "<<>>&&", "tab\tline\nreturn\r", "]]> <!-- -->",
                                 "\xC3\xA9t\xC3\xA9 \xE2\x82\xAC", "&amp; already", "\x01\x1F\x7F"};
  for (const std::string& text : samples) EXPECT_EQ(OurElementText(text), LibraryElementText(text)) << text;
  // A fixed seed makes a failing round repeat with the same input; lengths cycle from 0 to 39 and
  // bytes skip NUL for the reason above.
  std::mt19937 random(27);
  std::uniform_int_distribution<int> byte(1, 255);
  for (int round = 0; round < 2000; ++round) {
    std::string text(static_cast<std::size_t>(round % 40), ' ');
    for (char& c : text) c = static_cast<char>(byte(random));
    ASSERT_EQ(OurElementText(text), LibraryElementText(text)) << "round " << round;
  }
}

}  // namespace
}  // namespace tallyvane
