/*
 * Checks how ApplyInventoryTotals turns the memory, disk drive, logical disk and operating system
 * tables held in Categories into the slot count, memory total, disk size and free-space fields of
 * TInventoryTotals. It also tests the helpers OperatingSystemMemoryBytes, ApplyLogicalDiskTotals
 * and TryParseInt64 directly. Each fixture test fills the shared Categories table with
 * FillCategory, applies the totals and compares fields. In these tables a NULL, malformed or
 * missing cell adds nothing, a PropertyCount of -1 marks a failed query, and 0 marks a successful
 * query that found no instance.
 */
#include "core/day_document/inventory_totals.h"

#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <vector>

#include "core/day_document/day_document.h"  // the service's summary, which carries the totals
#include "tests/day_document/test_support.h"

namespace tallyvane {
namespace {

using tallyvane::test_support::FillCategory;

class InventoryTotalsTest : public ::testing::Test {
 protected:
  // Categories is global state that every test touches, so it is cleared on both sides and no
  // table leaks into the next test.
  void SetUp() override { Categories.Reset(); }
  void TearDown() override { Categories.Reset(); }
};

TEST_F(InventoryTotalsTest, FlashAndRomModulesAreNotRam) {
  // Only the rows of types 21 and 24 count, so there are 2 slots and the total is 2147483648 +
  // 4294967296 = 6442450944; the rows of types 11, 10 and 14 add neither a slot nor capacity.
  FillCategory(ciPhysicalMemory, {"Capacity", "Name", "MemoryType"},
               {{"1048576", "Flash", "11"}, {"2147483648", "DIMM 0", "21"}, {"4096", "ROM", "10"},
                {"8192", "Flash2", "14"}, {"4294967296", "DIMM 1", "24"}});
  TInventoryTotals totals;
  ApplyInventoryTotals(Categories, totals);
  EXPECT_EQ(totals.PhysicalUsedSlots, 2);
  EXPECT_EQ(totals.PhysicalTotalMemory, 2147483648LL + 4294967296LL);
}

TEST_F(InventoryTotalsTest, NullMemoryTypeCountsAndNullCapacityAddsNothing) {
  // All three rows count as slots, including the NULL type and types 0 and 20; only the first
  // Capacity parses, since NULL and 12abc fail TryParseInt64, so the total stays 1073741824.
  FillCategory(ciPhysicalMemory, {"Capacity", "MemoryType"},
               {{"1073741824", "NULL"}, {"NULL", "0"}, {"12abc", "20"}});
  TInventoryTotals totals;
  ApplyInventoryTotals(Categories, totals);
  EXPECT_EQ(totals.PhysicalUsedSlots, 3);
  EXPECT_EQ(totals.PhysicalTotalMemory, 1073741824LL);
}

TEST_F(InventoryTotalsTest, FailedQueriesKeepTheEarlierTotalsButNotTheModuleCount) {
  // The aggregate order is slots, memory, disk size, free space, as the checks below pair them.
  TInventoryTotals totals{4, 8589934592LL, 500107862016LL, 1000};
  // With -1 on all three queries, the slot count still drops to 0 while memory, disk size and free
  // space keep their earlier values.
  Categories[ciPhysicalMemory].PropertyCount = -1;
  Categories[ciDiskDrive].PropertyCount = -1;
  Categories[ciLogicalDisk].PropertyCount = -1;
  ApplyInventoryTotals(Categories, totals);
  EXPECT_EQ(totals.PhysicalUsedSlots, 0);
  EXPECT_EQ(totals.PhysicalTotalMemory, 8589934592LL);
  EXPECT_EQ(totals.HarddiskSpace, 500107862016LL);
  EXPECT_EQ(totals.HarddiskFreeSpace, 1000);
}

TEST_F(InventoryTotalsTest, QueriesWithoutInstancesGiveZeroDiskTotals) {
  TInventoryTotals totals{4, 8589934592LL, 500107862016LL, 1000};
  ApplyInventoryTotals(Categories, totals);  // property counts 0: successful, nothing found
  EXPECT_EQ(totals.PhysicalUsedSlots, 0);
  EXPECT_EQ(totals.PhysicalTotalMemory, 8589934592LL);  // only a query with properties sets it
  // Unlike a failed query, a successful query with no rows resets both disk totals to 0.
  EXPECT_EQ(totals.HarddiskSpace, 0);
  EXPECT_EQ(totals.HarddiskFreeSpace, 0);
}

// Firmware without memory devices: the memory query succeeds with no instance, and the
// memory the system sees (TotalVisibleMemorySize, kilobytes) is the total.
TEST_F(InventoryTotalsTest, NoMemoryDeviceTakesTheSystemsMemory) {
  struct Case {
    const char* Name;
    int MemoryProperties;                    // 0: no instance; -1: failed
    std::vector<std::vector<std::string>> Os;  // TotalVisibleMemorySize rows; empty: no instance
    std::int64_t Expected;
  };
  // Traced: 24682156 KB * 1024 = 25274527744 bytes; with two system rows only the first, 1000, is
  // used; NULL, 0 or no row leaves the marker 777; a failed memory query never takes the system
  // value at all.
  const Case cases[] = {
      {"no module, system says 24 GB", 0, {{"24682156"}}, 24682156LL * 1024},
      {"no module, first system instance", 0, {{"1000"}, {"2000"}}, 1000LL * 1024},
      {"no module, system value null: kept", 0, {{"NULL"}}, 777},
      {"no module, system value 0: kept", 0, {{"0"}}, 777},
      {"no module, system query found nothing: kept", 0, {}, 777},
      {"failed memory query: kept whatever the system says", -1, {{"24682156"}}, 777},
  };
  for (const Case& c : cases) {
    // Reset for each case, since the fixture resets only once per test.
    Categories.Reset();
    Categories[ciPhysicalMemory].PropertyCount = c.MemoryProperties;
    // An empty Os leaves the operating system category as reset, a successful query with no
    // instance.
    if (!c.Os.empty()) FillCategory(ciOperatingSystem, {"TotalVisibleMemorySize"}, c.Os);
    // 777 marks whether the memory total was kept, and the 3 slots show that the count is reset in
    // every case.
    TInventoryTotals totals{3, 777, 0, 0};
    ApplyInventoryTotals(Categories, totals);
    EXPECT_EQ(totals.PhysicalTotalMemory, c.Expected) << c.Name;
    EXPECT_EQ(totals.PhysicalUsedSlots, 0) << c.Name;
  }
}

TEST_F(InventoryTotalsTest, ListedModulesWinOverTheSystemsMemory) {
  FillCategory(ciPhysicalMemory, {"Capacity", "MemoryType"}, {{"2147483648", "24"}});
  FillCategory(ciOperatingSystem, {"Caption", "TotalVisibleMemorySize"}, {{"Linux", "2000000"}});
  TInventoryTotals totals;
  ApplyInventoryTotals(Categories, totals);
  EXPECT_EQ(totals.PhysicalUsedSlots, 1);
  // The listed module's 2147483648 wins over the system's 2000000 KB.
  EXPECT_EQ(totals.PhysicalTotalMemory, 2147483648LL);
  // Only ROM and flash listed: those are instances, so no module and no system total.
  FillCategory(ciPhysicalMemory, {"Capacity", "MemoryType"}, {{"1048576", "11"}});
  // The operating system table is still filled, yet any row in the memory table, even one that is
  // skipped, stops the fallback, so the total becomes 0.
  ApplyInventoryTotals(Categories, totals);
  EXPECT_EQ(totals.PhysicalUsedSlots, 0);
  EXPECT_EQ(totals.PhysicalTotalMemory, 0);
}

TEST(OperatingSystemMemoryBytes, IsTheFirstInstancesKilobytesTimes1024) {
  const T2DimStrArray table = {{"Instance", "Name", "TotalVisibleMemorySize"}, {"1", "Debian", "32768000"}};
  // Row 1 is the first instance and column 2 the size column: 32768000 * 1024 = 33554432000.
  // Column -1 or row 0, the header, gives nullopt.
  EXPECT_EQ(OperatingSystemMemoryBytes(table, 1, 2), 32768000LL * 1024);
  EXPECT_EQ(OperatingSystemMemoryBytes(table, 1, -1), std::nullopt);
  EXPECT_EQ(OperatingSystemMemoryBytes(table, 0, 2), std::nullopt);
  const T2DimStrArray huge = {{"Instance", "TotalVisibleMemorySize"}, {"1", "9223372036854775807"}};
  // The product of the int64 maximum and 1024 would overflow, so the result is nullopt rather than
  // a saturated value.
  EXPECT_EQ(OperatingSystemMemoryBytes(huge, 1, 1), std::nullopt);
  const T2DimStrArray without = {{"Instance", "Name"}, {"1", "Debian"}};
  // Column 1 here holds the text Debian, which does not parse.
  EXPECT_EQ(OperatingSystemMemoryBytes(without, 1, 1), std::nullopt);
}

TEST_F(InventoryTotalsTest, EveryDiskDriveCountsAndANullSizeAddsNothing) {
  FillCategory(ciDiskDrive, {"Caption", "Size"},
               {{"disk a", "500107862016"}, {"disk b", "NULL"}, {"disk c", "1000204886016"}});
  TInventoryTotals totals;
  ApplyInventoryTotals(Categories, totals);
  // The NULL size is skipped: 500107862016 + 1000204886016 = 1500312748032.
  EXPECT_EQ(totals.HarddiskSpace, 500107862016LL + 1000204886016LL);
}

TEST_F(InventoryTotalsTest, OnlyFixedLogicalDisksCountTowardsFreeSpace) {
  FillCategory(ciLogicalDisk, {"FreeSpace", "MediaType", "Name", "Size"},
               {{"100", "12", "/", "1000"},
                {"7000", "11", "/media/usb", "8000"},   // removable
                {"50", "NULL", "/mnt/cd", "60"},
                {"NULL", "12", "/home", "3000"},
                {"25", "12 ", "/odd", "30"}});           // not exactly "12"
  TInventoryTotals totals;
  // Called directly with 5 instances and Size in column 4. Only rows whose MediaType is exactly 12
  // count: / adds 100 free and 1000 size, and /home adds 3000 size but nothing free for its NULL,
  // giving 100 and 4000.
  const std::int64_t fixedSize = ApplyLogicalDiskTotals(Categories[ciLogicalDisk].Results, 5, 4, totals);
  EXPECT_EQ(totals.HarddiskFreeSpace, 100);
  EXPECT_EQ(fixedSize, 4000);
}

TEST_F(InventoryTotalsTest, OnlyOpticalOrRemovableDisksGiveZeroFreeSpace) {
  FillCategory(ciLogicalDisk, {"FreeSpace", "MediaType"}, {{"7000", "11"}, {"0", "NULL"}});
  // 99 is a marker: with no row of type 12, the free space becomes 0 instead of keeping it.
  TInventoryTotals totals{0, 0, 0, 99};
  ApplyInventoryTotals(Categories, totals);
  EXPECT_EQ(totals.HarddiskFreeSpace, 0);
}

TEST_F(InventoryTotalsTest, ATableShorterThanItsCountIsReadAsFarAsItGoes) {
  FillCategory(ciDiskDrive, {"Size"}, {{"10"}, {"20"}});
  // InstanceCount claims five rows while Results holds the header and two. Reading stops at the
  // table's end and skips the row that lacks its cell, so only 10 is added.
  Categories[ciDiskDrive].InstanceCount = 5;
  Categories[ciDiskDrive].Results[2].pop_back();  // second row lacks its Size cell
  TInventoryTotals totals;
  ApplyInventoryTotals(Categories, totals);
  EXPECT_EQ(totals.HarddiskSpace, 10);
}

TEST_F(InventoryTotalsTest, SumsSaturateInsteadOfOverflowing) {
  // The two int64 maxima would wrap; the sum stops at the maximum instead.
  FillCategory(ciDiskDrive, {"Size"}, {{"9223372036854775807"}, {"9223372036854775807"}});
  TInventoryTotals totals;
  ApplyInventoryTotals(Categories, totals);
  EXPECT_EQ(totals.HarddiskSpace, std::numeric_limits<std::int64_t>::max());
}

TEST(TryParseInt64Test, ReadsWholeDecimalTextsOnly) {
  std::int64_t value = 7;
  EXPECT_TRUE(TryParseInt64("2147483648", value));
  EXPECT_EQ(value, 2147483648LL);
  EXPECT_TRUE(TryParseInt64("-9223372036854775808", value));
  EXPECT_EQ(value, std::numeric_limits<std::int64_t>::min());
  EXPECT_TRUE(TryParseInt64("+12", value));
  EXPECT_EQ(value, 12);
  value = 7;
  // Only an optional sign followed by decimal digits that span the whole text and fit in int64 are
  // accepted. Every text here fails: empty, NULL, one past the maximum, a blank on either side, an
  // exponent, a lone sign, a hex prefix.
  for (const char* bad : {"", "NULL", "9223372036854775808", "1 ", " 1", "1e3", "-", "0x10"}) {
    EXPECT_FALSE(TryParseInt64(bad, value)) << bad;
  }
  // A failed parse leaves value as it was.
  EXPECT_EQ(value, 7);
}

}  // namespace
}  // namespace tallyvane
