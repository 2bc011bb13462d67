// The inventory TCP protocol: one request line per connection, a fixed 303-byte answer
// record, then (for a fetch) the bytes of today's day document. Pure functions, so the
// wire format can be checked without sockets.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tallyvane {

// The only object a request may name.
inline constexpr std::string_view InventoryRequestObject = "TALVANEINF";
inline constexpr std::string_view CommandFetch = "XML";
inline constexpr std::string_view CommandRefresh = "REF";
inline constexpr const char* AnswerStatusSuccess = "SUCCESS";

// Texts of a refresh request, shown (desktop) or logged (service).
inline constexpr const char* MsgReceivingRef = "Receiving Ref...";
inline constexpr const char* MsgRefreshed = "Refreshed...";

// Longest request line accepted, in characters before the line end.
inline constexpr std::size_t MaxRequestLineLength = 16384;

// Three fields of a length byte and 100 text bytes.
inline constexpr std::size_t AnswerFieldTextSize = 100;
inline constexpr std::size_t AnswerRecordSize = 3 * (1 + AnswerFieldTextSize);

enum class TInventoryRequestKind { None, Fetch, Refresh };

struct TInventoryRequest {
  TInventoryRequestKind Kind = TInventoryRequestKind::None;
  std::string Command;  // characters 1 to 3 of the upper-cased line
  std::string Object;   // characters 5 to 18 of the upper-cased line
};

// Splits a request line (line end already removed) into command and object and tells
// which request it is. Position 4 is not examined. Only a to z are upper-cased; every
// other byte stays as it is.
TInventoryRequest ParseRequestLine(std::string_view line);

// The 303-byte answer record; each text is cut to 100 bytes, unused bytes are zero.
std::string BuildAnswerRecord(std::string_view command, std::string_view address,
                              std::string_view status);

// Collects the request line from the bytes a client sends.
class TRequestLineReader {
 public:
  enum class State { NeedMore, Complete, TooLong };

  // Adds received bytes. Once the state is Complete or TooLong, further bytes are ignored.
  State Feed(std::string_view bytes);
  State Current() const { return state_; }
  // The line without its line feed and without a carriage return right before it.
  const std::string& Line() const { return line_; }

 private:
  State state_ = State::NeedMore;
  std::string line_;
};

}  // namespace tallyvane
