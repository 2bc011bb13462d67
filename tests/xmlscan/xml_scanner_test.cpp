#include "platform/xmlscan/xml_scanner.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace tallyvane::xmlscan {
namespace {

// One line per part: kind, name, attributes and content, so a whole scan compares as a
// list of texts.
std::string Describe(const TXmlParser& parser) {
  std::string text;
  switch (parser.CurPartType()) {
    case TPartType::None: text = "none"; break;
    case TPartType::XmlDecl: text = "decl"; break;
    case TPartType::PI: text = "pi:" + parser.CurName(); break;
    case TPartType::Comment: text = "comment"; break;
    case TPartType::DocType: text = "doctype"; break;
    case TPartType::CData: text = "cdata"; break;
    case TPartType::StartTag: text = "start:" + parser.CurName(); break;
    case TPartType::EmptyTag: text = "empty:" + parser.CurName(); break;
    case TPartType::EndTag: text = "end:" + parser.CurName(); break;
    case TPartType::Content: text = "text"; break;
  }
  for (const TAttribute& a : parser.CurAttr()) text += " " + a.Name + "=[" + a.Value + "]";
  if (!parser.CurContent().empty()) text += " {" + parser.CurContent() + "}";
  return text;
}

struct ScanResult {
  std::vector<std::string> parts;
  bool failed = false;
};

ScanResult ScanAll(const std::string& input, bool normalize = false) {
  TXmlParser parser;
  parser.LoadFromBuffer(input);
  parser.StartScan();
  parser.Normalize = normalize;
  ScanResult result;
  while (parser.Scan()) result.parts.push_back(Describe(parser));
  result.failed = parser.Failed();
  EXPECT_FALSE(parser.Scan()) << "a finished scan stays finished";
  return result;
}

struct PartCase {
  const char* name;
  std::string input;
  std::vector<std::string> parts;
};
void PrintTo(const PartCase& c, std::ostream* os) { *os << c.name; }

class PartKinds : public ::testing::TestWithParam<PartCase> {};

TEST_P(PartKinds, ScansToTheExpectedParts) {
  const PartCase& c = GetParam();
  const ScanResult result = ScanAll(c.input);
  EXPECT_FALSE(result.failed);
  EXPECT_EQ(result.parts, c.parts);
}

const PartCase kPartCases[] = {
    {"Empty", "", {}},
    {"XmlDeclaration", "<?xml version=\"1.0\"?>x", {"decl {xml version=\"1.0\"}", "text {x}"}},
    {"XmlDeclarationAfterTab", "<?xml\tversion='1.0'?>", {"decl {xml\tversion='1.0'}"}},
    {"XmlDeclarationNeedsWhiteSpace", "<?xml-stylesheet href='a'?>", {"pi:xml-stylesheet {xml-stylesheet href='a'}"}},
    {"ProcessingInstruction", "<?php echo 1; ?>", {"pi:php {php echo 1; }"}},
    {"Comment", "<!-- a <b> & c -->", {"comment { a <b> & c }"}},
    {"DocType", "<!DOCTYPE html>", {"doctype {DOCTYPE html}"}},
    {"DocTypeWithInternalSubset", "<!DOCTYPE x [<!ENTITY a 'b>'>]>y", {"doctype {DOCTYPE x [<!ENTITY a 'b>'>]}", "text {y}"}},
    {"CDataUnchanged", "<![CDATA[<b>&amp; &</b>]]>", {"cdata {<b>&amp; &</b>}"}},
    {"StartTag", "<a>", {"start:a"}},
    {"EmptyTag", "<br/>", {"empty:br"}},
    {"EmptyTagWithBlank", "<br />", {"empty:br"}},
    {"EndTag", "</a>", {"end:a"}},
    {"EndTagWithBlank", "</a  >", {"end:a"}},
    {"NameWithDotsAndPercent", "<core.table><%cpu.name%>", {"start:core.table", "start:%cpu.name%"}},
    {"NameOfOneCharacter", "<%>", {"start:%"}},
    {"NameEndsAtTab", "<a\tb='1'>", {"start:a b=[1]"}},
    {"NameEndsAtLineFeed", "<a\nb='1'/>", {"empty:a b=[1]"}},
    {"NameFirstCharacterAlwaysCounts", "< b>", {"start: b"}},
    {"AttributesInDocumentOrder", "<a z=\"1\" y='2' x = \"3\">", {"start:a z=[1] y=[2] x=[3]"}},
    {"AttributesOfEmptyTag", "<fields name=\"Name\" />", {"empty:fields name=[Name]"}},
    {"QuoteOfTheOtherKindInValue", "<a t='say \"hi\"' u=\"it's\">", {"start:a t=[say \"hi\"] u=[it's]"}},
    {"ReferencesInAttributes", "<a t=\"&lt;&gt;&amp;&apos;&quot;&#65;&#x42;\">", {"start:a t=[<>&'\"AB]"}},
    {"UnknownEntityKeptInAttribute", "<a t=\"x&nbsp;y\">", {"start:a t=[x&nbsp;y]"}},
    {"TabCrLfInValueAreBlanks", "<a t=\"1\t2\r\n3\">", {"start:a t=[1 2  3]"}},
    {"ReferencedTabInValueIsBlank", "<a t=\"1&#9;2\">", {"start:a t=[1 2]"}},
    {"GreaterThanInValue", "<a t=\"x>y\">", {"start:a t=[x>y]"}},
    {"TextUpToNextTag", "one<b>two</b>three", {"text {one}", "start:b", "text {two}", "end:b", "text {three}"}},
    {"WhiteSpaceOnlyTextReported", "<a> \r\n\t</a>", {"start:a", "text { \r\n\t}", "end:a"}},
    {"TextKeepsWhiteSpace", "  a  b  ", {"text {  a  b  }"}},
    {"ReferencesInText", "a&lt;b&gt;&amp;&quot;&apos;&#233;&#x20AC;", {"text {a<b>&\"'\xC3\xA9\xE2\x82\xAC}"}},
    {"ReferencesBeyondTheBasicPlane", "&#x1F600;&#1114111;", {"text {\xF0\x9F\x98\x80\xF4\x8F\xBF\xBF}"}},
    {"UnknownEntityKeptInText", "a&nbsp;b&copy;", {"text {a&nbsp;b&copy;}"}},
    {"GreaterThanInText", "a > b", {"text {a > b}"}},
    {"LowerCaseDocType", "<!doctype html><p>", {"doctype {doctype html}", "start:p"}},
};

INSTANTIATE_TEST_SUITE_P(Scanner, PartKinds, ::testing::ValuesIn(kPartCases),
                         [](const auto& info) { return std::string(info.param.name); });

struct MalformedCase {
  const char* name;
  std::string input;
  std::vector<std::string> partsBefore;
};
void PrintTo(const MalformedCase& c, std::ostream* os) { *os << c.name; }

class Malformed : public ::testing::TestWithParam<MalformedCase> {};

TEST_P(Malformed, EndsTheScanAfterThePartsBefore) {
  const MalformedCase& c = GetParam();
  const ScanResult result = ScanAll(c.input);
  EXPECT_TRUE(result.failed);
  EXPECT_EQ(result.parts, c.partsBefore);
}

const MalformedCase kMalformedCases[] = {
    {"LoneLessThan", "ok<", {"text {ok}"}},
    {"TagWithoutEnd", "<p>x</p><a href=\"y\"", {"start:p", "text {x}", "end:p"}},
    {"EndTagWithoutEnd", "x</a", {"text {x}"}},
    {"EndTagWithAttribute", "</a b='1'>", {}},
    {"AttributeWithoutValue", "<p><td nowrap>", {"start:p"}},
    {"UnquotedAttribute", "<a b=c>", {}},
    {"UnclosedQuote", "<a b='c>rest", {}},
    {"AttributeWithoutName", "<a ='c'>", {}},
    {"SlashNotBeforeEnd", "<a / b='1'>", {}},
    {"LoneAmpersandInText", "<b>x</b>fish & chips", {"start:b", "text {x}", "end:b"}},
    {"AmpersandWithoutSemicolon", "a&lt b", {}},
    {"AmpersandAtEnd", "a&", {}},
    {"EmptyEntityName", "a&;", {}},
    {"LoneAmpersandInAttribute", "<a href=\"?x=1&y=2\">", {}},
    {"NumericReferenceToNul", "a&#0;", {}},
    {"NumericReferenceToSurrogate", "a&#xD800;", {}},
    {"NumericReferenceTooLarge", "a&#x110000;", {}},
    {"NumericReferenceHugeDigits", "a&#99999999999999999999999;", {}},
    {"NumericReferenceWithoutDigits", "a&#;", {}},
    {"UpperCaseHexMarker", "a&#X41;", {}},
    {"UnclosedComment", "x<!-- y", {"text {x}"}},
    {"UnclosedCData", "<![CDATA[y", {}},
    {"UnclosedProcessingInstruction", "<?x y", {}},
    {"UnclosedDocType", "<!DOCTYPE x [ > ", {}},
    {"EmptyAngleBrackets", "a<>", {"text {a}"}},
};

INSTANTIATE_TEST_SUITE_P(Scanner, Malformed, ::testing::ValuesIn(kMalformedCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Scanner, NormalisationDropsWhiteSpaceOnlyTextAndTrims) {
  const ScanResult result = ScanAll("<a> \r\n </a>  b c \n<c/>", /*normalize=*/true);
  EXPECT_FALSE(result.failed);
  EXPECT_EQ(result.parts, (std::vector<std::string>{"start:a", "end:a", "text {b c}", "empty:c"}));
}

TEST(Scanner, BufferEndsAtFirstNulByte) {
  const ScanResult result = ScanAll(std::string("ab\0<c>", 6));
  EXPECT_FALSE(result.failed);
  EXPECT_EQ(result.parts, (std::vector<std::string>{"text {ab}"}));
}

TEST(Scanner, StartScanRestartsFromTheBeginning) {
  TXmlParser parser;
  parser.LoadFromBuffer("<a>x");
  parser.Normalize = false;
  ASSERT_TRUE(parser.Scan());
  ASSERT_TRUE(parser.Scan());
  EXPECT_EQ(parser.CurContent(), "x");
  parser.StartScan();
  ASSERT_TRUE(parser.Scan());
  EXPECT_EQ(parser.CurPartType(), TPartType::StartTag);
  EXPECT_EQ(parser.CurName(), "a");
}

TEST(Scanner, ReportsWhereEachPartStarts) {
  TXmlParser parser;
  parser.LoadFromBuffer("ab<c>d");
  parser.Normalize = false;
  std::vector<std::size_t> starts;
  while (parser.Scan()) starts.push_back(parser.CurStart());
  EXPECT_EQ(starts, (std::vector<std::size_t>{0, 2, 5}));
}

TEST(ReplaceReferences, KeepsTextBeforeAFailure) {
  std::string out;
  EXPECT_TRUE(ReplaceReferences("a&amp;b", out));
  EXPECT_EQ(out, "a&b");
  EXPECT_FALSE(ReplaceReferences("x&lt;y & z", out));
  EXPECT_EQ(out, "x<y ");
}

}  // namespace
}  // namespace tallyvane::xmlscan
