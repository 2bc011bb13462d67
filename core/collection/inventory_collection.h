// The one collection of the inventory, which both programs run: every category's query
// into the shared result tables and counts, the uninstall entries and the driver list,
// the memory array and the computer summary (identity, memory and disk totals), gathered
// into one inventory snapshot (inventory_snapshot.h). The desktop runs it step by step and
// fills its views from what each step gathered; the service runs it whole before each
// save. The day document and the reports take the snapshot (InventorySnapshot()) and read
// nothing of the machine again. Main thread only.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/collection/inventory_snapshot.h"
#include "core/day_document/day_document.h"
#include "core/day_document/inventory_totals.h"
#include "core/report/report_labels.h"

namespace tallyvane {

enum class TCollectionStepKind {
  ComputerIdentity,   // host name, address and user name
  InstalledSoftware,  // the uninstall entries: installed software and updates
  Drivers,            // the driver list
  WmiClass,           // one category's class into its result table and counts
};

struct TCollectionStep {
  const char* Name;  // the desktop's loader of this step: "LoadCPUList"
  int Category;      // ciX; -1 for the computer identity
  TCollectionStepKind Kind;
  int ProgressPosition;  // the desktop's progress bar after this step (0..100)
};

// The 33 steps in collection order: identity, the software categories, then the hardware
// in the desktop's loader order (floppy and tape drives before the hard disks).
std::span<const TCollectionStep> CollectionSteps();
const TCollectionStep* FindCollectionStep(std::string_view name);
// The step that fills a category (the software step for the packs too); null for none.
const TCollectionStep* CollectionStepOfCategory(int category);

// What a summary label reads until a collection has set it.
inline constexpr const char* SummaryLabelPlaceholder = "-------------------------";

// The caption a summary label shows for `summary`; nullopt while no collection set it
// (the label then keeps SummaryLabelPlaceholder).
std::optional<std::string> SummaryLabelText(const TComputerSummary& summary, TReportLabel label);
// The objectName of the label component that shows it ("TntLabelIP").
const char* SummaryLabelName(TReportLabel label);

// An uninstall entry as the software lists show it.
struct TInstalledEntry {
  std::string KeyName;  // the uninstall subkey, by which its detail is found again
  std::string DisplayName;
  std::string DisplayVersion;
};

struct TCollectionOptions {
  // The desktop shows Window OS, BIOS, Motherboard and Keyboard in one-instance views and
  // keeps one instance of them in the stored counts as well (its day document and
  // reports then carry one); the service keeps every instance.
  bool LimitSingleInstanceCategories = false;
  // A failed read of the uninstall entries or of the memory array ends its step (the
  // desktop's loader reports it) or, for the service, whose collection ends at its first
  // failure, is only kept in the snapshot: the classes after it are still queried, and
  // the save fails with it as it would have failed reading it. Either way the snapshot
  // keeps it, so the day document of a desktop fails alike.
  bool KeepReadFailuresForTheSave = false;
};

// The desktop program's collection: one instance of the single-view categories.
inline constexpr TCollectionOptions DesktopCollectionOptions{.LimitSingleInstanceCategories = true,
                                                             .KeepReadFailuresForTheSave = false};
// The service's: every instance of every class.
inline constexpr TCollectionOptions ServiceCollectionOptions{.LimitSingleInstanceCategories = false,
                                                             .KeepReadFailuresForTheSave = true};

class TInventoryCollection final : public TInventorySnapshotSource, public TReportLabelSource {
 public:
  explicit TInventoryCollection(TCollectionOptions options = {});

  // One step; what its source throws reaches the caller, which reports it. A step the
  // options leave out does nothing.
  void RunStep(const TCollectionStep& step);
  // Every step in order. After each, `afterStep` gets the step and what it threw (null
  // when it ended normally); returning false ends the collection there, and the steps
  // not reached keep their earlier results. Without `afterStep` the first failure ends
  // the collection and is thrown.
  using TAfterStep = std::function<bool(const TCollectionStep&, const std::exception_ptr&)>;
  void Collect(const TAfterStep& afterStep = {});
  // The category's query again, into its table and counts, without the rest of its step
  // (the printer detail asks for it).
  void QueryAgain(int category);

  // What the steps so far gathered, as the next snapshot will hold it (the views fill
  // from it while the steps run).
  const TInventorySnapshot& Current() const { return current_; }
  const TComputerSummary& Summary() const { return current_.Summary; }
  std::vector<TInstalledEntry> InstalledSoftware() const;
  std::vector<TInstalledEntry> InstalledPacks() const;
  const std::vector<std::string>& Drivers() const { return current_.Drivers; }

  // The snapshot of what the steps gathered: the same value until a step runs again (the
  // category records, which the settings give, are taken when it is made). Null while no
  // step has run.
  std::shared_ptr<const TInventorySnapshot> InventorySnapshot() const override;
  // The report variables' labels: the texts the window's labels show.
  std::string LabelCaption(TReportLabel Label) const override;

 private:
  void ReadIdentity();
  void ReadSoftware();
  void ReadMemoryArray();
  int Query(int category);
  void QueryWmiStep(int category);
  // Takes the category's state as its query left it into the current inventory.
  void KeepCategory(int category);

  TCollectionOptions options_;
  TInventorySnapshot current_;
  bool collected_ = false;  // a step has run
  mutable std::shared_ptr<const TInventorySnapshot> snapshot_;  // null once a step changed current_
};

}  // namespace tallyvane
