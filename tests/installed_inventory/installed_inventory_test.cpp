/*
 * Tests the reading of installed software and driver names from a fake root folder. Each test
 * points TALLYVANE_SYSROOT at a temporary tree and writes a dpkg status file, a registry hive in
 * .reg text form, or kernel module lists. It then checks the uninstall entries or driver names
 * read back from that tree. The fixture's Hive helper writes the hive and must run before the
 * readers are called.
 */
#include "core/installed_inventory/installed_inventory.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "platform/registry/registry.h"
#include "tests/core_base/test_support.h"

namespace tallyvane {
namespace {

using tallyvane::test_support::ScopedEnv;
using tallyvane::test_support::TempFolder;
using tallyvane::test_support::WriteFile;

constexpr const char* Section = "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";

class InstalledInventoryTest : public ::testing::Test {
 protected:
  TempFolder dir;
  // Points the readers at the temporary root rather than at the machine the tests run on.
  ScopedEnv sysroot{"TALLYVANE_SYSROOT", dir / "root"};

  void Hive(const std::string& sections) {
    // The .reg header line and blank line come before the sections, each line ending in CRLF as
    // the format writes it.
    WriteFile(dir / "root/etc/marnox/registry.reg", "Windows Registry Editor Version 5.00\r\n\r\n" + sections);
  }
};

using EntryTuple = std::tuple<std::string, std::string, std::string, std::string>;

// Flattens each entry to its four compared values, so one EXPECT_EQ checks both content and order.
std::vector<EntryTuple> AsTuples(const std::vector<TUninstallEntry>& entries) {
  std::vector<EntryTuple> tuples;
  for (const auto& e : entries) tuples.emplace_back(e.DisplayName, e.DisplayVersion, e.Publisher, e.ReleaseType);
  return tuples;
}

TEST_F(InstalledInventoryTest, EveryUninstallSubkeyInRegistryOrderWithItsFourValues) {
  WriteFile(dir / "root/var/lib/dpkg/status",
            "Package: bash\nStatus: install ok installed\nMaintainer: Shell Keeper <shell@example.org>\n"
            "Version: 5.2\nInstalled-Size: 7164\n\n");
  Hive(std::string(Section) + "KB1]\r\n\"ReleaseType\"=\"Update\"\r\n\"Publisher\"=\"Microsoft Corporation\"\r\n"
       "\"DisplayName\"=\"Hotfix\"\r\n\"Other\"=dword:00000001\r\n" +
       Section + "NoValues]\r\n" +
       Section + "Lower]\r\n\"displayname\"=\"not read: value names count only as written\"\r\n" +
       Section + "Expand]\r\n\"DisplayName\"=hex(2):41,00,00,00\r\n");
  // The dpkg package comes first, with the Maintainer's name and without its mail address as
  // Publisher. Then comes each subkey in file order, including those with no values that are read.
  const std::vector<EntryTuple> expected{
      {"bash", "5.2", "Shell Keeper", ""},
      {"Hotfix", "", "Microsoft Corporation", "Update"},
      {"", "", "", ""},
      {"", "", "", ""},
      {"A", "", "", ""},  // an expandable string is a string
  };
  EXPECT_EQ(AsTuples(ReadMachineUninstallEntries()), expected);
}

// One of the four values that is no string is left out as if missing (a DisplayName, so
// the entry with it), named with the entry and its type; the entries after it are read.
TEST_F(InstalledInventoryTest, AValueOfTheFourThatIsNoStringIsLeftOutAndNamed) {
  // In each run, the named value of "Bad" is written twice. The expected results show the later
  // dword taking the place of the earlier string.
  for (const char* name : {"DisplayName", "DisplayVersion", "Publisher", "ReleaseType"}) {
    SCOPED_TRACE(name);
    Hive(std::string(Section) + "Good]\r\n\"DisplayName\"=\"Good\"\r\n" + Section + "Bad]\r\n\"DisplayName\"=\"Bad\"\r\n" +
         "\"DisplayVersion\"=\"2\"\r\n\"Publisher\"=\"P\"\r\n\"ReleaseType\"=\"R\"\r\n\"" + name + "\"=dword:00000002\r\n" +
         Section + "After]\r\n\"DisplayName\"=\"After\"\r\n\"Publisher\"=hex:01,02\r\n");
    EntryTuple bad{"Bad", "2", "P", "R"};
    std::string badText;
    // A DisplayName that is not text blanks the entry's name, so the message names the entry by
    // its subkey and gives the type.
    if (std::string_view(name) == "DisplayName") {
      std::get<0>(bad) = "";
      badText = "the uninstall entry \"Bad\" (its DisplayName is a dword, not a text)";
    } else {
      (std::string_view(name) == "DisplayVersion" ? std::get<1>(bad)
       : std::string_view(name) == "Publisher"    ? std::get<2>(bad)
                                                  : std::get<3>(bad)) = "";
      badText = std::string("the ") + name + " of the uninstall entry \"Bad\" (a dword, not a text)";
    }
    std::vector<std::string> leftOut;
    const std::vector<EntryTuple> expected{{"Good", "", "", ""}, bad, {"After", "", "", ""}};
    // With the list given, every skipped value is described in file order. Without it (the next
    // call), the entries come out the same.
    EXPECT_EQ(AsTuples(ReadMachineUninstallEntries(&leftOut)), expected);
    EXPECT_EQ(leftOut, (std::vector<std::string>{
                           badText, "the Publisher of the uninstall entry \"After\" (binary data, not a text)"}));
    EXPECT_EQ(AsTuples(ReadMachineUninstallEntries()), expected);
  }
}

TEST_F(InstalledInventoryTest, AnUnreadableHiveGivesNoEntries) {
  // Once the hive cannot be read, nothing is returned, not even the dpkg packages that are
  // readable.
  std::filesystem::create_directories(dir / "root/etc/marnox/registry.reg");  // a folder in its place
  WriteFile(dir / "root/var/lib/dpkg/status", "Package: bash\nStatus: install ok installed\n\n");
  EXPECT_TRUE(ReadMachineUninstallEntries().empty());
}

TEST_F(InstalledInventoryTest, DriverNamesComeSortedFromTheModuleLists) {
  EXPECT_TRUE(ReadMachineDriverNames().empty());  // no source at all
  WriteFile(dir / "root/proc/sys/kernel/osrelease", "6.1.0-test\n");
  WriteFile(dir / "root/lib/modules/6.1.0-test/modules.builtin", "kernel/fs/ext4/ext4.ko\n");
  WriteFile(dir / "root/proc/modules", "nvme 61440 2 - Live 0x0\nahci 49152 0 - Live 0x0\n");
  // The kernel release picks the modules folder, and a built-in module's path gives its file name
  // without ".ko". The loaded modules come from the first field of each /proc/modules line, and
  // the two lists are merged and sorted.
  EXPECT_EQ(ReadMachineDriverNames(), (std::vector<std::string>{"ahci", "ext4", "nvme"}));
}

}  // namespace
}  // namespace tallyvane
