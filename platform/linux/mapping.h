// How every family of the Linux provider turns what it read from the machine into WMI
// instances. A family first gathers its facts (a plain structure per instance), then maps
// them with one table of columns: the property a column fills and the function that makes
// its value from the facts. A column whose value is null leaves the property null, as WMI
// leaves a value the machine does not give.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "platform/sysroot/sysroot.h"
#include "platform/wmi/wmi.h"

namespace tallyvane::machine {

using wmi::WmiValue;

// ---- The mapping table

template <class Facts>
struct Column {
  std::string_view Property;
  WmiValue (*Value)(const Facts&);
  // A table shared by classes whose property lists differ (the PCI device classes) fills
  // such a column only in the classes that declare the property.
  bool OnlyWhereDeclared = false;
};

// Marks a column as OnlyWhereDeclared: {"DriverName", value, IfDeclared}.
inline constexpr bool IfDeclared = true;

// A column without its value function: what a table says it fills.
struct MappedProperty {
  std::string_view Name;
  bool OnlyWhereDeclared = false;
};

template <class Facts, std::size_t N>
constexpr std::array<MappedProperty, N> PropertiesOf(const Column<Facts> (&table)[N]) {
  std::array<MappedProperty, N> out{};
  for (std::size_t i = 0; i < N; ++i) out[i] = {table[i].Property, table[i].OnlyWhereDeclared};
  return out;
}

// One instance of the class from one set of facts. A column naming a property the class
// does not have is a programming error (WmiInstanceBuilder throws), unless the column is
// marked OnlyWhereDeclared.
template <class Facts, std::size_t N>
wmi::WmiInstance MapInstance(const wmi::WmiClassSchema& schema, const Column<Facts> (&table)[N],
                             const Facts& facts) {
  wmi::WmiInstanceBuilder builder(schema);
  for (const Column<Facts>& column : table) {
    if (column.OnlyWhereDeclared && schema.IndexOf(column.Property) < 0) continue;
    builder.Set(column.Property, column.Value(facts));
  }
  return builder.Take();
}

// ---- The collector of a class, as the provider's registry keeps it

// Appends the class's instances. False only when the class cannot be read at all; a
// machine that simply has none of the thing answers true with nothing appended.
using CollectFunction = bool (*)(const SysRoot& root, const wmi::WmiClassSchema& schema,
                                 std::vector<wmi::WmiInstance>& instances);

class CpuLoadSampler;  // platform/linux/cpu_load.h
class CpuidSource;     // platform/linux/cpuid.h

// What the provider keeps for the collectors that need more than the root: the readings
// of the processor load taken across its queries, and the processor's own report of its
// caches (which belongs to the live machine alone).
struct ProviderContext {
  CpuLoadSampler& Sampler;
  const CpuidSource& Cpuid;
  // What a collector kept short of the machine's own text, for the provider to tell: the
  // process command lines cut to wmi::MaxCommandLineCharacters.
  std::uint64_t CommandLinesCut = 0;
};

// A collector that measures across the provider's queries (the processor load), or reads
// the processor's report, also takes what the provider keeps.
using CollectInContextFunction = bool (*)(const SysRoot& root, ProviderContext& context,
                                          const wmi::WmiClassSchema& schema,
                                          std::vector<wmi::WmiInstance>& instances);

struct ClassCollector {
  // On its own: a collector that measures waits for its whole window here, and the
  // processor's report is the live processor's for the root "/" only.
  CollectFunction Collect = nullptr;
  // The properties its mapping table fills, so tests can hold the table to the schema.
  std::span<const MappedProperty> Properties;
  // Set for the collectors that need the context; the provider calls it instead of Collect.
  CollectInContextFunction CollectInContext = nullptr;
};

// ---- Values: each helper gives null for a missing value.

WmiValue Text(const std::optional<std::string>& text);
WmiValue Text(std::string text);
WmiValue Text(const char* text);

// An unsigned integer of any width.
template <class T>
WmiValue Number(const std::optional<T>& value) {
  static_assert(std::is_integral_v<T>);
  return value ? WmiValue::Of(static_cast<std::uint64_t>(*value)) : WmiValue::Null();
}
template <class T, class = std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, bool>>>
WmiValue Number(T value) {
  return WmiValue::Of(static_cast<std::uint64_t>(value));
}
// A uint32 property: larger counts saturate rather than wrap.
WmiValue Number32(const std::optional<std::uint64_t>& value);
WmiValue Signed(std::int64_t value);
WmiValue Flag(const std::optional<bool>& value);
WmiValue Flag(bool value);
// Code and text arrays; an empty list is null.
WmiValue Codes(const std::vector<std::uint16_t>& codes);
WmiValue Texts(const std::vector<std::string>& texts);

// One bit of a flag byte; empty when the byte is.
std::optional<bool> Bit(const std::optional<std::uint8_t>& byte, int bit);

// ---- Dates

// CIM datetime "yyyymmddHHMMSS.mmmmmm+UUU" of a moment, in local time with the local UTC
// offset in minutes (sign and three digits).
std::string CimDateTime(std::time_t seconds, long microseconds = 0);
// The local offset from UTC in minutes at the moment.
int LocalUtcOffsetMinutes(std::time_t seconds);
// A firmware date "mm/dd/yyyy" (or "mm/dd/yy") as a CIM date at midnight, offset
// +000; nullopt when it is not such a date.
std::optional<std::string> CimDateFromFirmwareDate(std::string_view text);

}  // namespace tallyvane::machine
