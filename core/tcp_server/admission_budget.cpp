#include "core/tcp_server/admission_budget.h"

#include <algorithm>
#include <limits>

namespace tallyvane {

TAdmissionBudget::TAdmissionBudget(std::size_t maxConnections)
    : maxConnections_(maxConnections), descriptorBudget_(std::numeric_limits<std::size_t>::max()) {
  std::lock_guard<std::mutex> guard(settingsLock_);
  UpdateLimit();
}

TAdmissionBudget::TTake TAdmissionBudget::TakeOrWait() {
  for (;;) {
    std::size_t now = taken_.load();
    while (now < limit_.load()) {
      if (taken_.compare_exchange_weak(now, now + 1)) return TTake::Taken;
    }
    // Every place taken: counted as waiting first, then looked at again, so that a place
    // given back meanwhile either sees this caller waiting (and wakes it) or is seen here.
    waiting_.fetch_add(1);
    if (taken_.load() >= limit_.load()) return TTake::Waiting;
    waiting_.fetch_sub(1);
  }
}

void TAdmissionBudget::StopWaiting() { waiting_.fetch_sub(1); }

bool TAdmissionBudget::GiveBack() {
  taken_.fetch_sub(1);
  return waiting_.load() > 0;
}

bool TAdmissionBudget::SetMaxConnections(std::size_t count) {
  {
    std::lock_guard<std::mutex> guard(settingsLock_);
    maxConnections_ = count;
    UpdateLimit();
  }
  return HasWaiting();
}

void TAdmissionBudget::SetDescriptorBudget(std::size_t count) {
  std::lock_guard<std::mutex> guard(settingsLock_);
  descriptorBudget_ = count;
  UpdateLimit();
}

void TAdmissionBudget::UpdateLimit() {
  limit_.store(std::max<std::size_t>(1, std::min(maxConnections_, descriptorBudget_)));
}

}  // namespace tallyvane
