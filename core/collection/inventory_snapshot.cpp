/*
 * Keeps the one snapshot source behind a mutex, so the day document's save and the reports can ask
 * for the collected inventory; also flattens and reads the uninstall entries with their kinds.
 */
#include "core/collection/inventory_snapshot.h"

#include <mutex>

namespace tallyvane {

namespace {
std::mutex sourceLock;
std::shared_ptr<const TInventorySnapshotSource> snapshotSource;
}  // namespace

std::vector<TUninstallEntry> TInventorySnapshot::UninstallValues() const {
  std::vector<TUninstallEntry> values;
  values.reserve(UninstallEntries.size());
  for (const TCollectedUninstallEntry& entry : UninstallEntries) values.push_back(entry.Entry);
  return values;
}

void SetInventorySnapshotSource(std::shared_ptr<const TInventorySnapshotSource> source) {
  std::lock_guard<std::mutex> guard(sourceLock);
  snapshotSource = std::move(source);
}

std::shared_ptr<const TInventorySnapshotSource> InventorySnapshotSource() {
  std::lock_guard<std::mutex> guard(sourceLock);
  // Returned by value, so the caller holds the source alive even if another is set meanwhile.
  return snapshotSource;
}

std::shared_ptr<const TInventorySnapshot> CollectedInventorySnapshot() {
  const auto source = InventorySnapshotSource();
  // The source is asked outside the lock, which guards only the pointer.
  return source ? source->InventorySnapshot() : nullptr;
}

void ReadCollectedUninstallEntries(std::vector<TCollectedUninstallEntry>& entries, std::vector<std::string>* LeftOut) {
  // Emptied first, so after a failed walk only this walk's entries remain.
  entries.clear();
  ForEachMachineUninstallEntry(
      [&entries](const std::string& keyName, const TUninstallEntry& entry) {
        const UninstallEntryKind kind = ClassifyUninstallEntry(entry.DisplayName, entry.Publisher, entry.ReleaseType);
        // Entries of no kind are kept too.
        entries.push_back(TCollectedUninstallEntry{keyName, entry, kind});
      },
      LeftOut);
}

}  // namespace tallyvane
