// Readers of the kernel's own files (/etc/os-release, /proc, /sys) under a SysRoot. Each
// returns a plain structure; a value the machine does not give stays empty. The WMI
// mapping of these structures lives in collectors_system.cpp.
#pragma once

#include <cstdint>
#include <ctime>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/linux/common/sysroot.h"

namespace tallyvane::machine {

// ---- Dates

// CIM datetime "yyyymmddHHMMSS.mmmmmm+UUU" of a moment, in local time with the local UTC
// offset in minutes (sign and three digits).
std::string CimDateTime(std::time_t seconds, long microseconds = 0);
// The local offset from UTC in minutes at the moment.
int LocalUtcOffsetMinutes(std::time_t seconds);
// A firmware date "mm/dd/yyyy" (or "mm/dd/yy") as a CIM date at midnight, offset
// +000; nullopt when it is not such a date.
std::optional<std::string> CimDateFromFirmwareDate(std::string_view text);

// ---- Operating system

struct OsRelease {
  std::map<std::string, std::string> Fields;  // NAME, PRETTY_NAME, VERSION_ID, ...
  std::optional<std::string> Get(const std::string& key) const;
};
// /etc/os-release, else /usr/lib/os-release; quotes and escapes removed.
OsRelease ReadOsRelease(const SysRoot& root);
OsRelease ParseOsRelease(std::string_view text);

struct KernelInfo {
  std::optional<std::string> OsType, Release, Version, HostName, Machine;
};
// /proc/sys/kernel/{ostype,osrelease,version,hostname,arch}; on the live root, uname(2)
// fills what those files do not give.
KernelInfo ReadKernelInfo(const SysRoot& root);

// Kilobyte values of /proc/meminfo by key ("MemTotal", "MemAvailable", "SwapFree", ...).
std::map<std::string, std::uint64_t> ParseMeminfo(std::string_view text);
// "btime" of /proc/stat: the boot moment in seconds since the epoch.
std::optional<std::time_t> ParseBootTime(std::string_view procStat);
// First figure of /proc/loadavg.
std::optional<double> ParseLoadAverage(std::string_view text);

// ---- Processors

struct CpuInfoEntry {  // one "processor" block of /proc/cpuinfo
  int Processor = -1;
  std::map<std::string, std::string> Fields;
  std::optional<std::string> Get(const std::string& key) const;
};
std::vector<CpuInfoEntry> ParseCpuInfo(std::string_view text);

struct CpuCache {  // /sys/devices/system/cpu/cpuN/cache/indexK
  int Level = 0;
  std::string Type;  // "Data", "Instruction", "Unified"
  std::uint64_t SizeKb = 0;
  std::optional<std::uint32_t> Ways, LineSize;
  std::string SharedCpuList;  // identifies one physical cache among the CPUs sharing it
};

struct LogicalCpu {
  int Id = 0;
  int PackageId = 0;
  std::optional<int> CoreId;
  std::optional<std::uint64_t> MaxFreqKhz, CurFreqKhz;
  std::vector<CpuCache> Caches;
};

// One physical processor package as the kernel sees it.
struct CpuPackage {
  int PackageId = 0;
  std::vector<int> Cpus;      // online logical CPUs in the package
  int CoreCount = 0;          // distinct core ids (0 when the kernel does not say)
  std::optional<std::uint64_t> MaxFreqKhz, CurFreqKhz;
  // Total size per level and type, each physical cache counted once.
  struct CacheTotal {
    int Level = 0;
    std::string Type;
    std::uint64_t SizeKb = 0;
    std::optional<std::uint32_t> Ways, LineSize;
  };
  std::vector<CacheTotal> Caches;
  std::uint64_t CacheSizeKb(int level) const;  // all types of the level
  const CpuInfoEntry* Info = nullptr;          // the first CPU's /proc/cpuinfo block
};

// Online CPUs from /sys/devices/system/cpu/online ("0-3,5"); empty when unreadable.
std::vector<int> ParseCpuList(std::string_view text);
std::vector<LogicalCpu> ReadLogicalCpus(const SysRoot& root);
// Groups the logical CPUs into packages ordered by package id, linking cpuinfo blocks.
std::vector<CpuPackage> GroupPackages(const std::vector<LogicalCpu>& cpus,
                                      const std::vector<CpuInfoEntry>& cpuinfo);

// ---- Processes

struct ProcessInfo {
  int Pid = 0;
  int ParentPid = 0;
  std::string Comm;                       // the name in /proc/<pid>/stat
  char State = '?';
  int Session = 0;
  std::uint64_t MinorFaults = 0, MajorFaults = 0;
  std::uint64_t UserTicks = 0, SystemTicks = 0;
  long Priority = 0, Nice = 0;
  long Threads = 0;
  std::uint64_t StartTicks = 0;           // since boot, in clock ticks
  std::uint64_t VirtualBytes = 0;
  std::uint64_t ResidentPages = 0;
  unsigned Policy = 0;                    // scheduling policy (0 normal, 1 FIFO, 2 RR ...)
  bool KernelThread = false;              // PF_KTHREAD in the flags: no memory, program or arguments
  // From status (kilobytes); empty when the line is missing (kernel threads).
  std::optional<std::uint64_t> VmPeakKb, VmSizeKb, VmHwmKb, VmRssKb, VmSwapKb, RssAnonKb;
  // Each empty when another user's process hides it (or it has none).
  std::optional<std::string> CommandLine;
  std::optional<std::string> ExecutablePath;
  std::optional<std::uint64_t> HandleCount;
  std::optional<std::uint64_t> ReadChars, WriteChars, ReadCalls, WriteCalls;
};

// Fields of /proc/<pid>/stat; nullopt for a malformed line. The name may hold blanks and
// parentheses, so it runs to the last ")".
std::optional<ProcessInfo> ParseProcessStat(std::string_view text);
// Every process; one that exits while it is read is skipped.
std::vector<ProcessInfo> ReadProcesses(const SysRoot& root);
// One process; nullopt when it is gone (or never was).
std::optional<ProcessInfo> ReadProcess(const SysRoot& root, int pid);

// ---- Batteries (/sys/class/power_supply)

struct BatteryInfo {
  std::string SupplyName;  // "BAT0"
  std::optional<std::string> Status, Technology, ModelName, Manufacturer, SerialNumber, CapacityLevel;
  std::optional<std::uint64_t> CapacityPercent;
  // Micro-units as the kernel gives them.
  std::optional<std::uint64_t> EnergyNow, EnergyFull, EnergyFullDesign, PowerNow;
  std::optional<std::uint64_t> ChargeNow, ChargeFull, ChargeFullDesign, CurrentNow;
  std::optional<std::uint64_t> VoltageNow, VoltageMinDesign;
};
// System batteries only: supplies of type "Battery" whose scope is not "Device" (the
// batteries of mice and headsets are not the computer's).
std::vector<BatteryInfo> ReadBatteries(const SysRoot& root);

// ---- /sys/class/dmi/id (readable without root, unlike the tables)

struct DmiId {
  std::optional<std::string> BiosVendor, BiosVersion, BiosDate, BiosRelease;
  std::optional<std::string> BoardVendor, BoardName, BoardVersion, BoardSerial, BoardAssetTag;
  std::optional<std::string> ProductSerial;
  bool Any() const;
};
DmiId ReadDmiId(const SysRoot& root);

// ---- Small parsing helpers shared by the collectors

std::optional<std::uint64_t> ParseUnsigned(std::string_view text);
std::optional<std::string> NonEmpty(std::optional<std::string> text);

}  // namespace tallyvane::machine
