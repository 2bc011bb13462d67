#include "foundation/date_format.h"

#include <atomic>
#include <cstdio>
#include <ctime>
#include <mutex>

namespace tallyvane {

namespace {

// localtime_r takes the C library's time-zone lock on every call, which threads that
// stamp log lines many thousand times a second queue on. Each thread keeps the parts of
// the last second it converted.
std::tm LocalParts(SystemTime when) {
  const std::time_t t = std::chrono::system_clock::to_time_t(when);
  thread_local std::time_t lastSecond = -1;
  thread_local std::tm lastParts{};
  if (t != lastSecond) {
    std::tm parts{};
    localtime_r(&t, &parts);
    lastParts = parts;
    lastSecond = t;
  }
  return lastParts;
}

std::string DateText(const std::tm& p) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d", p.tm_year + 1900, p.tm_mon + 1, p.tm_mday);
  return buffer;
}

std::mutex clockLock;
std::function<SystemTime()> clockOverride;
// Read without the lock on every call: the real clock needs none.
std::atomic<bool> clockOverridden{false};

}  // namespace

std::string FormatDate(SystemTime when) { return DateText(LocalParts(when)); }

std::string FormatDateTime(SystemTime when) {
  const std::tm p = LocalParts(when);
  char buffer[48];
  std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d %02d:%02d:%02d", p.tm_year + 1900,
                p.tm_mon + 1, p.tm_mday, p.tm_hour, p.tm_min, p.tm_sec);
  return buffer;
}

std::string FormatDateDaysBefore(SystemTime when, int days) {
  std::tm p = LocalParts(when);
  // Noon keeps a day's arithmetic away from DST edges; timegm-free normalisation.
  p.tm_hour = 12;
  p.tm_min = 0;
  p.tm_sec = 0;
  p.tm_mday -= days;
  p.tm_isdst = -1;
  const std::time_t t = std::mktime(&p);
  std::tm q{};
  localtime_r(&t, &q);
  return DateText(q);
}

SystemTime Now() {
  if (!clockOverridden.load(std::memory_order_acquire)) return std::chrono::system_clock::now();
  std::lock_guard<std::mutex> lock(clockLock);
  return clockOverride ? clockOverride() : std::chrono::system_clock::now();
}

void SetClockForTesting(std::function<SystemTime()> clock) {
  std::lock_guard<std::mutex> lock(clockLock);
  clockOverride = std::move(clock);
  clockOverridden.store(static_cast<bool>(clockOverride), std::memory_order_release);
}

}  // namespace tallyvane
