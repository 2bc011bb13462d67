// Runs the service's collection on this machine, the program's own path from the core
// (TInventoryCollection with the service's options: the computer's identity and every WMI
// class of the inventory through the machine provider, with the memory and disk totals),
// and runs `lshw -xml -quiet` in the same benchmark as the yardstick. Prints both times
// and how many times faster the collection is.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <exception>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/collection/inventory_collection.h"
#include "foundation/categories.h"
#include "foundation/messages.h"
#include "platform/linux/cpu_load.h"
#include "platform/linux/machine_provider.h"
#include "platform/wmi/wmi.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
using tallyvane::TCollectionStep;
using tallyvane::TCollectionStepKind;

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// One whole collection as the service runs it (a failed step ends it); returns the
// seconds its steps took, and prints each step's answer and time when `report` is set.
double CollectOnce(bool report) {
  tallyvane::TInventoryCollection collection(tallyvane::ServiceCollectionOptions);
  double seconds = 0;
  auto stepStart = Clock::now();
  collection.Collect([&](const TCollectionStep& step, const std::exception_ptr& failure) {
    const double stepSeconds = std::chrono::duration<double>(Clock::now() - stepStart).count();
    seconds += stepSeconds;
    if (report && step.Kind == TCollectionStepKind::WmiClass) {
      const tallyvane::TCategoryState& state = tallyvane::Categories[step.Category];
      std::printf("  %-28s result %4d  instances %4d  %8.3f ms\n",
                  tallyvane::CategoryDefinitions[static_cast<std::size_t>(step.Category)].RecordType,
                  state.PropertyCount, state.InstanceCount, stepSeconds * 1000);
    } else if (report && step.Kind == TCollectionStepKind::ComputerIdentity) {
      std::printf("  %-28s %-27s %8.3f ms\n", "computer identity", collection.Summary().ComputerName.c_str(),
                  stepSeconds * 1000);
    }
    if (failure) std::printf("  %s failed: %s\n", step.Name, tallyvane::DescriptionOf(failure).c_str());
    stepStart = Clock::now();
    return !failure;
  });
  return seconds;
}

// Seconds for one run of lshw with its output discarded; negative when it cannot run.
double RunLshw() {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  char arg0[] = "lshw", arg1[] = "-xml", arg2[] = "-quiet";
  char* argv[] = {arg0, arg1, arg2, nullptr};
  const auto start = Clock::now();
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, "lshw", &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return -1;
  int status = 0;
  if (waitpid(pid, &status, 0) < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
  return std::chrono::duration<double>(Clock::now() - start).count();
}

}  // namespace

int main() {
  tallyvane::wmi::SetWmiProvider(
      std::make_shared<tallyvane::machine::MachineWmiProvider>(tallyvane::machine::SysRoot::FromEnvironment()));
  int classes = 0;
  for (const TCollectionStep& step : tallyvane::CollectionSteps())
    classes += step.Kind == TCollectionStepKind::WmiClass;
  std::printf("bench_collection: the service's collection (identity and %d classes) on this machine\n", classes);
  // lshw runs first, while the provider's first /proc/stat reading ages as it does during
  // the programs' start delay: the first collection then measures the processor load from
  // that reading, as the programs' first collection does. A refresh request is collected
  // 2 s after it arrived and opens the load window on arrival, so that collection does not
  // wait; a lone collection with nothing before it (the desktop's Refresh command) waits
  // in the processor class for the rest of its window. Later ones here measure over
  // readings the earlier queries left.
  std::vector<double> lshw;
  for (int i = 0; i < 3; ++i) {
    const double t = RunLshw();
    if (t < 0) break;
    lshw.push_back(t);
  }
  // Also the warm-up: first look-ups open the PCI database and the caches.
  const double first = CollectOnce(true);
  std::printf("first collection after start: %.3f ms\n", first * 1000);
  std::this_thread::sleep_for(tallyvane::machine::CpuLoadSampler::MaximumAge + std::chrono::milliseconds(100));
  tallyvane::wmi::ExpectCollection();  // the refresh request arrives
  std::this_thread::sleep_for(std::chrono::seconds(2));  // the service's refresh timer
  const double refresh = CollectOnce(false);
  std::printf("refresh collection (2 s after its request): %.3f ms\n", refresh * 1000);
  std::this_thread::sleep_for(tallyvane::machine::CpuLoadSampler::MaximumAge + std::chrono::milliseconds(100));
  const double lone = CollectOnce(false);
  std::printf("lone collection, nothing before it: %.3f ms (the load window's %lld ms included)\n", lone * 1000,
              static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                         tallyvane::machine::CpuLoadSampler::MinimumWindow)
                                         .count()));
  std::vector<double> ours;
  for (int i = 0; i < 10; ++i) ours.push_back(CollectOnce(false));
  const double collection = Median(ours);
  std::printf("collection of all classes: %.3f ms (median of %zu)\n", collection * 1000, ours.size());
  if (lshw.empty()) {
    std::printf("lshw -xml -quiet: could not run (is lshw installed? scripts/install-deps)\n");
    return 1;
  }
  const double yardstick = Median(lshw);
  std::printf("lshw -xml -quiet:          %.3f ms (median of %zu)\n", yardstick * 1000, lshw.size());
  std::printf("ratio: collection is %.1fx faster than lshw (target: at least 10x)\n", yardstick / collection);
  return 0;
}
