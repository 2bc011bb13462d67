// Collect once: what a program saves and reports is what its collection gathered, even when
// the machine changes after the collection. The machine here is a root folder (package
// database, registry hive, kernel modules) and a recorded inventory; between the collection
// and the save, and between the collection and the report, a package, an uninstall entry,
// the module list and a class's answer change.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "core/collection/inventory_collection.h"
#include "core/day_document/day_document.h"
#include "core/report/core_table.h"
#include "core/report/report_snapshot.h"
#include "foundation/date_format.h"
#include "tests/collection/collection_fixture.h"

namespace tallyvane {
namespace {

using namespace test_support;
using ::testing::HasSubstr;
using ::testing::Not;

struct ProgramCase {
  const char* name;
  TCollectionOptions options;
};

class OneSnapshotTest : public CollectionTest, public ::testing::WithParamInterface<ProgramCase> {
 protected:
  std::filesystem::path docs;

  void SetUp() override {
    CollectionTest::SetUp();
    docs = dir / "docs";
    std::filesystem::create_directories(docs);
    SharedSettings.SetBackupFilePath(docs.string() + "/");
    for (int i = 0; i < CategoryCount; ++i) {
      const CategoryDefinition& definition = CategoryDefinitions[static_cast<std::size_t>(i)];
      Categories[i].Record = {definition.Caption, definition.Key, definition.defaultShow};
    }
    WriteMachine("1.0", "Kept Editor", "e1000e");
  }
  void TearDown() override {
    SetInventorySnapshotSource(nullptr);
    CollectionTest::TearDown();
  }

  // The package "alpha" at `version`, one uninstall entry named `entry`, one loaded module.
  void WriteMachine(const std::string& version, const std::string& entry, const std::string& module) {
    WriteFile(dir / "root/var/lib/dpkg/status",
              "Package: alpha\nStatus: install ok installed\nMaintainer: A Team <a@example.org>\n"
              "Architecture: amd64\nVersion: " + version + "\n\n");
    Hive(std::string(UninstallSection) + "Editor]\r\n\"DisplayName\"=\"" + entry + "\"\r\n");
    WriteFile(dir / "root/proc/sys/kernel/osrelease", "6.1.0-test\n");
    WriteFile(dir / "root/lib/modules/6.1.0-test/modules.builtin", "");
    WriteFile(dir / "root/proc/modules", module + " 286720 0 - Live 0x0000000000000000\n");
  }

  // After the collection: another package version, another entry, another module, and
  // the processors answered otherwise.
  void ChangeTheMachine() {
    WriteMachine("2.0", "Planted Entry", "planted_mod");
    provider->answers["Win32_Processor"] = {Instance("Win32_Processor", {{"Name", std::string("Planted CPU")}}),
                                            Instance("Win32_Processor", {{"Name", std::string("Planted CPU")}}),
                                            Instance("Win32_Processor", {{"Name", std::string("Planted CPU")}})};
  }

  std::string TodaysDocument() const {
    std::ifstream in(docs / ("TalVane_" + FormatDate(Now()) + ".xml"));
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
};

TEST_P(OneSnapshotTest, TheDayDocumentAndTheReportCarryTheCollectedValues) {
  auto collection = std::make_shared<TInventoryCollection>(GetParam().options);
  SetInventorySnapshotSource(collection);
  collection->Collect([](const TCollectionStep&, const std::exception_ptr&) { return true; });
  const std::vector<std::string>& header = Categories[ciProcessor].Results.at(0);
  const auto nameColumn = static_cast<std::size_t>(std::find(header.begin(), header.end(), "Name") - header.begin());
  const std::string collectedCpu = Categories[ciProcessor].Results.at(1).at(nameColumn);
  ASSERT_FALSE(collectedCpu.empty());
  const int collectedCpus = Categories[ciProcessor].InstanceCount;
  ASSERT_NE(collectedCpus, 3);
  const std::shared_ptr<const TInventorySnapshot> shown = collection->InventorySnapshot();
  ASSERT_NE(shown, nullptr);

  ChangeTheMachine();
  // A query the machine answers afresh now gives the planted values: the change is real.
  ASSERT_EQ(ReadMachineDriverNames(), std::vector<std::string>{"planted_mod"});

  // The save the program makes after its collection.
  SaveInventoryBackup();
  const std::string document = TodaysDocument();
  EXPECT_THAT(document, HasSubstr("<DisplayName>alpha</DisplayName><DisplayVersion>1.0</DisplayVersion>"));
  EXPECT_THAT(document, HasSubstr("<DisplayName>Kept Editor</DisplayName>"));
  EXPECT_THAT(document, HasSubstr("<Drivers no=\"0\"><Name>e1000e</Name></Drivers>"));
  EXPECT_THAT(document, HasSubstr("<CPU_Number>" + std::to_string(collectedCpus) + "</CPU_Number>"));
  EXPECT_THAT(document, Not(HasSubstr("2.0</DisplayVersion>")));
  EXPECT_THAT(document, Not(HasSubstr("Planted")));
  EXPECT_THAT(document, Not(HasSubstr("planted_mod")));

  // A report rendered from the snapshot the window shows (the report window takes it as
  // it opens a page, on the main thread, and renders it on another).
  const std::shared_ptr<const TReportSnapshot> report = TReportSnapshot::Take();
  EXPECT_EQ(report->Inventory(), shown);
  const TReportSnapshotScope scope(*report);
  const std::string software = RenderCoreTable("InstalledSoftware", {"DisplayName", "DisplayVersion"});
  EXPECT_THAT(software, HasSubstr("<td>alpha</td><td>1.0</td>"));
  EXPECT_THAT(software, HasSubstr("Kept Editor"));
  EXPECT_THAT(software, Not(HasSubstr("2.0")));
  EXPECT_THAT(software, Not(HasSubstr("Planted")));
  const std::string drivers = RenderCoreTable("Drivers", {"Name"});
  EXPECT_THAT(drivers, HasSubstr("e1000e"));
  EXPECT_THAT(drivers, Not(HasSubstr("planted_mod")));
  const std::string cpu = RenderCoreTable("CPU", {"Name"});
  EXPECT_THAT(cpu, HasSubstr(collectedCpu));
  EXPECT_THAT(cpu, Not(HasSubstr("Planted")));

  // The next collection sees the change, and the next save and report carry it.
  collection->Collect([](const TCollectionStep&, const std::exception_ptr&) { return true; });
  SaveInventoryBackup();
  EXPECT_THAT(TodaysDocument(), HasSubstr("<DisplayVersion>2.0</DisplayVersion>"));
  EXPECT_THAT(TodaysDocument(), HasSubstr("<Name>planted_mod</Name>"));
  const std::shared_ptr<const TReportSnapshot> later = TReportSnapshot::Take();
  const TReportSnapshotScope laterScope(*later);
  EXPECT_THAT(RenderCoreTable("InstalledSoftware", {"DisplayName"}), HasSubstr("Planted Entry"));
  EXPECT_THAT(RenderCoreTable("CPU", {"Name"}), HasSubstr("Planted CPU"));
}

INSTANTIATE_TEST_SUITE_P(Programs, OneSnapshotTest,
                         ::testing::Values(ProgramCase{"desktop", DesktopCollectionOptions},
                                           ProgramCase{"service", ServiceCollectionOptions}),
                         [](const ::testing::TestParamInfo<ProgramCase>& info) { return info.param.name; });

}  // namespace
}  // namespace tallyvane
