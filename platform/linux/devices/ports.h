// Serial ports (/sys/class/tty) and parallel ports (/proc/sys/dev/parport): only ports
// that exist in hardware.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/linux/common/sysroot.h"
#include "platform/wmi/wmi.h"

namespace tallyvane::machine::devices {

struct SerialPortInfo {
  std::string TtyName;                  // "ttyS0", "ttyUSB0"
  std::string DeviceId;                 // "COM1" for the built-in UARTs, the tty name otherwise
  std::optional<unsigned> UartType;     // serial_core's PORT_* type, ttyS only
  std::optional<unsigned> MaxBaudRate;  // the UART clock divided by 16
  std::optional<std::string> PnpId;     // the firmware id of the port ("PNP0501")
  std::optional<std::string> Driver;
};

// ttyS ports whose UART type is known (the kernel creates ttyS0-31 whether or not a UART
// answers), and USB and platform serial devices that have a device behind them.
std::vector<SerialPortInfo> ReadSerialPorts(const SysRoot& root);
wmi::WmiInstance MapSerialPort(const SerialPortInfo& port, const wmi::WmiClassSchema& schema,
                               const std::optional<std::string>& systemName);

struct ParallelPortInfo {
  unsigned Number = 0;                 // parport0 gives 0, shown as LPT1
  std::vector<std::string> Modes;      // "PCSPP", "TRISTATE", "EPP", "ECP", "DMA", ...
  std::optional<std::string> BaseAddress;
};
std::vector<ParallelPortInfo> ReadParallelPorts(const SysRoot& root);
wmi::WmiInstance MapParallelPort(const ParallelPortInfo& port, const wmi::WmiClassSchema& schema,
                                 const std::optional<std::string>& systemName);

bool CollectSerialPorts(const SysRoot& root, const wmi::WmiClassSchema& schema,
                        std::vector<wmi::WmiInstance>& instances);
bool CollectParallelPorts(const SysRoot& root, const wmi::WmiClassSchema& schema,
                          std::vector<wmi::WmiInstance>& instances);

}  // namespace tallyvane::machine::devices
