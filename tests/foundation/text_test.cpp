#include "foundation/text.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <algorithm>
#include <bit>
#include <cstdio>
#include <optional>
#include <utility>

#include "tests/foundation/iconv_text.h"
#include "tests/support/temp_folder.h"

namespace tallyvane {
namespace {

constexpr std::int64_t KiB = 1024, MiB = 1024 * KiB, GiB = 1024 * MiB;

TEST(FormatByteSize, Boundaries) {
  struct Case {
    std::int64_t bytes;
    const char* text;
  };
  const Case cases[] = {
      {0, "0"},
      {1023, "1023"},
      {1024, "1.00K"},
      {10240 - 1, "10.00K"},  // 9.999 rounds up within the two-decimal step
      {10240, "10.0K"},
      {102399, "100.0K"},
      {102400, "100K"},
      {MiB - 1, "1024K"},
      {MiB, "1.00M"},
      {10 * MiB, "10.0M"},
      {100 * MiB, "100M"},
      {GiB, "1.00G"},
      {10 * GiB, "10.0G"},
      {100 * GiB, "100G"},
      {1536 * GiB, "1536G"},
      {-5, "-5"},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatByteSize(c.bytes), c.text) << c.bytes;
}

TEST(FormatMemorySize, Boundaries) {
  struct Case {
    std::int64_t bytes;
    const char* text;
  };
  const Case cases[] = {
      {0, "0M"},
      {1, "0M"},
      {512 * MiB, "512M"},
      {GiB - 1, "1024M"},
      {GiB, "1.00G"},
      {15 * GiB, "15.0G"},
      {100 * GiB, "100G"},
      {200 * GiB, "200G"},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatMemorySize(c.bytes), c.text) << c.bytes;
}

TEST(AppendUtf8, CodePointsAtEveryLengthBoundary) {
  struct Case {
    char32_t codePoint;
    std::string bytes;
  };
  const std::string replacement = "\xEF\xBF\xBD";
  const Case cases[] = {
      {0x0, std::string(1, '\0')},
      {0x41, "A"},
      {0x7F, "\x7F"},
      {0x80, "\xC2\x80"},
      {0xE9, "\xC3\xA9"},
      {0x7FF, "\xDF\xBF"},
      {0x800, "\xE0\xA0\x80"},
      {0xD7FF, "\xED\x9F\xBF"},
      {0xD800, replacement},  // surrogates: never written as themselves
      {0xDBFF, replacement},
      {0xDC00, replacement},
      {0xDFFF, replacement},
      {0xE000, "\xEE\x80\x80"},
      {0xFFFD, replacement},
      {0xFFFF, "\xEF\xBF\xBF"},
      {0x10000, "\xF0\x90\x80\x80"},
      {0x1F600, "\xF0\x9F\x98\x80"},
      {0x10FFFF, "\xF4\x8F\xBF\xBF"},
      {0x110000, replacement},  // beyond Unicode
      {0x1FFFFF, replacement},
      {0x7FFFFFFF, replacement},
      {0xFFFFFFFF, replacement},
  };
  for (const auto& c : cases) {
    std::string out = "x";
    AppendUtf8(out, c.codePoint);
    EXPECT_EQ(out, "x" + c.bytes) << std::hex << static_cast<std::uint32_t>(c.codePoint);
  }
}

// Every scalar value against the C library's converter, in one pass.
TEST(AppendUtf8, AgreesWithIconvOnEveryScalarValue) {
  std::u32string all;
  std::string ours;
  for (char32_t cp = 1; cp <= 0x10FFFF; ++cp) {
    if (cp >= 0xD800 && cp <= 0xDFFF) continue;
    all.push_back(cp);
    AppendUtf8(ours, cp);
  }
  const std::optional<std::string> converted =
      test_support::IconvText("UTF-8", std::endian::native == std::endian::little ? "UTF-32LE" : "UTF-32BE",
                              std::string(reinterpret_cast<const char*>(all.data()), all.size() * sizeof(char32_t)));
  ASSERT_TRUE(converted.has_value());
  const std::string& expected = *converted;
  // Only the first difference is shown: the whole texts are four megabytes each.
  EXPECT_EQ(ours.size(), expected.size());
  const auto firstDifference = static_cast<std::size_t>(
      std::mismatch(ours.begin(), ours.end(), expected.begin(), expected.end()).first - ours.begin());
  EXPECT_EQ(firstDifference, ours.size()) << "the texts differ from this byte on";
}

TEST(IsValidUtf8, AcceptsWellFormedAndRefusesEveryMalformedShape) {
  const std::pair<std::string, bool> cases[] = {
      {"", true},
      {"plain ascii", true},
      {"\xC3\xA9\xC3\xA8", true},           // U+00E9 U+00E8
      {"\xE2\x82\xAC", true},                // U+20AC
      {"\xF4\x8F\xBF\xBF", true},           // U+10FFFF
      {"\xE9\xE8", false},                    // Windows-1252 letters
      {"\xA9", false},                         // a stray continuation byte
      {"\xC3", false},                         // cut at the end
      {"\xE2\x82", false},                    // cut three-byte form
      {"\xC0\xAF", false},                    // overlong "/"
      {"\xE0\x80\xAF", false},               // overlong three-byte
      {"\xED\xA0\x80", false},               // a surrogate
      {"\xF4\x90\x80\x80", false},          // above U+10FFFF
      {"\xF8\x88\x80\x80\x80", false},     // five-byte lead
      {"ok \xC3\xA9 then \xFF", false},
  };
  for (const auto& [text, valid] : cases) EXPECT_EQ(IsValidUtf8(text), valid) << text;
}

// Every byte against the C library's converter; the five bytes the code page leaves
// unassigned, which the C library refuses, become the control character of their number.
TEST(Windows1252ToUtf8, AgreesWithIconvOnEveryAssignedByte) {
  const iconv_t converter = iconv_open("UTF-8", "CP1252");
  ASSERT_NE(converter, reinterpret_cast<iconv_t>(-1));
  for (int byte = 1; byte < 256; ++byte) {
    std::string input(1, static_cast<char>(byte));
    std::string expected(8, '\0');
    char* in = input.data();
    std::size_t inLeft = 1;
    char* out = expected.data();
    std::size_t outLeft = expected.size();
    if (iconv(converter, &in, &inLeft, &out, &outLeft) == static_cast<std::size_t>(-1)) {
      iconv(converter, nullptr, nullptr, nullptr, nullptr);
      std::string control;
      AppendUtf8(control, static_cast<char32_t>(byte));
      EXPECT_EQ(Windows1252ToUtf8(input), control) << byte;
      continue;
    }
    expected.resize(expected.size() - outLeft);
    EXPECT_EQ(Windows1252ToUtf8(input), expected) << byte;
    EXPECT_TRUE(IsValidUtf8(Windows1252ToUtf8(input))) << byte;
  }
  iconv_close(converter);
  EXPECT_EQ(Windows1252ToUtf8("Caf\xE9 \x80 \xE8"), "Caf\xC3\xA9 \xE2\x82\xAC \xC3\xA8");
}

TEST(EscapeHtml, MarkupCharactersBecomeReferences) {
  EXPECT_EQ(EscapeHtml("<h1 a=\"x\" b='y'>Tom & Jerry</h1>"),
            "&lt;h1 a=&quot;x&quot; b=&#39;y&#39;&gt;Tom &amp; Jerry&lt;/h1&gt;");
  EXPECT_EQ(EscapeHtml("plain \xC3\xA9"), "plain \xC3\xA9");
  EXPECT_EQ(EscapeHtml(""), "");
}

TEST(ReplaceSpaceAndSlashes, ReplacesBlanksAndBothSlashes) {
  EXPECT_EQ(ReplaceSpaceAndSlashes("DVD/CD-Rom"), "DVD_CD-Rom");
  EXPECT_EQ(ReplaceSpaceAndSlashes("1394 Controller"), "1394_Controller");
  EXPECT_EQ(ReplaceSpaceAndSlashes("a\\b c/d.e"), "a_b_c_d.e");
  EXPECT_EQ(ReplaceSpaceAndSlashes(""), "");
}

TEST(IsExistingFolder, FolderFileAndMissing) {
  const tallyvane::test_support::TempFolder dir;
  const std::string file = dir.Write("file.txt", "x");
  EXPECT_TRUE(IsExistingFolder(dir.Path()));
  EXPECT_FALSE(IsExistingFolder(file));
  EXPECT_FALSE(IsExistingFolder(dir / "missing"));
  EXPECT_FALSE(IsExistingFolder(""));
}

TEST(TextHelpers, CaseAndTrim) {
  EXPECT_TRUE(EqualsIgnoringCase("WindowOS", "windowos"));
  EXPECT_FALSE(EqualsIgnoringCase("WindowOS", "windowo"));
  EXPECT_EQ(ToUpperAscii("xml talvaneinf\xc3\xa9"), "XML TALVANEINF\xc3\xa9");
  EXPECT_EQ(Trim("  a b \r\n"), "a b");
  EXPECT_EQ(Trim("   "), "");
}

TEST(TextHelpers, HasControlCharacter) {
  const struct {
    std::string text;
    bool control;
  } cases[] = {
      {"", false},
      {"/opt/tallyvane bin/Tallyvane", false},
      {"caf\xc3\xa9 \xe2\x82\xac", false},  // UTF-8 bytes are not controls
      {"~!@#$%^&*()_+{}|:\"<>?`-=[]\\;',./", false},
      {"line\nbreak", true},
      {"carriage\rreturn", true},
      {"tab\there", true},
      {std::string("nul\0byte", 8), true},
      {"\x1f", true},
      {"del\x7f", true},
  };
  for (const auto& c : cases) EXPECT_EQ(HasControlCharacter(c.text), c.control) << c.text;
}

}  // namespace
}  // namespace tallyvane
