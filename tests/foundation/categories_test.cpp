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
}

TEST(Categories, NamedReferencesPointIntoTheTable) {
  Categories.Reset();
  ResultsProcessor = {{"Instance", "Name"}, {"1", "cpu"}};
  InstanceCountDiskDrive = 3;
  PropertyCount1394Controller = -1;
  CategoryBattery.Show = true;
  EXPECT_EQ(Categories[ciProcessor].Results.size(), 2u);
  EXPECT_EQ(Categories[ciDiskDrive].InstanceCount, 3);
  EXPECT_EQ(Categories[ci1394Controller].PropertyCount, -1);
  EXPECT_TRUE(Categories[ciBattery].Record.Show);
  Categories.Reset();
  EXPECT_TRUE(ResultsProcessor.empty());
  EXPECT_EQ(InstanceCountDiskDrive, 0);
  EXPECT_FALSE(CategoryBattery.Show);
  EXPECT_TRUE(CategoryOperatingSystem.Caption.empty());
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
  CategoryOperatingSystem.Caption = "Window OS";
  ResultsOperatingSystem = {{"Instance", "Caption"}, {"1", "Linux"}};
  ResultsBattery = {{"Instance"}};
  InstanceCountOperatingSystem = 1;
  PropertyCountOperatingSystem = 1;
  std::string logged;
  Hooks().WriteLog = [&](const std::string& m, int) { logged = m; };
  FreeResultTables();
  Hooks().WriteLog = nullptr;
  EXPECT_TRUE(ResultsOperatingSystem.empty());
  EXPECT_TRUE(ResultsBattery.empty());
  EXPECT_EQ(InstanceCountOperatingSystem, 1);
  EXPECT_EQ(PropertyCountOperatingSystem, 1);
  EXPECT_EQ(CategoryOperatingSystem.Caption, "Window OS");
  EXPECT_TRUE(logged.empty());
  Categories.Reset();
}

}  // namespace
}  // namespace tallyvane
