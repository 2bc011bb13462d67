// What the report window's Available data list offers and inserts, and the table snippet
// of the field chooser, derived from the category table and the label variables.
#include "core/report/available_data.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/report/report_labels.h"
#include "foundation/categories.h"

namespace tallyvane {
namespace {

// Pins the whole list and its order: the 43 captions that the Available data list shows.
TEST(AvailableData, TheFortyThreeItemsInOrder) {
  const std::vector<std::string> expected{
      "Computer", "IP", "Current User", "Window OS", "Installed Software", "Installed Packs", "Running Services",
      "Drivers", "BIOS", "CPU", "Cache Memory", "Memory No of Ram", "Memory Total Size", "Memory Slots", "Memory",
      "Harddisk No of Harddisk", "Harddisk Total Size", "Harddisk Used Space", "Harddisk Free Space", "Harddisk",
      "Logical Disk", "DVD/CD-Rom", "Floppy Drive", "Tape Drive", "Motherboard", "Monitor", "Display Card",
      "Sound Card", "Network Adapter", "Modem", "Keyboard", "Pointing Device", "Printer", "BUS", "System Slot",
      "1394 Controller", "IDE Controller", "USB Controller", "SCSI Controller", "PCMCIA Controller", "Serial Port",
      "Parallel Port", "Battery"};
  EXPECT_EQ(AvailableDataItems(), expected);
}

TEST(AvailableData, TwelveItemsInsertFixedTextAndTheOthersOpenTheChooser) {
  const std::pair<const char*, const char*> fixed[] = {
      {"Computer", "<%computer%>"},
      {"IP", "<%ip%>"},
      {"Current User", "<%currentusername%>"},
      {"Harddisk No of Harddisk", "<%harddisk.noofharddisk%>"},
      {"Harddisk Total Size", "<%harddisk.totalsize%>"},
      {"Harddisk Used Space", "<%harddisk.usedspace%>"},
      {"Harddisk Free Space", "<%harddisk.freespace%>"},
      {"Memory No of Ram", "<%memory.noofram%>"},
      {"Memory Total Size", "<%memory.totalsize%>"},
      {"Memory Slots", "<%memory.memoryslots%>"},
      {"Running Services", "<core.table name=\"RunningServices\"><fields name=\"Name\" /></core.table>"},
      {"Drivers", "<core.table name=\"Drivers\"><fields name=\"Name\" /></core.table>"},
  };
  // Collects the fixed items so the loop below can check every other item against the chooser
  // case.
  std::set<std::string> fixedItems;
  for (const auto& [item, text] : fixed) {
    // A value means the item inserts that text as it is; nullopt means the item opens the field
    // chooser instead.
    EXPECT_EQ(AvailableDataSnippet(item), std::optional<std::string>(text)) << item;
    fixedItems.insert(item);
  }
  int chooserItems = 0;
  for (const std::string& item : AvailableDataItems()) {
    if (fixedItems.count(item) != 0) continue;
    EXPECT_EQ(AvailableDataSnippet(item), std::nullopt) << item;
    ++chooserItems;
  }
  // 31 = 43 listed items minus the 12 with fixed text, so each item falls in exactly one group.
  EXPECT_EQ(chooserItems, 31);
  // Items are matched exactly.
  for (const char* item : {"computer", "drivers", "Memory Slots ", ""}) EXPECT_EQ(AvailableDataSnippet(item), std::nullopt);
}

// CategoryOfCaption maps a list caption to its category index and gives -1 when no caption
// matches.
TEST(AvailableData, CategoryOfCaptionComparesExactly) {
  EXPECT_EQ(CategoryOfCaption("Window OS"), ciOperatingSystem);
  EXPECT_EQ(CategoryOfCaption("DVD/CD-Rom"), ciCDROMDrive);
  EXPECT_EQ(CategoryOfCaption("Battery"), ciBattery);
  // Matching is exact, so a change of case or a trailing space fails, and "Computer" is an
  // Available data item with no category behind it.
  for (const char* caption : {"window os", "Battery ", "", "Computer"}) EXPECT_EQ(CategoryOfCaption(caption), -1);
}

// Fields are written in the given order, each as a self-closing fields element, with no line
// breaks.
TEST(AvailableData, CoreTableSnippetIsOneLine) {
  EXPECT_EQ(CoreTableSnippet("CPU", {"Name", "L2CacheSize"}),
            "<core.table name=\"CPU\"><fields name=\"Name\" /><fields name=\"L2CacheSize\" /></core.table>");
  // An empty field list or an empty name still gives the whole element, with nothing between its
  // tags.
  EXPECT_EQ(CoreTableSnippet("CPU", {}), "<core.table name=\"CPU\"></core.table>");
  EXPECT_EQ(CoreTableSnippet("", {}), "<core.table name=\"\"></core.table>");
}

TEST(ReportLabelVariables, EveryLabelOnceWithItsTag) {
  std::set<TReportLabel> labels;
  std::set<std::string> keys;
  for (const TReportLabelVariable& variable : ReportLabelVariables) {
    labels.insert(variable.Label);
    keys.insert(variable.Key);
    // A variable's tag is its key wrapped in <% and %>.
    EXPECT_EQ(ReportVariableTag(variable), std::string("<%") + variable.Key + "%>");
  }
  // The sets count distinct values, so ten different labels and ten different keys must appear.
  EXPECT_EQ(labels.size(), 10u);
  EXPECT_EQ(keys.size(), 10u);
}

}  // namespace
}  // namespace tallyvane
