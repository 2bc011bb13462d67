// The computer summary values that report variables show ("<%computer%>", "<%ip%>",
// "<%memory.totalsize%>", ...) are the captions of labels in the desktop's main window
// and its hardware frame, as they read at the moment of rendering. The core reaches them
// through this interface; the desktop implements it over its labels and installs it.
#pragma once

#include <string>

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

class TReportLabelSource {
 public:
  virtual ~TReportLabelSource() = default;
  // The label's caption as UTF-8 text. Called on the main thread only, while rendering.
  virtual std::string LabelCaption(TReportLabel Label) const = 0;
};

// Installs the source that variables read (nullptr: every label reads as the empty
// text). The source must outlive every rendering that may use it.
void SetReportLabelSource(const TReportLabelSource* Source);
const TReportLabelSource* ReportLabelSource();

}  // namespace tallyvane
