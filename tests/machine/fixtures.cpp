/*
 * Builds the files of three fixture machines inside a FixtureTree: text for /proc, /sys and /etc,
 * plus SMBIOS structures assembled with SmbiosBuilder and written as a raw DMI table with a
 * matching entry point. BuildDesktop and BuildLaptop call WriteKernel, WriteOsRelease and
 * WriteProcesses first and then add their memory, CPU and hardware files; BuildBareVm calls the
 * same three and then adds only meminfo and cpuinfo. Overlapping sources are kept in step, such as
 * the SMBIOS strings repeated in /sys/class/dmi/id and the laptop battery's SMBIOS figures
 * repeated in its power_supply files.
 */
#include "fixtures.h"

#include <sstream>

namespace tallyvane::machine::test_support {

// Builds one /proc/<pid>/stat line. f is indexed by the 1-based field number, so slots 0 to 2 stay
// unused because pid and comm are written directly, and every unset field stays "0". For
// StatLine(1, "systemd", 0, 1, ...) the line starts "1 (systemd) S 0 0 1 0".
std::string StatLine(int pid, const std::string& comm, int ppid, int session, unsigned long minflt,
                     unsigned long majflt, unsigned long utime, unsigned long stime, long priority, long nice,
                     long threads, unsigned long starttime, unsigned long vsize, long rss, unsigned policy) {
  // Fields 3 to 52 of proc(5); the numbers are the field positions.
  std::vector<std::string> f(53, "0");
  f[3] = "S";
  f[4] = std::to_string(ppid);
  f[6] = std::to_string(session);
  f[7] = "0";
  f[10] = std::to_string(minflt);
  f[12] = std::to_string(majflt);
  f[14] = std::to_string(utime);
  f[15] = std::to_string(stime);
  f[18] = std::to_string(priority);
  f[19] = std::to_string(nice);
  f[20] = std::to_string(threads);
  f[22] = std::to_string(starttime);
  f[23] = std::to_string(vsize);
  f[24] = std::to_string(rss);
  f[41] = std::to_string(policy);
  std::ostringstream out;
  // comm is wrapped in parentheses unchanged, so a name such as "my (odd) name" puts blanks and
  // nested parentheses inside the second field.
  out << pid << " (" << comm << ")";
  // Writes fields 3 to 52, fifty values, each after one blank, then ends the line.
  for (int i = 3; i <= 52; ++i) out << ' ' << f[static_cast<std::size_t>(i)];
  out << '\n';
  return out.str();
}

SmbiosBuilder DesktopSmbios() {
  // Structures are linked by handle: the populated socket lists caches 0x0700, 0x0701 and 0x0702,
  // each memory device starts with array handle 0x1000, and the unpopulated socket uses 0xFFFF for
  // all three cache links.
  SmbiosBuilder t;
  // BIOS: ISA, PCI, plug and play, flash, boot from CD, selectable boot; ACPI and USB
  // legacy; targeted content distribution and UEFI.
  t.Add(0, 0x0000).Str("American Megatrends Inc.").Str("1.20").Word(0xF000).Str("03/12/2019").Byte(0xFF)
      .Qword((1u << 4) | (1u << 7) | (1u << 9) | (1u << 11) | (1u << 15) | (1u << 16))
      .Byte(0x03).Byte(0x0C).Byte(5).Byte(13).Byte(0xFF).Byte(0xFF);
  t.Add(1, 0x0001).Str("Contoso").Str("Desk 9000").Str("1.0").Str("SYS-SERIAL-123").Zeros(16).Byte(6)
      .Str("SKU1").Str("Desk");
  // Board: hosting board (bit 0) and replaceable (bit 3).
  t.Add(2, 0x0002).Str("Contoso Boards").Str("B360-PRO").Str("Rev 1.02").Str("BOARD-SN-9").NoStr()
      .Byte(0x09).Str("Default").Word(0x0003).Byte(0x0A).Byte(0);
  // One populated socket (status 0x41: populated, enabled), Core i7 (0xC6), LGA1151 (0x32),
  // 1.0 V (0x8A), caches by handle.
  t.Add(4, 0x0400).Str("LGA1151").Byte(3).Byte(0xC6).Str("Intel(R) Corporation").Qword(0xBFEBFBFF000906EAull)
      .Str("Intel(R) Core(TM) i7-8700 CPU @ 3.20GHz").Byte(0x8A).Word(100).Word(4600).Word(3200)
      .Byte(0x41).Byte(0x32).Word(0x0700).Word(0x0701).Word(0x0702).Str("To Be Filled").NoStr().Str("PN-1")
      .Byte(6).Byte(6).Byte(12).Word(0x00FC).Word(0x00C6).Word(6).Word(6).Word(12);
  // An unpopulated second socket: not a processor.
  t.Add(4, 0x0401).Str("CPU2").Byte(3).Byte(0x02).NoStr().Qword(0).NoStr().Byte(0).Word(0).Word(0).Word(0)
      .Byte(0x00).Byte(0x32).Word(0xFFFF).Word(0xFFFF).Word(0xFFFF).NoStr().NoStr().NoStr()
      .Byte(0).Byte(0).Byte(0).Word(0).Word(0x0002).Word(0).Word(0).Word(0);
  // Caches: configuration = level-1 | enabled (0x80) | write back (1 << 8).
  t.Add(7, 0x0700).Str("L1 Cache").Word(0x0180).Word(384).Word(384).Word(0x0020).Word(0x0020).Byte(0)
      .Byte(0x04).Byte(0x05).Byte(0x07).Dword(384).Dword(384);
  // By the same rule as L1, configuration 0x0181 means level 2, and L3's 0x0182 means level 3.
  t.Add(7, 0x0701).Str("L2 Cache").Word(0x0181).Word(1536).Word(1536).Word(0x0020).Word(0x0020).Byte(0)
      .Byte(0x05).Byte(0x05).Byte(0x05).Dword(1536).Dword(1536);
  // L3 in 64 KB granules: 192 x 64 KB = 12 MB; the 32-bit size says the same.
  t.Add(7, 0x0702).Str("L3 Cache").Word(0x0182).Word(0x80C0).Word(0x80C0).Word(0x0020).Word(0x0020).Byte(0)
      .Byte(0x06).Byte(0x05).Byte(0x08).Dword(0x800000C0u).Dword(0x800000C0u);
  // Two PCI Express Gen 3 slots: x16 in use and x1 available; 3.3 V; PME, hot plug.
  t.Add(9, 0x0900).Str("PCIEX16_1").Byte(0xB6).Byte(0x0D).Byte(0x04).Byte(0x04).Word(1).Byte(0x04)
      .Byte(0x03).Word(0).Byte(1).Byte(0x00);
  t.Add(9, 0x0901).Str("PCIEX1_1").Byte(0xB2).Byte(0x08).Byte(0x03).Byte(0x03).Word(2).Byte(0x04)
      .Byte(0x01).Word(0).Byte(2).Byte(0x00);
  // System memory on the board, no ECC, 64 GB (in kilobytes), three sockets.
  t.Add(16, 0x1000).Byte(0x03).Byte(0x03).Byte(0x03).Dword(67108864).Word(0xFFFE).Word(3).Qword(0);
  // DIMM A1: 8 GB DDR4 (0x1A) DIMM (0x09), synchronous, 2666 MT/s.
  t.Add(17, 0x1100).Word(0x1000).Word(0xFFFE).Word(64).Word(64).Word(8192).Byte(0x09).Byte(0)
      .Str("DIMM_A1").Str("BANK 0").Byte(0x1A).Word(0x0080).Word(2666).Str("Kingston").Str("0A1B2C3D")
      .Str("AssetTagA").Str("KHX2666C16/8G   ").Byte(0x01).Dword(0).Word(2400).Word(1200).Word(1200).Word(1200);
  // DIMM B1: 16 GB given in the extended size (0x7FFF, then 16384 MB).
  t.Add(17, 0x1101).Word(0x1000).Word(0xFFFE).Word(64).Word(64).Word(0x7FFF).Byte(0x09).Byte(0)
      .Str("DIMM_B1").Str("BANK 1").Byte(0x1A).Word(0x0080).Word(2666).Str("Kingston").Str("0A1B2C3E")
      .Str("AssetTagB").Str("KHX2666C16/16G").Byte(0x02).Dword(16384).Word(2400).Word(1200).Word(1200)
      .Word(1200);
  // DIMM A2: an empty socket (size 0).
  t.Add(17, 0x1102).Word(0x1000).Word(0xFFFE).Word(0xFFFF).Word(0xFFFF).Word(0).Byte(0x09).Byte(0)
      .Str("DIMM_A2").Str("BANK 2").Byte(0x02).Word(0x0004).Word(0).Str("NO DIMM").Str("NO DIMM")
      .Str("NO DIMM").Str("NO DIMM").Byte(0).Dword(0).Word(0).Word(0).Word(0).Word(0);
  return t;
}

// Only types 0, 2, 16, 17 and 22 appear, so there are no system, processor or cache structures.
// The SODIMM names array 0x1000 and the flash module names array 0x1001.
SmbiosBuilder LaptopSmbios() {
  SmbiosBuilder t;
  t.Add(0, 0x0000).Str("Dell Inc.").Str("A21").Word(0xF000).Str("07/08/19").Byte(0xFF).Qword(1u << 7)
      .Byte(0x01).Byte(0x00).Byte(0xFF).Byte(0xFF).Byte(0xFF).Byte(0xFF);
  t.Add(2, 0x0002).Str("Dell Inc.").Str("0XYZ12").Str("A00").Str("/LAPTOP-SN/").NoStr().Byte(0x01)
      .NoStr().Word(0x0003).Byte(0x0A).Byte(0);
  // System memory (16 GB, two sockets) and a flash array (use 5) of one device.
  t.Add(16, 0x1000).Byte(0x03).Byte(0x03).Byte(0x03).Dword(16777216).Word(0xFFFE).Word(2);
  t.Add(16, 0x1001).Byte(0x03).Byte(0x05).Byte(0x03).Dword(2048).Word(0xFFFE).Word(1);
  // An 8 GB DDR3 (0x18) SODIMM (0x0D).
  t.Add(17, 0x1100).Word(0x1000).Word(0xFFFE).Word(64).Word(64).Word(8192).Byte(0x0D).Byte(0)
      .Str("ChannelA-DIMM0").Str("BANK 0").Byte(0x18).Word(0x0080).Word(1600).Str("Samsung").Str("1234ABCD")
      .NoStr().Str("M471B1G73QH0-YK0").Byte(0x01).Dword(0).Word(1600);
  // A 1 MB flash module (size in kilobytes: bit 15 set, 1024), chip form factor.
  t.Add(17, 0x1101).Word(0x1001).Word(0xFFFE).Word(8).Word(8).Word(0x8400).Byte(0x05).Byte(0)
      .Str("SPI Flash").NoStr().Byte(0x09).Word(0x1000).Word(0).Str("Winbond").NoStr()
      .NoStr().NoStr().Byte(0).Dword(0).Word(0);
  // Portable battery: 4200 x 10 mWh, 11.4 V, smart battery 1.1, chemistry left to SBDS.
  t.Add(22, 0x1600).Str("Rear").Str("LGC").NoStr().NoStr().Str("DELL 1C75X31").Byte(0x02).Word(4200)
      .Word(11400).Str("1.1").Byte(0xFF).Word(0x1234).Word(0x4A21).Str("LION").Byte(10).Dword(0);
  return t;
}

// Each value is newline-terminated, and only arch and hostname differ between machines.
void WriteKernel(const FixtureTree& tree, const std::string& arch, const std::string& host) {
  tree.Write("/proc/sys/kernel/ostype", "Linux\n");
  tree.Write("/proc/sys/kernel/osrelease", "6.1.0-18-amd64\n");
  tree.Write("/proc/sys/kernel/version", "#1 SMP PREEMPT_DYNAMIC Debian 6.1.76-1 (2024-02-01)\n");
  tree.Write("/proc/sys/kernel/hostname", host + "\n");
  tree.Write("/proc/sys/kernel/arch", arch + "\n");
  tree.Write("/proc/sys/kernel/pid_max", "4194304\n");
}

void WriteOsRelease(const FixtureTree& tree) {
  tree.Write("/etc/os-release",
             "PRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n"
             "NAME=\"Debian GNU/Linux\"\nVERSION_ID=\"12\"\nVERSION=\"12 (bookworm)\"\nID=debian\n");
}

// btime here equals kBootTime in fixtures.h; change both together.
void WriteProcesses(const FixtureTree& tree) {
  tree.Write("/proc/stat", "cpu  1 2 3 4 5 6 7 0 0 0\nbtime 1700000000\nprocesses 1000\n");
  tree.Write("/proc/loadavg", "1.50 1.00 0.50 2/300 12345\n");
  // init: everything readable; 250 ticks after boot, 150 user and 250 system ticks.
  tree.Write("/proc/1/stat", StatLine(1, "systemd", 0, 1, 5000, 100, 150, 250, 20, 0, 1, 250, 174000000, 3000, 0));
  tree.Write("/proc/1/status",
             "Name:\tsystemd\nVmPeak:\t  170000 kB\nVmSize:\t  169922 kB\nVmHWM:\t   13000 kB\n"
             "VmRSS:\t   12000 kB\nRssAnon:\t    4000 kB\nVmSwap:\t       8 kB\nThreads:\t1\n");
  // The explicit length keeps the embedded NULs: "/sbin/init" plus NUL is 11 bytes and "splash"
  // plus NUL is 7 more, giving 18. Without it the string would stop at the first NUL.
  tree.Write("/proc/1/cmdline", std::string("/sbin/init\0splash\0", 18));
  tree.Link("/proc/1/exe", "/usr/lib/systemd/systemd");
  // Three empty regular files stand for descriptors 0 to 2.
  tree.Write("/proc/1/fd/0", "");
  tree.Write("/proc/1/fd/1", "");
  tree.Write("/proc/1/fd/2", "");
  tree.Write("/proc/1/io", "rchar: 1000\nwchar: 2000\nsyscr: 30\nsyscw: 40\nread_bytes: 0\nwrite_bytes: 0\n");
  // A kernel thread: no command line, no program file.
  tree.Write("/proc/2/stat", StatLine(2, "kthreadd", 0, 0, 0, 0, 0, 3, 20, 0, 1, 1, 0, 0, 0));
  tree.Write("/proc/2/status", "Name:\tkthreadd\nThreads:\t1\n");
  tree.Write("/proc/2/cmdline", "");
  // Another user's process: a name with blanks and parentheses, niced, real-time; its
  // program file, descriptors and I/O are hidden from us.
  tree.Write("/proc/42/stat",
             StatLine(42, "my (odd) name", 1, 42, 10, 0, 5, 5, -51, 5, 4, 1000, 2000000, 100, 1));
  tree.Write("/proc/42/status", "Name:\tmy (odd) name\nVmRSS:\t     400 kB\n");
  // 14 bytes: "worker" and "--fast", 6 characters each, plus a NUL after each.
  tree.Write("/proc/42/cmdline", std::string("worker\0--fast\0", 14));
  // A process that ended between the listing and the read: only its folder is left.
  tree.Mkdir("/proc/77");
}

namespace {

// Writes one logical CPU's topology, cpufreq and cache folders. Cache i becomes cache/index<i>, so
// the order of caches sets the index numbers, and ways and line size are fixed at 8 and 64 for
// each one. cpufreq values are in kHz, so 4600000 is 4.6 GHz, matching the 4600 and 3200 in the
// desktop's processor structure.
void WriteCpuSysfs(const FixtureTree& tree, int cpu, int package, int core, const std::vector<std::string>& caches) {
  const std::string dir = "/sys/devices/system/cpu/cpu" + std::to_string(cpu) + "/";
  tree.Write(dir + "topology/physical_package_id", std::to_string(package) + "\n");
  tree.Write(dir + "topology/core_id", std::to_string(core) + "\n");
  tree.Write(dir + "cpufreq/cpuinfo_max_freq", "4600000\n");
  tree.Write(dir + "cpufreq/scaling_cur_freq", "3200000\n");
  // Each cache: "level type size shared-list".
  for (std::size_t i = 0; i < caches.size(); ++i) {
    std::istringstream fields(caches[i]);
    std::string level, type, size, shared;
    // Splits on whitespace; a missing field leaves its string empty, so its file holds just a
    // newline.
    fields >> level >> type >> size >> shared;
    const std::string c = dir + "cache/index" + std::to_string(i) + "/";
    tree.Write(c + "level", level + "\n");
    tree.Write(c + "type", type + "\n");
    tree.Write(c + "size", size + "\n");
    tree.Write(c + "shared_cpu_list", shared + "\n");
    tree.Write(c + "ways_of_associativity", "8\n");
    tree.Write(c + "coherency_line_size", "64\n");
  }
}

// Emits n processor blocks separated by blank lines, all with physical id 0. Core id is i / 2, so
// for n = 4 the cores are 0, 0, 1, 1, matching core = cpu / 2 in BuildDesktop.
std::string IntelCpuinfo(int n) {
  std::string out;
  for (int i = 0; i < n; ++i) {
    out += "processor\t: " + std::to_string(i) +
           "\nvendor_id\t: GenuineIntel\ncpu family\t: 6\nmodel\t\t: 158\n"
           "model name\t: Intel(R) Core(TM) i7-8700 CPU @ 3.20GHz\nstepping\t: 10\ncpu MHz\t\t: 3192.000\n"
           "cache size\t: 12288 KB\n"
           "physical id\t: 0\ncore id\t\t: " + std::to_string(i / 2) +
           "\ncpu cores\t: 2\nflags\t\t: fpu vme lm nx sse\n\n";
  }
  return out;
}

}  // namespace

void BuildDesktop(const FixtureTree& tree) {
  WriteKernel(tree, "x86_64", "desk01");
  WriteOsRelease(tree);
  WriteProcesses(tree);
  tree.Write("/proc/meminfo",
             "MemTotal:       32768000 kB\nMemFree:         1000000 kB\nMemAvailable:   20000000 kB\n"
             "SwapTotal:       2097148 kB\nSwapFree:        2000000 kB\n");
  tree.Write("/proc/cpuinfo", IntelCpuinfo(4));
  tree.Write("/sys/devices/system/cpu/online", "0-3\n");
  for (int cpu = 0; cpu < 4; ++cpu) {
    // CPUs 0 and 1 share their L1 and L2 caches, as do CPUs 2 and 3, giving shared lists "0-1" and
    // "2-3"; L3 is shared by all four.
    const std::string pair = cpu < 2 ? "0-1" : "2-3";
    WriteCpuSysfs(tree, cpu, 0, cpu / 2,
                  {"1 Data 32K " + pair, "1 Instruction 32K " + pair, "2 Unified 256K " + pair,
                   "3 Unified 8192K 0-3"});
  }
  const auto smbios = DesktopSmbios();
  // The table is built once, so the bytes written and the length given to the entry point come
  // from the same value.
  const auto table = smbios.Table();
  tree.WriteBytes("/sys/firmware/dmi/tables/DMI", table);
  // EntryPoint3 takes version 3.2 and only the table length, while the laptop's EntryPoint2 also
  // takes the structure count from Count().
  tree.WriteBytes("/sys/firmware/dmi/tables/smbios_entry_point",
                  SmbiosBuilder::EntryPoint3(3, 2, static_cast<std::uint32_t>(table.size())));
  // These repeat the BIOS and board strings of the SMBIOS table, so both sources agree.
  tree.Write("/sys/class/dmi/id/bios_vendor", "American Megatrends Inc.\n");
  tree.Write("/sys/class/dmi/id/bios_version", "1.20\n");
  tree.Write("/sys/class/dmi/id/bios_date", "03/12/2019\n");
  tree.Write("/sys/class/dmi/id/board_vendor", "Contoso Boards\n");
  tree.Write("/sys/class/dmi/id/board_name", "B360-PRO\n");
  tree.Write("/sys/class/dmi/id/board_version", "Rev 1.02\n");
}

// Two logical CPUs, each on its own core (core = cpu), with private L1 and L2 caches and an L3
// shared as "0-1". The cpuinfo blocks have no core id, cpu cores or cpu MHz lines.
void BuildLaptop(const FixtureTree& tree) {
  WriteKernel(tree, "x86_64", "lap01");
  WriteOsRelease(tree);
  WriteProcesses(tree);
  tree.Write("/proc/meminfo", "MemTotal:        8000000 kB\nMemFree:          500000 kB\nMemAvailable:    4000000 kB\n"
                              "SwapTotal:             0 kB\nSwapFree:              0 kB\n");
  std::string cpuinfo;
  for (int i = 0; i < 2; ++i) {
    cpuinfo += "processor\t: " + std::to_string(i) +
               "\nvendor_id\t: AuthenticAMD\ncpu family\t: 23\nmodel\t\t: 104\n"
               "model name\t: AMD Ryzen 5 4500U with Radeon Graphics\nstepping\t: 1\ncache size\t: 512 KB\n"
               "physical id\t: 0\nflags\t\t: fpu lm nx\n\n";
  }
  tree.Write("/proc/cpuinfo", cpuinfo);
  tree.Write("/sys/devices/system/cpu/online", "0-1\n");
  for (int cpu = 0; cpu < 2; ++cpu) {
    const std::string self = std::to_string(cpu);
    WriteCpuSysfs(tree, cpu, 0, cpu,
                  {"1 Data 32K " + self, "1 Instruction 32K " + self, "2 Unified 256K " + self,
                   "3 Unified 4096K 0-1"});
  }
  const auto smbios = LaptopSmbios();
  const auto table = smbios.Table();
  tree.WriteBytes("/sys/firmware/dmi/tables/DMI", table);
  // Passes version 2.7 with the table length and structure count, both cast to 16 bits.
  tree.WriteBytes("/sys/firmware/dmi/tables/smbios_entry_point",
                  SmbiosBuilder::EntryPoint2(2, 7, static_cast<std::uint16_t>(table.size()),
                                             static_cast<std::uint16_t>(smbios.Count())));
  const std::string bat = "/sys/class/power_supply/BAT0/";
  tree.Write(bat + "type", "Battery\n");
  tree.Write(bat + "status", "Discharging\n");
  tree.Write(bat + "technology", "Li-ion\n");
  tree.Write(bat + "model_name", "DELL 1C75X31\n");
  tree.Write(bat + "manufacturer", "LGC\n");
  // The charge figures agree: energy_now 33600000 over energy_full 42000000 is 0.8, which is the
  // capacity of 80, and energy_now over power_now is 4.
  tree.Write(bat + "capacity", "80\n");
  tree.Write(bat + "capacity_level", "Normal\n");
  tree.Write(bat + "energy_now", "33600000\n");
  // In µWh, 42000000 equals the SMBIOS battery's 4200 × 10 mWh, and voltage_min_design 11400000 µV
  // equals its 11400 mV.
  tree.Write(bat + "energy_full", "42000000\n");
  tree.Write(bat + "energy_full_design", "45600000\n");
  tree.Write(bat + "power_now", "8400000\n");
  tree.Write(bat + "voltage_min_design", "11400000\n");
  tree.Write("/sys/class/power_supply/AC/type", "Mains\n");
  // Mains offline matches the Discharging status above.
  tree.Write("/sys/class/power_supply/AC/online", "0\n");
  tree.Write("/sys/class/power_supply/hidpp_battery_0/type", "Battery\n");
  // Scope Device marks this battery as belonging to an attached device, giving a second Battery
  // entry that is not the machine's own.
  tree.Write("/sys/class/power_supply/hidpp_battery_0/scope", "Device\n");
  tree.Write("/sys/class/power_supply/hidpp_battery_0/capacity", "55\n");
}

// Writes only /proc and /etc files: no sysfs CPU folders, DMI tables or power supplies. Its
// meminfo has no MemAvailable, and its cpuinfo blocks have no vendor_id, model name or physical id
// lines.
void BuildBareVm(const FixtureTree& tree) {
  WriteKernel(tree, "aarch64", "vm01");
  WriteOsRelease(tree);
  WriteProcesses(tree);
  tree.Write("/proc/meminfo", "MemTotal:        2000000 kB\nMemFree:         1500000 kB\n"
                              "SwapTotal:             0 kB\nSwapFree:              0 kB\n");
  tree.Write("/proc/cpuinfo",
             "processor\t: 0\nBogoMIPS\t: 50.00\nFeatures\t: fp asimd\nCPU implementer\t: 0x41\n"
             "CPU architecture: 8\nCPU part\t: 0xd0c\n\n"
             "processor\t: 1\nBogoMIPS\t: 50.00\nFeatures\t: fp asimd\nCPU implementer\t: 0x41\n"
             "CPU architecture: 8\nCPU part\t: 0xd0c\n\n");
}

}  // namespace tallyvane::machine::test_support
