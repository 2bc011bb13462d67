/*
 * Keeps the installed label source, but while the rendering thread has a report snapshot, that
 * snapshot is returned in its place.
 */
#include "core/report/report_labels.h"

#include "core/report/report_snapshot.h"

namespace tallyvane {

namespace {
const TReportLabelSource* labelSource = nullptr;
}  // namespace

std::string ReportVariableTag(const TReportLabelVariable& variable) {
  // For example, the key "ip" gives "<%ip%>".
  return std::string("<%") + variable.Key + "%>";
}

void SetReportLabelSource(const TReportLabelSource* Source) { labelSource = Source; }

const TReportLabelSource* ReportLabelSource() {
  if (const TReportSnapshot* snapshot = InstalledReportSnapshot()) return snapshot;
  return labelSource;
}

}  // namespace tallyvane
