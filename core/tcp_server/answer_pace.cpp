#include "core/tcp_server/answer_pace.h"

namespace tallyvane {

void TAnswerPace::Begin(const TSlowAnswerRule& rule, Clock::time_point now) {
  rule_ = rule;
  begun_ = now;
  samples_[0] = TSample{now, 0};
  newest_ = 0;
  count_ = 1;
}

bool TAnswerPace::Due(Clock::time_point now) const {
  if (count_ == 0 || rule_.Window.count() <= 0) return false;
  return now - samples_[newest_].At >= rule_.Window / Slices;
}

bool TAnswerPace::TooSlow(Clock::time_point now, std::uint64_t acknowledged) {
  if (!Due(now)) return false;
  newest_ = (newest_ + 1) % Kept;
  samples_[newest_] = TSample{now, acknowledged};
  if (count_ < Kept) ++count_;
  if (now - begun_ < rule_.Window) return false;
  // The newest sample at least a window old: the pace over the last window (a little
  // more, by at most a slice).
  for (std::size_t back = 1; back < count_; ++back) {
    const TSample& then = samples_[(newest_ + Kept - back) % Kept];
    const auto age = std::chrono::duration_cast<std::chrono::milliseconds>(now - then.At);
    if (age < rule_.Window) continue;
    const std::uint64_t moved = acknowledged >= then.Acknowledged ? acknowledged - then.Acknowledged : 0;
    return moved * 1000 < rule_.BytesPerSecond * static_cast<std::uint64_t>(age.count());
  }
  return false;
}

}  // namespace tallyvane
