// Which of the server's event loops watch the listening socket. A new client wakes every
// idle loop that watches it, so while the server is quiet only the first Initial loops
// do: with every loop of 8 watching, a lone client cost twice the processor time of
// nginx's fetch. A loop that accepts while it already serves Busy connections calls one
// more loop in (Recruit), and a loop so called leaves again once it has gone IdleLeaves
// without a client (Leaves), so the set grows with the load and shrinks when it is gone.
//
// Thread-safe: each loop marks itself on its own thread, and any loop may recruit.
// Recruit hands each loop out once until that loop is released.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>

namespace tallyvane {

class TAcceptingLoops {
 public:
  // Loops that watch the listening socket from the start.
  static constexpr std::size_t Initial = 2;
  // Connections a loop serves already when it accepts another and calls one more loop in.
  static constexpr std::size_t Busy = 2;
  // How long a loop called in stays without a client before it leaves the accepting.
  static constexpr std::chrono::seconds IdleLeaves{1};

  // `total` loops, the first Initial of which accept (all of them when there are fewer).
  void Reset(std::size_t total);

  std::size_t Total() const { return total_.load(std::memory_order_relaxed); }
  std::size_t Count() const { return count_.load(std::memory_order_relaxed); }
  bool Accepting(std::size_t index) const;
  // Whether loop `index` watches the socket from the start (and never leaves for idling).
  static bool FromTheStart(std::size_t index) { return index < Initial; }

  // A loop that accepted with `served` connections already: true when it is to call one
  // more loop in.
  static bool CallsAnotherIn(std::size_t served) { return served >= Busy; }
  // One more loop called in: its index, marked as accepting; none when every loop
  // accepts already.
  std::optional<std::size_t> Recruit();
  // Loop `index` no longer accepts (it left, stopped, or could not join); false when it
  // was not counted.
  bool Release(std::size_t index);

  // Whether loop `index`, called in, leaves now: it serves no connection, waits for no
  // place, and has had no client for IdleLeaves.
  static bool Leaves(std::size_t index, std::size_t served, std::chrono::steady_clock::duration sinceLastClient,
                     bool waitingForAPlace);

 private:
  std::unique_ptr<std::atomic<bool>[]> accepting_;
  std::atomic<std::size_t> total_{0};
  std::atomic<std::size_t> count_{0};
};

}  // namespace tallyvane
