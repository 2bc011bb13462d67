// Local date and time texts for file names and log lines. Thread-safe: they use
// localtime_r and explicit patterns, and never touch a process-wide locale setting.
#pragma once

#include <chrono>
#include <functional>
#include <string>

namespace tallyvane {

using SystemTime = std::chrono::system_clock::time_point;

// "yyyy-MM-dd" of the local date.
std::string FormatDate(SystemTime when);
// "yyyy-MM-dd HH:mm:ss" of the local time.
std::string FormatDateTime(SystemTime when);
// The local date `days` days before `when` (calendar days, safe across DST changes).
std::string FormatDateDaysBefore(SystemTime when, int days);

// The clock the system reads "now" from. Tests may replace it to pin a day.
SystemTime Now();
void SetClockForTesting(std::function<SystemTime()> clock);

}  // namespace tallyvane
