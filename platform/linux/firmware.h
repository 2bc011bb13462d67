// The firmware and the board: the SMBIOS BIOS, system and baseboard structures where the
// tables can be read (root only), otherwise /sys/class/dmi/id, which anyone may read.
// Classes: Win32_BIOS, Win32_BaseBoard.
#pragma once

#include <optional>
#include <string>

#include "platform/linux/mapping.h"
#include "platform/sysroot/sysroot.h"

namespace tallyvane::machine {

// ---- Facts

struct DmiId {
  std::optional<std::string> BiosVendor, BiosVersion, BiosDate, BiosRelease;
  std::optional<std::string> BoardVendor, BoardName, BoardVersion, BoardSerial, BoardAssetTag;
  std::optional<std::string> ProductSerial;
  bool Any() const;
};
DmiId ReadDmiId(const SysRoot& root);

// ---- Classes

extern const ClassCollector BiosCollector;
extern const ClassCollector BaseBoardCollector;

}  // namespace tallyvane::machine
