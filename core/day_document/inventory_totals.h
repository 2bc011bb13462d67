// The memory and disk totals of the computer summary: one rule over the result tables of
// the Memory, Harddisk and Logical Disk categories, which the service's collection and
// the desktop's summary both apply.
#pragma once

#include <cstdint>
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
//    0 after a failed query; PhysicalTotalMemory only when the query gave properties.
//  - disk drives: the Size of every drive (0 when not a whole number); kept as it was
//    after a failed query.
//  - logical disks: the FreeSpace of every disk whose MediaType is exactly "12" (a fixed
//    hard disk); kept as it was after a failed query.
void ApplyMemoryTotals(const T2DimStrArray& Results, int InstanceCount, int PropertyCount,
                       TInventoryTotals& totals);
void ApplyHarddiskTotals(const T2DimStrArray& Results, int InstanceCount, int PropertyCount,
                         TInventoryTotals& totals);
// Returns the size of the fixed disks counted (what the desktop's used-space label
// needs beside the free space); 0 after a failed query.
std::int64_t ApplyLogicalDiskTotals(const T2DimStrArray& Results, int InstanceCount, int PropertyCount,
                                    TInventoryTotals& totals);
// All three over the Memory, Harddisk and Logical Disk categories of `categories`.
void ApplyInventoryTotals(const TCategoryTable& categories, TInventoryTotals& totals);

// A decimal 64-bit integer as the totals read it: the whole text, optional sign, digits.
bool TryParseInt64(std::string_view text, std::int64_t& value);

}  // namespace tallyvane
