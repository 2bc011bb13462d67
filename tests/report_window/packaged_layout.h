// An installation from the Debian packages, laid out under a temporary root folder: what
// dpkg unpacks (bin/, help/, share/report/images with the product's stylesheet and logo)
// and the links the agent's postinst makes. postinst's links name absolute folders
// (/etc/opt/tallyvane, /opt/tallyvane/share/report/images, ...); here each names the same
// folder under the root. The log and report folders are closed to other users (0750,
// group adm where there is one), as the package leaves them.
#pragma once

#include <grp.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "tests/core_base/test_support.h"

namespace tallyvane::test_support {

class TPackagedLayout {
 public:
  explicit TPackagedLayout(std::filesystem::path root) : root_(std::move(root)) {}

  // Lays the installation out under the root folder; `assets` is the source tree's
  // assets/ folder.
  void Make(const std::string& assets) const {
    namespace fs = std::filesystem;
    for (const char* folder : {"opt/tallyvane/bin", "opt/tallyvane/help", "opt/tallyvane/share/report/images",
                               "etc/opt/tallyvane", "var/log/tallyvane", "var/opt/tallyvane/report"}) {
      fs::create_directories(root_ / folder);
    }
    for (const char* file : {"styles.css", "logo.gif"}) {
      WriteFile(Shipped() / file, ReadFile(assets + "/images/" + file));
    }
    WriteFile(Install() / "help/Tallyvane.html", "<html></html>\n");
    // postinst: the working folders, then report/images.
    fs::create_directory_symlink(root_ / "etc/opt/tallyvane", Install() / "conf");
    fs::create_directory_symlink(root_ / "var/log/tallyvane", Install() / "log");
    fs::create_directory_symlink(root_ / "var/opt/tallyvane/report", Install() / "report");
    fs::create_directory_symlink(Shipped(), ReportData() / "images");
    const group* adm = ::getgrnam("adm");
    for (const char* folder : {"var/log/tallyvane", "var/opt/tallyvane/report"}) {
      fs::permissions(root_ / folder, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
      if (adm != nullptr && ::lchown((root_ / folder).c_str(), -1, adm->gr_gid) != 0) {
        // Only root may hand a folder to a group it is not in; the mode alone closes it.
      }
    }
  }

  const std::filesystem::path& Root() const { return root_; }
  // /opt/tallyvane
  std::filesystem::path Install() const { return root_ / "opt/tallyvane"; }
  // /opt/tallyvane/share/report/images: the stylesheet and logo the package ships.
  std::filesystem::path Shipped() const { return Install() / "share/report/images"; }
  // /opt/tallyvane/report, the link, as the program names its report folder.
  std::filesystem::path Report() const { return Install() / "report"; }
  // /var/opt/tallyvane/report, where the report folder really is.
  std::filesystem::path ReportData() const { return root_ / "var/opt/tallyvane/report"; }

 private:
  std::filesystem::path root_;
};

}  // namespace tallyvane::test_support
