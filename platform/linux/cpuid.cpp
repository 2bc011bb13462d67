#include "platform/linux/cpuid.h"

#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

namespace tallyvane::machine {

CpuidSource CpuidSource::ThisProcessor() {
  CpuidSource source;
#if defined(__x86_64__) || defined(__i386__)
  source.query_ = [](std::uint32_t leaf, std::uint32_t subleaf) -> std::optional<CpuidRegisters> {
    CpuidRegisters r;
    // Checks the leaf against the highest basic or extended leaf first: beyond it Intel
    // processors repeat their highest basic leaf instead of failing.
    if (__get_cpuid_count(leaf, subleaf, &r.Eax, &r.Ebx, &r.Ecx, &r.Edx) == 0) return std::nullopt;
    return r;
  };
#endif
  return source;
}

CpuidSource CpuidSource::ForRoot(const SysRoot& root) {
  return root.Root() == "/" ? ThisProcessor() : CpuidSource();
}

CpuidSource CpuidSource::Recorded(Leaves leaves) {
  CpuidSource source;
  source.query_ = [leaves = std::move(leaves)](std::uint32_t leaf,
                                               std::uint32_t subleaf) -> std::optional<CpuidRegisters> {
    const auto it = leaves.find({leaf, subleaf});
    if (it == leaves.end()) return std::nullopt;
    return it->second;
  };
  return source;
}

std::optional<CpuidRegisters> CpuidSource::Query(std::uint32_t leaf, std::uint32_t subleaf) const {
  if (!query_) return std::nullopt;
  return query_(leaf, subleaf);
}

namespace {

constexpr std::uint32_t kExtendedBase = 0x80000000u;
constexpr std::uint32_t kAmdL1Leaf = 0x80000005u;
constexpr std::uint32_t kAmdL2L3Leaf = 0x80000006u;
constexpr std::uint32_t kAmdCacheLeaf = 0x8000001Du;
constexpr std::uint32_t kTopologyExtensionsBit = 22;  // leaf 0x80000001, ECX
// The deterministic leaves list a handful of caches; more subleaves than this is a
// processor (or hypervisor) that never ends the list.
constexpr std::uint32_t kMaxCacheSubleaves = 16;

std::string VendorOf(const CpuidRegisters& r) {
  char text[12];
  std::memcpy(text, &r.Ebx, 4);
  std::memcpy(text + 4, &r.Edx, 4);
  std::memcpy(text + 8, &r.Ecx, 4);
  return std::string(text, sizeof text);
}

const char* TypeName(std::uint32_t type) {
  switch (type) {
    case 1: return "Data";
    case 2: return "Instruction";
    case 3: return "Unified";
    default: return nullptr;
  }
}

// Leaf 4 and leaf 0x8000001D share one layout: EAX the type, level, full associativity
// and sharing; EBX ways, partitions and line size; ECX sets, each field one less than
// its value.
std::vector<CpuidCache> DeterministicCaches(const CpuidSource& cpuid, std::uint32_t leaf) {
  std::vector<CpuidCache> out;
  for (std::uint32_t subleaf = 0; subleaf < kMaxCacheSubleaves; ++subleaf) {
    const auto r = cpuid.Query(leaf, subleaf);
    if (!r || (r->Eax & 0x1F) == 0) break;  // the end of the list
    const char* type = TypeName(r->Eax & 0x1F);
    const int level = static_cast<int>((r->Eax >> 5) & 0x7);
    if (!type || level == 0) continue;
    const std::uint64_t ways = ((r->Ebx >> 22) & 0x3FF) + 1;
    const std::uint64_t partitions = ((r->Ebx >> 12) & 0x3FF) + 1;
    const std::uint64_t line = (r->Ebx & 0xFFF) + 1;
    const std::uint64_t sets = std::uint64_t{r->Ecx} + 1;
    std::uint64_t size = 0;
    if (__builtin_mul_overflow(ways * partitions * line, sets, &size)) continue;
    CpuidCache cache;
    cache.Level = level;
    cache.Type = type;
    cache.SizeBytes = size;
    cache.FullyAssociative = ((r->Eax >> 9) & 1) != 0;
    if (!cache.FullyAssociative) cache.Ways = static_cast<std::uint32_t>(ways);
    cache.LineSize = static_cast<std::uint32_t>(line);
    cache.SharingIds = ((r->Eax >> 14) & 0xFFF) + 1;
    out.push_back(std::move(cache));
  }
  return out;
}

// AMD's ways code of the L2 and L3 fields: 0 is a cache that is off or missing, 9 sends
// to leaf 0x8000001D, 7 is reserved.
struct AmdWays {
  bool Present = false;
  std::optional<std::uint32_t> Ways;
  bool Fully = false;
};
AmdWays AmdWaysCode(std::uint32_t code) {
  static constexpr std::uint32_t ways[16] = {0, 1, 2, 3, 4, 6, 8, 0, 16, 0, 32, 48, 64, 96, 128, 0};
  AmdWays out;
  out.Present = code != 0;
  out.Fully = code == 0xF;
  if (ways[code & 0xF] != 0) out.Ways = ways[code & 0xF];
  return out;
}

// L1 from leaf 0x80000005 (ECX data, EDX instruction): size in KB, ways (0xFF fully
// associative), line size.
void AddAmdL1(std::uint32_t reg, const char* type, std::vector<CpuidCache>& out) {
  const std::uint64_t kb = reg >> 24;
  if (kb == 0) return;
  CpuidCache cache;
  cache.Level = 1;
  cache.Type = type;
  cache.SizeBytes = kb * 1024;
  const std::uint32_t ways = (reg >> 16) & 0xFF;
  cache.FullyAssociative = ways == 0xFF;
  if (ways != 0 && ways != 0xFF) cache.Ways = ways;
  if ((reg & 0xFF) != 0) cache.LineSize = reg & 0xFF;
  out.push_back(std::move(cache));
}

// L2 (ECX: size in KB) and L3 (EDX: size in 512 KB units) from leaf 0x80000006.
void AddAmdUnified(int level, std::uint64_t sizeBytes, std::uint32_t reg, std::vector<CpuidCache>& out) {
  const AmdWays ways = AmdWaysCode((reg >> 12) & 0xF);
  if (!ways.Present || sizeBytes == 0) return;
  CpuidCache cache;
  cache.Level = level;
  cache.Type = "Unified";
  cache.SizeBytes = sizeBytes;
  cache.Ways = ways.Ways;
  cache.FullyAssociative = ways.Fully;
  if ((reg & 0xFF) != 0) cache.LineSize = reg & 0xFF;
  out.push_back(std::move(cache));
}

std::vector<CpuidCache> AmdLegacyCaches(const CpuidSource& cpuid, std::uint32_t maxExtended) {
  std::vector<CpuidCache> out;
  if (maxExtended >= kAmdL1Leaf) {
    if (const auto r = cpuid.Query(kAmdL1Leaf)) {
      AddAmdL1(r->Ecx, "Data", out);
      AddAmdL1(r->Edx, "Instruction", out);
    }
  }
  if (maxExtended >= kAmdL2L3Leaf) {
    if (const auto r = cpuid.Query(kAmdL2L3Leaf)) {
      AddAmdUnified(2, std::uint64_t{r->Ecx >> 16} * 1024, r->Ecx, out);
      AddAmdUnified(3, std::uint64_t{r->Edx >> 18} * 512 * 1024, r->Edx, out);
    }
  }
  return out;
}

}  // namespace

std::vector<CpuidCache> CpuidCaches(const CpuidSource& cpuid) {
  const auto basic = cpuid.Query(0);
  if (!basic) return {};
  const std::string vendor = VendorOf(*basic);
  const auto extended = cpuid.Query(kExtendedBase);
  const std::uint32_t maxExtended = extended && extended->Eax > kExtendedBase ? extended->Eax : 0;
  if (vendor == "AuthenticAMD" || vendor == "HygonGenuine") {
    const auto features = maxExtended >= kAmdCacheLeaf ? cpuid.Query(kExtendedBase + 1) : std::nullopt;
    if (features && ((features->Ecx >> kTopologyExtensionsBit) & 1) != 0) {
      auto caches = DeterministicCaches(cpuid, kAmdCacheLeaf);
      if (!caches.empty()) return caches;
    }
    return AmdLegacyCaches(cpuid, maxExtended);
  }
  if (basic->Eax >= 4) return DeterministicCaches(cpuid, 4);
  return {};
}

}  // namespace tallyvane::machine
