/*
 * Tests for the XML scanner, which steps a TXmlParser through a loaded buffer one part at a time
 * and checks each part's kind, name, attributes, content, source bytes and start offset. Table
 * cases share one parameterised test: ScanAll scans each input to its end, and Describe turns each
 * part into one line, so a whole scan compares as a vector of strings. Well-formed XML and broken,
 * HTML-style text use that same test, and the broken cases show unclosed or malformed markup
 * falling back to text. Separate tests check the HTML-attribute flag, that part sources tile the
 * input, that long runs of unclosed markup still cover every byte, normalisation, the NUL end,
 * restarting with StartScan, and the free function ReplaceReferences.
 */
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
  // Only processing instructions and the three tag kinds get a name appended. The other kinds are
  // told apart by the label and their content alone, so a declaration prints as "decl {xml
  // version=...}".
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
  // Attributes print in the order CurAttr yields them, so a case with a different order fails. A
  // bare attribute such as nowrap has an empty value and prints as nowrap=[].
  for (const TAttribute& a : parser.CurAttr()) text += " " + a.Name + "=[" + a.Value + "]";
  // Content is added only when it is non-empty, so in every case here the tags print as kind and
  // name only.
  if (!parser.CurContent().empty()) text += " {" + parser.CurContent() + "}";
  return text;
}

// Each call uses a fresh parser. Normalize defaults to false, so the table cases see text and
// white space exactly as written.
std::vector<std::string> ScanAll(const std::string& input, bool normalize = false) {
  TXmlParser parser;
  parser.LoadFromBuffer(input);
  parser.StartScan();
  // The flag is set after StartScan and still takes effect, as the normalisation test shows. So
  // Scan reads it while scanning, not at restart.
  parser.Normalize = normalize;
  std::vector<std::string> parts;
  while (parser.Scan()) parts.push_back(Describe(parser));
  EXPECT_FALSE(parser.Scan()) << "a finished scan stays finished";
  return parts;
}

// The name becomes the gtest parameter name through the instantiation lambda, so it must be a
// valid identifier and unique within its table.
struct PartCase {
  const char* name;
  std::string input;
  std::vector<std::string> parts;
};
// With this overload, gtest prints only the case name when it shows a parameter, instead of
// dumping the input and the expected list.
void PrintTo(const PartCase& c, std::ostream* os) { *os << c.name; }

class PartKinds : public ::testing::TestWithParam<PartCase> {};

TEST_P(PartKinds, ScansToTheExpectedParts) {
  const PartCase& c = GetParam();
  EXPECT_EQ(ScanAll(c.input), c.parts);
}

// Expected lines use Describe's format. References in text and attribute values come out decoded
// to UTF-8, e.g. &#x20AC; becomes three bytes. CDATA, comments and unknown entities such as &nbsp;
// stay as written.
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
    {"NameOfNonAsciiCharacters", "<\xC3\xA9t\xC3\xA9>", {"start:\xC3\xA9t\xC3\xA9"}},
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

// Both tables feed the same PartKinds test under the prefixes Scanner and NotXml, so a case name
// may repeat across the two tables but not within one.
INSTANTIATE_TEST_SUITE_P(Scanner, PartKinds, ::testing::ValuesIn(kPartCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Text that is not well-formed XML, as hand-written HTML has it: the scan goes on to the
// end of the text, and what is no markup is text as written.
const PartCase kNotXmlCases[] = {
    {"LoneLessThan", "ok<", {"text {ok<}"}},
    {"LessThanBeforeABlank", "1 < 2 <b>x</b>", {"text {1 < 2 }", "start:b", "text {x}", "end:b"}},
    {"LessThanBeforeNoName", "<3 <=4 <- <.x <>", {"text {<3 <=4 <- <.x <>}"}},
    {"LessThanAtEachPosition", "a<<b>", {"text {a<}", "start:b"}},
    {"LessThanInsideATag", "a<b c<d>e", {"text {a<b c}", "start:d", "text {e}"}},
    {"BlankBeforeName", "< b>x", {"text {< b>x}"}},
    {"TagWithoutEnd", "<p>x</p><a href=\"y\"", {"start:p", "text {x}", "end:p", "text {<a href=\"y\"}"}},
    {"EndTagWithoutEnd", "x</a", {"text {x</a}"}},
    {"EndTagWithoutName", "x</ a></>y", {"text {x</ a></>y}"}},
    {"EndTagWithAttribute", "</a b='1'><i>", {"text {</a b='1'>}", "start:i"}},
    {"BareAttribute", "<p><td nowrap>x", {"start:p", "start:td nowrap=[]", "text {x}"}},
    {"BareAttributesAroundAValue", "<td nowrap class=\"c\" hidden/>", {"empty:td nowrap=[] class=[c] hidden=[]"}},
    {"UnquotedAttribute", "<a b=c d = e>", {"start:a b=[c] d=[e]"}},
    {"UnquotedValueBeforeSlash", "<fields name=Name/><i x=a/b>", {"empty:fields name=[Name]", "start:i x=[a/b]"}},
    {"UnquotedValueWithReferences", "<a href=x?a=1&amp;b=2&c=3>", {"start:a href=[x?a=1&b=2&c=3]"}},
    {"EmptyUnquotedValue", "<a b=>", {"start:a b=[]"}},
    {"UnclosedQuote", "<a b='c>rest", {"text {<a b='c>rest}"}},
    {"UnclosedQuoteBeforeATag", "<a t=\"x <b>y</b>", {"text {<a t=\"x }", "start:b", "text {y}", "end:b"}},
    {"AttributeWithoutName", "<a ='c'>", {"text {<a ='c'>}"}},
    {"SlashNotBeforeEnd", "<a / b='1'>", {"text {<a / b='1'>}"}},
    {"LoneAmpersandInText", "<b>x</b>fish & chips", {"start:b", "text {x}", "end:b", "text {fish & chips}"}},
    {"AmpersandWithoutSemicolon", "a&lt b", {"text {a&lt b}"}},
    {"AmpersandAtEnd", "a&", {"text {a&}"}},
    {"EmptyEntityName", "a&;", {"text {a&;}"}},
    {"AmpersandBeforeAReference", "&&amp;&", {"text {&&&}"}},
    {"LoneAmpersandInAttribute", "<a href=\"?x=1&y=2\">", {"start:a href=[?x=1&y=2]"}},
    {"NumericReferenceToNul", "a&#0;", {"text {a&#0;}"}},
    {"NumericReferenceToSurrogate", "a&#xD800;", {"text {a&#xD800;}"}},
    {"NumericReferenceTooLarge", "a&#x110000;", {"text {a&#x110000;}"}},
    {"NumericReferenceHugeDigits", "a&#99999999999999999999999;", {"text {a&#99999999999999999999999;}"}},
    {"NumericReferenceWithoutDigits", "a&#;", {"text {a&#;}"}},
    {"UpperCaseHexMarker", "a&#X41;", {"text {a&#X41;}"}},
    {"UnclosedComment", "x<!-- y <b>", {"text {x<!-- y }", "start:b"}},
    {"UnclosedCData", "<![CDATA[y", {"text {<![CDATA[y}"}},
    {"UnclosedProcessingInstruction", "<?x y", {"text {<?x y}"}},
    {"UnclosedDocType", "<!DOCTYPE x [ > <b>", {"text {<!DOCTYPE x [ > }", "start:b"}},
};

INSTANTIATE_TEST_SUITE_P(NotXml, PartKinds, ::testing::ValuesIn(kNotXmlCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A tag is marked as having HTML attributes when it has a bare attribute or an unquoted value, as
// with nowrap or width=100. Quoted values, with any spacing around "=", leave the flag off.
TEST(Scanner, TagsWithHtmlAttributesAreMarkedAndKeepTheirSource) {
  struct Case {
    std::string input;
    bool html;
  };
  const Case cases[] = {
      {"<td nowrap>", true},          {"<td width=100>", true},      {"<br clear=all/>", true},
      {"<td class=\"a\">", false},    {"<br/>", false},              {"<img src='a' alt=\"b\" />", false},
      {"<a\tb = 'x'\r\n>", false},   {"<a b='1' c>", true},
  };
  for (const Case& c : cases) {
    TXmlParser parser;
    // The leading x makes the tag the second part, and the trailing y checks that the flag is
    // cleared again for the text part that follows.
    parser.LoadFromBuffer("x" + c.input + "y");
    parser.Normalize = false;
    ASSERT_TRUE(parser.Scan());
    ASSERT_TRUE(parser.Scan()) << c.input;
    EXPECT_EQ(parser.CurHtmlAttributes(), c.html) << c.input;
    // The source is the tag's bytes as written, tabs and CR LF included, even though its
    // attributes were parsed out.
    EXPECT_EQ(parser.CurSource(), c.input);
    ASSERT_TRUE(parser.Scan());
    EXPECT_EQ(parser.CurSource(), "y");
    EXPECT_FALSE(parser.CurHtmlAttributes());
  }
}

// Every byte of the text belongs to exactly one part, in order: the parts' sources put
// together give the text back, whatever it holds.
TEST(Scanner, PartSourcesCoverTheTextByteForByte) {
  // The inputs mix valid parts with stray "<" and "&", an unclosed quote and an unclosed comment,
  // so the fallbacks to text are covered too.
  const std::string inputs[] = {
      "<p>Tom & Jerry</p><a href=\"x.html?a=1&b=2\">l</a><td nowrap>1 < 2</td>",
      "<?xml version='1.0'?><!DOCTYPE html><!-- c --><![CDATA[d]]><%computer%><br / >",
      "a<b c<d>e</ f><!-- open <x y='1>z",
      "<<<>>>&&&;;;<a b=c d e='f' g=\"h\"/>",
  };
  for (const std::string& input : inputs) {
    TXmlParser parser;
    parser.LoadFromBuffer(input);
    parser.Normalize = false;
    std::string joined;
    while (parser.Scan()) {
      // Checking the offset at each part, not just the final join, makes a gap or an overlap fail
      // at the first part where it appears.
      EXPECT_EQ(parser.CurStart(), joined.size()) << input;
      joined += parser.CurSource();
    }
    EXPECT_EQ(joined, input);
  }
}

// Unclosed markup repeated many times would make a scanner that looks for its end from
// every "<" take time in the square of the text; this one ends at once.
TEST(Scanner, UnclosedMarkupRepeatedScansInLinearTime) {
  // Each unit opens a construct whose end never comes. Repeated 100000 times, "<!-- " gives a
  // 500000-byte input.
  const char* const units[] = {"<a b='", "<!-- ", "<?x ", "<![CDATA[", "<!DOCTYPE [", "<a b", "<a<", "<a x=\""};
  for (const char* unit : units) {
    std::string input;
    for (int i = 0; i < 100000; ++i) input += unit;
    TXmlParser parser;
    parser.LoadFromBuffer(input);
    parser.Normalize = false;
    std::size_t covered = 0;
    while (parser.Scan()) covered += parser.CurSource().size();
    // Every byte must be reported, so unclosed markup has to become text rather than being dropped
    // or rescanned forever.
    EXPECT_EQ(covered, input.size()) << unit;
  }
}

TEST(Scanner, NormalisationDropsWhiteSpaceOnlyTextAndTrims) {
  // The " \r\n " between the tags is dropped as white-space-only text. "  b c \n" is trimmed to "b
  // c" and keeps its inner blank.
  EXPECT_EQ(ScanAll("<a> \r\n </a>  b c \n<c/>", /*normalize=*/true),
            (std::vector<std::string>{"start:a", "end:a", "text {b c}", "empty:c"}));
}

TEST(Scanner, BufferEndsAtFirstNulByte) {
  // The length 6 puts the NUL and "<c>" really into the string. The scan still ends at the NUL, so
  // "<c>" is never reported.
  EXPECT_EQ(ScanAll(std::string("ab\0<c>", 6)), (std::vector<std::string>{"text {ab}"}));
}

TEST(Scanner, StartScanRestartsFromTheBeginning) {
  TXmlParser parser;
  parser.LoadFromBuffer("<a>x");
  parser.Normalize = false;
  ASSERT_TRUE(parser.Scan());
  ASSERT_TRUE(parser.Scan());
  EXPECT_EQ(parser.CurContent(), "x");
  // StartScan resets the position on the same buffer, so the next Scan returns the first part
  // again without reloading.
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
  // Offsets are byte positions in the buffer: "ab" at 0, "<c>" at 2 after its two bytes, and "d"
  // at 5 after the three bytes of the tag.
  EXPECT_EQ(starts, (std::vector<std::size_t>{0, 2, 5}));
}

TEST(ReplaceReferences, ReplacesKnownReferencesAndKeepsEveryOtherAmpersand) {
  // "&amp;amp;" shows that replacement is a single pass: the "&" it yields is not joined with the
  // following "amp;". "&#0;", "&#;", unknown names, "&copy" without ";" and a lone "&" all stay as
  // written.
  const std::pair<const char*, const char*> cases[] = {
      {"a&amp;b", "a&b"},
      {"x&lt;y & z", "x<y & z"},
      {"&amp;amp;", "&amp;"},
      {"&nbsp;&copy &#65;&#x42;&#0;&#;&", "&nbsp;&copy AB&#0;&#;&"},
      {"&&lt;&", "&<&"},
  };
  for (const auto& [text, replaced] : cases) EXPECT_EQ(ReplaceReferences(text), replaced) << text;
}

}  // namespace
}  // namespace tallyvane::xmlscan
