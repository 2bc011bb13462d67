/*
 * Builds the snapshot a rendering reads and installs it per thread. Take() with no prepared source
 * installed and a collected inventory snapshot present hands over to Take(inventory); otherwise it
 * copies the shared tables and reads the prepared source itself, keeping any exception a read
 * throws to rethrow when that value is read. TReportSnapshotScope points the thread's pointer at a
 * snapshot and puts the previous one back, and ReportCategories reads the shared tables whenever
 * no snapshot is installed.
 */
#include "core/report/report_snapshot.h"

namespace tallyvane {

namespace {
// thread_local, so a snapshot installed on one thread is never seen by another; it starts null on
// each thread.
thread_local const TReportSnapshot* installedSnapshot = nullptr;
}  // namespace

void TReportSnapshot::TakeLabels() {
  if (const TReportLabelSource* labels = ReportLabelSource()) {
    for (const TReportLabelVariable& variable : ReportLabelVariables) {
      const auto index = static_cast<std::size_t>(variable.Label);
      // Labels whose index falls outside labels_ are skipped and read back as empty text.
      if (index < labels_.size()) labels_[index] = labels->LabelCaption(variable.Label);
    }
  }
}

std::shared_ptr<const TReportSnapshot> TReportSnapshot::Take(std::shared_ptr<const TInventorySnapshot> inventory) {
  if (!inventory) return Take();
  auto snapshot = std::make_shared<TReportSnapshot>();
  snapshot->TakeLabels();
  snapshot->uninstallFailure_ = inventory->UninstallFailure;
  // After a failed uninstall read the entries stay empty and ReadUninstallEntries rethrows the
  // failure instead.
  if (!snapshot->uninstallFailure_) snapshot->uninstallEntries_ = inventory->UninstallValues();
  // On this path driverFailure_ stays null, so ReadDriverNames never throws.
  snapshot->driverNames_ = inventory->Drivers;
  snapshot->inventory_ = std::move(inventory);
  return snapshot;
}

std::shared_ptr<const TReportSnapshot> TReportSnapshot::Take() {
  if (InstalledReportInventorySource() == nullptr) {
    if (auto inventory = CollectedInventorySnapshot()) return Take(std::move(inventory));
  }
  auto snapshot = std::make_shared<TReportSnapshot>();
  snapshot->categories_ = tallyvane::Categories;
  snapshot->TakeLabels();
  const TReportInventorySource& inventory = ReportInventorySource();
  // Each read has its own try, so a failing uninstall read still leaves the driver names.
  try {
    snapshot->uninstallEntries_ = inventory.ReadUninstallEntries();
  } catch (...) {
    snapshot->uninstallFailure_ = std::current_exception();
  }
  try {
    snapshot->driverNames_ = inventory.ReadDriverNames();
  } catch (...) {
    snapshot->driverFailure_ = std::current_exception();
  }
  return snapshot;
}

std::vector<TUninstallEntry> TReportSnapshot::ReadUninstallEntries() const {
  if (uninstallFailure_) std::rethrow_exception(uninstallFailure_);
  return uninstallEntries_;
}

std::vector<std::string> TReportSnapshot::ReadDriverNames() const {
  if (driverFailure_) std::rethrow_exception(driverFailure_);
  return driverNames_;
}

std::string TReportSnapshot::LabelCaption(TReportLabel Label) const {
  const auto index = static_cast<std::size_t>(Label);
  return index < labels_.size() ? labels_[index] : std::string();
}

const TReportSnapshot* InstalledReportSnapshot() { return installedSnapshot; }

const TCategoryTable& ReportCategories() {
  return installedSnapshot != nullptr ? installedSnapshot->Categories() : Categories;
}

// The previous pointer is kept so nested scopes unwind in order.
TReportSnapshotScope::TReportSnapshotScope(const TReportSnapshot& snapshot) : previous_(installedSnapshot) {
  installedSnapshot = &snapshot;
}

TReportSnapshotScope::~TReportSnapshotScope() { installedSnapshot = previous_; }

}  // namespace tallyvane
