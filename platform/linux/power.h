// The computer's batteries: /sys/class/power_supply, with the SMBIOS portable battery
// structures filling what the kernel does not say. Class: Win32_Battery.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/linux/mapping.h"
#include "platform/sysroot/sysroot.h"

namespace tallyvane::machine {

// ---- Facts

struct BatteryInfo {
  std::string SupplyName;  // "BAT0"
  std::optional<std::string> Status, Technology, ModelName, Manufacturer, SerialNumber, CapacityLevel;
  std::optional<std::uint64_t> CapacityPercent;
  // Micro-units as the kernel gives them.
  std::optional<std::uint64_t> EnergyNow, EnergyFull, EnergyFullDesign, PowerNow;
  std::optional<std::uint64_t> ChargeNow, ChargeFull, ChargeFullDesign, CurrentNow;
  std::optional<std::uint64_t> VoltageNow, VoltageMinDesign;
};
// System batteries only: supplies of type "Battery" whose scope is not "Device" (the
// batteries of mice and headsets are not the computer's).
std::vector<BatteryInfo> ReadBatteries(const SysRoot& root);

// ---- Classes

extern const ClassCollector BatteryCollector;

}  // namespace tallyvane::machine
