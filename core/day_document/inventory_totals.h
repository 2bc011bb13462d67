// The memory and disk totals of the computer summary: one rule over the result tables of
// the Memory, Harddisk and Logical Disk categories (and the Operating System's memory
// size where the firmware lists no memory module), which the service's collection and
// the desktop's summary both apply.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "foundation/categories.h"

namespace tallyvane {

struct TInventoryTotals {
  std::int32_t PhysicalUsedSlots = 0;    // memory modules counted as RAM
  std::int64_t PhysicalTotalMemory = 0;  // their capacity, bytes
  std::int64_t HarddiskSpace = 0;        // size of all disk drives, bytes
  std::int64_t HarddiskFreeSpace = 0;    // free space of the local fixed disks, bytes
};

// The totals rule, applied to one category's result table as a query left it
// (PropertyCount -1 for a failed query). Each updates `totals` in place:
//  - memory: every module whose MemoryType is not "10".."14" (ROM and flash) counts, its
//    Capacity added when it is a whole number. PhysicalUsedSlots is set on every call,
//    0 after a failed query; PhysicalTotalMemory when the query gave properties. A query
//    that succeeded without any instance (firmware that lists no memory device) makes
//    PhysicalTotalMemory the operating system's memory (`OsMemoryBytes`, see
//    OperatingSystemMemoryBytes) when that is known, with no module counted; without it
//    the total is kept, as after a failed query.
//  - disk drives: the Size of every drive (0 when not a whole number); kept as it was
//    after a failed query.
//  - logical disks: the FreeSpace of every disk whose MediaType is exactly "12" (a fixed
//    hard disk); kept as it was after a failed query.
void ApplyMemoryTotals(const T2DimStrArray& Results, int InstanceCount, int PropertyCount,
                       std::optional<std::int64_t> OsMemoryBytes, TInventoryTotals& totals);
void ApplyHarddiskTotals(const T2DimStrArray& Results, int InstanceCount, int PropertyCount,
                         TInventoryTotals& totals);
// Returns the size of the fixed disks counted (what the desktop's used-space label
// needs beside the free space); 0 after a failed query.
std::int64_t ApplyLogicalDiskTotals(const T2DimStrArray& Results, int InstanceCount, int PropertyCount,
                                    TInventoryTotals& totals);
// The memory the operating system sees, in bytes: TotalVisibleMemorySize (kilobytes) of
// the first instance of an Operating System result table, times 1024. Nothing when the
// query failed or found nothing, or the value is not a positive whole number (or too
// large for the total).
std::optional<std::int64_t> OperatingSystemMemoryBytes(const T2DimStrArray& Results, int InstanceCount,
                                                       int PropertyCount);
// All three over the Memory, Harddisk and Logical Disk categories of `categories`, the
// memory with the Operating System category's memory size.
void ApplyInventoryTotals(const TCategoryTable& categories, TInventoryTotals& totals);

// A decimal 64-bit integer as the totals read it: the whole text, optional sign, digits.
bool TryParseInt64(std::string_view text, std::int64_t& value);

}  // namespace tallyvane
