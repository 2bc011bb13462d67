#include "platform/linux/os.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/time.h>
#include <sys/utsname.h>
#include <unistd.h>
#include <utmp.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <system_error>
#include <thread>

#include "foundation/numbers.h"
#include "foundation/text.h"
#include "platform/linux/cpu.h"
#include "platform/fs/files.h"
#include "platform/linux/machine_files.h"
#include "platform/linux/storage.h"

namespace tallyvane::machine {

// ======================= Facts: the system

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
  k.OsType = ReadText(root, "/proc/sys/kernel/ostype");
  k.Release = ReadText(root, "/proc/sys/kernel/osrelease");
  k.Version = ReadText(root, "/proc/sys/kernel/version");
  k.HostName = ComputerName(root);
  k.Machine = ReadText(root, "/proc/sys/kernel/arch");
  if (root.Root() == "/") {
    struct utsname names{};
    if (::uname(&names) == 0) {
      if (!k.OsType) k.OsType = names.sysname;
      if (!k.Release) k.Release = names.release;
      if (!k.Version) k.Version = names.version;
      if (!k.Machine) k.Machine = names.machine;
    }
  }
  return k;
}

std::optional<std::string> HostFacts::OsCaption() const {
  if (auto pretty = Os.Get("PRETTY_NAME")) return pretty;
  if (auto name = Os.Get("NAME")) {
    if (auto version = Os.Get("VERSION")) return *name + " " + *version;
    return name;
  }
  return Kernel.OsType;
}

bool HostFacts::Is64Bit() const {
  if (!Kernel.Machine) return false;
  return Kernel.Machine->find("64") != std::string::npos || *Kernel.Machine == "s390x";
}

HostFacts ReadHost(const SysRoot& root) {
  HostFacts host;
  host.Kernel = ReadKernelInfo(root);
  host.Name = host.Kernel.HostName;
  host.Os = ReadOsRelease(root);
  return host;
}

std::map<std::string, std::uint64_t> ParseMeminfo(std::string_view text) {
  std::map<std::string, std::uint64_t> out;
  for (std::string_view line : SplitLines(text)) {
    const auto colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    const auto words = SplitBlanks(line.substr(colon + 1));
    if (words.empty()) continue;
    if (auto v = ParseUnsignedDigits(words[0])) out[std::string(line.substr(0, colon))] = *v;
  }
  return out;
}

std::optional<std::time_t> ParseBootTime(std::string_view procStat) {
  for (std::string_view line : SplitLines(procStat)) {
    const auto words = SplitBlanks(line);
    if (words.size() == 2 && words[0] == "btime") {
      if (auto v = ParseUnsignedDigits(words[1])) return static_cast<std::time_t>(*v);
    }
  }
  return std::nullopt;
}

// ======================= Facts: sessions, root device, locale

namespace {

// A whole regular file of at most `limit` bytes under the root; nullopt for anything else
// (missing, unreadable, a FIFO or device that would block or never end, too large).
std::optional<std::string> ReadRegularFile(const SysRoot& root, std::string_view machinePath, std::size_t limit) {
  const std::string path = root.Path(machinePath);
  const files::FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (!file.IsOpen()) return std::nullopt;
  struct stat info{};
  if (::fstat(file.Get(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  if (static_cast<std::uint64_t>(info.st_size) > limit) return std::nullopt;
  std::string data;
  if (files::ReadAll(file.Get(), data, limit) != 0) return std::nullopt;
  return data;
}


}  // namespace

std::uint64_t CountUserSessions(std::string_view utmp, const std::function<bool(int pid)>& processExists) {
  std::uint64_t sessions = 0;
  for (std::size_t offset = 0; offset + sizeof(struct utmp) <= utmp.size(); offset += sizeof(struct utmp)) {
    struct utmp record{};
    std::memcpy(&record, utmp.data() + offset, sizeof record);
    if (record.ut_type != USER_PROCESS || record.ut_user[0] == '\0') continue;
    // A session whose process has ended without its record being cleared is not one.
    if (record.ut_pid > 0 && !processExists(record.ut_pid)) continue;
    ++sessions;
  }
  return sessions;
}

std::optional<std::uint64_t> ReadUserSessionCount(const SysRoot& root) {
  constexpr std::size_t Limit = 64u << 20;  // far beyond any real login table
  for (const char* path : {"/run/utmp", "/var/run/utmp"}) {
    struct stat info{};
    if (::lstat(root.Path(path).c_str(), &info) != 0) continue;
    const auto data = ReadRegularFile(root, path, Limit);
    if (!data) return std::nullopt;
    return CountUserSessions(*data, [&root](int pid) { return root.Exists("/proc/" + std::to_string(pid)); });
  }
  return 0;
}

std::optional<MountSource> RootMountSource(std::string_view mountinfo) {
  std::optional<MountSource> found;
  for (MountEntry& mount : ParseMountInfo(mountinfo)) {
    if (mount.MountPoint == "/") found = MountSource{std::move(mount.Source), std::move(mount.DevNumber)};
  }
  return found;
}

std::optional<std::string> ReadSystemDevice(const SysRoot& root) {
  std::optional<MountSource> mount;
  if (auto text = root.ReadFile("/proc/self/mountinfo")) mount = RootMountSource(*text);
  if (!mount) {
    // The older table: source, mount point, type, ...; the early "rootfs" is not a device.
    if (auto text = root.ReadFile("/proc/mounts")) {
      for (std::string_view line : SplitLines(*text)) {
        const auto fields = SplitBlanks(line);
        if (fields.size() < 3 || UnescapeMountPath(fields[1]) != "/" || fields[0] == "rootfs") continue;
        mount = MountSource{UnescapeMountPath(fields[0]), {}};
      }
    }
  }
  if (!mount || mount->Source.empty()) return std::nullopt;
  if (mount->Source == "/dev/root" && !mount->DeviceNumber.empty()) {
    if (auto target = root.ReadLink("/sys/dev/block/" + mount->DeviceNumber)) {
      const std::string name = BaseName(*target);
      if (!name.empty()) return "/dev/" + name;
    }
  }
  return mount->Source;
}

std::optional<std::string> ReadSystemLocale(const SysRoot& root) {
  bool anyFile = false;
  for (const char* path : {"/etc/default/locale", "/etc/locale.conf"}) {
    const auto text = root.ReadFile(path);
    if (!text) continue;
    anyFile = true;
    const OsRelease values = ParseOsRelease(*text);  // the same KEY=value lines
    for (const char* key : {"LC_ALL", "LC_CTYPE", "LANG"}) {
      if (auto value = values.Get(key)) return value;
    }
  }
  if (anyFile) return std::string("C");
  return std::nullopt;
}

std::optional<std::string> CodePageOfLocale(std::string_view locale) {
  locale = locale.substr(0, locale.find('@'));
  const auto dot = locale.find('.');
  if (dot == std::string_view::npos) {
    if (locale == "C" || locale == "POSIX") return std::string("20127");
    return std::nullopt;
  }
  // Character set names as glibc compares them: letters and digits only, any case.
  std::string charset;
  for (char c : locale.substr(dot + 1)) {
    if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) charset += ToLowerAscii(c);
  }
  struct CodePage {
    std::string_view Charset;
    std::string_view Page;
  };
  static constexpr CodePage Pages[] = {
      {"utf8", "65001"},      {"ansix341968", "20127"}, {"ascii", "20127"},     {"usascii", "20127"},
      {"iso88591", "28591"},  {"iso88592", "28592"},    {"iso88593", "28593"},  {"iso88594", "28594"},
      {"iso88595", "28595"},  {"iso88596", "28596"},    {"iso88597", "28597"},  {"iso88598", "28598"},
      {"iso88599", "28599"},  {"iso885913", "28603"},   {"iso885915", "28605"}, {"koi8r", "20866"},
      {"koi8u", "21866"},     {"cp1250", "1250"},       {"cp1251", "1251"},     {"cp1252", "1252"},
      {"cp1253", "1253"},     {"cp1254", "1254"},       {"cp1255", "1255"},     {"cp1256", "1256"},
      {"cp1257", "1257"},     {"cp1258", "1258"},       {"gb18030", "54936"},   {"gbk", "936"},
      {"big5", "950"},        {"euckr", "51949"},       {"shiftjis", "932"},    {"sjis", "932"},
  };
  for (const CodePage& page : Pages) {
    if (page.Charset == charset) return std::string(page.Page);
  }
  return std::nullopt;
}

// ======================= Facts: the processes

std::optional<ProcessInfo> ParseProcessStat(std::string_view text) {
  const auto open = text.find('(');
  const auto close = text.rfind(')');
  if (open == std::string_view::npos || close == std::string_view::npos || close < open) return std::nullopt;
  ProcessInfo p;
  auto pid = ParseUnsignedDigits(Trim(text.substr(0, open)));
  if (!pid) return std::nullopt;
  p.Pid = static_cast<int>(*pid);
  p.Comm = std::string(text.substr(open + 1, close - open - 1));
  const auto f = SplitBlanks(text.substr(close + 1));
  // f[0] is field 3 (state) of proc(5); field n is f[n - 3].
  if (f.size() < 22) return std::nullopt;
  auto u = [&](int field) { return ParseUnsignedDigits(f[static_cast<std::size_t>(field - 3)]).value_or(0); };
  auto s = [&](int field) { return ParseSignedDigits(f[static_cast<std::size_t>(field - 3)]).value_or(0); };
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

void SetCommandLine(ProcessInfo& p, std::string_view cmdline, bool more) {
  if (!more) {
    while (!cmdline.empty() && cmdline.back() == '\0') cmdline.remove_suffix(1);
  }
  // The end of the last character kept: a UTF-8 sequence is one character, and so is a
  // byte that begins none (the day document shows it as one replacement character).
  std::size_t end = 0;
  std::size_t characters = 0;
  while (end < cmdline.size() && characters < wmi::MaxCommandLineCharacters) {
    end += std::max<std::size_t>(1, Utf8SequenceLength(cmdline, end));
    ++characters;
  }
  p.CommandLineCut = more || end < cmdline.size();
  p.CommandLine.reset();
  if (end == 0) return;
  std::string commandLine(cmdline.substr(0, end));
  std::replace(commandLine.begin(), commandLine.end(), '\0', ' ');
  p.CommandLine = std::move(commandLine);
}

namespace {

// A process is read through a descriptor of its /proc/<pid> folder: every file is opened
// relative to it (no path walk per file), and the descriptor stays bound to that one
// process even when its number is reused while we read.
using DirFd = files::FileDescriptor;

// Whole file `name` of the folder into `out`, whose capacity is reused from one call to the
// next. A read that returns less than asked for has reached the end: procfs fills the
// buffer of each read as far as the file goes, and so do regular files, so the final
// empty read is not needed.
bool ReadAt(int dirFd, const char* name, std::string& out) {
  const files::FileDescriptor file(::openat(dirFd, name, O_RDONLY | O_CLOEXEC));
  if (!file.IsOpen()) return false;
  out.resize(std::max<std::size_t>(out.capacity(), 4096));
  std::size_t used = 0;
  for (;;) {
    const ssize_t n = ::read(file.Get(), out.data() + used, out.size() - used);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    used += static_cast<std::size_t>(n);
    if (n == 0 || used < out.size()) break;
    out.resize(out.size() * 2);
  }
  out.resize(used);
  return true;
}

// At most `limit` bytes of file `name` of the folder into `out`; `more` tells whether the
// file goes on beyond them. Reads until the end or the limit (a process's memory, which
// procfs reads from, may answer in parts).
bool ReadAtMost(int dirFd, const char* name, std::size_t limit, std::string& out, bool& more) {
  const files::FileDescriptor file(::openat(dirFd, name, O_RDONLY | O_CLOEXEC));
  more = false;
  if (!file.IsOpen()) return false;
  out.resize(std::min(std::max<std::size_t>(out.capacity(), 4096), limit));
  std::size_t used = 0;
  for (;;) {
    if (used == out.size()) {
      if (out.size() == limit) {
        char next = 0;
        ssize_t n = 0;
        do n = ::read(file.Get(), &next, 1);
        while (n < 0 && errno == EINTR);
        more = n > 0;
        break;
      }
      out.resize(std::min(out.size() * 2, limit));
    }
    const ssize_t n = ::read(file.Get(), out.data() + used, out.size() - used);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) break;
    used += static_cast<std::size_t>(n);
  }
  out.resize(used);
  return true;
}

// The most bytes MaxCommandLineCharacters characters take (four per UTF-8 sequence).
constexpr std::size_t MaxCommandLineBytes = 4 * wmi::MaxCommandLineCharacters;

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
  const files::FileDescriptor folder(::openat(dirFd, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!folder.IsOpen()) return std::nullopt;
  const int fd = folder.Get();
  if (sizeIsCount) {
    struct stat info{};
    if (::fstat(fd, &info) == 0) return static_cast<std::uint64_t>(info.st_size);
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
      const auto value = ParseUnsignedDigits(rest.substr(0, rest.find_first_of(" \t")));
      if (key == "VmPeak") p.VmPeakKb = value;
      else if (key == "VmSize") p.VmSizeKb = value;
      else if (key == "VmHWM") p.VmHwmKb = value;
      else if (key == "VmRSS") p.VmRssKb = value;
      else if (key == "VmSwap") p.VmSwapKb = value;
      else if (key == "RssAnon") p.RssAnonKb = value;
    });
  }
  if (!p.KernelThread) {
    // Never more than the longest command line kept can take: anyone may start processes
    // with megabytes of arguments.
    bool more = false;
    if (ReadAtMost(dir.Get(), "cmdline", MaxCommandLineBytes, text, more)) SetCommandLine(p, text, more);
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
      const auto value = ParseUnsignedDigits(Trim(line.substr(colon + 1)));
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
    if (auto v = ParseUnsignedDigits(name); v && *v > 0 && *v <= 0x7FFFFFFF) pids.push_back(static_cast<int>(*v));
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

namespace {

using Opt64 = std::optional<std::uint64_t>;

// ======================= Win32_OperatingSystem

struct OsFacts {
  const HostFacts* Host = nullptr;
  std::map<std::string, std::uint64_t> Meminfo;
  std::optional<std::time_t> BootTime;
  std::time_t Now = 0;
  long NowMicros = 0;
  std::optional<std::uint64_t> ProcessCount, PidMax;
  std::optional<bool> NoExecute;  // x86 "nx": the kernel enforces non-executable pages
  std::optional<std::uint64_t> Sessions;
  std::optional<std::string> SystemDevice, CodeSet;
  Opt64 Mem(const char* key) const {
    auto it = Meminfo.find(key);
    if (it == Meminfo.end()) return std::nullopt;
    return it->second;
  }
  Opt64 Sum(const char* a, const char* b) const {
    auto x = Mem(a), y = Mem(b);
    if (!x || !y) return std::nullopt;
    return *x + *y;
  }
};

constexpr Column<OsFacts> OperatingSystemColumns[] = {
    {"BuildNumber", [](const OsFacts& f) { return Text(f.Host->Kernel.Version); }},
    {"Caption", [](const OsFacts& f) { return Text(f.Host->OsCaption()); }},
    {"CodeSet", [](const OsFacts& f) { return Text(f.CodeSet); }},
    {"CreationClassName", [](const OsFacts&) { return Text("Win32_OperatingSystem"); }},
    {"CSCreationClassName", [](const OsFacts&) { return Text("Win32_ComputerSystem"); }},
    {"CSName", [](const OsFacts& f) { return Text(f.Host->Name); }},
    {"CurrentTimeZone", [](const OsFacts& f) { return Signed(LocalUtcOffsetMinutes(f.Now)); }},
    {"DataExecutionPrevention_Available", [](const OsFacts& f) { return Flag(f.NoExecute); }},
    {"DataExecutionPrevention_32BitApplications", [](const OsFacts& f) { return Flag(f.NoExecute); }},
    {"DataExecutionPrevention_Drivers", [](const OsFacts& f) { return Flag(f.NoExecute); }},
    // Kilobytes, as the class gives them: "available" is what a program can still get.
    {"FreePhysicalMemory", [](const OsFacts& f) {
       auto v = f.Mem("MemAvailable");
       return Number(v ? v : f.Mem("MemFree"));
     }},
    {"FreeSpaceInPagingFiles", [](const OsFacts& f) { return Number(f.Mem("SwapFree")); }},
    {"FreeVirtualMemory", [](const OsFacts& f) {
       auto v = f.Sum("MemAvailable", "SwapFree");
       return Number(v ? v : f.Sum("MemFree", "SwapFree"));
     }},
    {"LastBootUpTime", [](const OsFacts& f) {
       return f.BootTime ? WmiValue::Of(CimDateTime(*f.BootTime)) : WmiValue::Null();
     }},
    {"LocalDateTime", [](const OsFacts& f) { return WmiValue::Of(CimDateTime(f.Now, f.NowMicros)); }},
    {"Manufacturer", [](const OsFacts& f) { return Text(f.Host->Os.Get("VENDOR_NAME")); }},
    {"MaxNumberOfProcesses", [](const OsFacts& f) { return Number32(f.PidMax); }},
    {"Name", [](const OsFacts& f) { return Text(f.Host->OsCaption()); }},
    {"NumberOfProcesses", [](const OsFacts& f) { return Number32(f.ProcessCount); }},
    {"NumberOfUsers", [](const OsFacts& f) { return Number32(f.Sessions); }},
    {"OSArchitecture", [](const OsFacts& f) {
       if (!f.Host->Kernel.Machine) return WmiValue::Null();
       return Text(f.Host->Is64Bit() ? "64-bit" : "32-bit");
     }},
    {"OSType", [](const OsFacts&) { return Number(std::uint64_t{36}); }},  // CIM "LINUX"
    {"Primary", [](const OsFacts&) { return WmiValue::Of(true); }},
    {"SizeStoredInPagingFiles", [](const OsFacts& f) { return Number(f.Mem("SwapTotal")); }},
    {"Status", [](const OsFacts&) { return Text("OK"); }},
    {"SystemDevice", [](const OsFacts& f) { return Text(f.SystemDevice); }},
    {"TotalSwapSpaceSize", [](const OsFacts& f) { return Number(f.Mem("SwapTotal")); }},
    {"TotalVirtualMemorySize", [](const OsFacts& f) { return Number(f.Sum("MemTotal", "SwapTotal")); }},
    {"TotalVisibleMemorySize", [](const OsFacts& f) { return Number(f.Mem("MemTotal")); }},
    {"Version", [](const OsFacts& f) { return Text(f.Host->Kernel.Release); }},
};

std::optional<std::uint64_t> CountProcesses(const SysRoot& root) {
  const auto names = root.ListDir("/proc");
  if (names.empty()) return std::nullopt;
  std::uint64_t count = 0;
  for (const auto& name : names) {
    if (ParseUnsignedDigits(name)) ++count;
  }
  return count;
}

bool CollectOperatingSystem(const SysRoot& root, const wmi::WmiClassSchema& schema,
                            std::vector<wmi::WmiInstance>& out) {
  const HostFacts host = ReadHost(root);
  OsFacts f;
  f.Host = &host;
  if (auto text = root.ReadFile("/proc/meminfo")) f.Meminfo = ParseMeminfo(*text);
  if (auto text = root.ReadFile("/proc/stat")) f.BootTime = ParseBootTime(*text);
  struct timeval now{};
  ::gettimeofday(&now, nullptr);
  f.Now = now.tv_sec;
  f.NowMicros = now.tv_usec;
  f.ProcessCount = CountProcesses(root);
  f.PidMax = ReadCount(root, "/proc/sys/kernel/pid_max");
  if (auto text = root.ReadFile("/proc/cpuinfo")) {
    const auto cpus = ParseCpuInfo(*text);
    if (!cpus.empty() && cpus.front().Get("flags")) f.NoExecute = HasCpuFlag(&cpus.front(), "nx");
  }
  f.Sessions = ReadUserSessionCount(root);
  f.SystemDevice = ReadSystemDevice(root);
  if (auto locale = ReadSystemLocale(root)) f.CodeSet = CodePageOfLocale(*locale);
  out.push_back(MapInstance(schema, OperatingSystemColumns, f));
  return true;
}

// ======================= Win32_Process

struct ProcessFacts {
  const ProcessInfo* P = nullptr;
  const HostFacts* Host = nullptr;
  std::optional<std::time_t> BootTime;
  long TicksPerSecond = 100;
  std::string Name() const {
    // The kernel keeps 15 characters of the name; the program file has it whole.
    if (P->ExecutablePath) {
      const auto slash = P->ExecutablePath->rfind('/');
      const std::string base = P->ExecutablePath->substr(slash == std::string::npos ? 0 : slash + 1);
      if (!base.empty() && base.compare(0, P->Comm.size(), P->Comm) == 0) return base;
    }
    return P->Comm;
  }
  std::uint64_t HundredNanoseconds(std::uint64_t ticks) const {
    return ticks / static_cast<std::uint64_t>(TicksPerSecond) * 10000000ull +
           ticks % static_cast<std::uint64_t>(TicksPerSecond) * 10000000ull /
               static_cast<std::uint64_t>(TicksPerSecond);
  }
  Opt64 Bytes(const Opt64& kb) const {
    if (!kb) return std::nullopt;
    return *kb * 1024;
  }
};

// Linux niceness and real-time policies as the priority classes of the WMI scale (0-31).
std::uint64_t WmiPriority(const ProcessInfo& p) {
  if (p.Policy == 1 || p.Policy == 2) return 24;  // FIFO / round-robin: real time
  if (p.Nice <= -15) return 13;                   // high
  if (p.Nice < 0) return 10;                      // above normal
  if (p.Nice == 0) return 8;                      // normal
  if (p.Nice < 15) return 6;                      // below normal
  return 4;                                       // idle
}

constexpr Column<ProcessFacts> ProcessColumns[] = {
    {"Caption", [](const ProcessFacts& f) { return WmiValue::Of(f.Name()); }},
    {"CommandLine", [](const ProcessFacts& f) { return Text(f.P->CommandLine); }},
    {"CreationClassName", [](const ProcessFacts&) { return Text("Win32_Process"); }},
    {"CreationDate", [](const ProcessFacts& f) {
       if (!f.BootTime) return WmiValue::Null();
       const auto ticks = static_cast<std::uint64_t>(f.TicksPerSecond);
       const std::time_t started = *f.BootTime + static_cast<std::time_t>(f.P->StartTicks / ticks);
       const long micros = static_cast<long>(f.P->StartTicks % ticks * 1000000ull / ticks);
       return WmiValue::Of(CimDateTime(started, micros));
     }},
    {"CSCreationClassName", [](const ProcessFacts&) { return Text("Win32_ComputerSystem"); }},
    {"CSName", [](const ProcessFacts& f) { return Text(f.Host->Name); }},
    {"Description", [](const ProcessFacts& f) { return WmiValue::Of(f.Name()); }},
    {"ExecutablePath", [](const ProcessFacts& f) { return Text(f.P->ExecutablePath); }},
    {"Handle", [](const ProcessFacts& f) { return WmiValue::Of(std::to_string(f.P->Pid)); }},
    {"HandleCount", [](const ProcessFacts& f) { return Number32(f.P->HandleCount); }},
    {"KernelModeTime", [](const ProcessFacts& f) { return Number(f.HundredNanoseconds(f.P->SystemTicks)); }},
    {"Name", [](const ProcessFacts& f) { return WmiValue::Of(f.Name()); }},
    {"OSCreationClassName", [](const ProcessFacts&) { return Text("Win32_OperatingSystem"); }},
    {"OSName", [](const ProcessFacts& f) { return Text(f.Host->OsCaption()); }},
    {"PageFaults", [](const ProcessFacts& f) { return Number32(f.P->MinorFaults + f.P->MajorFaults); }},
    {"PageFileUsage", [](const ProcessFacts& f) { return Number32(f.P->VmSwapKb); }},
    {"ParentProcessId", [](const ProcessFacts& f) { return Number(static_cast<std::uint64_t>(f.P->ParentPid)); }},
    {"PeakVirtualSize", [](const ProcessFacts& f) { return Number(f.Bytes(f.P->VmPeakKb)); }},
    {"PeakWorkingSetSize", [](const ProcessFacts& f) { return Number32(f.P->VmHwmKb); }},
    {"Priority", [](const ProcessFacts& f) { return Number(WmiPriority(*f.P)); }},
    {"PrivatePageCount", [](const ProcessFacts& f) { return Number(f.Bytes(f.P->RssAnonKb)); }},
    {"ProcessId", [](const ProcessFacts& f) { return Number(static_cast<std::uint64_t>(f.P->Pid)); }},
    {"ReadOperationCount", [](const ProcessFacts& f) { return Number(f.P->ReadCalls); }},
    {"ReadTransferCount", [](const ProcessFacts& f) { return Number(f.P->ReadChars); }},
    {"SessionId", [](const ProcessFacts& f) { return Number(static_cast<std::uint64_t>(std::max(0, f.P->Session))); }},
    {"ThreadCount", [](const ProcessFacts& f) { return Number32(static_cast<std::uint64_t>(std::max(0L, f.P->Threads))); }},
    {"UserModeTime", [](const ProcessFacts& f) { return Number(f.HundredNanoseconds(f.P->UserTicks)); }},
    {"VirtualSize", [](const ProcessFacts& f) { return Number(f.P->VirtualBytes); }},
    {"WindowsVersion", [](const ProcessFacts& f) { return Text(f.Host->Kernel.Release); }},
    {"WorkingSetSize", [](const ProcessFacts& f) { return Number(f.Bytes(f.P->VmRssKb)); }},
    {"WriteOperationCount", [](const ProcessFacts& f) { return Number(f.P->WriteCalls); }},
    {"WriteTransferCount", [](const ProcessFacts& f) { return Number(f.P->WriteChars); }},
};

// `commandLinesCut` (when given) counts the command lines kept short of their length.
bool CollectProcessesCounting(const SysRoot& root, const wmi::WmiClassSchema& schema,
                              std::vector<wmi::WmiInstance>& out, std::uint64_t* commandLinesCut) {
  if (!root.Exists("/proc/self") && root.ListDir("/proc").empty()) return false;  // no procfs at all
  const HostFacts host = ReadHost(root);
  ProcessFacts f;
  f.Host = &host;
  if (auto text = root.ReadFile("/proc/stat")) f.BootTime = ParseBootTime(*text);
  const long ticks = ::sysconf(_SC_CLK_TCK);
  if (ticks > 0) f.TicksPerSecond = ticks;
  for (const ProcessInfo& p : ReadProcesses(root)) {
    f.P = &p;
    out.push_back(MapInstance(schema, ProcessColumns, f));
    if (p.CommandLineCut && commandLinesCut) ++*commandLinesCut;
  }
  return true;
}

bool CollectProcesses(const SysRoot& root, const wmi::WmiClassSchema& schema, std::vector<wmi::WmiInstance>& out) {
  return CollectProcessesCounting(root, schema, out, nullptr);
}

bool CollectProcessesInContext(const SysRoot& root, ProviderContext& context, const wmi::WmiClassSchema& schema,
                               std::vector<wmi::WmiInstance>& out) {
  return CollectProcessesCounting(root, schema, out, &context.CommandLinesCut);
}

constexpr auto OperatingSystemProperties = PropertiesOf(OperatingSystemColumns);
constexpr auto ProcessProperties = PropertiesOf(ProcessColumns);

}  // namespace

const ClassCollector OperatingSystemCollector{CollectOperatingSystem, OperatingSystemProperties};
const ClassCollector ProcessCollector{CollectProcesses, ProcessProperties, CollectProcessesInContext};

}  // namespace tallyvane::machine
