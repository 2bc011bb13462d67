// The category loaders and detail operations of the main window, as one table-driven
// mechanism. Each loader (LoadCPUList ...) runs its step of the collection
// (core/collection) and shows what that step gathered; the table gives per loader its
// detail operation (ShowCPUDetail ...), its list's name property, its error codes and
// how its views show the data. The views and labels come from the tab table; which
// properties a view decodes is read from the class declarations (DecodeForView).
#pragma once

#include <QString>
#include <span>
#include <string_view>

#include "desktop/inventory_views.h"
#include "desktop/views/information_frames.h"

namespace tallyvane::desktop {

enum class TLoaderKind {
  ComputerIdentity,   // the three labels of the main window
  InstalledSoftware,  // the uninstall entries: software and packs lists
  Drivers,            // the driver list
  SingleView,         // one value view and its labels
  ListDetail,         // instance list and detail view
  Memory,             // list-plus-detail with every module in the detail view, memory totals
  Harddisk,           // list-plus-detail with sizes, disk total
  LogicalDisk,        // fixed disks only, free-space totals
};

// What single members do differently.
enum TLoaderFlags : unsigned {
  TrimmedLabels = 1u << 0,      // a single view's labels show their values trimmed
  NameUntrimmed = 1u << 1,      // the list shows the name property as stored
  ConnectedOnly = 1u << 2,      // lists only instances whose NetConnectionStatus is not "NULL"
  NoDetailOnLoad = 1u << 3,     // the loader leaves the detail view to the detail operation
  SizeInKilobytes = 1u << 4,    // Size column: InstalledSize followed by "kB"
  QueryAgainOnDetail = 1u << 5, // the detail operation runs the query again first
};

struct TLoaderMember {
  const char* LoaderName;        // "LoadCPUList"
  int Category;                  // ciX; -1 for the computer identity
  TLoaderKind Kind;
  const char* DetailName;        // "ShowCPUDetail"; nullptr without detail operation
  const char* NameProperty;      // the instance list's name; nullptr without list
  unsigned Flags;
  const char* LoadCode;          // "ERR90012"; nullptr for a loader that reports nothing
  const char* DetailCode;        // "ERR90013"
};

// The 33 loaders in the refresh's order.
std::span<const TLoaderMember> LoaderMembers();
const TLoaderMember* FindLoader(std::string_view loaderName);
const TLoaderMember* FindDetailOperation(std::string_view detailName);

// The collection step a loader runs (its progress position among them).
const TCollectionStep& StepOfLoader(const TLoaderMember& member);
// Runs one loader: its collection step, then its views; it reports its own failures
// (error box and level-5 log line).
void RunLoader(const TLoaderMember& member, TMainWindowParts& parts);
// Runs a detail operation with an instance list's key text (an instance number, or an
// uninstall subkey's name); reports its own failures.
void RunDetailOperation(const TLoaderMember& member, TMainWindowParts& parts, const QString& caption);
// Shows the detail of a category's instance, by its number as the list row's item data
// holds it (InstanceRole), from the inventory snapshot; reports its own failures.
void ShowCategoryDetail(TMainWindowParts& parts, int category, int instance);

// The members by the names the main window knows them by.
void LoadComputerIdentity(TMainWindowParts& parts);
void LoadWindowsOS(TMainWindowParts& parts);
void LoadInstalledSoftware(TMainWindowParts& parts);
void LoadRunningServices(TMainWindowParts& parts);
void LoadDrivers(TMainWindowParts& parts);
void LoadCPUList(TMainWindowParts& parts);
void LoadMemoryList(TMainWindowParts& parts);
void LoadHarddiskList(TMainWindowParts& parts);
void LoadLogicalDiskList(TMainWindowParts& parts);
void LoadPrinterList(TMainWindowParts& parts);
void ShowCPUDetail(TMainWindowParts& parts, const QString& caption);
void ShowInstalledSoftwareDetail(TMainWindowParts& parts, const QString& caption);
void ShowInstalledPackDetail(TMainWindowParts& parts, const QString& caption);
void ShowRunningServiceDetail(TMainWindowParts& parts, const QString& caption);
void ShowNetworkCardDetail(TMainWindowParts& parts, const QString& caption);
void ShowLogicalDiskDetail(TMainWindowParts& parts, const QString& caption);
void ShowPrinterDetail(TMainWindowParts& parts, const QString& caption);

}  // namespace tallyvane::desktop
