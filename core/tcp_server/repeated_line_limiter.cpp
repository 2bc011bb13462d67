/*
 * Each Offer reads the clock once, first closes every window whose time has passed (turning any
 * with suppressed lines into a summary), then counts the line in the window of its key. The
 * string-only Offer and Flush forward to the tagged forms and drop the tags.
 */
#include "core/tcp_server/repeated_line_limiter.h"

#include <utility>

namespace tallyvane {

TRepeatedLineLimiter::TRepeatedLineLimiter(std::size_t linesPerWindow, std::chrono::milliseconds window,
                                           TClock clock)
    : linesPerWindow_(linesPerWindow), window_(window), clock_(std::move(clock)) {}

std::string TRepeatedLineLimiter::SummaryLine(const std::string& line, std::size_t suppressed) {
  return line + " (" + std::to_string(suppressed) + " similar lines suppressed)";
}

void TRepeatedLineLimiter::CloseEndedWindows(std::chrono::steady_clock::time_point now, bool everything,
                                             std::vector<TLine>& lines) {
  for (auto it = windows_.begin(); it != windows_.end();) {
    // A window ends once `now - Start >= window_`; with the default 1000 ms, one opened at t=0 is
    // closed by the first Offer or Flush at or after t=1000. Its summary carries the window's key
    // (the kind when one was given) and the tag of its first line.
    if (everything || now - it->second.Start >= window_) {
      if (it->second.Suppressed > 0) lines.push_back({SummaryLine(it->first, it->second.Suppressed), it->second.Tag});
      it = windows_.erase(it);
    } else {
      ++it;
    }
  }
}

std::vector<TRepeatedLineLimiter::TLine> TRepeatedLineLimiter::Offer(const std::string& line, int tag,
                                                                     const std::string& kind) {
  const auto now = clock_();
  std::vector<TLine> lines;
  CloseEndedWindows(now, false, lines);
  const std::string& key = kind.empty() ? line : kind;
  auto found = windows_.find(key);
  if (found == windows_.end()) {
    // When 64 keys are already counted, a line with a new key is written at once and not counted
    // at all.
    if (windows_.size() >= MaxTrackedTexts) {
      lines.push_back({line, tag});
      return lines;
    }
    found = windows_.emplace(key, TWindow{now, 0, 0, tag}).first;
  }
  TWindow& window = found->second;
  // With 5 lines per window, the first five in a window are written and the sixth and later only
  // raise Suppressed.
  if (window.Written < linesPerWindow_) {
    ++window.Written;
    lines.push_back({line, tag});
  } else {
    ++window.Suppressed;
  }
  return lines;
}

std::vector<std::string> TRepeatedLineLimiter::Offer(const std::string& line) { return Texts(Offer(line, 0)); }

std::vector<TRepeatedLineLimiter::TLine> TRepeatedLineLimiter::FlushTagged(bool everything) {
  std::vector<TLine> lines;
  CloseEndedWindows(clock_(), everything, lines);
  return lines;
}

std::vector<std::string> TRepeatedLineLimiter::Flush(bool everything) { return Texts(FlushTagged(everything)); }

std::vector<std::string> TRepeatedLineLimiter::Texts(std::vector<TLine> lines) {
  std::vector<std::string> texts;
  texts.reserve(lines.size());
  for (TLine& line : lines) texts.push_back(std::move(line.Text));
  return texts;
}

bool TRepeatedLineLimiter::HasSuppressed() const {
  for (const auto& [text, window] : windows_) {
    if (window.Suppressed > 0) return true;
  }
  return false;
}

}  // namespace tallyvane
