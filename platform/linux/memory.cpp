/*
 * Reports installed memory modules and the arrays that hold them as Win32_PhysicalMemory and
 * Win32_PhysicalMemoryArray instances decoded from the firmware's SMBIOS tables, and separately
 * sizes memory from the kernel's memory block folder. Each collector reads the tables, decodes one
 * structure type into facts and runs a column table over those facts once per structure to build
 * an instance. The property list each collector advertises is derived from the same table. An
 * Index kept in the facts numbers the instances in output order for their Tag.
 */
#include "platform/linux/memory.h"

#include <string>
#include <string_view>

#include "foundation/numbers.h"
#include "platform/linux/machine_files.h"
#include "platform/linux/smbios.h"
#include "platform/linux/smbios_codes.h"

namespace tallyvane::machine {

std::optional<std::uint64_t> MemoryBlocksBytes(const SysRoot& root) {
  const std::string base = "/sys/devices/system/memory/";
  const auto sizeText = ReadText(root, base + "block_size_bytes");
  // The attribute is hexadecimal with no prefix, so "8000000" reads as 134217728 bytes (128 MiB).
  const auto blockSize = sizeText ? ParseUnsignedAttribute(*sizeText, 16) : std::nullopt;
  // A zero block size would turn any block count into zero bytes, so it is treated like an
  // unreadable one.
  if (!blockSize || *blockSize == 0) return std::nullopt;
  std::uint64_t blocks = 0;
  for (const std::string& name : root.ListDir(base)) {
    constexpr std::string_view prefix = "memory";
    // Only "memory" followed by digits counts, such as "memory0" or "memory37". A bare "memory"
    // and other entries such as block_size_bytes are skipped.
    if (name.size() > prefix.size() && name.compare(0, prefix.size(), prefix) == 0 &&
        ParseUnsignedDigits(std::string_view(name).substr(prefix.size()))) {
      ++blocks;
    }
  }
  std::uint64_t bytes = 0;
  // No blocks means there is nothing to report rather than zero memory, and a product past 64 bits
  // also gives nullopt. With 128 MiB blocks, 16 entries give 2147483648 bytes.
  if (blocks == 0 || __builtin_mul_overflow(*blockSize, blocks, &bytes)) return std::nullopt;
  return bytes;
}

namespace {

// ======================= Win32_PhysicalMemory

struct MemoryFacts {
  // Numbers only the instances emitted, so skipped sockets leave no gap in the Tag values.
  int Index = 0;
  smbios::MemoryDeviceInfo Device;
};

// Each entry names a property and maps the facts to its value; the same entries give the property
// list below.
constexpr Column<MemoryFacts> PhysicalMemoryColumns[] = {
    {"BankLabel", [](const MemoryFacts& f) { return Text(f.Device.BankLocator); }},
    {"Capacity", [](const MemoryFacts& f) { return Number(f.Device.SizeBytes); }},  // bytes
    {"Caption", [](const MemoryFacts&) { return Text("Physical Memory"); }},
    {"CreationClassName", [](const MemoryFacts&) { return Text("Win32_PhysicalMemory"); }},
    {"DataWidth", [](const MemoryFacts& f) { return Number(f.Device.DataWidth); }},
    {"Description", [](const MemoryFacts&) { return Text("Physical Memory"); }},
    {"DeviceLocator", [](const MemoryFacts& f) { return Text(f.Device.DeviceLocator); }},
    {"FormFactor", [](const MemoryFacts& f) {
       // A firmware code goes through the WMI mapping only when present; an absent field stays
       // null.
       return Number(f.Device.FormFactor ? smbios::WmiMemoryFormFactor(*f.Device.FormFactor) : std::nullopt);
     }},
    {"Manufacturer", [](const MemoryFacts& f) { return Text(f.Device.Manufacturer); }},
    {"MemoryType", [](const MemoryFacts& f) {
       return Number(f.Device.MemoryType ? smbios::WmiMemoryType(*f.Device.MemoryType) : std::nullopt);
     }},
    {"Name", [](const MemoryFacts&) { return Text("Physical Memory"); }},
    {"PartNumber", [](const MemoryFacts& f) { return Text(f.Device.PartNumber); }},
    {"SerialNumber", [](const MemoryFacts& f) { return Text(f.Device.SerialNumber); }},
    {"Speed", [](const MemoryFacts& f) { return Number(f.Device.SpeedMts); }},
    {"Tag", [](const MemoryFacts& f) { return WmiValue::Of("Physical Memory " + std::to_string(f.Index)); }},
    {"TotalWidth", [](const MemoryFacts& f) { return Number(f.Device.TotalWidth); }},
    // The detail bits are numbered alike (bit n is 2^n in both).
    {"TypeDetail", [](const MemoryFacts& f) { return Number(f.Device.TypeDetail); }},
};

bool CollectPhysicalMemory(const SysRoot& root, const wmi::WmiClassSchema& schema,
                           std::vector<wmi::WmiInstance>& out) {
  MemoryFacts f;
  if (const auto tables = smbios::ReadTables(root)) {
    // Missing or unreadable tables give no instances, and success is still returned.
    for (const auto& device : smbios::DecodeAll(*tables, 17, &smbios::DecodeMemoryDevice)) {
      // An empty socket is no memory device; a module of unknown size still is one.
      if (device.SizeBytes && *device.SizeBytes == 0) continue;
      // The facts object is reused: Device is overwritten on each pass and Index advances only
      // after an instance is pushed.
      f.Device = device;
      out.push_back(MapInstance(schema, PhysicalMemoryColumns, f));
      ++f.Index;
    }
  }
  // Firmware that lists no module (no tables at all in many virtual machines) lists none
  // here either: the installed memory then comes from the provider's memory blocks.
  return true;
}

// ======================= Win32_PhysicalMemoryArray

struct ArrayFacts {
  int Index = 0;
  smbios::MemoryArrayInfo Array;
};

constexpr Column<ArrayFacts> PhysicalMemoryArrayColumns[] = {
    {"Caption", [](const ArrayFacts&) { return Text("Physical Memory Array"); }},
    {"CreationClassName", [](const ArrayFacts&) { return Text("Win32_PhysicalMemoryArray"); }},
    {"Description", [](const ArrayFacts&) { return Text("Physical Memory Array"); }},
    {"Location", [](const ArrayFacts& f) {
       return Number(f.Array.Location ? smbios::WmiMemoryArrayLocation(*f.Array.Location) : std::nullopt);
     }},
    // Kilobytes; the 32-bit property saturates, the 64-bit one holds arrays beyond 4 TB.
    {"MaxCapacity", [](const ArrayFacts& f) { return Number32(f.Array.MaximumCapacityKb); }},
    {"MaxCapacityEx", [](const ArrayFacts& f) { return Number(f.Array.MaximumCapacityKb); }},
    {"MemoryDevices", [](const ArrayFacts& f) { return Number(f.Array.NumberOfDevices); }},
    {"MemoryErrorCorrection", [](const ArrayFacts& f) {
       return Number(f.Array.ErrorCorrection ? smbios::WmiMemoryErrorCorrection(*f.Array.ErrorCorrection)
                                             : std::nullopt);
     }},
    {"Name", [](const ArrayFacts&) { return Text("Physical Memory Array"); }},
    {"Tag", [](const ArrayFacts& f) { return WmiValue::Of("Physical Memory Array " + std::to_string(f.Index)); }},
    {"Use", [](const ArrayFacts& f) {
       return Number(f.Array.Use ? smbios::WmiMemoryArrayUse(*f.Array.Use) : std::nullopt);
     }},
};

bool CollectPhysicalMemoryArray(const SysRoot& root, const wmi::WmiClassSchema& schema,
                                std::vector<wmi::WmiInstance>& out) {
  const auto tables = smbios::ReadTables(root);
  // Without tables there are no arrays to list, which is still success rather than a failed
  // collection.
  if (!tables) return true;
  ArrayFacts f;
  // Every decoded array is reported with none skipped, so Index follows the decode order.
  for (const auto& array : smbios::DecodeAll(*tables, 16, &smbios::DecodeMemoryArray)) {
    f.Array = array;
    out.push_back(MapInstance(schema, PhysicalMemoryArrayColumns, f));
    ++f.Index;
  }
  return true;
}

// Derived from the column tables, so the advertised properties match the columns MapInstance
// fills.
constexpr auto PhysicalMemoryProperties = PropertiesOf(PhysicalMemoryColumns);
constexpr auto PhysicalMemoryArrayProperties = PropertiesOf(PhysicalMemoryArrayColumns);

}  // namespace

// Pairs each collect function with its property list; these are the objects the header exports.
const ClassCollector PhysicalMemoryCollector{CollectPhysicalMemory, PhysicalMemoryProperties};
const ClassCollector PhysicalMemoryArrayCollector{CollectPhysicalMemoryArray, PhysicalMemoryArrayProperties};

}  // namespace tallyvane::machine
