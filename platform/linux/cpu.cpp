#include "platform/linux/cpu.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <set>

#include "foundation/numbers.h"
#include "foundation/text.h"
#include "platform/linux/cpu_load.h"
#include "platform/linux/machine_files.h"
#include "platform/linux/os.h"
#include "platform/linux/smbios.h"
#include "platform/linux/smbios_codes.h"

namespace tallyvane::machine {

// ======================= Facts

namespace {

// "32K", "8192K", "1M" as kilobytes.
std::optional<std::uint64_t> ParseCacheSize(std::string_view text) {
  if (text.empty()) return std::nullopt;
  std::uint64_t factor = 1;
  const char unit = text.back();
  if (unit == 'K' || unit == 'k') {
    text.remove_suffix(1);
  } else if (unit == 'M' || unit == 'm') {
    factor = 1024;
    text.remove_suffix(1);
  } else if (unit == 'G' || unit == 'g') {
    factor = 1024 * 1024;
    text.remove_suffix(1);
  } else {
    // A bare number is bytes.
    auto bytes = ParseUnsignedDigits(text);
    if (!bytes) return std::nullopt;
    return *bytes / 1024;
  }
  auto v = ParseUnsignedDigits(text);
  if (!v) return std::nullopt;
  return *v * factor;
}


}  // namespace

std::optional<std::string> CpuInfoEntry::Get(const std::string& key) const {
  auto it = Fields.find(key);
  if (it == Fields.end() || it->second.empty()) return std::nullopt;
  return it->second;
}

std::vector<CpuInfoEntry> ParseCpuInfo(std::string_view text) {
  std::vector<CpuInfoEntry> out;
  CpuInfoEntry current;
  bool open = false;
  auto flush = [&] {
    if (open && current.Processor >= 0) out.push_back(current);
    current = CpuInfoEntry{};
    open = false;
  };
  for (std::string_view line : SplitLines(text)) {
    const auto colon = line.find(':');
    if (Trim(line).empty()) {
      flush();
      continue;
    }
    if (colon == std::string_view::npos) continue;
    const std::string key = Trim(line.substr(0, colon));
    const std::string value = Trim(line.substr(colon + 1));
    if (key == "processor") {
      if (open && current.Processor >= 0) flush();
      auto n = ParseUnsignedDigits(value);
      current.Processor = n ? static_cast<int>(*n) : -1;
    }
    current.Fields[key] = value;
    open = true;
  }
  flush();
  return out;
}

std::vector<int> ParseCpuList(std::string_view text) {
  std::vector<int> out;
  const std::string trimmed = Trim(text);
  std::size_t start = 0;
  while (start < trimmed.size()) {
    auto end = trimmed.find(',', start);
    if (end == std::string::npos) end = trimmed.size();
    const std::string_view part = std::string_view(trimmed).substr(start, end - start);
    const auto dash = part.find('-');
    if (dash == std::string_view::npos) {
      if (auto v = ParseUnsignedDigits(part)) out.push_back(static_cast<int>(*v));
    } else {
      auto a = ParseUnsignedDigits(part.substr(0, dash));
      auto b = ParseUnsignedDigits(part.substr(dash + 1));
      if (a && b && *a <= *b && *b - *a < 65536) {
        for (auto i = *a; i <= *b; ++i) out.push_back(static_cast<int>(i));
      }
    }
    start = end + 1;
  }
  return out;
}

std::vector<LogicalCpu> ReadLogicalCpus(const SysRoot& root) {
  const std::string base = "/sys/devices/system/cpu/";
  std::vector<int> ids;
  if (auto online = root.ReadAttribute(base + "online")) ids = ParseCpuList(*online);
  if (ids.empty()) {
    for (const std::string& name : root.ListDir(base)) {
      if (name.size() > 3 && name.compare(0, 3, "cpu") == 0) {
        if (auto n = ParseUnsignedDigits(std::string_view(name).substr(3))) ids.push_back(static_cast<int>(*n));
      }
    }
    std::sort(ids.begin(), ids.end());
  }
  std::vector<LogicalCpu> cpus;
  for (int id : ids) {
    const std::string dir = base + "cpu" + std::to_string(id) + "/";
    LogicalCpu cpu;
    cpu.Id = id;
    if (auto text = root.ReadAttribute(dir + "topology/physical_package_id")) {
      if (auto v = ParseSignedDigits(Trim(*text)); v && *v >= 0) cpu.PackageId = static_cast<int>(*v);
    }
    if (auto text = root.ReadAttribute(dir + "topology/core_id")) {
      if (auto v = ParseSignedDigits(Trim(*text)); v && *v >= 0) cpu.CoreId = static_cast<int>(*v);
    }
    cpu.MaxFreqKhz = ReadCount(root, dir + "cpufreq/cpuinfo_max_freq");
    cpu.CurFreqKhz = ReadCount(root, dir + "cpufreq/scaling_cur_freq");
    cpu.CacheFolder = root.Exists(dir + "cache");
    for (const std::string& index : root.ListDir(dir + "cache")) {
      if (index.compare(0, 5, "index") != 0) continue;
      const std::string cdir = dir + "cache/" + index + "/";
      CpuCache cache;
      auto level = ReadCount(root, cdir + "level");
      auto type = ReadText(root, cdir + "type");
      auto size = root.ReadAttribute(cdir + "size");
      if (!level || !type || !size) continue;
      auto kb = ParseCacheSize(Trim(*size));
      if (!kb) continue;
      cache.Level = static_cast<int>(*level);
      cache.Type = *type;
      cache.SizeKb = *kb;
      if (auto ways = ReadCount(root, cdir + "ways_of_associativity")) {
        cache.Ways = static_cast<std::uint32_t>(*ways);
      }
      if (auto line = ReadCount(root, cdir + "coherency_line_size")) {
        cache.LineSize = static_cast<std::uint32_t>(*line);
      }
      cache.SharedCpuList = root.ReadAttribute(cdir + "shared_cpu_list").value_or(std::to_string(id));
      cpu.Caches.push_back(std::move(cache));
    }
    cpus.push_back(std::move(cpu));
  }
  return cpus;
}

std::uint64_t CpuPackage::CacheSizeKb(int level) const {
  std::uint64_t total = 0;
  for (const auto& c : Caches) {
    if (c.Level == level) total += c.SizeKb;
  }
  return total;
}

std::vector<CpuPackage> GroupPackages(const std::vector<LogicalCpu>& cpus,
                                      const std::vector<CpuInfoEntry>& cpuinfo) {
  std::map<int, CpuPackage> packages;
  std::map<int, std::set<int>> cores;
  std::map<int, std::set<std::string>> seenCaches;  // level/type/shared list per package
  for (const LogicalCpu& cpu : cpus) {
    CpuPackage& p = packages[cpu.PackageId];
    p.PackageId = cpu.PackageId;
    p.Cpus.push_back(cpu.Id);
    if (cpu.CoreId) cores[cpu.PackageId].insert(*cpu.CoreId);
    if (!p.MaxFreqKhz && cpu.MaxFreqKhz) p.MaxFreqKhz = cpu.MaxFreqKhz;
    if (!p.CurFreqKhz && cpu.CurFreqKhz) p.CurFreqKhz = cpu.CurFreqKhz;
    p.CacheFolders = p.CacheFolders || cpu.CacheFolder;
    for (const CpuCache& c : cpu.Caches) {
      const std::string key = std::to_string(c.Level) + "/" + c.Type + "/" + c.SharedCpuList;
      if (!seenCaches[cpu.PackageId].insert(key).second) continue;
      auto it = std::find_if(p.Caches.begin(), p.Caches.end(),
                             [&](const auto& t) { return t.Level == c.Level && t.Type == c.Type; });
      if (it == p.Caches.end()) {
        p.Caches.push_back({c.Level, c.Type, c.SizeKb, c.Ways, c.LineSize, false});
      } else {
        it->SizeKb += c.SizeKb;
      }
    }
  }
  std::vector<CpuPackage> out;
  for (auto& [id, p] : packages) {
    p.CoreCount = static_cast<int>(cores[id].size());
    std::sort(p.Caches.begin(), p.Caches.end(), [](const auto& a, const auto& b) {
      return a.Level != b.Level ? a.Level < b.Level : a.Type < b.Type;
    });
    for (const CpuInfoEntry& e : cpuinfo) {
      if (std::find(p.Cpus.begin(), p.Cpus.end(), e.Processor) != p.Cpus.end()) {
        p.Info = &e;
        break;
      }
    }
    out.push_back(std::move(p));
  }
  // Without sysfs topology, /proc/cpuinfo alone says which CPUs share a package.
  if (out.empty() && !cpuinfo.empty()) {
    std::map<int, CpuPackage> byPhysical;
    for (const CpuInfoEntry& e : cpuinfo) {
      int physical = 0;
      if (auto id = e.Get("physical id")) {
        if (auto v = ParseUnsignedDigits(*id)) physical = static_cast<int>(*v);
      }
      CpuPackage& p = byPhysical[physical];
      p.PackageId = physical;
      p.Cpus.push_back(e.Processor);
      if (!p.Info) p.Info = &e;
      if (auto c = e.Get("cpu cores")) {
        if (auto v = ParseUnsignedDigits(*c)) p.CoreCount = static_cast<int>(*v);
      }
    }
    for (auto& [id, p] : byPhysical) out.push_back(std::move(p));
  }
  return out;
}

namespace {

// Intel processors whose last-level cache is the L2: the Pentium 4 family, the family 6
// cores before Nehalem (but the Xeon 7400, which has an L3), and the Atom cores up to
// Goldmont Plus.
bool IntelWithoutL3(std::uint64_t family, std::uint64_t model) {
  if (family != 6) return family <= 15;
  if (model < 0x1A) return model != 0x1D;
  static constexpr std::uint64_t atoms[] = {0x1C, 0x26, 0x27, 0x35, 0x36, 0x37, 0x4A, 0x4C,
                                            0x4D, 0x5A, 0x5C, 0x5D, 0x5F, 0x6E, 0x75, 0x7A};
  return std::find(std::begin(atoms), std::end(atoms), model) != std::end(atoms);
}

}  // namespace

std::optional<CpuInfoCache> CacheFromCpuInfo(const CpuPackage& package) {
  if (!package.Info) return std::nullopt;
  const auto field = package.Info->Get("cache size");
  const auto vendor = package.Info->Get("vendor_id");
  if (!field || !vendor) return std::nullopt;
  std::string_view text = *field;
  if (text.size() > 3 && text.substr(text.size() - 3) == " KB") text.remove_suffix(3);
  const auto kb = ParseUnsignedDigits(text);
  if (!kb || *kb == 0) return std::nullopt;
  if (*vendor == "GenuineIntel") {
    const auto family = package.Info->Get("cpu family");
    const auto model = package.Info->Get("model");
    const auto familyNumber = family ? ParseUnsignedDigits(*family) : std::nullopt;
    const auto modelNumber = model ? ParseUnsignedDigits(*model) : std::nullopt;
    if (!familyNumber || !modelNumber) return std::nullopt;
    // The whole cache of the package, shared by its cores.
    return CpuInfoCache{IntelWithoutL3(*familyNumber, *modelNumber) ? 2 : 3, *kb};
  }
  if (*vendor == "AuthenticAMD" || *vendor == "HygonGenuine") {
    // One core's L2: the package has one per core.
    std::uint64_t cores = package.CoreCount > 0 ? static_cast<std::uint64_t>(package.CoreCount) : 0;
    if (cores == 0) {
      const auto field = package.Info->Get("cpu cores");
      cores = field ? ParseUnsignedDigits(*field).value_or(1) : 1;
    }
    return CpuInfoCache{2, *kb * std::max<std::uint64_t>(cores, 1)};
  }
  return std::nullopt;
}

namespace {

std::uint64_t SaturatingProduct(std::uint64_t a, std::uint64_t b) {
  std::uint64_t product = 0;
  return __builtin_mul_overflow(a, b, &product) ? std::numeric_limits<std::uint64_t>::max() : product;
}

std::uint64_t SaturatingSum(std::uint64_t a, std::uint64_t b) {
  std::uint64_t sum = 0;
  return __builtin_add_overflow(a, b, &sum) ? std::numeric_limits<std::uint64_t>::max() : sum;
}

// The package's CPUs' APIC ids from /proc/cpuinfo; empty unless every CPU has one.
std::vector<std::uint64_t> PackageApicIds(const CpuPackage& package, const std::vector<CpuInfoEntry>& cpuinfo) {
  std::vector<std::uint64_t> ids;
  for (int cpu : package.Cpus) {
    const auto entry = std::find_if(cpuinfo.begin(), cpuinfo.end(), [&](const auto& e) { return e.Processor == cpu; });
    const auto field = entry != cpuinfo.end() ? entry->Get("apicid") : std::nullopt;
    const auto id = field ? ParseUnsignedDigits(*field) : std::nullopt;
    if (!id) return {};
    ids.push_back(*id);
  }
  return ids;
}

}  // namespace

std::vector<CpuPackage::CacheTotal> PackageCachesFromCpuid(const std::vector<CpuidCache>& caches,
                                                           const CpuPackage& package,
                                                           const std::vector<CpuInfoEntry>& cpuinfo) {
  const std::vector<std::uint64_t> apicIds = PackageApicIds(package, cpuinfo);
  const std::uint64_t logical = std::max<std::uint64_t>(package.Cpus.size(), 1);
  std::uint64_t cores = package.CoreCount > 0 ? static_cast<std::uint64_t>(package.CoreCount) : 0;
  if (cores == 0 && package.Info) {
    if (const auto field = package.Info->Get("cpu cores")) cores = ParseUnsignedDigits(*field).value_or(0);
  }
  if (cores == 0) cores = logical;
  std::vector<CpuPackage::CacheTotal> out;
  for (const CpuidCache& c : caches) {
    std::uint64_t count = 1;
    if (c.SharingIds && !apicIds.empty()) {
      // The CPUs whose APIC ids differ only in the bits of the sharing count share one.
      const int shift = std::bit_width(*c.SharingIds - 1);
      std::set<std::uint64_t> groups;
      for (std::uint64_t id : apicIds) groups.insert(id >> shift);
      count = groups.size();
    } else if (c.SharingIds) {
      const std::uint64_t serves = std::min<std::uint64_t>(*c.SharingIds, logical);
      count = (logical + serves - 1) / serves;
    } else {
      count = c.Level <= 2 ? cores : 1;
    }
    const std::uint64_t kb = SaturatingProduct(c.SizeBytes / 1024, count);
    auto it = std::find_if(out.begin(), out.end(), [&](const auto& t) { return t.Level == c.Level && t.Type == c.Type; });
    if (it == out.end()) {
      out.push_back({c.Level, c.Type, kb, c.Ways, c.LineSize, c.FullyAssociative});
    } else {
      it->SizeKb = SaturatingSum(it->SizeKb, kb);
    }
  }
  std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) {
    return a.Level != b.Level ? a.Level < b.Level : a.Type < b.Type;
  });
  return out;
}

bool HasCpuFlag(const CpuInfoEntry* info, std::string_view flag) {
  if (!info) return false;
  auto flags = info->Get("flags");
  if (!flags) return false;
  const std::string padded = " " + *flags + " ";
  return padded.find(" " + std::string(flag) + " ") != std::string::npos;
}

namespace {

using Opt64 = std::optional<std::uint64_t>;

// ======================= Win32_Processor

struct ProcessorFacts {
  int Index = 0;
  const HostFacts* Host = nullptr;
  const CpuPackage* Package = nullptr;        // the kernel's view; null without one
  std::optional<smbios::ProcessorInfo> Smbios;
  std::optional<std::uint32_t> L2Kb, L3Kb;
  std::optional<std::uint32_t> LoadPercent;  // busy share over the measuring window
  const CpuInfoEntry* Info() const { return Package ? Package->Info : nullptr; }
  std::optional<std::string> Field(const char* key) const {
    return Info() ? Info()->Get(key) : std::nullopt;
  }
  Opt64 FieldNumber(const char* key) const {
    auto v = Field(key);
    return v ? ParseUnsignedDigits(*v) : std::nullopt;
  }
  std::optional<std::string> Name() const {
    if (auto model = Field("model name")) return model;
    return Smbios ? Smbios->Version : std::nullopt;
  }
  std::optional<std::string> Caption() const {
    auto family = Field("cpu family");
    auto model = Field("model");
    auto stepping = Field("stepping");
    if (family && model && stepping) {
      const auto vendor = Field("vendor_id").value_or("");
      std::string prefix = "x86";
      if (vendor == "AuthenticAMD" || vendor == "HygonGenuine") prefix = "AMD64";
      else if (HasCpuFlag(Info(), "lm")) prefix = "Intel64";
      return prefix + " Family " + *family + " Model " + *model + " Stepping " + *stepping;
    }
    return Name();
  }
  std::optional<std::uint16_t> Architecture() const {
    if (!Host->Kernel.Machine) return std::nullopt;
    const std::string& m = *Host->Kernel.Machine;
    if (m == "x86_64" || m == "amd64") return 9;
    if (m.size() == 4 && m[0] == 'i' && m.compare(2, 2, "86") == 0) return 0;
    if (m == "aarch64" || m == "arm64") return 12;
    if (m.compare(0, 3, "arm") == 0) return 5;
    if (m.compare(0, 3, "ppc") == 0) return 3;
    if (m.compare(0, 4, "mips") == 0) return 1;
    if (m == "ia64") return 6;
    return std::nullopt;
  }
  std::optional<std::uint16_t> Width() const {
    if (HasCpuFlag(Info(), "lm") || Host->Is64Bit()) return 64;
    if (Host->Kernel.Machine) return 32;
    return std::nullopt;
  }
};

constexpr Column<ProcessorFacts> ProcessorColumns[] = {
    {"AddressWidth", [](const ProcessorFacts& f) {
       if (!f.Host->Kernel.Machine) return WmiValue::Null();
       return Number(std::uint64_t{f.Host->Is64Bit() ? 64u : 32u});
     }},
    {"Architecture", [](const ProcessorFacts& f) { return Number(f.Architecture()); }},
    {"Availability", [](const ProcessorFacts&) { return Number(std::uint64_t{3}); }},  // running
    {"Caption", [](const ProcessorFacts& f) { return Text(f.Caption()); }},
    {"CpuStatus", [](const ProcessorFacts& f) {
       if (f.Smbios && f.Smbios->Status) return Number(smbios::WmiCpuStatus(*f.Smbios->Status));
       return f.Package ? Number(std::uint64_t{1}) : WmiValue::Null();  // online: enabled
     }},
    {"CreationClassName", [](const ProcessorFacts&) { return Text("Win32_Processor"); }},
    {"CurrentClockSpeed", [](const ProcessorFacts& f) {
       if (f.Package && f.Package->CurFreqKhz) return Number32(*f.Package->CurFreqKhz / 1000);
       if (auto mhz = f.Field("cpu MHz")) {
         const double v = std::strtod(mhz->c_str(), nullptr);
         if (v > 0) return Number32(static_cast<std::uint64_t>(std::llround(v)));
       }
       return Number(f.Smbios ? f.Smbios->CurrentSpeed : std::nullopt);
     }},
    {"CurrentVoltage", [](const ProcessorFacts& f) {
       return Number(f.Smbios && f.Smbios->Voltage ? smbios::WmiCurrentVoltage(*f.Smbios->Voltage) : std::nullopt);
     }},
    {"DataWidth", [](const ProcessorFacts& f) { return Number(f.Width()); }},
    {"Description", [](const ProcessorFacts& f) { return Text(f.Caption()); }},
    {"DeviceID", [](const ProcessorFacts& f) { return WmiValue::Of("CPU" + std::to_string(f.Index)); }},
    {"ExtClock", [](const ProcessorFacts& f) { return Number(f.Smbios ? f.Smbios->ExternalClock : std::nullopt); }},
    {"Family", [](const ProcessorFacts& f) {
       return Number(f.Smbios && f.Smbios->Family ? smbios::WmiProcessorFamily(*f.Smbios->Family) : std::nullopt);
     }},
    {"L2CacheSize", [](const ProcessorFacts& f) { return Number(f.L2Kb); }},
    {"L3CacheSize", [](const ProcessorFacts& f) { return Number(f.L3Kb); }},
    {"Level", [](const ProcessorFacts& f) { return Number(f.FieldNumber("cpu family")); }},
    {"LoadPercentage", [](const ProcessorFacts& f) { return Number(f.LoadPercent); }},
    {"Manufacturer", [](const ProcessorFacts& f) {
       if (auto vendor = f.Field("vendor_id")) return Text(vendor);
       return Text(f.Smbios ? f.Smbios->Manufacturer : std::nullopt);
     }},
    {"MaxClockSpeed", [](const ProcessorFacts& f) {
       if (f.Package && f.Package->MaxFreqKhz) return Number32(*f.Package->MaxFreqKhz / 1000);
       return Number(f.Smbios ? f.Smbios->MaxSpeed : std::nullopt);
     }},
    {"Name", [](const ProcessorFacts& f) { return Text(f.Name()); }},
    {"NumberOfCores", [](const ProcessorFacts& f) {
       if (f.Package && f.Package->CoreCount > 0) return Number(static_cast<std::uint64_t>(f.Package->CoreCount));
       return Number(f.Smbios ? f.Smbios->CoreCount : std::nullopt);
     }},
    {"NumberOfLogicalProcessors", [](const ProcessorFacts& f) {
       if (f.Package && !f.Package->Cpus.empty()) return Number(static_cast<std::uint64_t>(f.Package->Cpus.size()));
       return Number(f.Smbios ? f.Smbios->ThreadCount : std::nullopt);
     }},
    {"PowerManagementSupported", [](const ProcessorFacts&) { return WmiValue::Of(false); }},
    // The CPUID signature (EAX) and feature flags (EDX), written EDX first as WMI does.
    {"ProcessorId", [](const ProcessorFacts& f) {
       if (!f.Smbios || !f.Smbios->ProcessorId || *f.Smbios->ProcessorId == 0) return WmiValue::Null();
       char buffer[24];
       std::snprintf(buffer, sizeof buffer, "%08X%08X", static_cast<unsigned>(*f.Smbios->ProcessorId >> 32),
                     static_cast<unsigned>(*f.Smbios->ProcessorId & 0xFFFFFFFFu));
       return WmiValue::Of(std::string(buffer));
     }},
    {"ProcessorType", [](const ProcessorFacts& f) {
       if (f.Smbios && f.Smbios->ProcessorType && *f.Smbios->ProcessorType > 0) return Number(f.Smbios->ProcessorType);
       return Number(std::uint64_t{3});  // central processor
     }},
    {"Revision", [](const ProcessorFacts& f) {
       auto model = f.FieldNumber("model"), stepping = f.FieldNumber("stepping");
       if (!model || !stepping) return WmiValue::Null();
       return Number((*model & 0xFF) << 8 | (*stepping & 0xFF));
     }},
    {"Role", [](const ProcessorFacts&) { return Text("CPU"); }},
    {"SocketDesignation", [](const ProcessorFacts& f) { return Text(f.Smbios ? f.Smbios->SocketDesignation : std::nullopt); }},
    {"Status", [](const ProcessorFacts&) { return Text("OK"); }},
    {"StatusInfo", [](const ProcessorFacts&) { return Number(std::uint64_t{3}); }},  // enabled
    {"Stepping", [](const ProcessorFacts& f) { return Text(f.Field("stepping")); }},
    {"SystemCreationClassName", [](const ProcessorFacts&) { return Text("Win32_ComputerSystem"); }},
    {"SystemName", [](const ProcessorFacts& f) { return Text(f.Host->Name); }},
    {"UpgradeMethod", [](const ProcessorFacts& f) {
       return Number(f.Smbios && f.Smbios->Upgrade ? smbios::WmiUpgradeMethod(*f.Smbios->Upgrade) : std::nullopt);
     }},
    {"VoltageCaps", [](const ProcessorFacts& f) {
       return Number(f.Smbios && f.Smbios->Voltage ? smbios::WmiVoltageCaps(*f.Smbios->Voltage) : std::nullopt);
     }},
};

std::optional<std::uint32_t> SmbiosCacheSize(const smbios::Tables& tables, std::optional<std::uint16_t> handle) {
  if (!handle) return std::nullopt;
  const smbios::Structure* s = tables.ByHandle(*handle);
  if (!s || s->Type != 7) return std::nullopt;
  return smbios::DecodeCache(*s).InstalledSizeKb;
}

std::uint32_t Clamp32(std::uint64_t kb) {
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(kb, std::numeric_limits<std::uint32_t>::max()));
}

std::optional<std::uint32_t> KernelCacheSize(const CpuPackage* p, int level) {
  if (!p) return std::nullopt;
  const auto kb = p->CacheSizeKb(level);
  if (kb == 0) return std::nullopt;
  return Clamp32(kb);
}

std::optional<std::uint32_t> LevelSize(const std::vector<CpuPackage::CacheTotal>& caches, int level) {
  std::uint64_t kb = 0;
  for (const auto& c : caches) {
    if (c.Level == level) kb = SaturatingSum(kb, c.SizeKb);
  }
  if (kb == 0) return std::nullopt;
  return Clamp32(kb);
}

bool NeedsTheProcessorsReport(const std::vector<CpuPackage>& packages) {
  return std::any_of(packages.begin(), packages.end(), [](const CpuPackage& p) { return !p.CacheFolders; });
}

bool CollectProcessorsOver(const SysRoot& root, ProviderContext& context, const wmi::WmiClassSchema& schema,
                           std::vector<wmi::WmiInstance>& out) {
  CpuLoadSampler& sampler = context.Sampler;
  const HostFacts host = ReadHost(root);
  std::vector<CpuInfoEntry> cpuinfo;
  if (auto text = root.ReadFile("/proc/cpuinfo")) cpuinfo = ParseCpuInfo(*text);
  const auto cpus = ReadLogicalCpus(root);
  const auto packages = GroupPackages(cpus, cpuinfo);
  const auto tables = smbios::ReadTables(root);
  std::vector<smbios::ProcessorInfo> sockets;
  if (tables) {
    for (const auto* s : tables->OfType(4)) {
      auto p = smbios::DecodeProcessor(*s);
      if (p.Populated()) sockets.push_back(std::move(p));
    }
  }
  const std::size_t count = packages.empty() ? sockets.size() : packages.size();
  // Without the kernel's packages a single socket is measured on the "cpu" line.
  std::vector<std::vector<int>> packageCpus;
  for (const auto& p : packages) packageCpus.push_back(p.Cpus);
  if (packages.empty() && count == 1) packageCpus.emplace_back();
  // Asked only where the kernel has no cache folders: each leaf is a trap to the
  // hypervisor in a virtual machine.
  const std::vector<CpuidCache> reported =
      NeedsTheProcessorsReport(packages) ? CpuidCaches(context.Cpuid) : std::vector<CpuidCache>{};
  std::vector<std::optional<std::uint32_t>> loads(count);
  if (packageCpus.size() == count && count > 0) {
    const CpuLoadSampler::Window window = sampler.Measure(root);
    if (window.Before && window.After) loads = PackageBusyPercents(*window.Before, *window.After, packageCpus);
  }
  for (std::size_t i = 0; i < count; ++i) {
    ProcessorFacts f;
    f.Index = static_cast<int>(i);
    f.Host = &host;
    f.Package = i < packages.size() ? &packages[i] : nullptr;
    if (i < sockets.size()) f.Smbios = sockets[i];
    f.LoadPercent = loads[i];
    if (f.Smbios && tables) {
      f.L2Kb = SmbiosCacheSize(*tables, f.Smbios->L2CacheHandle);
      f.L3Kb = SmbiosCacheSize(*tables, f.Smbios->L3CacheHandle);
    }
    if (!f.L2Kb) f.L2Kb = KernelCacheSize(f.Package, 2);
    if (!f.L3Kb) f.L3Kb = KernelCacheSize(f.Package, 3);
    // A kernel without cache folders (some virtual machines): the processor's own report,
    // else the one level /proc/cpuinfo names.
    if (f.Package && !f.Package->CacheFolders) {
      const auto fromReport = PackageCachesFromCpuid(reported, *f.Package, cpuinfo);
      if (!f.L2Kb) f.L2Kb = LevelSize(fromReport, 2);
      if (!f.L3Kb) f.L3Kb = LevelSize(fromReport, 3);
      if (const auto named = CacheFromCpuInfo(*f.Package)) {
        if (named->Level == 2 && !f.L2Kb) f.L2Kb = Clamp32(named->SizeKb);
        if (named->Level == 3 && !f.L3Kb) f.L3Kb = Clamp32(named->SizeKb);
      }
    }
    out.push_back(MapInstance(schema, ProcessorColumns, f));
  }
  return true;
}

// On its own the collection opens the window itself and waits for all of it.
bool CollectProcessors(const SysRoot& root, const wmi::WmiClassSchema& schema,
                       std::vector<wmi::WmiInstance>& out) {
  CpuLoadSampler sampler;
  sampler.Sample(root);
  const CpuidSource cpuid = CpuidSource::ForRoot(root);
  ProviderContext context{sampler, cpuid};
  return CollectProcessorsOver(root, context, schema, out);
}

// ======================= Win32_CacheMemory

struct CacheFacts {
  int Index = 0;
  std::optional<std::string> SystemName;
  smbios::CacheInfo Cache;
};

constexpr Column<CacheFacts> CacheMemoryColumns[] = {
    // The firmware's associativity and cache-type codes are numbered as the class's.
    {"Associativity", [](const CacheFacts& f) {
       if (!f.Cache.Associativity || *f.Cache.Associativity == 0 || *f.Cache.Associativity > 14) {
         return WmiValue::Null();
       }
       return Number(f.Cache.Associativity);
     }},
    // NumberOfBlocks counts kilobytes.
    {"BlockSize", [](const CacheFacts& f) {
       return f.Cache.InstalledSizeKb ? WmiValue::Of(std::uint64_t{1024}) : WmiValue::Null();
     }},
    {"CacheSpeed", [](const CacheFacts& f) { return Number(f.Cache.CacheSpeedNs); }},
    {"CacheType", [](const CacheFacts& f) {
       if (!f.Cache.SystemCacheType || *f.Cache.SystemCacheType == 0 || *f.Cache.SystemCacheType > 5) {
         return WmiValue::Null();
       }
       return Number(f.Cache.SystemCacheType);
     }},
    {"Caption", [](const CacheFacts&) { return Text("Cache Memory"); }},
    {"CreationClassName", [](const CacheFacts&) { return Text("Win32_CacheMemory"); }},
    {"CurrentSRAM", [](const CacheFacts& f) {
       return f.Cache.CurrentSramType ? Codes(smbios::WmiSramTypes(*f.Cache.CurrentSramType)) : WmiValue::Null();
     }},
    {"Description", [](const CacheFacts&) { return Text("Cache Memory"); }},
    {"DeviceID", [](const CacheFacts& f) { return WmiValue::Of("Cache Memory " + std::to_string(f.Index)); }},
    {"ErrorCorrectType", [](const CacheFacts& f) {
       // Other, unknown, none, parity, single-bit and multi-bit ECC: numbered alike.
       if (!f.Cache.ErrorCorrectionType || *f.Cache.ErrorCorrectionType == 0 || *f.Cache.ErrorCorrectionType > 6) {
         return WmiValue::Null();
       }
       return Number(f.Cache.ErrorCorrectionType);
     }},
    {"InstalledSize", [](const CacheFacts& f) { return Number(f.Cache.InstalledSizeKb); }},
    {"Level", [](const CacheFacts& f) {
       return Number(f.Cache.Level() ? smbios::WmiCacheLevel(*f.Cache.Level()) : std::nullopt);
     }},
    {"Location", [](const CacheFacts& f) {
       return f.Cache.Configuration ? Number(std::uint64_t{smbios::WmiCacheLocation(*f.Cache.Configuration)})
                                    : WmiValue::Null();
     }},
    {"MaxCacheSize", [](const CacheFacts& f) { return Number(f.Cache.MaximumSizeKb); }},
    {"Name", [](const CacheFacts&) { return Text("Cache Memory"); }},
    // The class counts the cache in blocks of one kilobyte.
    {"NumberOfBlocks", [](const CacheFacts& f) { return Number(f.Cache.InstalledSizeKb); }},
    {"PowerManagementSupported", [](const CacheFacts&) { return WmiValue::Of(false); }},
    {"Purpose", [](const CacheFacts& f) { return Text(f.Cache.SocketDesignation); }},
    {"Status", [](const CacheFacts&) { return Text("OK"); }},
    {"StatusInfo", [](const CacheFacts& f) {
       if (!f.Cache.Configuration) return WmiValue::Null();
       return Number(std::uint64_t{(*f.Cache.Configuration & 0x80) ? 3u : 4u});  // enabled / disabled
     }},
    {"SupportedSRAM", [](const CacheFacts& f) {
       return f.Cache.SupportedSramType ? Codes(smbios::WmiSramTypes(*f.Cache.SupportedSramType)) : WmiValue::Null();
     }},
    {"SystemCreationClassName", [](const CacheFacts&) { return Text("Win32_ComputerSystem"); }},
    {"SystemName", [](const CacheFacts& f) { return Text(f.SystemName); }},
    {"WritePolicy", [](const CacheFacts& f) {
       return f.Cache.Configuration ? Number(std::uint64_t{smbios::WmiCacheWritePolicy(*f.Cache.Configuration)})
                                    : WmiValue::Null();
     }},
};

// The firmware's associativity code for the kernel's way count; the kernel's 0 is left
// unknown, since not every architecture means "fully associative" by it.
std::optional<std::uint8_t> KernelAssociativity(std::optional<std::uint32_t> ways) {
  if (!ways) return std::nullopt;
  switch (*ways) {
    case 0: return std::nullopt;
    case 1: return 3;
    case 2: return 4;
    case 4: return 5;
    case 8: return 7;
    case 16: return 8;
    case 12: return 9;
    case 24: return 10;
    case 32: return 11;
    case 48: return 12;
    case 64: return 13;
    case 20: return 14;
    default: return 1;  // other
  }
}

// A cache total of the kernel or of the processor's report dressed as the firmware would
// describe it: enabled, internal, write policy unknown, sized for the whole package.
smbios::CacheInfo CacheFromKernel(const CpuPackage::CacheTotal& c) {
  smbios::CacheInfo info;
  info.Configuration = static_cast<std::uint16_t>(((c.Level - 1) & 0x7) | 0x80 | (3u << 8));
  info.InstalledSizeKb = static_cast<std::uint32_t>(std::min<std::uint64_t>(c.SizeKb, 0xFFFFFFFFu));
  info.MaximumSizeKb = info.InstalledSizeKb;
  info.SystemCacheType = c.Type == "Instruction" ? 3 : c.Type == "Data" ? 4 : c.Type == "Unified" ? 5 : 1;
  info.Associativity = c.FullyAssociative ? std::optional<std::uint8_t>(6) : KernelAssociativity(c.Ways);
  std::string designation = "L";
  designation += std::to_string(c.Level);
  if (c.Type != "Unified") {
    designation += ' ';
    designation += c.Type;
  }
  designation += " Cache";
  info.SocketDesignation = std::move(designation);
  return info;
}

bool CollectCacheMemoryWith(const SysRoot& root, const CpuidSource& cpuid, const wmi::WmiClassSchema& schema,
                            std::vector<wmi::WmiInstance>& out) {
  CacheFacts f;
  f.SystemName = ComputerName(root);
  if (auto tables = smbios::ReadTables(root); tables && !tables->OfType(7).empty()) {
    for (const auto& cache : smbios::DecodeAll(*tables, 7, &smbios::DecodeCache)) {
      f.Cache = cache;
      out.push_back(MapInstance(schema, CacheMemoryColumns, f));
      ++f.Index;
    }
    return true;
  }
  const auto cpus = ReadLogicalCpus(root);
  std::vector<CpuInfoEntry> cpuinfo;
  auto packages = GroupPackages(cpus, cpuinfo);
  // Packages without the kernel's cache folders take the processor's report, which needs
  // /proc/cpuinfo to tell how many caches of each kind a package holds.
  std::vector<CpuidCache> reported;
  if (cpuid.Reports() && (packages.empty() || NeedsTheProcessorsReport(packages))) {
    reported = CpuidCaches(cpuid);
    if (!reported.empty()) {
      if (auto text = root.ReadFile("/proc/cpuinfo")) cpuinfo = ParseCpuInfo(*text);
      packages = GroupPackages(cpus, cpuinfo);
    }
  }
  for (const CpuPackage& p : packages) {
    const auto totals = p.CacheFolders ? p.Caches : PackageCachesFromCpuid(reported, p, cpuinfo);
    for (const auto& total : totals) {
      f.Cache = CacheFromKernel(total);
      out.push_back(MapInstance(schema, CacheMemoryColumns, f));
      ++f.Index;
    }
  }
  return true;
}

bool CollectCacheMemory(const SysRoot& root, const wmi::WmiClassSchema& schema,
                        std::vector<wmi::WmiInstance>& out) {
  return CollectCacheMemoryWith(root, CpuidSource::ForRoot(root), schema, out);
}

bool CollectCacheMemoryInContext(const SysRoot& root, ProviderContext& context, const wmi::WmiClassSchema& schema,
                                 std::vector<wmi::WmiInstance>& out) {
  return CollectCacheMemoryWith(root, context.Cpuid, schema, out);
}

constexpr auto ProcessorProperties = PropertiesOf(ProcessorColumns);
constexpr auto CacheMemoryProperties = PropertiesOf(CacheMemoryColumns);

}  // namespace

const ClassCollector ProcessorCollector{CollectProcessors, ProcessorProperties, CollectProcessorsOver};
const ClassCollector CacheMemoryCollector{CollectCacheMemory, CacheMemoryProperties, CollectCacheMemoryInContext};

}  // namespace tallyvane::machine
