/*
 * Checks three pieces of the inventory protocol: TRequestLineReader joins socket chunks into one
 * request line, ParseRequestLine splits a line by position into command and object, and
 * BuildAnswerRecord lays out the fixed-size answer record. The cases fix which positions are
 * examined, where texts are cut, which bytes are upper-cased, and when the reader reports
 * NeedMore, Complete or TooLong.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "core/base/globals.h"
#include "core/tcp_server/inventory_protocol.h"
#include "foundation/date_format.h"

namespace tallyvane {
namespace {

struct ParseCase {
  std::string line;
  TInventoryRequestKind kind;
  std::string command;
};

// The command is the first three characters and the object starts at index 4; only XML or REF with
// an object of exactly TALVANEINF gives a kind, so "XMLTALVANEINF" yields the object "ALVANEINF"
// and a second space an 11-character object.
TEST(InventoryProtocol, ParsesRequestLinesByPosition) {
  const ParseCase cases[] = {
      {"XML TALVANEINF", TInventoryRequestKind::Fetch, "XML"},
      {"xml talvaneinf", TInventoryRequestKind::Fetch, "XML"},
      {"XmL_TalVaneInf", TInventoryRequestKind::Fetch, "XML"},  // position 4 not examined
      {"REF TALVANEINF", TInventoryRequestKind::Refresh, "REF"},
      {"ref\ttalvaneinf", TInventoryRequestKind::Refresh, "REF"},
      {"XML TALVANEINF ", TInventoryRequestKind::None, "XML"},  // object grows past 10
      {"XML TALVANEINFO", TInventoryRequestKind::None, "XML"},
      {"XMLTALVANEINF", TInventoryRequestKind::None, "XML"},
      {"XML  TALVANEINF", TInventoryRequestKind::None, "XML"},
      {"GET TALVANEINF", TInventoryRequestKind::None, "GET"},
      {"XML", TInventoryRequestKind::None, "XML"},
      {"XM", TInventoryRequestKind::None, "XM"},
      {"", TInventoryRequestKind::None, ""},
  };
  for (const auto& c : cases) {
    const TInventoryRequest request = ParseRequestLine(c.line);
    EXPECT_EQ(request.Kind, c.kind) << '"' << c.line << '"';
    EXPECT_EQ(request.Command, c.command) << '"' << c.line << '"';
  }
}

TEST(InventoryProtocol, ObjectIsAtMostFourteenCharacters) {
  // The object starts at index 4, so 21 letters are offered and the first 14 kept.
  EXPECT_EQ(ParseRequestLine("XML abcdefghijklmnopqrstu").Object, "ABCDEFGHIJKLMN");
}

TEST(InventoryProtocol, UpperCasesOnlyAsciiLetters) {
  // Only a to z are upper-cased: the backtick and braces stay as given.
  const TInventoryRequest request = ParseRequestLine("x{` az AZ 09 {`}\xc3\xa9");
  EXPECT_EQ(request.Command, "X{`");
  EXPECT_EQ(request.Object, "AZ AZ 09 {`}\xc3\xa9");
  // UTF-8 bytes of "é" and "ß" stay as they are.
  EXPECT_EQ(ParseRequestLine("xml \xc3\xa9\xc3\x9f").Object, "\xc3\xa9\xc3\x9f");
}

TEST(InventoryProtocol, AnswerRecordLayout) {
  const std::string record = BuildAnswerRecord("XML", "192.168.1.20", "SUCCESS");
  // Three fields of 101 bytes at offsets 0, 101 and 202, each a length byte, up to 100 bytes of
  // text, then zeros.
  ASSERT_EQ(record.size(), 303u);
  EXPECT_EQ(record[0], 3);
  EXPECT_EQ(record.substr(1, 3), "XML");
  EXPECT_EQ(record[101], 12);
  EXPECT_EQ(record.substr(102, 12), "192.168.1.20");
  EXPECT_EQ(record[202], 7);
  EXPECT_EQ(record.substr(203, 7), "SUCCESS");
  const std::pair<std::size_t, std::size_t> unused[] = {{4, 101}, {114, 202}, {210, 303}};
  for (auto [from, to] : unused) {
    for (std::size_t i = from; i < to; ++i) EXPECT_EQ(record[i], '\0') << "byte " << i;
  }
}

TEST(InventoryProtocol, AnswerRecordWithEmptyAndOverlongTexts) {
  const std::string longText(150, 'x');
  // The empty host gives length 0 and 100 zero bytes; the 150-character status is cut to 100, with
  // length byte 100.
  const std::string record = BuildAnswerRecord("REF", "", longText);
  ASSERT_EQ(record.size(), AnswerRecordSize);
  EXPECT_EQ(record[101], 0);
  EXPECT_EQ(record.substr(102, 100), std::string(100, '\0'));
  EXPECT_EQ(static_cast<unsigned char>(record[202]), 100);
  EXPECT_EQ(record.substr(203, 100), std::string(100, 'x'));
}

using State = TRequestLineReader::State;

TEST(RequestLineReader, JoinsChunksAndDropsTheCarriageReturn) {
  TRequestLineReader reader;
  EXPECT_EQ(reader.Feed("xml tal"), State::NeedMore);
  EXPECT_EQ(reader.Feed("vaneinf\r"), State::NeedMore);
  // The line ends at the first line feed; the REF line in the same chunk is not added to it.
  EXPECT_EQ(reader.Feed("\nREF TALVANEINF\n"), State::Complete);
  EXPECT_EQ(reader.Line(), "xml talvaneinf");
  // Once complete, the reader takes no more bytes: state and line stay as they were.
  EXPECT_EQ(reader.Feed("more"), State::Complete);
  EXPECT_EQ(reader.Line(), "xml talvaneinf");
}

TEST(RequestLineReader, KeepsACarriageReturnThatIsNotBeforeTheLineFeed) {
  TRequestLineReader reader;
  // Only the carriage return just before the line feed is dropped; the one inside and the first of
  // the pair stay.
  EXPECT_EQ(reader.Feed("XML\rTALVANEINF\r\r\n"), State::Complete);
  EXPECT_EQ(reader.Line(), "XML\rTALVANEINF\r");
}

struct LimitCase {
  std::string bytes;
  State state;
};

TEST(RequestLineReader, LineLengthLimit) {
  // MaxRequestLineLength characters still make a line; one more is TooLong without waiting for a
  // line feed, and a trailing carriage return alone leaves NeedMore.
  const std::string max(MaxRequestLineLength, 'A');
  const LimitCase cases[] = {
      {max + "\n", State::Complete},
      {max + "\r\n", State::Complete},
      {max + "\r", State::NeedMore},  // the line feed may still follow
      {max, State::NeedMore},
      {max + "A", State::TooLong},  // 16,385 characters, no line feed needed to tell
      {max + "A\n", State::TooLong},
      {max + "A\r\n", State::TooLong},
  };
  for (const auto& c : cases) {
    TRequestLineReader reader;
    // Fed in small pieces, as a socket delivers them.
    State state = State::NeedMore;
    // Pieces of 1000 bytes, the last one shorter; only the state of the last Feed is compared.
    for (std::size_t at = 0; at < c.bytes.size(); at += 1000) state = reader.Feed(c.bytes.substr(at, 1000));
    EXPECT_EQ(state, c.state) << "length " << c.bytes.size();
  }
}

}  // namespace
}  // namespace tallyvane
