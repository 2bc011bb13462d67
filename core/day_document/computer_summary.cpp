// The computer summary the day document reads: the source each program sets.
#include <mutex>

#include "core/day_document/day_document.h"

namespace tallyvane {

namespace {
std::mutex summaryLock;
std::shared_ptr<const TComputerSummarySource> summarySource;
}  // namespace

void SetComputerSummarySource(std::shared_ptr<const TComputerSummarySource> source) {
  std::lock_guard<std::mutex> guard(summaryLock);
  summarySource = std::move(source);
}

std::shared_ptr<const TComputerSummarySource> ComputerSummarySource() {
  std::lock_guard<std::mutex> guard(summaryLock);
  return summarySource;
}

}  // namespace tallyvane
