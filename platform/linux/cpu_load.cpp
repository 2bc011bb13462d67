#include "platform/linux/cpu_load.h"

#include <thread>

#include "foundation/numbers.h"
#include "platform/linux/machine_files.h"

namespace tallyvane::machine {

ProcStatTimes ParseProcStatTimes(std::string_view text) {
  ProcStatTimes out;
  for (std::string_view line : SplitLines(text)) {
    if (line.compare(0, 3, "cpu") != 0) continue;
    const auto words = SplitBlanks(line);
    if (words.size() < 5) continue;  // name and user, nice, system, idle at least
    std::optional<int> cpu;
    if (words[0] != "cpu") {
      const auto n = ParseUnsignedDigits(words[0].substr(3));
      if (!n || *n > 1u << 20) continue;
      cpu = static_cast<int>(*n);
    }
    CpuTimes times;
    bool valid = true;
    // user nice system idle iowait irq softirq steal; guest and guest_nice are counted
    // in user and nice already.
    for (std::size_t i = 1; i < words.size() && i <= 8; ++i) {
      const auto v = ParseUnsignedDigits(words[i]);
      if (!v) {
        valid = false;
        break;
      }
      times.Total += *v;
      if (i == 4 || i == 5) times.Idle += *v;
    }
    if (!valid) continue;
    if (cpu) out.PerCpu[*cpu] = times;
    else out.All = times;
  }
  return out;
}

std::optional<std::uint32_t> BusyPercent(const CpuTimes& before, const CpuTimes& after) {
  if (after.Total <= before.Total) return std::nullopt;
  const std::uint64_t total = after.Total - before.Total;
  // The kernel's iowait may step back a little between readings: no idle time is then
  // counted rather than a wrapped figure.
  std::uint64_t idle = after.Idle > before.Idle ? after.Idle - before.Idle : 0;
  if (idle > total) idle = total;
  const std::uint64_t busy = total - idle;
  return static_cast<std::uint32_t>((busy * 200 + total) / (total * 2));  // rounded half up
}

std::vector<std::optional<std::uint32_t>> PackageBusyPercents(const ProcStatTimes& before,
                                                              const ProcStatTimes& after,
                                                              const std::vector<std::vector<int>>& packages) {
  std::vector<std::optional<std::uint32_t>> out(packages.size());
  if (packages.size() == 1 && before.All && after.All) {
    out[0] = BusyPercent(*before.All, *after.All);
    return out;
  }
  for (std::size_t i = 0; i < packages.size(); ++i) {
    CpuTimes sumBefore, sumAfter;
    bool any = false;
    for (int cpu : packages[i]) {
      const auto b = before.PerCpu.find(cpu);
      const auto a = after.PerCpu.find(cpu);
      if (b == before.PerCpu.end() || a == after.PerCpu.end()) continue;
      sumBefore.Total += b->second.Total;
      sumBefore.Idle += b->second.Idle;
      sumAfter.Total += a->second.Total;
      sumAfter.Idle += a->second.Idle;
      any = true;
    }
    if (any) out[i] = BusyPercent(sumBefore, sumAfter);
  }
  return out;
}

std::vector<std::optional<std::uint32_t>> PackageBusyPercents(std::optional<std::string_view> before,
                                                              std::optional<std::string_view> after,
                                                              const std::vector<std::vector<int>>& packages) {
  if (!before || !after) return std::vector<std::optional<std::uint32_t>>(packages.size());
  return PackageBusyPercents(ParseProcStatTimes(*before), ParseProcStatTimes(*after), packages);
}

CpuLoadSampler::CpuLoadSampler()
    : CpuLoadSampler(Hooks{[] { return Clock::now(); }, [](Clock::duration d) { std::this_thread::sleep_for(d); }}) {}

CpuLoadSampler::CpuLoadSampler(Hooks hooks) : hooks_(std::move(hooks)) {}

CpuLoadSampler::Reading CpuLoadSampler::Read(const SysRoot& root) const {
  Reading reading;
  if (const auto text = root.ReadFile("/proc/stat")) reading.Times = ParseProcStatTimes(*text);
  reading.At = hooks_.Now();
  return reading;
}

void CpuLoadSampler::Forget(Clock::time_point now) {
  while (!readings_.empty() && now - readings_.front().At > MaximumAge) readings_.pop_front();
}

void CpuLoadSampler::Sample(const SysRoot& root) {
  std::lock_guard<std::mutex> guard(lock_);
  const Clock::time_point now = hooks_.Now();
  Forget(now);
  if (!readings_.empty() && now - readings_.back().At < Spacing) return;
  readings_.push_back(Read(root));
}

CpuLoadSampler::Window CpuLoadSampler::Measure(const SysRoot& root) {
  Window window;
  Clock::duration missing{0};
  {
    std::lock_guard<std::mutex> guard(lock_);
    const Clock::time_point now = hooks_.Now();
    Forget(now);
    if (readings_.empty()) readings_.push_back(Read(root));  // the window starts now
    // The newest reading old enough; else the oldest, which completes the window first.
    const Reading* start = &readings_.front();
    for (auto it = readings_.rbegin(); it != readings_.rend(); ++it) {
      if (now - it->At >= MinimumWindow) {
        start = &*it;
        break;
      }
    }
    window.Before = start->Times;
    if (!window.Before) return window;  // nothing to measure from: no need to wait
    if (now - start->At < MinimumWindow) missing = start->At + MinimumWindow - now;
  }
  if (missing > Clock::duration::zero()) hooks_.Wait(missing);
  std::lock_guard<std::mutex> guard(lock_);
  Reading end = Read(root);
  window.After = end.Times;
  if (readings_.empty() || end.At - readings_.back().At >= Spacing) readings_.push_back(std::move(end));
  return window;
}

}  // namespace tallyvane::machine
