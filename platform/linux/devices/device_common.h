// Small pieces every device family shares: number parsing, the computer's name, the
// properties every CIM device carries, and the way a sysfs device path is resolved.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/linux/common/sysroot.h"
#include "platform/wmi/wmi.h"

namespace tallyvane::machine::devices {

// "123", "0x1af4" (base 16 with the prefix or when base is 16); nullopt for anything else.
std::optional<std::uint64_t> ParseUnsigned(std::string_view text, int base = 10);
std::optional<std::int64_t> ParseSigned(std::string_view text);
// A sysfs attribute holding an id in hexadecimal ("0x8086", "02"), at most 24 bits wide;
// nullopt when it is missing or not such a number.
std::optional<unsigned> ReadHexAttribute(const SysRoot& root, const std::string& path);

// Leading and trailing blanks removed; nullopt when nothing is left.
std::optional<std::string> NonEmpty(std::optional<std::string> text);

// The computer's name as WMI's SystemName gives it (host name without the domain);
// nullopt when the machine does not say.
std::optional<std::string> ComputerName(const SysRoot& root);

// Last component of a path ("../../bus/pci/drivers/ahci" gives "ahci").
std::string BaseName(std::string_view path);

// The bound driver of a sysfs device folder ("/sys/bus/pci/devices/0000:00:1f.2").
std::optional<std::string> DriverOf(const SysRoot& root, const std::string& devicePath);

// The machine path a sysfs path resolves to, following every link, as a path under the
// root ("/sys/devices/pci0000:00/0000:00:03.0/virtio2/net/eth0"); nullopt when it does
// not resolve inside the root.
std::optional<std::string> ResolveMachinePath(const SysRoot& root, std::string_view machinePath);

// The last PCI address ("0000:00:03.0") among the components of a device path.
std::optional<std::string> PciSlotInPath(std::string_view devicePath);

// Bitmaps as /proc/bus/input/devices and sysfs write them: hexadecimal words, most
// significant first, separated by blanks.
bool TestBit(std::string_view bitmap, unsigned bit);

// A value builder shorthand: sets the property only when the optional holds a value.
template <typename T>
void SetIf(wmi::WmiInstanceBuilder& builder, std::string_view name, const std::optional<T>& value) {
  if (value) builder.Set(name, *value);
}

// A string array value.
wmi::WmiValue TextArray(const std::vector<std::string>& items);
// An unsigned 16-bit code array value.
wmi::WmiValue CodeArray(const std::vector<int>& codes);

// CreationClassName, SystemCreationClassName and SystemName, which every device class has.
void SetSystemProperties(wmi::WmiInstanceBuilder& builder, std::string_view className,
                         const std::optional<std::string>& systemName);

}  // namespace tallyvane::machine::devices
