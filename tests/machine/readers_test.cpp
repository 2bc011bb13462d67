#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "fixture_tree.h"
#include "fixtures.h"
#include "foundation/text.h"
#include "platform/linux/cpu.h"
#include "platform/linux/machine_provider.h"
#include "platform/linux/mapping.h"
#include "platform/linux/os.h"
#include "platform/linux/power.h"
#include "platform/wmi/wmi.h"

namespace tallyvane::machine {
namespace {

class TimeZone {
 public:
  explicit TimeZone(const char* zone) {
    if (const char* old = std::getenv("TZ")) saved_ = old;
    ::setenv("TZ", zone, 1);
    ::tzset();
  }
  ~TimeZone() {
    if (saved_) ::setenv("TZ", saved_->c_str(), 1);
    else ::unsetenv("TZ");
    ::tzset();
  }

 private:
  std::optional<std::string> saved_;
};

TEST(CimDates, LocalTimeWithTheOffsetInMinutes) {
  {
    TimeZone utc("UTC0");
    EXPECT_EQ(CimDateTime(1700000000, 250000), "20231114221320.250000+000");
    EXPECT_EQ(LocalUtcOffsetMinutes(1700000000), 0);
  }
  {
    TimeZone east("IST-5:30");
    EXPECT_EQ(CimDateTime(1700000000), "20231115034320.000000+330");
  }
  {
    TimeZone west("EST5");
    EXPECT_EQ(CimDateTime(1700000000), "20231114171320.000000-300");
    EXPECT_EQ(LocalUtcOffsetMinutes(1700000000), -300);
  }
}

TEST(CimDates, FirmwareDates) {
  EXPECT_EQ(CimDateFromFirmwareDate("03/12/2019"), "20190312000000.000000+000");
  EXPECT_EQ(CimDateFromFirmwareDate("07/08/19"), "20190708000000.000000+000");
  EXPECT_EQ(CimDateFromFirmwareDate("11/30/98"), "19981130000000.000000+000");
  EXPECT_EQ(CimDateFromFirmwareDate("13/01/2019"), std::nullopt);
  EXPECT_EQ(CimDateFromFirmwareDate("2019-03-12"), std::nullopt);
  EXPECT_EQ(CimDateFromFirmwareDate(""), std::nullopt);
}

TEST(Readers, OsReleaseQuotesAndComments) {
  const auto os = ParseOsRelease("# comment\nNAME=\"Debian GNU/Linux\"\nID=debian\nX='single \"q\"'\n"
                                 "ESC=\"a \\\"b\\\" c\"\nBROKEN\n");
  EXPECT_EQ(os.Get("NAME"), "Debian GNU/Linux");
  EXPECT_EQ(os.Get("ID"), "debian");
  EXPECT_EQ(os.Get("X"), "single \"q\"");
  EXPECT_EQ(os.Get("ESC"), "a \"b\" c");
  EXPECT_EQ(os.Get("BROKEN"), std::nullopt);
}

TEST(Readers, MeminfoAndBootTime) {
  const auto m = ParseMeminfo("MemTotal:       16318712 kB\nHugePages_Total:       0\nbad line\n");
  EXPECT_EQ(m.at("MemTotal"), 16318712u);
  EXPECT_EQ(m.at("HugePages_Total"), 0u);
  EXPECT_EQ(ParseBootTime("cpu 1 2\nbtime 1700000000\n"), 1700000000);
  EXPECT_EQ(ParseBootTime("cpu 1 2\n"), std::nullopt);
}

TEST(Readers, TheCacheCpuinfoNames) {
  struct Case {
    const char* What;
    std::string Block;  // one /proc/cpuinfo block
    int Cores;          // the kernel's core count of the package
    std::optional<int> Level;
    std::uint64_t SizeKb;
  };
  const std::string intel = "processor\t: 0\nvendor_id\t: GenuineIntel\ncpu family\t: 6\n";
  const std::string amd = "processor\t: 0\nvendor_id\t: AuthenticAMD\ncpu family\t: 25\nmodel\t\t: 1\n";
  const Case cases[] = {
      {"Intel with an L3: the package's whole L3", intel + "model\t\t: 158\ncache size\t: 12288 KB\n", 6, 3, 12288},
      {"Core 2: its L2 is the last level", intel + "model\t\t: 23\ncache size\t: 6144 KB\n", 2, 2, 6144},
      {"Xeon 7400 has an L3", intel + "model\t\t: 29\ncache size\t: 16384 KB\n", 6, 3, 16384},
      {"Goldmont Atom: L2 only", intel + "model\t\t: 92\ncache size\t: 1024 KB\n", 4, 2, 1024},
      {"Pentium 4", "processor\t: 0\nvendor_id\t: GenuineIntel\ncpu family\t: 15\nmodel\t\t: 4\n"
                    "cache size\t: 2048 KB\n", 1, 2, 2048},
      {"AMD: one core's L2 for each core", amd + "cache size\t: 512 KB\n", 8, 2, 4096},
      {"AMD without the kernel's cores: cpuinfo's", amd + "cache size\t: 1024 KB\ncpu cores\t: 4\n", 0, 2, 4096},
      {"Hygon", "processor\t: 0\nvendor_id\t: HygonGenuine\ncache size\t: 512 KB\n", 2, 2, 1024},
      {"another maker: unknown level", "processor\t: 0\nvendor_id\t: CentaurHauls\ncache size\t: 1024 KB\n", 2,
       std::nullopt, 0},
      {"no cache size", amd, 2, std::nullopt, 0},
      {"not a size", amd + "cache size\t: large\n", 2, std::nullopt, 0},
      {"Intel without its model", intel + "cache size\t: 12288 KB\n", 2, std::nullopt, 0},
  };
  for (const Case& c : cases) {
    const auto entries = ParseCpuInfo(c.Block);
    ASSERT_EQ(entries.size(), 1u) << c.What;
    CpuPackage package;
    package.CoreCount = c.Cores;
    package.Info = &entries[0];
    const auto named = CacheFromCpuInfo(package);
    EXPECT_EQ(named ? std::optional<int>(named->Level) : std::nullopt, c.Level) << c.What;
    if (named && c.Level) {
      EXPECT_EQ(named->SizeKb, c.SizeKb) << c.What;
    }
  }
}

TEST(Readers, CpuListsAndCpuinfo) {
  EXPECT_EQ(ParseCpuList("0-3,6,8-9\n"), (std::vector<int>{0, 1, 2, 3, 6, 8, 9}));
  EXPECT_TRUE(ParseCpuList("").empty());
  const auto cpus = ParseCpuInfo("processor\t: 0\nvendor_id\t: GenuineIntel\n\nprocessor\t: 1\nvendor_id\t: X\n");
  ASSERT_EQ(cpus.size(), 2u);
  EXPECT_EQ(cpus[1].Processor, 1);
  EXPECT_EQ(cpus[1].Get("vendor_id"), "X");
}

TEST(Readers, PackagesCountEachSharedCacheOnce) {
  test_support::FixtureTree tree;
  test_support::BuildDesktop(tree);
  const SysRoot root(tree.Root());
  const auto cpuinfo = ParseCpuInfo(*root.ReadFile("/proc/cpuinfo"));
  const auto packages = GroupPackages(ReadLogicalCpus(root), cpuinfo);
  ASSERT_EQ(packages.size(), 1u);
  EXPECT_EQ(packages[0].Cpus.size(), 4u);
  EXPECT_EQ(packages[0].CoreCount, 2);
  EXPECT_EQ(packages[0].CacheSizeKb(1), 128u);   // two cores x (32K data + 32K instruction)
  EXPECT_EQ(packages[0].CacheSizeKb(2), 512u);   // two cores x 256K
  EXPECT_EQ(packages[0].CacheSizeKb(3), 8192u);  // one shared cache
  ASSERT_NE(packages[0].Info, nullptr);
  EXPECT_EQ(packages[0].Info->Processor, 0);
}

TEST(Readers, ProcessStatWithAnAwkwardName) {
  const auto line = test_support::StatLine(42, "a) (b c", 7, 42, 1, 2, 3, 4, 20, -5, 9, 100, 4096, 10, 2);
  const auto p = ParseProcessStat(line);
  ASSERT_TRUE(p);
  EXPECT_EQ(p->Pid, 42);
  EXPECT_EQ(p->Comm, "a) (b c");
  EXPECT_EQ(p->ParentPid, 7);
  EXPECT_EQ(p->Nice, -5);
  EXPECT_EQ(p->Threads, 9);
  EXPECT_EQ(p->StartTicks, 100u);
  EXPECT_EQ(p->Policy, 2u);
  EXPECT_FALSE(ParseProcessStat("42 (short) S 1 2"));
  EXPECT_FALSE(ParseProcessStat("garbage"));
}

TEST(Readers, ProcessesSkipTheGoneAndLeaveHiddenFieldsEmpty) {
  test_support::FixtureTree tree;
  test_support::BuildDesktop(tree);
  const auto processes = ReadProcesses(SysRoot(tree.Root()));
  ASSERT_EQ(processes.size(), 3u);  // 77 vanished
  EXPECT_EQ(processes[0].Pid, 1);
  EXPECT_EQ(processes[0].CommandLine, "/sbin/init splash");
  EXPECT_EQ(processes[0].ExecutablePath, "/usr/lib/systemd/systemd");
  EXPECT_EQ(processes[0].HandleCount, 3u);
  EXPECT_EQ(processes[0].ReadChars, 1000u);
  EXPECT_EQ(processes[1].CommandLine, std::nullopt);  // kernel thread
  EXPECT_EQ(processes[2].Pid, 42);
  EXPECT_EQ(processes[2].ExecutablePath, std::nullopt);
  EXPECT_EQ(processes[2].HandleCount, std::nullopt);
  EXPECT_EQ(processes[2].ReadChars, std::nullopt);
  EXPECT_EQ(processes[2].CommandLine, "worker --fast");
}

// Field 9 of the stat line (the task flags) set to `flags`.
std::string WithFlags(const std::string& statLine, const std::string& flags) {
  const auto close = statLine.rfind(')');
  std::size_t pos = close + 1;
  for (int field = 3; field <= 9; ++field) pos = statLine.find(' ', pos) + 1;  // start of field 9
  const auto end = statLine.find(' ', pos);
  return statLine.substr(0, pos) + flags + statLine.substr(end);
}

TEST(Readers, KernelThreadsAreToldByTheirFlags) {
  const auto line = test_support::StatLine(2, "kthreadd", 0, 0, 0, 0, 0, 3, 20, 0, 1, 1, 0, 0, 0);
  const auto kernel = ParseProcessStat(WithFlags(line, "2129984"));  // 0x208040: PF_KTHREAD among others
  ASSERT_TRUE(kernel);
  EXPECT_TRUE(kernel->KernelThread);
  EXPECT_EQ(kernel->StartTicks, 1u);
  const auto user = ParseProcessStat(WithFlags(line, "4194560"));  // 0x400100: no PF_KTHREAD
  ASSERT_TRUE(user);
  EXPECT_FALSE(user->KernelThread);
}

// Enough processes for several readers: each keeps its own values, in process-number order,
// and files longer than one read buffer (or exactly as long) come whole.
TEST(Readers, ManyProcessesKeepTheirOrderAndTheirOwnValues) {
  test_support::FixtureTree tree;
  constexpr int Count = 300;
  for (int pid = 1; pid <= Count; ++pid) {
    const std::string dir = "/proc/" + std::to_string(pid * 7) + "/";
    tree.Write(dir + "stat", test_support::StatLine(pid * 7, "p" + std::to_string(pid), pid, 0, 0, 0, 0, 0, 20, 0, 1,
                                               static_cast<unsigned long>(pid), 0, 0, 0));
    tree.Write(dir + "status", "Name:\tp\nVmRSS:\t" + std::to_string(pid * 4) + " kB\n");
    std::string cmdline = "prog" + std::to_string(pid) + std::string(1, '\0') + "--arg";
    if (pid % 50 == 0) cmdline += std::string(1, '\0') + std::string(10000 + static_cast<std::size_t>(pid), 'x');
    tree.Write(dir + "cmdline", cmdline + std::string(1, '\0'));
    tree.Mkdir(dir + "fd");
    for (int fd = 0; fd < pid % 5; ++fd) tree.Write(dir + "fd/" + std::to_string(fd), "");
    tree.Write(dir + "io", "rchar: " + std::to_string(pid * 11) + "\nwchar: 1\nsyscr: 2\nsyscw: 3\n");
  }
  // A status file of exactly one read buffer, then nothing: the last line still counts.
  std::string status = "Name:\tp\n";
  const std::string last = "VmSwap:\t12 kB\n";
  status += std::string(4096 - status.size() - last.size() - 1, 'y') + "\n" + last;
  ASSERT_EQ(status.size(), 4096u);
  tree.Write("/proc/" + std::to_string(100 * 7) + "/status", status);

  const auto processes = ReadProcesses(SysRoot(tree.Root()));
  ASSERT_EQ(processes.size(), static_cast<std::size_t>(Count));
  for (int pid = 1; pid <= Count; ++pid) {
    const ProcessInfo& p = processes[static_cast<std::size_t>(pid - 1)];
    ASSERT_EQ(p.Pid, pid * 7);
    EXPECT_EQ(p.ParentPid, pid);
    EXPECT_EQ(p.StartTicks, static_cast<std::uint64_t>(pid));
    std::string expected = "prog" + std::to_string(pid) + " --arg";
    if (pid % 50 == 0) expected += " " + std::string(10000 + static_cast<std::size_t>(pid), 'x');
    EXPECT_EQ(p.CommandLine, expected) << pid;
    EXPECT_EQ(p.HandleCount, static_cast<std::uint64_t>(pid % 5)) << pid;
    EXPECT_EQ(p.ReadChars, static_cast<std::uint64_t>(pid * 11)) << pid;
    if (pid == 100) {
      EXPECT_EQ(p.VmSwapKb, 12u);
      EXPECT_EQ(p.VmRssKb, std::nullopt);
    } else {
      EXPECT_EQ(p.VmRssKb, static_cast<std::uint64_t>(pid * 4)) << pid;
    }
  }
}

// This process read live agrees with its files read one by one.
TEST(Readers, LiveProcessMatchesItsFiles) {
  const SysRoot root("/");
  const auto self = ReadProcess(root, ::getpid());
  ASSERT_TRUE(self);
  EXPECT_FALSE(self->KernelThread);
  EXPECT_EQ(self->ExecutablePath, root.ReadLink("/proc/self/exe"));
  auto cmdline = root.ReadFile("/proc/self/cmdline");
  ASSERT_TRUE(cmdline);
  while (!cmdline->empty() && cmdline->back() == '\0') cmdline->pop_back();
  std::replace(cmdline->begin(), cmdline->end(), '\0', ' ');
  EXPECT_EQ(self->CommandLine, *cmdline);
  ASSERT_TRUE(self->HandleCount);
  EXPECT_GE(*self->HandleCount, 3u);
  EXPECT_FALSE(ReadProcess(root, 0));
}

// The live /proc while children come and go: every pass completes and finds this process.
TEST(Readers, LiveProcessListSurvivesProcessesThatExitMidRead) {
  std::atomic<bool> stop{false};
  std::thread churn([&] {
    while (!stop) {
      const pid_t child = ::fork();
      if (child == 0) ::_exit(0);
      if (child > 0) ::waitpid(child, nullptr, 0);
    }
  });
  const SysRoot root("/");
  for (int pass = 0; pass < 4; ++pass) {
    const auto processes = ReadProcesses(root);
    const bool self = std::any_of(processes.begin(), processes.end(),
                                  [](const ProcessInfo& p) { return p.Pid == ::getpid(); });
    EXPECT_TRUE(self) << pass;
  }
  stop = true;
  churn.join();
}

// ---- Command lines are kept to the longest the classes' platform allows.

constexpr std::size_t Cap = wmi::MaxCommandLineCharacters;

// Characters as the cap counts them: a UTF-8 sequence, or a byte that is none, is one.
std::size_t CharactersOf(std::string_view text) {
  std::size_t count = 0;
  for (std::size_t i = 0; i < text.size(); ++count) i += std::max<std::size_t>(1, Utf8SequenceLength(text, i));
  return count;
}

struct CommandLineCase {
  const char* name;
  std::string cmdline;  // the cmdline file's bytes
  bool more;            // the file goes on beyond them
  std::string expected;
  bool cut;
};

TEST(CommandLines, AreCutAfterTheLongestCountInCharactersNeverInsideOne) {
  const std::string a(Cap - 1, 'a');
  const std::string euro = "\xE2\x82\xAC";  // one character, three bytes
  const std::vector<CommandLineCase> cases{
      {"short, arguments joined", std::string("ls\0-l\0\0", 8), false, "ls -l", false},
      {"exactly the longest, with its ending NULs", a + "b" + std::string(3, '\0'), false, a + "b", false},
      {"one character more", a + "bc", false, a + "b", true},
      {"an empty argument inside is one blank", a + std::string(1, '\0') + "x", false, a + " ", true},
      {"a multibyte character as the last one kept", a + euro + euro, false, a + euro, true},
      {"a multibyte character right after the last one kept", a + "b" + euro, false, a + "b", true},
      {"a byte that begins no sequence is one character", a + "\xE2\x82" + "b", false, a + "\xE2", true},
      {"read to the limit: the rest is cut whatever it is", a + "b", true, a + "b", true},
      {"read to the limit, ending in NULs: blanks, and cut", a + std::string(1, '\0'), true, a + " ", true},
  };
  for (const CommandLineCase& c : cases) {
    SCOPED_TRACE(c.name);
    ProcessInfo p;
    SetCommandLine(p, c.cmdline, c.more);
    ASSERT_TRUE(p.CommandLine);
    EXPECT_EQ(p.CommandLine->size(), c.expected.size());
    EXPECT_TRUE(*p.CommandLine == c.expected);
    EXPECT_LE(CharactersOf(*p.CommandLine), Cap);
    EXPECT_EQ(p.CommandLineCut, c.cut);
  }
  ProcessInfo nothing;
  SetCommandLine(nothing, std::string(4, '\0'), false);
  EXPECT_EQ(nothing.CommandLine, std::nullopt);
  EXPECT_FALSE(nothing.CommandLineCut);
}

// A process of ours whose argument list is far longer than the cap, with a three-byte
// character where the cap falls: read live, its command line is cut there, whole
// characters only.
TEST(CommandLines, ALiveProcessWithAHugeArgumentListIsReadCut) {
  const std::string euro = "\xE2\x82\xAC";
  std::string argument;
  for (int i = 0; i < 40000; ++i) argument += euro;  // 120,000 bytes
  int input[2];
  ASSERT_EQ(::pipe2(input, O_CLOEXEC), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, input[0], 0);
  // `read` is built into the shell, so the shell itself waits, with its arguments.
  std::vector<std::string> words{"/bin/sh", "-c", "read line", "sh", argument};
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  pid_t child = -1;
  ASSERT_EQ(::posix_spawn(&child, "/bin/sh", &actions, nullptr, argv.data(), environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  ::close(input[0]);

  const std::string prefix = "/bin/sh -c read line sh ";
  std::optional<ProcessInfo> p;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  do {
    p = ReadProcess(SysRoot("/"), child);
    if (p && p->CommandLine && p->CommandLine->starts_with(prefix)) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  } while (std::chrono::steady_clock::now() < deadline);
  ::close(input[1]);  // the shell's read ends, and so does the shell
  ::waitpid(child, nullptr, 0);

  ASSERT_TRUE(p && p->CommandLine);
  std::string expected = prefix;
  for (std::size_t i = prefix.size(); i < Cap; ++i) expected += euro;
  EXPECT_TRUE(*p->CommandLine == expected) << p->CommandLine->size() << " bytes";
  EXPECT_TRUE(IsValidUtf8(*p->CommandLine));
  EXPECT_TRUE(p->CommandLineCut);
}

// The provider counts the command lines it cut and tells each count once.
TEST(CommandLines, TheProviderTellsHowManyItCutOnce) {
  test_support::FixtureTree tree;
  test_support::WriteProcesses(tree);
  tree.Write("/proc/1/cmdline", "/sbin/init" + std::string(1, '\0') + std::string(200000, 'x') + std::string(1, '\0'));
  tree.Write("/proc/42/cmdline", std::string(Cap + 1, 'w'));
  tree.Write("/proc/43/stat", test_support::StatLine(43, "fits", 1, 43, 0, 0, 0, 0, 20, 0, 1, 5, 0, 0, 0));
  tree.Write("/proc/43/cmdline", std::string(Cap, 'f') + std::string(1, '\0'));
  MachineWmiProvider provider{SysRoot(tree.Root())};
  const wmi::WmiClassSchema& schema = *wmi::FindWmiClassSchema("Win32_Process");
  const int column = schema.IndexOf("CommandLine");
  ASSERT_GE(column, 0);
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    std::vector<wmi::WmiInstance> instances;
    ASSERT_TRUE(provider.Enumerate(schema, instances));
    ASSERT_EQ(instances.size(), 4u);  // 1, 2 (kernel), 42, 43
    std::vector<std::string> lines;
    for (const wmi::WmiInstance& instance : instances) {
      std::string text;
      wmi::WmiValueText(instance[static_cast<std::size_t>(column)], schema.Properties[static_cast<std::size_t>(column)].Type, text);
      lines.push_back(text);
    }
    EXPECT_TRUE(lines[0] == "/sbin/init " + std::string(Cap - 11, 'x'));
    EXPECT_TRUE(lines[2] == std::string(Cap, 'w'));
    EXPECT_TRUE(lines[3] == std::string(Cap, 'f'));
    EXPECT_EQ(provider.TakeCommandLinesCut(), 2u);
    EXPECT_EQ(provider.TakeCommandLinesCut(), 0u);
  }
}

TEST(Readers, BatteriesAreTheSystemsOnly) {
  test_support::FixtureTree tree;
  test_support::BuildLaptop(tree);
  const auto batteries = ReadBatteries(SysRoot(tree.Root()));
  ASSERT_EQ(batteries.size(), 1u);  // not the mains supply, not the mouse
  EXPECT_EQ(batteries[0].SupplyName, "BAT0");
  EXPECT_EQ(batteries[0].EnergyFullDesign, 45600000u);
}

}  // namespace
}  // namespace tallyvane::machine
