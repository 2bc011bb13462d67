// A page rendered on another thread reads the snapshot taken on the main thread: the
// result tables, the label values and the uninstall entries as they were when it was
// taken, the entries read once for the whole page.
#include "core/report/report_snapshot.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "core/report/report_renderer.h"
#include "report_test_support.h"

namespace tallyvane {
namespace {

using tallyvane::test_support::ReportTest;
using tallyvane::test_support::SetTable;

class ReportSnapshot : public ReportTest {
 protected:
  // Renders on a thread of its own with the snapshot installed there.
  static std::string RenderOnThread(const TReportSnapshot& snapshot, const std::string& text) {
    std::string page;
    std::thread([&] {
      const TReportSnapshotScope scope(snapshot);
      page = RenderReportTemplate(text);
    }).join();
    return page;
  }
};

constexpr const char* Template =
    "<p><%computer%>|<%cpu.name%></p>"
    "<core.table name=\"CPU\"><fields name=\"Name\" /></core.table>"
    "<core.table name=\"InstalledSoftware\"><fields name=\"DisplayName\" /></core.table>"
    "<core.table name=\"InstalledSoftware\"><fields name=\"DisplayName\" /></core.table>"
    "<core.table name=\"Drivers\"><fields name=\"Name\" /></core.table>";

TEST_F(ReportSnapshot, ARenderingReadsTheStateOfTheMomentTheSnapshotWasTaken) {
  SetTable(ciProcessor, {"Name"}, {{"Cpu One"}});
  labels.captions[TReportLabel::TntLabelComputerName] = "host<1>";
  inventory.entries = {{"Editor", "2.1", "Example Tools", ""}};
  inventory.drivers = {"drv0"};
  const std::string before = RenderReportTemplate(Template);
  const int uninstallReads = inventory.uninstallReads;
  const auto snapshot = TReportSnapshot::Take();
  EXPECT_EQ(inventory.uninstallReads, uninstallReads + 1);

  // The collection changes everything on the main thread afterwards.
  SetTable(ciProcessor, {"Name"}, {{"Cpu Two"}});
  labels.captions[TReportLabel::TntLabelComputerName] = "other";
  inventory.entries = {{"Viewer", "1", "Other", ""}};
  inventory.drivers = {"drv1"};

  const std::string page = RenderOnThread(*snapshot, Template);
  EXPECT_EQ(page, before);
  EXPECT_NE(page.find("host&lt;1&gt;|Cpu One"), std::string::npos) << page;
  EXPECT_EQ(inventory.uninstallReads, uninstallReads + 1) << "read once, when the snapshot was taken";
  EXPECT_EQ(inventory.driverReads, 2) << "one rendering before, then the snapshot";

  // Without a snapshot the renderer reads the shared state anew.
  const std::string now = RenderReportTemplate(Template);
  EXPECT_NE(now.find("other|Cpu Two"), std::string::npos) << now;
  EXPECT_NE(now.find("Viewer"), std::string::npos) << now;
  EXPECT_EQ(InstalledReportSnapshot(), nullptr);
}

TEST_F(ReportSnapshot, AFailedUninstallReadEndsThePageWhereItWouldWithoutTheSnapshot) {
  SetTable(ciProcessor, {"Name"}, {{"Cpu One"}});
  inventory.failUninstall = true;
  const std::string direct = RenderReportTemplate(Template);
  const auto snapshot = TReportSnapshot::Take();
  const std::string page = RenderOnThread(*snapshot, Template);
  EXPECT_EQ(page, direct);
  EXPECT_NE(page.find("Cpu One"), std::string::npos) << page;
  EXPECT_EQ(page.find("Drivers"), std::string::npos) << page;
}

}  // namespace
}  // namespace tallyvane
