#include "core/tcp_server/inventory_protocol.h"

#include <algorithm>

#include "foundation/text.h"

namespace tallyvane {

TInventoryRequest ParseRequestLine(std::string_view line) {
  TInventoryRequest request;
  // ASCII letters only: the line is bytes from the network, read under no locale.
  const std::string upper = ToUpperAscii(line);
  request.Command = upper.substr(0, std::min<std::size_t>(3, upper.size()));
  if (upper.size() > 4) request.Object = upper.substr(4, 14);
  if (request.Object == InventoryRequestObject) {
    if (request.Command == CommandFetch) request.Kind = TInventoryRequestKind::Fetch;
    else if (request.Command == CommandRefresh) request.Kind = TInventoryRequestKind::Refresh;
  }
  return request;
}

namespace {

void AppendField(std::string& record, std::string_view text) {
  const std::size_t length = std::min(text.size(), AnswerFieldTextSize);
  record.push_back(static_cast<char>(static_cast<unsigned char>(length)));
  record.append(text.substr(0, length));
  record.append(AnswerFieldTextSize - length, '\0');
}

}  // namespace

std::string BuildAnswerRecord(std::string_view command, std::string_view address,
                              std::string_view status) {
  std::string record;
  record.reserve(AnswerRecordSize);
  AppendField(record, command);
  AppendField(record, address);
  AppendField(record, status);
  return record;
}

TRequestLineReader::State TRequestLineReader::Feed(std::string_view bytes) {
  if (state_ != State::NeedMore) return state_;
  const std::size_t lineFeed = bytes.find('\n');
  line_.append(bytes.substr(0, lineFeed));
  if (lineFeed != std::string_view::npos) {
    if (!line_.empty() && line_.back() == '\r') line_.pop_back();
    state_ = line_.size() > MaxRequestLineLength ? State::TooLong : State::Complete;
    return state_;
  }
  // No line end yet. One byte beyond the limit may still be the carriage return of the
  // line end; anything more cannot become an acceptable line.
  if (line_.size() > MaxRequestLineLength + 1 ||
      (line_.size() == MaxRequestLineLength + 1 && line_.back() != '\r')) {
    state_ = State::TooLong;
  }
  return state_;
}

}  // namespace tallyvane
