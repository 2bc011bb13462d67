// The two files every report page refers to: the stylesheet and the logo.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

namespace fs = std::filesystem;

// Opens in binary mode so the bytes come back untranslated; a file that cannot be opened reads as
// empty text, which the checks below then reject.
std::string ReadBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// Reads the little-endian 16-bit value GIF uses for sizes; for example, bytes 0x40 then 0x01 give
// 320.
unsigned Word(const std::string& bytes, std::size_t at) {
  return static_cast<unsigned char>(bytes[at]) | (static_cast<unsigned char>(bytes[at + 1]) << 8);
}

TEST(ReportAssets, StylesheetStylesEveryClassThePagesUse) {
  const std::string css = ReadBytes(fs::path(TALLYVANE_ASSETS) / "images" / "styles.css");
  for (const char* selector : {".fieldheader", ".row_odd", ".row_even", ".tableheader", ".txt_copyright"}) {
    EXPECT_NE(css.find(selector), std::string::npos) << selector;
  }
  // Braces balance, so no rule swallows the ones after it.
  long depth = 0;
  for (char c : css) {
    depth += c == '{' ? 1 : c == '}' ? -1 : 0;
    // Stops at the first closing brace that has no opening one; for example, "a}{" reaches -1 at
    // the '}'.
    ASSERT_GE(depth, 0);
  }
  EXPECT_EQ(depth, 0);
}

TEST(ReportAssets, LogoIsOneWholeGifImage) {
  const std::string gif = ReadBytes(fs::path(TALLYVANE_ASSETS) / "images" / "logo.gif");
  ASSERT_GT(gif.size(), 13u);
  EXPECT_EQ(gif.substr(0, 6), "GIF89a");
  const unsigned width = Word(gif, 6);
  const unsigned height = Word(gif, 8);
  EXPECT_GT(width, 0u);
  EXPECT_LE(height, 70u) << "the page head gives the logo row 70 pixels";
  const unsigned char flags = static_cast<unsigned char>(gif[10]);
  ASSERT_TRUE(flags & 0x80) << "global colour table";
  // The global colour table holds 2^(N+1) three-byte entries, N being the low three flag bits; N =
  // 7 gives 256 entries, so the image descriptor is expected at 13 + 768 = 781.
  std::size_t at = 13 + 3 * (2u << (flags & 7));
  ASSERT_LT(at + 10, gif.size());
  ASSERT_EQ(gif[at], ',') << "image descriptor";
  EXPECT_EQ(Word(gif, at + 5), width);
  EXPECT_EQ(Word(gif, at + 7), height);
  at += 10 + 1;  // descriptor, then the LZW code size
  while (at < gif.size() && gif[at] != 0) at += 1 + static_cast<unsigned char>(gif[at]);  // data sub-blocks
  ASSERT_LT(at + 1, gif.size());
  EXPECT_EQ(gif[at + 1], ';') << "trailer right after the image data";
  EXPECT_EQ(at + 2, gif.size());
}

}  // namespace
