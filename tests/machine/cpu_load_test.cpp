// The processor load: the busy share between two readings of /proc/stat (per package),
// the readings the provider keeps as a collection goes, and the LoadPercentage they give.
// Time is a fake clock: a wait moves it on and may change /proc/stat, as time would.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>

#include "fixture_tree.h"
#include "fixtures.h"
#include "platform/linux/cpu_load.h"
#include "platform/linux/machine_provider.h"
#include "platform/wmi/wmi.h"

namespace tallyvane::machine {
namespace {

using test_support::FixtureTree;
using Clock = CpuLoadSampler::Clock;
using std::chrono::milliseconds;
using Percents = std::vector<std::optional<std::uint32_t>>;

// "cpuN user nice system idle iowait irq softirq steal guest guest_nice".
std::string Line(const std::string& name, std::uint64_t user, std::uint64_t system, std::uint64_t idle,
                 std::uint64_t iowait = 0, std::uint64_t steal = 0, std::uint64_t guest = 0) {
  return name + " " + std::to_string(user) + " 0 " + std::to_string(system) + " " + std::to_string(idle) + " " +
         std::to_string(iowait) + " 0 0 " + std::to_string(steal) + " " + std::to_string(guest) + " 0\n";
}

TEST(CpuBusyShare, TableOfReadings) {
  const std::vector<std::vector<int>> one{{0, 1}};
  const std::vector<std::vector<int>> two{{0, 1}, {2, 3}};
  const std::string base = Line("cpu", 100, 100, 800);
  struct Case {
    const char* What;
    std::optional<std::string> Before, After;
    std::vector<std::vector<int>> Packages;
    Percents Expected;
  };
  const Case cases[] = {
      {"idle", base, Line("cpu", 100, 100, 1200), one, {0u}},
      {"half busy", base, Line("cpu", 200, 200, 1000), one, {50u}},
      {"fully busy", base, Line("cpu", 300, 200, 800), one, {100u}},
      {"waiting for I/O is idle", base, Line("cpu", 200, 100, 800, 300), one, {25u}},
      // Steal is time the processor was not ours to use: busy; guest time is inside user.
      {"steal busy, guest once", Line("cpu", 100, 0, 100), Line("cpu", 200, 0, 150, 0, 50, 100), one, {75u}},
      {"rounded to the nearest", base, Line("cpu", 101, 100, 802), one, {33u}},
      {"a half rounds up", base, Line("cpu", 101, 100, 999), one, {1u}},
      {"no time passed", base, base, one, {std::nullopt}},
      {"counters went back", base, Line("cpu", 50, 50, 400), one, {std::nullopt}},
      {"no first reading", std::nullopt, base, one, {std::nullopt}},
      {"no second reading", base, std::nullopt, one, {std::nullopt}},
      {"one package without the cpu line: its CPUs summed",
       Line("cpu0", 0, 0, 100) + Line("cpu1", 0, 0, 100), Line("cpu0", 100, 0, 100) + Line("cpu1", 0, 0, 200), one,
       {50u}},
      // Each package on its own lines; the "cpu" line (everything) is not either's.
      {"two packages",
       Line("cpu", 0, 0, 0) + Line("cpu0", 0, 0, 0) + Line("cpu1", 0, 0, 0) + Line("cpu2", 0, 0, 0) +
           Line("cpu3", 0, 0, 0),
       Line("cpu", 250, 0, 150) + Line("cpu0", 25, 0, 75) + Line("cpu1", 25, 0, 75) + Line("cpu2", 100, 0, 0) +
           Line("cpu3", 50, 50, 0),
       two, {25u, 100u}},
      {"a package whose CPUs went off line",
       Line("cpu0", 0, 0, 0) + Line("cpu1", 0, 0, 0) + Line("cpu2", 0, 0, 0),
       Line("cpu0", 10, 0, 30) + Line("cpu1", 10, 0, 30), two, {25u, std::nullopt}},
      {"damaged lines are no readings", Line("cpu0", 0, 0, 0), "cpu0 1 x 2 3\ncpu1 4\n", {{0}, {1}},
       {std::nullopt, std::nullopt}},
  };
  for (const Case& c : cases) {
    const std::optional<std::string_view> before = c.Before ? std::optional<std::string_view>(*c.Before) : std::nullopt;
    const std::optional<std::string_view> after = c.After ? std::optional<std::string_view>(*c.After) : std::nullopt;
    EXPECT_EQ(PackageBusyPercents(before, after, c.Packages), c.Expected) << c.What;
  }
}

TEST(CpuBusyShare, ParsesTheCpuLinesOnly) {
  const auto times = ParseProcStatTimes("cpu  10 1 5 100 4 2 3 6 7 8\ncpu3 1 2 3 4\nintr 5 6 7\ncpuX 1 2 3 4\n"
                                        "cpu4 1 2 3\nbtime 1700000000\n");
  ASSERT_TRUE(times.All);
  EXPECT_EQ(times.All->Total, 10u + 1 + 5 + 100 + 4 + 2 + 3 + 6);  // guest and guest_nice left out
  EXPECT_EQ(times.All->Idle, 104u);
  ASSERT_EQ(times.PerCpu.size(), 1u);  // cpu4 has too few counters, cpuX is no CPU
  EXPECT_EQ(times.PerCpu.at(3).Total, 10u);
  EXPECT_EQ(times.PerCpu.at(3).Idle, 4u);
}

// A fake steady clock; each wait is recorded, moves the clock on and runs `OnWait`.
struct FakeTime {
  Clock::time_point Now{std::chrono::hours(1)};
  std::vector<Clock::duration> Waits;
  std::function<void()> OnWait;
  CpuLoadSampler::Hooks Hooks() {
    return {[this] { return Now; },
            [this](Clock::duration d) {
              Waits.push_back(d);
              Now += d;
              if (OnWait) OnWait();
            }};
  }
};

// One CPU whose /proc/stat says `busy` ticks out of `busy + idle`.
void WriteStat(const FixtureTree& tree, std::uint64_t busy, std::uint64_t idle) {
  tree.Write("/proc/stat", Line("cpu", busy, 0, idle) + Line("cpu0", busy, 0, idle) + "btime 1700000000\n");
}

TEST(CpuLoadSampler, WaitsOnlyForWhatTheWindowStillLacks) {
  FixtureTree tree;
  FakeTime time;
  CpuLoadSampler sampler(time.Hooks());
  const SysRoot root(tree.Root());
  WriteStat(tree, 0, 0);
  sampler.Sample(root);  // the collection begins
  time.Now += milliseconds(30);
  time.OnWait = [&] { WriteStat(tree, 40, 160); };
  const auto window = sampler.Measure(root);
  EXPECT_EQ(time.Waits, (std::vector<Clock::duration>{milliseconds(170)}));
  ASSERT_TRUE(window.Before && window.After);
  EXPECT_EQ(PackageBusyPercents(*window.Before, *window.After, {{0}}), Percents{20u});
}

TEST(CpuLoadSampler, AnOldEnoughReadingSavesTheWait) {
  FixtureTree tree;
  FakeTime time;
  CpuLoadSampler sampler(time.Hooks());
  const SysRoot root(tree.Root());
  WriteStat(tree, 0, 0);
  sampler.Sample(root);
  time.Now += milliseconds(100);
  WriteStat(tree, 100, 0);
  sampler.Sample(root);
  time.Now += milliseconds(30);
  WriteStat(tree, 200, 0);  // too close to the one before: not kept
  sampler.Sample(root);
  time.Now += milliseconds(200);
  WriteStat(tree, 200, 300);
  sampler.Sample(root);
  time.Now += milliseconds(20);
  // Readings at 0, 100 and 330 ms; at 350 ms the newest 200 ms old is the one at 100 ms.
  const auto window = sampler.Measure(root);
  EXPECT_TRUE(time.Waits.empty());
  ASSERT_TRUE(window.Before && window.After);
  EXPECT_EQ(PackageBusyPercents(*window.Before, *window.After, {{0}}), Percents{25u});
}

TEST(CpuLoadSampler, ReadingsOlderThanASecondAreForgotten) {
  FixtureTree tree;
  FakeTime time;
  CpuLoadSampler sampler(time.Hooks());
  const SysRoot root(tree.Root());
  WriteStat(tree, 0, 0);
  sampler.Sample(root);  // the last collection, long ago
  time.Now += std::chrono::seconds(600);
  WriteStat(tree, 1000, 1000);
  time.OnWait = [&] { WriteStat(tree, 1010, 1030); };
  const auto window = sampler.Measure(root);
  EXPECT_EQ(time.Waits, (std::vector<Clock::duration>{CpuLoadSampler::MinimumWindow}));
  ASSERT_TRUE(window.Before && window.After);
  EXPECT_EQ(PackageBusyPercents(*window.Before, *window.After, {{0}}), Percents{25u});
}

TEST(CpuLoadSampler, NoStatFileMeansNoWindowAndNoWait) {
  FixtureTree tree;
  FakeTime time;
  CpuLoadSampler sampler(time.Hooks());
  const SysRoot root(tree.Root());
  sampler.Sample(root);
  const auto window = sampler.Measure(root);
  EXPECT_FALSE(window.Before);
  EXPECT_TRUE(time.Waits.empty());
}

// ---- The class value, through the provider

std::string LoadPercentages(const std::shared_ptr<MachineWmiProvider>& provider) {
  wmi::SetWmiProvider(provider);
  T2DimStrArray table;
  int instances = 0;
  const int result = RunWmiQuery(".", "root\\CIMV2", "", "", "Win32_Processor", table, instances);
  wmi::SetWmiProvider(nullptr);
  if (result <= 0) return "<query failed>";
  std::string out;
  for (std::size_t j = 1; j < table[0].size(); ++j) {
    if (table[0][j] != "LoadPercentage") continue;
    for (std::size_t n = 1; n < table.size(); ++n) out += (n > 1 ? "," : "") + table[n][j];
  }
  return out;
}

void OpenCollection(const std::shared_ptr<MachineWmiProvider>& provider) {
  std::vector<wmi::WmiInstance> instances;
  ASSERT_TRUE(provider->Enumerate(*wmi::FindWmiClassSchema("Win32_OperatingSystem"), instances));
}

TEST(ProcessorLoad, IsTheBusyShareSinceTheCollectionBegan) {
  FixtureTree tree;
  test_support::BuildDesktop(tree);  // four CPUs in one package; load average 1.50
  FakeTime time;
  auto provider = std::make_shared<MachineWmiProvider>(SysRoot(tree.Root()), time.Hooks());
  time.Now += std::chrono::minutes(10);  // a refresh long after the program started
  tree.Write("/proc/stat", Line("cpu", 100, 100, 800) + "btime 1700000000\n");
  OpenCollection(provider);
  time.Now += milliseconds(300);
  tree.Write("/proc/stat", Line("cpu", 250, 150, 950, 50) + "btime 1700000000\n");
  EXPECT_EQ(LoadPercentages(provider), "50");
  EXPECT_TRUE(time.Waits.empty());  // the collection took long enough already
}

TEST(ProcessorLoad, TheFirstCollectionAfterTheStartDelayMeasuresFromTheProvidersCreation) {
  FixtureTree tree;
  test_support::BuildDesktop(tree);
  tree.Write("/proc/stat", Line("cpu", 0, 0, 0) + "btime 1700000000\n");
  FakeTime time;
  auto provider = std::make_shared<MachineWmiProvider>(SysRoot(tree.Root()), time.Hooks());
  time.Now += std::chrono::seconds(4);  // the programs' start timer
  tree.Write("/proc/stat", Line("cpu", 30, 0, 70) + "btime 1700000000\n");
  OpenCollection(provider);
  time.Now += milliseconds(5);
  tree.Write("/proc/stat", Line("cpu", 40, 0, 160) + "btime 1700000000\n");
  EXPECT_EQ(LoadPercentages(provider), "20");  // 40 of 200 ticks since the creation
  EXPECT_TRUE(time.Waits.empty());
}

TEST(ProcessorLoad, AQuickCollectionWaitsForTheRestOfTheWindow) {
  FixtureTree tree;
  test_support::BuildDesktop(tree);
  FakeTime time;
  auto provider = std::make_shared<MachineWmiProvider>(SysRoot(tree.Root()), time.Hooks());
  time.Now += std::chrono::minutes(10);  // a refresh long after the program started
  tree.Write("/proc/stat", Line("cpu", 0, 0, 0) + "btime 1700000000\n");
  OpenCollection(provider);
  time.Now += milliseconds(20);
  time.OnWait = [&] { tree.Write("/proc/stat", Line("cpu", 3, 0, 77) + "btime 1700000000\n"); };
  EXPECT_EQ(LoadPercentages(provider), "4");  // 3 of 80 ticks: 3.75 %
  EXPECT_EQ(time.Waits, (std::vector<Clock::duration>{CpuLoadSampler::MinimumWindow - milliseconds(20)}));
}

// A refresh request is answered at once and collected two seconds later: the reading taken
// when it arrived opens the window, so the collection measures those seconds and does not
// wait, however quick it is.
TEST(ProcessorLoad, ARefreshMeasuresFromTheRequestWithoutWaiting) {
  FixtureTree tree;
  test_support::BuildDesktop(tree);
  FakeTime time;
  auto provider = std::make_shared<MachineWmiProvider>(SysRoot(tree.Root()), time.Hooks());
  time.Now += std::chrono::minutes(10);  // long after the program started
  tree.Write("/proc/stat", Line("cpu", 0, 0, 0) + "btime 1700000000\n");
  provider->ExpectCollection();  // the request arrives
  time.Now += std::chrono::seconds(2);
  tree.Write("/proc/stat", Line("cpu", 60, 0, 140) + "btime 1700000000\n");
  OpenCollection(provider);
  time.Now += milliseconds(3);
  EXPECT_EQ(LoadPercentages(provider), "30");  // 60 of 200 ticks since the request
  EXPECT_TRUE(time.Waits.empty());
}

TEST(ProcessorLoad, EachPackageOnItsOwnCpus) {
  FixtureTree tree;
  test_support::BuildDesktop(tree);
  tree.Write("/sys/devices/system/cpu/cpu2/topology/physical_package_id", "1\n");
  tree.Write("/sys/devices/system/cpu/cpu3/topology/physical_package_id", "1\n");
  FakeTime time;
  auto provider = std::make_shared<MachineWmiProvider>(SysRoot(tree.Root()), time.Hooks());
  time.Now += std::chrono::minutes(10);  // a refresh long after the program started
  std::string before = Line("cpu", 0, 0, 0);
  for (int cpu = 0; cpu < 4; ++cpu) before += Line("cpu" + std::to_string(cpu), 0, 0, 0);
  tree.Write("/proc/stat", before);
  OpenCollection(provider);
  time.Now += milliseconds(250);
  tree.Write("/proc/stat", Line("cpu", 110, 0, 90) + Line("cpu0", 5, 0, 45) + Line("cpu1", 5, 0, 45) +
                               Line("cpu2", 50, 0, 0) + Line("cpu3", 40, 10, 0));
  EXPECT_EQ(LoadPercentages(provider), "10,100");
}

TEST(ProcessorLoad, UnmeasurableIsNull) {
  FixtureTree tree;
  test_support::BuildDesktop(tree);  // /proc/stat does not move: no time passes on its counters
  FakeTime time;
  auto provider = std::make_shared<MachineWmiProvider>(SysRoot(tree.Root()), time.Hooks());
  EXPECT_EQ(LoadPercentages(provider), "NULL");
  tree.Remove("/proc/stat");
  EXPECT_EQ(LoadPercentages(std::make_shared<MachineWmiProvider>(SysRoot(tree.Root()), time.Hooks())), "NULL");
}

}  // namespace
}  // namespace tallyvane::machine
