// What the report view may load in an installation from the packages, where the report
// folder and its images/ are links: the page's stylesheet and logo through report/images,
// which leads into the images the program ships, and nothing else the links could reach.
#include <gtest/gtest.h>

#include <QString>
#include <QUrl>

#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <utility>

#include "reports/report_view_guard.h"
#include "tests/core_base/test_support.h"
#include "tests/report_window/packaged_layout.h"

namespace tallyvane::reports {
namespace {

namespace fs = std::filesystem;
using tallyvane::test_support::TempFolder;
using tallyvane::test_support::TPackagedLayout;
using tallyvane::test_support::WriteFile;

QUrl FileUrl(const fs::path& path) { return QUrl::fromLocalFile(QString::fromStdString(path.string())); }

TEST(ReportViewGuardTest, InThePackagedLayoutTheShippedImagesLoadAndNothingElseTheLinksReach) {
  TempFolder dir;
  const TPackagedLayout layout(dir / "root");
  layout.Make(TALLYVANE_ASSETS);
  const fs::path report = layout.Report();
  const fs::path share = layout.Install() / "share/report";
  // The program's settings, another user's file, a stylesheet of share/ outside images/
  // and a folder whose name only starts like images/.
  WriteFile(layout.Install() / "conf/SysInit.ini", "[Server]\r\n");
  WriteFile(dir / "root/home/other/secret.gif", "GIF89a");
  WriteFile(share / "other.css", "body {}");
  WriteFile(share / "images-old/logo.gif", "GIF89a");
  WriteFile(layout.ReportData() / "General.html", "<html></html>");
  // What someone who can write the report folder (or the shipped one) could place there.
  fs::create_symlink("/etc/passwd", report / "passwd.css");
  fs::create_symlink(dir / "root/home/other/secret.gif", report / "other-user.gif");
  fs::create_symlink(share / "other.css", report / "share.css");
  fs::create_symlink("/dev/zero", report / "zero.gif");
  ASSERT_EQ(::mkfifo((layout.ReportData() / "pipe.gif").c_str(), 0600), 0);
  ASSERT_EQ(::mkfifo((layout.Shipped() / "pipe.gif").c_str(), 0600), 0);
  fs::create_symlink("/etc/passwd", layout.Shipped() / "passwd.css");
  fs::create_symlink("/dev/zero", layout.Shipped() / "zero.gif");

  // As the program has them: its report folder named through the install folder's link,
  // and the images beside its bin/.
  const std::string folder = report.string() + "/";
  const std::string shipped = (layout.Install() / "bin/../share/report/images").string();
  const std::pair<QUrl, bool> cases[] = {
      {FileUrl(report / "images/styles.css"), true},
      {FileUrl(report / "images/logo.gif"), true},
      {FileUrl(layout.ReportData() / "images/logo.gif"), true},
      {FileUrl(layout.Shipped() / "styles.css"), true},
      {FileUrl(report / "General.html"), true},
      // images/.. is share/report, whose other.css lies outside images/.
      {FileUrl(report / "images/../other.css"), false},
      {FileUrl(report / "passwd.css"), false},
      {FileUrl(report / "other-user.gif"), false},
      {FileUrl(report / "share.css"), false},
      {FileUrl(share / "other.css"), false},
      {FileUrl(share / "images-old/logo.gif"), false},
      {FileUrl(report / "zero.gif"), false},
      {FileUrl(report / "pipe.gif"), false},
      {FileUrl(report / "images/pipe.gif"), false},
      {FileUrl(report / "images/passwd.css"), false},
      {FileUrl(report / "images/zero.gif"), false},
      {FileUrl(report / "images"), false},
      {FileUrl(report / "images/missing.gif"), false},
      {FileUrl(layout.Install() / "conf/SysInit.ini"), false},
      {FileUrl(layout.Install() / "help/Tallyvane.html"), false},
      {QUrl("http://127.0.0.1/images/logo.gif"), false},
      {QUrl("file://127.0.0.1" + QString::fromStdString((layout.Shipped() / "logo.gif").string())), false},
  };
  for (const auto& [url, allowed] : cases) {
    EXPECT_EQ(IsAllowedReportResource(url, folder, shipped), allowed) << url.toString().toStdString();
  }
  // The report folder alone does not reach the shipped images: the logo is a link out of it.
  EXPECT_FALSE(IsAllowedReportResource(FileUrl(report / "images/logo.gif"), folder, ""));
  EXPECT_TRUE(IsAllowedReportResource(FileUrl(report / "General.html"), folder, ""));
  // A shipped folder that is not there allows nothing more.
  EXPECT_FALSE(
      IsAllowedReportResource(FileUrl(report / "images/logo.gif"), folder, dir / "missing/share/report/images"));
}

}  // namespace
}  // namespace tallyvane::reports
