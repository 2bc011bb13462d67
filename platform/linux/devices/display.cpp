#include "platform/linux/devices/display.h"

#include <climits>
#include <cstdio>

#include "platform/linux/devices/device_common.h"

namespace tallyvane::machine::devices {

namespace {

unsigned Byte(std::string_view bytes, std::size_t i) { return static_cast<unsigned char>(bytes[i]); }

// Descriptor texts end at a line feed and are padded with blanks.
std::optional<std::string> DescriptorText(std::string_view descriptor) {
  std::string text;
  for (std::size_t i = 5; i < 18; ++i) {
    const char c = descriptor[i];
    if (c == '\n' || c == '\0') break;
    text += (static_cast<unsigned char>(c) >= 0x20 && static_cast<unsigned char>(c) < 0x7F) ? c : ' ';
  }
  return NonEmpty(text);
}

}  // namespace

std::optional<Edid> ParseEdid(std::string_view bytes) {
  static constexpr unsigned char header[8] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};
  if (bytes.size() < 128) return std::nullopt;
  for (std::size_t i = 0; i < 8; ++i) {
    if (Byte(bytes, i) != header[i]) return std::nullopt;
  }
  Edid edid;
  const unsigned maker = (Byte(bytes, 8) << 8) | Byte(bytes, 9);
  for (int shift : {10, 5, 0}) {
    const unsigned letter = (maker >> shift) & 0x1F;
    if (letter < 1 || letter > 26) return std::nullopt;
    edid.ManufacturerId += static_cast<char>('A' + letter - 1);
  }
  edid.ProductCode = Byte(bytes, 10) | (Byte(bytes, 11) << 8);
  bool haveTiming = false;
  for (std::size_t offset = 54; offset + 18 <= 126; offset += 18) {
    const auto d = bytes.substr(offset, 18);
    if (Byte(d, 0) != 0 || Byte(d, 1) != 0) {
      if (!haveTiming) {  // the first detailed timing is the preferred mode
        edid.Width = Byte(d, 2) | ((Byte(d, 4) & 0xF0) << 4);
        edid.Height = Byte(d, 5) | ((Byte(d, 7) & 0xF0) << 4);
        haveTiming = true;
      }
      continue;
    }
    switch (Byte(d, 3)) {
      case 0xFC: edid.Name = DescriptorText(d); break;
      case 0xFF: edid.SerialText = DescriptorText(d); break;
      case 0xFD:
        if (Byte(d, 9) > 0) edid.MaxPixelClockMHz = Byte(d, 9) * 10;
        break;
      default: break;
    }
  }
  return edid;
}

std::vector<MonitorInfo> ReadMonitors(const SysRoot& root) {
  std::vector<MonitorInfo> monitors;
  for (const auto& name : root.ListDir("/sys/class/drm")) {
    if (name.rfind("card", 0) != 0 || name.find('-') == std::string::npos) continue;
    const std::string base = "/sys/class/drm/" + name;
    if (root.ReadAttribute(base + "/status").value_or("") != "connected") continue;
    MonitorInfo monitor{name, std::nullopt};
    if (const auto edid = root.ReadFile(base + "/edid")) monitor.Data = ParseEdid(*edid);
    monitors.push_back(std::move(monitor));
  }
  return monitors;
}

wmi::WmiInstance MapMonitor(const MonitorInfo& monitor, int number, const wmi::WmiClassSchema& schema,
                            const std::optional<std::string>& systemName) {
  wmi::WmiInstanceBuilder b(schema);
  const std::string deviceId = "DesktopMonitor" + std::to_string(number);
  b.Set("DeviceID", deviceId);
  std::string name = "Generic Non-PnP Monitor";  // what WMI calls a monitor that gives no EDID
  if (monitor.Data) {
    const auto& edid = *monitor.Data;
    char product[8];
    std::snprintf(product, sizeof product, "%04X", edid.ProductCode & 0xFFFFu);
    name = edid.Name ? *edid.Name : "Generic PnP Monitor";
    b.Set("MonitorManufacturer", edid.ManufacturerId);
    b.Set("PNPDeviceID", "DISPLAY\\" + edid.ManufacturerId + product + "\\" + monitor.Connector);
    if (edid.Width) b.Set("ScreenWidth", *edid.Width);
    if (edid.Height) b.Set("ScreenHeight", *edid.Height);
    if (edid.MaxPixelClockMHz) b.Set("Bandwidth", *edid.MaxPixelClockMHz);
  }
  b.Set("Name", name);
  b.Set("Caption", name);
  b.Set("Description", name);
  b.Set("MonitorType", name);
  b.Set("Availability", 3);
  b.Set("ConfigManagerErrorCode", 0);
  b.Set("Status", "OK");
  SetSystemProperties(b, "Win32_DesktopMonitor", systemName);
  return b.Take();
}

std::vector<VideoInfo> ReadVideoControllers(const SysRoot& root) {
  std::vector<VideoInfo> out;
  for (auto& device : ReadPciDevices(root)) {
    if ((device.ClassCode >> 16) != 0x03) continue;
    VideoInfo info{device, std::nullopt, std::nullopt};
    const std::string base = "/sys/bus/pci/devices/" + device.Slot;
    if (const auto vram = root.ReadAttribute(base + "/mem_info_vram_total")) {
      info.VideoMemoryBytes = ParseUnsigned(*vram);
    }
    if (device.Driver) info.DriverVersion = NonEmpty(root.ReadAttribute("/sys/module/" + *device.Driver + "/version"));
    out.push_back(std::move(info));
  }
  return out;
}

wmi::WmiInstance MapVideoController(const VideoInfo& video, int number, const PciNames& names,
                                    const wmi::WmiClassSchema& schema,
                                    const std::optional<std::string>& systemName) {
  wmi::WmiInstanceBuilder b(schema);
  const auto& device = video.Device;
  const auto name = PciDisplayName(device, names);
  const std::string pnp = PciPnpDeviceId(device);
  const bool bound = device.Driver.has_value();
  b.Set("DeviceID", "VideoController" + std::to_string(number));
  SetIf(b, "Name", name);
  SetIf(b, "Caption", name);
  SetIf(b, "Description", name);
  SetIf(b, "VideoProcessor", name);
  SetIf(b, "AdapterCompatibility", names.Vendor(device.VendorId));
  b.Set("PNPDeviceID", pnp);
  SetIf(b, "InstalledDisplayDrivers", device.Driver);
  SetIf(b, "DriverVersion", video.DriverVersion);
  // AdapterRAM is a 32-bit count in WMI; a larger memory is left unsaid rather than cut.
  if (video.VideoMemoryBytes && *video.VideoMemoryBytes <= static_cast<std::uint64_t>(INT32_MAX)) {
    b.Set("AdapterRAM", *video.VideoMemoryBytes);
  }
  if (((device.ClassCode >> 8) & 0xFFu) == 0x00) b.Set("VideoArchitecture", 5);  // VGA compatible
  b.Set("VideoMemoryType", 2);  // unknown: the bus does not say
  b.Set("Monochrome", false);
  b.Set("ConfigManagerErrorCode", bound ? 0 : 28);
  b.Set("Status", bound ? "OK" : "Error");
  if (bound) b.Set("Availability", 3);
  SetSystemProperties(b, "Win32_VideoController", systemName);
  return b.Take();
}

bool CollectMonitors(const SysRoot& root, const wmi::WmiClassSchema& schema,
                     std::vector<wmi::WmiInstance>& instances) {
  const auto systemName = ComputerName(root);
  int number = 0;
  for (const auto& monitor : ReadMonitors(root)) instances.push_back(MapMonitor(monitor, ++number, schema, systemName));
  return true;
}

bool CollectVideoControllers(const SysRoot& root, const wmi::WmiClassSchema& schema,
                             std::vector<wmi::WmiInstance>& instances) {
  const auto systemName = ComputerName(root);
  int number = 0;
  for (const auto& video : ReadVideoControllers(root)) {
    instances.push_back(MapVideoController(video, ++number, DefaultPciNames(), schema, systemName));
  }
  return true;
}

}  // namespace tallyvane::machine::devices
