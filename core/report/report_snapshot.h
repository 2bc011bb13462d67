// What a page rendering reads: the category result tables, the label values, the
// uninstall entries and the driver names. Taken on the main thread, from the inventory
// snapshot of the program's collection (the one its window shows and its day document
// holds; nothing of the machine is read), it lets a page be rendered on another thread:
// while a snapshot is installed for a thread (TReportSnapshotScope), the renderings on
// that thread read it instead of the shared state.
#pragma once

#include <array>
#include <exception>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "core/collection/inventory_snapshot.h"
#include "core/report/report_inventory.h"
#include "core/report/report_labels.h"
#include "foundation/categories.h"

namespace tallyvane {

class TReportSnapshot final : public TReportInventorySource, public TReportLabelSource {
 public:
  // Everything a rendering may read: the labels from the installed label source; the
  // tables, uninstall entries and drivers from the prepared source and the shared tables
  // when a prepared source is installed, else from the collected inventory snapshot (see
  // CollectedInventorySnapshot), else (nothing collected) read now. Main thread.
  static std::shared_ptr<const TReportSnapshot> Take();
  // The same from `inventory`, which the report snapshot keeps.
  static std::shared_ptr<const TReportSnapshot> Take(std::shared_ptr<const TInventorySnapshot> inventory);

  const TCategoryTable& Categories() const { return inventory_ ? inventory_->Categories : categories_; }
  // The inventory snapshot it was taken from; null when it read the sources.
  const std::shared_ptr<const TInventorySnapshot>& Inventory() const { return inventory_; }
  // As the source gave them; a read that threw throws the same again.
  std::vector<TUninstallEntry> ReadUninstallEntries() const override;
  std::vector<std::string> ReadDriverNames() const override;
  std::string LabelCaption(TReportLabel Label) const override;

 private:
  void TakeLabels();

  std::shared_ptr<const TInventorySnapshot> inventory_;
  TCategoryTable categories_;
  std::array<std::string, std::size(ReportLabelVariables)> labels_;
  std::vector<TUninstallEntry> uninstallEntries_;
  std::exception_ptr uninstallFailure_;
  std::vector<std::string> driverNames_;
  std::exception_ptr driverFailure_;
};

// The snapshot installed for the calling thread; nullptr when none is.
const TReportSnapshot* InstalledReportSnapshot();

// The category tables a rendering reads: the installed snapshot's, else the shared ones.
const TCategoryTable& ReportCategories();

// Installs a snapshot for the calling thread for the scope's life. The snapshot must
// outlive the scope.
class TReportSnapshotScope {
 public:
  explicit TReportSnapshotScope(const TReportSnapshot& snapshot);
  ~TReportSnapshotScope();
  TReportSnapshotScope(const TReportSnapshotScope&) = delete;
  TReportSnapshotScope& operator=(const TReportSnapshotScope&) = delete;

 private:
  const TReportSnapshot* previous_;
};

}  // namespace tallyvane
