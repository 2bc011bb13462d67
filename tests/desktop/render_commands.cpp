// Renders the main window's menus, the tray menu and the About window into PNG files for
// people to look at (scripts/desktop-screenshots). Not a test. Runs in the install folder
// and settings that the script prepares, on whatever display it is given.
#include <QAction>
#include <QListWidget>
#include <QTreeWidget>
#include <QApplication>
#include <QDeadlineTimer>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>

#include <iostream>
#include <memory>
#include <vector>

#include "core/base/globals.h"
#include "core/base/paths.h"
#include "desktop/form_about.h"
#include "desktop/form_menu.h"
#include "desktop/tray_menu.h"
#include "reports/form_report_fields.h"
#include "reports/form_report_rename.h"
#include "reports/form_reports.h"
#include "platform/linux/machine_provider.h"

using namespace tallyvane;
using namespace tallyvane::desktop;

namespace {

void Settle() {
  for (int i = 0; i < 5; ++i) QApplication::processEvents();
}

// The window's top part with one menu of the menu bar open below its title.
QImage WindowWithMenu(TFormMenu& form, QAction* title) {
  auto* bar = form.findChild<QMenuBar*>("ActionMainMenuBar");
  QMenu* menu = title->menu();
  const QPoint at = bar->mapTo(&form, bar->actionGeometry(title).bottomLeft());
  menu->popup(form.mapToGlobal(at));
  bar->setActiveAction(title);
  Settle();
  QImage image = form.grab().toImage();
  QPainter painter(&image);
  painter.drawPixmap(at, menu->grab());
  painter.end();
  menu->hide();
  return image.copy(0, 0, image.width(), std::min(image.height(), at.y() + menu->height() + 40));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: render_desktop_commands <output folder>\n";
    return 2;
  }
  QApplication application(argc, argv);
  SharedSettings.SetAppPath(GetAppPath());
  if (!CheckLogDir() || !CheckConfigDir() || !CheckReportDir() || !CheckTemplateDir()) {
    std::cerr << "render_desktop_commands: the install folder is not usable\n";
    return 1;
  }
  CheckHelpFile();
  machine::InstallDefaultWmiProvider();
  const QString folder = QString::fromLocal8Bit(argv[1]) + "/";

  TFormMenuTimings timings;
  timings.InitDelay = 3600000;
  TFormMenu form(timings);
  form.resize(1024, 768);
  form.show();
  form.EnableMainMenuBar(true);
  form.EnableFunctionBar(true);
  Settle();

  const QStringList names = {"inventory", "view", "options", "help"};
  const QList<QAction*> titles = form.findChild<QMenuBar*>("ActionMainMenuBar")->actions();
  for (int i = 0; i < titles.size() && i < names.size(); ++i) {
    WindowWithMenu(form, titles[i]).save(folder + "menu-" + names[i] + ".png");
  }
  QMenu* resolution = form.findChild<QAction*>("ActionResolution")->menu();
  resolution->adjustSize();
  resolution->grab().save(folder + "menu-resolution.png");

  TTrayPopupMenu* tray = form.TrayMenu();
  tray->popup(form.mapToGlobal(QPoint(300, 200)));
  tray->setActiveAction(tray->findChild<QAction*>("TrayAbout"));
  Settle();
  tray->grab().save(folder + "tray-menu.png");
  tray->hide();

  form.findChild<QAction*>("ActionAbout")->trigger();
  Settle();
  FormAbout->grab().save(folder + "about.png");
  FormAbout->close();

  // The report window on "Hardware Info" after a refresh, its editor page with the
  // Available data list, and the field chooser.
  form.findChild<QAction*>("ActionRefresh")->trigger();
  Settle();
  form.findChild<QAction*>("ActionReports")->trigger();
  reports::TFormReports* window = form.FormReports();
  Settle();
  auto* reportList = window->findChild<QTreeWidget*>("ListViewReport");
  reportList->setCurrentItem(reportList->topLevelItem(1));
  window->ListViewReportDblClick();
  // Its page comes from the window's page thread.
  for (QDeadlineTimer deadline(120000); window->PageRendering() && !deadline.hasExpired();) {
    QApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
  }
  Settle();
  window->grab().save(folder + "report-window.png");
  window->NewReportClick();
  auto* availableData = window->findChild<QTreeWidget*>("ListViewField");
  availableData->setCurrentItem(availableData->topLevelItem(9));
  Settle();
  window->grab().save(folder + "report-editor.png");
  window->ListViewFieldDblClick();
  reports::TFormReportFields* chooser = window->FormReportFields();
  chooser->findChild<QListWidget*>("ListViewField")->item(0)->setCheckState(Qt::Checked);
  Settle();
  chooser->grab().save(folder + "field-chooser.png");
  chooser->hide();
  window->FormReportRename()->show();
  Settle();
  window->FormReportRename()->grab().save(folder + "rename-dialog.png");
  std::cout << "written to " << folder.toStdString() << "\n";
  return 0;
}
