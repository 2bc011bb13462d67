#include "foundation/categories.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "foundation/messages.h"
#include "foundation/user_hooks.h"

namespace tallyvane {
namespace {

TEST(Categories, TableOrderAndTexts) {
  struct Row {
    int index;
    const char* caption;
    const char* key;
    const char* recordType;
  };
  const Row rows[] = {
      {ciOperatingSystem, "Window OS", "WindowOS", "Win32_OperatingSystem"},
      {ciSoftware, "Installed Software", "InstalledSoftware", "Win32_Software"},
      {ciDriver, "Drivers", "Drivers", "Win32_Driver"},
      {ciCDROMDrive, "DVD/CD-Rom", "DVDCD_Rom", "Win32_CDROMDrive"},
      {ciBus, "BUS", "BUS", "Win32_Bus"},
      {ci1394Controller, "1394 Controller", "1394Controller", "Win32_1394Controller"},
      {ciBattery, "Battery", "Battery", "Win32_Battery"},
  };
  for (const auto& row : rows) {
    const auto& def = CategoryDefinitions[static_cast<std::size_t>(row.index)];
    EXPECT_EQ(def.number, row.index + 1);
    EXPECT_STREQ(def.Caption, row.caption);
    EXPECT_STREQ(def.Key, row.key);
    EXPECT_STREQ(def.RecordType, row.recordType);
  }
  for (int i = 0; i < CategoryCount; ++i) EXPECT_EQ(CategoryDefinitions[static_cast<std::size_t>(i)].number, i + 1);
}

TEST(Categories, DefaultShowIsOnForFourteenCategories) {
  std::set<int> shown;
  for (const auto& def : CategoryDefinitions) {
    if (def.defaultShow) shown.insert(def.number);
  }
  EXPECT_EQ(shown, (std::set<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 12, 15, 16, 19}));
}

TEST(Categories, TablesAndCountsBySource) {
  int tables = 0, counted = 0;
  for (const auto& def : CategoryDefinitions) {
    tables += def.HasResultTable();
    counted += def.HasCounts();
  }
  EXPECT_EQ(tables, 32);
  EXPECT_EQ(counted, 30);
  EXPECT_FALSE(CategoryDefinitions[ciDriver].HasResultTable());
  EXPECT_TRUE(CategoryDefinitions[ciSoftware].HasResultTable());
  EXPECT_FALSE(CategoryDefinitions[ciSoftware].HasCounts());
  EXPECT_FALSE(CategoryDefinitions[ciPack].HasCounts());
}

TEST(Categories, ClassNameListSkipsDrivers) {
  ASSERT_EQ(Win32ClassNames.size(), 32u);
  EXPECT_EQ(Win32ClassNames.front(), "Win32_OperatingSystem");
  EXPECT_EQ(Win32ClassNames[4], "Win32_BIOS");
  EXPECT_EQ(Win32ClassNames.back(), "Win32_Battery");
  for (auto name : Win32ClassNames) EXPECT_NE(name, "Win32_Driver");
  // The record types in table order, the driver list's skipped.
  std::size_t next = 0;
  for (const CategoryDefinition& definition : CategoryDefinitions) {
    if (definition.source == CategorySource::DriverList) continue;
    ASSERT_LT(next, Win32ClassNames.size());
    EXPECT_EQ(Win32ClassNames[next++], definition.RecordType);
  }
  EXPECT_EQ(next, Win32ClassNames.size());
}

TEST(Categories, PositionsFollowTheTable) {
  EXPECT_EQ(CategoryCount, 33);
  EXPECT_EQ(ciOperatingSystem, 0);
  EXPECT_EQ(ciCacheMemory, 7);
  EXPECT_EQ(ci1394Controller, 25);
  EXPECT_EQ(ciBattery, CategoryCount - 1);
  EXPECT_STREQ(CategoryDefinitions[ciPrinter].Caption, "Printer");
  EXPECT_EQ(CategoryDefinitions[ciSoftware].source, CategorySource::Registry);
  EXPECT_EQ(CategoryDefinitions[ciDriver].source, CategorySource::DriverList);
  EXPECT_EQ(CategoryDefinitions[ciProcess].source, CategorySource::Wmi);
}

TEST(Categories, ResetEmptiesEveryPart) {
  Categories.Reset();
  Categories[ciProcessor].Results = {{"Instance", "Name"}, {"1", "cpu"}};
  Categories[ciDiskDrive].InstanceCount = 3;
  Categories[ci1394Controller].PropertyCount = -1;
  Categories[ciBattery].Record.Show = true;
  Categories[ciOperatingSystem].Record.Caption = "Window OS";
  EXPECT_EQ(Categories[ciProcessor].Results.size(), 2u);
  EXPECT_EQ(Categories[ciDiskDrive].InstanceCount, 3);
  EXPECT_EQ(Categories[ci1394Controller].PropertyCount, -1);
  EXPECT_TRUE(Categories[ciBattery].Record.Show);
  Categories.Reset();
  EXPECT_TRUE(Categories[ciProcessor].Results.empty());
  EXPECT_EQ(Categories[ciDiskDrive].InstanceCount, 0);
  EXPECT_EQ(Categories[ci1394Controller].PropertyCount, 0);
  EXPECT_FALSE(Categories[ciBattery].Record.Show);
  EXPECT_TRUE(Categories[ciOperatingSystem].Record.Caption.empty());
}

TEST(Categories, FindByKeyIgnoresCaseAndNeedsLoadedKeys) {
  Categories.Reset();
  EXPECT_EQ(Categories.FindByKey("cpu"), -1);
  for (int i = 0; i < CategoryCount; ++i) {
    Categories[i].Record.Key = CategoryDefinitions[static_cast<std::size_t>(i)].Key;
  }
  EXPECT_EQ(Categories.FindByKey("cpu"), ciProcessor);
  EXPECT_EQ(Categories.FindByKey("DVDCD_ROM"), ciCDROMDrive);
  EXPECT_EQ(Categories.FindByKey("nothing"), -1);
  EXPECT_EQ(TCategoryTable::FindByRecordType("Win32_Battery"), ciBattery);
  EXPECT_EQ(TCategoryTable::FindByRecordType("win32_battery"), -1);
  Categories.Reset();
}

TEST(Categories, FreeResultTablesEmptiesTablesOnly) {
  Categories.Reset();
  TCategoryState& os = Categories[ciOperatingSystem];
  os.Record.Caption = "Window OS";
  os.Results = {{"Instance", "Caption"}, {"1", "Linux"}};
  Categories[ciBattery].Results = {{"Instance"}};
  os.InstanceCount = 1;
  os.PropertyCount = 1;
  std::string logged;
  Hooks().WriteLog = [&](const std::string& m, int) { logged = m; };
  FreeResultTables();
  Hooks().WriteLog = nullptr;
  EXPECT_TRUE(os.Results.empty());
  EXPECT_TRUE(Categories[ciBattery].Results.empty());
  EXPECT_EQ(os.InstanceCount, 1);
  EXPECT_EQ(os.PropertyCount, 1);
  EXPECT_EQ(os.Record.Caption, "Window OS");
  EXPECT_TRUE(logged.empty());
  Categories.Reset();
}

}  // namespace
}  // namespace tallyvane
