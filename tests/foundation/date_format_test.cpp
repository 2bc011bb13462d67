#include "foundation/date_format.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <thread>
#include <vector>

namespace tallyvane {
namespace {

SystemTime LocalTime(int y, int mo, int d, int h, int mi, int s) {
  std::tm parts{};
  parts.tm_year = y - 1900;
  parts.tm_mon = mo - 1;
  parts.tm_mday = d;
  parts.tm_hour = h;
  parts.tm_min = mi;
  parts.tm_sec = s;
  parts.tm_isdst = -1;
  return std::chrono::system_clock::from_time_t(std::mktime(&parts));
}

TEST(DateFormat, Patterns) {
  const auto when = LocalTime(2008, 3, 14, 9, 5, 7);
  EXPECT_EQ(FormatDate(when), "2008-03-14");
  EXPECT_EQ(FormatDateTime(when), "2008-03-14 09:05:07");
}

TEST(DateFormat, DaysBeforeCrossesMonthAndYear) {
  EXPECT_EQ(FormatDateDaysBefore(LocalTime(2008, 3, 14, 0, 0, 1), 7), "2008-03-07");
  EXPECT_EQ(FormatDateDaysBefore(LocalTime(2008, 3, 3, 23, 59, 59), 7), "2008-02-25");
  EXPECT_EQ(FormatDateDaysBefore(LocalTime(2009, 1, 2, 12, 0, 0), 3), "2008-12-30");
}

TEST(DateFormat, ConcurrentCallsAgree) {
  const auto when = LocalTime(2020, 2, 29, 23, 59, 59);
  std::vector<std::thread> threads;
  std::vector<int> bad(8, 0);
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 2000; ++i) {
        if (FormatDateTime(when) != "2020-02-29 23:59:59") ++bad[static_cast<std::size_t>(t)];
      }
    });
  }
  for (auto& th : threads) th.join();
  for (int b : bad) EXPECT_EQ(b, 0);
}

TEST(DateFormat, ClockOverride) {
  const auto pinned = LocalTime(2001, 7, 4, 10, 0, 0);
  SetClockForTesting([pinned] { return pinned; });
  EXPECT_EQ(FormatDate(Now()), "2001-07-04");
  SetClockForTesting(nullptr);
  EXPECT_NE(FormatDate(Now()), "2001-07-04");
}

}  // namespace
}  // namespace tallyvane
