// Memory modules and the arrays that hold them: the SMBIOS memory device and physical
// memory array structures (without the tables no module can be told apart).
// Classes: Win32_PhysicalMemory, Win32_PhysicalMemoryArray.
#pragma once

#include "platform/linux/mapping.h"

namespace tallyvane::machine {

extern const ClassCollector PhysicalMemoryCollector;
extern const ClassCollector PhysicalMemoryArrayCollector;

}  // namespace tallyvane::machine
