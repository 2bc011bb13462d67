// Collects every WMI class of the inventory from this machine through RunWmiQuery and
// the machine provider, and runs `lshw -xml -quiet` in the same benchmark as the yardstick.
// Prints both times and how many times faster the collection is.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/linux/cpu_load.h"
#include "platform/linux/machine_provider.h"
#include "platform/wmi/wmi.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

const char* const kClasses[] = {
    "Win32_OperatingSystem", "Win32_Process",         "Win32_BIOS",           "Win32_Processor",
    "Win32_CacheMemory",     "Win32_PhysicalMemory",  "Win32_PhysicalMemoryArray",
    "Win32_DiskDrive",       "Win32_LogicalDisk",     "Win32_CDROMDrive",     "Win32_FloppyDrive",
    "Win32_TapeDrive",       "Win32_BaseBoard",       "Win32_DesktopMonitor", "Win32_VideoController",
    "Win32_SoundDevice",     "Win32_NetworkAdapter",  "Win32_POTSModem",      "Win32_Keyboard",
    "Win32_PointingDevice",  "Win32_Printer",         "Win32_Bus",            "Win32_SystemSlot",
    "Win32_1394Controller",  "Win32_IDEController",   "Win32_USBController",  "Win32_SCSIController",
    "Win32_PCMCIAController","Win32_SerialPort",      "Win32_ParallelPort",   "Win32_Battery",
};

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// One full collection; returns seconds and prints the per-class answer the first time.
double CollectOnce(bool report) {
  const auto start = Clock::now();
  for (const char* cls : kClasses) {
    tallyvane::T2DimStrArray table;
    int instances = 0;
    const auto classStart = Clock::now();
    const int result = tallyvane::RunWmiQuery(".", "root\\CIMV2", "", "", cls, table, instances);
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - classStart).count();
    if (report) std::printf("  %-28s result %4d  instances %4d  %8.3f ms\n", cls, result, instances, ms);
  }
  return std::chrono::duration<double>(Clock::now() - start).count();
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
  std::printf("bench_collection: %zu classes through RunWmiQuery on this machine\n", std::size(kClasses));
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
