// The field names the report designer's field chooser lists for each category.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/categories.h"
#include "foundation/classes/class_declarations.h"

namespace tallyvane {
namespace {

using Fields = std::vector<std::string_view>;

// One expected list length, keyed by a category index; the table below has 31 of these rows.
struct ListLength {
  int category;
  std::size_t fields;
};

// The length of each category's list.
const ListLength listLengths[] = {
    {ciOperatingSystem, 65}, {ciSoftware, 3}, {ciPack, 3}, {ciBIOS, 27}, {ciProcessor, 48},
    {ciCacheMemory, 46}, {ciPhysicalMemory, 30}, {ciDiskDrive, 51}, {ciLogicalDisk, 40},
    {ciCDROMDrive, 49}, {ciFloppyDrive, 30}, {ciTapeDrive, 40}, {ciBaseBoard, 29},
    {ciDesktopMonitor, 28}, {ciVideoController, 59}, {ciSoundDevice, 23},
    {ciNetworkAdapter, 40}, {ciPOTSModem, 79}, {ciKeyboard, 23}, {ciPointingDevice, 33},
    {ciPrinter, 86}, {ciBus, 21}, {ciSystemSlot, 31}, {ci1394Controller, 23},
    {ciIDEController, 23}, {ciUSBController, 23}, {ciSCSIController, 31},
    {ciPCMCIAController, 23}, {ciSerialPort, 47}, {ciParallelPort, 26}, {ciBattery, 33},
};

// Checks each listed category's length and adds them up to 1113 rows. Only 499 names are distinct,
// since names such as Caption recur across categories. Every category absent from listLengths, and
// the indexes -1 and CategoryCount just outside the valid range, must give an empty list.
TEST(FieldChooser, ThirtyOneListsOf1113Rows) {
  std::size_t total = 0;
  std::set<std::string_view> distinct;
  std::set<int> listed;
  for (const ListLength& entry : listLengths) {
    // Tags any failure inside this iteration with the category's caption.
    SCOPED_TRACE(CategoryDefinitions[static_cast<std::size_t>(entry.category)].Caption);
    const Fields fields = FieldChooserFields(entry.category);
    EXPECT_EQ(fields.size(), entry.fields);
    total += fields.size();
    // The set keeps each name once across all categories, so repeats do not raise the distinct
    // count.
    distinct.insert(fields.begin(), fields.end());
    listed.insert(entry.category);
  }
  // Pins the table's own size, so a dropped or duplicated row fails here rather than only shifting
  // the sums.
  EXPECT_EQ(std::size(listLengths), 31u);
  EXPECT_EQ(total, 1113u);
  EXPECT_EQ(distinct.size(), 499u);
  // Running Services and Drivers are not offered.
  for (int i = 0; i < CategoryCount; ++i) {
    // Only categories missing from listLengths are checked here; the listed ones were checked
    // above.
    if (listed.count(i) == 0) {
      EXPECT_TRUE(FieldChooserFields(i).empty()) << CategoryDefinitions[static_cast<std::size_t>(i)].Caption;
    }
  }
  EXPECT_TRUE(FieldChooserFields(ciProcess).empty());
  EXPECT_TRUE(FieldChooserFields(ciDriver).empty());
  // Indexes outside 0 to CategoryCount-1 also give an empty list rather than failing.
  EXPECT_TRUE(FieldChooserFields(-1).empty());
  EXPECT_TRUE(FieldChooserFields(CategoryCount).empty());
}

// Cache memory is left out of the schema-order test below, so its list is fixed here name by name;
// the names run in alphabetical order.
TEST(FieldChooser, CacheMemoryKeepsItsFortySixFields) {
  const Fields expected = {
      "Caption", "ConfigManagerErrorCode", "ConfigManagerUserConfig", "CorrectableError",
      "CreationClassName", "CurrentSRAM", "Description", "DeviceID", "EndingAddress",
      "ErrorAccess", "ErrorAddress", "ErrorCleared", "ErrorCorrectType", "ErrorData",
      "ErrorDataOrder", "ErrorDescription", "ErrorInfo", "ErrorMethodology", "ErrorResolution",
      "ErrorTime", "ErrorTransferSize", "FlushTimer", "InstallDate", "InstalledSize",
      "LastErrorCode", "Level", "LineSize", "Location", "MaxCacheSize", "Name",
      "NumberOfBlocks", "OtherErrorDescription", "PNPDeviceID", "PowerManagementCapabilities",
      "PowerManagementSupported", "Purpose", "ReadPolicy", "ReplacementPolicy",
      "StartingAddress", "Status", "StatusInfo", "SupportedSRAM", "SystemCreationClassName",
      "SystemLevelAddress", "SystemName", "WritePolicy"};
  EXPECT_EQ(FieldChooserFields(ciCacheMemory), expected);
}

// For each WMI-sourced category except processes and cache memory, the chooser list must equal the
// Name of every ColumnDeclaration in the class's Properties, in declaration order.
TEST(FieldChooser, OtherWmiCategoriesListTheirColumnsInSchemaOrder) {
  for (int i = 0; i < CategoryCount; ++i) {
    const CategoryDefinition& category = CategoryDefinitions[static_cast<std::size_t>(i)];
    if (category.source != CategorySource::Wmi || i == ciProcess || i == ciCacheMemory) continue;
    SCOPED_TRACE(category.Caption);
    const ClassDeclaration* decl = ClassOfCategory(i);
    // A WMI category without a class declaration ends the whole test, because ASSERT returns from
    // the test body.
    ASSERT_NE(decl, nullptr);
    Fields columns;
    for (const ColumnDeclaration& column : decl->Properties) columns.push_back(column.Name);
    EXPECT_EQ(FieldChooserFields(i), columns);
  }
}

// The printer list offers WinPublished and not Published. Software and Pack share the same three
// registry fields.
TEST(FieldChooser, SpotChecks) {
  const Fields printer = FieldChooserFields(ciPrinter);
  EXPECT_NE(std::find(printer.begin(), printer.end(), "WinPublished"), printer.end());
  EXPECT_EQ(std::find(printer.begin(), printer.end(), "Published"), printer.end());
  EXPECT_EQ(FieldChooserFields(ciBattery).size(), 33u);
  EXPECT_EQ(FieldChooserFields(ciPOTSModem).size(), 79u);
  const Fields os = FieldChooserFields(ciOperatingSystem);
  // The ASSERT keeps front() and back() from running on an empty vector.
  ASSERT_EQ(os.size(), 65u);
  EXPECT_EQ(os.front(), "BootDevice");
  EXPECT_EQ(os.back(), "WindowsDirectory");
  const Fields registryFields = {"DisplayName", "DisplayVersion", "Publisher"};
  EXPECT_EQ(FieldChooserFields(ciSoftware), registryFields);
  EXPECT_EQ(FieldChooserFields(ciPack), registryFields);
}

}  // namespace
}  // namespace tallyvane
