// The computer's communication ports and the modems behind them: serial ports
// (/sys/class/tty), parallel ports (/proc/sys/dev/parport), PCI modems (class 07/03) and
// USB CDC-ACM interfaces that speak AT commands. One family because a USB modem's tty is
// both: the modem class lists it, so the serial ports leave it out.
// Classes: Win32_SerialPort, Win32_ParallelPort, Win32_POTSModem.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/linux/mapping.h"
#include "platform/linux/pci.h"
#include "platform/sysroot/sysroot.h"

namespace tallyvane::machine {

// ---- Facts: serial and parallel ports (only ports that exist in hardware)

struct SerialPortInfo {
  std::string TtyName;                  // "ttyS0", "ttyUSB0"
  std::string DeviceId;                 // "COM1" for the built-in UARTs, the tty name otherwise
  std::optional<unsigned> UartType;     // serial_core's PORT_* type, ttyS only
  std::optional<unsigned> MaxBaudRate;  // the UART clock divided by 16
  // The firmware id ("PNP0501") and the bound driver of the device the UART belongs to,
  // found above the serial core's own devices where the kernel has them.
  std::optional<std::string> PnpId;
  std::optional<std::string> Driver;
};

// ttyS ports whose UART type is known (the kernel creates ttyS0-31 whether or not a UART
// answers), and USB and platform serial devices that have a device behind them.
std::vector<SerialPortInfo> ReadSerialPorts(const SysRoot& root);

struct ParallelPortInfo {
  unsigned Number = 0;                 // parport0 gives 0, shown as LPT1
  std::vector<std::string> Modes;      // "PCSPP", "TRISTATE", "EPP", "ECP", "DMA", ...
  std::optional<std::string> BaseAddress;
};
std::vector<ParallelPortInfo> ReadParallelPorts(const SysRoot& root);

// ---- Facts: modems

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
// True when the tty (e.g. "ttyACM0") is the AT-command port of a USB modem.
bool IsUsbModemTty(const SysRoot& root, const std::string& ttyName);

// PCI modems in address order, then USB modems in tty number order. A device whose
// ids cannot be read is left out.
std::vector<ModemInfo> ReadModems(const SysRoot& root, const PciNames& names);

// ---- Classes

extern const ClassCollector SerialPortCollector;
extern const ClassCollector ParallelPortCollector;
extern const ClassCollector PotsModemCollector;

}  // namespace tallyvane::machine
