// SMBIOS enumerations turned into the codes the WMI classes publish. Where the two number
// the same list the same way the value passes through; where they differ, a table maps it.
// Nullopt means WMI has no code for the SMBIOS value (the property is then null).
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace tallyvane::machine::smbios {

// Win32_PhysicalMemory.MemoryType from the type 17 memory type.
std::optional<std::uint16_t> WmiMemoryType(std::uint8_t smbiosType);
// Win32_PhysicalMemory.FormFactor from the type 17 form factor.
std::optional<std::uint16_t> WmiMemoryFormFactor(std::uint8_t smbiosFormFactor);
// Win32_Processor.Family: SMBIOS family codes (with Family 2 resolved) are WMI's.
std::optional<std::uint16_t> WmiProcessorFamily(std::uint16_t smbiosFamily);
// Win32_Processor.UpgradeMethod: the socket list is numbered alike.
std::optional<std::uint16_t> WmiUpgradeMethod(std::uint8_t smbiosUpgrade);
// Win32_Processor.CpuStatus from bits 0-2 of the status byte.
std::optional<std::uint16_t> WmiCpuStatus(std::uint8_t smbiosStatus);
// Win32_Processor.CurrentVoltage (tenths of volts) and VoltageCaps from the voltage byte.
std::optional<std::uint16_t> WmiCurrentVoltage(std::uint8_t smbiosVoltage);
std::optional<std::uint32_t> WmiVoltageCaps(std::uint8_t smbiosVoltage);
// Win32_CacheMemory.Level (3 primary, 4 secondary, 5 tertiary) from the cache level 1..3.
std::optional<std::uint16_t> WmiCacheLevel(int level);
// Win32_CacheMemory.WritePolicy from bits 8-9 of the cache configuration.
std::uint16_t WmiCacheWritePolicy(std::uint16_t configuration);
// Win32_CacheMemory.Location from bits 5-6 of the cache configuration.
std::uint16_t WmiCacheLocation(std::uint16_t configuration);
// Win32_CacheMemory.SupportedSRAM / CurrentSRAM from the SRAM type bit field.
std::vector<std::uint16_t> WmiSramTypes(std::uint16_t smbiosBits);
// Win32_SystemSlot.ConnectorType from the type 9 slot type.
std::uint16_t WmiSlotConnectorType(std::uint8_t smbiosSlotType);
// Win32_SystemSlot.MaxDataWidth (0 = 8 bits ... 4 = 128 bits) from the data bus width;
// lane widths (x1 .. x32) have no WMI code.
std::optional<std::uint16_t> WmiSlotDataWidth(std::uint8_t smbiosWidth);
// Win32_SystemSlot.CurrentUsage.
std::optional<std::uint16_t> WmiSlotUsage(std::uint8_t smbiosUsage);
// Win32_SystemSlot.VccMixedVoltageSupport from slot characteristics 1.
std::vector<std::uint16_t> WmiSlotVoltages(std::uint8_t characteristics1);
// Win32_PhysicalMemoryArray.Location.
std::optional<std::uint16_t> WmiMemoryArrayLocation(std::uint8_t smbiosLocation);
// Win32_PhysicalMemoryArray.Use and MemoryErrorCorrection: numbered alike, 1.. .
std::optional<std::uint16_t> WmiMemoryArrayUse(std::uint8_t smbiosUse);
std::optional<std::uint16_t> WmiMemoryErrorCorrection(std::uint8_t smbiosCorrection);
// Win32_BIOS.BiosCharacteristics: WMI numbers each characteristic by its SMBIOS bit
// (0-63 of the characteristics, 32-39 of extension byte 1, 40-47 of extension byte 2).
std::vector<std::uint16_t> WmiBiosCharacteristics(std::uint64_t bits, std::optional<std::uint8_t> ext1,
                                                  std::optional<std::uint8_t> ext2);
// Win32_Battery.Chemistry from the type 22 chemistry (numbered alike, 1..8).
std::optional<std::uint16_t> WmiBatteryChemistry(std::uint8_t smbiosChemistry);

}  // namespace tallyvane::machine::smbios
