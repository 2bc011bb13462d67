// Whether a client takes its answer at a useful pace. A client that reads a few bytes now
// and then keeps its connection past any cut-off for lack of progress, since something
// always moves; a crowd of them holds places of the admission budget for as long as they
// like. So an answer that has been sending for Window is cut when the client acknowledged
// fewer than BytesPerSecond a second on average over the last Window. What counts is
// what the client acknowledged (the socket's unacknowledged queue taken from what was
// handed to the system), not what the system took in: that is the client's pace.
//
// The defaults (1 KB/s over 30 s) are far below any real link: a 128 kbit/s line moves
// 16 KB/s.
//
// The connection samples what was acknowledged every Window / Slices (Due tells when one
// is due, so the socket is asked no more often) and compares the latest with the newest
// sample at least Window old. Not thread-safe: one connection's, on its loop's thread.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>

namespace tallyvane {

struct TSlowAnswerRule {
  std::chrono::milliseconds Window{30000};
  std::uint64_t BytesPerSecond = 1024;
};

class TAnswerPace {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::size_t Slices = 8;

  // The answer begins at `now`, nothing acknowledged yet.
  void Begin(const TSlowAnswerRule& rule, Clock::time_point now);
  bool Begun() const { return count_ > 0; }
  // Whether a sample is due at `now`.
  bool Due(Clock::time_point now) const;
  // Takes the sample `acknowledged` (bytes of the answer in all) at `now`; true when the
  // answer has been sending for the window and moved less than the rate over its last
  // window.
  bool TooSlow(Clock::time_point now, std::uint64_t acknowledged);

 private:
  struct TSample {
    Clock::time_point At;
    std::uint64_t Acknowledged = 0;
  };
  // Twice the window's slices: the newest sample at least a window old is always kept.
  static constexpr std::size_t Kept = 2 * Slices;

  TSlowAnswerRule rule_;
  Clock::time_point begun_;
  std::array<TSample, Kept> samples_{};
  std::size_t count_ = 0;
  std::size_t newest_ = 0;
};

}  // namespace tallyvane
