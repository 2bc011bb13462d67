#include "core/day_document/inventory_totals.h"

#include <limits>
#include <optional>

#include "foundation/numbers.h"

namespace tallyvane {

namespace {

// Column of a property in row 0 of a result table; -1 when the table has none.
int ColumnOf(const T2DimStrArray& results, std::string_view name) {
  if (results.empty()) return -1;
  const auto& header = results.front();
  for (std::size_t j = 1; j < header.size(); ++j) {
    if (header[j] == name) return static_cast<int>(j);
  }
  return -1;
}

// Row i's text in a column; nullopt when the table is shorter than its counts say.
std::optional<std::string_view> Cell(const T2DimStrArray& results, int row, int column) {
  if (row < 0 || column < 0 || static_cast<std::size_t>(row) >= results.size()) return std::nullopt;
  const auto& cells = results[static_cast<std::size_t>(row)];
  if (static_cast<std::size_t>(column) >= cells.size()) return std::nullopt;
  return std::string_view(cells[static_cast<std::size_t>(column)]);
}

// The value of a cell as a 64-bit integer; 0 when it is missing or does not convert.
std::int64_t CellInt64(const T2DimStrArray& results, int row, int column) {
  std::int64_t value = 0;
  const auto text = Cell(results, row, column);
  if (!text || !TryParseInt64(*text, value)) return 0;
  return value;
}

// Sums saturate instead of overflowing on absurd values.
void AddClamped(std::int64_t& total, std::int64_t value) {
  if (__builtin_add_overflow(total, value, &total)) {
    total = value < 0 ? std::numeric_limits<std::int64_t>::min() : std::numeric_limits<std::int64_t>::max();
  }
}

// ROM and flash memory types; modules of these types are not RAM.
bool IsNonRamMemoryType(std::string_view type) {
  return type == "10" || type == "11" || type == "12" || type == "13" || type == "14";
}

// Rows that both the table and the count cover (a table shorter than its count is read
// as far as it goes).
int ReadableRows(const T2DimStrArray& results, int instanceCount) {
  const int rows = static_cast<int>(results.size()) - 1;
  return instanceCount < rows ? instanceCount : rows;
}

}  // namespace

bool TryParseInt64(std::string_view text, std::int64_t& value) {
  const std::optional<std::int64_t> parsed = ParseSignedDigits(text);
  if (!parsed) return false;
  value = *parsed;
  return true;
}

std::optional<std::int64_t> OperatingSystemMemoryBytes(const T2DimStrArray& Results, int InstanceCount,
                                                       int PropertyCount) {
  if (PropertyCount <= 0 || ReadableRows(Results, InstanceCount) < 1) return std::nullopt;
  const auto text = Cell(Results, 1, ColumnOf(Results, "TotalVisibleMemorySize"));
  std::int64_t kilobytes = 0;
  if (!text || !TryParseInt64(*text, kilobytes) || kilobytes <= 0) return std::nullopt;
  std::int64_t bytes = 0;
  if (__builtin_mul_overflow(kilobytes, std::int64_t{1024}, &bytes)) return std::nullopt;
  return bytes;
}

void ApplyMemoryTotals(const T2DimStrArray& Results, int InstanceCount, int PropertyCount,
                       std::optional<std::int64_t> OsMemoryBytes, TInventoryTotals& totals) {
  totals.PhysicalUsedSlots = 0;
  if (PropertyCount < 0) return;
  if (PropertyCount == 0 || InstanceCount <= 0) {
    // No memory device listed at all: the memory is still there, as the system says.
    if (OsMemoryBytes) totals.PhysicalTotalMemory = *OsMemoryBytes;
    return;
  }
  const int typeColumn = ColumnOf(Results, "MemoryType");
  const int capacityColumn = ColumnOf(Results, "Capacity");
  std::int64_t total = 0;
  std::int32_t modules = 0;
  if (typeColumn > 0) {
    const int rows = ReadableRows(Results, InstanceCount);
    for (int i = 1; i <= rows; ++i) {
      const auto type = Cell(Results, i, typeColumn);
      if (!type || IsNonRamMemoryType(*type)) continue;
      ++modules;
      AddClamped(total, CellInt64(Results, i, capacityColumn));
    }
  }
  totals.PhysicalUsedSlots = modules;
  totals.PhysicalTotalMemory = total;
}

void ApplyHarddiskTotals(const T2DimStrArray& Results, int InstanceCount, int PropertyCount,
                         TInventoryTotals& totals) {
  if (PropertyCount < 0) return;
  std::int64_t total = 0;
  if (PropertyCount > 0) {
    const int sizeColumn = ColumnOf(Results, "Size");
    const int rows = ReadableRows(Results, InstanceCount);
    for (int i = 1; i <= rows; ++i) AddClamped(total, CellInt64(Results, i, sizeColumn));
  }
  totals.HarddiskSpace = total;
}

std::int64_t ApplyLogicalDiskTotals(const T2DimStrArray& Results, int InstanceCount, int PropertyCount,
                                    TInventoryTotals& totals) {
  if (PropertyCount < 0) return 0;
  std::int64_t sizeTotal = 0;
  std::int64_t freeTotal = 0;
  if (PropertyCount > 0) {
    const int mediaColumn = ColumnOf(Results, "MediaType");
    const int sizeColumn = ColumnOf(Results, "Size");
    const int freeColumn = ColumnOf(Results, "FreeSpace");
    const int rows = ReadableRows(Results, InstanceCount);
    for (int i = 1; i <= rows; ++i) {
      const auto media = Cell(Results, i, mediaColumn);
      if (!media || *media != "12") continue;
      AddClamped(sizeTotal, CellInt64(Results, i, sizeColumn));
      AddClamped(freeTotal, CellInt64(Results, i, freeColumn));
    }
  }
  totals.HarddiskFreeSpace = freeTotal;
  return sizeTotal;
}

void ApplyInventoryTotals(const TCategoryTable& categories, TInventoryTotals& totals) {
  const auto& memory = categories[ciPhysicalMemory];
  const auto& disks = categories[ciDiskDrive];
  const auto& logical = categories[ciLogicalDisk];
  const auto& system = categories[ciOperatingSystem];
  ApplyMemoryTotals(memory.Results, memory.InstanceCount, memory.PropertyCount,
                    OperatingSystemMemoryBytes(system.Results, system.InstanceCount, system.PropertyCount), totals);
  ApplyHarddiskTotals(disks.Results, disks.InstanceCount, disks.PropertyCount, totals);
  ApplyLogicalDiskTotals(logical.Results, logical.InstanceCount, logical.PropertyCount, totals);
}

}  // namespace tallyvane
