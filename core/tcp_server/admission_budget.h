// How many clients the inventory server serves at once. Each connection takes a place
// before its accept and gives it back when it ends (an accept that gave no connection
// gives it back at once). A loop that finds no place waits: it is counted as waiting
// until a place comes free, so that the one giving it back knows to wake the waiting
// loops, and no waiting loop is left asleep beside a free place.
//
// The limit is the owner's maximum, never more than the descriptors free at activation
// allow, and never below one. Thread-safe: the loops take and give back places on their
// own threads, the owner changes the maximum on its own.
#pragma once

#include <atomic>
#include <cstddef>
#include <mutex>

namespace tallyvane {

class TAdmissionBudget {
 public:
  enum class TTake { Taken, Waiting };

  explicit TAdmissionBudget(std::size_t maxConnections);

  // Takes a place; Waiting (and counted as waiting) when every place is taken. A caller
  // that waits calls StopWaiting before it tries again, or when it gives up.
  TTake TakeOrWait();
  void StopWaiting();
  // Gives a place back; true when some caller waits for one (it is to be told to try
  // again).
  bool GiveBack();

  // The owner's maximum (at once: a lower one lets the connections beyond it finish), and
  // the connections the free descriptors allow; true when some caller waits (a higher
  // limit may let it in).
  bool SetMaxConnections(std::size_t count);
  void SetDescriptorBudget(std::size_t count);

  std::size_t Taken() const { return taken_.load(); }
  std::size_t Limit() const { return limit_.load(); }
  bool HasWaiting() const { return waiting_.load() > 0; }

 private:
  void UpdateLimit();  // under settingsLock_

  std::atomic<std::size_t> taken_{0};
  std::atomic<std::size_t> limit_{1};
  std::atomic<std::size_t> waiting_{0};
  // The two values the limit follows; the limit itself is read without a lock.
  std::mutex settingsLock_;
  std::size_t maxConnections_;
  std::size_t descriptorBudget_;
};

}  // namespace tallyvane
