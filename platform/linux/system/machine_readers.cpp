#include "platform/linux/system/machine_readers.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <set>
#include <system_error>
#include <thread>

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
  constexpr std::uint64_t KernelThreadFlag = 0x00200000;  // PF_KTHREAD
  p.KernelThread = (u(9) & KernelThreadFlag) != 0;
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

namespace {

// A process is read through a descriptor of its /proc/<pid> folder: every file is opened
// relative to it (no path walk per file), and the descriptor stays bound to that one
// process even when its number is reused while we read.
class DirFd {
 public:
  explicit DirFd(int fd) : fd_(fd) {}
  DirFd(const DirFd&) = delete;
  DirFd& operator=(const DirFd&) = delete;
  ~DirFd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int Get() const { return fd_; }

 private:
  int fd_;
};

// Whole file `name` of the folder into `out`, whose capacity is reused from one call to the
// next. A read that returns less than asked for has reached the end: procfs fills the
// buffer of each read as far as the file goes, and so do regular files, so the final
// empty read is not needed.
bool ReadAt(int dirFd, const char* name, std::string& out) {
  const int fd = ::openat(dirFd, name, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  out.resize(std::max<std::size_t>(out.capacity(), 4096));
  std::size_t used = 0;
  for (;;) {
    const ssize_t n = ::read(fd, out.data() + used, out.size() - used);
    if (n < 0) {
      if (errno == EINTR) continue;
      ::close(fd);
      return false;
    }
    used += static_cast<std::size_t>(n);
    if (n == 0 || used < out.size()) break;
    out.resize(out.size() * 2);
  }
  ::close(fd);
  out.resize(used);
  return true;
}

// Calls `line` for each line of the text, without its line end.
template <class F>
void ForEachLine(std::string_view text, F&& line) {
  while (!text.empty()) {
    const auto end = text.find('\n');
    line(text.substr(0, end));
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
}

// Entries of the folder `name` that are not "." or ".." (nor hidden); nullopt when the
// folder cannot be read. `sizeIsCount`: the folder's size is its number of entries, as
// for /proc/<pid>/fd on kernels since 6.2, which saves listing every descriptor.
std::optional<std::uint64_t> CountEntriesAt(int dirFd, const char* name, bool sizeIsCount) {
  const int fd = ::openat(dirFd, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  if (sizeIsCount) {
    struct stat info{};
    const bool known = ::fstat(fd, &info) == 0;
    if (known) {
      ::close(fd);
      return static_cast<std::uint64_t>(info.st_size);
    }
  }
  alignas(dirent64) char buffer[16384];
  std::uint64_t count = 0;
  for (;;) {
    const ssize_t n = ::getdents64(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    for (ssize_t offset = 0; offset < n;) {
      const auto* entry = reinterpret_cast<const dirent64*>(buffer + offset);
      if (entry->d_name[0] != '.') ++count;
      offset += entry->d_reclen;
    }
  }
  ::close(fd);
  return count;
}

// Buffers reused from one process to the next, and what is known of the /proc being read.
struct ProcessScratch {
  std::string Text;
  bool FdSizeIsCount = false;
};

// Whether this /proc is the kernel's and gives the number of open descriptors as the size
// of /proc/<pid>/fd: this process holds descriptors, so a kernel that does reports more
// than 0 for its own. A fixture tree is never taken for it.
bool FdFolderSizeIsCount(int procFd) {
  struct statfs fs{};
  if (::fstatfs(procFd, &fs) != 0 || fs.f_type != PROC_SUPER_MAGIC) return false;
  struct stat info{};
  return ::fstatat(procFd, "self/fd", &info, 0) == 0 && S_ISDIR(info.st_mode) && info.st_size > 0;
}

std::optional<ProcessInfo> ReadProcessAt(int procFd, int pid, ProcessScratch& scratch) {
  char name[16];
  std::snprintf(name, sizeof name, "%d", pid);
  const DirFd dir(::openat(procFd, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.Get() < 0) return std::nullopt;  // gone
  std::string& text = scratch.Text;
  if (!ReadAt(dir.Get(), "stat", text)) return std::nullopt;
  auto parsed = ParseProcessStat(text);
  if (!parsed) return std::nullopt;
  ProcessInfo p = std::move(*parsed);
  // A kernel thread has no memory of its own (so none of the status lines below), no
  // command line and no program file; asking would only cost time.
  if (!p.KernelThread && ReadAt(dir.Get(), "status", text)) {
    ForEachLine(text, [&](std::string_view line) {
      const auto colon = line.find(':');
      if (colon == std::string_view::npos) return;
      const std::string_view key = line.substr(0, colon);
      std::string_view rest = line.substr(colon + 1);
      const auto first = rest.find_first_not_of(" \t");
      if (first == std::string_view::npos) return;
      rest.remove_prefix(first);
      const auto value = ParseUnsigned(rest.substr(0, rest.find_first_of(" \t")));
      if (key == "VmPeak") p.VmPeakKb = value;
      else if (key == "VmSize") p.VmSizeKb = value;
      else if (key == "VmHWM") p.VmHwmKb = value;
      else if (key == "VmRSS") p.VmRssKb = value;
      else if (key == "VmSwap") p.VmSwapKb = value;
      else if (key == "RssAnon") p.RssAnonKb = value;
    });
  }
  if (!p.KernelThread && ReadAt(dir.Get(), "cmdline", text)) {
    while (!text.empty() && text.back() == '\0') text.pop_back();
    if (!text.empty()) {
      std::string commandLine = text;
      std::replace(commandLine.begin(), commandLine.end(), '\0', ' ');
      p.CommandLine = std::move(commandLine);
    }
  }
  if (!p.KernelThread) {
    char target[4096];
    const ssize_t n = ::readlinkat(dir.Get(), "exe", target, sizeof target);
    if (n > 0) {
      std::string_view path(target, static_cast<std::size_t>(n));
      constexpr std::string_view deleted = " (deleted)";
      if (path.size() > deleted.size() && path.substr(path.size() - deleted.size()) == deleted) {
        path.remove_suffix(deleted.size());
      }
      p.ExecutablePath = std::string(path);
    }
  }
  // Open descriptors: unreadable for another user's process, which leaves the count empty.
  p.HandleCount = CountEntriesAt(dir.Get(), "fd", scratch.FdSizeIsCount);
  const bool ioRead = ReadAt(dir.Get(), "io", text);
  if (ioRead) {
    ForEachLine(text, [&](std::string_view line) {
      const auto colon = line.find(':');
      if (colon == std::string_view::npos) return;
      const std::string_view key = line.substr(0, colon);
      const auto value = ParseUnsigned(Trim(line.substr(colon + 1)));
      if (key == "rchar") p.ReadChars = value;
      else if (key == "wchar") p.WriteChars = value;
      else if (key == "syscr") p.ReadCalls = value;
      else if (key == "syscw") p.WriteCalls = value;
    });
  }
  // A process that ended while we read it is no longer one to report. Its io file, read
  // last, already shows it was still there (another user's process hides that file).
  struct stat info{};
  if (!ioRead && ::fstatat(dir.Get(), "stat", &info, 0) != 0) return std::nullopt;
  return p;
}

int OpenProc(const SysRoot& root) {
  return ::open(root.Path("/proc").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

// Fewer processes than this are read on the calling thread alone.
constexpr std::size_t ParallelFrom = 64;
constexpr unsigned MaxReaders = 4;

}  // namespace

std::optional<ProcessInfo> ReadProcess(const SysRoot& root, int pid) {
  if (pid <= 0) return std::nullopt;
  const DirFd proc(OpenProc(root));
  if (proc.Get() < 0) return std::nullopt;
  ProcessScratch scratch;
  scratch.FdSizeIsCount = FdFolderSizeIsCount(proc.Get());
  return ReadProcessAt(proc.Get(), pid, scratch);
}

std::vector<ProcessInfo> ReadProcesses(const SysRoot& root) {
  const DirFd proc(OpenProc(root));
  if (proc.Get() < 0) return {};
  std::vector<int> pids;
  for (const std::string& name : root.ListDir("/proc")) {
    if (auto v = ParseUnsigned(name); v && *v > 0 && *v <= 0x7FFFFFFF) pids.push_back(static_cast<int>(*v));
  }
  std::sort(pids.begin(), pids.end());
  // Each process goes to its own slot, so the readers share nothing but the /proc
  // descriptor and the order stays that of the process numbers.
  std::vector<std::optional<ProcessInfo>> slots(pids.size());
  const bool fdSizeIsCount = FdFolderSizeIsCount(proc.Get());
  auto readRange = [&](std::size_t begin, std::size_t end) {
    ProcessScratch scratch;
    scratch.FdSizeIsCount = fdSizeIsCount;
    for (std::size_t i = begin; i < end; ++i) slots[i] = ReadProcessAt(proc.Get(), pids[i], scratch);
  };
  const unsigned hardware = std::max(1u, std::thread::hardware_concurrency());
  const unsigned readers =
      pids.size() < ParallelFrom ? 1u : static_cast<unsigned>(std::min<std::size_t>({MaxReaders, hardware, pids.size() / 16}));
  if (readers <= 1) {
    readRange(0, pids.size());
  } else {
    std::vector<std::thread> pool;
    const std::size_t share = (pids.size() + readers - 1) / readers;
    for (unsigned t = 1; t < readers; ++t) {
      const std::size_t begin = std::min(pids.size(), t * share);
      const std::size_t end = std::min(pids.size(), begin + share);
      try {
        pool.emplace_back(readRange, begin, end);
      } catch (const std::system_error&) {
        readRange(begin, end);  // no thread to be had: read the share here
      }
    }
    readRange(0, std::min(pids.size(), share));
    for (std::thread& t : pool) t.join();
  }
  std::vector<ProcessInfo> out;
  out.reserve(pids.size());
  for (auto& slot : slots) {
    if (slot) out.push_back(std::move(*slot));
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
