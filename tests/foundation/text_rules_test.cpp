#include "foundation/text_rules.h"

#include <gtest/gtest.h>

namespace tallyvane {
namespace {

TEST(UpdateRule, ClassifiesUninstallEntries) {
  using K = UninstallEntryKind;
  struct Case {
    const char* name;
    const char* publisher;
    const char* releaseType;
    K kind;
  };
  const Case cases[] = {
      {"Security Update for Windows (KB123)", "Microsoft Corporation", "", K::Update},
      {"Security Update for Windows (KB123)", "Contoso", "", K::Software},
      {"Security Update for Windows (KB123)", "Microsoft Corporation ", "", K::Software},
      {"Some Tool", "Microsoft Corporation", "Security Update", K::Update},
      {"Some Tool", "Microsoft Corporation", "security update", K::Software},
      {"Hotfix for Office", "Microsoft Corporation", "", K::Update},
      {"hotfix for Office", "Microsoft Corporation", "", K::Software},
      {"Windows XP Service Pack 3", "Microsoft Corporation", "", K::Update},
      {"Tool", "Microsoft Corporation", "Software Update", K::Update},
      {"", "Microsoft Corporation", "Update", K::None},
      {"", "", "", K::None},
      {"Editor", "", "", K::Software},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ClassifyUninstallEntry(c.name, c.publisher, c.releaseType), c.kind)
        << c.name << " / " << c.publisher << " / " << c.releaseType;
  }
}

TEST(UpdateRule, WordTests) {
  EXPECT_TRUE(IsUpdateName("Update"));
  EXPECT_TRUE(IsUpdateName("xxService Packyy"));
  EXPECT_FALSE(IsUpdateName("UPDATE"));
  EXPECT_FALSE(IsUpdateName("Service pack"));
  EXPECT_TRUE(IsUpdateReleaseType("Software Update"));
  EXPECT_FALSE(IsUpdateReleaseType("Hotfix"));
  EXPECT_FALSE(IsUpdateReleaseType(""));
}

TEST(IsInteger, Table) {
  struct Case {
    const char* text;
    bool ok;
    int value;
  };
  const Case cases[] = {
      {"8099", true, 8099},
      {" 8099", true, 8099},
      {"   -1", true, -1},
      {"+7", true, 7},
      {"-1", true, -1},
      {"$1FA3", true, 0x1FA3},
      {"0x1FA3", true, 0x1FA3},
      {"0X1fa3", true, 0x1FA3},
      {"x10", true, 16},
      {"X10", true, 16},
      {"-$10", true, -16},
      {"$FFFFFFFF", true, -1},
      {"2147483647", true, 2147483647},
      {"-2147483648", true, INT32_MIN},
      {"", false, 0},
      {" ", false, 0},
      {"-", false, 0},
      {"$", false, 0},
      {"0x", false, 0},
      {"80 99", false, 0},
      {"8099 ", false, 0},
      {"8099ms", false, 0},
      {"1e3", false, 0},
      {"4294967296", false, 0},
      {"2147483648", false, 0},
      {"-2147483649", false, 0},
      {"$100000000", false, 0},
      {"$1G", false, 0},
      {"12.5", false, 0},
  };
  for (const auto& c : cases) {
    int value = 12345;
    EXPECT_EQ(IsInteger(c.text), c.ok) << '"' << c.text << '"';
    EXPECT_EQ(TryParseInteger(c.text, value), c.ok) << '"' << c.text << '"';
    if (c.ok) {
      EXPECT_EQ(value, c.value) << '"' << c.text << '"';
    }
  }
}

TEST(StripControlChars, ReplacesTheSevenCharactersOnly) {
  const std::string in = std::string("a\tb\r\nc") + '\x06' + '\x07' + '\x08' + '\x1A' + '\x01' + '\x1B' + "\x7F";
  const std::string out = StripControlChars(in);
  EXPECT_EQ(out.size(), in.size());
  EXPECT_EQ(out, std::string("a b  c    ") + '\x01' + '\x1B' + "\x7F");
  EXPECT_EQ(StripControlChars("Intel\tCore\r\n"), "Intel Core  ");
}

}  // namespace
}  // namespace tallyvane
