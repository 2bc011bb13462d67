// Renders the information frames after a refresh on a recorded snapshot into PNG files,
// offscreen, for people to look at (scripts/render-desktop-views). Not a test.
#include <QApplication>
#include <QLabel>
#include <QProgressBar>
#include <QTreeWidget>
#include <QHBoxLayout>
#include <cstdlib>
#include <iostream>
#include <memory>

#include "desktop/inventory_views.h"
#include "desktop/views/category_tabs.h"
#include "desktop/views/information_frames.h"
#include "foundation/categories.h"
#include "platform/wmi/snapshot_provider.h"

using namespace tallyvane;
using namespace tallyvane::desktop;

// Exactly two arguments, the snapshot file and the output folder; any other count prints the usage
// and ends with status 2 before any Qt object exists.
int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: render_desktop_views <snapshot.xml> <output folder>\n";
    return 2;
  }
  ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication application(argc, argv);
  // Every WMI query of this run is answered from the recorded snapshot named by the first
  // argument.
  wmi::SetWmiProvider(std::make_shared<wmi::SnapshotWmiProvider>(argv[1]));
  // Each category takes its definition's caption and key with its show flag set to true, so every
  // category gets a tree node and a tab in the images.
  for (int i = 0; i < CategoryCount; ++i) {
    const CategoryDefinition& definition = CategoryDefinitions[static_cast<std::size_t>(i)];
    Categories[i].Record = {definition.Caption, definition.Key, true};
  }
  QWidget window;
  // The tree takes a fixed 200 pixels and the information area gets stretch 1, so the area gets
  // the rest of the 1024-wide window.
  auto* layout = new QHBoxLayout(&window);
  TInventoryCollection collection(DesktopCollectionOptions);
  TMainWindowParts parts;
  parts.Owner = &window;
  parts.Collection = &collection;
  parts.TntTreeView = new QTreeWidget(&window);
  parts.TntTreeView->setHeaderHidden(true);
  parts.TntTreeView->setFixedWidth(200);
  parts.ProgressBar = new QProgressBar(&window);
  parts.ProgressBar->hide();
  parts.TntLabelComputerName = new QLabel(&window);
  parts.TntLabelIP = new QLabel(&window);
  parts.TntLabelCurrentUsername = new QLabel(&window);
  // These labels stay hidden: they are in parts but not in the layout.
  for (QLabel* label : {parts.TntLabelComputerName, parts.TntLabelIP, parts.TntLabelCurrentUsername}) label->hide();
  parts.InformationArea = new QWidget(&window);
  layout->addWidget(parts.TntTreeView);
  layout->addWidget(parts.InformationArea, 1);
  // Called once every widget field of parts is set, and before the refresh that fills the frames.
  CreateInformationFrames(parts);
  window.resize(1024, 640);
  window.show();
  RefreshInventory(parts);
  // A trailing slash is added so each file name below can be appended directly.
  const QString folder = QString::fromLocal8Bit(argv[2]) + "/";

  ShowCategory(parts, TreeNodeGeneral);
  window.grab().save(folder + "general_summary.png");

  ShowCategory(parts, ciPrinter);
  ShowCategory(parts, ciPrinter);
  auto* printer = window.findChild<QTreeWidget*>("ListViewHardwarePrinter");
  auto* printers = window.findChild<QTreeWidget*>("ListViewHardwarePrinterList");
  // Selects the second printer, so the instance double click shows that printer's detail and not
  // the first one.
  printers->topLevelItem(1)->setSelected(true);
  parts.FrameHardwareInformation->InstanceListDblClick(printers);
  // Makes the Capabilities row current; the detail double click below then opens the side memo for
  // it.
  for (int i = 0; i < printer->topLevelItemCount(); ++i) {
    if (printer->topLevelItem(i)->text(0) == "Capabilities") {
      printer->setCurrentItem(printer->topLevelItem(i));
      printer->scrollToItem(printer->topLevelItem(i));
    }
  }
  parts.FrameHardwareInformation->DetailViewDblClick(printer);
  // Lets pending layout and painting run, so the grab shows the state after the calls above.
  application.processEvents();
  window.grab().save(folder + "hardware_printer_memo.png");

  ShowCategory(parts, ciProcess);
  application.processEvents();
  window.grab().save(folder + "software_running_services.png");
  ShowCategory(parts, ciOperatingSystem);
  application.processEvents();
  window.grab().save(folder + "software_window_os.png");
  ShowCategory(parts, ciPhysicalMemory);
  application.processEvents();
  window.grab().save(folder + "hardware_memory.png");
  std::cout << "written to " << folder.toStdString() << "\n";
  return 0;
}
