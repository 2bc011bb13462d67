// Keyboards and pointing devices: /proc/bus/input/devices, and the console keyboard
// layout of /etc/default/keyboard. Classes: Win32_Keyboard, Win32_PointingDevice.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/linux/mapping.h"
#include "platform/sysroot/sysroot.h"

namespace tallyvane::machine {

// ---- Facts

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

// ---- Classes

// One pointing device as its class gives it.
wmi::WmiInstance MapPointingDevice(const InputDevice& device, const wmi::WmiClassSchema& schema,
                                   const std::optional<std::string>& systemName);

extern const ClassCollector KeyboardCollector;
extern const ClassCollector PointingDeviceCollector;

}  // namespace tallyvane::machine
