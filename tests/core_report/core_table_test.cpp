/*
 * Checks how a core.table element becomes an HTML fieldset and how a single category value is
 * resolved. The tests fill inventory tables with SetTable, and the fixture's inventory member
 * supplies installed-software entries and driver names, before RenderCoreTable or
 * ResolveCategoryValue reads them. Keys and field names match without case, and values are decoded
 * by per-property rules and then HTML-escaped. Some categories filter rows, fix their cell order
 * or skip decoding. Data rows alternate row_odd and row_even over the rows actually written.
 */
#include "core/report/core_table.h"

#include <gtest/gtest.h>

#include <functional>

#include "report_test_support.h"

namespace tallyvane {
namespace {

using tallyvane::test_support::ReportTest;
using tallyvane::test_support::SetTable;

// Builds the expected output: the key as legend, a header row of field cells, then the data rows;
// data rows carry unquoted class attributes while the header's is quoted.
std::string Table(const std::string& legend, const std::string& header, const std::string& rows) {
  return "<fieldset><legend>" + legend + "</legend><table><tr class=\"fieldheader\">" + header + "</tr>" + rows +
         "</table></fieldset>";
}

class CoreTable : public ReportTest {};

// "cPu" finds the CPU table although the key differs in case, and the legend keeps "cPu" as
// written.
TEST_F(CoreTable, KeyInAnyCaseFindsCategoryAndLegendShowsKeyAsWritten) {
  SetTable(ciProcessor, {"Name"}, {{"Cpu One"}});
  EXPECT_EQ(RenderCoreTable("cPu", {"Name"}),
            Table("cPu", "<td>Name</td>", "<tr class=row_odd><td>Cpu One</td></tr>"));
}

TEST_F(CoreTable, FieldsMatchColumnsWithoutCaseInFieldOrderWithDuplicates) {
  SetTable(ciBIOS, {"Caption", "Version", "Manufacturer"}, {{"Firmware", "1.2", "Maker"}, {"Other", "2.0", "M2"}});
  // Each field finds its column without case and may repeat: Manufacturer, Caption, Version, then
  // Caption again; "Missing" gets a header cell but no data cell, so each row has four cells under
  // five headers.
  EXPECT_EQ(RenderCoreTable("BIOS", {"manufacturer", "CAPTION", "Missing", "Version", "caption"}),
            Table("BIOS", "<td>manufacturer</td><td>CAPTION</td><td>Missing</td><td>Version</td><td>caption</td>",
                  "<tr class=row_odd><td>Maker</td><td>Firmware</td><td>1.2</td><td>Firmware</td></tr>"
                  "<tr class=row_even><td>M2</td><td>Other</td><td>2.0</td><td>Other</td></tr>"));
}

TEST_F(CoreTable, EmptyFieldListGivesEmptyHeaderAndEmptyRows) {
  SetTable(ciBIOS, {"Caption"}, {{"A"}, {"B"}, {"C"}});
  // Three instances still give three rows, classed odd, even, odd, each with no cells.
  EXPECT_EQ(RenderCoreTable("BIOS", {}),
            Table("BIOS", "", "<tr class=row_odd></tr><tr class=row_even></tr><tr class=row_odd></tr>"));
}

TEST_F(CoreTable, UnknownKeyGivesHeaderOnly) {
  EXPECT_EQ(RenderCoreTable("NoSuchThing", {"Name", "Size"}),
            Table("NoSuchThing", "<td>Name</td><td>Size</td>", ""));
  // An unknown key has no table, and its value is empty whatever the property.
  EXPECT_EQ(ResolveCategoryValue("nosuchthing", "name"), "");
}

TEST_F(CoreTable, NeverCollectedCategoryGivesHeaderOnly) {
  // Printer is a known key, but no table was set for it here, so only the header appears.
  EXPECT_EQ(RenderCoreTable("Printer", {"Name"}), Table("Printer", "<td>Name</td>", ""));
  EXPECT_EQ(ResolveCategoryValue("printer", "name"), "");
}

TEST_F(CoreTable, ValuesGoThroughTheReportRulesOfThePropertyTable) {
  SetTable(ciProcessor, {"Architecture", "Availability", "Name"}, {{"9", "3", "x<b>y"}});
  // The spaces around the stored list " 3|4 " do not stop it from being decoded.
  SetTable(ciDiskDrive, {"Capabilities"}, {{" 3|4 "}});
  SetTable(ciVideoController, {"AcceleratorCapabilities", "Availability"}, {{"2|3", "3"}});
  // Field names in another case still find the decoder; list values are decoded with
  // "<br>", and the value's own markup is escaped.
  EXPECT_EQ(RenderCoreTable("CPU", {"architecture", "AVAILABILITY", "Name"}),
            Table("CPU", "<td>architecture</td><td>AVAILABILITY</td><td>Name</td>",
                  "<tr class=row_odd><td>x64</td><td>Running/Full Power</td><td>x&lt;b&gt;y</td></tr>"));
  EXPECT_EQ(RenderCoreTable("Harddisk", {"capabilities"}),
            Table("Harddisk", "<td>capabilities</td>",
                  "<tr class=row_odd><td>Random Access<br>Supports Writing</td></tr>"));
  // The video controller's accelerator list is shown as stored in reports.
  EXPECT_EQ(RenderCoreTable("DisplayCard", {"AcceleratorCapabilities", "Availability"}),
            Table("DisplayCard", "<td>AcceleratorCapabilities</td><td>Availability</td>",
                  "<tr class=row_odd><td>2|3</td><td>Running/Full Power</td></tr>"));
}

// Availability "3" stays "3" here, while the CPU table above decodes the same code to Running/Full
// Power.
TEST_F(CoreTable, RunningServicesAndMotherboardAreWrittenAsStored) {
  SetTable(ciProcess, {"Name", "Availability"}, {{"init", "3"}});
  SetTable(ciBaseBoard, {"Availability"}, {{"3"}});
  EXPECT_EQ(RenderCoreTable("RunningServices", {"Name", "Availability"}),
            Table("RunningServices", "<td>Name</td><td>Availability</td>",
                  "<tr class=row_odd><td>init</td><td>3</td></tr>"));
  EXPECT_EQ(RenderCoreTable("Motherboard", {"Availability"}),
            Table("Motherboard", "<td>Availability</td>", "<tr class=row_odd><td>3</td></tr>"));
}

// Inventory values are outside input: markup in any of them shows as text on the page and
// never becomes an element, while the "<br>" a list decoder puts between items stays.
struct EscapeCase {
  const char* name;
  // Fills the inventory before rendering; the lambdas either call SetTable or set the fixture's
  // inventory fields.
  std::function<void(tallyvane::test_support::TPreparedInventory&)> prepare;
  std::string key;
  std::vector<std::string> fields;
  std::string cells;  // the data rows expected
};

// Lets gtest print a failing parameter by its case name rather than as raw bytes.
void PrintTo(const EscapeCase& c, std::ostream* os) { *os << c.name; }

class CoreTableEscaping : public ReportTest, public ::testing::WithParamInterface<EscapeCase> {};

TEST_P(CoreTableEscaping, ValueMarkupIsTextNotElement) {
  GetParam().prepare(inventory);
  const std::string html = RenderCoreTable(GetParam().key, GetParam().fields);
  // Checked separately so that a surviving raw tag is reported together with the full output.
  EXPECT_EQ(html.find("<h1"), std::string::npos) << html;
  EXPECT_EQ(html.find("<script"), std::string::npos) << html;
  std::string header;
  for (const std::string& field : GetParam().fields) header += "<td>" + field + "</td>";
  EXPECT_EQ(html, Table(GetParam().key, header, GetParam().cells));
}

INSTANTIATE_TEST_SUITE_P(
    Values, CoreTableEscaping,
    ::testing::Values(
        EscapeCase{"Process",
                   [](auto&) { SetTable(ciProcess, {"Name"}, {{"<h1>INJECTED"}}); },
                   "RunningServices",
                   {"Name"},
                   "<tr class=row_odd><td>&lt;h1&gt;INJECTED</td></tr>"},
        EscapeCase{"Package",
                   [](auto& inventory) {
                     // The four fields are name, version, publisher and release type; &, double
                     // quotes and single quotes are escaped as well.
                     inventory.entries = {{"<script>alert(1)</script>", "1.0 & up", "A \"B\" 'C'", ""}};
                   },
                   "InstalledSoftware",
                   {"DisplayName", "DisplayVersion", "Publisher"},
                   "<tr class=row_odd><td>&lt;script&gt;alert(1)&lt;/script&gt;</td><td>1.0 &amp; up</td>"
                   "<td>A &quot;B&quot; &#39;C&#39;</td></tr>"},
        EscapeCase{"Driver",
                   [](auto& inventory) { inventory.drivers = {"<h1>drv"}; },
                   "Drivers",
                   {"Name"},
                   "<tr class=row_even><td>&lt;h1&gt;drv</td></tr>"},
        EscapeCase{"Printer",
                   [](auto&) { SetTable(ciPrinter, {"Name"}, {{"<img src=x onerror=alert(1)>"}}); },
                   "Printer",
                   {"Name"},
                   "<tr class=row_odd><td>&lt;img src=x onerror=alert(1)&gt;</td></tr>"},
        // An item the list decoder does not know decodes to nothing: no markup gets through.
        EscapeCase{"UndecodedListItems",
                   [](auto&) { SetTable(ciDiskDrive, {"Capabilities"}, {{"3|<b>|4"}}); },
                   "Harddisk",
                   {"Capabilities"},
                   "<tr class=row_odd><td>Random Access<br><br>Supports Writing</td></tr>"},
        // A single-value decoder leaves an unknown code as stored: escaped too.
        EscapeCase{"UndecodedSingleValue",
                   [](auto&) { SetTable(ciProcessor, {"Architecture"}, {{"<i>9"}}); },
                   "CPU",
                   {"Architecture"},
                   "<tr class=row_odd><td>&lt;i&gt;9</td></tr>"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(CoreTable, SingleValuesAreEscapedLikeCells) {
  SetTable(ciProcess, {"Name"}, {{"<h1>INJECTED"}});
  // The single value goes through the same escaping as a table cell.
  EXPECT_EQ(ResolveCategoryValue("runningservices", "name"), "&lt;h1&gt;INJECTED");
}

TEST_F(CoreTable, LogicalDiskListsOnlyFixedDisksNumberingWrittenRows) {
  SetTable(ciLogicalDisk, {"Name", "MediaType"},
           {{"/media/cd", "11"}, {"/", "12"}, {"/net", "NULL"}, {"/home", "12"}, {"/odd", " 12"}});
  // Only rows whose MediaType is exactly "12" pass, decoded as Fixed hard disk media; "11", "NULL"
  // and " 12" are dropped, and row classes count only written rows, so /home is row_even.
  EXPECT_EQ(RenderCoreTable("LogicalDisk", {"Name", "MediaType"}),
            Table("LogicalDisk", "<td>Name</td><td>MediaType</td>",
                  "<tr class=row_odd><td>/</td><td>Fixed hard disk media</td></tr>"
                  "<tr class=row_even><td>/home</td><td>Fixed hard disk media</td></tr>"));
  // The value variable takes the first instance whatever its media type.
  EXPECT_EQ(ResolveCategoryValue("logicaldisk", "name"), "/media/cd");
}

TEST_F(CoreTable, LogicalDiskFilterNeedsTheExactColumnName) {
  SetTable(ciLogicalDisk, {"Name", "mediatype"}, {{"/", "12"}});
  // The filter looks for the column named exactly MediaType; "mediatype" does not match, so every
  // row is dropped, even though the field list never asks for that column.
  EXPECT_EQ(RenderCoreTable("LogicalDisk", {"Name"}), Table("LogicalDisk", "<td>Name</td>", ""));
}

TEST_F(CoreTable, NetworkAdapterSkipsNullStatusWithoutAdvancingRowClasses) {
  SetTable(ciNetworkAdapter, {"Name", "NetConnectionStatus"},
           {{"lo", "NULL"}, {"eth0", "2"}, {"wlan0", "NULL"}, {"eth1", "0"}, {"eth2", "null"}});
  // Only the exact text "NULL" is skipped: lo and wlan0 are left out, eth2's lowercase "null"
  // stays and prints unchanged, and the classes run odd, even, odd over the three written rows.
  EXPECT_EQ(RenderCoreTable("networkadapter", {"Name", "NetConnectionStatus"}),
            Table("networkadapter", "<td>Name</td><td>NetConnectionStatus</td>",
                  "<tr class=row_odd><td>eth0</td><td>Connected</td></tr>"
                  "<tr class=row_even><td>eth1</td><td>Disconnected</td></tr>"
                  "<tr class=row_odd><td>eth2</td><td>null</td></tr>"));
  // The value ignores the filter and takes the first instance, lo.
  EXPECT_EQ(ResolveCategoryValue("networkadapter", "name"), "lo");
}

TEST_F(CoreTable, WindowOsWritesAnEmptyCellForAValueItCannotRead) {
  SetTable(ciOperatingSystem, {"Caption", "Version"}, {{"Debian", "12"}});
  // Removes the row's last cell, Version, so the row is shorter than its column list.
  Categories[ciOperatingSystem].Results[1].pop_back();  // the row lacks its Version
  EXPECT_EQ(RenderCoreTable("WindowOS", {"Version", "Caption"}),
            Table("WindowOS", "<td>Version</td><td>Caption</td>",
                  "<tr class=row_odd><td></td><td>Debian</td></tr>"));
}

TEST_F(CoreTable, OtherCategoriesFailWholeWhenTheTableIsSmallerThanItsCounts) {
  SetTable(ciBIOS, {"Caption", "Version"}, {{"Firmware", "1.2"}});
  Categories[ciBIOS].Results[1].pop_back();
  // A row one cell short fails the whole table here, rather than leaving an empty cell as Window
  // OS does.
  EXPECT_THROW(RenderCoreTable("BIOS", {"Version"}), std::exception);
  // Three instances over one stored row also fail, even for a column that is present.
  Categories[ciBIOS].InstanceCount = 3;
  EXPECT_THROW(RenderCoreTable("BIOS", {"Caption"}), std::exception);
  // The single value never fails: it gives the empty text instead.
  EXPECT_EQ(ResolveCategoryValue("bios", "version"), "");
  EXPECT_EQ(ResolveCategoryValue("bios", "caption"), "Firmware");
}

TEST_F(CoreTable, InstalledSoftwareCellsInFixedOrderWhateverTheFieldOrder) {
  inventory.entries = {
      {"Editor", "2.1", "Example Tools", ""},
      {"", "1.0", "Nobody", ""},                                         // no name: nowhere
      {"Security Update for Thing", "1", "Microsoft Corporation", ""},  // an update
      {"Viewer", "", "", ""},
  };
  // Cells are always the entry's name, then its publisher, whatever the fields ask for: two cells
  // under four headers. The nameless entry and the Microsoft security update are left out, and a
  // missing publisher gives an empty cell.
  EXPECT_EQ(RenderCoreTable("InstalledSoftware", {"Publisher", "Other", "DisplayName", "displayname"}),
            Table("InstalledSoftware", "<td>Publisher</td><td>Other</td><td>DisplayName</td><td>displayname</td>",
                  "<tr class=row_odd><td>Editor</td><td>Example Tools</td></tr>"
                  "<tr class=row_even><td>Viewer</td><td></td></tr>"));
  EXPECT_EQ(RenderCoreTable("InstalledSoftware", {}),
            Table("InstalledSoftware", "", "<tr class=row_odd></tr><tr class=row_even></tr>"));
  // Each RenderCoreTable call reads the entries once: two tables, two reads.
  EXPECT_EQ(inventory.uninstallReads, 2) << "read anew for every table";
}

TEST_F(CoreTable, InstalledPacksListUpdatesByTheUpdateRule) {
  inventory.entries = {
      {"Hotfix for A", "1", "Microsoft Corporation", ""},
      {"hotfix for B", "1", "Microsoft Corporation", ""},        // lower case: software
      {"Tool", "3", "Microsoft Corporation", "Security Update"},  // release type
      {"Service Pack 2", "2", "Microsoft Corporation ", ""},      // publisher differs
      {"Security Update X", "4", "microsoft corporation", ""},    // publisher case differs
  };
  // Packs are entries whose publisher is exactly "Microsoft Corporation" and whose name passes a
  // case-sensitive check ("Hotfix for A" passes, "hotfix for B" does not) or whose release type is
  // "Security Update"; cells are name, then version, whatever the field order.
  EXPECT_EQ(RenderCoreTable("InstalledPacks", {"DisplayVersion", "DisplayName"}),
            Table("InstalledPacks", "<td>DisplayVersion</td><td>DisplayName</td>",
                  "<tr class=row_odd><td>Hotfix for A</td><td>1</td></tr>"
                  "<tr class=row_even><td>Tool</td><td>3</td></tr>"));
  // Neither entry-backed list gives a single value, even when entries are present.
  EXPECT_EQ(ResolveCategoryValue("installedpacks", "displayname"), "");
  EXPECT_EQ(ResolveCategoryValue("installedsoftware", "displayname"), "");
}

TEST_F(CoreTable, RegistryReadFailureFailsTheTable) {
  inventory.failUninstall = true;
  // A failed uninstall read does not become an empty table; the render throws.
  EXPECT_THROW(RenderCoreTable("InstalledSoftware", {"DisplayName"}), std::exception);
}

TEST_F(CoreTable, DriverRowsStartEvenWithOneCellWhateverTheFields) {
  inventory.drivers = {"ext4", "nvme", "snd_hda_intel"};
  const std::string rows =
      "<tr class=row_even><td>ext4</td></tr><tr class=row_odd><td>nvme</td></tr>"
      "<tr class=row_even><td>snd_hda_intel</td></tr>";
  // Driver rows start at row_even and hold one cell, the driver name, however many fields the
  // header lists.
  EXPECT_EQ(RenderCoreTable("Drivers", {"Name"}), Table("Drivers", "<td>Name</td>", rows));
  EXPECT_EQ(RenderCoreTable("drivers", {}), Table("drivers", "", rows));
  EXPECT_EQ(RenderCoreTable("Drivers", {"State", "Path"}), Table("Drivers", "<td>State</td><td>Path</td>", rows));
  // Drivers give no single value.
  EXPECT_EQ(ResolveCategoryValue("drivers", "name"), "");
}

TEST_F(CoreTable, CategoryValueOfFirstInstanceFormatted) {
  SetTable(ciProcessor, {"Name", "Architecture"}, {{"Cpu One", "0"}, {"Cpu Two", "9"}});
  EXPECT_EQ(ResolveCategoryValue("cpu", "name"), "Cpu One");
  EXPECT_EQ(ResolveCategoryValue("CPU", "NAME"), "Cpu One");
  // Decoding applies to the value as well: architecture code 0 becomes x86.
  EXPECT_EQ(ResolveCategoryValue("cpu", "architecture"), "x86");
  EXPECT_EQ(ResolveCategoryValue("cpu", "missing"), "");
  // An unknown or empty property gives the empty text.
  EXPECT_EQ(ResolveCategoryValue("cpu", ""), "");
}

TEST_F(CoreTable, CategoryValueWithDotsInThePropertyName) {
  SetTable(ciBIOS, {"a.b"}, {{"dotted"}});
  // "a.b" is taken as one property name and is not split at the dot.
  EXPECT_EQ(ResolveCategoryValue("bios", "a.b"), "dotted");
}

}  // namespace
}  // namespace tallyvane
