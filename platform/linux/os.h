// The operating system and its processes: /etc/os-release, the kernel's own files under
// /proc/sys/kernel (uname on the live root), /proc/meminfo, /proc/stat, the login
// records (utmp), the mount table, the system locale and every /proc/<pid>. Classes:
// Win32_OperatingSystem, Win32_Process.
#pragma once

#include <cstdint>
#include <ctime>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/linux/mapping.h"
#include "platform/sysroot/sysroot.h"

namespace tallyvane::machine {

// ---- Facts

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
// fills what those files do not give. HostName is ComputerName's.
KernelInfo ReadKernelInfo(const SysRoot& root);

// What the running system says of itself, shared by the classes that name it.
struct HostFacts {
  std::optional<std::string> Name;  // the computer's name (ComputerName)
  KernelInfo Kernel;
  OsRelease Os;
  // PRETTY_NAME, else NAME and VERSION, else the kernel's name.
  std::optional<std::string> OsCaption() const;
  bool Is64Bit() const;
};
HostFacts ReadHost(const SysRoot& root);

// Kilobyte values of /proc/meminfo by key ("MemTotal", "MemAvailable", "SwapFree", ...).
std::map<std::string, std::uint64_t> ParseMeminfo(std::string_view text);
// "btime" of /proc/stat: the boot moment in seconds since the epoch.
std::optional<std::time_t> ParseBootTime(std::string_view procStat);

// The user sessions of a utmp file's bytes (struct utmp records of this machine, as
// glibc writes them), counted as `who` counts them: USER_PROCESS records with a user
// name, less those whose process (pid above 0) `processExists` says is gone. A last
// record cut short does not count.
std::uint64_t CountUserSessions(std::string_view utmp, const std::function<bool(int pid)>& processExists);
// The sessions of /run/utmp, else /var/run/utmp, their processes looked up in /proc of
// the root. No login records at all is 0 sessions (what `who -q` says); nullopt when the
// file is there but cannot be read, or is not a regular file.
std::optional<std::uint64_t> ReadUserSessionCount(const SysRoot& root);

// The source of the file system mounted on "/" in a /proc/self/mountinfo text (the last
// such mount, the one on top), its octal escapes decoded, with the device number
// ("8:2"); nullopt when no line mounts "/".
struct MountSource {
  std::string Source;
  std::string DeviceNumber;
};
std::optional<MountSource> RootMountSource(std::string_view mountinfo);
// The device of the root file system, as `findmnt -n -o SOURCE /` names it: from
// /proc/self/mountinfo, else /proc/mounts. The kernel's "/dev/root" alias becomes the
// block device it stands for (/sys/dev/block/<major:minor>) where that is known.
std::optional<std::string> ReadSystemDevice(const SysRoot& root);

// The system locale's name for character handling: LC_ALL, else LC_CTYPE, else LANG,
// from /etc/default/locale, else /etc/locale.conf. "C" when a locale file is there but
// sets none of them (the system's default); nullopt when there is no locale file.
std::optional<std::string> ReadSystemLocale(const SysRoot& root);
// The Windows code page of a locale's character set ("en_US.UTF-8" gives "65001",
// "de_DE.ISO-8859-15@euro" gives "28605", "C" and "POSIX" give "20127", ASCII); nullopt
// for a character set without a code page known here, or a locale that does not name
// its character set.
std::optional<std::string> CodePageOfLocale(std::string_view locale);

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
  // Each empty when another user's process hides it (or it has none). The command line
  // holds at most wmi::MaxCommandLineCharacters characters (a UTF-8 sequence, or a byte
  // that is none, is one character), its arguments joined by blanks.
  std::optional<std::string> CommandLine;
  bool CommandLineCut = false;  // the process's own was longer
  std::optional<std::string> ExecutablePath;
  std::optional<std::uint64_t> HandleCount;
  std::optional<std::uint64_t> ReadChars, WriteChars, ReadCalls, WriteCalls;
};

// Fields of /proc/<pid>/stat; nullopt for a malformed line. The name may hold blanks and
// parentheses, so it runs to the last ")".
std::optional<ProcessInfo> ParseProcessStat(std::string_view text);
// The command line of a /proc/<pid>/cmdline text (arguments ended by NUL): NULs become
// blanks, the NULs ending it are dropped, and what goes beyond MaxCommandLineCharacters
// characters is cut off, never inside a UTF-8 sequence; `more` says the text read is the
// beginning of a longer one (which is then cut). Sets CommandLineCut when it cut.
void SetCommandLine(ProcessInfo& p, std::string_view cmdline, bool more);
// Every process; one that exits while it is read is skipped.
std::vector<ProcessInfo> ReadProcesses(const SysRoot& root);
// One process; nullopt when it is gone (or never was).
std::optional<ProcessInfo> ReadProcess(const SysRoot& root, int pid);

// ---- Classes

extern const ClassCollector OperatingSystemCollector;
extern const ClassCollector ProcessCollector;

}  // namespace tallyvane::machine
