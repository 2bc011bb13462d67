#include "core/tcp_server/answer_pace.h"

#include <gtest/gtest.h>

#include <chrono>
#include <algorithm>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace tallyvane {
namespace {

using namespace std::chrono_literals;
using Clock = TAnswerPace::Clock;

// A client's acknowledged bytes over time, looked at every `look` (as the loop's sweep
// does): the time at which the answer is found too slow, none when it never is within
// `until`.
std::optional<std::chrono::milliseconds> CutAt(const TSlowAnswerRule& rule,
                                               const std::function<std::uint64_t(std::chrono::milliseconds)>& taken,
                                               std::chrono::milliseconds look, std::chrono::milliseconds until) {
  const Clock::time_point start{};
  TAnswerPace pace;
  pace.Begin(rule, start);
  for (std::chrono::milliseconds t = look; t <= until; t += look) {
    if (pace.Due(start + t) && pace.TooSlow(start + t, taken(t))) return t;
  }
  return std::nullopt;
}

TEST(AnswerPace, AnAnswerSlowerThanTheRateOverTheWindowIsCutAndNoOtherIs) {
  const TSlowAnswerRule rule{30000ms, 1024};
  struct Case {
    std::string name;
    std::function<std::uint64_t(std::chrono::milliseconds)> taken;  // bytes at a time
    bool cut;
  };
  const auto perSecond = [](std::uint64_t rate) {
    return [rate](std::chrono::milliseconds t) { return rate * static_cast<std::uint64_t>(t.count()) / 1000; };
  };
  const Case cases[] = {
      // 2 KB every 3 s, the attack: 683 bytes a second.
      {"2 KB every 3 s", [](std::chrono::milliseconds t) { return std::uint64_t(2048) * (t.count() / 3000); }, true},
      {"nothing at all", perSecond(0), true},
      {"a 128 kbit/s link", perSecond(16000), false},
      {"just above the rate", perSecond(1100), false},
      {"just below the rate", perSecond(950), true},
      // Fast for a while, then stalled: the last window is what counts.
      {"fast, then nothing",
       [](std::chrono::milliseconds t) { return std::uint64_t(100000) * std::min<std::int64_t>(t.count(), 20000) / 1000; },
       true},
      // A slow start does not cut an answer that has since picked up.
      {"slow, then fast",
       [](std::chrono::milliseconds t) {
         return t < 20000ms ? std::uint64_t(100) * t.count() / 1000
                            : 2000 + std::uint64_t(5000) * (t.count() - 20000) / 1000;
       },
       false},
  };
  for (const Case& c : cases) {
    const auto at = CutAt(rule, c.taken, 250ms, 120000ms);
    EXPECT_EQ(at.has_value(), c.cut) << c.name;
    // Never before the answer has been sending for the window.
    if (at) {
      EXPECT_GE(*at, rule.Window) << c.name;
    }
  }
}

// A stall is found within a slice or two of the window after it began, however often the
// loop looks.
TEST(AnswerPace, AStallIsFoundSoonAfterAWindowWhateverTheSweep) {
  const TSlowAnswerRule rule{8000ms, 1000};
  const auto fastThenNothing = [](std::chrono::milliseconds t) {
    return std::uint64_t(50000) * std::min<std::int64_t>(t.count(), 10000) / 1000;
  };
  for (const auto look : {10ms, 250ms, 700ms}) {
    const auto at = CutAt(rule, fastThenNothing, look, 60000ms);
    ASSERT_TRUE(at.has_value()) << look.count();
    // The bytes of the fast part leave the window 8 s after the stall, give or take the
    // averaging over a slice and the sweep's own period.
    EXPECT_GE(*at, 10000ms + rule.Window - rule.Window / TAnswerPace::Slices) << look.count();
    EXPECT_LE(*at, 10000ms + rule.Window + 2 * rule.Window / TAnswerPace::Slices + look) << look.count();
  }
}

TEST(AnswerPace, SamplesAreTakenAtMostOncePerSlice) {
  const TSlowAnswerRule rule{8000ms, 1000};
  const Clock::time_point start{};
  TAnswerPace pace;
  EXPECT_FALSE(pace.Due(start + 1h));  // nothing begun
  pace.Begin(rule, start);
  EXPECT_FALSE(pace.Due(start + 999ms));
  EXPECT_TRUE(pace.Due(start + 1000ms));
  EXPECT_FALSE(pace.TooSlow(start + 1000ms, 0));  // before the window: never
  EXPECT_FALSE(pace.Due(start + 1500ms));
  // A window of 0 turns the rule off.
  pace.Begin(TSlowAnswerRule{0ms, 1000}, start);
  EXPECT_FALSE(pace.Due(start + 1h));
}

}  // namespace
}  // namespace tallyvane
