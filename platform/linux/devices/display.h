// Video controllers (PCI display class) and desktop monitors (EDID of the connected
// DRM connectors under /sys/class/drm).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/linux/common/sysroot.h"
#include "platform/linux/devices/pci.h"
#include "platform/wmi/wmi.h"

namespace tallyvane::machine::devices {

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
wmi::WmiInstance MapMonitor(const MonitorInfo& monitor, int number, const wmi::WmiClassSchema& schema,
                            const std::optional<std::string>& systemName);

struct VideoInfo {
  PciDevice Device;
  std::optional<std::uint64_t> VideoMemoryBytes;  // what the driver reports, when it does
  std::optional<std::string> DriverVersion;
};
std::vector<VideoInfo> ReadVideoControllers(const SysRoot& root);
wmi::WmiInstance MapVideoController(const VideoInfo& video, int number, const PciNames& names,
                                    const wmi::WmiClassSchema& schema,
                                    const std::optional<std::string>& systemName);

bool CollectMonitors(const SysRoot& root, const wmi::WmiClassSchema& schema,
                     std::vector<wmi::WmiInstance>& instances);
bool CollectVideoControllers(const SysRoot& root, const wmi::WmiClassSchema& schema,
                             std::vector<wmi::WmiInstance>& instances);

}  // namespace tallyvane::machine::devices
