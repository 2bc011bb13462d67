// Memory modules and the arrays that hold them: the SMBIOS memory device and physical
// memory array structures (without the tables no module can be told apart), and the
// kernel's memory blocks where the firmware lists no module.
// Classes: Win32_PhysicalMemory, Win32_PhysicalMemoryArray.
#pragma once

#include <cstdint>
#include <optional>

#include "platform/linux/mapping.h"
#include "platform/sysroot/sysroot.h"

namespace tallyvane::machine {

// The memory the machine has, in bytes, as the kernel divides it into blocks
// (/sys/devices/system/memory): the block size (block_size_bytes, hexadecimal) times the
// blocks present, online or offline. An offline block is memory the machine has that the
// kernel does not use at the moment (taken out for removal, or not yet onlined after a
// hot plug), so it counts; a range without memory has no block. Unlike MemTotal it holds
// what the kernel and the firmware keep for themselves. Nullopt when the kernel has no
// memory blocks (no memory hotplug support) or their size cannot be read.
std::optional<std::uint64_t> MemoryBlocksBytes(const SysRoot& root);

extern const ClassCollector PhysicalMemoryCollector;
extern const ClassCollector PhysicalMemoryArrayCollector;

}  // namespace tallyvane::machine
