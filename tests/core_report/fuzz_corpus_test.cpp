// Without libFuzzer (a g++ build) the scanner and renderer still meet a large corpus:
// the seed templates, random texts over the template alphabet, and seeded mutations of
// the seeds. Any crash, hang, sanitizer report or broken invariant fails the test.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "fuzz_harness.h"

namespace tallyvane {
namespace {

namespace fs = std::filesystem;

// Reads each file of the fuzz_seeds fixture folder byte for byte, in directory-iterator order; the
// order only decides which seed each MutatedSeeds round starts from.
std::vector<std::string> Seeds() {
  std::vector<std::string> seeds;
  for (const auto& entry : fs::directory_iterator(fs::path(TALLYVANE_REPORT_FIXTURES) / "fuzz_seeds")) {
    std::ifstream in(entry.path(), std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    seeds.push_back(text.str());
  }
  return seeds;
}

// Pieces of template syntax that random texts are built from; the "\0" entry is a string whose
// first byte is NUL, so the builders add a real NUL byte for it rather than an empty string.
const char* const kTokens[] = {
    "<", ">", "/>", "</", "<core.table name=\"CPU\">", "</core.table>", "<core.table>", "<fields name=\"Name\" />",
    "<fields/>", "<%computer%>", "<%cpu.name%>", "<%", "%>", "<!--", "-->", "<![CDATA[", "]]>", "<?xml ", "?>",
    "<!DOCTYPE x [", "]>", "&amp;", "&lt;", "&#65;", "&#x", "&", ";", "=", "\"", "'", " ", "\t", "\r\n", "\0",
    "\xC3\xA9", "\xFF", "LogicalDisk", "Drivers", "InstalledSoftware", "WindowOS", "NetworkAdapter"};

class FuzzCorpus : public ::testing::Test {
 protected:
  void SetUp() override { fuzzing::PrepareFuzzInventory(); }
  // Undoes what PrepareFuzzInventory set (the global label and inventory sources and the category
  // tables), so later tests in the binary start from an empty state.
  void TearDown() override {
    SetReportLabelSource(nullptr);
    SetReportInventorySource(nullptr);
    Categories.Reset();
  }
  static void Run(const std::string& text) {
    fuzzing::FuzzOneTemplate(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
  }
};

TEST_F(FuzzCorpus, SeedsRenderToNonEmptyPages) {
  const std::vector<std::string> seeds = Seeds();
  // Requiring at least five seeds keeps the loop from passing with nothing checked when the
  // fixture folder is empty or misplaced.
  ASSERT_GE(seeds.size(), 5u);
  for (const std::string& seed : seeds) {
    Run(seed);
    EXPECT_FALSE(RenderReportTemplate(seed).empty());
  }
}

TEST_F(FuzzCorpus, RandomTokenSequences) {
  // Fixed seeds make every round reproducible, so a failing text can be rebuilt by rerunning the
  // same test.
  std::mt19937 random(20261214);
  std::uniform_int_distribution<std::size_t> token(0, std::size(kTokens) - 1);
  std::uniform_int_distribution<int> length(0, 60);
  for (int round = 0; round < 6000; ++round) {
    std::string text;
    for (int n = length(random); n > 0; --n) {
      const char* t = kTokens[token(random)];
      // std::string(t) would stop at the NUL and append nothing, so the NUL token is built with an
      // explicit length of one.
      text += (t[0] == '\0') ? std::string(1, '\0') : std::string(t);
    }
    Run(text);
  }
}

TEST_F(FuzzCorpus, RandomBytes) {
  std::mt19937 random(7);
  std::uniform_int_distribution<int> byte(0, 255);
  std::uniform_int_distribution<int> length(0, 200);
  for (int round = 0; round < 4000; ++round) {
    std::string text;
    for (int n = length(random); n > 0; --n) text += static_cast<char>(byte(random));
    Run(text);
  }
}

TEST_F(FuzzCorpus, MutatedSeeds) {
  const std::vector<std::string> seeds = Seeds();
  std::mt19937 random(42);
  std::uniform_int_distribution<int> byte(0, 255);
  std::uniform_int_distribution<std::size_t> token(0, std::size(kTokens) - 1);
  for (int round = 0; round < 6000; ++round) {
    // Rounds cycle through the seeds, and edits runs from 1 to 8 with round % 8, so each seed
    // meets both light and heavy mutation.
    std::string text = seeds[static_cast<std::size_t>(round) % seeds.size()];
    const int edits = 1 + round % 8;
    for (int e = 0; e < edits && !text.empty(); ++e) {
      // The distribution is rebuilt for each edit because earlier edits change text.size(); the
      // loop stops once the text is empty, where size() - 1 would wrap around.
      std::uniform_int_distribution<std::size_t> at(0, text.size() - 1);
      const std::size_t where = at(random);
      switch (random() % 5) {
        case 0: text[where] = static_cast<char>(byte(random)); break;               // flip a byte
        case 1: text.erase(where, 1 + random() % 16); break;                          // cut
        case 2: text.insert(where, kTokens[token(random)]); break;                   // insert a token
        case 3: text.resize(where); break;                                            // truncate
        // Splice copies up to 40 bytes from another random position to this one; substr clips the
        // copy at the end of the text.
        case 4: text.insert(where, text.substr(at(random) % text.size(), 1 + random() % 40)); break;  // splice
      }
    }
    Run(text);
  }
}

}  // namespace
}  // namespace tallyvane
