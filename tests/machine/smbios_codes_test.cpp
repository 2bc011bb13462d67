/*
 * Checks the functions that turn raw SMBIOS field values into the numeric codes of the WMI
 * classes, one test per group of related fields. Each case passes a single raw value and compares
 * the result with the expected code, with std::nullopt where the function gives no code, or with a
 * list where a bit field yields several codes.
 */
#include "platform/linux/smbios_codes.h"

#include <gtest/gtest.h>

namespace tallyvane::machine::smbios {
namespace {

using Codes = std::vector<std::uint16_t>;

// Types that WMI has no code of its own for map to 0 ("unknown"), while 0x00 gives no value at
// all. Keys are held as int so that the streamed failure message prints a number, not a character.
TEST(SmbiosCodes, MemoryTypeFollowsTheWmiList) {
  const std::pair<int, std::optional<std::uint16_t>> cases[] = {
      {0x01, 1},  {0x02, 0},  {0x03, 2},  {0x07, 9},  {0x08, 10}, {0x09, 11}, {0x0C, 14},
      {0x0F, 17}, {0x12, 20}, {0x13, 21}, {0x18, 24}, {0x1A, 26},
      {0x22, 0},  // DDR5: WMI has no code of its own
      {0x1E, 0},  // LPDDR4
      {0x00, std::nullopt},
  };
  for (const auto& [smbios, wmi] : cases) EXPECT_EQ(WmiMemoryType(static_cast<std::uint8_t>(smbios)), wmi) << smbios;
}

TEST(SmbiosCodes, MemoryFormFactor) {
  EXPECT_EQ(WmiMemoryFormFactor(0x09), 8);   // DIMM
  EXPECT_EQ(WmiMemoryFormFactor(0x0D), 12);  // SODIMM
  EXPECT_EQ(WmiMemoryFormFactor(0x03), 7);   // SIMM
  EXPECT_EQ(WmiMemoryFormFactor(0x02), 0);   // unknown
  EXPECT_EQ(WmiMemoryFormFactor(0x0C), 11);  // RIMM
  EXPECT_EQ(WmiMemoryFormFactor(0x05), 1);   // chip: other
}

// Family 2 values above one byte come back as their plain value (0x0118 is 280). A voltage byte
// with bit 7 set is a current voltage in tenths (0x8A & 0x7F = 10, so 1.0 V); without bit 7 it is
// a capability mask, and each form yields nothing for the other function.
TEST(SmbiosCodes, ProcessorFields) {
  EXPECT_EQ(WmiProcessorFamily(0xC6), 198);
  EXPECT_EQ(WmiProcessorFamily(0x0118), 280);  // ARM, a Family 2 value
  EXPECT_EQ(WmiProcessorFamily(0xFE), std::nullopt);
  EXPECT_EQ(WmiUpgradeMethod(0x32), 50);
  EXPECT_EQ(WmiUpgradeMethod(0x00), std::nullopt);
  EXPECT_EQ(WmiCpuStatus(0x41), 1);
  EXPECT_EQ(WmiCpuStatus(0x44), 4);
  EXPECT_EQ(WmiCurrentVoltage(0x8A), 10);          // 1.0 V in tenths
  EXPECT_EQ(WmiCurrentVoltage(0x02), std::nullopt);  // legacy form: capabilities only
  EXPECT_EQ(WmiVoltageCaps(0x02), 2u);             // 3.3 V
  EXPECT_EQ(WmiVoltageCaps(0x8A), std::nullopt);
}

// SMBIOS cache levels 1 to 3 become 3 to 5, while level 4 becomes 1. The write policy is taken
// from bits 8 and 9 (0x0100 gives policy 1, code 3), the location from bits 5 and 6, and the SRAM
// mask 0x0024, with bits 2 and 5 set, yields both codes.
TEST(SmbiosCodes, CacheConfiguration) {
  EXPECT_EQ(WmiCacheLevel(1), 3);
  EXPECT_EQ(WmiCacheLevel(2), 4);
  EXPECT_EQ(WmiCacheLevel(3), 5);
  EXPECT_EQ(WmiCacheLevel(4), 1);
  EXPECT_EQ(WmiCacheWritePolicy(0x0000), 4);  // write through
  EXPECT_EQ(WmiCacheWritePolicy(0x0100), 3);  // write back
  EXPECT_EQ(WmiCacheWritePolicy(0x0200), 5);  // varies
  EXPECT_EQ(WmiCacheWritePolicy(0x0300), 2);  // unknown
  EXPECT_EQ(WmiCacheLocation(0x0020), 1);     // external
  EXPECT_EQ(WmiSramTypes(0x0024), (Codes{2, 5}));
}

// Every PCI Express variant, whatever its generation and width, collapses to one code. A width
// given in lanes has no data width code.
TEST(SmbiosCodes, SlotFields) {
  EXPECT_EQ(WmiSlotConnectorType(0x06), 43);   // PCI
  EXPECT_EQ(WmiSlotConnectorType(0x03), 44);   // ISA
  EXPECT_EQ(WmiSlotConnectorType(0x0F), 73);   // AGP
  EXPECT_EQ(WmiSlotConnectorType(0xA5), 124);  // PCI Express
  EXPECT_EQ(WmiSlotConnectorType(0xB6), 124);  // PCI Express Gen 3 x16
  EXPECT_EQ(WmiSlotConnectorType(0x17), 1);    // M.2: other
  EXPECT_EQ(WmiSlotDataWidth(0x05), 2);        // 32 bit
  EXPECT_EQ(WmiSlotDataWidth(0x06), 3);        // 64 bit
  EXPECT_EQ(WmiSlotDataWidth(0x0D), std::nullopt);  // x16 lanes
  EXPECT_EQ(WmiSlotUsage(0x03), 3);
  EXPECT_EQ(WmiSlotUsage(0x04), 4);
  EXPECT_EQ(WmiSlotUsage(0x05), 1);
  EXPECT_EQ(WmiSlotVoltages(0x06), (Codes{2, 3}));
  EXPECT_EQ(WmiSlotVoltages(0x01), (Codes{0}));
}

TEST(SmbiosCodes, MemoryArrayAndBios) {
  EXPECT_EQ(WmiMemoryArrayLocation(0x03), 3);
  EXPECT_EQ(WmiMemoryArrayLocation(0xA0), 11);
  EXPECT_EQ(WmiMemoryArrayUse(0x05), 5);
  EXPECT_EQ(WmiMemoryErrorCorrection(0x06), 6);
  // The 64-bit characteristics word and both extension bytes fold into one ascending list. Five
  // set bits across the three inputs give four codes here.
  EXPECT_EQ(WmiBiosCharacteristics((1u << 4) | (1u << 7) | (1ull << 40), 0x01, 0x08), (Codes{4, 7, 32, 43}));
  EXPECT_EQ(WmiBatteryChemistry(0x06), 6);
}

}  // namespace
}  // namespace tallyvane::machine::smbios
