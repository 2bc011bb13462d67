// The SMBIOS tables as the firmware hands them to the kernel: the entry point
// (/sys/firmware/dmi/tables/smbios_entry_point, 2.x "_SM_", 3.x "_SM3_" or legacy "_DMI_")
// and the structure table (/sys/firmware/dmi/tables/DMI). Parsing is pure: bytes in, plain
// structures out, so tests feed tables built in memory. Every field the structure is too
// short to hold (an older SMBIOS version) comes back empty.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/sysroot/sysroot.h"

namespace tallyvane::machine::smbios {

// One structure: its header, its formatted area (header included, as the offsets of the
// SMBIOS reference count from the type byte) and its strings (string 1 is Strings[0]).
struct Structure {
  std::uint8_t Type = 0;
  std::uint16_t Handle = 0;
  std::vector<std::uint8_t> Formatted;
  std::vector<std::string> Strings;

  std::optional<std::uint8_t> Byte(std::size_t offset) const;
  std::optional<std::uint16_t> Word(std::size_t offset) const;
  std::optional<std::uint32_t> Dword(std::size_t offset) const;
  std::optional<std::uint64_t> Qword(std::size_t offset) const;
  // The string whose number is stored at offset; empty when the number is 0, out of range,
  // or the text is blank after trimming.
  std::optional<std::string> String(std::size_t offset) const;
};

struct Tables {
  int MajorVersion = 0;
  int MinorVersion = 0;
  std::vector<Structure> Structures;

  // Every structure of the type, in table order.
  std::vector<const Structure*> OfType(std::uint8_t type) const;
  const Structure* ByHandle(std::uint16_t handle) const;
};

// The version of an entry point; nullopt when it is none of the three kinds or too short.
struct EntryPoint {
  int MajorVersion = 0;
  int MinorVersion = 0;
  std::uint32_t TableLength = 0;        // maximum for 3.x, exact for 2.x; 0 when unknown
  std::uint16_t StructureCount = 0;     // 2.x only; 0 means "until the end marker"
};
std::optional<EntryPoint> ParseEntryPoint(std::span<const std::uint8_t> bytes);

// Walks the structure table. Stops at the end-of-table structure (type 127), at the
// structure count or length the entry point gives, or at the first structure that would
// run past the data (a truncated table keeps what was whole).
std::vector<Structure> ParseStructures(std::span<const std::uint8_t> table, const EntryPoint& entry);

// Reads both files under the root. Nullopt when the table cannot be read (no firmware
// tables, or not permitted: the files are readable by root only).
std::optional<Tables> ReadTables(const SysRoot& root);

// ---- Decoded structures. Fields hold SMBIOS's own values; the WMI mapping is elsewhere.

struct BiosInfo {  // type 0
  std::optional<std::string> Vendor, Version, ReleaseDate;
  std::optional<std::uint64_t> Characteristics;
  std::optional<std::uint8_t> CharacteristicsExt1, CharacteristicsExt2;
  std::optional<std::uint8_t> BiosMajorRelease, BiosMinorRelease;
  std::optional<std::uint8_t> EcMajorRelease, EcMinorRelease;
};
struct SystemInfo {  // type 1
  std::optional<std::string> Manufacturer, ProductName, Version, SerialNumber, Sku, Family;
};
struct BaseboardInfo {  // type 2
  std::optional<std::string> Manufacturer, Product, Version, SerialNumber, AssetTag, LocationInChassis;
  std::optional<std::uint8_t> FeatureFlags, BoardType;
};
struct ProcessorInfo {  // type 4
  std::optional<std::string> SocketDesignation, Manufacturer, Version, SerialNumber, AssetTag, PartNumber;
  std::optional<std::uint8_t> ProcessorType, Voltage, Status, Upgrade;
  std::optional<std::uint16_t> Family;  // Family 2 already resolved when Family is 0xFE
  std::optional<std::uint64_t> ProcessorId;
  std::optional<std::uint16_t> ExternalClock, MaxSpeed, CurrentSpeed;
  std::optional<std::uint16_t> L1CacheHandle, L2CacheHandle, L3CacheHandle;
  std::optional<std::uint16_t> CoreCount, CoreEnabled, ThreadCount;  // "2" fields resolved
  std::optional<std::uint16_t> Characteristics;
  bool Populated() const { return Status && (*Status & 0x40) != 0; }
};
struct CacheInfo {  // type 7
  std::uint16_t Handle = 0;
  std::optional<std::string> SocketDesignation;
  std::optional<std::uint16_t> Configuration;
  std::optional<std::uint32_t> MaximumSizeKb, InstalledSizeKb;
  std::optional<std::uint16_t> SupportedSramType, CurrentSramType;
  std::optional<std::uint8_t> CacheSpeedNs, ErrorCorrectionType, SystemCacheType, Associativity;
  // Level 1..8 from bits 0-2 of the configuration.
  std::optional<int> Level() const;
};
struct SlotInfo {  // type 9
  std::optional<std::string> Designation;
  std::optional<std::uint8_t> SlotType, DataBusWidth, CurrentUsage, SlotLength;
  std::optional<std::uint16_t> SlotId;
  std::optional<std::uint8_t> Characteristics1, Characteristics2;
  std::optional<std::uint16_t> SegmentGroup;
  std::optional<std::uint8_t> BusNumber, DeviceFunction;
};
struct MemoryArrayInfo {  // type 16
  std::uint16_t Handle = 0;
  std::optional<std::uint8_t> Location, Use, ErrorCorrection;
  std::optional<std::uint64_t> MaximumCapacityKb;  // extended capacity already resolved
  std::optional<std::uint16_t> NumberOfDevices;
};
struct MemoryDeviceInfo {  // type 17
  std::optional<std::uint16_t> ArrayHandle;
  std::optional<std::uint16_t> TotalWidth, DataWidth;  // 0xFFFF (unknown) left out
  // Bytes; 0 for an empty slot, nullopt when the size is unknown.
  std::optional<std::uint64_t> SizeBytes;
  std::optional<std::uint8_t> FormFactor, DeviceSet, MemoryType;
  std::optional<std::string> DeviceLocator, BankLocator, Manufacturer, SerialNumber, AssetTag, PartNumber;
  std::optional<std::uint16_t> TypeDetail;
  std::optional<std::uint32_t> SpeedMts, ConfiguredSpeedMts;  // extended speed resolved, 0 left out
  std::optional<std::uint8_t> Attributes;
  std::optional<std::uint16_t> MinimumVoltageMv, MaximumVoltageMv, ConfiguredVoltageMv;
  bool Installed() const { return SizeBytes && *SizeBytes > 0; }
};
struct PortableBatteryInfo {  // type 22
  std::optional<std::string> Location, Manufacturer, ManufactureDate, SerialNumber, DeviceName,
      SbdsVersion, SbdsChemistry;
  std::optional<std::uint8_t> Chemistry;
  std::optional<std::uint32_t> DesignCapacityMwh;  // with the multiplier applied
  std::optional<std::uint16_t> DesignVoltageMv;
};

BiosInfo DecodeBios(const Structure& s);
SystemInfo DecodeSystem(const Structure& s);
BaseboardInfo DecodeBaseboard(const Structure& s);
ProcessorInfo DecodeProcessor(const Structure& s);
CacheInfo DecodeCache(const Structure& s);
SlotInfo DecodeSlot(const Structure& s);
MemoryArrayInfo DecodeMemoryArray(const Structure& s);
MemoryDeviceInfo DecodeMemoryDevice(const Structure& s);
PortableBatteryInfo DecodePortableBattery(const Structure& s);

// Convenience: every structure of a type decoded, in table order.
template <class Info>
std::vector<Info> DecodeAll(const Tables& tables, std::uint8_t type, Info (*decode)(const Structure&)) {
  std::vector<Info> out;
  for (const Structure* s : tables.OfType(type)) out.push_back(decode(*s));
  return out;
}

}  // namespace tallyvane::machine::smbios
