/*
 * Parses the firmware's SMBIOS tables from sysfs and decodes single structure types into plain
 * records. ReadTables reads the entry point for the version, table length and structure count,
 * then ParseStructures splits the raw table into Structures, each with its formatted bytes and
 * string set. The Structure accessors read little-endian fields by offset and give empty past the
 * formatted area, so decoders can ask for newer fields of older, shorter structures.
 * Tables::OfType and ByHandle hand out pointers into Tables, valid only while it lives unchanged.
 */
#include "platform/linux/smbios.h"

#include <cstring>

#include "foundation/text.h"

namespace tallyvane::machine::smbios {
namespace {

std::uint64_t LittleEndian(const std::uint8_t* p, std::size_t n) {
  std::uint64_t v = 0;
  // Builds from the highest byte down: bytes 34 12 give 0x1234.
  for (std::size_t i = n; i-- > 0;) v = (v << 8) | p[i];
  return v;
}

bool StartsWith(std::span<const std::uint8_t> bytes, std::string_view anchor) {
  return bytes.size() >= anchor.size() && std::memcmp(bytes.data(), anchor.data(), anchor.size()) == 0;
}

// A size word of the cache structure: bit 15 chooses 64 KB granules, bits 14-0 the count.
// 0xFFFF hands over to the 32-bit form (bit 31 granularity), when the structure has one.
std::optional<std::uint32_t> CacheSize(std::optional<std::uint16_t> word, std::optional<std::uint32_t> dword) {
  // Example: 0x8010 is 16 granules of 64 KB, 1024 KB; 0x0200 is 512 KB.
  if (!word) return std::nullopt;
  if (*word == 0xFFFF && dword) {
    const std::uint64_t units = *dword & 0x7FFFFFFFu;
    const std::uint64_t kb = (*dword & 0x80000000u) ? units * 64 : units;
    // Capped at the 32-bit maximum when 64 KB granules overflow it.
    if (kb > 0xFFFFFFFFull) return 0xFFFFFFFFu;
    return static_cast<std::uint32_t>(kb);
  }
  const std::uint32_t units = *word & 0x7FFFu;
  return (*word & 0x8000u) ? units * 64 : units;
}

template <class T>
std::optional<T> NonZero(std::optional<T> v) {
  // For fields where 0 means unknown.
  if (v && *v == 0) return std::nullopt;
  return v;
}

}  // namespace

std::optional<std::uint8_t> Structure::Byte(std::size_t offset) const {
  // Offsets count from the structure's start, header included; reading past the formatted area
  // gives empty.
  if (offset + 1 > Formatted.size()) return std::nullopt;
  return Formatted[offset];
}
std::optional<std::uint16_t> Structure::Word(std::size_t offset) const {
  if (offset + 2 > Formatted.size()) return std::nullopt;
  return static_cast<std::uint16_t>(LittleEndian(&Formatted[offset], 2));
}
std::optional<std::uint32_t> Structure::Dword(std::size_t offset) const {
  if (offset + 4 > Formatted.size()) return std::nullopt;
  return static_cast<std::uint32_t>(LittleEndian(&Formatted[offset], 4));
}
std::optional<std::uint64_t> Structure::Qword(std::size_t offset) const {
  if (offset + 8 > Formatted.size()) return std::nullopt;
  return LittleEndian(&Formatted[offset], 8);
}
std::optional<std::string> Structure::String(std::size_t offset) const {
  const auto number = Byte(offset);
  // The byte is a 1-based index into the string set; 0 or an index past its end gives empty.
  if (!number || *number == 0 || *number > Strings.size()) return std::nullopt;
  std::string text = Trim(Strings[*number - 1]);
  // Text that trims to nothing also gives empty.
  if (text.empty()) return std::nullopt;
  return text;
}

// Linear scans; the pointers stay valid only while Structures is unchanged.
std::vector<const Structure*> Tables::OfType(std::uint8_t type) const {
  std::vector<const Structure*> out;
  for (const Structure& s : Structures) {
    if (s.Type == type) out.push_back(&s);
  }
  return out;
}

const Structure* Tables::ByHandle(std::uint16_t handle) const {
  for (const Structure& s : Structures) {
    if (s.Handle == handle) return &s;
  }
  return nullptr;
}

std::optional<EntryPoint> ParseEntryPoint(std::span<const std::uint8_t> b) {
  EntryPoint entry;
  if (StartsWith(b, "_SM3_")) {
    // Each form is length-checked before any field is read. The 64-bit form carries no structure
    // count, so that field keeps its default.
    if (b.size() < 0x18) return std::nullopt;
    entry.MajorVersion = b[0x07];
    entry.MinorVersion = b[0x08];
    entry.TableLength = static_cast<std::uint32_t>(LittleEndian(&b[0x0C], 4));
    return entry;
  }
  if (StartsWith(b, "_SM_")) {
    if (b.size() < 0x1F) return std::nullopt;
    entry.MajorVersion = b[0x06];
    entry.MinorVersion = b[0x07];
    entry.TableLength = static_cast<std::uint32_t>(LittleEndian(&b[0x16], 2));
    entry.StructureCount = static_cast<std::uint16_t>(LittleEndian(&b[0x1C], 2));
    return entry;
  }
  if (StartsWith(b, "_DMI_")) {
    if (b.size() < 0x0F) return std::nullopt;
    // The version byte holds major and minor in its two nibbles.
    entry.MajorVersion = b[0x0E] >> 4;
    entry.MinorVersion = b[0x0E] & 0x0F;
    entry.TableLength = static_cast<std::uint32_t>(LittleEndian(&b[0x06], 2));
    entry.StructureCount = static_cast<std::uint16_t>(LittleEndian(&b[0x0C], 2));
    return entry;
  }
  return std::nullopt;
}

std::vector<Structure> ParseStructures(std::span<const std::uint8_t> table, const EntryPoint& entry) {
  std::vector<Structure> out;
  std::size_t end = table.size();
  // TableLength can only shorten the walk, never extend it past the bytes read.
  if (entry.TableLength > 0 && entry.TableLength < end) end = entry.TableLength;
  std::size_t pos = 0;
  while (pos + 4 <= end) {
    // A nonzero structure count stops the walk once that many are parsed.
    if (entry.StructureCount > 0 && out.size() >= entry.StructureCount) break;
    const std::uint8_t type = table[pos];
    const std::uint8_t length = table[pos + 1];
    // The header is four bytes (type, length, handle), so a shorter length, or a structure past
    // the end, stops the walk.
    if (length < 4 || pos + length > end) break;  // malformed: keep what was whole
    // The string area runs to the first double NUL after the formatted area.
    std::size_t cursor = pos + length;
    std::vector<std::string> strings;
    bool terminated = false;
    // An immediate double NUL is an empty string set.
    if (cursor + 1 < end && table[cursor] == 0 && table[cursor + 1] == 0) {
      cursor += 2;
      terminated = true;
    } else {
      // Otherwise each string ends at a NUL and the set at one more NUL: "A\0B\0\0" gives {"A",
      // "B"} and moves the cursor five bytes.
      while (cursor < end) {
        const std::size_t start = cursor;
        while (cursor < end && table[cursor] != 0) ++cursor;
        if (cursor >= end) break;
        strings.emplace_back(reinterpret_cast<const char*>(&table[start]), cursor - start);
        ++cursor;  // past the string's NUL
        if (cursor < end && table[cursor] == 0) {
          ++cursor;
          terminated = true;
          break;
        }
      }
    }
    // A string set that runs into the end drops that structure and stops the walk.
    if (!terminated) break;
    Structure s;
    s.Type = type;
    s.Handle = static_cast<std::uint16_t>(LittleEndian(&table[pos + 2], 2));
    s.Formatted.assign(table.begin() + static_cast<std::ptrdiff_t>(pos),
                       table.begin() + static_cast<std::ptrdiff_t>(pos + length));
    s.Strings = std::move(strings);
    out.push_back(std::move(s));
    pos = cursor;
    // Type 127 ends the table.
    if (type == 127) break;
  }
  return out;
}

std::optional<Tables> ReadTables(const SysRoot& root) {
  const auto table = root.ReadFile("/sys/firmware/dmi/tables/DMI");
  if (!table || table->empty()) return std::nullopt;
  const auto entryBytes = root.ReadFile("/sys/firmware/dmi/tables/smbios_entry_point");
  EntryPoint entry;  // without an entry point: walk the whole table, version unknown
  if (entryBytes) {
    const auto* p = reinterpret_cast<const std::uint8_t*>(entryBytes->data());
    // A missing or unrecognised entry point keeps the default, so only the table size bounds the
    // walk.
    if (auto parsed = ParseEntryPoint({p, entryBytes->size()})) entry = *parsed;
  }
  Tables tables;
  tables.MajorVersion = entry.MajorVersion;
  tables.MinorVersion = entry.MinorVersion;
  const auto* p = reinterpret_cast<const std::uint8_t*>(table->data());
  tables.Structures = ParseStructures({p, table->size()}, entry);
  return tables;
}

BiosInfo DecodeBios(const Structure& s) {
  BiosInfo b;
  b.Vendor = s.String(0x04);
  b.Version = s.String(0x05);
  b.ReleaseDate = s.String(0x08);
  b.Characteristics = s.Qword(0x0A);
  if (s.Formatted.size() > 0x12) b.CharacteristicsExt1 = s.Byte(0x12);
  if (s.Formatted.size() > 0x13) b.CharacteristicsExt2 = s.Byte(0x13);
  b.BiosMajorRelease = s.Byte(0x14);
  b.BiosMinorRelease = s.Byte(0x15);
  b.EcMajorRelease = s.Byte(0x16);
  b.EcMinorRelease = s.Byte(0x17);
  return b;
}

SystemInfo DecodeSystem(const Structure& s) {
  SystemInfo i;
  i.Manufacturer = s.String(0x04);
  i.ProductName = s.String(0x05);
  i.Version = s.String(0x06);
  i.SerialNumber = s.String(0x07);
  i.Sku = s.String(0x19);
  i.Family = s.String(0x1A);
  return i;
}

BaseboardInfo DecodeBaseboard(const Structure& s) {
  BaseboardInfo b;
  b.Manufacturer = s.String(0x04);
  b.Product = s.String(0x05);
  b.Version = s.String(0x06);
  b.SerialNumber = s.String(0x07);
  b.AssetTag = s.String(0x08);
  b.FeatureFlags = s.Byte(0x09);
  b.LocationInChassis = s.String(0x0A);
  b.BoardType = s.Byte(0x0D);
  return b;
}

ProcessorInfo DecodeProcessor(const Structure& s) {
  ProcessorInfo p;
  p.SocketDesignation = s.String(0x04);
  p.ProcessorType = s.Byte(0x05);
  if (auto family = s.Byte(0x06)) {
    p.Family = *family;
    // A structure too short for Family 2 leaves Family empty.
    if (*family == 0xFE) p.Family = s.Word(0x28);  // the real family is in Family 2
  }
  p.Manufacturer = s.String(0x07);
  p.ProcessorId = s.Qword(0x08);
  p.Version = s.String(0x10);
  p.Voltage = s.Byte(0x11);
  p.ExternalClock = NonZero(s.Word(0x12));
  p.MaxSpeed = NonZero(s.Word(0x14));
  p.CurrentSpeed = NonZero(s.Word(0x16));
  p.Status = s.Byte(0x18);
  p.Upgrade = s.Byte(0x19);
  auto handle = [&](std::size_t offset) -> std::optional<std::uint16_t> {
    auto h = s.Word(offset);
    // 0xFFFF means no cache structure.
    if (h && *h == 0xFFFF) return std::nullopt;
    return h;
  };
  p.L1CacheHandle = handle(0x1A);
  p.L2CacheHandle = handle(0x1C);
  p.L3CacheHandle = handle(0x1E);
  p.SerialNumber = s.String(0x20);
  p.AssetTag = s.String(0x21);
  p.PartNumber = s.String(0x22);
  // Counts above 254 live in the 16-bit "2" fields, flagged by 0xFF in the byte.
  auto count = [&](std::size_t byteOffset, std::size_t wordOffset) -> std::optional<std::uint16_t> {
    auto b = s.Byte(byteOffset);
    if (!b) return std::nullopt;
    if (*b == 0xFF) {
      // Byte 0xFF with word 0x0100 gives 256; a zero or 0xFFFF word falls back to the byte, 255.
      if (auto w = s.Word(wordOffset); w && *w != 0 && *w != 0xFFFF) return *w;
    }
    if (*b == 0) return std::nullopt;
    return *b;
  };
  p.CoreCount = count(0x23, 0x2A);
  p.CoreEnabled = count(0x24, 0x2C);
  p.ThreadCount = count(0x25, 0x2E);
  p.Characteristics = s.Word(0x26);
  return p;
}

std::optional<int> CacheInfo::Level() const {
  if (!Configuration) return std::nullopt;
  // The low three bits hold the level minus one: 0 is L1, 2 is L3.
  return (*Configuration & 0x7) + 1;
}

CacheInfo DecodeCache(const Structure& s) {
  CacheInfo c;
  c.Handle = s.Handle;
  c.SocketDesignation = s.String(0x04);
  c.Configuration = s.Word(0x05);
  c.MaximumSizeKb = CacheSize(s.Word(0x07), s.Dword(0x13));
  c.InstalledSizeKb = CacheSize(s.Word(0x09), s.Dword(0x17));
  c.SupportedSramType = s.Word(0x0B);
  c.CurrentSramType = s.Word(0x0D);
  c.CacheSpeedNs = NonZero(s.Byte(0x0F));
  c.ErrorCorrectionType = s.Byte(0x10);
  c.SystemCacheType = s.Byte(0x11);
  c.Associativity = s.Byte(0x12);
  return c;
}

SlotInfo DecodeSlot(const Structure& s) {
  SlotInfo slot;
  slot.Designation = s.String(0x04);
  slot.SlotType = s.Byte(0x05);
  slot.DataBusWidth = s.Byte(0x06);
  slot.CurrentUsage = s.Byte(0x07);
  slot.SlotLength = s.Byte(0x08);
  slot.SlotId = s.Word(0x09);
  slot.Characteristics1 = s.Byte(0x0B);
  slot.Characteristics2 = s.Byte(0x0C);
  slot.SegmentGroup = s.Word(0x0D);
  slot.BusNumber = s.Byte(0x0F);
  slot.DeviceFunction = s.Byte(0x10);
  return slot;
}

MemoryArrayInfo DecodeMemoryArray(const Structure& s) {
  MemoryArrayInfo a;
  a.Handle = s.Handle;
  a.Location = s.Byte(0x04);
  a.Use = s.Byte(0x05);
  a.ErrorCorrection = s.Byte(0x06);
  if (auto capacity = s.Dword(0x07)) {
    // 0x80000000 defers to the 64-bit extended field, in bytes: 68,719,476,736 bytes gives
    // 67,108,864 KB.
    if (*capacity == 0x80000000u) {
      if (auto bytes = s.Qword(0x0F)) a.MaximumCapacityKb = *bytes / 1024;
    } else {
      a.MaximumCapacityKb = *capacity;
    }
  }
  a.NumberOfDevices = s.Word(0x0D);
  return a;
}

MemoryDeviceInfo DecodeMemoryDevice(const Structure& s) {
  MemoryDeviceInfo m;
  m.ArrayHandle = s.Word(0x04);
  auto width = [&](std::size_t offset) -> std::optional<std::uint16_t> {
    auto w = s.Word(offset);
    // 0 and 0xFFFF both mean unknown.
    if (w && (*w == 0xFFFF || *w == 0)) return std::nullopt;
    return w;
  };
  m.TotalWidth = width(0x08);
  m.DataWidth = width(0x0A);
  if (auto size = s.Word(0x0C)) {
    // 0xFFFF is unknown, 0x7FFF defers to the extended dword in MB, bit 15 selects KB units, and
    // otherwise the units are MB. 0x2000 is 8192 MB, 8,589,934,592 bytes; 0x8200 is 512 KB,
    // 524,288 bytes.
    if (*size == 0xFFFF) {
      m.SizeBytes = std::nullopt;
    } else if (*size == 0x7FFF) {
      if (auto ext = s.Dword(0x1C)) m.SizeBytes = static_cast<std::uint64_t>(*ext & 0x7FFFFFFFu) << 20;
    } else if (*size & 0x8000u) {
      m.SizeBytes = static_cast<std::uint64_t>(*size & 0x7FFFu) << 10;
    } else {
      m.SizeBytes = static_cast<std::uint64_t>(*size) << 20;
    }
  }
  m.FormFactor = s.Byte(0x0E);
  m.DeviceSet = s.Byte(0x0F);
  m.DeviceLocator = s.String(0x10);
  m.BankLocator = s.String(0x11);
  m.MemoryType = s.Byte(0x12);
  m.TypeDetail = s.Word(0x13);
  auto speed = [&](std::size_t wordOffset, std::size_t extOffset) -> std::optional<std::uint32_t> {
    auto w = s.Word(wordOffset);
    if (!w || *w == 0) return std::nullopt;
    // 0xFFFF defers to the 32-bit extended speed; a zero in either gives empty.
    if (*w == 0xFFFF) return NonZero(s.Dword(extOffset));
    return *w;
  };
  m.SpeedMts = speed(0x15, 0x54);
  m.Manufacturer = s.String(0x17);
  m.SerialNumber = s.String(0x18);
  m.AssetTag = s.String(0x19);
  m.PartNumber = s.String(0x1A);
  m.Attributes = s.Byte(0x1B);
  m.ConfiguredSpeedMts = speed(0x20, 0x58);
  m.MinimumVoltageMv = NonZero(s.Word(0x22));
  m.MaximumVoltageMv = NonZero(s.Word(0x24));
  m.ConfiguredVoltageMv = NonZero(s.Word(0x26));
  return m;
}

PortableBatteryInfo DecodePortableBattery(const Structure& s) {
  PortableBatteryInfo b;
  b.Location = s.String(0x04);
  b.Manufacturer = s.String(0x05);
  b.ManufactureDate = s.String(0x06);
  b.SerialNumber = s.String(0x07);
  b.DeviceName = s.String(0x08);
  b.Chemistry = s.Byte(0x09);
  if (auto capacity = NonZero(s.Word(0x0A))) {
    // A missing or zero multiplier counts as 1: 4400 with multiplier 10 gives 44,000 mWh. A zero
    // capacity leaves the field empty.
    const std::uint8_t multiplier = s.Byte(0x15).value_or(1);
    b.DesignCapacityMwh = static_cast<std::uint32_t>(*capacity) * (multiplier ? multiplier : 1);
  }
  b.DesignVoltageMv = NonZero(s.Word(0x0C));
  b.SbdsVersion = s.String(0x0E);
  b.SbdsChemistry = s.String(0x14);
  return b;
}

}  // namespace tallyvane::machine::smbios
