#include "platform/linux/smbios_codes.h"

#include <array>

namespace tallyvane::machine::smbios {
namespace {

template <std::size_t N>
std::optional<std::uint16_t> Lookup(const std::array<std::pair<std::uint8_t, std::uint16_t>, N>& table,
                                    std::uint8_t key) {
  for (const auto& [from, to] : table) {
    if (from == key) return to;
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::uint16_t> WmiMemoryType(std::uint8_t t) {
  // SMBIOS memory type -> WMI MemoryType. WMI inserts its own "Synchronous DRAM", "Cache
  // DRAM" and "EDO" early in the list, so the two lists run apart until DDR3.
  static constexpr std::array<std::pair<std::uint8_t, std::uint16_t>, 24> table{{
      {0x01, 1},   // Other
      {0x02, 0},   // Unknown
      {0x03, 2},   // DRAM
      {0x04, 6},   // EDRAM
      {0x05, 7},   // VRAM
      {0x06, 8},   // SRAM
      {0x07, 9},   // RAM
      {0x08, 10},  // ROM
      {0x09, 11},  // Flash
      {0x0A, 12},  // EEPROM
      {0x0B, 13},  // FEPROM
      {0x0C, 14},  // EPROM
      {0x0D, 15},  // CDRAM
      {0x0E, 16},  // 3DRAM
      {0x0F, 17},  // SDRAM
      {0x10, 18},  // SGRAM
      {0x11, 19},  // RDRAM
      {0x12, 20},  // DDR
      {0x13, 21},  // DDR2
      {0x14, 22},  // DDR2 FB-DIMM
      {0x18, 24},  // DDR3
      {0x19, 25},  // FBD2
      {0x1A, 26},  // DDR4
      {0x00, 0},
  }};
  if (t == 0) return std::nullopt;
  if (auto v = Lookup(table, t)) return v;
  return 0;  // LPDDRx, DDR5, HBM...: WMI has no code and reports them as Unknown
}

std::optional<std::uint16_t> WmiMemoryFormFactor(std::uint8_t f) {
  static constexpr std::array<std::pair<std::uint8_t, std::uint16_t>, 16> table{{
      {0x01, 1},   // Other
      {0x02, 0},   // Unknown
      {0x03, 7},   // SIMM
      {0x04, 2},   // SIP
      {0x05, 1},   // Chip: no WMI code of its own
      {0x06, 3},   // DIP
      {0x07, 4},   // ZIP
      {0x08, 6},   // Proprietary card
      {0x09, 8},   // DIMM
      {0x0A, 9},   // TSOP
      {0x0B, 1},   // Row of chips
      {0x0C, 11},  // RIMM
      {0x0D, 12},  // SODIMM
      {0x0E, 13},  // SRIMM
      {0x0F, 8},   // FB-DIMM is a DIMM
      {0x10, 1},   // Die
  }};
  if (auto v = Lookup(table, f)) return v;
  return f == 0 ? std::nullopt : std::optional<std::uint16_t>(1);
}

std::optional<std::uint16_t> WmiProcessorFamily(std::uint16_t family) {
  // The CIM family list follows the SMBIOS one, Family 2 values (256 and up) included;
  // 0xFE only says "see Family 2" and 0xFFFF is reserved.
  if (family == 0 || family == 0xFE || family == 0xFFFF) return std::nullopt;
  return family;
}

std::optional<std::uint16_t> WmiUpgradeMethod(std::uint8_t upgrade) {
  if (upgrade == 0) return std::nullopt;
  return upgrade;
}

std::optional<std::uint16_t> WmiCpuStatus(std::uint8_t status) {
  const std::uint16_t code = status & 0x07;
  if (code == 5 || code == 6) return std::nullopt;  // reserved in both
  return code;
}

std::optional<std::uint16_t> WmiCurrentVoltage(std::uint8_t voltage) {
  if (!(voltage & 0x80)) return std::nullopt;
  const std::uint16_t tenths = voltage & 0x7F;
  if (tenths == 0) return std::nullopt;
  return tenths;
}

std::optional<std::uint32_t> WmiVoltageCaps(std::uint8_t voltage) {
  if (voltage & 0x80) return std::nullopt;
  const std::uint32_t caps = voltage & 0x07;  // bit 0 5 V, bit 1 3.3 V, bit 2 2.9 V in both
  if (caps == 0) return std::nullopt;
  return caps;
}

std::optional<std::uint16_t> WmiCacheLevel(int level) {
  if (level >= 1 && level <= 3) return static_cast<std::uint16_t>(level + 2);
  if (level > 3) return 1;  // L4 and beyond: "Other"
  return std::nullopt;
}

std::uint16_t WmiCacheWritePolicy(std::uint16_t configuration) {
  switch ((configuration >> 8) & 0x3) {
    case 0: return 4;  // write through
    case 1: return 3;  // write back
    case 2: return 5;  // varies with address
    default: return 2; // unknown
  }
}

std::uint16_t WmiCacheLocation(std::uint16_t configuration) {
  return (configuration >> 5) & 0x3;  // internal, external, reserved, unknown: alike
}

std::vector<std::uint16_t> WmiSramTypes(std::uint16_t bits) {
  std::vector<std::uint16_t> out;
  for (std::uint16_t bit = 0; bit <= 6; ++bit) {
    if (bits & (1u << bit)) out.push_back(bit);  // bit n is WMI value n
  }
  return out;
}

std::uint16_t WmiSlotConnectorType(std::uint8_t t) {
  static constexpr std::array<std::pair<std::uint8_t, std::uint16_t>, 20> table{{
      {0x01, 1},    // Other
      {0x02, 0},    // Unknown
      {0x03, 44},   // ISA
      {0x04, 102},  // MCA
      {0x05, 45},   // EISA
      {0x06, 43},   // PCI
      {0x07, 47},   // PCMCIA
      {0x08, 46},   // VL-VESA
      {0x09, 76},   // Proprietary
      {0x0A, 77},   // Processor card
      {0x0B, 78},   // Proprietary memory card
      {0x0C, 79},   // I/O riser card
      {0x0D, 65},   // NuBus
      {0x0E, 80},   // PCI-66
      {0x0F, 73},   // AGP
      {0x10, 81},   // AGP 2X
      {0x11, 82},   // AGP 4X
      {0x12, 88},   // PCI-X
      {0x13, 123},  // AGP 8X
      {0x00, 0},
  }};
  if (t >= 0xA0 && t <= 0xA4) return 83;                        // PC-98 slots
  if ((t >= 0xA5 && t <= 0xC4) || (t >= 0x1F && t <= 0x28)) return 124;  // PCI Express forms
  if (auto v = Lookup(table, t)) return *v;
  return 1;  // M.2, MXM, CXL, EDSFF...: "Other"
}

std::optional<std::uint16_t> WmiSlotDataWidth(std::uint8_t w) {
  if (w >= 0x03 && w <= 0x07) return static_cast<std::uint16_t>(w - 3);  // 8..128 bit
  return std::nullopt;
}

std::optional<std::uint16_t> WmiSlotUsage(std::uint8_t u) {
  if (u >= 1 && u <= 4) return u;  // other, unknown, available, in use: alike
  if (u == 5) return 1;            // "unavailable" has no WMI code: other
  return std::nullopt;
}

std::vector<std::uint16_t> WmiSlotVoltages(std::uint8_t c1) {
  std::vector<std::uint16_t> out;
  if (c1 & 0x01) return {0};  // characteristics unknown
  if (c1 & 0x04) out.push_back(2);  // 3.3 V
  if (c1 & 0x02) out.push_back(3);  // 5 V
  return out;
}

std::optional<std::uint16_t> WmiMemoryArrayLocation(std::uint8_t l) {
  if (l >= 0x01 && l <= 0x0A) return l;                            // alike up to NuBus
  if (l >= 0xA0 && l <= 0xA4) return static_cast<std::uint16_t>(l - 0xA0 + 11);  // PC-98 forms
  if (l == 0) return std::nullopt;
  return 1;  // CXL cards and later additions: "Other"
}

std::optional<std::uint16_t> WmiMemoryArrayUse(std::uint8_t u) {
  if (u >= 1 && u <= 7) return u;
  return std::nullopt;
}

std::optional<std::uint16_t> WmiMemoryErrorCorrection(std::uint8_t c) {
  if (c >= 1 && c <= 7) return c;
  return std::nullopt;
}

std::vector<std::uint16_t> WmiBiosCharacteristics(std::uint64_t bits, std::optional<std::uint8_t> ext1,
                                                  std::optional<std::uint8_t> ext2) {
  std::vector<std::uint16_t> out;
  // Bits 32-63 of the characteristics are reserved for the BIOS and system vendors; WMI
  // numbers the extension bytes into that range instead.
  for (std::uint16_t bit = 0; bit < 32; ++bit) {
    if (bits & (1ull << bit)) out.push_back(bit);
  }
  if (ext1) {
    for (std::uint16_t bit = 0; bit < 8; ++bit) {
      if (*ext1 & (1u << bit)) out.push_back(static_cast<std::uint16_t>(32 + bit));
    }
  }
  if (ext2) {
    for (std::uint16_t bit = 0; bit < 8; ++bit) {
      if (*ext2 & (1u << bit)) out.push_back(static_cast<std::uint16_t>(40 + bit));
    }
  }
  return out;
}

std::optional<std::uint16_t> WmiBatteryChemistry(std::uint8_t c) {
  if (c >= 1 && c <= 8) return c;
  return std::nullopt;
}

}  // namespace tallyvane::machine::smbios
