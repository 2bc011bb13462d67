// The ten classes of the operating system, processes, firmware, processors, memory, slots
// and batteries. Each class is one mapping table: property name, where the value comes
// from, how it is converted. The facts a table reads are gathered first (SMBIOS when the
// tables can be read, otherwise /sys/class/dmi/id, /proc/cpuinfo and sysfs).
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <ctime>
#include <limits>
#include <sys/time.h>

#include "foundation/text.h"
#include "platform/linux/common/collectors.h"
#include "platform/linux/system/machine_readers.h"
#include "platform/linux/system/smbios.h"
#include "platform/linux/system/smbios_codes.h"
#include "platform/linux/system/system_classes.h"

namespace tallyvane::machine {
namespace {

using wmi::WmiValue;
using Opt64 = std::optional<std::uint64_t>;

// ---- Value helpers: every one gives null for a missing value.

WmiValue Text(const std::optional<std::string>& text) {
  return text ? WmiValue::Of(*text) : WmiValue::Null();
}
WmiValue Text(const char* text) { return WmiValue::Of(std::string(text)); }
template <class T>
WmiValue Number(const std::optional<T>& v) {
  return v ? WmiValue::Of(static_cast<std::uint64_t>(*v)) : WmiValue::Null();
}
WmiValue Number(std::uint64_t v) { return WmiValue::Of(v); }
// A uint32 property: larger counts saturate rather than wrap.
WmiValue Number32(const Opt64& v) {
  if (!v) return WmiValue::Null();
  return WmiValue::Of(std::min<std::uint64_t>(*v, std::numeric_limits<std::uint32_t>::max()));
}
WmiValue Signed(std::int64_t v) { return WmiValue::Of(v); }
WmiValue Flag(const std::optional<bool>& v) { return v ? WmiValue::Of(*v) : WmiValue::Null(); }
WmiValue Codes(const std::vector<std::uint16_t>& codes) {
  if (codes.empty()) return WmiValue::Null();
  std::vector<wmi::WmiScalar> items;
  for (auto c : codes) items.emplace_back(static_cast<std::uint64_t>(c));
  return WmiValue::Array(std::move(items));
}
WmiValue Texts(const std::vector<std::string>& texts) {
  if (texts.empty()) return WmiValue::Null();
  std::vector<wmi::WmiScalar> items(texts.begin(), texts.end());
  return WmiValue::Array(std::move(items));
}
std::optional<bool> Bit(const std::optional<std::uint8_t>& byte, int bit) {
  if (!byte) return std::nullopt;
  return ((*byte >> bit) & 1) != 0;
}
template <class T, class F>
auto Map(const std::optional<T>& v, F f) -> decltype(f(*v)) {
  if (!v) return {};
  return f(*v);
}

// One class: property, source and conversion per row.
template <class Facts>
struct Rule {
  std::string_view Name;
  WmiValue (*Value)(const Facts&);
};

template <class Facts, std::size_t N>
wmi::WmiInstance Apply(const wmi::WmiClassSchema& schema, const Rule<Facts> (&rules)[N], const Facts& facts) {
  wmi::WmiInstanceBuilder builder(schema);
  for (const Rule<Facts>& rule : rules) builder.Set(rule.Name, rule.Value(facts));
  return builder.Take();
}

// ---- Facts shared by several classes

struct HostFacts {
  std::optional<std::string> Name;
  KernelInfo Kernel;
  OsRelease Os;
  std::optional<std::string> OsCaption() const {
    if (auto pretty = Os.Get("PRETTY_NAME")) return pretty;
    if (auto name = Os.Get("NAME")) {
      if (auto version = Os.Get("VERSION")) return *name + " " + *version;
      return name;
    }
    return Kernel.OsType;
  }
  bool Is64Bit() const {
    if (!Kernel.Machine) return false;
    return Kernel.Machine->find("64") != std::string::npos || *Kernel.Machine == "s390x";
  }
};

HostFacts ReadHost(const SysRoot& root) {
  HostFacts host;
  host.Kernel = ReadKernelInfo(root);
  host.Name = host.Kernel.HostName;
  host.Os = ReadOsRelease(root);
  return host;
}

bool HasCpuFlag(const CpuInfoEntry* info, std::string_view flag) {
  if (!info) return false;
  auto flags = info->Get("flags");
  if (!flags) return false;
  const std::string padded = " " + *flags + " ";
  return padded.find(" " + std::string(flag) + " ") != std::string::npos;
}

// ======================= Win32_OperatingSystem

struct OsFacts {
  const HostFacts* Host = nullptr;
  std::map<std::string, std::uint64_t> Meminfo;
  std::optional<std::time_t> BootTime;
  std::time_t Now = 0;
  long NowMicros = 0;
  std::optional<std::uint64_t> ProcessCount, PidMax;
  std::optional<bool> NoExecute;  // x86 "nx": the kernel enforces non-executable pages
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

const Rule<OsFacts> OperatingSystemRules[] = {
    {"BuildNumber", [](const OsFacts& f) { return Text(f.Host->Kernel.Version); }},
    {"Caption", [](const OsFacts& f) { return Text(f.Host->OsCaption()); }},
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
    {"OSArchitecture", [](const OsFacts& f) {
       if (!f.Host->Kernel.Machine) return WmiValue::Null();
       return Text(f.Host->Is64Bit() ? "64-bit" : "32-bit");
     }},
    {"OSType", [](const OsFacts&) { return Number(std::uint64_t{36}); }},  // CIM "LINUX"
    {"Primary", [](const OsFacts&) { return WmiValue::Of(true); }},
    {"SizeStoredInPagingFiles", [](const OsFacts& f) { return Number(f.Mem("SwapTotal")); }},
    {"Status", [](const OsFacts&) { return Text("OK"); }},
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
    if (ParseUnsigned(name)) ++count;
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
  if (auto text = root.ReadAttribute("/proc/sys/kernel/pid_max")) f.PidMax = ParseUnsigned(Trim(*text));
  if (auto text = root.ReadFile("/proc/cpuinfo")) {
    const auto cpus = ParseCpuInfo(*text);
    if (!cpus.empty() && cpus.front().Get("flags")) f.NoExecute = HasCpuFlag(&cpus.front(), "nx");
  }
  out.push_back(Apply(schema, OperatingSystemRules, f));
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

const Rule<ProcessFacts> ProcessRules[] = {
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

bool CollectProcesses(const SysRoot& root, const wmi::WmiClassSchema& schema,
                      std::vector<wmi::WmiInstance>& out) {
  if (!root.Exists("/proc/self") && root.ListDir("/proc").empty()) return false;  // no procfs at all
  const HostFacts host = ReadHost(root);
  ProcessFacts f;
  f.Host = &host;
  if (auto text = root.ReadFile("/proc/stat")) f.BootTime = ParseBootTime(*text);
  const long ticks = ::sysconf(_SC_CLK_TCK);
  if (ticks > 0) f.TicksPerSecond = ticks;
  for (const ProcessInfo& p : ReadProcesses(root)) {
    f.P = &p;
    out.push_back(Apply(schema, ProcessRules, f));
  }
  return true;
}

// ======================= Win32_BIOS

struct BiosFacts {
  smbios::BiosInfo Bios;
  std::optional<std::string> SerialNumber;
  std::optional<int> SmbiosMajor, SmbiosMinor;
  bool FromTables = false;
};

const Rule<BiosFacts> BiosRules[] = {
    {"BiosCharacteristics", [](const BiosFacts& f) {
       if (!f.Bios.Characteristics) return WmiValue::Null();
       return Codes(smbios::WmiBiosCharacteristics(*f.Bios.Characteristics, f.Bios.CharacteristicsExt1,
                                                   f.Bios.CharacteristicsExt2));
     }},
    {"BIOSVersion", [](const BiosFacts& f) {
       return f.Bios.Version ? Texts({*f.Bios.Version}) : WmiValue::Null();
     }},
    {"Caption", [](const BiosFacts& f) { return Text(f.Bios.Version); }},
    {"Description", [](const BiosFacts& f) { return Text(f.Bios.Version); }},
    {"Manufacturer", [](const BiosFacts& f) { return Text(f.Bios.Vendor); }},
    {"Name", [](const BiosFacts& f) { return Text(f.Bios.Version); }},
    {"PrimaryBIOS", [](const BiosFacts&) { return WmiValue::Of(true); }},
    {"ReleaseDate", [](const BiosFacts& f) {
       return Text(Map(f.Bios.ReleaseDate, [](const std::string& d) { return CimDateFromFirmwareDate(d); }));
     }},
    {"SerialNumber", [](const BiosFacts& f) { return Text(f.SerialNumber); }},
    {"SMBIOSBIOSVersion", [](const BiosFacts& f) { return Text(f.Bios.Version); }},
    {"SMBIOSMajorVersion", [](const BiosFacts& f) { return Number(f.SmbiosMajor); }},
    {"SMBIOSMinorVersion", [](const BiosFacts& f) { return Number(f.SmbiosMinor); }},
    {"SMBIOSPresent", [](const BiosFacts&) { return WmiValue::Of(true); }},
    {"SoftwareElementID", [](const BiosFacts& f) { return Text(f.Bios.Version); }},
    {"SoftwareElementState", [](const BiosFacts&) { return Number(std::uint64_t{3}); }},  // running
    {"Status", [](const BiosFacts&) { return Text("OK"); }},
    {"TargetOperatingSystem", [](const BiosFacts&) { return Number(std::uint64_t{0}); }},  // unknown
};

bool CollectBios(const SysRoot& root, const wmi::WmiClassSchema& schema, std::vector<wmi::WmiInstance>& out) {
  if (auto tables = smbios::ReadTables(root)) {
    std::optional<std::string> serial;
    if (auto systems = tables->OfType(1); !systems.empty()) serial = smbios::DecodeSystem(*systems.front()).SerialNumber;
    for (const auto* s : tables->OfType(0)) {
      BiosFacts f;
      f.Bios = smbios::DecodeBios(*s);
      f.SerialNumber = serial;
      if (tables->MajorVersion > 0) {
        f.SmbiosMajor = tables->MajorVersion;
        f.SmbiosMinor = tables->MinorVersion;
      }
      f.FromTables = true;
      out.push_back(Apply(schema, BiosRules, f));
    }
    if (!tables->OfType(0).empty()) return true;
  }
  const DmiId dmi = ReadDmiId(root);
  if (dmi.BiosVendor || dmi.BiosVersion || dmi.BiosDate) {
    BiosFacts f;
    f.Bios.Vendor = dmi.BiosVendor;
    f.Bios.Version = dmi.BiosVersion;
    f.Bios.ReleaseDate = dmi.BiosDate;
    f.SerialNumber = dmi.ProductSerial;
    out.push_back(Apply(schema, BiosRules, f));
  }
  return true;
}

// ======================= Win32_BaseBoard

const Rule<smbios::BaseboardInfo> BaseBoardRules[] = {
    {"Caption", [](const smbios::BaseboardInfo&) { return Text("Base Board"); }},
    {"CreationClassName", [](const smbios::BaseboardInfo&) { return Text("Win32_BaseBoard"); }},
    {"Description", [](const smbios::BaseboardInfo&) { return Text("Base Board"); }},
    {"HostingBoard", [](const smbios::BaseboardInfo& b) { return Flag(Bit(b.FeatureFlags, 0)); }},
    {"HotSwappable", [](const smbios::BaseboardInfo& b) { return Flag(Bit(b.FeatureFlags, 4)); }},
    {"Manufacturer", [](const smbios::BaseboardInfo& b) { return Text(b.Manufacturer); }},
    {"Name", [](const smbios::BaseboardInfo&) { return Text("Base Board"); }},
    {"PoweredOn", [](const smbios::BaseboardInfo&) { return WmiValue::Of(true); }},
    {"Product", [](const smbios::BaseboardInfo& b) { return Text(b.Product); }},
    {"Removable", [](const smbios::BaseboardInfo& b) { return Flag(Bit(b.FeatureFlags, 2)); }},
    {"Replaceable", [](const smbios::BaseboardInfo& b) { return Flag(Bit(b.FeatureFlags, 3)); }},
    {"RequiresDaughterBoard", [](const smbios::BaseboardInfo& b) { return Flag(Bit(b.FeatureFlags, 1)); }},
    {"SerialNumber", [](const smbios::BaseboardInfo& b) { return Text(b.SerialNumber); }},
    {"Status", [](const smbios::BaseboardInfo&) { return Text("OK"); }},
    {"Tag", [](const smbios::BaseboardInfo&) { return Text("Base Board"); }},
    {"Version", [](const smbios::BaseboardInfo& b) { return Text(b.Version); }},
};

bool CollectBaseBoard(const SysRoot& root, const wmi::WmiClassSchema& schema,
                      std::vector<wmi::WmiInstance>& out) {
  if (auto tables = smbios::ReadTables(root); tables && !tables->OfType(2).empty()) {
    for (const auto& board : smbios::DecodeAll(*tables, 2, &smbios::DecodeBaseboard)) {
      out.push_back(Apply(schema, BaseBoardRules, board));
    }
    return true;
  }
  const DmiId dmi = ReadDmiId(root);
  if (dmi.BoardVendor || dmi.BoardName || dmi.BoardVersion || dmi.BoardSerial) {
    smbios::BaseboardInfo board;
    board.Manufacturer = dmi.BoardVendor;
    board.Product = dmi.BoardName;
    board.Version = dmi.BoardVersion;
    board.SerialNumber = dmi.BoardSerial;
    board.AssetTag = dmi.BoardAssetTag;
    out.push_back(Apply(schema, BaseBoardRules, board));
  }
  return true;
}

// ======================= Win32_Processor

struct ProcessorFacts {
  int Index = 0;
  const HostFacts* Host = nullptr;
  const CpuPackage* Package = nullptr;        // the kernel's view; null without one
  std::optional<smbios::ProcessorInfo> Smbios;
  std::optional<std::uint32_t> L2Kb, L3Kb;
  std::optional<double> LoadAverage;
  int OnlineCpus = 0;
  const CpuInfoEntry* Info() const { return Package ? Package->Info : nullptr; }
  std::optional<std::string> Field(const char* key) const {
    return Info() ? Info()->Get(key) : std::nullopt;
  }
  Opt64 FieldNumber(const char* key) const {
    auto v = Field(key);
    return v ? ParseUnsigned(*v) : std::nullopt;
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

const Rule<ProcessorFacts> ProcessorRules[] = {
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
    {"LoadPercentage", [](const ProcessorFacts& f) {
       if (!f.LoadAverage || f.OnlineCpus <= 0) return WmiValue::Null();
       const double percent = *f.LoadAverage / f.OnlineCpus * 100.0;
       return Number(static_cast<std::uint64_t>(std::llround(std::min(100.0, percent))));
     }},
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

std::optional<std::uint32_t> KernelCacheSize(const CpuPackage* p, int level) {
  if (!p) return std::nullopt;
  const auto kb = p->CacheSizeKb(level);
  if (kb == 0) return std::nullopt;
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(kb, std::numeric_limits<std::uint32_t>::max()));
}

bool CollectProcessors(const SysRoot& root, const wmi::WmiClassSchema& schema,
                       std::vector<wmi::WmiInstance>& out) {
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
  std::optional<double> load;
  if (auto text = root.ReadFile("/proc/loadavg")) load = ParseLoadAverage(*text);
  int online = 0;
  for (const auto& p : packages) online += static_cast<int>(p.Cpus.size());

  const std::size_t count = packages.empty() ? sockets.size() : packages.size();
  for (std::size_t i = 0; i < count; ++i) {
    ProcessorFacts f;
    f.Index = static_cast<int>(i);
    f.Host = &host;
    f.Package = i < packages.size() ? &packages[i] : nullptr;
    if (i < sockets.size()) f.Smbios = sockets[i];
    f.LoadAverage = load;
    f.OnlineCpus = online;
    if (f.Smbios && tables) {
      f.L2Kb = SmbiosCacheSize(*tables, f.Smbios->L2CacheHandle);
      f.L3Kb = SmbiosCacheSize(*tables, f.Smbios->L3CacheHandle);
    }
    if (!f.L2Kb) f.L2Kb = KernelCacheSize(f.Package, 2);
    if (!f.L3Kb) f.L3Kb = KernelCacheSize(f.Package, 3);
    out.push_back(Apply(schema, ProcessorRules, f));
  }
  return true;
}

// ======================= Win32_CacheMemory

struct CacheFacts {
  int Index = 0;
  const HostFacts* Host = nullptr;
  smbios::CacheInfo Cache;
};

const Rule<CacheFacts> CacheMemoryRules[] = {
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
    {"SystemName", [](const CacheFacts& f) { return Text(f.Host->Name); }},
    {"WritePolicy", [](const CacheFacts& f) {
       return f.Cache.Configuration ? Number(std::uint64_t{smbios::WmiCacheWritePolicy(*f.Cache.Configuration)})
                                    : WmiValue::Null();
     }},
};

// A kernel cache total dressed as the firmware would describe it: enabled, internal,
// write policy unknown, sized for the whole package.
smbios::CacheInfo CacheFromKernel(const CpuPackage::CacheTotal& c) {
  smbios::CacheInfo info;
  info.Configuration = static_cast<std::uint16_t>(((c.Level - 1) & 0x7) | 0x80 | (3u << 8));
  info.InstalledSizeKb = static_cast<std::uint32_t>(std::min<std::uint64_t>(c.SizeKb, 0xFFFFFFFFu));
  info.MaximumSizeKb = info.InstalledSizeKb;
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

bool CollectCacheMemory(const SysRoot& root, const wmi::WmiClassSchema& schema,
                        std::vector<wmi::WmiInstance>& out) {
  const HostFacts host = ReadHost(root);
  CacheFacts f;
  f.Host = &host;
  if (auto tables = smbios::ReadTables(root); tables && !tables->OfType(7).empty()) {
    for (const auto& cache : smbios::DecodeAll(*tables, 7, &smbios::DecodeCache)) {
      f.Cache = cache;
      out.push_back(Apply(schema, CacheMemoryRules, f));
      ++f.Index;
    }
    return true;
  }
  std::vector<CpuInfoEntry> cpuinfo;
  for (const CpuPackage& p : GroupPackages(ReadLogicalCpus(root), cpuinfo)) {
    for (const auto& total : p.Caches) {
      f.Cache = CacheFromKernel(total);
      out.push_back(Apply(schema, CacheMemoryRules, f));
      ++f.Index;
    }
  }
  return true;
}

// ======================= Win32_PhysicalMemory

struct MemoryFacts {
  int Index = 0;
  smbios::MemoryDeviceInfo Device;
};

const Rule<MemoryFacts> PhysicalMemoryRules[] = {
    {"BankLabel", [](const MemoryFacts& f) { return Text(f.Device.BankLocator); }},
    {"Capacity", [](const MemoryFacts& f) { return Number(f.Device.SizeBytes); }},  // bytes
    {"Caption", [](const MemoryFacts&) { return Text("Physical Memory"); }},
    {"CreationClassName", [](const MemoryFacts&) { return Text("Win32_PhysicalMemory"); }},
    {"DataWidth", [](const MemoryFacts& f) { return Number(f.Device.DataWidth); }},
    {"Description", [](const MemoryFacts&) { return Text("Physical Memory"); }},
    {"DeviceLocator", [](const MemoryFacts& f) { return Text(f.Device.DeviceLocator); }},
    {"FormFactor", [](const MemoryFacts& f) {
       return Number(f.Device.FormFactor ? smbios::WmiMemoryFormFactor(*f.Device.FormFactor) : std::nullopt);
     }},
    {"Manufacturer", [](const MemoryFacts& f) { return Text(f.Device.Manufacturer); }},
    {"MemoryType", [](const MemoryFacts& f) {
       return Number(f.Device.MemoryType ? smbios::WmiMemoryType(*f.Device.MemoryType) : std::nullopt);
     }},
    {"Name", [](const MemoryFacts&) { return Text("Physical Memory"); }},
    {"PartNumber", [](const MemoryFacts& f) { return Text(f.Device.PartNumber); }},
    {"SerialNumber", [](const MemoryFacts& f) { return Text(f.Device.SerialNumber); }},
    {"Speed", [](const MemoryFacts& f) { return Number(f.Device.SpeedMts); }},
    {"Tag", [](const MemoryFacts& f) { return WmiValue::Of("Physical Memory " + std::to_string(f.Index)); }},
    {"TotalWidth", [](const MemoryFacts& f) { return Number(f.Device.TotalWidth); }},
    // The detail bits are numbered alike (bit n is 2^n in both).
    {"TypeDetail", [](const MemoryFacts& f) { return Number(f.Device.TypeDetail); }},
};

bool CollectPhysicalMemory(const SysRoot& root, const wmi::WmiClassSchema& schema,
                           std::vector<wmi::WmiInstance>& out) {
  const auto tables = smbios::ReadTables(root);
  if (!tables) return true;  // without the tables no module can be told apart
  MemoryFacts f;
  for (const auto& device : smbios::DecodeAll(*tables, 17, &smbios::DecodeMemoryDevice)) {
    // An empty socket is no memory device; a module of unknown size still is one.
    if (device.SizeBytes && *device.SizeBytes == 0) continue;
    f.Device = device;
    out.push_back(Apply(schema, PhysicalMemoryRules, f));
    ++f.Index;
  }
  return true;
}

// ======================= Win32_PhysicalMemoryArray

struct ArrayFacts {
  int Index = 0;
  smbios::MemoryArrayInfo Array;
};

const Rule<ArrayFacts> PhysicalMemoryArrayRules[] = {
    {"Caption", [](const ArrayFacts&) { return Text("Physical Memory Array"); }},
    {"CreationClassName", [](const ArrayFacts&) { return Text("Win32_PhysicalMemoryArray"); }},
    {"Description", [](const ArrayFacts&) { return Text("Physical Memory Array"); }},
    {"Location", [](const ArrayFacts& f) {
       return Number(f.Array.Location ? smbios::WmiMemoryArrayLocation(*f.Array.Location) : std::nullopt);
     }},
    // Kilobytes; the 32-bit property saturates, the 64-bit one holds arrays beyond 4 TB.
    {"MaxCapacity", [](const ArrayFacts& f) { return Number32(f.Array.MaximumCapacityKb); }},
    {"MaxCapacityEx", [](const ArrayFacts& f) { return Number(f.Array.MaximumCapacityKb); }},
    {"MemoryDevices", [](const ArrayFacts& f) { return Number(f.Array.NumberOfDevices); }},
    {"MemoryErrorCorrection", [](const ArrayFacts& f) {
       return Number(f.Array.ErrorCorrection ? smbios::WmiMemoryErrorCorrection(*f.Array.ErrorCorrection)
                                             : std::nullopt);
     }},
    {"Name", [](const ArrayFacts&) { return Text("Physical Memory Array"); }},
    {"Tag", [](const ArrayFacts& f) { return WmiValue::Of("Physical Memory Array " + std::to_string(f.Index)); }},
    {"Use", [](const ArrayFacts& f) {
       return Number(f.Array.Use ? smbios::WmiMemoryArrayUse(*f.Array.Use) : std::nullopt);
     }},
};

bool CollectPhysicalMemoryArray(const SysRoot& root, const wmi::WmiClassSchema& schema,
                                std::vector<wmi::WmiInstance>& out) {
  const auto tables = smbios::ReadTables(root);
  if (!tables) return true;
  ArrayFacts f;
  for (const auto& array : smbios::DecodeAll(*tables, 16, &smbios::DecodeMemoryArray)) {
    f.Array = array;
    out.push_back(Apply(schema, PhysicalMemoryArrayRules, f));
    ++f.Index;
  }
  return true;
}

// ======================= Win32_SystemSlot

struct SlotFacts {
  int Index = 0;
  smbios::SlotInfo Slot;
};

const Rule<SlotFacts> SystemSlotRules[] = {
    {"Caption", [](const SlotFacts&) { return Text("System Slot"); }},
    {"ConnectorType", [](const SlotFacts& f) {
       if (!f.Slot.SlotType) return WmiValue::Null();
       return Codes({smbios::WmiSlotConnectorType(*f.Slot.SlotType)});
     }},
    {"CreationClassName", [](const SlotFacts&) { return Text("Win32_SystemSlot"); }},
    {"CurrentUsage", [](const SlotFacts& f) {
       return Number(f.Slot.CurrentUsage ? smbios::WmiSlotUsage(*f.Slot.CurrentUsage) : std::nullopt);
     }},
    {"Description", [](const SlotFacts&) { return Text("System Slot"); }},
    {"MaxDataWidth", [](const SlotFacts& f) {
       return Number(f.Slot.DataBusWidth ? smbios::WmiSlotDataWidth(*f.Slot.DataBusWidth) : std::nullopt);
     }},
    {"Name", [](const SlotFacts&) { return Text("System Slot"); }},
    {"Number", [](const SlotFacts& f) { return Number(f.Slot.SlotId); }},
    {"PMESignal", [](const SlotFacts& f) { return Flag(Bit(f.Slot.Characteristics2, 0)); }},
    {"Shared", [](const SlotFacts& f) { return Flag(Bit(f.Slot.Characteristics1, 3)); }},
    {"SlotDesignation", [](const SlotFacts& f) { return Text(f.Slot.Designation); }},
    {"Status", [](const SlotFacts&) { return Text("OK"); }},
    {"SupportsHotPlug", [](const SlotFacts& f) { return Flag(Bit(f.Slot.Characteristics2, 1)); }},
    {"Tag", [](const SlotFacts& f) { return WmiValue::Of("System Slot " + std::to_string(f.Index)); }},
    {"VccMixedVoltageSupport", [](const SlotFacts& f) {
       return f.Slot.Characteristics1 ? Codes(smbios::WmiSlotVoltages(*f.Slot.Characteristics1)) : WmiValue::Null();
     }},
};

bool CollectSystemSlots(const SysRoot& root, const wmi::WmiClassSchema& schema,
                        std::vector<wmi::WmiInstance>& out) {
  const auto tables = smbios::ReadTables(root);
  if (!tables) return true;
  SlotFacts f;
  for (const auto& slot : smbios::DecodeAll(*tables, 9, &smbios::DecodeSlot)) {
    f.Slot = slot;
    out.push_back(Apply(schema, SystemSlotRules, f));
    ++f.Index;
  }
  return true;
}

// ======================= Win32_Battery

struct BatteryFacts {
  const HostFacts* Host = nullptr;
  BatteryInfo Battery;
  std::optional<smbios::PortableBatteryInfo> Smbios;

  // Milliwatt-hours from an energy (µWh) or from a charge (µAh) at the design voltage.
  Opt64 MilliwattHours(const Opt64& energy, const Opt64& charge) const {
    if (energy) return *energy / 1000;
    if (charge && Battery.VoltageMinDesign) return *charge / 1000 * (*Battery.VoltageMinDesign / 1000) / 1000;
    return std::nullopt;
  }
  // Minutes at the present rate, from whichever of energy and charge the kernel reports.
  Opt64 Minutes(const Opt64& energyAmount, const Opt64& chargeAmount) const {
    if (energyAmount && Battery.PowerNow && *Battery.PowerNow > 0) return *energyAmount * 60 / *Battery.PowerNow;
    if (chargeAmount && Battery.CurrentNow && *Battery.CurrentNow > 0) return *chargeAmount * 60 / *Battery.CurrentNow;
    return std::nullopt;
  }
  bool StatusIs(const char* s) const { return Battery.Status && *Battery.Status == s; }
  std::optional<std::string> Name() const {
    if (Battery.ModelName) return Battery.ModelName;
    if (Smbios && Smbios->DeviceName) return Smbios->DeviceName;
    return Battery.SupplyName;
  }
};

std::optional<std::uint16_t> ChemistryFromTechnology(const std::string& t) {
  if (t == "Li-ion") return 6;
  if (t == "Li-poly") return 8;
  if (t == "NiMH") return 5;
  if (t == "NiCd") return 4;
  if (t == "LiFe" || t == "LiMn") return 1;  // other lithium chemistries
  if (t == "Unknown") return 2;
  return std::nullopt;
}

const Rule<BatteryFacts> BatteryRules[] = {
    {"BatteryStatus", [](const BatteryFacts& f) -> WmiValue {
       if (f.StatusIs("Discharging")) {
         const auto level = f.Battery.CapacityLevel.value_or("");
         return Number(std::uint64_t{level == "Critical" ? 5u : level == "Low" ? 4u : 1u});
       }
       if (f.StatusIs("Charging")) return Number(std::uint64_t{6});
       if (f.StatusIs("Full")) return Number(std::uint64_t{3});
       if (f.StatusIs("Not charging")) return Number(std::uint64_t{11});  // partially charged, on AC
       return f.Battery.Status ? Number(std::uint64_t{2}) : WmiValue::Null();
     }},
    {"Caption", [](const BatteryFacts&) { return Text("Internal Battery"); }},
    {"Chemistry", [](const BatteryFacts& f) {
       if (f.Battery.Technology) {
         if (auto c = ChemistryFromTechnology(*f.Battery.Technology)) return Number(c);
       }
       return Number(f.Smbios && f.Smbios->Chemistry ? smbios::WmiBatteryChemistry(*f.Smbios->Chemistry)
                                                      : std::nullopt);
     }},
    {"CreationClassName", [](const BatteryFacts&) { return Text("Win32_Battery"); }},
    {"Description", [](const BatteryFacts&) { return Text("Internal Battery"); }},
    {"DesignCapacity", [](const BatteryFacts& f) {
       auto mwh = f.MilliwattHours(f.Battery.EnergyFullDesign, f.Battery.ChargeFullDesign);
       if (!mwh && f.Smbios && f.Smbios->DesignCapacityMwh) mwh = *f.Smbios->DesignCapacityMwh;
       return Number32(mwh);
     }},
    {"DesignVoltage", [](const BatteryFacts& f) {  // millivolts
       if (f.Battery.VoltageMinDesign) return Number(*f.Battery.VoltageMinDesign / 1000);
       return Number(f.Smbios ? f.Smbios->DesignVoltageMv : std::nullopt);
     }},
    {"DeviceID", [](const BatteryFacts& f) { return WmiValue::Of(f.Battery.SupplyName); }},
    {"EstimatedChargeRemaining", [](const BatteryFacts& f) {
       if (f.Battery.CapacityPercent) return Number(std::min<std::uint64_t>(*f.Battery.CapacityPercent, 100));
       if (f.Battery.EnergyNow && f.Battery.EnergyFull && *f.Battery.EnergyFull > 0) {
         return Number(std::min<std::uint64_t>(*f.Battery.EnergyNow * 100 / *f.Battery.EnergyFull, 100));
       }
       return WmiValue::Null();
     }},
    {"EstimatedRunTime", [](const BatteryFacts& f) {  // minutes, only while on battery
       if (!f.StatusIs("Discharging")) return WmiValue::Null();
       return Number32(f.Minutes(f.Battery.EnergyNow, f.Battery.ChargeNow));
     }},
    {"FullChargeCapacity", [](const BatteryFacts& f) {
       return Number32(f.MilliwattHours(f.Battery.EnergyFull, f.Battery.ChargeFull));
     }},
    {"Name", [](const BatteryFacts& f) { return Text(f.Name()); }},
    {"PowerManagementSupported", [](const BatteryFacts&) { return WmiValue::Of(false); }},
    {"SmartBatteryVersion", [](const BatteryFacts& f) { return Text(f.Smbios ? f.Smbios->SbdsVersion : std::nullopt); }},
    {"Status", [](const BatteryFacts&) { return Text("OK"); }},
    {"SystemCreationClassName", [](const BatteryFacts&) { return Text("Win32_ComputerSystem"); }},
    {"SystemName", [](const BatteryFacts& f) { return Text(f.Host->Name); }},
    {"TimeToFullCharge", [](const BatteryFacts& f) {  // minutes, only while charging
       if (!f.StatusIs("Charging")) return WmiValue::Null();
       const auto& b = f.Battery;
       Opt64 energyLeft, chargeLeft;
       if (b.EnergyFull && b.EnergyNow && *b.EnergyFull >= *b.EnergyNow) energyLeft = *b.EnergyFull - *b.EnergyNow;
       if (b.ChargeFull && b.ChargeNow && *b.ChargeFull >= *b.ChargeNow) chargeLeft = *b.ChargeFull - *b.ChargeNow;
       return Number32(f.Minutes(energyLeft, chargeLeft));
     }},
};

bool CollectBatteries(const SysRoot& root, const wmi::WmiClassSchema& schema,
                      std::vector<wmi::WmiInstance>& out) {
  const auto batteries = ReadBatteries(root);
  if (batteries.empty()) return true;
  const HostFacts host = ReadHost(root);
  std::vector<smbios::PortableBatteryInfo> portable;
  if (auto tables = smbios::ReadTables(root)) {
    portable = smbios::DecodeAll(*tables, 22, &smbios::DecodePortableBattery);
  }
  for (std::size_t i = 0; i < batteries.size(); ++i) {
    BatteryFacts f;
    f.Host = &host;
    f.Battery = batteries[i];
    if (i < portable.size()) f.Smbios = portable[i];
    out.push_back(Apply(schema, BatteryRules, f));
  }
  return true;
}

// Every property name a table sets, so tests can hold the tables to the schemas.
template <class Facts, std::size_t N>
std::vector<std::string_view> Names(const Rule<Facts> (&rules)[N]) {
  std::vector<std::string_view> names;
  for (const auto& r : rules) names.push_back(r.Name);
  return names;
}

}  // namespace

std::vector<SystemClassTable> SystemClassTables() {
  return {
      {"Win32_OperatingSystem", Names(OperatingSystemRules)},
      {"Win32_Process", Names(ProcessRules)},
      {"Win32_BIOS", Names(BiosRules)},
      {"Win32_BaseBoard", Names(BaseBoardRules)},
      {"Win32_Processor", Names(ProcessorRules)},
      {"Win32_CacheMemory", Names(CacheMemoryRules)},
      {"Win32_PhysicalMemory", Names(PhysicalMemoryRules)},
      {"Win32_PhysicalMemoryArray", Names(PhysicalMemoryArrayRules)},
      {"Win32_SystemSlot", Names(SystemSlotRules)},
      {"Win32_Battery", Names(BatteryRules)},
  };
}

void AddSystemCollectors(std::vector<CollectorEntry>& collectors) {
  collectors.push_back({"Win32_OperatingSystem", CollectOperatingSystem});
  collectors.push_back({"Win32_Process", CollectProcesses});
  collectors.push_back({"Win32_BIOS", CollectBios});
  collectors.push_back({"Win32_BaseBoard", CollectBaseBoard});
  collectors.push_back({"Win32_Processor", CollectProcessors});
  collectors.push_back({"Win32_CacheMemory", CollectCacheMemory});
  collectors.push_back({"Win32_PhysicalMemory", CollectPhysicalMemory});
  collectors.push_back({"Win32_PhysicalMemoryArray", CollectPhysicalMemoryArray});
  collectors.push_back({"Win32_SystemSlot", CollectSystemSlots});
  collectors.push_back({"Win32_Battery", CollectBatteries});
}

}  // namespace tallyvane::machine
