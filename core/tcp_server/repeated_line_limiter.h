// Keeps a flood of identical log lines from filling the log. Every client that connects
// and sends no line makes the server write one network error line, so a remote program
// could otherwise write the agent's log full. Of each distinct text, the first
// LinesPerWindow offered within a window are written; the rest are only counted, and once
// that window has ended one line "<text> (N similar lines suppressed)" tells how many
// there were. Texts are counted apart, so a client that alternates between two kinds of
// error cannot defeat the count.
//
// A line may be counted under a kind rather than its own text (a refused peer's line names
// the peer, and a flood from many peers must still count as one): the lines of one kind
// share one window, each line written is written as it is, and the count line carries the
// kind's text.
//
// Each text may carry a tag of the owner's (where and at which level it is written); its
// count line carries the same tag.
//
// Not thread-safe: the owner serialises the calls. The clock is injected for the tests.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace tallyvane {

class TRepeatedLineLimiter {
 public:
  using TClock = std::function<std::chrono::steady_clock::time_point()>;

  static constexpr std::size_t DefaultLinesPerWindow = 5;
  static constexpr std::chrono::milliseconds DefaultWindow{1000};
  // At most this many texts are counted at once; a text beyond them is written as it is.
  static constexpr std::size_t MaxTrackedTexts = 64;

  struct TLine {
    std::string Text;
    int Tag = 0;
  };

  explicit TRepeatedLineLimiter(std::size_t linesPerWindow = DefaultLinesPerWindow,
                                std::chrono::milliseconds window = DefaultWindow,
                                TClock clock = std::chrono::steady_clock::now);

  // The lines to write now, in order, for one more `line`: the summaries of windows that
  // have ended, then `line` itself unless it is suppressed. `kind` (empty: the line's own
  // text) is what the line is counted under and what its count line says.
  std::vector<TLine> Offer(const std::string& line, int tag, const std::string& kind = {});
  std::vector<std::string> Offer(const std::string& line);
  // The summaries of windows that have ended (all of them when `everything`, ended or not).
  std::vector<TLine> FlushTagged(bool everything = false);
  std::vector<std::string> Flush(bool everything = false);
  // True while some suppressed lines wait for their summary.
  bool HasSuppressed() const;

  static std::string SummaryLine(const std::string& line, std::size_t suppressed);

 private:
  struct TWindow {
    std::chrono::steady_clock::time_point Start;
    std::size_t Written = 0;
    std::size_t Suppressed = 0;
    int Tag = 0;
  };

  void CloseEndedWindows(std::chrono::steady_clock::time_point now, bool everything, std::vector<TLine>& lines);
  static std::vector<std::string> Texts(std::vector<TLine> lines);

  const std::size_t linesPerWindow_;
  const std::chrono::milliseconds window_;
  const TClock clock_;
  std::map<std::string, TWindow> windows_;
};

}  // namespace tallyvane
