// Keyboards and pointing devices from /proc/bus/input/devices.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/linux/common/sysroot.h"
#include "platform/wmi/wmi.h"

namespace tallyvane::machine::devices {

struct InputDevice {
  unsigned Bus = 0;
  unsigned Vendor = 0;
  unsigned Product = 0;
  std::string Name;
  std::string Phys;
  std::string Sysfs;              // "/devices/platform/i8042/serio0/input/input0"
  std::vector<std::string> Handlers;
  std::string Properties;         // bitmaps as the kernel writes them
  std::string Events;
  std::string Keys;
  std::string Relative;
  std::string Absolute;
};

std::vector<InputDevice> ParseInputDevices(std::string_view text);

// A full keyboard: the keys Escape to S (codes 1 to 31) all present, as udev decides.
bool IsKeyboard(const InputDevice& device);
// A device that moves a pointer: served by the mouse handler, or relative X and Y with a button.
bool IsPointingDevice(const InputDevice& device);

wmi::WmiInstance MapKeyboard(const InputDevice& device, const std::optional<std::string>& layout,
                             const wmi::WmiClassSchema& schema, const std::optional<std::string>& systemName);
wmi::WmiInstance MapPointingDevice(const InputDevice& device, const wmi::WmiClassSchema& schema,
                                   const std::optional<std::string>& systemName);

bool CollectKeyboards(const SysRoot& root, const wmi::WmiClassSchema& schema,
                      std::vector<wmi::WmiInstance>& instances);
bool CollectPointingDevices(const SysRoot& root, const wmi::WmiClassSchema& schema,
                            std::vector<wmi::WmiInstance>& instances);

}  // namespace tallyvane::machine::devices
