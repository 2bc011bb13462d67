// What the decoders give when something fails inside them. The only failure a decode can
// meet is running out of memory, so this test binary replaces the global allocation
// functions with ones that can be told to fail (failing_allocations.h).
#include <gtest/gtest.h>

#include <new>
#include <string>

#include "foundation/decoders/decoders.h"
#include "tests/decoders/failing_allocations.h"

namespace tallyvane {
namespace {

using test_support::FailAll;
using test_support::FailingAllocations;

// Long enough that every copy of it needs the heap.
const std::string LongList = "1|3|1|3|1|3|1|3|1|3";

std::string DecodeFailing(int failAfterCount, std::string (*decode)(const std::string&),
                const std::string& value) {
  FailingAllocations failing(failAfterCount);
  return decode(value);
}

std::string DecodeListFailing(int failAfterCount,
                    std::string (*decode)(const std::string&, const std::string&),
                    const std::string& value, const std::string& style) {
  FailingAllocations failing(failAfterCount);
  return decode(value, style);
}

TEST(DecoderFailure, TheAllocatorHookWorks) {
  EXPECT_THROW(DecodeFailing(0, [](const std::string& v) { return v + v; }, LongList), std::bad_alloc);
}

TEST(DecoderFailure, SingleValueDecoderGivesTheValueUnchanged) {
  // "Running/Full Power" needs the heap; the value "3" does not.
  EXPECT_EQ(DecodeFailing(0, &DecodeAvailability, "3"), "3");
  EXPECT_EQ(DecodeFailing(-1, &DecodeAvailability, "3"), "Running/Full Power");
}

TEST(DecoderFailure, FormattersGiveTheValueUnchanged) {
  EXPECT_EQ(DecodeFailing(0, &FormatKilobytes, "524288"), "524288");
  EXPECT_EQ(DecodeFailing(0, &FormatCimDateTime, "20080115093000.000000+060"),
            "20080115093000.000000+060");
}

TEST(DecoderFailure, ListDecoderGivesTheValueWithABarAppended) {
  // First allocation (the working copy) fails.
  EXPECT_EQ(DecodeListFailing(0, &DecodePowerManagementCapabilitiesList, LongList, "Memo"),
            LongList + "|");
  // A later allocation (the growing result) fails.
  EXPECT_EQ(DecodeListFailing(1, &DecodePowerManagementCapabilitiesList, LongList, "Memo"),
            LongList + "|");
}

TEST(DecoderFailure, BiosCharacteristicsGiveTheEmptyText) {
  EXPECT_EQ(DecodeListFailing(0, &DecodeBiosCharacteristicsList, "7|9|11|12|14|15|16", "Memo"), "");
  EXPECT_EQ(DecodeListFailing(1, &DecodeBiosCharacteristicsList, "7|9|11|12|14|15|16", "Memo"), "");
}

TEST(DecoderFailure, NothingEscapesWhenEvenTheFallbackCannotBeMade) {
  EXPECT_EQ(DecodeListFailing(FailAll, &DecodePowerManagementCapabilitiesList, LongList, "Memo"), "");
  EXPECT_EQ(DecodeFailing(FailAll, &FormatCimDateTime, "20080115093000.000000+060"), "");
}

}  // namespace
}  // namespace tallyvane
