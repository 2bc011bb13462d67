/*
 * Keeps one atomic accepting flag per loop and a count of the set flags. Reset allocates the
 * flags, so it runs before any other call; for 8 loops it sets flags 0 and 1 and a count of 2, and
 * for 1 loop a count of 1.
 */
#include "core/tcp_server/accepting_loops.h"

#include <algorithm>

namespace tallyvane {

void TAcceptingLoops::Reset(std::size_t total) {
  accepting_ = std::make_unique<std::atomic<bool>[]>(total);
  for (std::size_t i = 0; i < total; ++i) accepting_[i].store(FromTheStart(i));
  total_.store(total);
  count_.store(std::min(total, Initial));
}

bool TAcceptingLoops::Accepting(std::size_t index) const {
  return index < Total() && accepting_[index].load(std::memory_order_relaxed);
}

std::optional<std::size_t> TAcceptingLoops::Recruit() {
  // Under load every accept of a busy loop asks: once every loop accepts, nothing to scan.
  const std::size_t total = Total();
  // A quick exit only; the scan below still decides.
  if (Count() >= total) return std::nullopt;
  for (std::size_t i = 0; i < total; ++i) {
    bool idle = false;
    // Setting the flag from false to true claims the loop, so two recruiting threads never get the
    // same index.
    if (accepting_[i].compare_exchange_strong(idle, true)) {
      count_.fetch_add(1, std::memory_order_relaxed);
      return i;
    }
  }
  return std::nullopt;
}

bool TAcceptingLoops::Release(std::size_t index) {
  // Exchange returns the old flag, so a second release of the same loop does not lower the count
  // again.
  if (index >= Total() || !accepting_[index].exchange(false)) return false;
  count_.fetch_sub(1, std::memory_order_relaxed);
  return true;
}

bool TAcceptingLoops::Leaves(std::size_t index, std::size_t served, std::chrono::steady_clock::duration sinceLastClient,
                             bool waitingForAPlace) {
  return !FromTheStart(index) && served == 0 && sinceLastClient >= IdleLeaves && !waitingForAPlace;
}

}  // namespace tallyvane
