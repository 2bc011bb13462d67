/*
 * Reports each SMBIOS system slot structure (type 9), in table order, as a Win32_SystemSlot
 * instance, mostly by translating its bytes through the smbios code helpers.
 */
#include "platform/linux/slots.h"

#include "platform/linux/smbios.h"
#include "platform/linux/smbios_codes.h"

namespace tallyvane::machine {
namespace {

// ======================= Win32_SystemSlot

struct SlotFacts {
  // Position among the slot structures, counted from 0; only Tag uses it, e.g. "System Slot 2" for
  // the third slot.
  int Index = 0;
  smbios::SlotInfo Slot;
};

// Characteristics bits: bit 3 of the first byte marks a shared slot, and bits 0 and 1 of the
// second give PME and hot plug.
constexpr Column<SlotFacts> SystemSlotColumns[] = {
    {"Caption", [](const SlotFacts&) { return Text("System Slot"); }},
    {"ConnectorType", [](const SlotFacts& f) {
       if (!f.Slot.SlotType) return WmiValue::Null();
       // A one-element array holding the translated slot type.
       return Codes({smbios::WmiSlotConnectorType(*f.Slot.SlotType)});
     }},
    {"CreationClassName", [](const SlotFacts&) { return Text("Win32_SystemSlot"); }},
    {"CurrentUsage", [](const SlotFacts& f) {
       return Number(f.Slot.CurrentUsage ? smbios::WmiSlotUsage(*f.Slot.CurrentUsage) : std::nullopt);
     }},
    {"Description", [](const SlotFacts&) { return Text("System Slot"); }},
    {"MaxDataWidth", [](const SlotFacts& f) {
       return Number(f.Slot.DataBusWidth ? smbios::WmiSlotDataWidth(*f.Slot.DataBusWidth) : std::nullopt);
     }},
    {"Name", [](const SlotFacts&) { return Text("System Slot"); }},
    {"Number", [](const SlotFacts& f) { return Number(f.Slot.SlotId); }},
    {"PMESignal", [](const SlotFacts& f) { return Flag(Bit(f.Slot.Characteristics2, 0)); }},
    {"Shared", [](const SlotFacts& f) { return Flag(Bit(f.Slot.Characteristics1, 3)); }},
    {"SlotDesignation", [](const SlotFacts& f) { return Text(f.Slot.Designation); }},
    {"Status", [](const SlotFacts&) { return Text("OK"); }},
    {"SupportsHotPlug", [](const SlotFacts& f) { return Flag(Bit(f.Slot.Characteristics2, 1)); }},
    {"Tag", [](const SlotFacts& f) { return WmiValue::Of("System Slot " + std::to_string(f.Index)); }},
    {"VccMixedVoltageSupport", [](const SlotFacts& f) {
       // The supported voltages come from the first characteristics byte; without it the value is
       // null.
       return f.Slot.Characteristics1 ? Codes(smbios::WmiSlotVoltages(*f.Slot.Characteristics1)) : WmiValue::Null();
     }},
};

bool CollectSystemSlots(const SysRoot& root, const wmi::WmiClassSchema& schema,
                        std::vector<wmi::WmiInstance>& out) {
  const auto tables = smbios::ReadTables(root);
  // No SMBIOS tables: success with no slots.
  if (!tables) return true;
  SlotFacts f;
  // One SlotFacts is reused: Slot is overwritten each time and Index advances after each mapping,
  // so tags stay consecutive.
  for (const auto& slot : smbios::DecodeAll(*tables, 9, &smbios::DecodeSlot)) {
    f.Slot = slot;
    out.push_back(MapInstance(schema, SystemSlotColumns, f));
    ++f.Index;
  }
  return true;
}

constexpr auto SystemSlotProperties = PropertiesOf(SystemSlotColumns);

}  // namespace

const ClassCollector SystemSlotCollector{CollectSystemSlots, SystemSlotProperties};

}  // namespace tallyvane::machine
