// Times the ten system classes read from this machine through RunWmiQuery, the way a
// collection asks for them, and prints the figures (median and worst of several rounds).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "platform/linux/machine_provider.h"
#include "platform/wmi/wmi.h"

int main(int argc, char** argv) {
  using namespace tallyvane;
  using Clock = std::chrono::steady_clock;
  // Rounds come from the first argument, at least 1: "0" or a non-number gives 1, and no argument
  // gives 20.
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
  wmi::SetWmiProvider(std::make_shared<machine::MachineWmiProvider>(machine::SysRoot::FromEnvironment()));
  const char* classes[] = {
      "Win32_OperatingSystem", "Win32_Process",        "Win32_BIOS",
      "Win32_BaseBoard",       "Win32_Processor",      "Win32_CacheMemory",
      "Win32_PhysicalMemory",  "Win32_PhysicalMemoryArray", "Win32_SystemSlot",
      "Win32_Battery",
  };
  std::printf("%-28s %9s %9s %9s %6s\n", "class", "median_ms", "max_ms", "instances", "result");
  double allMedian = 0;
  // One slot per round, summed over all classes, so its median is the time of one full pass.
  std::vector<double> wholeRounds(static_cast<std::size_t>(rounds), 0.0);
  for (const char* className : classes) {
    std::vector<double> times;
    int result = 0, instances = 0;
    for (int r = 0; r < rounds; ++r) {
      T2DimStrArray table;
      const auto start = Clock::now();
      // The result and instance count are overwritten each round; the printed ones are from the
      // last round.
      result = RunWmiQuery(".", "root\\CIMV2", "", "", className, table, instances);
      const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
      times.push_back(ms);
      wholeRounds[static_cast<std::size_t>(r)] += ms;
    }
    std::sort(times.begin(), times.end());
    // With 20 rounds this is index 10, the upper of the two middle values.
    const double median = times[times.size() / 2];
    allMedian += median;
    std::printf("%-28s %9.3f %9.3f %9d %6d\n", className, median, times.back(), instances, result);
  }
  std::sort(wholeRounds.begin(), wholeRounds.end());
  // The median whole round is set beside the sum of per-class medians; the two can differ because
  // each class's median may come from a different round.
  std::printf("%-28s %9.3f %9.3f   (all ten classes, one round; sum of medians %.3f)\n", "total",
              wholeRounds[wholeRounds.size() / 2], wholeRounds.back(), allMedian);
  return 0;
}
