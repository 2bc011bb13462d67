// Not a test: renders the three pages of the Options dialog into PNG files, for a person
// to look at (scripts/render-options-dialog). The main window and the dialog run on a
// temporary install folder with a settings file of typical values.
#include <QApplication>
#include <QTabWidget>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "core/base/globals.h"
#include "core/base/paths.h"
#include "desktop/form_menu.h"
#include "desktop/form_settings.h"
#include "tests/support/temp_folder.h"

using namespace tallyvane;

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <output folder>\n", argv[0]);
    return 2;
  }
  namespace fs = std::filesystem;
  const fs::path out = argv[1];
  fs::create_directories(out);
  const tallyvane::test_support::TempFolder folder;
  const fs::path work = folder.Path();
  // Nothing of this machine's service manager or registry is touched.
  ::setenv("TALLYVANE_SYSROOT", (work / "root").c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", (work / "config").c_str(), 1);
  ::setenv("TALLYVANE_SYSTEMD_UNIT_DIR", (work / "units").c_str(), 1);
  const fs::path install = work / "install";
  for (const char* sub : {"conf", "log", "report"}) fs::create_directories(install / sub);
  std::ofstream(install / "conf/SysInit.ini")
      << "[System]\r\nAutoSaveConfig=1\r\n[Server]\r\nServerEnable=0\r\n[System Log]\r\nHouseKeepDay=30\r\n";

  QApplication app(argc, argv);
  CurrentProgramBuild = ProgramBuild::Desktop;
  SharedSettings.SetAppPath(install.string());
  if (!(CheckLogDir() && CheckConfigDir() && CheckReportDir() && CheckTemplateDir())) return 1;
  int status = 0;
  {
    desktop::TFormMenu menu(desktop::TFormMenuTimings{3600000, 3000, 3600000, 2000});
    menu.show();
    desktop::TFormSettings* dialog = desktop::ShowOptionsDialog(menu);
    auto* pages = dialog->findChild<QTabWidget*>("TntPageControlSettings");
    const char* names[] = {"options-information.png", "options-general.png", "options-server-connection.png"};
    for (int page = 0; page < pages->count(); ++page) {
      pages->setCurrentIndex(page);
      QApplication::processEvents();
      const fs::path file = out / names[page];
      if (!dialog->grab().save(QString::fromStdString(file.string()))) status = 1;
      std::printf("%s\n", file.c_str());
    }
  }
  return status;
}
