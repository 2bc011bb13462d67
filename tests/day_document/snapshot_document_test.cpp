// The day document of the recorded inventories, collected as the service collects them.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <pugixml.hpp>

#include "core/base/globals.h"
#include "core/collection/inventory_collection.h"
#include "core/day_document/day_document.h"
#include "foundation/text_rules.h"
#include "platform/wmi/snapshot_provider.h"
#include "platform/wmi/wmi.h"
#include "tests/day_document/test_support.h"

namespace tallyvane {
namespace {

using namespace test_support;

// The element of each category, in table order.
constexpr std::array<const char*, CategoryCount> ElementNames{
    "Window_OS",       "Installed_Software", "Installed_Packs",   "Running_Services", "Drivers",
    "BIOS",            "CPU",                "Cache_Memory",      "Memory",           "Harddisk",
    "Logical_Disk",    "DVD_CD-Rom",         "Floppy_Drive",      "Tape_Drive",       "Motherboard",
    "Monitor",         "Display_Card",       "Sound_Card",        "Network_Adapter",  "Modem",
    "Keyboard",        "Pointing_Device",    "Printer",           "BUS",              "System_Slot",
    "_1394_Controller", "IDE_Controller",    "USB_Controller",    "SCSI_Controller",  "PCMCIA_Controller",
    "Serial_Port",     "Parallel_Port",      "Battery"};

// One recorded inventory fixture and the ten texts expected, in order, as the children of the
// Computer element.
struct SnapshotCase {
  const char* file;
  const char* computer[10];  // the Computer element's texts, in order
};

class SnapshotDocumentTest : public ::testing::TestWithParam<SnapshotCase> {
 protected:
  // A scratch folder that holds the fake system root, the config, app and documents folders.
  TempFolder temp;
  std::string docs;

  void SetUp() override {
    // The fake root supplies the system's files: a registry export with only its header, an empty
    // dpkg status, a kernel release whose modules.builtin lists ahci, and /proc/modules listing
    // e1000e, the two drivers expected below.
    const std::string root = temp.Path() + "/root";
    docs = temp.Path() + "/docs";
    MakeFolders(docs);
    MakeFolders(temp.Path() + "/app/log");
    WriteTextFile(root + "/etc/marnox/registry.reg", "Windows Registry Editor Version 5.00\r\n");
    WriteTextFile(root + "/var/lib/dpkg/status", "");
    WriteTextFile(root + "/proc/sys/kernel/osrelease", "6.1.0-test\n");
    WriteTextFile(root + "/lib/modules/6.1.0-test/modules.builtin", "kernel/drivers/ata/ahci.ko\n");
    WriteTextFile(root + "/proc/modules", "e1000e 286720 0 - Live 0x0000000000000000\n");
    ::setenv("TALLYVANE_SYSROOT", root.c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (temp.Path() + "/config").c_str(), 1);
    // The core globals are reset before the service build, paths and clock are set, so settings
    // from earlier tests do not carry over.
    ResetCoreGlobals();
    CurrentProgramBuild = ProgramBuild::Service;
    SharedSettings.SetAppPath(temp.Path() + "/app");
    SharedSettings.SetBackupFilePath(docs + "/");
    // The pinned clock fixes the date that names the day document checked below.
    SetClockForTesting([] { return PinnedNoon(); });
    Categories.Reset();
    // After the reset, each category's record takes its caption from CategoryDefinitions.
    for (int i = 0; i < CategoryCount; ++i) {
      Categories[i].Record.Caption = CategoryDefinitions[static_cast<std::size_t>(i)].Caption;
    }
    // WMI queries are answered from the case's fixture file under TALLYVANE_SNAPSHOT_FIXTURES.
    wmi::SetWmiProvider(std::make_shared<wmi::SnapshotWmiProvider>(std::string(TALLYVANE_SNAPSHOT_FIXTURES) + "/" +
                                                                   GetParam().file));
  }

  // Undoes SetUp: drops the provider and clock and restores the desktop build so later tests see
  // the defaults.
  void TearDown() override {
    wmi::SetWmiProvider(nullptr);
    SetClockForTesting(nullptr);
    Categories.Reset();
    ResetCoreGlobals();
    CurrentProgramBuild = ProgramBuild::Desktop;
    ::unsetenv("TALLYVANE_SYSROOT");
    ::unsetenv("XDG_CONFIG_HOME");
  }

  // The service's collection: every WMI class into its category, then the totals; the
  // identity is pinned so the document's Computer element is known.
  std::shared_ptr<const TInventorySnapshot> Collect() {
    TInventoryCollection collection(ServiceCollectionOptions);
    collection.Collect();
    // The snapshot is copied so its identity can be overwritten; the document then shows the name
    // as edge_lab_01, with the blank and slash made into underscores.
    auto snapshot = std::make_shared<TInventorySnapshot>(*collection.InventorySnapshot());
    snapshot->Summary.ComputerName = "edge lab/01";
    snapshot->Summary.IPAddress = "192.0.2.44";
    snapshot->Summary.CurrentUsername = "root";
    return snapshot;
  }
};

TEST_P(SnapshotDocumentTest, TheDocumentHoldsEveryInstanceOfTheRecordedInventory) {
  SaveInventoryBackup(*Collect());
  // The day document is named from the prefix TalVane_ and the pinned date.
  const std::string file = docs + "/TalVane_" + PinnedDate + ".xml";
  ASSERT_TRUE(FileExists(file));

  std::string lint;
  // xmllint's output is kept so that a failure can be explained.
  EXPECT_EQ(RunXmllint(file, lint), 0) << lint;

  pugi::xml_document doc;
  // Keep texts that are only blanks: the document holds them as they are.
  ASSERT_TRUE(doc.load_file(file.c_str(), pugi::parse_default | pugi::parse_ws_pcdata));
  const pugi::xml_node root = doc.document_element();
  ASSERT_STREQ(root.name(), "config");

  pugi::xml_node node = root.first_child();
  ASSERT_STREQ(node.name(), "Computer");
  // More than ten Computer children stop the test before it reads past the expected array.
  int k = 0;
  for (pugi::xml_node child : node.children()) {
    ASSERT_LT(k, 10);
    EXPECT_STREQ(child.text().get(), GetParam().computer[k]) << child.name();
    ++k;
  }
  EXPECT_EQ(k, 10);
  node = node.next_sibling();

  int wmiElements = 0;
  // Categories must appear in table order. Registry categories add nothing here, the driver list
  // adds ahci then e1000e, and each WMI category adds one element per instance, numbered by
  // attribute no from 1.
  for (int index = 0; index < CategoryCount; ++index) {
    const TCategoryState& category = Categories[index];
    const auto source = CategoryDefinitions[static_cast<std::size_t>(index)].source;
    if (source == CategorySource::Registry) continue;  // the hive and package list are empty
    if (source == CategorySource::DriverList) {
      for (const char* name : {"ahci", "e1000e"}) {
        ASSERT_STREQ(node.name(), "Drivers");
        EXPECT_STREQ(node.child_value("Name"), name);
        node = node.next_sibling();
      }
      continue;
    }
    for (int i = 1; i <= category.InstanceCount; ++i) {
      ASSERT_STREQ(node.name(), ElementNames[static_cast<std::size_t>(index)]);
      EXPECT_EQ(node.attribute("no").as_int(), i);
      pugi::xml_node property = node.first_child();
      for (int j = 1; j <= category.PropertyCount; ++j) {
        // Each element holds one child per property in header order, named by Results[0][j] and
        // holding the instance's text after StripControlChars; j starts at 1, so column 0 is never
        // a property.
        ASSERT_TRUE(property) << node.name() << " " << i << " lacks " << category.Results[0][static_cast<std::size_t>(j)];
        EXPECT_EQ(property.name(), category.Results[0][static_cast<std::size_t>(j)]);
        EXPECT_EQ(std::string(property.text().get()),
                  StripControlChars(category.Results[static_cast<std::size_t>(i)][static_cast<std::size_t>(j)]))
            << node.name() << " " << i << " " << property.name();
        property = property.next_sibling();
      }
      // No child may follow the last property.
      EXPECT_FALSE(property);
      node = node.next_sibling();
      ++wmiElements;
    }
  }
  // Anything after the last category's elements is unexpected.
  EXPECT_FALSE(node) << "unexpected element " << node.name();
  // Over thirty WMI elements show that the fixture's queries actually returned instances.
  EXPECT_GT(wmiElements, 30);
}

// The first three Computer texts come from the identity set in Collect; the other seven come from
// the collected inventory.
INSTANTIATE_TEST_SUITE_P(
    Snapshots, SnapshotDocumentTest,
    ::testing::Values(
        SnapshotCase{"desktop.xml",
                     {"edge_lab_01", "192.0.2.44", "root", "1", "34359738368", "2", "4", "2", "3000598594560",
                      "1845524504576"}},
        // Two operating systems, BIOS and keyboards (all written by the service), a flash
        // module beside a NULL-capacity DIMM, the system memory array second, and a
        // 1394 controller query that fails.
        SnapshotCase{"edge_case.xml",
                     {"edge_lab_01", "192.0.2.44", "root", "2", "4294967296", "2", "2", "2", "266065347072",
                      "56371200000"}}));

// Checks the fixture itself: two operating system instances, and a 1394 controller query that
// returns -1, the failure that the edge case relies on.
TEST(SnapshotEdgeCaseTest, TheEdgeCaseRecordsWhatTheCasesAbove) {
  // Guards the expectations above against a changed fixture: the counts they rely on.
  wmi::SetWmiProvider(
      std::make_shared<wmi::SnapshotWmiProvider>(std::string(TALLYVANE_SNAPSHOT_FIXTURES) + "/edge_case.xml"));
  T2DimStrArray table;
  int instances = 0;
  EXPECT_GT(RunWmiQuery(".", "root\\CIMV2", "", "", "Win32_OperatingSystem", table, instances), 0);
  EXPECT_EQ(instances, 2);
  EXPECT_EQ(RunWmiQuery(".", "root\\CIMV2", "", "", "Win32_1394Controller", table, instances), -1);
  // Cleared by hand, since this test has no fixture teardown.
  wmi::SetWmiProvider(nullptr);
}

}  // namespace
}  // namespace tallyvane
