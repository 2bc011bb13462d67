#include "platform/linux/devices/ports.h"
#include "platform/linux/devices/modem.h"

#include <algorithm>

#include "foundation/text.h"
#include "platform/linux/devices/device_common.h"

namespace tallyvane::machine::devices {

namespace {

bool StartsWith(const std::string& text, std::string_view prefix) { return text.rfind(prefix, 0) == 0; }

// serial_core PORT_* types to WMI's port capability codes.
std::optional<std::pair<int, const char*>> UartCapability(unsigned type) {
  switch (type) {
    case 1: return std::make_pair(3, "XT/AT Compatible");   // 8250
    case 2: return std::make_pair(4, "16450 Compatible");
    case 3: return std::make_pair(5, "16550 Compatible");
    case 4: return std::make_pair(6, "16550A Compatible");
    default: return std::nullopt;
  }
}

}  // namespace

std::vector<SerialPortInfo> ReadSerialPorts(const SysRoot& root) {
  std::vector<SerialPortInfo> ports;
  for (const auto& name : root.ListDir("/sys/class/tty")) {
    const std::string base = "/sys/class/tty/" + name;
    SerialPortInfo p;
    p.TtyName = name;
    if (StartsWith(name, "ttyS")) {
      const auto number = ParseUnsigned(std::string_view(name).substr(4));
      const auto type = root.ReadAttribute(base + "/type");
      const auto typeCode = type ? ParseUnsigned(*type) : std::nullopt;
      if (!number || !typeCode || *typeCode == 0) continue;  // PORT_UNKNOWN: no UART there
      p.DeviceId = "COM" + std::to_string(*number + 1);
      p.UartType = static_cast<unsigned>(*typeCode);
      if (const auto clock = root.ReadAttribute(base + "/uartclk")) {
        if (const auto hz = ParseUnsigned(*clock); hz && *hz >= 16) p.MaxBaudRate = static_cast<unsigned>(*hz / 16);
      }
    } else if (StartsWith(name, "ttyUSB") || StartsWith(name, "ttyACM") || StartsWith(name, "ttyAMA") ||
               StartsWith(name, "ttymxc")) {
      if (!root.Exists(base + "/device")) continue;
      if (StartsWith(name, "ttyACM") && IsUsbModemTty(root, name)) continue;  // listed as a modem
      p.DeviceId = name;
    } else {
      continue;
    }
    p.PnpId = NonEmpty(root.ReadAttribute(base + "/device/id"));
    p.Driver = DriverOf(root, base + "/device");
    ports.push_back(std::move(p));
  }
  // COM2 after COM1 and before COM10, then the other ports by name.
  std::stable_sort(ports.begin(), ports.end(), [](const SerialPortInfo& a, const SerialPortInfo& b) {
    const bool ca = StartsWith(a.DeviceId, "COM"), cb = StartsWith(b.DeviceId, "COM");
    if (ca != cb) return ca;
    if (ca) return ParseUnsigned(a.DeviceId.substr(3)).value_or(0) < ParseUnsigned(b.DeviceId.substr(3)).value_or(0);
    return a.DeviceId < b.DeviceId;
  });
  return ports;
}

wmi::WmiInstance MapSerialPort(const SerialPortInfo& port, const wmi::WmiClassSchema& schema,
                               const std::optional<std::string>& systemName) {
  wmi::WmiInstanceBuilder b(schema);
  const std::string name = "Communications Port (" + port.DeviceId + ")";
  b.Set("DeviceID", port.DeviceId);
  b.Set("Name", name);
  b.Set("Caption", name);
  b.Set("Description", "Communications Port");
  b.Set("ProviderType", "RS232 Serial Port");
  b.Set("OSAutoDiscovered", true);
  if (port.PnpId) b.Set("PNPDeviceID", "ACPI\\" + *port.PnpId + "\\" + port.TtyName);
  SetIf(b, "MaxBaudRate", port.MaxBaudRate);
  if (port.UartType) {
    if (const auto cap = UartCapability(*port.UartType)) {
      b.Set("Capabilities", CodeArray({cap->first}));
      b.Set("CapabilityDescriptions", TextArray({cap->second}));
    }
  }
  b.Set("Binary", true);
  b.Set("ConfigManagerErrorCode", 0);
  b.Set("Status", "OK");
  b.Set("Availability", 3);
  SetSystemProperties(b, "Win32_SerialPort", systemName);
  return b.Take();
}

std::vector<ParallelPortInfo> ReadParallelPorts(const SysRoot& root) {
  std::vector<ParallelPortInfo> ports;
  for (const auto& name : root.ListDir("/proc/sys/dev/parport")) {
    if (!StartsWith(name, "parport")) continue;
    const auto number = ParseUnsigned(std::string_view(name).substr(7));
    if (!number) continue;
    const std::string base = "/proc/sys/dev/parport/" + name;
    ParallelPortInfo p;
    p.Number = static_cast<unsigned>(*number);
    if (const auto modes = root.ReadAttribute(base + "/modes")) {
      std::string mode;
      for (char c : *modes + ",") {
        if (c == ',') {
          if (!mode.empty()) p.Modes.push_back(Trim(mode));
          mode.clear();
        } else {
          mode += c;
        }
      }
    }
    p.BaseAddress = NonEmpty(root.ReadAttribute(base + "/base-addr"));
    ports.push_back(std::move(p));
  }
  std::sort(ports.begin(), ports.end(), [](const auto& a, const auto& b) { return a.Number < b.Number; });
  return ports;
}

wmi::WmiInstance MapParallelPort(const ParallelPortInfo& port, const wmi::WmiClassSchema& schema,
                                 const std::optional<std::string>& systemName) {
  wmi::WmiInstanceBuilder b(schema);
  const std::string lpt = "LPT" + std::to_string(port.Number + 1);
  const std::string name = "Printer Port (" + lpt + ")";
  b.Set("DeviceID", lpt);
  b.Set("Name", name);
  b.Set("Caption", name);
  b.Set("Description", "Printer Port");
  b.Set("OSAutoDiscovered", true);
  // Parallel controller capabilities: 3 XT/AT, 4 PS/2 (bidirectional), 5 ECP, 6 EPP.
  std::vector<int> caps;
  std::vector<std::string> texts;
  auto has = [&](std::string_view mode) { return std::find(port.Modes.begin(), port.Modes.end(), mode) != port.Modes.end(); };
  if (has("PCSPP")) { caps.push_back(3); texts.emplace_back("XT/AT Compatible"); }
  if (has("TRISTATE")) { caps.push_back(4); texts.emplace_back("PS/2 Compatible"); }
  if (has("ECP")) { caps.push_back(5); texts.emplace_back("ECP"); }
  if (has("EPP")) { caps.push_back(6); texts.emplace_back("EPP"); }
  if (!caps.empty()) {
    b.Set("Capabilities", CodeArray(caps));
    b.Set("CapabilityDescriptions", TextArray(texts));
  }
  if (!port.Modes.empty()) b.Set("DMASupport", has("DMA"));
  b.Set("ProtocolSupported", 17);  // parallel protocol
  b.Set("ConfigManagerErrorCode", 0);
  b.Set("Status", "OK");
  b.Set("Availability", 3);
  SetSystemProperties(b, "Win32_ParallelPort", systemName);
  return b.Take();
}

bool CollectSerialPorts(const SysRoot& root, const wmi::WmiClassSchema& schema,
                        std::vector<wmi::WmiInstance>& instances) {
  const auto systemName = ComputerName(root);
  for (const auto& port : ReadSerialPorts(root)) instances.push_back(MapSerialPort(port, schema, systemName));
  return true;
}

bool CollectParallelPorts(const SysRoot& root, const wmi::WmiClassSchema& schema,
                          std::vector<wmi::WmiInstance>& instances) {
  const auto systemName = ComputerName(root);
  for (const auto& port : ReadParallelPorts(root)) instances.push_back(MapParallelPort(port, schema, systemName));
  return true;
}

}  // namespace tallyvane::machine::devices
