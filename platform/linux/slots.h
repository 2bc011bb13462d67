// The board's expansion slots: the SMBIOS system slot structures. Class: Win32_SystemSlot.
#pragma once

#include "platform/linux/mapping.h"

namespace tallyvane::machine {

extern const ClassCollector SystemSlotCollector;

}  // namespace tallyvane::machine
