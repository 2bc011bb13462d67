// Processors and their caches: /proc/cpuinfo, the topology, frequency and cache folders of
// /sys/devices/system/cpu, /proc/stat (cpu_load.h), the SMBIOS processor and cache
// structures where the tables can be read, and the processor's own report of its caches
// (cpuid.h) where the kernel has no cache folders. Classes: Win32_Processor,
// Win32_CacheMemory.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/linux/cpuid.h"
#include "platform/linux/mapping.h"
#include "platform/sysroot/sysroot.h"

namespace tallyvane::machine {

// ---- Facts

struct CpuInfoEntry {  // one "processor" block of /proc/cpuinfo
  int Processor = -1;
  std::map<std::string, std::string> Fields;
  std::optional<std::string> Get(const std::string& key) const;
};
std::vector<CpuInfoEntry> ParseCpuInfo(std::string_view text);
// Whether the block's "flags" list the flag ("lm", "nx"); false without a block.
bool HasCpuFlag(const CpuInfoEntry* info, std::string_view flag);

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
  bool CacheFolder = false;  // the kernel describes this CPU's caches (even when unreadable)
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
    bool FullyAssociative = false;
  };
  std::vector<CacheTotal> Caches;
  bool CacheFolders = false;                   // some CPU of the package has a cache folder
  std::uint64_t CacheSizeKb(int level) const;  // all types of the level
  const CpuInfoEntry* Info = nullptr;          // the first CPU's /proc/cpuinfo block
};

// Online CPUs from /sys/devices/system/cpu/online ("0-3,5"); empty when unreadable.
std::vector<int> ParseCpuList(std::string_view text);
std::vector<LogicalCpu> ReadLogicalCpus(const SysRoot& root);
// Groups the logical CPUs into packages ordered by package id, linking cpuinfo blocks.
std::vector<CpuPackage> GroupPackages(const std::vector<LogicalCpu>& cpus,
                                      const std::vector<CpuInfoEntry>& cpuinfo);

// The cache that /proc/cpuinfo's "cache size" names ("1024 KB"), for a machine whose
// kernel has no cache folders: the kernel fills it with the last-level cache on Intel
// processors (the L2 on the parts that have no L3), one per package, and with the L2 of
// one core on AMD and Hygon ones. The package's total of that level; nullopt for other
// processors or without the field.
struct CpuInfoCache {
  int Level = 0;
  std::uint64_t SizeKb = 0;
};
std::optional<CpuInfoCache> CacheFromCpuInfo(const CpuPackage& package);

// The package's caches from the processor's report, for a machine whose kernel has no
// cache folders: each cache's size times the caches of its kind in the package, ordered
// as the kernel's. How many there are follows from the CPUs each one serves, as the
// kernel itself works it out: the package's CPUs grouped by their APIC ids (/proc/cpuinfo
// "apicid") without the bits that number the CPUs sharing one cache; without the APIC ids,
// the package's CPUs divided by those the cache serves. Where the report does not say
// (AMD's older leaves), level 1 and 2 caches are one per core and the others one per
// package. The report is of the processor the program runs on; a machine with different
// packages or core types gets the sizes of that one.
std::vector<CpuPackage::CacheTotal> PackageCachesFromCpuid(const std::vector<CpuidCache>& caches,
                                                           const CpuPackage& package,
                                                           const std::vector<CpuInfoEntry>& cpuinfo);

// ---- Classes

extern const ClassCollector ProcessorCollector;
extern const ClassCollector CacheMemoryCollector;

}  // namespace tallyvane::machine
