/*
 * Builds the rows of Win32_DesktopMonitor and Win32_VideoController from sysfs. Monitors are the
 * DRM connectors whose status reads "connected", each with its EDID base block decoded by
 * ParseEdid. Video controllers are the PCI devices of base class 0x03, with memory size and driver
 * version read when present. Each Collect function reuses one facts struct, points it at the
 * current record and passes it through a constexpr column table to MapInstance. That pointer is
 * only valid while that record's row is being built.
 */
#include "platform/linux/display.h"

#include <climits>
#include <cstdio>

#include "foundation/numbers.h"
#include "platform/linux/machine_files.h"

namespace tallyvane::machine {

namespace {

// Converts through unsigned char first so bytes above 0x7F come out as 128 to 255 rather than
// negative.
unsigned Byte(std::string_view bytes, std::size_t i) { return static_cast<unsigned char>(bytes[i]); }

// Descriptor texts end at a line feed and are padded with blanks.
std::optional<std::string> DescriptorText(std::string_view descriptor) {
  std::string text;
  // Only bytes 5 through 17, the 13-byte text field, are read. A NUL stops the text as a line feed
  // does, and any byte outside 0x20 to 0x7E is kept as a blank.
  for (std::size_t i = 5; i < 18; ++i) {
    const char c = descriptor[i];
    if (c == '\n' || c == '\0') break;
    text += (static_cast<unsigned char>(c) >= 0x20 && static_cast<unsigned char>(c) < 0x7F) ? c : ' ';
  }
  return NonEmpty(text);
}

}  // namespace

// Input shorter than 128 bytes, or whose first eight bytes differ from the fixed header, is
// rejected. Bytes after 127 are never read.
std::optional<Edid> ParseEdid(std::string_view bytes) {
  static constexpr unsigned char header[8] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};
  if (bytes.size() < 128) return std::nullopt;
  for (std::size_t i = 0; i < 8; ++i) {
    if (Byte(bytes, i) != header[i]) return std::nullopt;
  }
  Edid edid;
  // Bytes 8 and 9 hold three 5-bit letters big-endian, with 1 meaning 'A'. For "DEL", letters 4, 5
  // and 12 pack to 0x10AC. A letter of 0 or above 26 rejects the whole EDID.
  const unsigned maker = (Byte(bytes, 8) << 8) | Byte(bytes, 9);
  for (int shift : {10, 5, 0}) {
    const unsigned letter = (maker >> shift) & 0x1F;
    if (letter < 1 || letter > 26) return std::nullopt;
    edid.ManufacturerId += static_cast<char>('A' + letter - 1);
  }
  // Unlike the maker bytes, this is little-endian: bytes 0x34, 0x12 give 0x1234.
  edid.ProductCode = Byte(bytes, 10) | (Byte(bytes, 11) << 8);
  bool haveTiming = false;
  // Visits the four 18-byte descriptors at offsets 54, 72, 90 and 108. One whose first two bytes
  // are not both zero is a timing; the rest are tagged by byte 3, and a later name or serial
  // overwrites an earlier one.
  for (std::size_t offset = 54; offset + 18 <= 126; offset += 18) {
    const auto d = bytes.substr(offset, 18);
    if (Byte(d, 0) != 0 || Byte(d, 1) != 0) {
      if (!haveTiming) {  // the first detailed timing is the preferred mode
        // Low 8 bits come from one byte and high 4 bits from a high nibble. Bytes 2 = 0x80 and 4 =
        // 0x70 give 1920; bytes 5 = 0x38 and 7 = 0x40 give 1080.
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
        // Byte 9 counts in steps of 10 MHz, so 17 gives 170, and zero leaves the value unset.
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
    // Keeps names starting with "card" that contain a dash, such as "card0-HDMI-A-1", and skips
    // "card0" itself. A missing status reads as empty and is skipped.
    if (name.rfind("card", 0) != 0 || name.find('-') == std::string::npos) continue;
    const std::string base = "/sys/class/drm/" + name;
    if (root.ReadAttribute(base + "/status").value_or("") != "connected") continue;
    MonitorInfo monitor{name, std::nullopt};
    // A monitor with no EDID file, or one that ParseEdid rejects, is still listed with Data left
    // nullopt.
    if (const auto edid = root.ReadFile(base + "/edid")) monitor.Data = ParseEdid(*edid);
    monitors.push_back(std::move(monitor));
  }
  return monitors;
}

std::vector<VideoInfo> ReadVideoControllers(const SysRoot& root) {
  std::vector<VideoInfo> out;
  for (auto& device : ReadPciDevices(root)) {
    // The top byte of the 24-bit class code is the base class, so 0x030000 passes and 0x020000
    // does not.
    if ((device.ClassCode >> 16) != 0x03) continue;
    VideoInfo info{device, std::nullopt, std::nullopt};
    const std::string base = "/sys/bus/pci/devices/" + device.Slot;
    if (const auto vram = root.ReadAttribute(base + "/mem_info_vram_total")) {
      info.VideoMemoryBytes = ParseUnsignedAttribute(*vram);
    }
    if (device.Driver) info.DriverVersion = ReadText(root, "/sys/module/" + *device.Driver + "/version");
    out.push_back(std::move(info));
  }
  return out;
}

namespace {

// ======================= Win32_DesktopMonitor

struct MonitorFacts {
  const MonitorInfo* Monitor = nullptr;
  int Number = 0;  // from 1
  std::optional<std::string> SystemName;
  const Edid* Data() const { return Monitor->Data ? &*Monitor->Data : nullptr; }
  std::string Name() const {
    if (!Data()) return "Generic Non-PnP Monitor";  // what WMI calls a monitor that gives no EDID
    return Data()->Name ? *Data()->Name : "Generic PnP Monitor";
  }
};

constexpr Column<MonitorFacts> DesktopMonitorColumns[] = {
    {"Availability", [](const MonitorFacts&) { return Number(3); }},
    {"Bandwidth", [](const MonitorFacts& f) { return f.Data() ? Number(f.Data()->MaxPixelClockMHz) : WmiValue::Null(); }},
    {"Caption", [](const MonitorFacts& f) { return Text(f.Name()); }},
    {"ConfigManagerErrorCode", [](const MonitorFacts&) { return Number(0); }},
    {"CreationClassName", [](const MonitorFacts&) { return Text("Win32_DesktopMonitor"); }},
    {"Description", [](const MonitorFacts& f) { return Text(f.Name()); }},
    {"DeviceID", [](const MonitorFacts& f) { return Text("DesktopMonitor" + std::to_string(f.Number)); }},
    {"MonitorManufacturer", [](const MonitorFacts& f) {
       return f.Data() ? Text(f.Data()->ManufacturerId) : WmiValue::Null();
     }},
    {"MonitorType", [](const MonitorFacts& f) { return Text(f.Name()); }},
    {"Name", [](const MonitorFacts& f) { return Text(f.Name()); }},
    {"PNPDeviceID", [](const MonitorFacts& f) {
       if (!f.Data()) return WmiValue::Null();
       char product[8];
       // For maker "DEL", code 0x1234 and connector card0-HDMI-A-1, this gives
       // DISPLAY\DEL1234\card0-HDMI-A-1.
       std::snprintf(product, sizeof product, "%04X", f.Data()->ProductCode & 0xFFFFu);
       return Text("DISPLAY\\" + f.Data()->ManufacturerId + product + "\\" + f.Monitor->Connector);
     }},
    {"ScreenHeight", [](const MonitorFacts& f) { return f.Data() ? Number(f.Data()->Height) : WmiValue::Null(); }},
    {"ScreenWidth", [](const MonitorFacts& f) { return f.Data() ? Number(f.Data()->Width) : WmiValue::Null(); }},
    {"Status", [](const MonitorFacts&) { return Text("OK"); }},
    {"SystemCreationClassName", [](const MonitorFacts&) { return Text("Win32_ComputerSystem"); }},
    {"SystemName", [](const MonitorFacts& f) { return Text(f.SystemName); }},
};

bool CollectMonitors(const SysRoot& root, const wmi::WmiClassSchema& schema,
                     std::vector<wmi::WmiInstance>& instances) {
  // Number is incremented before each row, so the IDs run DesktopMonitor1, DesktopMonitor2 in the
  // order ReadMonitors returns.
  MonitorFacts f;
  f.SystemName = ComputerName(root);
  for (const auto& monitor : ReadMonitors(root)) {
    f.Monitor = &monitor;
    ++f.Number;
    instances.push_back(MapInstance(schema, DesktopMonitorColumns, f));
  }
  return true;
}

// ======================= Win32_VideoController

struct VideoFacts {
  const VideoInfo* Video = nullptr;
  int Number = 0;  // from 1
  std::optional<std::string> Name, Vendor;
  std::optional<std::string> SystemName;
  const PciDevice& Device() const { return Video->Device; }
  // An unbound device gets a null Availability, error code 28 and status "Error".
  bool Bound() const { return Device().Driver.has_value(); }
};

constexpr Column<VideoFacts> VideoControllerColumns[] = {
    {"AdapterCompatibility", [](const VideoFacts& f) { return Text(f.Vendor); }},
    // AdapterRAM is a 32-bit count in WMI; a larger memory is left unsaid rather than cut.
    {"AdapterRAM", [](const VideoFacts& f) {
       const auto& bytes = f.Video->VideoMemoryBytes;
       // 1073741824 bytes is reported. 2147483648 is one past INT32_MAX and gives null, as does an
       // absent size.
       return bytes && *bytes <= static_cast<std::uint64_t>(INT32_MAX) ? Number(*bytes) : WmiValue::Null();
     }},
    {"Availability", [](const VideoFacts& f) { return f.Bound() ? Number(3) : WmiValue::Null(); }},
    {"Caption", [](const VideoFacts& f) { return Text(f.Name); }},
    {"ConfigManagerErrorCode", [](const VideoFacts& f) { return Number(f.Bound() ? 0 : 28); }},
    {"CreationClassName", [](const VideoFacts&) { return Text("Win32_VideoController"); }},
    {"Description", [](const VideoFacts& f) { return Text(f.Name); }},
    {"DeviceID", [](const VideoFacts& f) { return Text("VideoController" + std::to_string(f.Number)); }},
    {"DriverVersion", [](const VideoFacts& f) { return Text(f.Video->DriverVersion); }},
    {"InstalledDisplayDrivers", [](const VideoFacts& f) { return Text(f.Device().Driver); }},
    {"Monochrome", [](const VideoFacts&) { return Flag(false); }},
    {"Name", [](const VideoFacts& f) { return Text(f.Name); }},
    {"PNPDeviceID", [](const VideoFacts& f) { return Text(PciPnpDeviceId(f.Device())); }},
    {"Status", [](const VideoFacts& f) { return Text(f.Bound() ? "OK" : "Error"); }},
    {"SystemCreationClassName", [](const VideoFacts&) { return Text("Win32_ComputerSystem"); }},
    {"SystemName", [](const VideoFacts& f) { return Text(f.SystemName); }},
    {"VideoArchitecture", [](const VideoFacts& f) {  // VGA compatible
       // The middle byte of the class code is the subclass: 0x030000 gives 5 and 0x038000 gives
       // null.
       return ((f.Device().ClassCode >> 8) & 0xFFu) == 0x00 ? Number(5) : WmiValue::Null();
     }},
    {"VideoMemoryType", [](const VideoFacts&) { return Number(2); }},  // unknown: the bus does not say
    {"VideoProcessor", [](const VideoFacts& f) { return Text(f.Name); }},
};

bool CollectVideoControllers(const SysRoot& root, const wmi::WmiClassSchema& schema,
                             std::vector<wmi::WmiInstance>& instances) {
  // The name table is fetched once and shared by every controller's name and vendor lookup.
  const auto& names = DefaultPciNames();
  VideoFacts f;
  f.SystemName = ComputerName(root);
  for (const auto& video : ReadVideoControllers(root)) {
    f.Video = &video;
    ++f.Number;
    f.Name = PciDisplayName(video.Device, names);
    f.Vendor = names.Vendor(video.Device.VendorId);
    instances.push_back(MapInstance(schema, VideoControllerColumns, f));
  }
  return true;
}

constexpr auto DesktopMonitorProperties = PropertiesOf(DesktopMonitorColumns);
constexpr auto VideoControllerProperties = PropertiesOf(VideoControllerColumns);

}  // namespace

const ClassCollector DesktopMonitorCollector{CollectMonitors, DesktopMonitorProperties};
const ClassCollector VideoControllerCollector{CollectVideoControllers, VideoControllerProperties};

}  // namespace tallyvane::machine
