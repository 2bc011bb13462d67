#include "core/tcp_server/admission_budget.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <thread>
#include <vector>

namespace tallyvane {
namespace {

using TTake = TAdmissionBudget::TTake;

TEST(AdmissionBudget, TakesUpToTheLimitThenWaitsUntilAPlaceIsGivenBack) {
  TAdmissionBudget budget(3);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(budget.TakeOrWait(), TTake::Taken) << i;
  EXPECT_EQ(budget.Taken(), 3u);
  EXPECT_FALSE(budget.HasWaiting());

  // Full: the caller waits, and the place given back says so.
  EXPECT_EQ(budget.TakeOrWait(), TTake::Waiting);
  EXPECT_EQ(budget.Taken(), 3u);
  EXPECT_TRUE(budget.HasWaiting());
  EXPECT_TRUE(budget.GiveBack());
  EXPECT_EQ(budget.Taken(), 2u);
  // The waiting caller, told, stops waiting and takes the place.
  budget.StopWaiting();
  EXPECT_FALSE(budget.HasWaiting());
  EXPECT_EQ(budget.TakeOrWait(), TTake::Taken);
  // With nobody waiting a place given back wakes nobody.
  EXPECT_FALSE(budget.GiveBack());
  EXPECT_EQ(budget.Taken(), 2u);
}

// The limit is the owner's maximum and the descriptors' budget, whichever is lower, and
// never below one.
TEST(AdmissionBudget, TheLimitIsTheLowerOfTheMaximumAndTheDescriptorsAndAtLeastOne) {
  struct Case {
    std::size_t maximum;
    std::size_t descriptors;
    std::size_t limit;
  };
  const Case cases[] = {{2048, 100000, 2048}, {2048, 900, 900}, {5, 5, 5}, {0, 900, 1}, {2048, 0, 1}, {0, 0, 1}};
  for (const Case& c : cases) {
    TAdmissionBudget budget(c.maximum);
    budget.SetDescriptorBudget(c.descriptors);
    EXPECT_EQ(budget.Limit(), c.limit) << c.maximum << ", " << c.descriptors;
    std::size_t taken = 0;
    while (budget.TakeOrWait() == TTake::Taken) ++taken;
    EXPECT_EQ(taken, c.limit) << c.maximum << ", " << c.descriptors;
  }
}

// A lower maximum lets the connections beyond it finish and admits none until the count
// is below it; a higher one tells the waiting callers at once.
TEST(AdmissionBudget, ALowerMaximumLetsTheTakenPlacesEndAndAHigherOneWakesTheWaiting) {
  TAdmissionBudget budget(4);
  for (int i = 0; i < 4; ++i) ASSERT_EQ(budget.TakeOrWait(), TTake::Taken);
  EXPECT_FALSE(budget.SetMaxConnections(2));
  EXPECT_EQ(budget.Taken(), 4u);  // nothing is taken away
  EXPECT_EQ(budget.TakeOrWait(), TTake::Waiting);
  budget.StopWaiting();
  budget.GiveBack();
  budget.GiveBack();
  EXPECT_EQ(budget.TakeOrWait(), TTake::Waiting);  // 2 taken, limit 2
  EXPECT_TRUE(budget.SetMaxConnections(3));        // the waiting caller is to try again
  budget.StopWaiting();
  EXPECT_EQ(budget.TakeOrWait(), TTake::Taken);
  EXPECT_EQ(budget.Taken(), 3u);
}

// Many threads take and give back at once, as the loops do: never more places taken than
// the limit. A caller told to wait sleeps until a place given back says someone waits
// (GiveBack true), as a paused loop does.
TEST(AdmissionBudget, ConcurrentTakersNeverExceedTheLimit) {
  constexpr std::size_t Limit = 3;
  constexpr int Threads = 8;
  constexpr int Rounds = 20000;
  TAdmissionBudget budget(Limit);
  std::atomic<std::size_t> held{0};
  std::atomic<std::size_t> mostHeld{0};
  std::atomic<long> wakes{0};
  std::atomic<int> stranded{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < Threads; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < Rounds; ++i) {
        const long seen = wakes.load();
        if (budget.TakeOrWait() == TTake::Waiting) {
          const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
          while (wakes.load() == seen) {
            if (std::chrono::steady_clock::now() > deadline) {
              ++stranded;
              break;
            }
            std::this_thread::yield();
          }
          budget.StopWaiting();
          continue;
        }
        const std::size_t now = held.fetch_add(1) + 1;
        std::size_t most = mostHeld.load();
        while (now > most && !mostHeld.compare_exchange_weak(most, now)) {
        }
        held.fetch_sub(1);
        if (budget.GiveBack()) ++wakes;
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_LE(mostHeld.load(), Limit);
  EXPECT_EQ(stranded.load(), 0);
  EXPECT_EQ(budget.Taken(), 0u);
  EXPECT_FALSE(budget.HasWaiting());
}

// The race the waiting count is there for: one loop gives its place back just as another
// finds the budget full. Either the second takes the place, or the one giving it back
// learns that someone waits; never does the second wait beside a free place with nobody
// left to wake it (here the first then waits for the second, as a quiet server would).
TEST(AdmissionBudget, APlaceGivenBackWhileAnotherLooksIsNeverLost) {
  constexpr int Rounds = 20000;
  TAdmissionBudget budget(1);
  std::atomic<int> round{-1};       // the round the taker may look in
  std::atomic<int> finished{-1};    // the last round the taker is done with
  std::atomic<int> wokenRound{-1};  // the round in which a place given back told of a waiter
  std::atomic<bool> stranded{false};
  std::thread taker([&] {
    for (int r = 0; r < Rounds && !stranded.load(); ++r) {
      while (round.load() < r) std::this_thread::yield();
      for (;;) {
        if (budget.TakeOrWait() == TTake::Taken) {
          budget.GiveBack();
          break;
        }
        // Waits to be told, as a paused loop does.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (wokenRound.load() < r && !stranded.load()) {
          if (std::chrono::steady_clock::now() > deadline) stranded = true;
          std::this_thread::yield();
        }
        budget.StopWaiting();
        if (stranded.load()) break;
      }
      finished = r;
    }
  });
  for (int r = 0; r < Rounds && !stranded.load(); ++r) {
    ASSERT_EQ(budget.TakeOrWait(), TTake::Taken);
    round = r;  // the taker looks now, while the place is being given back
    if (budget.GiveBack()) wokenRound = r;
    while (finished.load() < r && !stranded.load()) std::this_thread::yield();
  }
  taker.join();
  EXPECT_FALSE(stranded.load());
  EXPECT_EQ(budget.Taken(), 0u);
  EXPECT_FALSE(budget.HasWaiting());
}

}  // namespace
}  // namespace tallyvane
