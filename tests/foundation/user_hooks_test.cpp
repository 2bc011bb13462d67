#include "foundation/user_hooks.h"

#include <gtest/gtest.h>

#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace tallyvane {
namespace {

TEST(UserHooks, CallsReachTheHooksThatAreSet) {
  std::vector<std::string> seen;
  MessageBoxKind kind = MessageBoxKind::Information;
  int ends = 0, level = 0, posts = 0;
  Hooks().ShowMessageBox = [&](MessageBoxKind k, const std::string& t) { kind = k; seen.push_back("box:" + t); };
  Hooks().RequestProgramEnd = [&] { ++ends; };
  Hooks().ShowStatusText = [&](const std::string& t) { seen.push_back("status:" + t); };
  Hooks().WriteLog = [&](const std::string& t, int l) { level = l; seen.push_back("log:" + t); };
  // On the main thread the hooks are called at once, without a post.
  Hooks().PostToMainThread = [&](std::function<void()>) { ++posts; };
  ShowMessageBox(MessageBoxKind::Warning, "w");
  ShowStatusText("s");
  LogThroughHook("l", 4);
  RequestProgramEnd();
  Hooks() = UserHooks{};
  EXPECT_EQ(seen, (std::vector<std::string>{"box:w", "status:s", "log:l"}));
  EXPECT_EQ(kind, MessageBoxKind::Warning);
  EXPECT_EQ(level, 4);
  EXPECT_EQ(ends, 1);
  EXPECT_EQ(posts, 0);
}

TEST(UserHooks, TheMainThreadIsTheOneThatRunsMain) {
  EXPECT_TRUE(IsMainThread());
  bool other = true;
  std::thread([&] { other = IsMainThread(); }).join();
  EXPECT_FALSE(other);
}

// What a TCP connection thread does: every call is queued for the main thread and runs
// there, in order, once the main thread takes its queue.
TEST(UserHooks, CallsFromAnotherThreadArePostedAndRunOnTheMainThread) {
  std::vector<std::string> seen;
  std::vector<std::thread::id> threads;
  const auto record = [&](const std::string& what) {
    seen.push_back(what);
    threads.push_back(std::this_thread::get_id());
  };
  Hooks().ShowMessageBox = [&](MessageBoxKind, const std::string& t) { record("box:" + t); };
  Hooks().RequestProgramEnd = [&] { record("end"); };
  Hooks().ShowStatusText = [&](const std::string& t) { record("status:" + t); };
  Hooks().WriteLog = [&](const std::string& t, int) { record("log:" + t); };
  std::mutex lock;
  std::vector<std::function<void()>> queue;
  Hooks().PostToMainThread = [&](std::function<void()> call) {
    std::lock_guard<std::mutex> guard(lock);
    queue.push_back(std::move(call));
  };
  std::thread([] {
    ShowMessageBox(MessageBoxKind::Error, "b");
    ShowStatusText("s");
    LogThroughHook("l", 5);
    RequestProgramEnd();
  }).join();
  EXPECT_TRUE(seen.empty());
  ASSERT_EQ(queue.size(), 4u);
  for (auto& call : queue) call();
  Hooks() = UserHooks{};
  EXPECT_EQ(seen, (std::vector<std::string>{"box:b", "status:s", "log:l", "end"}));
  EXPECT_EQ(threads, std::vector<std::thread::id>(4, std::this_thread::get_id()));
}

TEST(UserHooks, WithoutAPostHookCallsFromAnotherThreadAreDropped) {
  int calls = 0;
  Hooks().ShowMessageBox = [&](MessageBoxKind, const std::string&) { ++calls; };
  Hooks().RequestProgramEnd = [&] { ++calls; };
  Hooks().ShowStatusText = [&](const std::string&) { ++calls; };
  Hooks().WriteLog = [&](const std::string&, int) { ++calls; };
  std::thread([] {
    ShowMessageBox(MessageBoxKind::Error, "b");
    ShowStatusText("s");
    LogThroughHook("l", 5);
    RequestProgramEnd();
  }).join();
  Hooks() = UserHooks{};
  EXPECT_EQ(calls, 0);
}

TEST(UserHooks, RunOnMainThreadRunsAtOnceHereAndPostsElsewhere) {
  std::vector<std::function<void()>> queue;
  Hooks().PostToMainThread = [&](std::function<void()> call) { queue.push_back(std::move(call)); };
  int runs = 0;
  RunOnMainThread([&] { ++runs; });
  EXPECT_EQ(runs, 1);
  EXPECT_TRUE(queue.empty());
  std::thread([&] { RunOnMainThread([&] { ++runs; }); }).join();
  EXPECT_EQ(runs, 1);
  ASSERT_EQ(queue.size(), 1u);
  PostToMainThread([&] { runs += 10; });  // a post is queued also from the main thread
  ASSERT_EQ(queue.size(), 2u);
  for (auto& call : queue) call();
  Hooks() = UserHooks{};
  EXPECT_EQ(runs, 12);
}

}  // namespace
}  // namespace tallyvane
