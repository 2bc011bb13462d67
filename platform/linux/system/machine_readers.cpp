#include "platform/linux/system/machine_readers.h"

#include <dirent.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <set>

#include "foundation/text.h"

namespace tallyvane::machine {
namespace {

std::vector<std::string_view> SplitLines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (start <= text.size()) {
    const auto end = text.find('\n', start);
    if (end == std::string_view::npos) {
      if (start < text.size()) lines.push_back(text.substr(start));
      break;
    }
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

std::vector<std::string_view> SplitBlanks(std::string_view text) {
  std::vector<std::string_view> out;
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    const std::size_t start = i;
    while (i < text.size() && text[i] != ' ' && text[i] != '\t') ++i;
    if (i > start) out.push_back(text.substr(start, i - start));
  }
  return out;
}

std::optional<std::int64_t> ParseSigned(std::string_view text) {
  std::int64_t v = 0;
  const auto* end = text.data() + text.size();
  auto [p, ec] = std::from_chars(text.data(), end, v);
  if (ec != std::errc() || p != end) return std::nullopt;
  return v;
}

std::optional<std::string> Attribute(const SysRoot& root, const std::string& path) {
  return NonEmpty(root.ReadAttribute(path));
}

std::optional<std::uint64_t> NumberAttribute(const SysRoot& root, const std::string& path) {
  auto text = root.ReadAttribute(path);
  if (!text) return std::nullopt;
  return ParseUnsigned(Trim(*text));
}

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
    auto bytes = ParseUnsigned(text);
    if (!bytes) return std::nullopt;
    return *bytes / 1024;
  }
  auto v = ParseUnsigned(text);
  if (!v) return std::nullopt;
  return *v * factor;
}

}  // namespace

// ---- Small helpers

std::optional<std::uint64_t> ParseUnsigned(std::string_view text) {
  std::uint64_t v = 0;
  if (text.empty()) return std::nullopt;
  const auto* end = text.data() + text.size();
  auto [p, ec] = std::from_chars(text.data(), end, v);
  if (ec != std::errc() || p != end) return std::nullopt;
  return v;
}

std::optional<std::string> NonEmpty(std::optional<std::string> text) {
  if (!text) return std::nullopt;
  std::string trimmed = Trim(*text);
  if (trimmed.empty()) return std::nullopt;
  return trimmed;
}

// ---- Dates

int LocalUtcOffsetMinutes(std::time_t seconds) {
  std::tm local{};
  localtime_r(&seconds, &local);
  return static_cast<int>(local.tm_gmtoff / 60);
}

std::string CimDateTime(std::time_t seconds, long microseconds) {
  std::tm local{};
  localtime_r(&seconds, &local);
  const long offset = local.tm_gmtoff / 60;
  char buffer[96];
  std::snprintf(buffer, sizeof buffer, "%04d%02d%02d%02d%02d%02d.%06ld%c%03ld", local.tm_year + 1900,
                local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec,
                microseconds, offset < 0 ? '-' : '+', offset < 0 ? -offset : offset);
  return buffer;
}

std::optional<std::string> CimDateFromFirmwareDate(std::string_view text) {
  const std::string trimmed = Trim(text);
  int month = 0, day = 0, year = 0;
  char tail = 0;
  if (std::sscanf(trimmed.c_str(), "%d/%d/%d%c", &month, &day, &year, &tail) != 3) return std::nullopt;
  // Two-digit years come from firmware of either century; SMBIOS dates begin in the 1980s.
  if (year < 100) year += year < 80 ? 2000 : 1900;
  if (month < 1 || month > 12 || day < 1 || day > 31 || year < 1980 || year > 9999) return std::nullopt;
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%04d%02d%02d000000.000000+000", year, month, day);
  return std::string(buffer);
}

// ---- Operating system

std::optional<std::string> OsRelease::Get(const std::string& key) const {
  auto it = Fields.find(key);
  if (it == Fields.end() || it->second.empty()) return std::nullopt;
  return it->second;
}

OsRelease ParseOsRelease(std::string_view text) {
  OsRelease out;
  for (std::string_view line : SplitLines(text)) {
    const std::string trimmed = Trim(line);
    if (trimmed.empty() || trimmed[0] == '#') continue;
    const auto eq = trimmed.find('=');
    if (eq == std::string::npos || eq == 0) continue;
    std::string key = trimmed.substr(0, eq);
    std::string_view raw = std::string_view(trimmed).substr(eq + 1);
    std::string value;
    if (!raw.empty() && (raw.front() == '"' || raw.front() == '\'')) {
      const char quote = raw.front();
      for (std::size_t i = 1; i < raw.size() && raw[i] != quote; ++i) {
        if (quote == '"' && raw[i] == '\\' && i + 1 < raw.size()) ++i;
        value += raw[i];
      }
    } else {
      value = std::string(raw);
    }
    out.Fields[key] = value;
  }
  return out;
}

OsRelease ReadOsRelease(const SysRoot& root) {
  if (auto text = root.ReadFile("/etc/os-release")) return ParseOsRelease(*text);
  if (auto text = root.ReadFile("/usr/lib/os-release")) return ParseOsRelease(*text);
  return {};
}

KernelInfo ReadKernelInfo(const SysRoot& root) {
  KernelInfo k;
  k.OsType = Attribute(root, "/proc/sys/kernel/ostype");
  k.Release = Attribute(root, "/proc/sys/kernel/osrelease");
  k.Version = Attribute(root, "/proc/sys/kernel/version");
  k.HostName = Attribute(root, "/proc/sys/kernel/hostname");
  k.Machine = Attribute(root, "/proc/sys/kernel/arch");
  if (root.Root() == "/") {
    struct utsname names{};
    if (::uname(&names) == 0) {
      if (!k.OsType) k.OsType = names.sysname;
      if (!k.Release) k.Release = names.release;
      if (!k.Version) k.Version = names.version;
      if (!k.HostName) k.HostName = names.nodename;
      if (!k.Machine) k.Machine = names.machine;
    }
  }
  return k;
}

std::map<std::string, std::uint64_t> ParseMeminfo(std::string_view text) {
  std::map<std::string, std::uint64_t> out;
  for (std::string_view line : SplitLines(text)) {
    const auto colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    const auto words = SplitBlanks(line.substr(colon + 1));
    if (words.empty()) continue;
    if (auto v = ParseUnsigned(words[0])) out[std::string(line.substr(0, colon))] = *v;
  }
  return out;
}

std::optional<std::time_t> ParseBootTime(std::string_view procStat) {
  for (std::string_view line : SplitLines(procStat)) {
    const auto words = SplitBlanks(line);
    if (words.size() == 2 && words[0] == "btime") {
      if (auto v = ParseUnsigned(words[1])) return static_cast<std::time_t>(*v);
    }
  }
  return std::nullopt;
}

std::optional<double> ParseLoadAverage(std::string_view text) {
  const auto words = SplitBlanks(text);
  if (words.empty()) return std::nullopt;
  const std::string first(words[0]);
  char* end = nullptr;
  const double v = std::strtod(first.c_str(), &end);
  if (end == first.c_str() || *end != '\0' || v < 0) return std::nullopt;
  return v;
}

// ---- Processors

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
      auto n = ParseUnsigned(value);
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
      if (auto v = ParseUnsigned(part)) out.push_back(static_cast<int>(*v));
    } else {
      auto a = ParseUnsigned(part.substr(0, dash));
      auto b = ParseUnsigned(part.substr(dash + 1));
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
        if (auto n = ParseUnsigned(std::string_view(name).substr(3))) ids.push_back(static_cast<int>(*n));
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
      if (auto v = ParseSigned(Trim(*text)); v && *v >= 0) cpu.PackageId = static_cast<int>(*v);
    }
    if (auto text = root.ReadAttribute(dir + "topology/core_id")) {
      if (auto v = ParseSigned(Trim(*text)); v && *v >= 0) cpu.CoreId = static_cast<int>(*v);
    }
    cpu.MaxFreqKhz = NumberAttribute(root, dir + "cpufreq/cpuinfo_max_freq");
    cpu.CurFreqKhz = NumberAttribute(root, dir + "cpufreq/scaling_cur_freq");
    for (const std::string& index : root.ListDir(dir + "cache")) {
      if (index.compare(0, 5, "index") != 0) continue;
      const std::string cdir = dir + "cache/" + index + "/";
      CpuCache cache;
      auto level = NumberAttribute(root, cdir + "level");
      auto type = Attribute(root, cdir + "type");
      auto size = root.ReadAttribute(cdir + "size");
      if (!level || !type || !size) continue;
      auto kb = ParseCacheSize(Trim(*size));
      if (!kb) continue;
      cache.Level = static_cast<int>(*level);
      cache.Type = *type;
      cache.SizeKb = *kb;
      if (auto ways = NumberAttribute(root, cdir + "ways_of_associativity")) {
        cache.Ways = static_cast<std::uint32_t>(*ways);
      }
      if (auto line = NumberAttribute(root, cdir + "coherency_line_size")) {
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
    for (const CpuCache& c : cpu.Caches) {
      const std::string key = std::to_string(c.Level) + "/" + c.Type + "/" + c.SharedCpuList;
      if (!seenCaches[cpu.PackageId].insert(key).second) continue;
      auto it = std::find_if(p.Caches.begin(), p.Caches.end(),
                             [&](const auto& t) { return t.Level == c.Level && t.Type == c.Type; });
      if (it == p.Caches.end()) {
        p.Caches.push_back({c.Level, c.Type, c.SizeKb, c.Ways, c.LineSize});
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
        if (auto v = ParseUnsigned(*id)) physical = static_cast<int>(*v);
      }
      CpuPackage& p = byPhysical[physical];
      p.PackageId = physical;
      p.Cpus.push_back(e.Processor);
      if (!p.Info) p.Info = &e;
      if (auto c = e.Get("cpu cores")) {
        if (auto v = ParseUnsigned(*c)) p.CoreCount = static_cast<int>(*v);
      }
    }
    for (auto& [id, p] : byPhysical) out.push_back(std::move(p));
  }
  return out;
}

// ---- Processes

std::optional<ProcessInfo> ParseProcessStat(std::string_view text) {
  const auto open = text.find('(');
  const auto close = text.rfind(')');
  if (open == std::string_view::npos || close == std::string_view::npos || close < open) return std::nullopt;
  ProcessInfo p;
  auto pid = ParseUnsigned(Trim(text.substr(0, open)));
  if (!pid) return std::nullopt;
  p.Pid = static_cast<int>(*pid);
  p.Comm = std::string(text.substr(open + 1, close - open - 1));
  const auto f = SplitBlanks(text.substr(close + 1));
  // f[0] is field 3 (state) of proc(5); field n is f[n - 3].
  if (f.size() < 22) return std::nullopt;
  auto u = [&](int field) { return ParseUnsigned(f[static_cast<std::size_t>(field - 3)]).value_or(0); };
  auto s = [&](int field) { return ParseSigned(f[static_cast<std::size_t>(field - 3)]).value_or(0); };
  p.State = f[0].empty() ? '?' : f[0][0];
  p.ParentPid = static_cast<int>(s(4));
  p.Session = static_cast<int>(s(6));
  p.MinorFaults = u(10);
  p.MajorFaults = u(12);
  p.UserTicks = u(14);
  p.SystemTicks = u(15);
  p.Priority = static_cast<long>(s(18));
  p.Nice = static_cast<long>(s(19));
  p.Threads = static_cast<long>(s(20));
  p.StartTicks = u(22);
  p.VirtualBytes = u(23);
  p.ResidentPages = u(24);
  if (f.size() > 41 - 3) p.Policy = static_cast<unsigned>(u(41));
  return p;
}

std::optional<ProcessInfo> ReadProcess(const SysRoot& root, int pid) {
  const std::string dir = "/proc/" + std::to_string(pid) + "/";
  const auto stat = root.ReadFile(dir + "stat");
  if (!stat) return std::nullopt;  // gone
  auto parsed = ParseProcessStat(*stat);
  if (!parsed) return std::nullopt;
  ProcessInfo p = std::move(*parsed);
  if (auto status = root.ReadFile(dir + "status")) {
    for (std::string_view line : SplitLines(*status)) {
      const auto colon = line.find(':');
      if (colon == std::string_view::npos) continue;
      const std::string_view key = line.substr(0, colon);
      const auto words = SplitBlanks(line.substr(colon + 1));
      if (words.empty()) continue;
      const auto value = ParseUnsigned(words[0]);
      if (key == "VmPeak") p.VmPeakKb = value;
      else if (key == "VmSize") p.VmSizeKb = value;
      else if (key == "VmHWM") p.VmHwmKb = value;
      else if (key == "VmRSS") p.VmRssKb = value;
      else if (key == "VmSwap") p.VmSwapKb = value;
      else if (key == "RssAnon") p.RssAnonKb = value;
    }
  }
  if (auto cmdline = root.ReadFile(dir + "cmdline"); cmdline && !cmdline->empty()) {
    std::string text = *cmdline;
    while (!text.empty() && text.back() == '\0') text.pop_back();
    std::replace(text.begin(), text.end(), '\0', ' ');
    if (!text.empty()) p.CommandLine = text;
  }
  if (auto exe = root.ReadLink(dir + "exe"); exe && !exe->empty()) {
    std::string path = *exe;
    constexpr std::string_view deleted = " (deleted)";
    if (path.size() > deleted.size() && path.compare(path.size() - deleted.size(), deleted.size(), deleted) == 0) {
      path.resize(path.size() - deleted.size());
    }
    p.ExecutablePath = path;
  }
  // Open descriptors: unreadable for another user's process, which leaves the count empty.
  if (DIR* fds = ::opendir(root.Path(dir + "fd").c_str())) {
    std::uint64_t count = 0;
    while (const dirent* entry = ::readdir(fds)) {
      if (entry->d_name[0] != '.') ++count;
    }
    ::closedir(fds);
    p.HandleCount = count;
  }
  if (auto io = root.ReadFile(dir + "io")) {
    for (std::string_view line : SplitLines(*io)) {
      const auto colon = line.find(':');
      if (colon == std::string_view::npos) continue;
      const std::string_view key = line.substr(0, colon);
      const auto value = ParseUnsigned(Trim(line.substr(colon + 1)));
      if (key == "rchar") p.ReadChars = value;
      else if (key == "wchar") p.WriteChars = value;
      else if (key == "syscr") p.ReadCalls = value;
      else if (key == "syscw") p.WriteCalls = value;
    }
  }
  // A process that ended while we read it is no longer one to report.
  if (!root.Exists(dir + "stat")) return std::nullopt;
  return p;
}

std::vector<ProcessInfo> ReadProcesses(const SysRoot& root) {
  std::vector<int> pids;
  for (const std::string& name : root.ListDir("/proc")) {
    if (auto v = ParseUnsigned(name); v && *v > 0 && *v <= 0x7FFFFFFF) pids.push_back(static_cast<int>(*v));
  }
  std::sort(pids.begin(), pids.end());
  std::vector<ProcessInfo> out;
  out.reserve(pids.size());
  for (int pid : pids) {
    if (auto p = ReadProcess(root, pid)) out.push_back(std::move(*p));
  }
  return out;
}

// ---- Batteries

std::vector<BatteryInfo> ReadBatteries(const SysRoot& root) {
  const std::string base = "/sys/class/power_supply/";
  std::vector<BatteryInfo> out;
  for (const std::string& name : root.ListDir(base)) {
    const std::string dir = base + name + "/";
    const auto type = root.ReadAttribute(dir + "type");
    if (!type || *type != "Battery") continue;
    if (auto scope = root.ReadAttribute(dir + "scope"); scope && *scope == "Device") continue;
    BatteryInfo b;
    b.SupplyName = name;
    b.Status = Attribute(root, dir + "status");
    b.Technology = Attribute(root, dir + "technology");
    b.ModelName = Attribute(root, dir + "model_name");
    b.Manufacturer = Attribute(root, dir + "manufacturer");
    b.SerialNumber = Attribute(root, dir + "serial_number");
    b.CapacityLevel = Attribute(root, dir + "capacity_level");
    b.CapacityPercent = NumberAttribute(root, dir + "capacity");
    b.EnergyNow = NumberAttribute(root, dir + "energy_now");
    b.EnergyFull = NumberAttribute(root, dir + "energy_full");
    b.EnergyFullDesign = NumberAttribute(root, dir + "energy_full_design");
    b.PowerNow = NumberAttribute(root, dir + "power_now");
    b.ChargeNow = NumberAttribute(root, dir + "charge_now");
    b.ChargeFull = NumberAttribute(root, dir + "charge_full");
    b.ChargeFullDesign = NumberAttribute(root, dir + "charge_full_design");
    b.CurrentNow = NumberAttribute(root, dir + "current_now");
    b.VoltageNow = NumberAttribute(root, dir + "voltage_now");
    b.VoltageMinDesign = NumberAttribute(root, dir + "voltage_min_design");
    out.push_back(std::move(b));
  }
  return out;
}

// ---- /sys/class/dmi/id

bool DmiId::Any() const {
  return BiosVendor || BiosVersion || BiosDate || BoardVendor || BoardName || BoardVersion || BoardSerial;
}

DmiId ReadDmiId(const SysRoot& root) {
  const std::string base = "/sys/class/dmi/id/";
  DmiId d;
  d.BiosVendor = Attribute(root, base + "bios_vendor");
  d.BiosVersion = Attribute(root, base + "bios_version");
  d.BiosDate = Attribute(root, base + "bios_date");
  d.BiosRelease = Attribute(root, base + "bios_release");
  d.BoardVendor = Attribute(root, base + "board_vendor");
  d.BoardName = Attribute(root, base + "board_name");
  d.BoardVersion = Attribute(root, base + "board_version");
  d.BoardSerial = Attribute(root, base + "board_serial");
  d.BoardAssetTag = Attribute(root, base + "board_asset_tag");
  d.ProductSerial = Attribute(root, base + "product_serial");
  return d;
}

}  // namespace tallyvane::machine
