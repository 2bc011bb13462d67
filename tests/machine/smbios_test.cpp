/*
 * Tests the SMBIOS reader. It parses entry points of the 3.x, 2.x and legacy kinds, walks a raw
 * table into structures with bounded field and string access, decodes typed structures, and reads
 * the tables of a sysfs tree under a root. Tables are built with SmbiosBuilder, which writes
 * fields in reference order, so each chained call lands at its reference offset. Parse wraps
 * ParseStructures with an entry point whose structure count and table length can cut the walk
 * short.
 */
#include "platform/linux/smbios.h"

#include <gtest/gtest.h>

#include "fixture_tree.h"
#include "fixtures.h"
#include "smbios_builder.h"

namespace tallyvane::machine::smbios {
namespace {

using test_support::SmbiosBuilder;

// With a default entry point the walk is bounded only by the bytes given and the end-of-table
// structure, which the table tests rely on.
std::vector<Structure> Parse(const std::vector<std::uint8_t>& table, EntryPoint entry = {}) {
  return ParseStructures({table.data(), table.size()}, entry);
}

// A 3.x entry point carries no structure count, so StructureCount reads 0.
TEST(SmbiosEntryPoint, ReadsAllThreeKinds) {
  const auto v3 = SmbiosBuilder::EntryPoint3(3, 4, 1234);
  auto e3 = ParseEntryPoint({v3.data(), v3.size()});
  ASSERT_TRUE(e3);
  EXPECT_EQ(e3->MajorVersion, 3);
  EXPECT_EQ(e3->MinorVersion, 4);
  EXPECT_EQ(e3->TableLength, 1234u);
  EXPECT_EQ(e3->StructureCount, 0);

  const auto v2 = SmbiosBuilder::EntryPoint2(2, 7, 900, 42);
  auto e2 = ParseEntryPoint({v2.data(), v2.size()});
  ASSERT_TRUE(e2);
  EXPECT_EQ(e2->MajorVersion, 2);
  EXPECT_EQ(e2->MinorVersion, 7);
  EXPECT_EQ(e2->TableLength, 900u);
  EXPECT_EQ(e2->StructureCount, 42);

  // The legacy form carries only the BCD revision.
  const std::vector<std::uint8_t> legacy = {'_', 'D', 'M', 'I', '_', 0, 0x10, 0, 0, 0, 0, 0, 7, 0, 0x21};
  // The revision byte 0x21 gives major 2 (high nibble) and minor 1 (low nibble). The count of 7 is
  // read little-endian from bytes 12 and 13.
  auto e1 = ParseEntryPoint({legacy.data(), legacy.size()});
  ASSERT_TRUE(e1);
  EXPECT_EQ(e1->MajorVersion, 2);
  EXPECT_EQ(e1->MinorVersion, 1);
  EXPECT_EQ(e1->StructureCount, 7);

  // An anchor cut short after 6 bytes and 32 bytes with no anchor are both rejected.
  const std::vector<std::uint8_t> junk = {'_', 'S', 'M', '3', '_', 0};
  EXPECT_FALSE(ParseEntryPoint({junk.data(), junk.size()}));
  const std::vector<std::uint8_t> other(32, 0x41);
  EXPECT_FALSE(ParseEntryPoint({other.data(), other.size()}));
}

// The first structure's formatted area is 9 bytes long, with string numbers at offsets 4 to 7 and
// a byte at 8. A Word at offset 8 needs bytes 8 and 9, so it runs one byte past the area.
TEST(SmbiosTable, WalksStructuresStringsAndStopsAtTheEnd) {
  SmbiosBuilder b;
  b.Add(2, 0x0002).Str("Maker").Str("  Board  ").NoStr().Str("   ").Byte(0x09);
  b.Add(32, 0x0020).Zeros(7);  // no strings: formatted area, then two NULs
  auto table = b.Table();
  // Bytes after the end-of-table structure are not structures.
  table.insert(table.end(), {1, 8, 0, 0, 1, 2, 3, 4, 0, 0});
  // The appended bytes would read as a type-1 structure, but the walk stops at type 127, which
  // leaves exactly 3 structures.
  const auto s = Parse(table);
  ASSERT_EQ(s.size(), 3u);
  EXPECT_EQ(s[0].Type, 2);
  EXPECT_EQ(s[0].Handle, 0x0002);
  EXPECT_EQ(s[0].String(0x04), "Maker");
  EXPECT_EQ(s[0].String(0x05), "Board");            // trimmed
  EXPECT_EQ(s[0].String(0x06), std::nullopt);       // number 0
  EXPECT_EQ(s[0].String(0x07), std::nullopt);       // blank text
  EXPECT_EQ(s[0].String(0x30), std::nullopt);       // past the formatted area
  EXPECT_EQ(s[0].Byte(0x08), 0x09);
  EXPECT_EQ(s[0].Word(0x08), std::nullopt);         // would run past the area
  EXPECT_EQ(s[1].Type, 32);
  EXPECT_TRUE(s[1].Strings.empty());
  EXPECT_EQ(s[2].Type, 127);
}

TEST(SmbiosTable, HonoursTheStructureCountAndLengthOfTheEntryPoint) {
  SmbiosBuilder b;
  b.Add(0, 0).Str("A");
  b.Add(1, 1).Str("B");
  b.Add(2, 2).Str("C");
  const auto table = b.Table();
  EntryPoint counted;
  counted.StructureCount = 2;
  EXPECT_EQ(Parse(table, counted).size(), 2u);
  EntryPoint shortTable;
  // The first structure occupies bytes 0 to 7 and the second would end at byte 16, past the
  // 12-byte limit, so only one is kept.
  shortTable.TableLength = 12;  // the first structure (4 + 1 + "A\0" + "\0") is 8 bytes
  EXPECT_EQ(Parse(table, shortTable).size(), 1u);
}

TEST(SmbiosTable, KeepsTheWholeStructuresOfATruncatedOrMalformedTable) {
  SmbiosBuilder b;
  b.Add(0, 0).Str("Vendor");
  b.Add(1, 1).Str("Product");
  const auto full = b.Table();
  // Every prefix short of the full table is parsed. No prefix reaches the end-of-table structure,
  // so at most the two real ones return, and no formatted area may claim more bytes than the
  // prefix holds.
  for (std::size_t cut = 0; cut < full.size(); ++cut) {
    std::vector<std::uint8_t> part(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(cut));
    const auto s = Parse(part);
    EXPECT_LE(s.size(), 2u) << cut;
    for (const auto& st : s) EXPECT_LE(st.Formatted.size(), cut);
  }
  // A length below the header size ends the walk instead of looping.
  std::vector<std::uint8_t> bad = {0, 2, 0, 0, 0, 0};
  // A declared length of 2 is below the 4-byte header, so advancing by it would never move past
  // the structure.
  EXPECT_TRUE(Parse(bad).empty());
}

TEST(SmbiosDecode, MemoryDeviceSizesInEveryEncoding) {
  struct Case {
    std::uint16_t size;
    std::uint32_t extended;
    std::optional<std::uint64_t> bytes;
  };
  const Case cases[] = {
      {8192, 0, 8192ull << 20},             // megabytes
      {0x8000 | 512, 0, 512ull << 10},      // kilobytes
      {0x7FFF, 65536, 65536ull << 20},      // extended size in megabytes
      {0, 0, 0},                            // empty socket
      {0xFFFF, 0, std::nullopt},            // unknown
  };
  for (const Case& c : cases) {
    SmbiosBuilder b;
    // The size word sits at offset 0x0C, the speed word 0xFFFF at 0x15 and the extended size dword
    // at 0x1C. The zeros pad to offset 0x54 for the extended speed. In the kilobyte case, 0x8000 |
    // 512 has bit 15 set, so 512 is read as 512 KB, or 524288 bytes.
    b.Add(17, 0x1100).Word(0x1000).Word(0xFFFE).Word(72).Word(64).Word(c.size).Byte(0x09).Byte(0)
        .Str("DIMM").NoStr().Byte(0x1A).Word(0x0080).Word(0xFFFF).NoStr().NoStr().NoStr().NoStr().Byte(0)
        .Dword(c.extended).Word(0).Zeros(0x54 - 0x22).Dword(6400);
    const auto s = Parse(b.Table());
    const auto m = DecodeMemoryDevice(s.at(0));
    EXPECT_EQ(m.SizeBytes, c.bytes) << c.size;
    EXPECT_EQ(m.TotalWidth, 72);
    EXPECT_EQ(m.SpeedMts, 6400u);  // 0xFFFF hands over to the extended speed
  }
}

TEST(SmbiosDecode, CacheSizesInBothGranularitiesAndTheLongForm) {
  struct Case {
    std::uint16_t word;
    std::optional<std::uint32_t> dword;
    std::uint32_t kb;
  };
  const Case cases[] = {
      {512, std::nullopt, 512},
      {0x8000 | 16, std::nullopt, 1024},
      {0xFFFF, 0x80000000u | 4096, 4096 * 64},  // 256 MB in the 32-bit form
      {0xFFFF, 70000, 70000},
  };
  for (const Case& c : cases) {
    SmbiosBuilder b;
    // The configuration word 0x0182 has 2 in its low three bits, which gives level 3. Bit 15 of a
    // size word selects 64 KB units (16 gives 1024 KB). A word of 0xFFFF defers to the dword at
    // offset 0x13, where bit 31 again selects 64 KB units (4096 × 64).
    auto& s = b.Add(7, 0x0700).Str("L3").Word(0x0182).Word(c.word).Word(c.word).Word(0).Word(0).Byte(0)
                  .Byte(0).Byte(0).Byte(0);
    // The first two cases leave out the 32-bit fields, so the decoder must fall back to the word
    // form when they lie past the formatted area.
    if (c.dword) s.Dword(*c.dword).Dword(*c.dword);
    const auto cache = DecodeCache(Parse(b.Table()).at(0));
    EXPECT_EQ(cache.InstalledSizeKb, c.kb) << c.word;
    EXPECT_EQ(cache.MaximumSizeKb, c.kb);
    EXPECT_EQ(cache.Level(), 3);
  }
}

TEST(SmbiosDecode, ProcessorFamilyTwoAndLargeCoreCounts) {
  SmbiosBuilder b;
  // The family byte 0xFE defers to the Family 2 word 0x0101. Core, enabled and thread bytes of
  // 0xFF defer to the 16-bit counts at the end. The status byte 0x41 has bit 6 set, which marks
  // the socket as populated.
  b.Add(4, 0x0400).Str("CPU0").Byte(3).Byte(0xFE).NoStr().Qword(0).NoStr().Byte(0x8C).Word(0).Word(3000)
      .Word(2800).Byte(0x41).Byte(0x01).Word(0xFFFF).Word(0xFFFF).Word(0xFFFF).NoStr().NoStr().NoStr()
      .Byte(0xFF).Byte(0xFF).Byte(0xFF).Word(0).Word(0x0101).Word(384).Word(384).Word(768);
  const auto p = DecodeProcessor(Parse(b.Table()).at(0));
  EXPECT_EQ(p.Family, 0x0101);  // ARMv8, from Family 2
  EXPECT_EQ(p.CoreCount, 384);
  EXPECT_EQ(p.ThreadCount, 768);
  EXPECT_EQ(p.ExternalClock, std::nullopt);  // 0 is unknown
  EXPECT_EQ(p.L1CacheHandle, std::nullopt);  // 0xFFFF is no cache
  EXPECT_TRUE(p.Populated());
}

TEST(SmbiosDecode, MemoryArrayExtendedCapacity) {
  SmbiosBuilder b;
  // A capacity dword of 0x80000000 defers to the extended qword, given in bytes. Dividing by 1024
  // gives 8589934592 KB.
  b.Add(16, 0x1000).Byte(3).Byte(3).Byte(6).Dword(0x80000000u).Word(0xFFFE).Word(32)
      .Qword(8ull << 40);  // 8 TB in bytes
  const auto a = DecodeMemoryArray(Parse(b.Table()).at(0));
  EXPECT_EQ(a.MaximumCapacityKb, (8ull << 40) / 1024);
  EXPECT_EQ(a.NumberOfDevices, 32);
}

TEST(SmbiosDecode, PortableBatteryCapacityUsesTheMultiplier) {
  const auto t = test_support::LaptopSmbios().Table();
  const auto s = Parse(t);
  const Structure* battery = nullptr;
  // Every structure is scanned, so the last type-22 structure in the fixture table is the one
  // checked.
  for (const auto& st : s) {
    if (st.Type == 22) battery = &st;
  }
  ASSERT_TRUE(battery);
  const auto b = DecodePortableBattery(*battery);
  EXPECT_EQ(b.DesignCapacityMwh, 42000u);
  EXPECT_EQ(b.DesignVoltageMv, 11400);
  EXPECT_EQ(b.DeviceName, "DELL 1C75X31");
  EXPECT_EQ(b.SbdsChemistry, "LION");
}

TEST(SmbiosRead, ReadsTheTablesUnderTheRootAndReportsUnreadableOnes) {
  test_support::FixtureTree tree;
  // An empty tree has no firmware tables, so the read fails.
  EXPECT_FALSE(ReadTables(SysRoot(tree.Root())));  // no firmware tables at all
  test_support::BuildDesktop(tree);
  auto tables = ReadTables(SysRoot(tree.Root()));
  ASSERT_TRUE(tables);
  EXPECT_EQ(tables->MajorVersion, 3);
  EXPECT_EQ(tables->MinorVersion, 2);
  EXPECT_EQ(tables->OfType(17).size(), 3u);
  EXPECT_EQ(tables->ByHandle(0x0701)->Type, 7);
  // Not permitted (as for any user but root): modelled by a table that cannot be read.
  tree.Remove("/sys/firmware/dmi/tables/DMI");
  tree.Mkdir("/sys/firmware/dmi/tables/DMI");
  // A directory standing where the DMI file should be cannot be read, and the whole read fails
  // instead of returning partial tables.
  EXPECT_FALSE(ReadTables(SysRoot(tree.Root())));
}

}  // namespace
}  // namespace tallyvane::machine::smbios
