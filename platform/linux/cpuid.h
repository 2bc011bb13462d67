// The processor's own report of its caches, through the CPUID instruction, read as
// glibc's sysconf reads it for `getconf LEVEL1_DCACHE_SIZE` and the like: the
// deterministic cache parameters (leaf 4 on Intel and the other makers, leaf 0x8000001D
// on AMD and Hygon processors with topology extensions), else AMD's older L1 and L2/L3
// leaves 0x80000005 and 0x80000006. The processor family reads it only where the kernel
// has no cache folders in sysfs (some virtual machines), since the kernel's folders say
// which CPUs share each cache and the report does not say it as exactly.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/sysroot/sysroot.h"

namespace tallyvane::machine {

struct CpuidRegisters {
  std::uint32_t Eax = 0, Ebx = 0, Ecx = 0, Edx = 0;
};

// Where the report comes from: the processor the program runs on, leaves recorded on
// another machine (tests), or nowhere. Cheap to copy.
class CpuidSource {
 public:
  // A leaf and its subleaf (0 for the leaves that have none).
  using Leaves = std::map<std::pair<std::uint32_t, std::uint32_t>, CpuidRegisters>;

  CpuidSource() = default;  // reports nothing
  // The instruction, on x86 processors; elsewhere a source that reports nothing.
  static CpuidSource ThisProcessor();
  // The processor's report belongs to the machine the program runs on: this processor
  // for the live root "/", nothing for a fixture tree, which describes another machine.
  static CpuidSource ForRoot(const SysRoot& root);
  // Recorded leaves; a leaf that is not among them is one the processor does not have.
  static CpuidSource Recorded(Leaves leaves);

  // The registers of a leaf; nullopt when the processor has no such leaf (beyond its
  // highest basic or extended leaf) or the source reports nothing.
  std::optional<CpuidRegisters> Query(std::uint32_t leaf, std::uint32_t subleaf = 0) const;
  bool Reports() const { return static_cast<bool>(query_); }

 private:
  std::function<std::optional<CpuidRegisters>(std::uint32_t, std::uint32_t)> query_;
};

// One cache as the processor describes it: a single cache of its kind, not the total of
// a package.
struct CpuidCache {
  int Level = 0;
  std::string Type;  // "Data", "Instruction", "Unified"
  std::uint64_t SizeBytes = 0;
  std::optional<std::uint32_t> Ways;  // nullopt when not given, or fully associative
  bool FullyAssociative = false;
  std::optional<std::uint32_t> LineSize;
  // The logical processors one such cache serves, as the processor numbers them (a count
  // of APIC ids, which may exceed the threads there are); nullopt where the leaves do not
  // say (AMD's older leaves: L1 and L2 per core, L3 per package).
  std::optional<std::uint32_t> SharingIds;
};

// The caches the processor reports, in its own order (by level: data before instruction
// on level 1); empty for a processor that reports none in these leaves (a maker other
// than those above, an Intel processor whose highest leaf is below 4) and for a source
// that reports nothing.
std::vector<CpuidCache> CpuidCaches(const CpuidSource& cpuid);

}  // namespace tallyvane::machine
