// The user's guide (assets/help/Tallyvane.html): a well-formed, self-contained page whose
// links all land, and which names every category and every setting the programs write,
// with the values the programs really use. The lists come from the code, so a category or
// a setting added later without its paragraph in the guide fails here.
#include <gtest/gtest.h>

#include <pugixml.hpp>

#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "core/base/globals.h"
#include "core/base/paths.h"
#include "core/base/settings.h"
#include "foundation/categories.h"
#include "foundation/text.h"
#include "tests/core_base/core_fixture.h"

namespace tallyvane {
namespace {

using tallyvane::test_support::CoreTest;
using tallyvane::test_support::ReadFile;

// The text of a node and everything under it, blanks and line ends folded to one blank.
std::string TextOf(const pugi::xml_node& node) {
  std::string raw;
  for (const pugi::xpath_node& part : node.select_nodes(".//text()")) raw += part.node().value();
  std::string folded;
  for (char c : raw) {
    const bool blank = c == ' ' || c == '\n' || c == '\r' || c == '\t';
    if (blank && (folded.empty() || folded.back() == ' ')) continue;
    folded += blank ? ' ' : c;
  }
  return Trim(folded);
}

class HelpGuide : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    source = new std::string(ReadFile(TALLYVANE_HELP_GUIDE));
    document = new pugi::xml_document;
    parsed = document->load_string(source->c_str(), pugi::parse_default | pugi::parse_doctype);
  }
  static void TearDownTestSuite() {
    delete document;
    delete source;
  }
  // Each table row as the folded texts of its cells.
  static std::vector<std::vector<std::string>> Rows() {
    std::vector<std::vector<std::string>> rows;
    for (const pugi::xpath_node& row : document->select_nodes("//tr")) {
      std::vector<std::string> cells;
      for (const pugi::xml_node& cell : row.node().children()) cells.push_back(TextOf(cell));
      rows.push_back(cells);
    }
    return rows;
  }
  static inline std::string* source = nullptr;
  static inline pugi::xml_document* document = nullptr;
  static inline pugi::xml_parse_result parsed;
};

TEST_F(HelpGuide, IsAWellFormedUtf8PageWithATitle) {
  ASSERT_FALSE(source->empty()) << "the guide is missing";
  ASSERT_TRUE(parsed) << parsed.description() << " at byte " << parsed.offset;
  EXPECT_EQ(source->rfind("<!DOCTYPE html>", 0), 0u);
  const pugi::xml_node html = document->child("html");
  ASSERT_TRUE(html);
  EXPECT_TRUE(html.child("head").find_child_by_attribute("meta", "charset", "utf-8"));
  EXPECT_FALSE(TextOf(html.child("head").child("title")).empty());
  EXPECT_TRUE(html.child("head").child("style")) << "the stylesheet is inline";
}

TEST_F(HelpGuide, UsesNoExternalResource) {
  ASSERT_TRUE(parsed);
  for (const char* query : {"//*[@src]", "//link", "//script", "//iframe", "//object", "//img"}) {
    EXPECT_TRUE(document->select_nodes(query).empty()) << query;
  }
  for (const pugi::xpath_node& link : document->select_nodes("//*[@href]")) {
    const std::string target = link.node().attribute("href").value();
    EXPECT_EQ(target.rfind('#', 0), 0u) << "link leaves the page: " << target;
  }
  EXPECT_EQ(source->find("url("), std::string::npos) << "the stylesheet fetches something";
}

TEST_F(HelpGuide, EveryLinkLandsOnOneTargetAndTheContentsReachEverySection) {
  ASSERT_TRUE(parsed);
  std::map<std::string, int> ids;
  for (const pugi::xpath_node& node : document->select_nodes("//*[@id]")) ++ids[node.node().attribute("id").value()];
  for (const auto& [id, count] : ids) EXPECT_EQ(count, 1) << "id used twice: " << id;

  const pugi::xpath_node_set links = document->select_nodes("//a[@href]");
  ASSERT_FALSE(links.empty());
  std::set<std::string> linked;
  for (const pugi::xpath_node& link : links) {
    const std::string target = std::string(link.node().attribute("href").value()).substr(1);
    EXPECT_TRUE(ids.count(target)) << "#" << target << " has no target";
    linked.insert(target);
  }
  // Every numbered section is reached from somewhere.
  for (const pugi::xpath_node& heading : document->select_nodes("//h2[@id]")) {
    const std::string id = heading.node().attribute("id").value();
    if (id != "contents") {
      EXPECT_TRUE(linked.count(id)) << "section without a link: " << id;
    }
  }
}

// One row per category in table order: its caption, report key and shown-by-default flag,
// as the category table says.
TEST_F(HelpGuide, DescribesEveryCategoryWithItsKeyAndDefault) {
  ASSERT_TRUE(parsed);
  const auto rows = Rows();
  std::size_t lastRow = 0;
  for (const CategoryDefinition& category : CategoryDefinitions) {
    SCOPED_TRACE(category.Caption);
    std::size_t found = rows.size();
    for (std::size_t i = 0; i < rows.size(); ++i) {
      if (rows[i].size() >= 6 && rows[i][1] == category.Caption) found = i;
    }
    ASSERT_LT(found, rows.size()) << "no row for the category";
    const auto& row = rows[found];
    EXPECT_EQ(row[0], std::to_string(category.number));
    EXPECT_EQ(row[2], category.Key);
    EXPECT_EQ(row[3], category.defaultShow ? "yes" : "no");
    EXPECT_EQ(row[4], category.RecordType);
    EXPECT_GT(row[5].size(), 10u) << "says nothing of where the data comes from";
    EXPECT_GT(found, lastRow) << "out of the table's order";
    lastRow = found;
  }
}

struct WrittenKey {
  std::string section;
  std::string key;
  std::string value;
};

// The keys a program writes, read back from the file it wrote with its defaults.
std::vector<WrittenKey> KeysWrittenBy(const std::string& iniFile) {
  std::vector<WrittenKey> keys;
  std::istringstream lines(ReadFile(iniFile));
  std::string line;
  std::string section;
  while (std::getline(lines, line)) {
    line = Trim(line);
    if (line.empty()) continue;
    if (line.front() == '[' && line.back() == ']') {
      section = line.substr(1, line.size() - 2);
      continue;
    }
    const std::size_t equals = line.find('=');
    if (equals == std::string::npos) continue;
    keys.push_back({section, line.substr(0, equals), line.substr(equals + 1)});
  }
  return keys;
}

class HelpGuideSettings : public CoreTest {
 protected:
  std::vector<WrittenKey> WrittenKeys(ProgramBuild build, const std::string& folder) {
    CurrentProgramBuild = build;
    ResetCoreGlobals();
    UseInstallFolder(folder);
    EXPECT_TRUE(CheckLogDir() && CheckConfigDir() && CheckReportDir());
    LoadSettings();  // no file yet: every default, the day-document folder among them
    SaveSettings();
    EXPECT_TRUE(boxes.empty());
    return KeysWrittenBy(Paths.IniFileName);
  }
};

TEST_F(HelpGuideSettings, NamesEverySettingBothProgramsWriteWithItsDefault) {
  const std::string guide = ReadFile(TALLYVANE_HELP_GUIDE);
  pugi::xml_document document;
  ASSERT_TRUE(document.load_string(guide.c_str(), pugi::parse_default | pugi::parse_doctype));
  std::vector<std::vector<std::string>> rows;
  // The settings-file section's table only: the Options tables name the same sections.
  for (const pugi::xpath_node& row : document.select_nodes("//h2[@id='settings-file']/following-sibling::table[1]//tr")) {
    std::vector<std::string> cells;
    for (const pugi::xml_node& cell : row.node().children()) cells.push_back(TextOf(cell));
    rows.push_back(cells);
  }
  std::set<std::string> captions;
  for (const CategoryDefinition& category : CategoryDefinitions) captions.insert(category.Caption);

  std::vector<WrittenKey> keys = WrittenKeys(ProgramBuild::Desktop, "desktop");
  const std::vector<WrittenKey> serviceKeys = WrittenKeys(ProgramBuild::Service, "service");
  keys.insert(keys.end(), serviceKeys.begin(), serviceKeys.end());
  ASSERT_GT(keys.size(), static_cast<std::size_t>(CategoryCount));

  for (const WrittenKey& written : keys) {
    SCOPED_TRACE("[" + written.section + "] " + written.key);
    if (captions.count(written.section)) {
      // A category's section: its Show flag, described once for every category.
      EXPECT_EQ(written.key, "Show");
      continue;
    }
    // A row of the settings-file table: section, key (as the programs spell it, in any
    // case), and the default the program wrote. A folder default depends on the install
    // folder, so the row only has to say which folder.
    bool found = false;
    for (const auto& row : rows) {
      if (row.size() < 3 || !EqualsIgnoringCase(row[0], written.section)) continue;
      // The key alone, or followed by a remark in brackets.
      const std::string key = row[1].substr(0, row[1].find(" ("));
      if (!EqualsIgnoringCase(key, written.key)) continue;
      found = true;
      if (written.value.find('/') != std::string::npos) {
        EXPECT_NE(row[2].find("report/"), std::string::npos) << row[2];
      } else {
        EXPECT_EQ(row[2], written.value);
      }
    }
    EXPECT_TRUE(found) << "the settings table lacks this key";
  }
}

}  // namespace
}  // namespace tallyvane
