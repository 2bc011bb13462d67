// The three machines the system classes are tested on, each built in a temporary tree:
//  - a desktop: SMBIOS 3.2 tables with BIOS, board, one populated socket, three cache
//    levels, two PCI Express slots, a memory array of three sockets holding two DIMMs;
//    four logical CPUs on two cores; three processes (one hiding its details, one gone)
//  - a laptop: SMBIOS 2.7 tables with a system memory array and a flash array, one SODIMM
//    and a flash module, a portable battery; no processor or cache structures, so those
//    come from the kernel; a system battery, the mains supply and a mouse battery
//  - a bare VM: no DMI at all, /proc/cpuinfo without sysfs topology, no batteries
#pragma once

#include <string>
#include <vector>

#include "fixture_tree.h"
#include "smbios_builder.h"

namespace tallyvane::machine::test_support {

// /proc/<pid>/stat with the fields the readers use; every other field is 0.
std::string StatLine(int pid, const std::string& comm, int ppid, int session, unsigned long minflt,
                     unsigned long majflt, unsigned long utime, unsigned long stime, long priority, long nice,
                     long threads, unsigned long starttime, unsigned long vsize, long rss, unsigned policy);

// The desktop's SMBIOS structures; tests that want a damaged table cut it themselves.
SmbiosBuilder DesktopSmbios();
SmbiosBuilder LaptopSmbios();

void WriteKernel(const FixtureTree& tree, const std::string& arch, const std::string& host);
void WriteOsRelease(const FixtureTree& tree);
void WriteProcesses(const FixtureTree& tree);

void BuildDesktop(const FixtureTree& tree);
void BuildLaptop(const FixtureTree& tree);
void BuildBareVm(const FixtureTree& tree);

constexpr long long kBootTime = 1700000000;

}  // namespace tallyvane::machine::test_support
