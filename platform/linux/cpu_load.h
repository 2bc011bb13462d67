// How busy the processors are: the share of time they spent working between two
// readings of /proc/stat, and the readings a provider keeps so that the measurement
// window costs a collection as little waiting as possible. Class: Win32_Processor
// (LoadPercentage).
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/sysroot/sysroot.h"

namespace tallyvane::machine {

// ---- The counters and the busy share (pure)

// One line of /proc/stat in clock ticks: all time counted, and the part spent idle or
// waiting for I/O.
struct CpuTimes {
  std::uint64_t Total = 0;
  std::uint64_t Idle = 0;
};

struct ProcStatTimes {
  std::optional<CpuTimes> All;   // the "cpu" line: every processor together
  std::map<int, CpuTimes> PerCpu;  // the "cpuN" lines
};

// The cpu lines of a /proc/stat text. Total is user + nice + system + idle + iowait +
// irq + softirq + steal (guest time is already inside user and nice); Idle is idle +
// iowait. A line with fewer than four counters is left out.
ProcStatTimes ParseProcStatTimes(std::string_view text);

// Percent of the time between the readings spent busy, rounded; nullopt when no time
// passed or the counters went back (a processor taken off line and brought back).
std::optional<std::uint32_t> BusyPercent(const CpuTimes& before, const CpuTimes& after);

// The busy share of each processor package, in the order given, each package named by
// its logical CPU numbers. One package is measured on the "cpu" line; several on the sum
// of their own cpuN lines, counting only the CPUs both readings have. A package without
// a measurable CPU, and every package when a reading is missing, gives nullopt.
std::vector<std::optional<std::uint32_t>> PackageBusyPercents(const ProcStatTimes& before,
                                                              const ProcStatTimes& after,
                                                              const std::vector<std::vector<int>>& packages);
std::vector<std::optional<std::uint32_t>> PackageBusyPercents(std::optional<std::string_view> before,
                                                              std::optional<std::string_view> after,
                                                              const std::vector<std::vector<int>>& packages);

// ---- The readings a provider keeps

// Keeps recent readings of /proc/stat taken as a collection goes (every class query
// takes one), so that the processor class can measure over a window of at least
// MinimumWindow that mostly lies behind it: it waits only for what is missing of the
// window, and nothing when an earlier reading is old enough. Readings older than
// MaximumAge are dropped, so the share is always of the last few seconds, not of the last
// collection; the age is long enough for the reading a provider takes when it is made to
// open the window of the programs' first collection, which follows their start delay.
// Thread-safe.
class CpuLoadSampler {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr Clock::duration MinimumWindow = std::chrono::milliseconds(200);
  static constexpr Clock::duration MaximumAge = std::chrono::seconds(5);
  // Readings closer together than this are not kept: the window needs no finer steps,
  // and a machine with hundreds of CPUs makes each reading a few kilobytes.
  static constexpr Clock::duration Spacing = std::chrono::milliseconds(50);

  // Where the time comes from and how to wait; the defaults are the steady clock and a
  // sleep.
  struct Hooks {
    std::function<Clock::time_point()> Now;
    std::function<void(Clock::duration)> Wait;
  };

  CpuLoadSampler();
  explicit CpuLoadSampler(Hooks hooks);

  // Takes a reading unless the newest one kept is younger than Spacing.
  void Sample(const SysRoot& root);

  struct Window {
    std::optional<ProcStatTimes> Before, After;
  };
  // The newest kept reading at least MinimumWindow old (after waiting for the rest of the
  // window when none is), and a reading taken now, which is kept too.
  Window Measure(const SysRoot& root);

 private:
  struct Reading {
    Clock::time_point At;
    std::optional<ProcStatTimes> Times;
  };
  Reading Read(const SysRoot& root) const;
  void Forget(Clock::time_point now);  // drops the readings older than MaximumAge; lock held

  Hooks hooks_;
  std::mutex lock_;
  std::deque<Reading> readings_;  // oldest first
};

}  // namespace tallyvane::machine
