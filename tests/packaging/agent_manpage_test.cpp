// The agent's manual page, TallyvaneService(8): it renders without a warning through groff
// and man-db as lintian runs them, lexgrog finds its NAME line, it is compressed as Debian
// wants it, and its OPTIONS name exactly the switches the program's command-line parser
// accepts, each in the spellings the page promises.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "foundation/version.h"
#include "service/command_line.h"
#include "tests/packaging/program_run.h"
#include "tests/support/temp_folder.h"

namespace tallyvane {
namespace {

using service::ParseServiceCommandLine;
using service::TServiceCommandLine;
using tallyvane::test_support::ProgramInPath;
using tallyvane::test_support::RunProgram;
using tallyvane::test_support::TempFolder;

const std::string Page = std::string(TALLYVANE_PACKAGE_FILES) + "/TallyvaneService.8";

std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The text of one section of the page: from its ".SH NAME" line to the next ".SH".
std::string Section(const std::string& page, const std::string& name) {
  const std::string head = "\n.SH " + name + "\n";
  const std::size_t start = page.find(head);
  if (start == std::string::npos) return std::string();
  const std::size_t end = page.find("\n.SH ", start + head.size());
  return page.substr(start + head.size(), end == std::string::npos ? std::string::npos : end - start - head.size());
}

// The switch names the parser looks for, read from its own source: each
// FindCmdLineSwitch(arguments, "NAME") of service/command_line.cpp.
std::set<std::string> ParserSwitches() {
  const std::string source = ReadBytes(std::string(TALLYVANE_SOURCE) + "/service/command_line.cpp");
  const std::regex call(R"re(FindCmdLineSwitch\(\s*arguments\s*,\s*"([A-Za-z]+)"\s*\))re");
  std::set<std::string> names;
  for (auto match = std::sregex_iterator(source.begin(), source.end(), call); match != std::sregex_iterator(); ++match) {
    names.insert((*match)[1].str());
  }
  return names;
}

// The switches the OPTIONS section describes: its ".TP" entries whose tag is ".B /NAME".
std::set<std::string> DocumentedSwitches(const std::string& page) {
  const std::string options = Section(page, "OPTIONS");
  const std::regex entry(R"re(\.TP\n\.B /([A-Za-z]+)\n)re");
  std::set<std::string> names;
  for (auto match = std::sregex_iterator(options.begin(), options.end(), entry); match != std::sregex_iterator();
       ++match) {
    names.insert((*match)[1].str());
  }
  return names;
}

// True when `argument` alone changes what the parser makes of the command line.
bool Accepted(const std::string& argument) {
  const TServiceCommandLine none = ParseServiceCommandLine({});
  const TServiceCommandLine given = ParseServiceCommandLine({argument});
  return given.Kind != none.Kind || given.Silent != none.Silent;
}

std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

TEST(AgentManPage, NamesEverySwitchTheParserAccepts) {
  const std::set<std::string> parsed = ParserSwitches();
  // The source's calls are the parser's switches: each one, alone, changes the result.
  ASSERT_FALSE(parsed.empty()) << "no FindCmdLineSwitch call found in service/command_line.cpp";
  for (const std::string& name : parsed) EXPECT_TRUE(Accepted("/" + name)) << name;

  const std::string page = ReadBytes(Page);
  ASSERT_FALSE(page.empty()) << Page;
  EXPECT_EQ(DocumentedSwitches(page), parsed);
  const std::string synopsis = Section(page, "SYNOPSIS");
  for (const std::string& name : parsed) EXPECT_NE(synopsis.find("/" + name), std::string::npos) << name;
}

// The page says a switch begins with "/" or "-" in any letter case; the parser must
// agree for every switch the page names, and refuse other prefixes.
TEST(AgentManPage, EverySpellingThePagePromisesIsAccepted) {
  const std::string page = ReadBytes(Page);
  const std::string options = Section(page, "OPTIONS");
  ASSERT_NE(options.find("begins with\n.B /\nor\n.B \\-\n"), std::string::npos) << options;
  ASSERT_NE(options.find("in any letter case"), std::string::npos);
  const std::set<std::string> documented = DocumentedSwitches(page);
  ASSERT_FALSE(documented.empty());
  for (const std::string& name : documented) {
    const std::string mixed = name.substr(0, 1) + Lower(name.substr(1));
    for (const std::string& spelling : {"/" + name, "-" + name, "/" + Lower(name), "-" + Lower(name), "/" + mixed}) {
      EXPECT_TRUE(Accepted(spelling)) << spelling;
    }
    for (const std::string& spelling : {name, "--" + name, "+" + name, "/" + name + "X"}) {
      EXPECT_FALSE(Accepted(spelling)) << spelling;
    }
  }
}

TEST(AgentManPage, CarriesTheProjectVersion) {
  const std::string page = ReadBytes(Page);
  EXPECT_EQ(page.find('@'), std::string::npos);
  EXPECT_EQ(page.rfind(".TH TALLYVANESERVICE 8 ", 0), 0u);
  EXPECT_NE(page.find("\"Tallyvane " + std::string(TallyvaneVersion) + "\""), std::string::npos);
}

// groff as lintian runs it: every warning on (-ww), no output (-z). A warning is a
// fault even when groff exits with 0.
TEST(AgentManPage, GroffRendersItWithoutAWarning) {
  if (!ProgramInPath("groff")) GTEST_SKIP() << "no groff (groff-base)";
  TempFolder scratch;
  const auto run = RunProgram({"groff", "-man", "-ww", "-z", Page}, scratch.Path(), {"LC_ALL=C.UTF-8"});
  EXPECT_EQ(run.Status, 0);
  EXPECT_EQ(run.Errors, "");
}

// man-db as lintian's manual-page check runs it, 80 columns wide.
TEST(AgentManPage, ManRendersItWithoutAWarning) {
  if (!ProgramInPath("man")) GTEST_SKIP() << "no man (man-db)";
  TempFolder scratch;
  const auto run = RunProgram({"man", "--warnings", "-E", "UTF-8", "-l", "-Tutf8", "-Z", Page}, scratch.Path(),
                              {"LC_ALL=C.UTF-8", "MANWIDTH=80"});
  EXPECT_EQ(run.Status, 0);
  EXPECT_EQ(run.Errors, "");
  EXPECT_FALSE(run.Output.empty());
}

// lexgrog reads the NAME line that apropos and whatis show.
TEST(AgentManPage, LexgrogFindsTheNameLine) {
  if (!ProgramInPath("lexgrog")) GTEST_SKIP() << "no lexgrog (man-db)";
  TempFolder scratch;
  const auto run = RunProgram({"lexgrog", Page}, scratch.Path());
  EXPECT_EQ(run.Status, 0) << run.Output << run.Errors;
  EXPECT_NE(run.Output.find(": \"TallyvaneService - "), std::string::npos) << run.Output;
}

// gzip -9n: the page and nothing else, with no file name and no time stamp in the header,
// so the package's bytes do not depend on when it was built.
TEST(AgentManPage, CompressedWithoutNameOrTime) {
  const std::string packed = ReadBytes(Page + ".gz");
  ASSERT_GT(packed.size(), 10u);
  EXPECT_EQ(static_cast<unsigned char>(packed[0]), 0x1f);
  EXPECT_EQ(static_cast<unsigned char>(packed[1]), 0x8b);
  EXPECT_EQ(packed[3] & 0x08, 0) << "a file name is stored";
  EXPECT_EQ(packed.substr(4, 4), std::string(4, '\0')) << "a time stamp is stored";
  if (!ProgramInPath("gzip")) GTEST_SKIP() << "no gzip";
  TempFolder scratch;
  const auto run = RunProgram({"gzip", "-dc", Page + ".gz"}, scratch.Path());
  EXPECT_EQ(run.Status, 0);
  EXPECT_EQ(run.Output, ReadBytes(Page));
}

}  // namespace
}  // namespace tallyvane
