// The one collection of the inventory, which both programs run: every category's query
// into the shared result tables and counts, the uninstall entries and the driver list,
// and the computer summary (identity, memory and disk totals) as one value. The desktop
// runs it step by step and fills its views from what each step gathered; the service
// runs it whole before each save. Main thread only.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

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
  // The service leaves the uninstall entries and the driver list to the day document,
  // which reads them itself.
  bool ReadSoftwareAndDrivers = true;
  // The desktop shows the memory array's sockets and capacity beside the modules.
  bool ReadMemoryArray = true;
};

// The desktop program's collection: one instance of the single-view categories, the
// software and driver lists and the memory array for its views.
inline constexpr TCollectionOptions DesktopCollectionOptions{
    .LimitSingleInstanceCategories = true, .ReadSoftwareAndDrivers = true, .ReadMemoryArray = true};
// The service's: every instance of every class, nothing only a window shows.
inline constexpr TCollectionOptions ServiceCollectionOptions{
    .LimitSingleInstanceCategories = false, .ReadSoftwareAndDrivers = false, .ReadMemoryArray = false};

class TInventoryCollection final : public TComputerSummarySource, public TReportLabelSource {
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

  const TComputerSummary& Summary() const { return summary_; }
  const std::vector<TInstalledEntry>& InstalledSoftware() const { return software_; }
  const std::vector<TInstalledEntry>& InstalledPacks() const { return packs_; }
  const std::vector<std::string>& Drivers() const { return drivers_; }

  // The day document's Computer element.
  TComputerSummaryValues SummaryValues() const override;
  // The report variables' labels: the texts the window's labels show.
  std::string LabelCaption(TReportLabel Label) const override;

 private:
  void ReadIdentity();
  void ReadSoftware();
  int Query(int category);
  void QueryWmiStep(int category);

  TCollectionOptions options_;
  TComputerSummary summary_;
  std::vector<TInstalledEntry> software_;
  std::vector<TInstalledEntry> packs_;
  std::vector<std::string> drivers_;
};

}  // namespace tallyvane
