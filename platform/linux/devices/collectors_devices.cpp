// The device classes of the machine provider: one collector per WMI class.
#include "platform/linux/common/collectors.h"
#include "platform/linux/devices/display.h"
#include "platform/linux/devices/input.h"
#include "platform/linux/devices/modem.h"
#include "platform/linux/devices/network.h"
#include "platform/linux/devices/pci.h"
#include "platform/linux/devices/ports.h"
#include "platform/linux/devices/printers.h"
#include "platform/linux/devices/storage.h"

namespace tallyvane::machine {

void AddDeviceCollectors(std::vector<CollectorEntry>& collectors) {
  using namespace devices;
  const CollectorEntry entries[] = {
      {"Win32_DiskDrive", CollectDiskDrives},
      {"Win32_LogicalDisk", CollectLogicalDisks},
      {"Win32_CDROMDrive", CollectCdromDrives},
      {"Win32_FloppyDrive", CollectFloppyDrives},
      {"Win32_TapeDrive", CollectTapeDrives},
      {"Win32_DesktopMonitor", CollectMonitors},
      {"Win32_VideoController", CollectVideoControllers},
      {"Win32_SoundDevice", CollectPciClass},
      {"Win32_NetworkAdapter", CollectNetworkAdapters},
      {"Win32_POTSModem", CollectModems},
      {"Win32_Keyboard", CollectKeyboards},
      {"Win32_PointingDevice", CollectPointingDevices},
      {"Win32_Printer", CollectPrinters},
      {"Win32_Bus", CollectBuses},
      {"Win32_1394Controller", CollectPciClass},
      {"Win32_IDEController", CollectPciClass},
      {"Win32_USBController", CollectPciClass},
      {"Win32_SCSIController", CollectPciClass},
      {"Win32_PCMCIAController", CollectPciClass},
      {"Win32_SerialPort", CollectSerialPorts},
      {"Win32_ParallelPort", CollectParallelPorts},
  };
  collectors.insert(collectors.end(), std::begin(entries), std::end(entries));
}

}  // namespace tallyvane::machine
