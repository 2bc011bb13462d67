// The display: video controllers (PCI display class) and desktop monitors (EDID of the
// connected DRM connectors under /sys/class/drm). Classes: Win32_DesktopMonitor,
// Win32_VideoController.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/linux/mapping.h"
#include "platform/linux/pci.h"
#include "platform/sysroot/sysroot.h"

namespace tallyvane::machine {

// ---- Facts

struct Edid {
  std::string ManufacturerId;            // three letters, "DEL"
  unsigned ProductCode = 0;
  std::optional<std::string> Name;        // monitor name descriptor
  std::optional<std::string> SerialText;  // serial number descriptor
  std::optional<unsigned> Width;          // preferred mode, pixels
  std::optional<unsigned> Height;
  std::optional<unsigned> MaxPixelClockMHz;  // range limits descriptor
};

// The base block of an EDID; nullopt when it is shorter than 128 bytes or not an EDID.
std::optional<Edid> ParseEdid(std::string_view bytes);

struct MonitorInfo {
  std::string Connector;     // "card0-HDMI-A-1"
  std::optional<Edid> Data;  // nullopt when the monitor gives no readable EDID
};

// The connectors whose status is "connected", in name order.
std::vector<MonitorInfo> ReadMonitors(const SysRoot& root);

struct VideoInfo {
  PciDevice Device;
  std::optional<std::uint64_t> VideoMemoryBytes;  // what the driver reports, when it does
  std::optional<std::string> DriverVersion;
};
std::vector<VideoInfo> ReadVideoControllers(const SysRoot& root);

// ---- Classes

extern const ClassCollector DesktopMonitorCollector;
extern const ClassCollector VideoControllerCollector;

}  // namespace tallyvane::machine
