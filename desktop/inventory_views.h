// What the main window hands to the inventory views: the category tree, the progress bar,
// the computer labels and the three information frames. The refresh, the tree navigation,
// the general summary and the category loaders work on these parts, so they are written
// (and tested) apart from the window that owns them.
#pragma once

#include <QString>
#include <cstdint>
#include <functional>

#include "core/day_document/inventory_totals.h"

class QLabel;
class QProgressBar;
class QTreeWidget;
class QWidget;

namespace tallyvane::desktop {

class TFrameGeneralInformation;
class TFrameSoftwareInformation;
class TFrameHardwareInformation;

struct TMainWindowParts {
  QWidget* Owner = nullptr;                // the main window: parent of message boxes
  QTreeWidget* TntTreeView = nullptr;      // the category tree
  QProgressBar* ProgressBar = nullptr;     // shown while the loaders run
  QLabel* TntLabelComputerName = nullptr;  // the computer summary
  QLabel* TntLabelIP = nullptr;
  QLabel* TntLabelCurrentUsername = nullptr;
  QWidget* InformationArea = nullptr;      // where exactly one frame is shown
  TFrameGeneralInformation* FrameGeneralInformation = nullptr;
  TFrameSoftwareInformation* FrameSoftwareInformation = nullptr;
  TFrameHardwareInformation* FrameHardwareInformation = nullptr;
};

// Creates the three frames inside parts.InformationArea (which gets a layout that fills it
// with the one shown frame) and stores them in parts. The general frame is shown.
void CreateInformationFrames(TMainWindowParts& parts);

// The whole refresh: tree and tabs from the Show flags, then every loader in its order
// with the progress bar, the general summary and the first-item details.
void RefreshInventory(TMainWindowParts& parts);

// Shows the frame and page of a tree node's text.
void ShowCategory(TMainWindowParts& parts, const QString& caption);
void ShowGeneralFrame(TMainWindowParts& parts);
void ShowSoftwareFrame(TMainWindowParts& parts);
void ShowHardwareFrame(TMainWindowParts& parts);
void BuildGeneralSummary(TMainWindowParts& parts);

// The memory and disk totals that the Memory, Harddisk and Logical Disk loaders compute
// (by the one totals rule of inventory_totals.h), with the memory array's slots and
// capacity. Process-wide, main thread only; zero at start. The day document's computer
// summary reads them.
struct TDesktopInventoryTotals {
  TInventoryTotals Totals;
  int PhysicalSlots = 0;
  std::int64_t PhysicalMaxCapacity = 0;  // kilobytes
  void Reset() { *this = TDesktopInventoryTotals{}; }
};
TDesktopInventoryTotals& DesktopInventoryTotals();

// The refresh's progress positions go through here after each loader (besides the
// progress bar), so a test can record them. Unset: nothing more happens.
void SetProgressObserver(std::function<void(int)> observer);

}  // namespace tallyvane::desktop
