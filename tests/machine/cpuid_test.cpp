// The processor's own report of its caches (CPUID), from recorded leaves and from the
// processor the tests run on, and the caches the processor family makes of it where the
// kernel has no cache folders.
#include <gtest/gtest.h>
#include <sched.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "fixture_tree.h"
#include "fixtures.h"
#include "platform/linux/cpu.h"
#include "platform/linux/cpuid.h"
#include "platform/linux/machine_provider.h"
#include "platform/wmi/wmi.h"
#include "tests/machine/support.h"

namespace tallyvane::machine {
namespace {

using test_support::FixturePath;
using test_support::TreeCopy;

// The vendor string of leaf 0 in EBX, EDX, ECX order.
CpuidRegisters VendorLeaf(std::uint32_t maxLeaf, const char (&vendor)[13]) {
  auto word = [&](int at) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(vendor[at])) |
           static_cast<std::uint32_t>(static_cast<unsigned char>(vendor[at + 1])) << 8 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(vendor[at + 2])) << 16 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(vendor[at + 3])) << 24;
  };
  return {maxLeaf, word(0), word(8), word(4)};
}

// Recorded on the machine these tests were written on: an AMD EPYC (family 26) guest of
// Firecracker, whose leaf 0x8000001D is empty, so the older leaves describe its caches.
// getconf -a there gave LEVEL1_DCACHE_SIZE 49152 (ASSOC 12, LINESIZE 64),
// LEVEL1_ICACHE_SIZE 32768, LEVEL2_CACHE_SIZE 1048576 (ASSOC 8), LEVEL3_CACHE_SIZE
// 532676608 (ASSOC 0: the field sends to the empty leaf).
CpuidSource::Leaves EpycGuestLeaves() {
  return {
      {{0, 0}, VendorLeaf(0xD, "AuthenticAMD")},
      {{1, 0}, {0x00B00F21, 0x8DFE0800, 0xFED83203, 0x178BFBFF}},
      {{0x80000000, 0}, {0x80000021, 0x68747541, 0x444D4163, 0x69746E65}},
      {{0x80000001, 0}, {0x00B00F21, 0x40000000, 0x440001F1, 0x25D3FBFF}},
      {{0x80000005, 0}, {0xFF60FF40, 0xFF60FF40, 0x300C0140, 0x20080140}},
      {{0x80000006, 0}, {0x40802040, 0x60804040, 0x04006140, 0x0FE09140}},
      {{0x8000001D, 0}, {0, 0, 0, 0}},
  };
}

// Leaf 4 laid out as a six-core Core i7-8700 gives it: L1 data and instruction 32 KB
// 8-way and L2 256 KB 4-way, each for two threads; L3 12 MB 16-way for sixteen ids.
CpuidSource::Leaves CoffeeLakeLeaves() {
  return {
      {{0, 0}, VendorLeaf(0x16, "GenuineIntel")},
      {{4, 0}, {0x1C004121, 0x01C0003F, 0x0000003F, 0}},
      {{4, 1}, {0x1C004122, 0x01C0003F, 0x0000003F, 0}},
      {{4, 2}, {0x1C004143, 0x00C0003F, 0x000003FF, 0}},
      {{4, 3}, {0x1C03C163, 0x03C0003F, 0x00002FFF, 6}},
      {{4, 4}, {0, 0, 0, 0}},
      {{0x80000000, 0}, {0x80000008, 0, 0, 0}},
  };
}

// An AMD processor with topology extensions (a Zen 2 core complex): leaf 0x8000001D says
// L3 16 MB for eight threads, while the older leaf, which it overrides, says 32 MB.
CpuidSource::Leaves Zen2Leaves(bool topologyExtensions) {
  return {
      {{0, 0}, VendorLeaf(0x10, "AuthenticAMD")},
      {{0x80000000, 0}, {0x8000001F, 0, 0, 0}},
      {{0x80000001, 0}, {0x00870F10, 0, topologyExtensions ? 0x75C237FFu : 0x75822BFFu, 0x2FD3FBFF}},
      {{0x80000005, 0}, {0xFF40FF40, 0xFF40FF40, 0x20080140, 0x20080140}},
      {{0x80000006, 0}, {0x48006400, 0x68006400, 0x02006140, 0x01008140}},
      {{0x8000001D, 0}, {0x00004121, 0x01C0003F, 0x0000003F, 0}},
      {{0x8000001D, 1}, {0x00004122, 0x01C0003F, 0x0000003F, 0}},
      {{0x8000001D, 2}, {0x00004143, 0x01C0003F, 0x000003FF, 2}},
      {{0x8000001D, 3}, {0x0001C163, 0x03C0003F, 0x00003FFF, 1}},
      {{0x8000001D, 4}, {0, 0, 0, 0}},
  };
}

struct Expected {
  int Level;
  const char* Type;
  std::uint64_t SizeBytes;
  std::optional<std::uint32_t> Ways;
  std::optional<std::uint32_t> SharingIds;
};

TEST(Cpuid, LeavesToCaches) {
  struct Case {
    const char* What;
    CpuidSource::Leaves Leaves;
    std::vector<Expected> Caches;
  };
  const Case cases[] = {
      {"AMD's older leaves (this machine, as getconf reads them)",
       EpycGuestLeaves(),
       {{1, "Data", 49152, 12, std::nullopt},
        {1, "Instruction", 32768, 8, std::nullopt},
        {2, "Unified", 1048576, 8, std::nullopt},
        {3, "Unified", 532676608, std::nullopt, std::nullopt}}},
      {"Intel's deterministic leaf",
       CoffeeLakeLeaves(),
       {{1, "Data", 32768, 8, 2}, {1, "Instruction", 32768, 8, 2}, {2, "Unified", 262144, 4, 2},
        {3, "Unified", 12582912, 16, 16}}},
      {"AMD with topology extensions: leaf 0x8000001D",
       Zen2Leaves(true),
       {{1, "Data", 32768, 8, 2}, {1, "Instruction", 32768, 8, 2}, {2, "Unified", 524288, 8, 2},
        {3, "Unified", 16777216, 16, 8}}},
      {"AMD without them: the older leaves",
       Zen2Leaves(false),
       {{1, "Data", 32768, 8, std::nullopt},
        {1, "Instruction", 32768, 8, std::nullopt},
        {2, "Unified", 524288, 8, std::nullopt},
        {3, "Unified", 33554432, 16, std::nullopt}}},
  };
  for (const Case& c : cases) {
    const auto caches = CpuidCaches(CpuidSource::Recorded(c.Leaves));
    ASSERT_EQ(caches.size(), c.Caches.size()) << c.What;
    for (std::size_t i = 0; i < caches.size(); ++i) {
      const Expected& e = c.Caches[i];
      EXPECT_EQ(caches[i].Level, e.Level) << c.What << " #" << i;
      EXPECT_EQ(caches[i].Type, e.Type) << c.What << " #" << i;
      EXPECT_EQ(caches[i].SizeBytes, e.SizeBytes) << c.What << " #" << i;
      EXPECT_EQ(caches[i].Ways, e.Ways) << c.What << " #" << i;
      EXPECT_EQ(caches[i].SharingIds, e.SharingIds) << c.What << " #" << i;
      EXPECT_EQ(caches[i].LineSize, std::optional<std::uint32_t>(64)) << c.What << " #" << i;
    }
  }
}

TEST(Cpuid, ProcessorsThatReportNoCaches) {
  auto coffee = CoffeeLakeLeaves();
  coffee[{0, 0}] = VendorLeaf(3, "GenuineIntel");  // highest leaf below 4 (a firmware limit)
  auto endless = CoffeeLakeLeaves();
  for (std::uint32_t sub = 0; sub < 64; ++sub) endless[{4, sub}] = {0x1C004121, 0x01C0003F, 0x3F, 0};
  auto amdOff = EpycGuestLeaves();
  amdOff[{0x80000006, 0}] = {0, 0, 0x04000140, 0x0FE00140};  // ways code 0: no L2, no L3
  EXPECT_TRUE(CpuidCaches(CpuidSource()).empty());
  EXPECT_TRUE(CpuidCaches(CpuidSource::Recorded({})).empty());
  EXPECT_TRUE(CpuidCaches(CpuidSource::Recorded(coffee)).empty());
  EXPECT_LE(CpuidCaches(CpuidSource::Recorded(endless)).size(), 16u);  // a list that never ends
  const auto amd = CpuidCaches(CpuidSource::Recorded(amdOff));
  ASSERT_EQ(amd.size(), 2u);
  EXPECT_EQ(amd[1].Level, 1);
  EXPECT_FALSE(CpuidSource().Reports());
  EXPECT_FALSE(CpuidSource::ForRoot(SysRoot(FixturePath("microvm"))).Reports());
}

// How many caches of each kind a package holds, from the CPUs each one serves.
TEST(Cpuid, PackageTotals) {
  struct Case {
    const char* What;
    CpuidSource::Leaves Leaves;
    std::vector<int> Cpus;
    int Cores;
    std::vector<int> ApicIds;  // empty: /proc/cpuinfo gives none
    std::vector<std::uint64_t> Kb;  // L1 data, L1 instruction, L2, L3
  };
  const Case cases[] = {
      {"i7-8700, six cores of two threads", CoffeeLakeLeaves(), {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}, 6,
       {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}, {192, 192, 1536, 12288}},
      {"the same with threads off: even APIC ids", CoffeeLakeLeaves(), {0, 1, 2, 3, 4, 5}, 6,
       {0, 2, 4, 6, 8, 10}, {192, 192, 1536, 12288}},
      {"without APIC ids: CPUs over those served", CoffeeLakeLeaves(), {0, 1, 2, 3}, 2, {}, {64, 64, 512, 12288}},
      {"two core complexes of eight threads", Zen2Leaves(true), {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15},
       8, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}, {256, 256, 4096, 32768}},
      {"AMD's older leaves: per core, L3 per package", EpycGuestLeaves(), {0, 1, 2, 3, 4, 5, 6, 7}, 8,
       {0, 1, 2, 3, 4, 5, 6, 7}, {384, 256, 8192, 520192}},
      {"... cores from cpuinfo when the kernel has none", EpycGuestLeaves(), {0, 1, 2, 3}, 0, {}, {96, 64, 2048, 520192}},
  };
  for (const Case& c : cases) {
    std::string text;
    for (std::size_t i = 0; i < c.Cpus.size(); ++i) {
      text += "processor\t: " + std::to_string(c.Cpus[i]) + "\ncpu cores\t: 2\n";
      if (!c.ApicIds.empty()) text += "apicid\t\t: " + std::to_string(c.ApicIds[i]) + "\n";
      text += "\n";
    }
    const auto cpuinfo = ParseCpuInfo(text);
    CpuPackage package;
    package.Cpus = c.Cpus;
    package.CoreCount = c.Cores;
    package.Info = &cpuinfo.front();
    const auto totals = PackageCachesFromCpuid(CpuidCaches(CpuidSource::Recorded(c.Leaves)), package, cpuinfo);
    ASSERT_EQ(totals.size(), 4u) << c.What;
    std::vector<std::uint64_t> kb;
    for (const auto& t : totals) kb.push_back(t.SizeKb);
    EXPECT_EQ(kb, c.Kb) << c.What;
    EXPECT_EQ(totals[0].Type, "Data") << c.What;
    EXPECT_EQ(totals[1].Type, "Instruction") << c.What;
  }
}

class CpuidProvider : public ::testing::Test {
 protected:
  void TearDown() override { wmi::SetWmiProvider(nullptr); }
  static test_support::QueryResult Query(const std::string& root, const std::string& className,
                                    std::optional<CpuidSource::Leaves> leaves) {
    if (leaves) {
      wmi::SetWmiProvider(std::make_shared<MachineWmiProvider>(SysRoot(root), CpuidSource::Recorded(*leaves)));
    } else {
      wmi::SetWmiProvider(std::make_shared<MachineWmiProvider>(SysRoot(root)));
    }
    test_support::QueryResult out;
    out.Result = RunWmiQuery(".", "root\\CIMV2", "", "", className, out.Table, out.Instances);
    wmi::SetWmiProvider(nullptr);
    return out;
  }
};

// The microvm tree is this machine in small: two cores, no cache folders.
TEST_F(CpuidProvider, WithoutCacheFoldersTheProcessorsReportGivesEveryLevel) {
  const std::string root = FixturePath("microvm");
  const auto cpu = Query(root, "Win32_Processor", EpycGuestLeaves());
  ASSERT_EQ(cpu.Instances, 1);
  EXPECT_EQ(cpu.Cell(1, "L2CacheSize"), "2048");  // 1 MB for each core
  EXPECT_EQ(cpu.Cell(1, "L3CacheSize"), "520192");
  const auto cache = Query(root, "Win32_CacheMemory", EpycGuestLeaves());
  ASSERT_GT(cache.Result, 0);
  ASSERT_EQ(cache.Instances, 4);
  struct Row {
    const char* Purpose;
    const char* Level;
    const char* CacheType;
    const char* InstalledSize;
    const char* Associativity;
  };
  const Row rows[] = {
      {"L1 Data Cache", "3", "4", "96", "9"},          // 12-way
      {"L1 Instruction Cache", "3", "3", "64", "7"},   // 8-way
      {"L2 Cache", "4", "5", "2048", "7"},
      {"L3 Cache", "5", "5", "520192", "NULL"},        // the older leaf does not say
  };
  for (int n = 1; n <= 4; ++n) {
    const Row& r = rows[n - 1];
    EXPECT_EQ(cache.Cell(n, "Purpose"), r.Purpose) << n;
    EXPECT_EQ(cache.Cell(n, "Level"), r.Level) << n;
    EXPECT_EQ(cache.Cell(n, "CacheType"), r.CacheType) << n;
    EXPECT_EQ(cache.Cell(n, "InstalledSize"), r.InstalledSize) << n;
    EXPECT_EQ(cache.Cell(n, "Associativity"), r.Associativity) << n;
  }
  // A fixture tree is another machine: this processor's report is not read for it, and
  // /proc/cpuinfo's "cache size" names the L2 alone.
  const auto plain = Query(root, "Win32_Processor", std::nullopt);
  EXPECT_EQ(plain.Cell(1, "L2CacheSize"), "2048");
  EXPECT_EQ(plain.Cell(1, "L3CacheSize"), "NULL");
  EXPECT_EQ(Query(root, "Win32_CacheMemory", std::nullopt).Instances, 0);
}

TEST_F(CpuidProvider, TheKernelsCacheFoldersAndTheFirmwareComeFirst) {
  test_support::FixtureTree tree;
  test_support::BuildDesktop(tree);  // the firmware: L2 1536 KB, L3 12288 KB; the kernel: L2 512 KB
  EXPECT_EQ(Query(tree.Root(), "Win32_Processor", CoffeeLakeLeaves()).Cell(1, "L2CacheSize"), "1536");
  tree.Remove("/sys/firmware/dmi/tables");
  auto cpu = Query(tree.Root(), "Win32_Processor", CoffeeLakeLeaves());
  EXPECT_EQ(cpu.Cell(1, "L2CacheSize"), "512");  // two cores' 256 KB
  EXPECT_EQ(Query(tree.Root(), "Win32_CacheMemory", CoffeeLakeLeaves()).Instances, 4);
  // Without the folders, the report: the four CPUs are two cores (no APIC ids in this
  // tree's cpuinfo), so two L2 caches.
  for (int n = 0; n < 4; ++n) tree.Remove("/sys/devices/system/cpu/cpu" + std::to_string(n) + "/cache");
  cpu = Query(tree.Root(), "Win32_Processor", CoffeeLakeLeaves());
  EXPECT_EQ(cpu.Cell(1, "L2CacheSize"), "512");
  EXPECT_EQ(cpu.Cell(1, "L3CacheSize"), "12288");
  const auto cache = Query(tree.Root(), "Win32_CacheMemory", CoffeeLakeLeaves());
  ASSERT_EQ(cache.Instances, 4);
  EXPECT_EQ(cache.Cell(3, "InstalledSize"), "512");
  EXPECT_EQ(cache.Cell(4, "Associativity"), "8");  // 16-way
}

// This processor's report against glibc's, which reads the same leaves: every size
// getconf gives has a cache of that level and kind of the same size.
TEST(CpuidThisProcessor, AgreesWithGetconf) {
#if !(defined(__x86_64__) || defined(__i386__))
  GTEST_SKIP() << "CPUID is an x86 instruction";
#else
  // getconf runs on the CPU this thread runs on, so that a processor with cores of two
  // kinds describes the same core to both.
  cpu_set_t before;
  ASSERT_EQ(sched_getaffinity(0, sizeof before, &before), 0);
  cpu_set_t one;
  CPU_ZERO(&one);
  const int here = sched_getcpu();
  ASSERT_GE(here, 0);
  CPU_SET(here, &one);
  ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
  const auto caches = CpuidCaches(CpuidSource::ThisProcessor());
  std::map<std::string, std::uint64_t> getconf;
  if (FILE* pipe = ::popen("getconf -a 2>/dev/null", "r")) {
    char name[128];
    char value[128];
    char line[512];
    while (std::fgets(line, sizeof line, pipe)) {
      if (std::sscanf(line, "%127s %127s", name, value) == 2) getconf[name] = std::strtoull(value, nullptr, 10);
    }
    ::pclose(pipe);
  }
  sched_setaffinity(0, sizeof before, &before);
  if (!getconf.count("LEVEL1_DCACHE_SIZE")) GTEST_SKIP() << "getconf gives no cache sizes here";
  const auto vendor = CpuidSource::ThisProcessor().Query(0);
  ASSERT_TRUE(vendor);
  const auto topology = CpuidSource::ThisProcessor().Query(0x80000001);
  // On AMD processors with topology extensions glibc versions differ in the leaf they
  // read the L3 from (the newer one per core complex, the older one per package).
  const bool amdL3Differs = vendor->Ebx == 0x68747541 && topology && ((topology->Ecx >> 22) & 1) != 0;
  struct Name {
    const char* Key;
    int Level;
    const char* Type;
  };
  const Name names[] = {{"LEVEL1_DCACHE_SIZE", 1, "Data"},
                        {"LEVEL1_ICACHE_SIZE", 1, "Instruction"},
                        {"LEVEL2_CACHE_SIZE", 2, "Unified"},
                        {"LEVEL3_CACHE_SIZE", 3, "Unified"}};
  int compared = 0;
  for (const Name& n : names) {
    const auto it = getconf.find(n.Key);
    if (it == getconf.end() || it->second == 0 || (n.Level == 3 && amdL3Differs)) continue;
    const CpuidCache* match = nullptr;
    for (const CpuidCache& c : caches) {
      if (c.Level == n.Level && c.Type == n.Type) match = &c;
    }
    ASSERT_NE(match, nullptr) << n.Key << " " << it->second;
    EXPECT_EQ(match->SizeBytes, it->second) << n.Key;
    ++compared;
  }
  EXPECT_GT(compared, 0);
#endif
}

}  // namespace
}  // namespace tallyvane::machine
