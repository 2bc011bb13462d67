// What the main window hands to the inventory views: the category tree, the progress bar,
// the computer labels and the three information frames. The refresh, the tree navigation,
// the general summary and the category loaders work on these parts, so they are written
// (and tested) apart from the window that owns them.
#pragma once

#include <QString>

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

}  // namespace tallyvane::desktop
