// Telephone modems: PCI modems (class 07/03) and USB CDC-ACM interfaces that speak AT
// commands (/sys/class/tty/ttyACM*).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/linux/common/sysroot.h"
#include "platform/linux/devices/pci.h"
#include "platform/wmi/wmi.h"

namespace tallyvane::machine::devices {

enum class ModemBus { Pci, Usb };

struct ModemInfo {
  ModemBus Bus = ModemBus::Usb;
  std::string PnpDeviceId;             // "USB\VID_0BAF&PID_0303\0000001", "PCI\VEN_12B9&..."
  std::optional<std::string> Name;     // the model, else what kind of device it is
  std::optional<std::string> Model;    // the device's own product name
  std::optional<std::string> Maker;    // USB manufacturer string, PCI vendor name
  std::optional<std::string> Port;     // the tty the modem is reached through: "/dev/ttyACM0"
  std::optional<std::string> Driver;   // bound kernel driver; nullopt when none is bound
};

// A USB interface is a modem when it is a CDC abstract control model interface whose
// protocol is one of the AT command sets (V.250, PCCA-101, GSM 07.07, 3GPP 27.007,
// CDMA). Protocol 0 is the plain serial adapter most CDC-ACM devices are.
bool IsUsbModemInterface(unsigned interfaceClass, unsigned subClass, unsigned protocol);
// The same test on an interface's sysfs folder (its bInterface* attributes).
bool IsUsbModemInterfacePath(const SysRoot& root, const std::string& interfacePath);
// True when the tty (e.g. "ttyACM0") is the AT-command port of a USB modem: the modem
// class lists it, so the serial ports leave it out.
bool IsUsbModemTty(const SysRoot& root, const std::string& ttyName);

// PCI modems in address order, then USB modems in tty number order. A device whose
// ids cannot be read is left out.
std::vector<ModemInfo> ReadModems(const SysRoot& root, const PciNames& names);

// index: the modem's position in ReadModems' list (Win32_POTSModem.Index).
wmi::WmiInstance MapModem(const ModemInfo& modem, unsigned index, const wmi::WmiClassSchema& schema,
                          const std::optional<std::string>& systemName);

bool CollectModems(const SysRoot& root, const wmi::WmiClassSchema& schema,
                   std::vector<wmi::WmiInstance>& instances);

}  // namespace tallyvane::machine::devices
