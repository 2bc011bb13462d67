// The report tables over the system source: the registry layer (hive file and dpkg
// status under a temporary root folder) and the driver list (the kernel's module lists
// under the same root).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "core/report/core_table.h"
#include "core/report/report_inventory.h"
#include "core/report/report_renderer.h"
#include "report_test_support.h"
#include "tests/core_base/test_support.h"

namespace tallyvane {
namespace {

namespace fs = std::filesystem;

// Key-section header prefix in the .reg text; each use appends a subkey name and the closing "]"
// so that key's values follow on the next lines.
constexpr const char* kUninstall = "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";

class SystemInventory : public tallyvane::test_support::ReportTest {
 protected:
  void SetUp() override {
    // The base set-up installs the prepared sources, so it must run before the reset below;
    // otherwise the prepared inventory would stay installed.
    ReportTest::SetUp();
    SetReportInventorySource(nullptr);  // the system source
  }
  void Write(const std::string& relative, const std::string& text) { root.Write(relative, text); }
  void Hive(const std::string& text) {
    // Every hive file starts with the .reg header line and a blank line, CRLF-terminated, before
    // the first key section.
    Write("etc/marnox/registry.reg", "Windows Registry Editor Version 5.00\r\n\r\n" + text);
  }

  // Declared before sysroot because members are built in declaration order and sysroot reads
  // root.Path(); the environment is restored before the folder is removed.
  tallyvane::test_support::TempFolder root;
  tallyvane::test_support::ScopedEnv sysroot{"TALLYVANE_SYSROOT", root.Path()};
};

TEST_F(SystemInventory, RegistryRowsInRegistryOrderWithPackagesFirst) {
  // One dpkg stanza, ended by a blank line; the expected row shows only "Shell Keeper" as
  // publisher, without the bracketed address.
  Write("var/lib/dpkg/status",
        "Package: bash\nStatus: install ok installed\nMaintainer: Shell Keeper <shell@example.org>\n"
        "Version: 5.2.15-2\nInstalled-Size: 7164\n\n");
  // Four keys: KB1 is expected only in InstalledPacks, NoName lacks a DisplayName and LowerCase
  // names its value in a different case, so neither of those two gives a row.
  Hive(std::string(kUninstall) + "KB1]\r\n\"DisplayName\"=\"Security Update for Thing\"\r\n"
       "\"Publisher\"=\"Microsoft Corporation\"\r\n\"DisplayVersion\"=\"1\"\r\n" +
       kUninstall + "Editor]\r\n\"Publisher\"=\"Example Tools\"\r\n\"DisplayName\"=\"Editor\"\r\n" +
       kUninstall + "NoName]\r\n\"DisplayVersion\"=\"9\"\r\n" +
       kUninstall + "LowerCase]\r\n\"displayname\"=\"not read: the value name differs in case\"\r\n");
  // The package row comes before the registry rows, and Editor's missing DisplayVersion gives an
  // empty cell.
  EXPECT_EQ(RenderCoreTable("InstalledSoftware", {"DisplayName", "DisplayVersion", "Publisher"}),
            "<fieldset><legend>InstalledSoftware</legend><table><tr class=\"fieldheader\">"
            "<td>DisplayName</td><td>DisplayVersion</td><td>Publisher</td></tr>"
            "<tr class=row_odd><td>bash</td><td>5.2.15-2</td><td>Shell Keeper</td></tr>"
            "<tr class=row_even><td>Editor</td><td></td><td>Example Tools</td></tr>"
            "</table></fieldset>");
  EXPECT_EQ(RenderCoreTable("InstalledPacks", {"DisplayName"}),
            "<fieldset><legend>InstalledPacks</legend><table><tr class=\"fieldheader\"><td>DisplayName</td></tr>"
            "<tr class=row_odd><td>Security Update for Thing</td></tr></table></fieldset>");
}

// A value of another type is left out as if missing (a DisplayName, so the entry with it);
// the rest of the table and of the page is rendered.
TEST_F(SystemInventory, ValueOfAnotherTypeIsLeftOutOfTheTable) {
  // Odd keeps its row with an empty version cell, Gone loses its whole row because its DisplayName
  // is a dword, and Last is still read.
  Hive(std::string(kUninstall) + "Odd]\r\n\"DisplayName\"=\"Odd\"\r\n\"DisplayVersion\"=dword:00000002\r\n" +
       kUninstall + "Gone]\r\n\"DisplayName\"=dword:00000002\r\n" + kUninstall +
       "Last]\r\n\"DisplayName\"=\"Last\"\r\n\"DisplayVersion\"=\"3\"\r\n");
  EXPECT_EQ(RenderCoreTable("InstalledSoftware", {"DisplayName", "DisplayVersion"}),
            "<fieldset><legend>InstalledSoftware</legend><table><tr class=\"fieldheader\"><td>DisplayName</td>"
            "<td>DisplayVersion</td></tr><tr class=row_odd><td>Odd</td><td></td></tr>"
            "<tr class=row_even><td>Last</td><td>3</td></tr></table></fieldset>");
  // A table tag with no fields still renders a fieldset, and the text on both sides of it is kept.
  const std::string page = RenderReportTemplate("before<core.table name=\"InstalledSoftware\"></core.table>after");
  EXPECT_TRUE(page.starts_with("before<fieldset>") && page.ends_with("</fieldset>after")) << page;
}

TEST_F(SystemInventory, NoUninstallKeyGivesNoRows) {
  // No hive is written, so only the header row is expected.
  EXPECT_EQ(RenderCoreTable("InstalledSoftware", {"DisplayName"}),
            "<fieldset><legend>InstalledSoftware</legend><table><tr class=\"fieldheader\"><td>DisplayName</td></tr>"
            "</table></fieldset>");
}

TEST_F(SystemInventory, DriverRowsFromTheKernelModuleList) {
  // Two module lines; only the first word of each line is expected as the driver name.
  Write("proc/modules", "nvme 61440 2 - Live 0x0\next4 1003520 1 - Live 0x0\n");
  // The rows come out sorted by name, ext4 before nvme, not in file order.
  EXPECT_EQ(RenderCoreTable("Drivers", {"Name"}),
            "<fieldset><legend>Drivers</legend><table><tr class=\"fieldheader\"><td>Name</td></tr>"
            "<tr class=row_even><td>ext4</td></tr><tr class=row_odd><td>nvme</td></tr></table></fieldset>");
}

TEST_F(SystemInventory, UnreadableDriverListGivesNoRows) {
  // No modules file exists under the root, so the table has only its header.
  EXPECT_EQ(RenderCoreTable("Drivers", {"Name"}),
            "<fieldset><legend>Drivers</legend><table><tr class=\"fieldheader\"><td>Name</td></tr>"
            "</table></fieldset>");
}

}  // namespace
}  // namespace tallyvane
