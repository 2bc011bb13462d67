// The category loaders and detail operations of the main window, as one table-driven
// mechanism. Each member of the table is one loader of the refresh (LoadCPUList ...) with
// its detail operation (ShowCPUDetail ...), the class it queries, its name property, its
// error codes and what it does differently; the views and labels it fills come from the
// tab table. Which properties a view decodes is read from the class declarations
// (DecodeForView), not listed here.
#pragma once

#include <QString>
#include <QWidget>
#include <stdexcept>
#include <string>
#include <span>
#include <string_view>

#include "desktop/inventory_views.h"
#include "desktop/views/information_frames.h"

namespace tallyvane::desktop {

// A component of the software or hardware frame by its objectName; throws when the frames
// have none of that name (a loader then reports it like any other failure).
template <typename T>
T* FindPart(TMainWindowParts& parts, const char* name) {
  const QString objectName = QString::fromLatin1(name);
  for (QWidget* frame : {static_cast<QWidget*>(parts.FrameSoftwareInformation),
                         static_cast<QWidget*>(parts.FrameHardwareInformation)}) {
    if (frame == nullptr) continue;
    if (T* found = frame->findChild<T*>(objectName)) return found;
  }
  throw std::runtime_error(std::string("The component ") + name + " is missing.");
}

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
  LimitStoredCount = 1u << 0,   // keeps at most one instance in the stored count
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
  int ProgressPosition;          // the progress bar's position after the loader
};

// The 33 loaders in the refresh's order.
std::span<const TLoaderMember> LoaderMembers();
const TLoaderMember* FindLoader(std::string_view loaderName);
const TLoaderMember* FindDetailOperation(std::string_view detailName);
const TLoaderMember* LoaderOfCategory(int category);

// Runs one loader; it reports its own failures (error box and level-5 log line).
void RunLoader(const TLoaderMember& member, TMainWindowParts& parts);
// Runs a detail operation with an instance list's key; reports its own failures.
void RunDetailOperation(const TLoaderMember& member, TMainWindowParts& parts, const QString& caption);
void ShowCategoryDetail(TMainWindowParts& parts, int category, const QString& caption);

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
