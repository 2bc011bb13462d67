#include "core/tcp_server/accepting_loops.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace tallyvane {
namespace {

using namespace std::chrono_literals;

std::vector<bool> Marks(const TAcceptingLoops& loops) {
  std::vector<bool> marks;
  for (std::size_t i = 0; i < loops.Total(); ++i) marks.push_back(loops.Accepting(i));
  return marks;
}

// A quiet server: only the first loops watch the socket.
TEST(AcceptingLoops, AQuietServerHasOnlyTheFirstLoopsAccepting) {
  TAcceptingLoops loops;
  loops.Reset(8);
  EXPECT_EQ(loops.Total(), 8u);
  EXPECT_EQ(loops.Count(), TAcceptingLoops::Initial);
  EXPECT_EQ(Marks(loops), (std::vector<bool>{true, true, false, false, false, false, false, false}));
  EXPECT_FALSE(loops.Accepting(8));  // no such loop

  loops.Reset(2);  // a small machine: both loops, nothing to call in
  EXPECT_EQ(loops.Count(), 2u);
  EXPECT_EQ(loops.Recruit(), std::nullopt);
}

// Under load each busy accept calls one more loop in, each loop once, until every loop
// accepts; a loop that leaves can be called in again.
TEST(AcceptingLoops, RecruitsUnderLoadUntilEveryLoopAcceptsAndReleasesWhenIdle) {
  TAcceptingLoops loops;
  loops.Reset(5);
  EXPECT_FALSE(TAcceptingLoops::CallsAnotherIn(0));
  EXPECT_FALSE(TAcceptingLoops::CallsAnotherIn(TAcceptingLoops::Busy - 1));
  EXPECT_TRUE(TAcceptingLoops::CallsAnotherIn(TAcceptingLoops::Busy));
  EXPECT_EQ(loops.Recruit(), 2u);
  EXPECT_EQ(loops.Recruit(), 3u);
  EXPECT_EQ(loops.Recruit(), 4u);
  EXPECT_EQ(loops.Count(), 5u);
  EXPECT_EQ(loops.Recruit(), std::nullopt);

  // Loop 3 goes idle and leaves; the count follows, and it is the one called in next.
  EXPECT_TRUE(loops.Release(3));
  EXPECT_FALSE(loops.Release(3));  // counted once
  EXPECT_EQ(loops.Count(), 4u);
  EXPECT_EQ(Marks(loops), (std::vector<bool>{true, true, true, false, true}));
  EXPECT_EQ(loops.Recruit(), 3u);
  EXPECT_EQ(loops.Count(), 5u);
  EXPECT_FALSE(loops.Release(7));  // no such loop
  EXPECT_EQ(loops.Count(), 5u);
}

// When a loop called in leaves: idle (no connection, no client for a second, not waiting
// for a place); a loop that accepts from the start never does.
TEST(AcceptingLoops, OnlyAnIdleLoopCalledInLeaves) {
  struct Case {
    std::size_t index;
    std::size_t served;
    std::chrono::milliseconds sinceLastClient;
    bool waiting;
    bool leaves;
  };
  const Case cases[] = {
      {2, 0, 1000ms, false, true},   {5, 0, 60000ms, false, true}, {2, 1, 5000ms, false, false},
      {2, 0, 999ms, false, false},   {2, 0, 5000ms, true, false},  {0, 0, 60000ms, false, false},
      {1, 0, 60000ms, false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TAcceptingLoops::Leaves(c.index, c.served, c.sinceLastClient, c.waiting), c.leaves)
        << "loop " << c.index << ", " << c.served << " served, " << c.sinceLastClient.count() << " ms idle"
        << (c.waiting ? ", waiting" : "");
  }
}

// Busy loops recruit at once from many threads: each loop is handed out once, and the
// count matches the marks.
TEST(AcceptingLoops, ConcurrentRecruitsHandEachLoopOutOnce) {
  constexpr std::size_t Total = 64;
  TAcceptingLoops loops;
  for (int round = 0; round < 20; ++round) {
    loops.Reset(Total);
    std::mutex lock;
    std::vector<std::size_t> handedOut;
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
      threads.emplace_back([&] {
        for (int i = 0; i < 20; ++i) {
          if (const auto index = loops.Recruit()) {
            std::lock_guard<std::mutex> guard(lock);
            handedOut.push_back(*index);
          }
        }
      });
    }
    for (auto& thread : threads) thread.join();
    std::sort(handedOut.begin(), handedOut.end());
    ASSERT_EQ(handedOut.size(), Total - TAcceptingLoops::Initial) << round;
    for (std::size_t i = 0; i < handedOut.size(); ++i) ASSERT_EQ(handedOut[i], i + TAcceptingLoops::Initial);
    EXPECT_EQ(loops.Count(), Total);
  }
}

}  // namespace
}  // namespace tallyvane
