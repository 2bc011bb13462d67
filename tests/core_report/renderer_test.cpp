/*
 * Checks RenderReportTemplate against exact pages. A parameterised table covers single constructs:
 * plain text, attributes, declarations, references, variables, core.table blocks and hand-written
 * HTML that is not well-formed. Fixture tests cover table state carried from block to block,
 * failing tables that cut the page short, labels read at render time and escaping of inserted
 * values. The fixture sets labels and two category tables before each test (processor with two
 * rows, BIOS with one), so every expected page depends on those rows. Last come label-key coverage
 * for ResolveReportVariable and the attribute record of TElementNode.
 */
#include "core/report/report_renderer.h"

#include <gtest/gtest.h>

#include "core/report/core_table.h"
#include "foundation/text.h"
#include "report_test_support.h"

namespace tallyvane {
namespace {

using tallyvane::test_support::ReportTest;
using tallyvane::test_support::SetTable;

// The CPU table with only the Name field: a fieldset whose legend is the table key, a header row,
// then one row per instance with alternating row_odd and row_even classes, which are written
// unquoted.
constexpr const char* kCpuNameTable =
    "<fieldset><legend>CPU</legend><table><tr class=\"fieldheader\"><td>Name</td></tr>"
    "<tr class=row_odd><td>Cpu One</td></tr><tr class=row_even><td>Cpu Two</td></tr></table></fieldset>";

class Renderer : public ReportTest {
 protected:
  void SetUp() override {
    ReportTest::SetUp();
    // Labels are set per test so that a test can change one caption between two renders and see
    // the new value.
    labels.captions[TReportLabel::TntLabelComputerName] = "build-host";
    labels.captions[TReportLabel::TntLabelIP] = "192.0.2.7";
    labels.captions[TReportLabel::TntLabelHardwareMemoryTotalSize] = "16.0G";
    // Two processor rows yield a row_odd and a row_even line; BIOS has one row, so its tables end
    // after row_odd.
    SetTable(ciProcessor, {"Name", "Architecture", "L2CacheSize"},
             {{"Cpu One", "9", "512"}, {"Cpu Two", "0", "1024"}});
    SetTable(ciBIOS, {"Caption", "Version"}, {{"Firmware 1.2", "1.2"}});
  }
};

struct RenderCase {
  const char* name;
  std::string input;
  std::string expected;
};
// Lets gtest print a failing case by its name instead of dumping both strings.
void PrintTo(const RenderCase& c, std::ostream* os) { *os << c.name; }

class RendererConstructs : public Renderer, public ::testing::WithParamInterface<RenderCase> {};

TEST_P(RendererConstructs, RendersAsTheLanguageSays) {
  EXPECT_EQ(RenderReportTemplate(GetParam().input), GetParam().expected);
}

// Each input is rendered with the fixture's data. Attributes are written back in reverse order
// with double quotes. A table's key and each field come from the first attribute by position,
// whatever its name, so id="CPU" wins over name="BIOS". Text inside a table block, line breaks
// included, is emitted ahead of the table. Unknown variables and a category without a property
// render empty, and rendering stops at the first NUL byte.
const RenderCase kRenderCases[] = {
    {"EmptyTemplate", "", ""},
    {"PlainTextUnchanged", "  Hello,\r\n world \t", "  Hello,\r\n world \t"},
    {"AttributesReversedAndDoubleQuoted", "<p class=\"a\" id='b' title=\"c\">x</p>",
     "<p title=\"c\" id=\"b\" class=\"a\">x</p>"},
    {"EmptyElementTagGetsOneBlankBeforeSlash", "<br/><hr   /><img src='a.gif' alt=\"A\"/>",
     "<br /><hr /><img alt=\"A\" src=\"a.gif\" />"},
    {"DeclarationsAndCommentsRemoved",
     "<?xml version=\"1.0\"?><!DOCTYPE html><!-- note --><?pi x?>a", "a"},
    {"CDataCopiedUnchanged", "<![CDATA[<b>&amp;</b>]]>", "<b>&amp;</b>"},
    {"ReferencesReplacedInText", "1 &lt; 2 &amp;&amp; x&nbsp;y", "1 < 2 && x&nbsp;y"},
    {"WhiteSpaceBetweenTagsKept", "<tr>\r\n  <td> </td>\r\n</tr>", "<tr>\r\n  <td> </td>\r\n</tr>"},
    {"DoubleQuoteInValueStaysInsideTheValue", "<a title='say \"hi\"'>", "<a title=\"say &quot;hi&quot;\">"},
    {"VariableLowerCase", "<%computer%>", "build-host"},
    {"VariableCapitals", "<%COMPUTER%>", "build-host"},
    {"VariableMixedCase", "[<%CoMpUtEr%>]", "[build-host]"},
    {"LabelVariables", "<%ip%>|<%memory.totalsize%>|<%harddisk.freespace%>", "192.0.2.7|16.0G|"},
    {"CategoryVariable", "<%cpu.name%>", "Cpu One"},
    {"CategoryVariableAnyCase", "<%CPU.Name%>", "Cpu One"},
    {"CategoryWithoutProperty", "<%cpu%>", ""},
    {"OnePercentSign", "a<%>b", "ab"},
    {"TwoPercentSigns", "a<%%>b", "ab"},
    {"UnknownVariable", "<%nothing%>", ""},
    {"VariableAttributesIgnored", "<%computer% x=\"1\">", "build-host"},
    {"VariableAsEmptyElementIsCopied", "<%computer%/>", "<%computer% />"},
    {"EndTagOfVariableIsCopied", "<%computer%></%computer%>", "build-host</%computer%>"},
    {"TableWithOneField", "<core.table name=\"CPU\"><fields name=\"Name\" /></core.table>", kCpuNameTable},
    {"LineBreaksBetweenFieldsGoAheadOfTable",
     "<core.table name=\"CPU\">\r\n<fields name=\"Name\" />\r\n</core.table>!",
     std::string("\r\n\r\n") + kCpuNameTable + "!"},
    {"TableKeyIsTheFirstAttributeByPosition",
     "<core.table id=\"CPU\" name=\"BIOS\"><fields other=\"Name\" name=\"Caption\" /></core.table>",
     kCpuNameTable},
    {"TableNameIsCaseSensitive", "<Core.Table name=\"CPU\"><fields name=\"Name\" /></Core.Table>",
     "<Core.Table name=\"CPU\"></Core.Table>"},
    {"FieldsAsStartTagIsCopied", "<core.table name=\"CPU\"><fields name=\"Name\"></fields></core.table>",
     "<fields name=\"Name\"></fields><fieldset><legend>CPU</legend><table><tr class=\"fieldheader\"></tr>"
     "<tr class=row_odd></tr><tr class=row_even></tr></table></fieldset>"},
    {"FieldsWithoutAttributeIgnored", "<core.table name=\"BIOS\"><fields/></core.table>",
     "<fieldset><legend>BIOS</legend><table><tr class=\"fieldheader\"></tr><tr class=row_odd></tr></table></fieldset>"},
    {"TableEndWithoutStartUsesEmptyKey", "<fields name=\"X\" /></core.table>",
     "<fieldset><legend></legend><table><tr class=\"fieldheader\"><td>X</td></tr></table></fieldset>"},
    // Hand-written HTML that is not well-formed XML is copied as written, and what follows
    // it still renders.
    {"LoneAmpersandInText", "<p>Tom & Jerry</p><%computer%>", "<p>Tom & Jerry</p>build-host"},
    {"LoneAmpersandInAttribute", "<a href=\"x.html?a=1&b=2\">x</a><%ip%>",
     "<a href=\"x.html?a=1&b=2\">x</a>192.0.2.7"},
    {"BareAttributeCopiedAsWritten", "<td nowrap>x</td><%computer%>", "<td nowrap>x</td>build-host"},
    {"LessThanBeforeABlank", "<p>1 < 2</p><%cpu.name%>", "<p>1 < 2</p>Cpu One"},
    {"UnquotedAndBareAttributesCopiedByteForByte",
     "<TD  width=100 nowrap\r\n class='a&amp;b'>x<br clear=all/><img src=a.gif alt=\"A\" ismap />",
     "<TD  width=100 nowrap\r\n class='a&amp;b'>x<br clear=all/><img src=a.gif alt=\"A\" ismap />"},
    {"TableBehindHtmlText", "fish & chips < 5 <td nowrap><core.table name=CPU><fields name=Name/></core.table>",
     std::string("fish & chips < 5 <td nowrap>") + kCpuNameTable},
    {"UnclosedTagIsText", "<b>A</b><a href=\"x", "<b>A</b><a href=\"x"},
    {"VariableWithBareAttribute", "<%computer% nowrap>", "build-host"},
    {"TemplateEndsAtNulByte", std::string("a\0<%computer%>", 14), "a"},
};

// Tests are named after each case's name field, so names must stay unique and valid as test-name
// identifiers.
INSTANTIATE_TEST_SUITE_P(Report, RendererConstructs, ::testing::ValuesIn(kRenderCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Renderer, TableStartWithoutAttributesKeepsKeyAndFields) {
  // The first table leaves key "BIOS" and its field list; the second start tag has no
  // attribute, so it is copied and its end tag renders with BIOS, Caption and Version.
  const std::string page = RenderReportTemplate(
      "<core.table name=\"BIOS\"><fields name=\"Caption\" /></core.table>"
      "<core.table><fields name=\"Version\" /></core.table>");
  // Trace: the first block renders BIOS with Caption; the bare start tag is copied as text; its
  // end tag reuses key BIOS and adds Version to the kept field list, giving Caption and Version.
  EXPECT_EQ(page,
            "<fieldset><legend>BIOS</legend><table><tr class=\"fieldheader\"><td>Caption</td></tr>"
            "<tr class=row_odd><td>Firmware 1.2</td></tr></table></fieldset>"
            "<core.table>"
            "<fieldset><legend>BIOS</legend><table><tr class=\"fieldheader\"><td>Caption</td><td>Version</td></tr>"
            "<tr class=row_odd><td>Firmware 1.2</td><td>1.2</td></tr></table></fieldset>");
}

TEST_F(Renderer, NestedTablesRenderInnerThenOuterWithInnerKey) {
  const std::string page = RenderReportTemplate(
      "<core.table name=\"CPU\"><fields name=\"Name\" />"
      "<core.table name=\"BIOS\"><fields name=\"Caption\" /></core.table>"
      "<fields name=\"Version\" /></core.table>");
  // The inner start tag has an attribute, so it sets key BIOS and starts a new field list,
  // dropping Name. The list then survives the inner end tag, so the outer end renders BIOS again
  // with Caption and Version.
  EXPECT_EQ(page,
            "<fieldset><legend>BIOS</legend><table><tr class=\"fieldheader\"><td>Caption</td></tr>"
            "<tr class=row_odd><td>Firmware 1.2</td></tr></table></fieldset>"
            "<fieldset><legend>BIOS</legend><table><tr class=\"fieldheader\"><td>Caption</td><td>Version</td></tr>"
            "<tr class=row_odd><td>Firmware 1.2</td><td>1.2</td></tr></table></fieldset>");
}

TEST_F(Renderer, FieldsAfterAnEndTagCarryIntoTheNextTable) {
  const std::string page = RenderReportTemplate(
      "<core.table name=\"BIOS\"></core.table><fields name=\"Version\" /></core.table>");
  // An empty BIOS table still gets a header row and one empty row per instance; Version is added
  // after the first end, and the second end tag, with no start tag, reuses key BIOS.
  EXPECT_EQ(page,
            "<fieldset><legend>BIOS</legend><table><tr class=\"fieldheader\"></tr><tr class=row_odd></tr></table></fieldset>"
            "<fieldset><legend>BIOS</legend><table><tr class=\"fieldheader\"><td>Version</td></tr>"
            "<tr class=row_odd><td>1.2</td></tr></table></fieldset>");
}

TEST_F(Renderer, FailingTableEndsThePageBeforeIt) {
  // Counts larger than the table: the CPU table cannot be produced, so neither it nor
  // anything after it reaches the page.
  Categories[ciProcessor].InstanceCount = 5;
  const std::string page = RenderReportTemplate(
      "<h1>Top</h1><core.table name=\"CPU\"><fields name=\"Name\" /></core.table><p>after</p>");
  EXPECT_EQ(page, "<h1>Top</h1>");
}

TEST_F(Renderer, FailingRegistryTableEndsThePage) {
  // The prepared inventory is told to fail reading uninstall entries, so the InstalledSoftware
  // table cannot be built and the page stops after "a".
  inventory.failUninstall = true;
  inventory.entries.push_back({"Editor", "1.0", "Someone", ""});
  EXPECT_EQ(RenderReportTemplate("a<core.table name=\"InstalledSoftware\"></core.table>b"), "a");
}

TEST_F(Renderer, WithoutLabelSourceLabelsReadEmpty) {
  // With no label source, every label variable resolves to empty text and the rest of the page
  // still renders.
  SetReportLabelSource(nullptr);
  EXPECT_EQ(RenderReportTemplate("[<%computer%>]"), "[]");
}

TEST_F(Renderer, VariableReadsLabelsAtRenderTime) {
  // The first render shows the fixture gives this label no caption; the second picks up the
  // caption set afterwards, so nothing is kept between renders.
  EXPECT_EQ(RenderReportTemplate("<%currentusername%>"), "");
  labels.captions[TReportLabel::TntLabelCurrentUsername] = "operator";
  EXPECT_EQ(RenderReportTemplate("<%currentusername%>"), "operator");
}

TEST_F(Renderer, LabelAndCategoryValuesAreEscapedInThePage) {
  labels.captions[TReportLabel::TntLabelComputerName] = "<b>host</b>";
  SetTable(ciProcess, {"Name"}, {{"<h1>INJECTED"}});
  // Inserted values have < and > escaped while the template's own <p> stays markup;
  // runningservices.name reads the ciProcess table.
  EXPECT_EQ(RenderReportTemplate("<p><%computer%>|<%runningservices.name%></p>"),
            "<p>&lt;b&gt;host&lt;/b&gt;|&lt;h1&gt;INJECTED</p>");
}

TEST(ResolveReportVariableKeys, EveryLabelKeyReadsItsLabel) {
  const std::pair<const char*, TReportLabel> keys[] = {
      {"computer", TReportLabel::TntLabelComputerName},
      {"ip", TReportLabel::TntLabelIP},
      {"currentusername", TReportLabel::TntLabelCurrentUsername},
      {"memory.noofram", TReportLabel::TntLabelHardwareMemoryNoOfRam},
      {"memory.totalsize", TReportLabel::TntLabelHardwareMemoryTotalSize},
      {"memory.memoryslots", TReportLabel::TntLabelHardwareMemorySlots},
      {"harddisk.noofharddisk", TReportLabel::TntLabelHardwareHarddiskNoOfHarddisk},
      {"harddisk.totalsize", TReportLabel::TntLabelHardwareHarddiskTotalSize},
      {"harddisk.usedspace", TReportLabel::TntLabelHardwareHarddiskUsedSpace},
      {"harddisk.freespace", TReportLabel::TntLabelHardwareHarddiskFreeSpace},
  };
  tallyvane::test_support::TPreparedLabels labels;
  int n = 0;
  // Each label gets its own caption (value0, value1 …), so a key that reads the wrong label shows
  // the wrong number.
  for (const auto& [key, label] : keys) labels.captions[label] = "value" + std::to_string(n++);
  SetReportLabelSource(&labels);
  n = 0;
  for (const auto& [key, label] : keys) {
    EXPECT_EQ(ResolveReportVariable(key), "value" + std::to_string(n)) << key;
    // Upper-case keys must resolve to the same captions as lower-case ones.
    EXPECT_EQ(ResolveReportVariable(ToUpperAscii(key)), "value" + std::to_string(n)) << key;
    ++n;
  }
  // Cleared so the global source no longer points at this test's local labels after it returns.
  SetReportLabelSource(nullptr);
}

TEST(TElementNodeRecord, HoldsAttributesAsNameEqualsValue) {
  const std::vector<xmlscan::TAttribute> attributes{{"name", "a=b"}, {"x", "y"}};
  const TElementNode node("", &attributes);
  EXPECT_EQ(node.Name, "");
  // Each attribute is stored as name=value; the value "a=b" stays whole after the first '='.
  EXPECT_EQ(node.Attributes, (std::vector<std::string>{"name=a=b", "x=y"}));
  // FirstAttributeValue gives the value of the first attribute by position, not of one called
  // "name".
  EXPECT_EQ(node.FirstAttributeValue(), "a=b");
  // A null attribute pointer gives an empty list, and FirstAttributeValue then returns empty text.
  const TElementNode empty("n", nullptr);
  EXPECT_TRUE(empty.Attributes.empty());
  EXPECT_EQ(empty.FirstAttributeValue(), "");
}

}  // namespace
}  // namespace tallyvane
