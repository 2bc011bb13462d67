/*
 * Builds Win32_Battery instances from the kernel's power supply attributes, and uses the SMBIOS
 * portable battery structures to fill gaps. ReadBatteries turns each system battery directory into
 * a BatteryInfo of raw text and micro-unit counts. CollectBatteries pairs each one with the
 * computer name and the SMBIOS structure at the same position in a BatteryFacts. Each entry of
 * BatteryColumns then derives one property from those facts, mostly preferring the kernel value
 * and falling back to SMBIOS.
 */
#include "platform/linux/power.h"

#include <algorithm>

#include "platform/linux/machine_files.h"
#include "platform/linux/smbios.h"
#include "platform/linux/smbios_codes.h"

namespace tallyvane::machine {

// ======================= Facts

std::vector<BatteryInfo> ReadBatteries(const SysRoot& root) {
  const std::string base = "/sys/class/power_supply/";
  std::vector<BatteryInfo> out;
  // Each directory entry is one supply; only its type and scope decide whether it is kept, so a
  // supply without a readable type is skipped.
  for (const std::string& name : root.ListDir(base)) {
    const std::string dir = base + name + "/";
    const auto type = root.ReadAttribute(dir + "type");
    if (!type || *type != "Battery") continue;
    // A missing scope keeps the supply; only an explicit "Device" scope drops it.
    if (auto scope = root.ReadAttribute(dir + "scope"); scope && *scope == "Device") continue;
    BatteryInfo b;
    b.SupplyName = name;
    b.Status = ReadText(root, dir + "status");
    b.Technology = ReadText(root, dir + "technology");
    b.ModelName = ReadText(root, dir + "model_name");
    b.Manufacturer = ReadText(root, dir + "manufacturer");
    b.SerialNumber = ReadText(root, dir + "serial_number");
    b.CapacityLevel = ReadText(root, dir + "capacity_level");
    b.CapacityPercent = ReadCount(root, dir + "capacity");
    b.EnergyNow = ReadCount(root, dir + "energy_now");
    b.EnergyFull = ReadCount(root, dir + "energy_full");
    b.EnergyFullDesign = ReadCount(root, dir + "energy_full_design");
    b.PowerNow = ReadCount(root, dir + "power_now");
    b.ChargeNow = ReadCount(root, dir + "charge_now");
    b.ChargeFull = ReadCount(root, dir + "charge_full");
    b.ChargeFullDesign = ReadCount(root, dir + "charge_full_design");
    b.CurrentNow = ReadCount(root, dir + "current_now");
    b.VoltageNow = ReadCount(root, dir + "voltage_now");
    b.VoltageMinDesign = ReadCount(root, dir + "voltage_min_design");
    out.push_back(std::move(b));
  }
  return out;
}


namespace {

using Opt64 = std::optional<std::uint64_t>;

// ======================= Win32_Battery

struct BatteryFacts {
  std::optional<std::string> SystemName;
  BatteryInfo Battery;
  // Empty when there are no SMBIOS tables or they list fewer portable batteries than the kernel.
  std::optional<smbios::PortableBatteryInfo> Smbios;

  // Milliwatt-hours from an energy (µWh) or from a charge (µAh) at the design voltage.
  Opt64 MilliwattHours(const Opt64& energy, const Opt64& charge) const {
    if (energy) return *energy / 1000;
    // µAh/1000 gives mAh and µV/1000 gives mV; their product is µWh, so one more /1000 gives mWh.
    // 4,000,000 µAh at 11,100,000 µV gives 4000 × 11100 / 1000 = 44,400 mWh. Without a design
    // voltage, charge gives nothing.
    if (charge && Battery.VoltageMinDesign) return *charge / 1000 * (*Battery.VoltageMinDesign / 1000) / 1000;
    return std::nullopt;
  }
  // Minutes at the present rate, from whichever of energy and charge the kernel reports.
  Opt64 Minutes(const Opt64& energyAmount, const Opt64& chargeAmount) const {
    // µWh × 60 / µW gives minutes: 30,000,000 µWh at 15,000,000 µW is 120. A zero rate is skipped
    // so nothing divides by zero, and the charge pair (µAh over µA) is tried only when the energy
    // pair cannot be used.
    if (energyAmount && Battery.PowerNow && *Battery.PowerNow > 0) return *energyAmount * 60 / *Battery.PowerNow;
    if (chargeAmount && Battery.CurrentNow && *Battery.CurrentNow > 0) return *chargeAmount * 60 / *Battery.CurrentNow;
    return std::nullopt;
  }
  bool StatusIs(const char* s) const { return Battery.Status && *Battery.Status == s; }
  // Model name first, then the SMBIOS device name, and last the supply directory name, which is
  // always set.
  std::optional<std::string> Name() const {
    if (Battery.ModelName) return Battery.ModelName;
    if (Smbios && Smbios->DeviceName) return Smbios->DeviceName;
    return Battery.SupplyName;
  }
};

// Any string not listed gives empty, so the Chemistry column falls back to SMBIOS; "Unknown" has a
// code of its own and does not fall back.
std::optional<std::uint16_t> ChemistryFromTechnology(const std::string& t) {
  if (t == "Li-ion") return 6;
  if (t == "Li-poly") return 8;
  if (t == "NiMH") return 5;
  if (t == "NiCd") return 4;
  if (t == "LiFe" || t == "LiMn") return 1;  // other lithium chemistries
  if (t == "Unknown") return 2;
  return std::nullopt;
}

// Each entry pairs a property name with the lambda computing it; PropertiesOf derives the property
// list from this same table.
constexpr Column<BatteryFacts> BatteryColumns[] = {
    {"BatteryStatus", [](const BatteryFacts& f) -> WmiValue {
       // While discharging, "Critical" gives 5, "Low" gives 4, and any other level or none gives
       // 1.
       if (f.StatusIs("Discharging")) {
         const auto level = f.Battery.CapacityLevel.value_or("");
         return Number(std::uint64_t{level == "Critical" ? 5u : level == "Low" ? 4u : 1u});
       }
       if (f.StatusIs("Charging")) return Number(std::uint64_t{6});
       if (f.StatusIs("Full")) return Number(std::uint64_t{3});
       if (f.StatusIs("Not charging")) return Number(std::uint64_t{11});  // partially charged, on AC
       // Any other reported status gives 2; no status at all gives null.
       return f.Battery.Status ? Number(std::uint64_t{2}) : WmiValue::Null();
     }},
    {"Caption", [](const BatteryFacts&) { return Text("Internal Battery"); }},
    {"Chemistry", [](const BatteryFacts& f) {
       if (f.Battery.Technology) {
         if (auto c = ChemistryFromTechnology(*f.Battery.Technology)) return Number(c);
       }
       return Number(f.Smbios && f.Smbios->Chemistry ? smbios::WmiBatteryChemistry(*f.Smbios->Chemistry)
                                                      : std::nullopt);
     }},
    {"CreationClassName", [](const BatteryFacts&) { return Text("Win32_Battery"); }},
    {"Description", [](const BatteryFacts&) { return Text("Internal Battery"); }},
    {"DesignCapacity", [](const BatteryFacts& f) {
       auto mwh = f.MilliwattHours(f.Battery.EnergyFullDesign, f.Battery.ChargeFullDesign);
       // The SMBIOS capacity fills in only when the kernel gives neither design energy nor design
       // charge with a voltage.
       if (!mwh && f.Smbios && f.Smbios->DesignCapacityMwh) mwh = *f.Smbios->DesignCapacityMwh;
       return Number32(mwh);
     }},
    {"DesignVoltage", [](const BatteryFacts& f) {  // millivolts
       if (f.Battery.VoltageMinDesign) return Number(*f.Battery.VoltageMinDesign / 1000);
       return Number(f.Smbios ? f.Smbios->DesignVoltageMv : std::nullopt);
     }},
    {"DeviceID", [](const BatteryFacts& f) { return WmiValue::Of(f.Battery.SupplyName); }},
    {"EstimatedChargeRemaining", [](const BatteryFacts& f) {
       if (f.Battery.CapacityPercent) return Number(std::min<std::uint64_t>(*f.Battery.CapacityPercent, 100));
       // Otherwise the energy ratio: 45,000,000 of 50,000,000 µWh gives 90. It is capped at 100
       // and skipped when the full energy is zero.
       if (f.Battery.EnergyNow && f.Battery.EnergyFull && *f.Battery.EnergyFull > 0) {
         return Number(std::min<std::uint64_t>(*f.Battery.EnergyNow * 100 / *f.Battery.EnergyFull, 100));
       }
       return WmiValue::Null();
     }},
    {"EstimatedRunTime", [](const BatteryFacts& f) {  // minutes, only while on battery
       // Charging, full and unknown states give null.
       if (!f.StatusIs("Discharging")) return WmiValue::Null();
       return Number32(f.Minutes(f.Battery.EnergyNow, f.Battery.ChargeNow));
     }},
    {"FullChargeCapacity", [](const BatteryFacts& f) {
       return Number32(f.MilliwattHours(f.Battery.EnergyFull, f.Battery.ChargeFull));
     }},
    {"Name", [](const BatteryFacts& f) { return Text(f.Name()); }},
    {"PowerManagementSupported", [](const BatteryFacts&) { return WmiValue::Of(false); }},
    {"SmartBatteryVersion", [](const BatteryFacts& f) { return Text(f.Smbios ? f.Smbios->SbdsVersion : std::nullopt); }},
    {"Status", [](const BatteryFacts&) { return Text("OK"); }},
    {"SystemCreationClassName", [](const BatteryFacts&) { return Text("Win32_ComputerSystem"); }},
    {"SystemName", [](const BatteryFacts& f) { return Text(f.SystemName); }},
    {"TimeToFullCharge", [](const BatteryFacts& f) {  // minutes, only while charging
       if (!f.StatusIs("Charging")) return WmiValue::Null();
       const auto& b = f.Battery;
       Opt64 energyLeft, chargeLeft;
       // A remaining amount is set only when full is at least now, so the unsigned subtraction
       // cannot wrap; with neither set, Minutes gives empty.
       if (b.EnergyFull && b.EnergyNow && *b.EnergyFull >= *b.EnergyNow) energyLeft = *b.EnergyFull - *b.EnergyNow;
       if (b.ChargeFull && b.ChargeNow && *b.ChargeFull >= *b.ChargeNow) chargeLeft = *b.ChargeFull - *b.ChargeNow;
       return Number32(f.Minutes(energyLeft, chargeLeft));
     }},
};

bool CollectBatteries(const SysRoot& root, const wmi::WmiClassSchema& schema,
                      std::vector<wmi::WmiInstance>& out) {
  const auto batteries = ReadBatteries(root);
  // No battery: success with no instances, and neither the computer name nor SMBIOS is read.
  if (batteries.empty()) return true;
  const auto systemName = ComputerName(root);
  std::vector<smbios::PortableBatteryInfo> portable;
  // Type 22 structures in table order; without tables the list stays empty.
  if (auto tables = smbios::ReadTables(root)) {
    portable = smbios::DecodeAll(*tables, 22, &smbios::DecodePortableBattery);
  }
  for (std::size_t i = 0; i < batteries.size(); ++i) {
    BatteryFacts f;
    f.SystemName = systemName;
    f.Battery = batteries[i];
    // Matching is by position only: the i-th supply in directory order takes the i-th structure.
    if (i < portable.size()) f.Smbios = portable[i];
    out.push_back(MapInstance(schema, BatteryColumns, f));
  }
  return true;
}

constexpr auto BatteryProperties = PropertiesOf(BatteryColumns);

}  // namespace

// Pairs the collection function with the property names taken from BatteryColumns.
const ClassCollector BatteryCollector{CollectBatteries, BatteryProperties};

}  // namespace tallyvane::machine
