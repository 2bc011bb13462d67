// The installed memory where the firmware lists no module: the kernel's memory blocks.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

#include "core/day_document/inventory_totals.h"
#include "fixture_tree.h"
#include "fixtures.h"
#include "platform/linux/machine_provider.h"
#include "platform/linux/memory.h"
#include "tests/machine/support.h"

namespace tallyvane::machine {
namespace {

using test_support::FixturePath;
using test_support::QueryDevices;
using test_support::TreeCopy;

constexpr std::uint64_t kBlock = 0x8000000;  // the microvm tree's 128 MB blocks

TEST(MemoryBlocks, BlockSizeTimesThePresentBlocks) {
  struct Case {
    const char* What;
    std::optional<std::string> BlockSize;  // nullopt: the file removed
    const char* RemoveBlock;               // a block folder removed, or nullptr
    std::optional<std::uint64_t> Bytes;
  };
  const Case cases[] = {
      // 0-15 and 32; the offline block 5 is memory the machine has.
      {"as the kernel writes it", "8000000\n", nullptr, 17 * kBlock},
      {"with a prefix", "0x8000000\n", nullptr, 17 * kBlock},
      {"one block fewer", "8000000\n", "/sys/devices/system/memory/memory32", 16 * kBlock},
      {"2 GB blocks", "80000000\n", nullptr, 17 * 0x80000000ull},
      {"no block size", std::nullopt, nullptr, std::nullopt},
      {"a zero block size", "0\n", nullptr, std::nullopt},
      {"not a number", "128M\n", nullptr, std::nullopt},
      {"a product beyond 64 bits", "8000000000000000\n", nullptr, std::nullopt},
  };
  for (const Case& c : cases) {
    TreeCopy tree("microvm");
    if (c.BlockSize) {
      tree.Write("/sys/devices/system/memory/block_size_bytes", *c.BlockSize);
    } else {
      tree.Remove("/sys/devices/system/memory/block_size_bytes");
    }
    if (c.RemoveBlock) tree.Remove(c.RemoveBlock);
    EXPECT_EQ(MemoryBlocksBytes(SysRoot(tree.Root())), c.Bytes) << c.What;
  }
  // Only memoryN folders are blocks; a kernel without memory hotplug has none.
  TreeCopy tree("microvm");
  for (int n = 0; n <= 32; ++n) tree.Remove("/sys/devices/system/memory/memory" + std::to_string(n));
  tree.Write("/sys/devices/system/memory/memoryX/state", "online\n");
  EXPECT_EQ(MemoryBlocksBytes(SysRoot(tree.Root())), std::nullopt);
  EXPECT_EQ(MemoryBlocksBytes(SysRoot(FixturePath("vm"))), std::nullopt);
}

// The totals rule over a Memory result table, with the operating system's memory (the
// rule's stand-in when no module is listed) given as MemTotal.
TInventoryTotals TotalsOf(const test_support::QueryResult& q, std::int64_t memTotalKb) {
  TInventoryTotals totals;
  ApplyMemoryTotals(q.Table, q.Instances, q.Result, memTotalKb * 1024, totals);
  return totals;
}

TEST(MemoryBlocks, WithoutModulesTheBlocksAreTheInstalledMemory) {
  // No module is made up: the firmware lists none, so none is listed, and the provider
  // gives the blocks' size for the totals, which count it in place of MemTotal.
  const auto q = QueryDevices(SysRoot(FixturePath("microvm")), "Win32_PhysicalMemory");
  ASSERT_GE(q.Result, 0);
  EXPECT_EQ(q.Instances, 0);
  MachineWmiProvider provider(SysRoot(FixturePath("microvm")));
  const std::optional<std::int64_t> installed = provider.InstalledMemoryBytes();
  ASSERT_TRUE(installed);
  EXPECT_EQ(*installed, static_cast<std::int64_t>(17 * kBlock));
  TInventoryTotals totals;
  ApplyMemoryTotals(q.Table, q.Instances, q.Result, installed, totals);
  EXPECT_EQ(totals.PhysicalTotalMemory, static_cast<std::int64_t>(17 * kBlock));
  EXPECT_EQ(totals.PhysicalUsedSlots, 0);
}

TEST(MemoryBlocks, ModulesTheFirmwareListsWinOverTheBlocks) {
  test_support::FixtureTree tree;
  test_support::BuildDesktop(tree);  // DIMMs of 8 and 16 GB
  tree.Write("/sys/devices/system/memory/block_size_bytes", "8000000\n");
  for (int n = 0; n < 4; ++n) tree.Write("/sys/devices/system/memory/memory" + std::to_string(n) + "/state", "online\n");
  auto q = QueryDevices(SysRoot(tree.Root()), "Win32_PhysicalMemory");
  ASSERT_EQ(q.Instances, 2);
  EXPECT_EQ(q.Cell(1, "Capacity"), std::to_string(8ull << 30));
  EXPECT_EQ(q.Cell(2, "Capacity"), std::to_string(16ull << 30));
  MachineWmiProvider provider(SysRoot(tree.Root()));
  TInventoryTotals totals;
  ApplyMemoryTotals(q.Table, q.Instances, q.Result, provider.InstalledMemoryBytes(), totals);
  EXPECT_EQ(totals.PhysicalTotalMemory, static_cast<std::int64_t>(24ull << 30));
  EXPECT_EQ(totals.PhysicalUsedSlots, 2);

  // Tables that cannot be read list no module: the blocks stand in.
  tree.Remove("/sys/firmware/dmi/tables/DMI");
  tree.Mkdir("/sys/firmware/dmi/tables/DMI");
  q = QueryDevices(SysRoot(tree.Root()), "Win32_PhysicalMemory");
  EXPECT_EQ(q.Instances, 0);
  EXPECT_EQ(provider.InstalledMemoryBytes(), std::optional<std::int64_t>(4 * kBlock));
  // And without blocks either, the provider knows nothing: the totals keep MemTotal.
  tree.Remove("/sys/devices/system/memory");
  EXPECT_EQ(provider.InstalledMemoryBytes(), std::nullopt);
  EXPECT_EQ(TotalsOf(q, 8000000).PhysicalTotalMemory, 8000000ll * 1024);
}

}  // namespace
}  // namespace tallyvane::machine
