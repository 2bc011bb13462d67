#include "platform/linux/system/machine_readers.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <thread>

#include "fixture_tree.h"
#include "fixtures.h"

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

TEST(Readers, MeminfoBootTimeAndLoad) {
  const auto m = ParseMeminfo("MemTotal:       16318712 kB\nHugePages_Total:       0\nbad line\n");
  EXPECT_EQ(m.at("MemTotal"), 16318712u);
  EXPECT_EQ(m.at("HugePages_Total"), 0u);
  EXPECT_EQ(ParseBootTime("cpu 1 2\nbtime 1700000000\n"), 1700000000);
  EXPECT_EQ(ParseBootTime("cpu 1 2\n"), std::nullopt);
  EXPECT_DOUBLE_EQ(*ParseLoadAverage("0.75 0.5 0.25 1/200 99\n"), 0.75);
  EXPECT_EQ(ParseLoadAverage(""), std::nullopt);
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
  testing::FixtureTree tree;
  testing::BuildDesktop(tree);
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
  const auto line = testing::StatLine(42, "a) (b c", 7, 42, 1, 2, 3, 4, 20, -5, 9, 100, 4096, 10, 2);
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
  testing::FixtureTree tree;
  testing::BuildDesktop(tree);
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

TEST(Readers, BatteriesAreTheSystemsOnly) {
  testing::FixtureTree tree;
  testing::BuildLaptop(tree);
  const auto batteries = ReadBatteries(SysRoot(tree.Root()));
  ASSERT_EQ(batteries.size(), 1u);  // not the mains supply, not the mouse
  EXPECT_EQ(batteries[0].SupplyName, "BAT0");
  EXPECT_EQ(batteries[0].EnergyFullDesign, 45600000u);
}

}  // namespace
}  // namespace tallyvane::machine
