// The three built-in reports rendered over the recorded inventories, written as page
// files and compared byte for byte with the expected pages under
// tests/fixtures/report/<inventory>/. The registry and the driver list come from the
// fixture root folder tests/fixtures/report/root (a hive, a dpkg status file, a module
// list).
//
// After a deliberate change, TALLYVANE_UPDATE_REPORT_FIXTURES=1 rewrites the expected
// pages; read the diff before keeping it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "core/base/globals.h"
#include "core/report/report_files.h"
#include "core/report/report_renderer.h"
#include "foundation/report_constants.h"
#include "foundation/user_hooks.h"
#include "platform/wmi/snapshot_provider.h"
#include "platform/wmi/wmi.h"
#include "report_test_support.h"
#include "tests/core_base/test_support.h"

namespace tallyvane {
namespace {

namespace fs = std::filesystem;

const fs::path kFixtures = TALLYVANE_REPORT_FIXTURES;
const fs::path kSnapshots = TALLYVANE_SNAPSHOT_FIXTURES;

std::string ReadBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

std::vector<fs::path> SnapshotFiles() {
  std::vector<fs::path> files;
  if (fs::exists(kSnapshots)) {
    for (const auto& entry : fs::directory_iterator(kSnapshots)) {
      if (entry.path().extension() == ".xml") files.push_back(entry.path());
    }
  }
  std::sort(files.begin(), files.end());
  return files;
}

class BuiltInReports : public tallyvane::test_support::ReportTest, public ::testing::WithParamInterface<std::string> {
 protected:
  void SetUp() override {
    ReportTest::SetUp();
    SetReportInventorySource(nullptr);  // registry and driver list of the fixture root
    ResetCoreGlobals();
    SharedSettings.SetAppPath(out.string());
    Paths.TemplateDir = out.string() + "/";
    Hooks().ShowMessageBox = [this](MessageBoxKind, const std::string& text) { boxes.push_back(text); };

    // The summary labels as the desktop's loaders would leave them.
    labels.captions[TReportLabel::TntLabelComputerName] = "WS-0427";
    labels.captions[TReportLabel::TntLabelIP] = "192.0.2.44";
    labels.captions[TReportLabel::TntLabelCurrentUsername] = "operator";
    labels.captions[TReportLabel::TntLabelHardwareMemoryTotalSize] = "16.0G";
    labels.captions[TReportLabel::TntLabelHardwareHarddiskTotalSize] = "954G";

    provider = std::make_shared<wmi::SnapshotWmiProvider>((kSnapshots / (GetParam() + ".xml")).string());
    ASSERT_TRUE(provider->IsUsable()) << provider->FailureReason();
    wmi::SetWmiProvider(provider);
    // Every WMI category collected, as a collection leaves the tables and counts.
    for (int i = 0; i < CategoryCount; ++i) {
      const CategoryDefinition& definition = CategoryDefinitions[static_cast<std::size_t>(i)];
      if (definition.source != CategorySource::Wmi) continue;
      int instances = 0;
      const int properties =
          RunWmiQuery(".", "root\\CIMV2", "", "", definition.RecordType, Categories[i].Results, instances);
      Categories[i].PropertyCount = properties;
      Categories[i].InstanceCount = properties < 0 ? 0 : instances;
    }
  }
  void TearDown() override {
    wmi::SetWmiProvider(nullptr);
    Hooks().ShowMessageBox = nullptr;
    ResetCoreGlobals();
    ReportTest::TearDown();
  }

  // Renders the report as the report window does and compares its page file.
  void CheckReport(const char* name, const std::string& templateText) {
    SaveReportHtml(name, RenderReportTemplate(templateText));
    ASSERT_TRUE(boxes.empty()) << boxes.front();
    const std::string page = ReadBytes(out / (std::string(name) + ".html"));
    const fs::path expected = kFixtures / GetParam() / (std::string(name) + ".html");
    if (std::getenv("TALLYVANE_UPDATE_REPORT_FIXTURES") != nullptr) {
      fs::create_directories(expected.parent_path());
      std::ofstream(expected, std::ios::binary) << page;
    }
    ASSERT_TRUE(fs::exists(expected)) << expected;
    EXPECT_EQ(page, ReadBytes(expected)) << "page of " << name << " over " << GetParam();
    // The frame is always whole: head line first, foot line last.
    EXPECT_EQ(page.rfind(ReportPageHead + "\r\n", 0), 0u);
    EXPECT_EQ(page.size() - ReportPageFoot.size() - 2, page.rfind(ReportPageFoot + "\r\n"));
  }

  tallyvane::test_support::ScopedEnv sysroot{"TALLYVANE_SYSROOT", (kFixtures / "root").string()};
  tallyvane::test_support::TempFolder outFolder;
  const fs::path out = outFolder.Path();
  std::shared_ptr<wmi::SnapshotWmiProvider> provider;
  std::vector<std::string> boxes;
};

TEST_P(BuiltInReports, General) { CheckReport(ReportNameGeneral, ReportTemplateText(GeneralReportTemplate)); }

TEST_P(BuiltInReports, HardwareInfo) {
  CheckReport(ReportNameHardwareInfo, ReportTemplateText(HardwareInfoReportTemplate));
}

TEST_P(BuiltInReports, SoftwareInfo) {
  CheckReport(ReportNameSoftwareInfo, ReportTemplateText(SoftwareInfoReportTemplate));
}

std::vector<std::string> SnapshotNames() {
  std::vector<std::string> names;
  for (const fs::path& file : SnapshotFiles()) names.push_back(file.stem().string());
  return names;
}

INSTANTIATE_TEST_SUITE_P(Snapshots, BuiltInReports, ::testing::ValuesIn(SnapshotNames()),
                         [](const auto& info) { return info.param; });

TEST(BuiltInReportInventories, EveryRecordedInventoryHasExpectedPages) {
  const std::vector<fs::path> files = SnapshotFiles();
  ASSERT_FALSE(files.empty()) << "no recorded inventories under " << kSnapshots;
  for (const fs::path& file : files) {
    EXPECT_TRUE(fs::exists(kFixtures / file.stem() / "General.html")) << file;
  }
}

}  // namespace
}  // namespace tallyvane
