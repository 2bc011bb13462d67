// One collection's inventory as a value: what the collection gathered for every category
// (result tables and counts), the uninstall entries and the driver list, the memory array
// and the computer summary, with the time of its last step. A snapshot handed out is
// never changed again (shared_ptr<const>), so the window's views, the day document and a
// report taken from the same snapshot show the same values, and nothing of the machine is
// read a second time to write or render them.
#pragma once

#include <chrono>
#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/day_document/inventory_totals.h"
#include "core/installed_inventory/installed_inventory.h"
#include "foundation/categories.h"
#include "foundation/text_rules.h"

namespace tallyvane {

// The computer summary of the last collection. Every value keeps what the last step that
// gave it left: a failed host lookup keeps the identity, a failed disk query the disk
// totals, and so on, so a window, the day document and a report show the same values.
struct TComputerSummary {
  bool IdentityKnown = false;  // a host lookup has succeeded
  std::string ComputerName;
  std::string IPAddress;
  std::string CurrentUsername;
  TInventoryTotals Totals;
  int PhysicalSlots = 0;                 // sockets of the memory array
  std::int64_t PhysicalMaxCapacity = 0;  // its capacity, kilobytes
  bool MemoryArrayRead = false;          // a memory step has read the memory array
  // The module count shown beside the memory total: set with the total by a memory
  // query that found modules (or found none on a machine whose operating system gives
  // its memory size), while Totals.PhysicalUsedSlots starts again at 0 on every query.
  std::optional<int> MemoryModulesShown;
  std::optional<int> HarddiskCountShown;       // with HarddiskSpace, by a disk query that worked
  std::optional<std::int64_t> UsedSpaceShown;  // with HarddiskFreeSpace: fixed disks' size less it
};

// One uninstall entry as collected: the subkey's name (by which a view finds its other
// values), its four values and its kind.
struct TCollectedUninstallEntry {
  std::string KeyName;
  TUninstallEntry Entry;
  UninstallEntryKind Kind = UninstallEntryKind::None;
};

struct TInventorySnapshot {
  // The category records (captions, keys, Show flags) and, per WMI category, the result
  // table and counts its step left.
  TCategoryTable Categories;
  TComputerSummary Summary;
  // Every uninstall entry in the registry's order, those of no kind too.
  std::vector<TCollectedUninstallEntry> UninstallEntries;
  // What ended the walk of the uninstall key (the entries before it are kept): the day
  // document's save and a report's software tables fail with it.
  std::exception_ptr UninstallFailure;
  std::vector<std::string> Drivers;
  // What ended the read of the memory array; the day document's save fails with it.
  std::exception_ptr MemoryArrayFailure;
  // When the last step that went into it ended.
  std::chrono::system_clock::time_point CollectedAt{};

  // The four values of every uninstall entry, in order.
  std::vector<TUninstallEntry> UninstallValues() const;
};

// Where the day document's save and the reports take the inventory from: each program
// sets its collection at start. A source gives null while it has collected nothing.
class TInventorySnapshotSource {
 public:
  virtual ~TInventorySnapshotSource() = default;
  // Main thread.
  virtual std::shared_ptr<const TInventorySnapshot> InventorySnapshot() const = 0;
};

void SetInventorySnapshotSource(std::shared_ptr<const TInventorySnapshotSource> source);
std::shared_ptr<const TInventorySnapshotSource> InventorySnapshotSource();
// The installed source's snapshot; null without a source or before it collected anything.
std::shared_ptr<const TInventorySnapshot> CollectedInventorySnapshot();

// Reads every uninstall entry into `entries` (emptied first) with its kind; what the walk
// leaves out is told in LeftOut (ReadMachineUninstallEntries). A failure ends the walk;
// the entries read before it stay and the failure is thrown.
void ReadCollectedUninstallEntries(std::vector<TCollectedUninstallEntry>& entries,
                                   std::vector<std::string>* LeftOut = nullptr);

}  // namespace tallyvane
