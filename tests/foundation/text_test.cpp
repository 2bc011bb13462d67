#include "foundation/text.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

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

TEST(ReplaceSpaceAndSlashes, ReplacesBlanksAndBothSlashes) {
  EXPECT_EQ(ReplaceSpaceAndSlashes("DVD/CD-Rom"), "DVD_CD-Rom");
  EXPECT_EQ(ReplaceSpaceAndSlashes("1394 Controller"), "1394_Controller");
  EXPECT_EQ(ReplaceSpaceAndSlashes("a\\b c/d.e"), "a_b_c_d.e");
  EXPECT_EQ(ReplaceSpaceAndSlashes(""), "");
}

TEST(IsExistingFolder, FolderFileAndMissing) {
  const auto dir = std::filesystem::temp_directory_path() / "tv_isfolder_test";
  std::filesystem::create_directories(dir);
  const auto file = dir / "file.txt";
  std::ofstream(file) << "x";
  EXPECT_TRUE(IsExistingFolder(dir.string()));
  EXPECT_FALSE(IsExistingFolder(file.string()));
  EXPECT_FALSE(IsExistingFolder((dir / "missing").string()));
  EXPECT_FALSE(IsExistingFolder(""));
  std::filesystem::remove_all(dir);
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
