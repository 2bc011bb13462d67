/*
 * Runs the collection of this computer's inventory as a fixed, ordered table of steps, each
 * filling part of the working data in current_. Collect walks every step and hands each outcome to
 * an optional callback that may stop the run, while QueryAgain reruns one category's query alone.
 * A query's results land in the Categories table first and are copied into current_ by
 * KeepCategory. InventorySnapshot copies current_ into a shared snapshot when first asked and
 * keeps it until the next step or query drops it. SummaryLabelText turns the summary into report
 * label captions, or gives nothing when the figure behind a label is not known.
 */
#include "core/collection/inventory_collection.h"

#include <chrono>
#include <stdexcept>

#include "core/base/daily_log.h"
#include "core/base/globals.h"
#include "core/installed_inventory/installed_inventory.h"
#include "foundation/categories.h"
#include "foundation/messages.h"
#include "foundation/text.h"
#include "foundation/text_rules.h"
#include "platform/system_queries/system_queries.h"
#include "platform/wmi/wmi.h"

namespace tallyvane {

namespace {

using enum TCollectionStepKind;

// clang-format off
constexpr TCollectionStep Steps[] = {
    {"LoadComputerIdentity", -1, ComputerIdentity, 1},
    {"LoadWindowsOS", ciOperatingSystem, WmiClass, 4},
    {"LoadInstalledSoftware", ciSoftware, InstalledSoftware, 7},
    {"LoadRunningServices", ciProcess, WmiClass, 10},
    {"LoadDrivers", ciDriver, Drivers, 13},
    {"LoadBIOS", ciBIOS, WmiClass, 16},
    {"LoadCPUList", ciProcessor, WmiClass, 19},
    {"LoadCacheMemoryList", ciCacheMemory, WmiClass, 22},
    {"LoadMemoryList", ciPhysicalMemory, WmiClass, 25},
    {"LoadFloppyDriveList", ciFloppyDrive, WmiClass, 28},
    {"LoadTapeDriveList", ciTapeDrive, WmiClass, 31},
    {"LoadHarddiskList", ciDiskDrive, WmiClass, 34},
    {"LoadLogicalDiskList", ciLogicalDisk, WmiClass, 37},
    {"LoadCDRomList", ciCDROMDrive, WmiClass, 40},
    {"LoadMotherboard", ciBaseBoard, WmiClass, 43},
    {"LoadMonitorList", ciDesktopMonitor, WmiClass, 47},
    {"LoadDisplayCardList", ciVideoController, WmiClass, 50},
    {"LoadSoundCardList", ciSoundDevice, WmiClass, 53},
    {"LoadNetworkCardList", ciNetworkAdapter, WmiClass, 56},
    {"LoadModemCardList", ciPOTSModem, WmiClass, 59},
    {"LoadKeyboard", ciKeyboard, WmiClass, 62},
    {"LoadMouseList", ciPointingDevice, WmiClass, 65},
    {"LoadPrinterList", ciPrinter, WmiClass, 68},
    {"LoadBUSList", ciBus, WmiClass, 71},
    {"LoadSystemSlotList", ciSystemSlot, WmiClass, 74},
    {"Load1394ControllerList", ci1394Controller, WmiClass, 77},
    {"LoadIDEControllerList", ciIDEController, WmiClass, 80},
    {"LoadUSBControllerList", ciUSBController, WmiClass, 83},
    {"LoadSCSIControllerList", ciSCSIController, WmiClass, 86},
    {"LoadPCMCIAControllerList", ciPCMCIAController, WmiClass, 89},
    {"LoadSerialPortList", ciSerialPort, WmiClass, 92},
    {"LoadParallelPortList", ciParallelPort, WmiClass, 95},
    {"LoadBattery", ciBattery, WmiClass, 100},
};
// clang-format on

// Once per collection, since the process step runs once in each: how many command lines
// the document holds shorter than the processes' own.
void ReportCutCommandLines(std::uint64_t cut) {
  // Zero cut lines writes nothing, so a collection with no long command line logs no warning.
  if (cut == 0) return;
  // With cut == 1 the line reads "1 process command line was longer than N characters and was
  // cut."; with 3 it reads "3 process command lines were ... and were cut."
  WriteLog(std::to_string(cut) + (cut == 1 ? " process command line was" : " process command lines were") +
               " longer than " + std::to_string(wmi::MaxCommandLineCharacters) + " characters and " +
               (cut == 1 ? "was" : "were") + " cut.",
           LogLevelWarning);
}

// The categories whose one-instance views keep one instance in the stored count too.
bool IsSingleInstanceCategory(int category) {
  // Used only when LimitSingleInstanceCategories is set: a query of one of these four categories
  // that finds two or more instances is then stored with one.
  return category == ciOperatingSystem || category == ciBIOS || category == ciBaseBoard || category == ciKeyboard;
}

}  // namespace

// The table in run order, the same order Collect follows.
std::span<const TCollectionStep> CollectionSteps() { return Steps; }

// Exact match on the step's name; nullptr for a name no step has.
const TCollectionStep* FindCollectionStep(std::string_view name) {
  for (const TCollectionStep& step : Steps) {
    if (name == step.Name) return &step;
  }
  return nullptr;
}

const TCollectionStep* CollectionStepOfCategory(int category) {
  // Packs are read by the installed software step, which reads the Update entries along with the
  // Software ones, so ciPack is looked up as ciSoftware.
  if (category == ciPack) category = ciSoftware;
  // The first step whose category matches; -1 finds the identity step, and nullptr is returned
  // when nothing matches.
  for (const TCollectionStep& step : Steps) {
    if (step.Category == category) return &step;
  }
  return nullptr;
}

const char* SummaryLabelName(TReportLabel label) {
  for (const TReportLabelVariable& variable : ReportLabelVariables) {
    if (variable.Label == label) return variable.LabelName;
  }
  // "" for a label with no entry in ReportLabelVariables.
  return "";
}

std::optional<std::string> SummaryLabelText(const TComputerSummary& summary, TReportLabel label) {
  const TInventoryTotals& totals = summary.Totals;
  // Each label gives text only when the figure behind it was read; for example MemoryArrayRead
  // with 3 used of 4 slots gives "3 of 4". Otherwise nullopt, which LabelCaption turns into
  // SummaryLabelPlaceholder.
  switch (label) {
    case TReportLabel::TntLabelComputerName:
      if (summary.IdentityKnown) return summary.ComputerName;
      break;
    case TReportLabel::TntLabelIP:
      if (summary.IdentityKnown) return summary.IPAddress;
      break;
    case TReportLabel::TntLabelCurrentUsername:
      if (summary.IdentityKnown) return summary.CurrentUsername;
      break;
    case TReportLabel::TntLabelHardwareMemoryNoOfRam:
      if (summary.MemoryModulesShown) return std::to_string(*summary.MemoryModulesShown);
      break;
    case TReportLabel::TntLabelHardwareMemoryTotalSize:
      if (summary.MemoryModulesShown) return FormatMemorySize(totals.PhysicalTotalMemory);
      break;
    case TReportLabel::TntLabelHardwareMemorySlots:
      if (summary.MemoryArrayRead) {
        return std::to_string(totals.PhysicalUsedSlots) + " of " + std::to_string(summary.PhysicalSlots);
      }
      break;
    case TReportLabel::TntLabelHardwareHarddiskNoOfHarddisk:
      if (summary.HarddiskCountShown) return std::to_string(*summary.HarddiskCountShown);
      break;
    case TReportLabel::TntLabelHardwareHarddiskTotalSize:
      if (summary.HarddiskCountShown) return FormatByteSize(totals.HarddiskSpace);
      break;
    case TReportLabel::TntLabelHardwareHarddiskUsedSpace:
      if (summary.UsedSpaceShown) return FormatByteSize(*summary.UsedSpaceShown);
      break;
    case TReportLabel::TntLabelHardwareHarddiskFreeSpace:
      if (summary.UsedSpaceShown) return FormatByteSize(totals.HarddiskFreeSpace);
      break;
  }
  return std::nullopt;
}

TInventoryCollection::TInventoryCollection(TCollectionOptions options) : options_(options) {}

void TInventoryCollection::RunStep(const TCollectionStep& step) {
  // Whatever the step gets to goes into the next snapshot, a failed step's part too.
  collected_ = true;
  // Drops the cached snapshot, so the next InventorySnapshot copies current_ again.
  snapshot_.reset();
  // The destructor stamps CollectedAt on every way out, a throw from the step included, so a
  // failed step's partial data is dated too.
  struct TStamp {
    TInventorySnapshot& current;
    ~TStamp() { current.CollectedAt = std::chrono::system_clock::now(); }
  } stamp{current_};
  switch (step.Kind) {
    case ComputerIdentity: ReadIdentity(); break;
    case TCollectionStepKind::InstalledSoftware: ReadSoftware(); break;
    case TCollectionStepKind::Drivers: current_.Drivers = ReadMachineDriverNames(); break;
    // The step's category picks the class that is queried.
    case WmiClass: QueryWmiStep(step.Category); break;
  }
}

void TInventoryCollection::Collect(const TAfterStep& afterStep) {
  for (const TCollectionStep& step : Steps) {
    // Each step's exception is caught so that the callback can see it. With no callback, the first
    // failure is rethrown and the steps after it are not run.
    std::exception_ptr failure;
    try {
      RunStep(step);
    } catch (...) {
      failure = std::current_exception();
    }
    if (!afterStep) {
      if (failure) std::rethrow_exception(failure);
      continue;
    }
    // A callback that returns false ends the collection after this step.
    if (!afterStep(step, failure)) return;
  }
}

// Reruns a single query without the totals and summary figures that QueryWmiStep derives. If Query
// throws, collected_ is already set and the snapshot dropped, but the category is not copied and
// CollectedAt stays as it was.
void TInventoryCollection::QueryAgain(int category) {
  collected_ = true;
  snapshot_.reset();
  Query(category);
  KeepCategory(category);
  current_.CollectedAt = std::chrono::system_clock::now();
}

namespace {

std::vector<TInstalledEntry> EntriesOfKind(const TInventorySnapshot& snapshot, UninstallEntryKind kind) {
  std::vector<TInstalledEntry> entries;
  for (const TCollectedUninstallEntry& entry : snapshot.UninstallEntries) {
    // Name, display name and version of each entry of the kind, in the snapshot's order.
    if (entry.Kind == kind) entries.push_back({entry.KeyName, entry.Entry.DisplayName, entry.Entry.DisplayVersion});
  }
  return entries;
}

}  // namespace

// Read from current_, not from a snapshot, so the result reflects the latest software step at
// once.
std::vector<TInstalledEntry> TInventoryCollection::InstalledSoftware() const {
  return EntriesOfKind(current_, UninstallEntryKind::Software);
}

std::vector<TInstalledEntry> TInventoryCollection::InstalledPacks() const {
  return EntriesOfKind(current_, UninstallEntryKind::Update);
}

std::shared_ptr<const TInventorySnapshot> TInventoryCollection::InventorySnapshot() const {
  // nullptr until a step or QueryAgain has run.
  if (!collected_) return nullptr;
  // Built once and shared until RunStep or QueryAgain resets snapshot_; a caller holding an older
  // pointer keeps its copy.
  if (!snapshot_) {
    auto snapshot = std::make_shared<TInventorySnapshot>(current_);
    for (int category = 0; category < CategoryCount; ++category) {
      // The Record of each category comes from the Categories table rather than from current_.
      snapshot->Categories[category].Record = Categories[category].Record;
    }
    snapshot_ = std::move(snapshot);
  }
  return snapshot_;
}

void TInventoryCollection::ReadIdentity() {
  std::string hostName;
  std::string address;
  // A failed lookup keeps all three, the user name too.
  if (!GetLocalHostNameAndIP(hostName, address)) return;
  std::string user;
  GetLoggedOnUserName(user);
  TComputerSummary& summary = current_.Summary;
  summary.ComputerName = std::move(hostName);
  summary.IPAddress = std::move(address);
  summary.CurrentUsername = std::move(user);
  summary.IdentityKnown = true;
  // The answer record names the address the day document does. The one found when the
  // settings were loaded stays only until a collection finds one: a program started before
  // the network came up would otherwise answer with a loopback address all its run.
  SharedSettings.SetHostIP(summary.IPAddress);
}

void TInventoryCollection::ReadSoftware() {
  // Clears the last run's failure, so a read that succeeds leaves none.
  current_.UninstallFailure = nullptr;
  // Entries read before a failure stay listed.
  std::vector<std::string> leftOut;
  try {
    ReadCollectedUninstallEntries(current_.UninstallEntries, &leftOut);
  } catch (...) {
    LogLeftOutOfTheInventory(leftOut);
    current_.UninstallFailure = std::current_exception();
    if (!options_.KeepReadFailuresForTheSave) throw;
    return;
  }
  LogLeftOutOfTheInventory(leftOut);
}

void TInventoryCollection::ReadMemoryArray() {
  current_.MemoryArrayFailure = nullptr;
  try {
    // An array that cannot be read ends the step before the slots label is set; a query
    // that finds no system array keeps the values of the last one that did.
    int slots = current_.Summary.PhysicalSlots;
    std::int64_t capacity = current_.Summary.PhysicalMaxCapacity;
    std::vector<std::string> leftOut;
    GetPhysicalMemoryArrayInfo(slots, capacity, &leftOut);
    LogLeftOutOfTheInventory(leftOut);
    current_.Summary.PhysicalSlots = slots;
    current_.Summary.PhysicalMaxCapacity = capacity;
    // Set only after a read that did not throw; it is what lets the slots label show.
    current_.Summary.MemoryArrayRead = true;
  } catch (...) {
    current_.MemoryArrayFailure = std::current_exception();
    if (!options_.KeepReadFailuresForTheSave) throw;
  }
}

// Copies the category's whole state, results and counts, into the working data.
void TInventoryCollection::KeepCategory(int category) { current_.Categories[category] = Categories[category]; }

int TInventoryCollection::Query(int category) {
  TCategoryState& state = Categories[category];
  const std::string& className = CategoryDefinitions[static_cast<std::size_t>(category)].RecordType;
  // The property count is both stored and returned; QueryWmiStep treats a negative count as a
  // failed query.
  state.PropertyCount = RunWmiQuery(".", "root\\CIMV2", "", "", className, state.Results, state.InstanceCount);
  return state.PropertyCount;
}

void TInventoryCollection::QueryWmiStep(int category) {
  TComputerSummary& summary = current_.Summary;
  // Reset before the query, so a memory step whose query throws leaves zero used slots.
  if (category == ciPhysicalMemory) summary.Totals.PhysicalUsedSlots = 0;
  const std::shared_ptr<wmi::WmiProvider> provider = wmi::CurrentWmiProvider();
  // Taking the count before the query throws away what earlier queries cut, so the count after it
  // belongs to this query alone.
  if (category == ciProcess && provider) provider->TakeCommandLinesCut();  // another query's count
  int properties = 0;
  try {
    properties = Query(category);
  } catch (...) {
    // A throwing query still has its state copied into current_ before the exception goes on.
    KeepCategory(category);
    throw;
  }
  if (category == ciProcess && provider) ReportCutCommandLines(provider->TakeCommandLinesCut());
  TCategoryState& state = Categories[category];
  // For example, a BIOS query with 5 properties and 2 instances is stored with 1 instance when the
  // option is set.
  if (options_.LimitSingleInstanceCategories && properties > 0 && IsSingleInstanceCategory(category) &&
      state.InstanceCount > 1) {
    state.InstanceCount = 1;
  }
  KeepCategory(category);
  TInventoryTotals& totals = summary.Totals;
  switch (category) {
    case ciPhysicalMemory: {
      // Firmware that lists no module: the memory the provider knows is installed (the
      // kernel's memory blocks), else the size the operating system's step, which ran
      // before this one, gave.
      const TCategoryState& system = Categories[ciOperatingSystem];
      std::optional<std::int64_t> systemMemory = provider ? provider->InstalledMemoryBytes() : std::nullopt;
      if (!systemMemory) {
        systemMemory = OperatingSystemMemoryBytes(system.Results, system.InstanceCount, system.PropertyCount);
      }
      ApplyMemoryTotals(state.Results, state.InstanceCount, properties, systemMemory, totals);
      // A query that failed (negative properties) leaves the module count shown as it was. A query
      // that found no module shows the used slots only when some system memory size is known.
      if (properties > 0 || (properties == 0 && systemMemory)) summary.MemoryModulesShown = totals.PhysicalUsedSlots;
      // Runs after the memory totals are set, so a throw from the array read does not undo them.
      ReadMemoryArray();
      break;
    }
    case ciDiskDrive:
      // Negative means failed, so the last disk totals and count stay.
      if (properties < 0) break;  // a failed query keeps the last totals
      ApplyHarddiskTotals(state.Results, state.InstanceCount, properties, totals);
      summary.HarddiskCountShown = state.InstanceCount;
      break;
    case ciLogicalDisk:
      if (properties < 0) break;
      {
        const std::int64_t fixedSize = ApplyLogicalDiskTotals(state.Results, state.InstanceCount, properties, totals);
        // The size ApplyLogicalDiskTotals returns, less the free space. For example, 500 GB
        // returned with 120 GB free gives 380 GB used.
        summary.UsedSpaceShown = fixedSize - totals.HarddiskFreeSpace;
      }
      break;
    default: break;
  }
}

std::string TInventoryCollection::LabelCaption(TReportLabel Label) const {
  // The caption for a label, or SummaryLabelPlaceholder when its figure is unknown.
  return SummaryLabelText(current_.Summary, Label).value_or(SummaryLabelPlaceholder);
}

}  // namespace tallyvane
