/*
 * Parses /proc/bus/input/devices into InputDevice records and turns those whose capabilities fit
 * into Win32_Keyboard and Win32_PointingDevice rows. ParseInputDevices keeps the capability
 * bitmaps as hex text. IsKeyboard and IsPointingDevice test bits in them with TestBit, and the
 * columns read them again for key, button and type values. Each collector reads the file afresh
 * and treats its absence as no devices.
 */
#include "platform/linux/input.h"

#include <cstdio>

#include "foundation/numbers.h"
#include "foundation/text.h"
#include "platform/linux/machine_files.h"

namespace tallyvane::machine {

namespace {

// These numbers follow the Linux input event codes that the kernel writes into the devices file.
constexpr unsigned kBusUsb = 0x03;
constexpr unsigned kBusBluetooth = 0x05;
constexpr unsigned kBusI8042 = 0x11;
constexpr unsigned kBusRs232 = 0x13;
constexpr unsigned kEvKey = 1, kEvRel = 2, kEvAbs = 3;
constexpr unsigned kRelX = 0, kRelY = 1;
constexpr unsigned kBtnLeft = 0x110;
constexpr unsigned kPropPointer = 0, kPropDirect = 1;

// "Bus=0011 Vendor=0001 Product=0001 Version=ab41": the value after "Key=".
std::optional<unsigned> Field(std::string_view line, std::string_view key) {
  // Reads from after "Key=" to the next space as hex, so Field("Bus=0011 Vendor=0001", "Bus")
  // gives 17. A missing key or unreadable value gives nullopt, which the parser turns into 0.
  const std::string needle = std::string(key) + "=";
  const auto at = line.find(needle);
  if (at == std::string_view::npos) return std::nullopt;
  auto value = line.substr(at + needle.size());
  value = value.substr(0, value.find(' '));
  const auto n = ParseUnsignedAttribute(value, 16);
  if (!n) return std::nullopt;
  return static_cast<unsigned>(*n);
}

std::string AfterEquals(std::string_view line) {
  // Splits at the first '=' and drops one pair of enclosing double quotes, so Name="Foo Bar"
  // yields Foo Bar. A line without '=' yields an empty string.
  const auto eq = line.find('=');
  if (eq == std::string_view::npos) return {};
  std::string value(line.substr(eq + 1));
  if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
  return value;
}

std::string InputName(const InputDevice& device) { return BaseName(device.Sysfs); }

std::string PnpId(const InputDevice& device) {
  char text[64];
  // USB and Bluetooth get the HID form, and other buses the INPUT form carrying the bus too. Each
  // number prints as at least four upper-case hex digits, and InputName is appended.
  if (device.Bus == kBusUsb || device.Bus == kBusBluetooth) {
    std::snprintf(text, sizeof text, "HID\\VID_%04X&PID_%04X\\", device.Vendor, device.Product);
  } else {
    std::snprintf(text, sizeof text, "INPUT\\BUS_%04X&VID_%04X&PID_%04X\\", device.Bus, device.Vendor, device.Product);
  }
  return text + InputName(device);
}

bool HasHandler(const InputDevice& device, std::string_view prefix) {
  for (const auto& h : device.Handlers) {
    if (h.rfind(prefix, 0) == 0) return true;
  }
  return false;
}

}  // namespace

std::vector<InputDevice> ParseInputDevices(std::string_view text) {
  std::vector<InputDevice> devices;
  InputDevice current;
  bool open = false;
  // Pushes only if a line was seen since the last close, so runs of blank lines add no empty
  // devices.
  auto close = [&] {
    if (open) devices.push_back(std::move(current));
    current = InputDevice{};
    open = false;
  };
  for (const std::string_view line : SplitLines(text)) {
    // Recognised lines are a type letter, a colon and a space, so the rest starts at index 3.
    if (line.size() < 3 || line[1] != ':') {  // a blank line ends a device
      close();
      continue;
    }
    open = true;
    const auto rest = line.substr(3);
    switch (line[0]) {
      case 'I':
        current.Bus = Field(rest, "Bus").value_or(0);
        current.Vendor = Field(rest, "Vendor").value_or(0);
        current.Product = Field(rest, "Product").value_or(0);
        break;
      case 'N': current.Name = AfterEquals(rest); break;
      case 'P': current.Phys = AfterEquals(rest); break;
      case 'S': current.Sysfs = AfterEquals(rest); break;
      case 'H': {
        // Clearing first makes a repeated H line replace the list. The added trailing space
        // flushes the last name, so "sysrq kbd event3" yields three handlers.
        current.Handlers.clear();
        std::string handler;
        for (char c : AfterEquals(rest) + " ") {
          if (c == ' ') {
            if (!handler.empty()) current.Handlers.push_back(handler);
            handler.clear();
          } else {
            handler += c;
          }
        }
        break;
      }
      case 'B': {
        // Bitmaps stay unparsed hex text, and B keys other than these five are ignored.
        const std::string key = Trim(rest.substr(0, rest.find('=')));
        const std::string value = AfterEquals(rest);
        if (key == "PROP") current.Properties = value;
        else if (key == "EV") current.Events = value;
        else if (key == "KEY") current.Keys = value;
        else if (key == "REL") current.Relative = value;
        else if (key == "ABS") current.Absolute = value;
        break;
      }
      default: break;
    }
  }
  // Pushes the last device when the text does not end with a blank line.
  close();
  return devices;
}

bool IsKeyboard(const InputDevice& device) {
  // Key codes 1 through 31 cover Escape, the digit row and the first letter rows. Missing any one
  // of them rejects the device.
  if (!TestBit(device.Events, kEvKey)) return false;
  for (unsigned key = 1; key <= 31; ++key) {
    if (!TestBit(device.Keys, key)) return false;
  }
  return true;
}

bool IsPointingDevice(const InputDevice& device) {
  // A handler beginning "mouse" is enough. Otherwise the device needs relative X and Y motion and
  // the left button.
  if (HasHandler(device, "mouse")) return true;
  return TestBit(device.Events, kEvRel) && TestBit(device.Relative, kRelX) && TestBit(device.Relative, kRelY) &&
         TestBit(device.Keys, kBtnLeft);
}

namespace {

// XKBLAYOUT of the console keyboard configuration, as "us" or "de,us".
std::optional<std::string> KeyboardLayout(const SysRoot& root) {
  const auto text = root.ReadFile("/etc/default/keyboard");
  if (!text) return std::nullopt;
  for (const std::string_view rawLine : SplitLines(*text)) {
    const std::string line = Trim(rawLine);
    if (line.rfind("XKBLAYOUT=", 0) != 0) continue;
    // Ten is the length of "XKBLAYOUT=". One pair of matching quotes is stripped, so
    // XKBLAYOUT="de,us" yields de,us. Only the first such line counts.
    std::string value = line.substr(10);
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front()) {
      value = value.substr(1, value.size() - 2);
    }
    return NonEmpty(value);
  }
  return std::nullopt;
}

// What both classes say of an input device.
struct InputFacts {
  const InputDevice* Device = nullptr;
  std::optional<std::string> Layout;  // keyboards only
  std::optional<std::string> SystemName;
  std::optional<std::string> Name() const {
    if (Device->Name.empty()) return std::nullopt;
    return Device->Name;
  }
};

// ======================= Win32_Keyboard

constexpr Column<InputFacts> KeyboardColumns[] = {
    {"Availability", [](const InputFacts&) { return Number(3); }},
    {"Caption", [](const InputFacts& f) { return Text(f.Name()); }},
    {"ConfigManagerErrorCode", [](const InputFacts&) { return Number(0); }},
    {"CreationClassName", [](const InputFacts&) { return Text("Win32_Keyboard"); }},
    {"Description", [](const InputFacts& f) { return Text(f.Name()); }},
    {"DeviceID", [](const InputFacts& f) { return Text(PnpId(*f.Device)); }},
    {"Layout", [](const InputFacts& f) { return Text(f.Layout); }},
    {"Name", [](const InputFacts& f) { return Text(f.Name()); }},
    // F1 to F12 (codes 59-68, 87, 88). The higher function keys are left out: PS/2
    // keyboards advertise F13 and up through the translation table whether or not they
    // have them.
    {"NumberOfFunctionKeys", [](const InputFacts& f) {
       unsigned functionKeys = 0;
       // A keyboard reporting F1 to F10 only counts 10, since each TestBit adds 0 or 1.
       for (unsigned key : {59u, 60u, 61u, 62u, 63u, 64u, 65u, 66u, 67u, 68u, 87u, 88u}) {
         functionKeys += TestBit(f.Device->Keys, key);
       }
       return Number(functionKeys);
     }},
    {"PNPDeviceID", [](const InputFacts& f) { return Text(PnpId(*f.Device)); }},
    {"Status", [](const InputFacts&) { return Text("OK"); }},
    {"SystemCreationClassName", [](const InputFacts&) { return Text("Win32_ComputerSystem"); }},
    {"SystemName", [](const InputFacts& f) { return Text(f.SystemName); }},
};

// ======================= Win32_PointingDevice

constexpr Column<InputFacts> PointingDeviceColumns[] = {
    {"Availability", [](const InputFacts&) { return Number(3); }},
    {"Caption", [](const InputFacts& f) { return Text(f.Name()); }},
    {"ConfigManagerErrorCode", [](const InputFacts&) { return Number(0); }},
    {"CreationClassName", [](const InputFacts&) { return Text("Win32_PointingDevice"); }},
    {"Description", [](const InputFacts& f) { return Text(f.Name()); }},
    {"DeviceID", [](const InputFacts& f) { return Text(PnpId(*f.Device)); }},
    {"DeviceInterface", [](const InputFacts& f) {
       // USB, i8042 and RS-232 each have their own code; any other bus, Bluetooth included, gets
       // 1.
       switch (f.Device->Bus) {
         case kBusUsb: return Number(162);
         case kBusI8042: return Number(4);
         case kBusRs232: return Number(3);
         default: return Number(1);
       }
     }},
    {"Name", [](const InputFacts& f) { return Text(f.Name()); }},
    {"NumberOfButtons", [](const InputFacts& f) {
       unsigned buttons = 0;
       // Counts codes 0x110 through 0x117, so left, right and middle give 3, and none gives null.
       for (unsigned key = kBtnLeft; key < kBtnLeft + 8; ++key) buttons += TestBit(f.Device->Keys, key);
       return buttons > 0 ? Number(buttons) : WmiValue::Null();
     }},
    {"PNPDeviceID", [](const InputFacts& f) { return Text(PnpId(*f.Device)); }},
    {"PointingType", [](const InputFacts& f) {
       const InputDevice& d = *f.Device;
       // Order matters: absolute events with both the direct and pointer properties give 8.
       // Absolute and relative events with only the pointer property give 7.
       if (TestBit(d.Events, kEvAbs) && TestBit(d.Properties, kPropDirect)) return Number(8);   // touch screen
       if (TestBit(d.Events, kEvAbs) && TestBit(d.Properties, kPropPointer)) return Number(7);  // touch pad
       if (TestBit(d.Events, kEvRel)) return Number(3);                                         // mouse
       return Number(2);                                                                        // unknown
     }},
    {"Status", [](const InputFacts&) { return Text("OK"); }},
    {"SystemCreationClassName", [](const InputFacts&) { return Text("Win32_ComputerSystem"); }},
    {"SystemName", [](const InputFacts& f) { return Text(f.SystemName); }},
};

bool CollectKeyboards(const SysRoot& root, const wmi::WmiClassSchema& schema,
                      std::vector<wmi::WmiInstance>& instances) {
  const auto text = root.ReadFile("/proc/bus/input/devices");
  if (!text) return true;  // no input subsystem: no keyboard
  InputFacts f;
  f.SystemName = ComputerName(root);
  f.Layout = KeyboardLayout(root);
  // The parsed vector lives through the loop, so the Device pointer stays valid while each row is
  // mapped. The layout is read once for all keyboards.
  for (const auto& device : ParseInputDevices(*text)) {
    if (!IsKeyboard(device)) continue;
    f.Device = &device;
    instances.push_back(MapInstance(schema, KeyboardColumns, f));
  }
  return true;
}

bool CollectPointingDevices(const SysRoot& root, const wmi::WmiClassSchema& schema,
                            std::vector<wmi::WmiInstance>& instances) {
  const auto text = root.ReadFile("/proc/bus/input/devices");
  if (!text) return true;
  const auto systemName = ComputerName(root);
  for (const auto& device : ParseInputDevices(*text)) {
    if (IsPointingDevice(device)) instances.push_back(MapPointingDevice(device, schema, systemName));
  }
  return true;
}

constexpr auto KeyboardProperties = PropertiesOf(KeyboardColumns);
constexpr auto PointingDeviceProperties = PropertiesOf(PointingDeviceColumns);

}  // namespace

wmi::WmiInstance MapPointingDevice(const InputDevice& device, const wmi::WmiClassSchema& schema,
                                   const std::optional<std::string>& systemName) {
  // Layout stays unset, so pointing devices never carry a keyboard layout.
  InputFacts f;
  f.Device = &device;
  f.SystemName = systemName;
  return MapInstance(schema, PointingDeviceColumns, f);
}

const ClassCollector KeyboardCollector{CollectKeyboards, KeyboardProperties};
const ClassCollector PointingDeviceCollector{CollectPointingDevices, PointingDeviceProperties};

}  // namespace tallyvane::machine
