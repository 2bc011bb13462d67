// The computer summary values that report variables show ("<%computer%>", "<%ip%>",
// "<%memory.totalsize%>", ...) are the captions of labels in the desktop's main window
// and its hardware frame, as they read at the moment of rendering. The core reaches them
// through this interface; the desktop implements it over its labels and installs it.
#pragma once

#include <string>

#include "foundation/categories.h"

namespace tallyvane {

// One entry per label, named after the label component that holds the caption.
enum class TReportLabel {
  TntLabelComputerName,
  TntLabelIP,
  TntLabelCurrentUsername,
  TntLabelHardwareMemoryNoOfRam,
  TntLabelHardwareMemoryTotalSize,
  TntLabelHardwareMemorySlots,
  TntLabelHardwareHarddiskNoOfHarddisk,
  TntLabelHardwareHarddiskTotalSize,
  TntLabelHardwareHarddiskUsedSpace,
  TntLabelHardwareHarddiskFreeSpace,
};

// The report variables that read a label: the key a template writes between the two "%"
// signs (compared after lower-casing), the label it reads, the report window's Available
// data item that inserts it, the category it sums up (-1 for the computer's identity) and
// the objectName of the label component that shows the value.
// The window lists an item right before its category's caption, the identity items first.
struct TReportLabelVariable {
  const char* Key;
  TReportLabel Label;
  const char* Item;
  int Category;
  const char* LabelName;
};

// clang-format off
inline constexpr TReportLabelVariable ReportLabelVariables[] = {
    {"computer",              TReportLabel::TntLabelComputerName,                 "Computer",                -1, "TntLabelComputerName"},
    {"ip",                    TReportLabel::TntLabelIP,                           "IP",                      -1, "TntLabelIP"},
    {"currentusername",       TReportLabel::TntLabelCurrentUsername,              "Current User",            -1, "TntLabelCurrentUsername"},
    {"memory.noofram",        TReportLabel::TntLabelHardwareMemoryNoOfRam,        "Memory No of Ram",        ciPhysicalMemory, "TntLabelHardwareMemoryNoOfRam"},
    {"memory.totalsize",      TReportLabel::TntLabelHardwareMemoryTotalSize,      "Memory Total Size",       ciPhysicalMemory, "TntLabelHardwareMemoryTotalSize"},
    {"memory.memoryslots",    TReportLabel::TntLabelHardwareMemorySlots,          "Memory Slots",            ciPhysicalMemory, "TntLabelHardwareMemorySlots"},
    {"harddisk.noofharddisk", TReportLabel::TntLabelHardwareHarddiskNoOfHarddisk, "Harddisk No of Harddisk", ciDiskDrive, "TntLabelHardwareHarddiskNoOfHarddisk"},
    {"harddisk.totalsize",    TReportLabel::TntLabelHardwareHarddiskTotalSize,    "Harddisk Total Size",     ciDiskDrive, "TntLabelHardwareHarddiskTotalSize"},
    {"harddisk.usedspace",    TReportLabel::TntLabelHardwareHarddiskUsedSpace,    "Harddisk Used Space",     ciDiskDrive, "TntLabelHardwareHarddiskUsedSpace"},
    {"harddisk.freespace",    TReportLabel::TntLabelHardwareHarddiskFreeSpace,    "Harddisk Free Space",     ciDiskDrive, "TntLabelHardwareHarddiskFreeSpace"},
};
// clang-format on

// The variable tag of a key as the report window inserts it: "<%computer%>".
std::string ReportVariableTag(const TReportLabelVariable& variable);

class TReportLabelSource {
 public:
  virtual ~TReportLabelSource() = default;
  // The label's caption as UTF-8 text. Called on the main thread only: while rendering,
  // or while taking the snapshot a rendering on another thread reads.
  virtual std::string LabelCaption(TReportLabel Label) const = 0;
};

// Installs the source that variables read (nullptr: every label reads as the empty
// text). The source must outlive every rendering that may use it.
void SetReportLabelSource(const TReportLabelSource* Source);
const TReportLabelSource* ReportLabelSource();

}  // namespace tallyvane
