#include "core/tcp_server/repeated_line_limiter.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace tallyvane {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// A clock the test moves by hand.
class ManualClock {
 public:
  TRepeatedLineLimiter::TClock Source() {
    return [this] { return now_; };
  }
  void Advance(std::chrono::milliseconds step) { now_ += step; }

 private:
  std::chrono::steady_clock::time_point now_{std::chrono::seconds(1000)};
};

std::vector<std::string> OfferTimes(TRepeatedLineLimiter& limiter, const std::string& line, int times) {
  std::vector<std::string> written;
  for (int i = 0; i < times; ++i) {
    for (auto& out : limiter.Offer(line)) written.push_back(out);
  }
  return written;
}

TEST(RepeatedLineLimiterTest, WritesTheFirstLinesOfAWindowThenCountsTheRest) {
  ManualClock clock;
  TRepeatedLineLimiter limiter(3, 1000ms, clock.Source());
  EXPECT_EQ(OfferTimes(limiter, "E : closed.", 10), std::vector<std::string>(3, "E : closed."));
  EXPECT_TRUE(limiter.HasSuppressed());
  clock.Advance(999ms);
  EXPECT_THAT(limiter.Offer("E : closed."), IsEmpty());
  // The next window opens with the count of the one before, then the line itself.
  clock.Advance(1ms);
  EXPECT_THAT(limiter.Offer("E : closed."),
              ElementsAre("E : closed. (8 similar lines suppressed)", "E : closed."));
  EXPECT_FALSE(limiter.HasSuppressed());
  EXPECT_EQ(OfferTimes(limiter, "E : closed.", 2), std::vector<std::string>(2, "E : closed."));
}

TEST(RepeatedLineLimiterTest, TextsAreCountedApart) {
  ManualClock clock;
  TRepeatedLineLimiter limiter(2, 1000ms, clock.Source());
  std::vector<std::string> written;
  for (int i = 0; i < 5; ++i) {
    for (const char* text : {"A", "B"}) {
      for (auto& out : limiter.Offer(text)) written.push_back(out);
    }
  }
  EXPECT_THAT(written, ElementsAre("A", "B", "A", "B"));
  clock.Advance(1500ms);
  EXPECT_THAT(limiter.Flush(), ElementsAre("A (3 similar lines suppressed)", "B (3 similar lines suppressed)"));
  EXPECT_THAT(limiter.Flush(), IsEmpty());
}

TEST(RepeatedLineLimiterTest, FlushTellsOnlyEndedWindowsUnlessAskedForEverything) {
  ManualClock clock;
  TRepeatedLineLimiter limiter(1, 1000ms, clock.Source());
  OfferTimes(limiter, "old", 3);
  clock.Advance(600ms);
  OfferTimes(limiter, "new", 2);
  clock.Advance(500ms);  // "old" began 1100 ms ago, "new" 500 ms ago
  EXPECT_THAT(limiter.Flush(), ElementsAre("old (2 similar lines suppressed)"));
  EXPECT_TRUE(limiter.HasSuppressed());
  EXPECT_THAT(limiter.Flush(/*everything=*/true), ElementsAre("new (1 similar lines suppressed)"));
  EXPECT_FALSE(limiter.HasSuppressed());
  // A window with nothing suppressed ends without a line.
  OfferTimes(limiter, "once", 1);
  clock.Advance(2s);
  EXPECT_THAT(limiter.Flush(), IsEmpty());
  EXPECT_THAT(limiter.Offer("once"), ElementsAre("once"));
}

// Lines that each name their peer, counted under their kind: a flood from many peers
// writes the first lines as they are (each naming its peer), then one count of the kind;
// lines of another kind, or counted under their own text, keep their own counts.
TEST(RepeatedLineLimiterTest, LinesOfOneKindShareOneCount) {
  ManualClock clock;
  TRepeatedLineLimiter limiter(2, 1000ms, clock.Source());
  std::vector<std::string> written;
  for (int i = 0; i < 200; ++i) {
    const std::string peer = "192.0.2." + std::to_string(i);
    for (auto& out : limiter.Offer("Refused: " + peer + ".", 7, "Refused.")) written.push_back(out.Text);
    for (auto& out : limiter.Offer("Local refused: " + peer + ".", 7, "Local refused.")) written.push_back(out.Text);
  }
  for (auto& out : limiter.Offer("E : closed.", 7)) written.push_back(out.Text);
  EXPECT_THAT(written, ElementsAre("Refused: 192.0.2.0.", "Local refused: 192.0.2.0.", "Refused: 192.0.2.1.",
                                   "Local refused: 192.0.2.1.", "E : closed."));
  clock.Advance(1000ms);
  const std::vector<TRepeatedLineLimiter::TLine> counts = limiter.FlushTagged();
  ASSERT_EQ(counts.size(), 2u);
  EXPECT_EQ(counts[0].Text, "Local refused. (198 similar lines suppressed)");
  EXPECT_EQ(counts[1].Text, "Refused. (198 similar lines suppressed)");
  EXPECT_EQ(counts[0].Tag, 7);
}

TEST(RepeatedLineLimiterTest, TextsBeyondTheTrackedOnesAreWrittenAsTheyCome) {
  ManualClock clock;
  TRepeatedLineLimiter limiter(1, 1000ms, clock.Source());
  for (std::size_t i = 0; i < TRepeatedLineLimiter::MaxTrackedTexts; ++i) limiter.Offer("text " + std::to_string(i));
  EXPECT_EQ(OfferTimes(limiter, "one more", 3), std::vector<std::string>(3, "one more"));
  EXPECT_THAT(limiter.Offer("text 0"), IsEmpty());  // the tracked ones are still counted
}

}  // namespace
}  // namespace tallyvane
