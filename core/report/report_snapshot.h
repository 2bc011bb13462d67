// What a page rendering reads of the state the desktop's collection changes on the main
// thread: the category result tables, the label values, the uninstall entries and the
// driver names. Taken on the main thread, it lets a page be rendered on another thread:
// while a snapshot is installed for a thread (TReportSnapshotScope), the renderings on
// that thread read it instead of the shared state, and the uninstall entries and drivers
// are read once for the whole page instead of once per table.
#pragma once

#include <array>
#include <exception>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "core/report/report_inventory.h"
#include "core/report/report_labels.h"
#include "foundation/categories.h"

namespace tallyvane {

class TReportSnapshot final : public TReportInventorySource, public TReportLabelSource {
 public:
  // Reads everything a rendering may read, now, from the installed sources. Main thread.
  static std::shared_ptr<const TReportSnapshot> Take();

  const TCategoryTable& Categories() const { return categories_; }
  // As the source gave them; a read that threw throws the same again.
  std::vector<TUninstallEntry> ReadUninstallEntries() const override;
  std::vector<std::string> ReadDriverNames() const override;
  std::string LabelCaption(TReportLabel Label) const override;

 private:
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
