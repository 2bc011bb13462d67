// Small readers every family shares: trimmed texts and numbers of sysfs and procfs
// attributes, the computer's name, and the way a sysfs device path is resolved.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/sysroot/sysroot.h"

namespace tallyvane::machine {

// Leading and trailing blanks removed; nullopt when nothing is left.
std::optional<std::string> NonEmpty(std::optional<std::string> text);

// The first line of an attribute, trimmed; nullopt when it is missing or blank.
std::optional<std::string> ReadText(const SysRoot& root, const std::string& path);
// An attribute holding a decimal count ("80", " 4200 "); nullopt for anything else.
std::optional<std::uint64_t> ReadCount(const SysRoot& root, const std::string& path);
// A sysfs attribute holding an id in hexadecimal ("0x8086", "02"), at most 24 bits wide;
// nullopt when it is missing or not such a number.
std::optional<unsigned> ReadHexAttribute(const SysRoot& root, const std::string& path);

// The computer's name for every class (CSName, SystemName): the kernel's host name as
// gethostname gives it, domain included, which is also the name the day document and the
// inventory server get. /proc/sys/kernel/hostname under the root; on the live root the
// node name of uname when that file cannot be read. Nullopt when the machine does not say.
std::optional<std::string> ComputerName(const SysRoot& root);

// The lines of a text without their line ends; a last line without one still counts.
std::vector<std::string_view> SplitLines(std::string_view text);
// The words of a line, separated by blanks and tabs.
std::vector<std::string_view> SplitBlanks(std::string_view text);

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

}  // namespace tallyvane::machine
