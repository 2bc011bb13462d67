/*
 * Checks the desktop information views: the category tab and loader tables, how a refresh builds
 * the tree, tabs and progress bar, the general summary, each kind of loader on recorded snapshots,
 * sorting and double clicks in the frames, and how refresh and navigation report their own
 * failures. ViewsTest builds a bare window holding only the widgets that parts needs, creates the
 * frames, sets each category's show flag from its default and writes the machine's name and
 * address under the test root. Each test then picks a snapshot or no provider, runs a loader or
 * RefreshInventory, and reads the widgets back by object name. Message boxes are checked through
 * the base fixture's boxes, and the log through LogText.
 */
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QCoreApplication>
#include <QGroupBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QSplitterHandle>
#include <QTabWidget>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>

#include "desktop/inventory_views.h"
#include "desktop/views/category_loaders.h"
#include "desktop/views/category_tabs.h"
#include "desktop/views/information_frames.h"
#include "foundation/classes/property_table.h"
#include "foundation/text.h"
#include "platform/wmi/snapshot_provider.h"
#include "tests/core_base/core_fixture.h"

namespace tallyvane::desktop {
namespace {

using tallyvane::test_support::WriteFile;

// Folder of the recorded snapshot XML files, from the TALLYVANE_SNAPSHOT_FIXTURES macro;
// UseSnapshot appends a file name to it.
const std::string Fixtures = TALLYVANE_SNAPSHOT_FIXTURES;

class ViewsTest : public tallyvane::test_support::CoreTest {
 protected:
  std::unique_ptr<QWidget> window;
  // parts.Collection points here, so the collection has to exist as long as parts is used.
  TInventoryCollection collection{DesktopCollectionOptions};
  TMainWindowParts parts;

  void SetUp() override {
    CoreTest::SetUp();
    UseInstallFolder();
    // Default flags for every test; a test that needs other flags calls SetShowFlags again before
    // it refreshes.
    SetShowFlags([](int category) { return CategoryDefinitions[static_cast<std::size_t>(category)].defaultShow; });
    window = std::make_unique<QWidget>();
    parts.Owner = window.get();
    parts.Collection = &collection;
    // Each widget is a child of window, so window.reset() deletes them all; parts only keeps raw
    // pointers to them.
    parts.TntTreeView = new QTreeWidget(window.get());
    parts.ProgressBar = new QProgressBar(window.get());
    parts.TntLabelComputerName = new QLabel(window.get());
    parts.TntLabelIP = new QLabel(window.get());
    parts.TntLabelCurrentUsername = new QLabel(window.get());
    parts.InformationArea = new QWidget(window.get());
    // Called only after every widget field of parts has been set above.
    CreateInformationFrames(parts);
    // The machine's identity as the collection finds it under the test's root.
    WriteFile(dir / "root/proc/sys/kernel/hostname", "PC-1\n");
    WriteFile(dir / "root/etc/hosts", "10.0.0.9 PC-1\n");
  }
  void TearDown() override {
    // Cleared first: the progress test's observer captures its locals and parts by reference, and
    // these must not be called once that test has ended.
    SetProgressObserver(nullptr);
    // No provider is left for the next test, which picks its own snapshot or none.
    wmi::SetWmiProvider(nullptr);
    window.reset();
    CoreTest::TearDown();
  }

  template <typename ShowRule>
  void SetShowFlags(ShowRule show) {
    for (int i = 0; i < CategoryCount; ++i) {
      const CategoryDefinition& definition = CategoryDefinitions[static_cast<std::size_t>(i)];
      Categories[i].Record = {definition.Caption, definition.Key, show(i)};
    }
  }
  void UseSnapshot(const std::string& name) {
    wmi::SetWmiProvider(std::make_shared<wmi::SnapshotWmiProvider>(Fixtures + "/" + name));
  }
  template <typename T = QTreeWidget>
  T* Find(const char* name) {
    T* found = window->findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(found, nullptr) << name;
    return found;
  }
  QString LabelText(const char* name) { return Find<QLabel>(name)->text(); }
  // Reads top-level items in their present order, so after a column sort it gives the sorted
  // order.
  static QStringList Column(const QTreeWidget* view, int column) {
    QStringList texts;
    for (int i = 0; i < view->topLevelItemCount(); ++i) texts << view->topLevelItem(i)->text(column);
    return texts;
  }
  // The first top-level row whose first column equals the caption, or nullptr when none does.
  static QTreeWidgetItem* Row(QTreeWidget* view, const QString& caption) {
    for (int i = 0; i < view->topLevelItemCount(); ++i) {
      if (view->topLevelItem(i)->text(0) == caption) return view->topLevelItem(i);
    }
    return nullptr;
  }
  // Joins every file of the log folder; the order of directory_iterator is unspecified, but the
  // tests only search the result with find.
  std::string LogText() {
    std::string all;
    for (const auto& entry : std::filesystem::directory_iterator(SharedSettings.AppPath() + "/log")) {
      std::ifstream in(entry.path());
      std::stringstream text;
      text << in.rdbuf();
      all += text.str();
    }
    return all;
  }
  TFrameHardwareInformation& Hardware() { return *parts.FrameHardwareInformation; }
  TFrameSoftwareInformation& Software() { return *parts.FrameSoftwareInformation; }
};

QStringList TopLevel(const QTreeWidget* tree) {
  QStringList texts;
  for (int i = 0; i < tree->topLevelItemCount(); ++i) texts << tree->topLevelItem(i)->text(0);
  return texts;
}
QStringList Children(const QTreeWidgetItem* node) {
  QStringList texts;
  for (int i = 0; i < node->childCount(); ++i) texts << node->child(i)->text(0);
  return texts;
}
// Adds each tab's visibility as 0 or 1.
int VisibleTabs(const QTabWidget* pages) {
  int count = 0;
  for (int i = 0; i < pages->count(); ++i) count += pages->isTabVisible(i);
  return count;
}

// ---------------------------------------------------------------------------------------
// The tables.

TEST(CategoryTabsTest, OneTabPerCategoryWithPagesInCategoryOrderAndSidePanelsFromTheDeclarations) {
  ASSERT_EQ(CategoryTabs().size(), static_cast<std::size_t>(CategoryCount));
  int panels = 0;
  for (const TCategoryTab& tab : CategoryTabs()) {
    // Compares addresses: TabOfCategory has to return the table's own entry, not a copy.
    EXPECT_EQ(&TabOfCategory(tab.Category), &tab);
    // The software frame holds exactly the categories up to ciDriver; every later category belongs
    // to another frame.
    EXPECT_EQ(tab.Frame == TFrameKind::Software, tab.Category <= ciDriver) << tab.Caption;
    // A side panel name is there exactly when the tab's class has a detail memo and exactly when
    // its side panel property list is not empty.
    EXPECT_EQ(tab.PanelName != nullptr, HasDetailMemo(ClassNameOfTab(tab))) << tab.Caption;
    EXPECT_EQ(tab.PanelName != nullptr, !SidePanelProperties(tab).empty()) << tab.Caption;
    panels += tab.PanelName != nullptr;
  }
  EXPECT_EQ(panels, 25);
  // Page numbers count within their own frame: the battery is hardware page 27, and the driver is
  // software page 4.
  EXPECT_EQ(PageNumber(TabOfCategory(ciBattery)), 27);
  EXPECT_EQ(PageNumber(TabOfCategory(ciDriver)), 4);
  EXPECT_EQ(SidePanelHint(TabOfCategory(ciCacheMemory)),
            "Double click to show the meaning of the values of CurrentSRAM and SupportedSRAM...");
  EXPECT_EQ(SidePanelHint(TabOfCategory(ciSoundDevice)),
            "Double click to show the meaning of the values of PowerManagementCapabilities...");
  // The printer's hint runs over more than one line.
  EXPECT_TRUE(SidePanelHint(TabOfCategory(ciPrinter)).contains('\n'));
}

TEST(LoaderMembersTest, ThirtyThreeLoadersInRefreshOrderEachCategoryOnce) {
  // Steps of 3 from 1 to 43, one step of 4 to 47, steps of 3 again to 95, and a last step of 5 to
  // 100.
  const int expected[] = {1, 4, 7, 10, 13, 16, 19, 22, 25, 28, 31, 34, 37, 40, 43, 47, 50,
                          53, 56, 59, 62, 65, 68, 71, 74, 77, 80, 83, 86, 89, 92, 95, 100};
  std::vector<int> positions;
  std::set<int> categories;
  for (const TLoaderMember& member : LoaderMembers()) {
    // Entries without a loader name are skipped; only named loaders have progress positions.
    if (member.LoaderName == nullptr) continue;
    positions.push_back(StepOfLoader(member).ProgressPosition);
    EXPECT_EQ(StepOfLoader(member).Category, member.Category) << member.LoaderName;
    categories.insert(member.Category);
  }
  EXPECT_EQ(positions, std::vector<int>(std::begin(expected), std::end(expected)));
  // Identity (-1) and every category but the packs, which the software loader fills.
  EXPECT_EQ(categories.size(), 33u);
  EXPECT_EQ(categories.count(ciPack), 0u);
  // FindLoader points into the table, so [1] is the entry right after it: the tape loader directly
  // follows the floppy loader.
  EXPECT_EQ(std::string(FindLoader("LoadFloppyDriveList")[1].LoaderName), "LoadTapeDriveList");
  EXPECT_EQ(std::string(FindDetailOperation("ShowInstalledPackDetail")->DetailCode), "ERR90007-1");
}

// ---------------------------------------------------------------------------------------
// Refresh: tree, tabs, progress.

struct TreeCase {
  const char* name;
  // Takes a category index and tells whether it is shown.
  std::function<bool(int)> show;
  QStringList topLevel;
  QStringList softwareChildren;
  QStringList hardwareChildren;
};

TEST_F(ViewsTest, TreeAndTabsFollowTheShowFlags) {
  // Packs or drivers alone give no "All Software" node, but packs next to running services are
  // listed under it.
  const std::vector<TreeCase> cases{
      {"all off", [](int) { return false; }, {"General"}, {}, {}},
      {"packs and drivers alone", [](int c) { return c == ciPack || c == ciDriver; }, {"General"}, {}, {}},
      {"packs with running services", [](int c) { return c == ciPack || c == ciProcess; },
       {"General", "All Software"}, {"Installed Packs", "Running Services"}, {}},
      {"battery alone", [](int c) { return c == ciBattery; }, {"General", "All Hardware"}, {}, {"Battery"}},
  };
  wmi::SetWmiProvider(nullptr);  // every query fails: the tree does not depend on it
  for (const TreeCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The same parts is refreshed case after case, so each refresh has to rebuild the tree and the
    // tabs from the flags alone.
    SetShowFlags(c.show);
    RefreshInventory(parts);
    EXPECT_EQ(TopLevel(parts.TntTreeView), c.topLevel);
    int softwareTabs = 0;
    int hardwareTabs = 0;
    for (int i = 0; i < parts.TntTreeView->topLevelItemCount(); ++i) {
      const QTreeWidgetItem* node = parts.TntTreeView->topLevelItem(i);
      if (node->text(0) == "All Software") {
        EXPECT_EQ(Children(node), c.softwareChildren);
        // The expected tab count is taken from the expected child nodes: one visible tab for each
        // node under the frame's group.
        softwareTabs = static_cast<int>(c.softwareChildren.size());
      }
      if (node->text(0) == "All Hardware") {
        EXPECT_EQ(Children(node), c.hardwareChildren);
        hardwareTabs = static_cast<int>(c.hardwareChildren.size());
      }
    }
    EXPECT_EQ(VisibleTabs(Software().PageControl()), softwareTabs);
    EXPECT_EQ(VisibleTabs(Hardware().PageControl()), hardwareTabs);
  }
}

// Every shown category's tab is in sight at once: the tabs wrap onto several rows inside
// the frame's width, in page order, and the current page's tab is the checked one.
TEST_F(ViewsTest, AllTwentyEightHardwareTabsWrapIntoRowsInsideTheFrame) {
  SetShowFlags([](int) { return true; });
  wmi::SetWmiProvider(nullptr);
  RefreshInventory(parts);
  // The information area is set to 740 pixels wide, narrower than the window, so 28 tabs cannot
  // fit in one row.
  window->resize(900, 600);
  parts.InformationArea->setGeometry(0, 0, 740, 600);
  window->show();
  ShowCategory(parts, ciBattery);
  // Lets the layout run before any button geometry is read.
  QCoreApplication::processEvents();
  const QWidget* row = Hardware().findChild<QWidget*>("TabRowHardware");
  ASSERT_NE(row, nullptr);
  std::set<int> rows;
  // Starts at (-1, -1), so the first button always counts as later.
  QPoint previous(-1, -1);
  for (int page = 0; page < Hardware().PageControl()->count(); ++page) {
    const QAbstractButton* button = Hardware().TabButton(page);
    ASSERT_NE(button, nullptr);
    EXPECT_TRUE(button->isVisible()) << page;
    EXPECT_EQ(button->text(), Hardware().PageControl()->tabText(page));
    const QRect box = button->geometry();
    EXPECT_TRUE(row->rect().contains(box)) << page << " " << box.x() << "," << box.y();
    // Page order: to the right on the same row, or on a lower row.
    EXPECT_TRUE(box.y() > previous.y() || (box.y() == previous.y() && box.x() > previous.x())) << page;
    previous = box.topLeft();
    rows.insert(box.y());
  }
  // At least two distinct row heights mean the tabs wrapped.
  EXPECT_GT(rows.size(), 1u);
  // Page 27 is the battery's, shown by ShowCategory above.
  EXPECT_TRUE(Hardware().TabButton(27)->isChecked());
  // A click on a tab shows its page.
  Hardware().TabButton(3)->click();
  EXPECT_EQ(Hardware().PageControl()->currentIndex(), 3);
  // A hidden category's tab takes no place.
  SetShowFlags([](int c) { return c == ciBattery; });
  RefreshInventory(parts);
  // After a refresh with only the battery shown, the processor tab is hidden and the battery tab
  // stays.
  EXPECT_FALSE(Hardware().TabButton(3)->isVisible());
  EXPECT_TRUE(Hardware().TabButton(27)->isVisible());
}

TEST_F(ViewsTest, CategoryNodeShowsItsPageEvenWhenEarlierPagesAreHidden) {
  // Only two hardware categories are shown, so every page before the printer's and the battery's
  // is hidden.
  SetShowFlags([](int c) { return c == ciBattery || c == ciPrinter; });
  wmi::SetWmiProvider(nullptr);
  RefreshInventory(parts);
  window->show();
  ShowCategory(parts, ciBattery);
  EXPECT_TRUE(Hardware().isVisible());
  EXPECT_FALSE(parts.FrameGeneralInformation->isVisible());
  // The page index is 27, the battery's fixed page number, however many earlier pages are hidden.
  EXPECT_EQ(Hardware().PageControl()->currentIndex(), 27);
  // Item 1 is "All Hardware", after "General"; it is expanded so the battery's node is in view.
  EXPECT_TRUE(parts.TntTreeView->topLevelItem(1)->isExpanded());
  // "All Hardware" only switches the frame; the page stays.
  ShowCategory(parts, TreeNodeGeneral);
  EXPECT_TRUE(parts.FrameGeneralInformation->isVisible());
  ShowCategory(parts, TreeNodeAllHardware);
  EXPECT_TRUE(Hardware().isVisible());
  EXPECT_EQ(Hardware().PageControl()->currentIndex(), 27);
  // The driver belongs to the software frame, so that frame takes the place of the hardware one.
  ShowCategory(parts, ciDriver);
  EXPECT_TRUE(Software().isVisible());
  EXPECT_FALSE(Hardware().isVisible());
  EXPECT_TRUE(boxes.empty());
}

TEST_F(ViewsTest, ProgressPassesThroughTheTablePositionsAndDisappears) {
  UseSnapshot("desktop.xml");
  std::vector<int> seen;
  // Called at each position; inside it the bar already shows that value and is visible.
  SetProgressObserver([&](int position) {
    seen.push_back(position);
    EXPECT_EQ(parts.ProgressBar->value(), position);
    EXPECT_FALSE(parts.ProgressBar->isHidden());
  });
  RefreshInventory(parts);
  // Built from the same table as the loader test, so the positions come from the table and not
  // from a copied list.
  std::vector<int> expected;
  for (const TLoaderMember& member : LoaderMembers()) {
    if (member.LoaderName != nullptr) expected.push_back(StepOfLoader(member).ProgressPosition);
  }
  EXPECT_EQ(seen, expected);
  // Index 15 is the sixteenth position, 47, the single step of 4.
  EXPECT_EQ(seen[15], 47);
  EXPECT_TRUE(parts.ProgressBar->isHidden());
}

// ---------------------------------------------------------------------------------------
// General summary.

TEST_F(ViewsTest, SummaryHasTheFixedGroupsThenTheShownCategories) {
  UseSnapshot("desktop.xml");
  // Four categories are shown, cache memory among them, but the expected headings below have no
  // group for it.
  SetShowFlags([](int c) { return c == ciProcessor || c == ciLogicalDisk || c == ciCacheMemory || c == ciBattery; });
  RefreshInventory(parts);
  QTreeWidget* list = parts.FrameGeneralInformation->ListViewGeneral;
  const QStringList headings = Column(list, 0);
  const QStringList values = Column(list, 1);
  // Five fixed groups, each a heading row and then a value row under an empty heading, making 10
  // rows; then CPU with one value row, Logical Disk with one row per disk (C: and D:), and
  // Battery, for 17 rows in all.
  const QStringList expectedHeadings{"Computer", "", "IP", "", "Operation System", "", "Serial Number", "",
                                     "Register User", "", "CPU", "", "Logical Disk", "", "", "Battery", ""};
  EXPECT_EQ(headings, expectedHeadings);
  EXPECT_EQ(values[1], "PC-1");
  EXPECT_EQ(values[3], "10.0.0.9");
  EXPECT_EQ(parts.TntLabelComputerName->text(), "PC-1");
  EXPECT_EQ(parts.TntLabelIP->text(), "10.0.0.9");
  EXPECT_EQ(values[5], "Microsoft Windows 10 Pro 10.0.19045");
  // A category's value row ends each entry with CRLF, even when there is only one entry.
  EXPECT_EQ(values[11], "Intel(R) Core(TM) i7-10700 CPU @ 2.90GHz\r\n");
  // Each disk's row has its name and its size formatted by FormatByteSize, each followed by CRLF.
  EXPECT_EQ(values[13], "C:\r\n" + QString::fromStdString(FormatByteSize(999543676928)) + "\r\n");
  EXPECT_EQ(values[14], "D:\r\n" + QString::fromStdString(FormatByteSize(2000381014016)) + "\r\n");
  // No battery: the labels keep their dashes.
  EXPECT_EQ(values[16], QString(LabelPlaceholder) + " " + LabelPlaceholder);
}

TEST_F(ViewsTest, EveryShowFlagOffLeavesTheFiveFixedGroups) {
  UseSnapshot("desktop.xml");
  SetShowFlags([](int) { return false; });
  RefreshInventory(parts);
  // Ten rows: the five fixed groups with their value rows and nothing else.
  EXPECT_EQ(parts.FrameGeneralInformation->ListViewGeneral->topLevelItemCount(), 10);
  EXPECT_GT(Find("ListViewHardwareCPUList")->topLevelItemCount(), 0);  // loaders all ran
}

// ---------------------------------------------------------------------------------------
// Loaders.

TEST_F(ViewsTest, ListPlusDetailLoaderListsTrimmedNamesAndShowsTheFirstInstanceDecoded) {
  // The edge-case snapshot holds two processors.
  UseSnapshot("edge_case.xml");
  LoadCPUList(parts);
  QTreeWidget* list = Find("ListViewHardwareCPUList");
  QTreeWidget* detail = Find("ListViewHardwareCPU");
  const TCategoryState& cpu = Categories[ciProcessor];
  ASSERT_EQ(cpu.InstanceCount, 2);
  // The list's first column numbers the instances from 1.
  EXPECT_EQ(Column(list, 0), QStringList({"1", "2"}));
  // Results[0] is the row of property names, so the position of "Name" in it indexes every
  // instance row; Results[1] is the first instance.
  const int nameColumn = static_cast<int>(std::find(cpu.Results[0].begin(), cpu.Results[0].end(), "Name") - cpu.Results[0].begin());
  // The list shows the name with blanks and control characters trimmed, while the detail row at
  // 830 shows it untrimmed.
  EXPECT_EQ(list->topLevelItem(0)->text(1).toStdString(), TrimBlanksAndControls(cpu.Results[1][static_cast<std::size_t>(nameColumn)]));
  ASSERT_EQ(detail->topLevelItemCount(), cpu.PropertyCount);
  EXPECT_EQ(Row(detail, "Name")->text(1).toStdString(), cpu.Results[1][static_cast<std::size_t>(nameColumn)]);
  const int archColumn = static_cast<int>(std::find(cpu.Results[0].begin(), cpu.Results[0].end(), "Architecture") - cpu.Results[0].begin());
  const std::string rawArchitecture = cpu.Results[1][static_cast<std::size_t>(archColumn)];
  // The detail shows Architecture decoded, and 834 checks that decoding changed the raw value.
  EXPECT_EQ(Row(detail, "Architecture")->text(1).toStdString(), DecodeForView("Win32_Processor", "Architecture", rawArchitecture));
  EXPECT_NE(Row(detail, "Architecture")->text(1).toStdString(), rawArchitecture);

  // Key "2" selects Results[2], the second processor.
  ShowCPUDetail(parts, "2");
  EXPECT_EQ(Row(detail, "DeviceID")->text(1).toStdString(),
            cpu.Results[2][static_cast<std::size_t>(std::find(cpu.Results[0].begin(), cpu.Results[0].end(), "DeviceID") - cpu.Results[0].begin())]);
  EXPECT_TRUE(boxes.empty());

  // A key that is not a number clears the detail and shows a single error box starting "ERR90013 :
  // "; the log holds the same text after "[ERROR] ".
  ShowCPUDetail(parts, "two");
  EXPECT_EQ(detail->topLevelItemCount(), 0);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].first, MessageBoxKind::Error);
  EXPECT_EQ(boxes[0].second.rfind("ERR90013 : ", 0), 0u) << boxes[0].second;
  EXPECT_NE(LogText().find("[ERROR] " + boxes[0].second), std::string::npos);
}

TEST_F(ViewsTest, SingleViewKeepsOneInstanceOfTheLimitedCategoriesAndAllBatteries) {
  UseSnapshot("edge_case.xml");
  LoadWindowsOS(parts);
  // Only one operating system instance is kept.
  EXPECT_EQ(Categories[ciOperatingSystem].InstanceCount, 1);
  QTreeWidget* view = Find("TntListViewSoftwareWindowOS");
  // A single view has one row per property of its one instance.
  EXPECT_EQ(view->topLevelItemCount(), Categories[ciOperatingSystem].PropertyCount);
  EXPECT_EQ(Row(view, "Caption")->text(1), "Microsoft Windows 10 Enterprise");
  EXPECT_EQ(LabelText("TntLabelSoftwareWindowOSCaption"), "Microsoft Windows 10 Enterprise");
  EXPECT_EQ(LabelText("TntLabelSoftwareWindowOSVersion"), "10.0.19045");

  auto provider = std::make_shared<wmi::SnapshotWmiProvider>(Fixtures + "/edge_case.xml");
  wmi::SetWmiProvider(provider);
  // Runs table entries looked up by loader name, in place of calling the loader functions
  // directly.
  RunLoader(*FindLoader("LoadBIOS"), parts);
  EXPECT_EQ(Categories[ciBIOS].InstanceCount, 1);
  EXPECT_EQ(LabelText("TntLabelHardwareBIOSVersion"), "786G1 v01.16");
  RunLoader(*FindLoader("LoadBattery"), parts);
  EXPECT_EQ(LabelText("TntLabelHardwareBatteryDeviceID"), "12345 Hewlett-PackardPrimary");
  EXPECT_TRUE(boxes.empty());
}

TEST_F(ViewsTest, MemoryTotalsSkipFlashAndCountNullCapacityAsAModule) {
  UseSnapshot("edge_case.xml");
  LoadMemoryList(parts);
  const TComputerSummary& totals = collection.Summary();
  // Three modules are listed but two count as used slots; the second row, whose capacity shows
  // FormatByteSize(0), is one without capacity.
  EXPECT_EQ(totals.Totals.PhysicalUsedSlots, 2);
  EXPECT_EQ(totals.Totals.PhysicalTotalMemory, 4294967296);
  EXPECT_EQ(Column(Find("ListViewHardwareMemoryList"), 0), QStringList({"1", "2", "3"}));
  EXPECT_EQ(Find("ListViewHardwareMemoryList")->topLevelItem(1)->text(2).toStdString(), FormatByteSize(0));
  // Every module's block of rows, one after the other.
  EXPECT_EQ(Find("ListViewHardwareMemory")->topLevelItemCount(), 3 * Categories[ciPhysicalMemory].PropertyCount);
  EXPECT_EQ(LabelText("TntLabelHardwareMemoryNoOfRam"), "2");
  EXPECT_EQ(LabelText("TntLabelHardwareMemoryTotalSize").toStdString(), FormatMemorySize(4294967296));
  EXPECT_EQ(LabelText("TntLabelHardwareMemorySlots"), "2 of 2");
  // The label formats the raw maximum capacity multiplied by 1024.
  EXPECT_EQ(LabelText("TntLabelHardwareMemoryMaxCapacity").toStdString(), FormatMemorySize(4294967295LL * 1024));

  // A failed query: the module count is reset, the total and its label stay.
  wmi::SetWmiProvider(nullptr);
  LoadMemoryList(parts);
  // With no provider, the used slots are reset to 0, while the total and its label keep 4294967296
  // and the slot count of 2 stays ("0 of 2").
  EXPECT_EQ(totals.Totals.PhysicalUsedSlots, 0);
  EXPECT_EQ(totals.Totals.PhysicalTotalMemory, 4294967296);
  EXPECT_EQ(LabelText("TntLabelHardwareMemoryTotalSize").toStdString(), FormatMemorySize(4294967296));
  EXPECT_EQ(LabelText("TntLabelHardwareMemorySlots"), "0 of 2");
}

// Firmware that lists no memory device: the Operating System loader (which runs first)
// gives the memory the system sees, for the labels and the general summary alike.
TEST_F(ViewsTest, WithoutMemoryDevicesTheTotalIsTheSystemsMemory) {
  const std::string snapshot = SharedSettings.AppPath() + "/no_modules.xml";
  // One operating system instance with TotalVisibleMemorySize 24682156, and a memory class with no
  // instances.
  WriteFile(snapshot,
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<wmi-snapshot>\n"
            "  <class name=\"Win32_OperatingSystem\"><instance>"
            "<property name=\"Caption\">Debian GNU/Linux 13</property>"
            "<property name=\"TotalVisibleMemorySize\">24682156</property></instance></class>\n"
            "  <class name=\"Win32_PhysicalMemory\"/>\n</wmi-snapshot>\n");
  wmi::SetWmiProvider(std::make_shared<wmi::SnapshotWmiProvider>(snapshot));
  LoadWindowsOS(parts);
  LoadMemoryList(parts);
  const TComputerSummary& totals = collection.Summary();
  // A class with no instances leaves the property count at 0.
  EXPECT_EQ(Categories[ciPhysicalMemory].PropertyCount, 0);
  EXPECT_EQ(totals.Totals.PhysicalUsedSlots, 0);
  // The visible memory figure times 1024: 24682156 × 1024 = 25274527744 bytes.
  EXPECT_EQ(totals.Totals.PhysicalTotalMemory, 24682156LL * 1024);
  EXPECT_EQ(Find("ListViewHardwareMemoryList")->topLevelItemCount(), 0);
  EXPECT_EQ(LabelText("TntLabelHardwareMemoryNoOfRam"), "0");
  EXPECT_EQ(LabelText("TntLabelHardwareMemoryTotalSize").toStdString(), FormatMemorySize(24682156LL * 1024));
  // Only memory is shown, and the summary is rebuilt without a refresh, so it reads the totals the
  // loaders above left.
  SetShowFlags([](int c) { return c == ciPhysicalMemory; });
  BuildGeneralSummary(parts);
  const QTreeWidget* summary = parts.FrameGeneralInformation->ListViewGeneral;
  const QString memoryCaption = QString::fromStdString(Categories[ciPhysicalMemory].Record.Caption);
  bool shown = false;
  // The bound i + 1 leaves room for the value row that follows a caption row.
  for (int i = 0; i + 1 < summary->topLevelItemCount(); ++i) {
    if (summary->topLevelItem(i)->text(0) != memoryCaption) continue;
    shown = summary->topLevelItem(i + 1)->text(1).toStdString() == FormatMemorySize(24682156LL * 1024);
  }
  EXPECT_TRUE(shown);
}

TEST_F(ViewsTest, DiskTotalsCountEveryDriveAndOnlyFixedLogicalDisks) {
  UseSnapshot("edge_case.xml");
  LoadHarddiskList(parts);
  LoadLogicalDiskList(parts);
  const TComputerSummary& totals = collection.Summary();
  // Every drive counts toward the space: 250056737280 + 16008609792 = 266065347072.
  EXPECT_EQ(totals.Totals.HarddiskSpace, 250056737280 + 16008609792);
  EXPECT_EQ(totals.Totals.HarddiskFreeSpace, 56371200000);
  EXPECT_EQ(LabelText("TntLabelHardwareHarddiskNoOfHarddisk"), "2");
  EXPECT_EQ(Column(Find("ListViewHardwareLogicalDiskList"), 1), QStringList({"C:", "D:"}));
  EXPECT_EQ(Column(Find("ListViewHardwareLogicalDiskList"), 0), QStringList({"1", "2"}));
  // Used space is the two fixed disks' sizes minus the free space: 131071995904 + 118983081984 -
  // 56371200000 = 193683877888.
  EXPECT_EQ(LabelText("TntLabelHardwareHarddiskUsedSpace").toStdString(),
            FormatByteSize(131071995904 + 118983081984 - 56371200000));
  EXPECT_EQ(LabelText("TntLabelHardwareHarddiskFreeSpace").toStdString(), FormatByteSize(56371200000));
  EXPECT_EQ(Find("ListViewHardwareLogicalDisk")->topLevelItemCount(), 0);  // left to the detail operation
}

TEST_F(ViewsTest, AdaptersWithoutConnectionStatusAreNotListedAndRefreshShowsTheFirstListed) {
  UseSnapshot("desktop.xml");
  RefreshInventory(parts);
  QTreeWidget* list = Find("ListViewHardwareNetworkCardList");
  // Keys 2 and 4: adapters 1 and 3 have no connection status and are left out, though the list
  // keeps their instance numbers.
  EXPECT_EQ(Column(list, 0), QStringList({"2", "4"}));
  // After a refresh the detail shows the first adapter listed, key 2.
  EXPECT_EQ(Row(Find("ListViewHardwareNetworkCard"), "Description")->text(1), "Intel(R) Ethernet Connection (11) I219-V");
  EXPECT_EQ(Row(Find("ListViewHardwareLogicalDisk"), "Name")->text(1), "C:");
  EXPECT_TRUE(boxes.empty());
}

TEST_F(ViewsTest, SoftwareListsSplitUpdatesAndTheDetailShowsEveryValue) {
  // Four uninstall keys: Editor; KB5001, a Microsoft security update; Other, a security update
  // from another publisher; and Nameless, which has no DisplayName.
  WriteFile(dir / "root/etc/marnox/registry.reg",
            "Windows Registry Editor Version 5.00\r\n\r\n"
            "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Editor]\r\n"
            "\"DisplayName\"=\"Editor\"\r\n\"DisplayVersion\"=\"2.1\"\r\n\"Size\"=dword:ffffffff\r\n"
            "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\KB5001]\r\n"
            "\"DisplayName\"=\"Security Update for Windows\"\r\n\"Publisher\"=\"Microsoft Corporation\"\r\n"
            "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Other]\r\n"
            "\"DisplayName\"=\"Security Update for Thing\"\r\n\"Publisher\"=\"Someone\"\r\n"
            "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Nameless]\r\n"
            "\"DisplayVersion\"=\"1\"\r\n");
  LoadInstalledSoftware(parts);
  QTreeWidget* software = Find("ListViewSoftwareInstalledSoftwaresList");
  QTreeWidget* packs = Find("ListViewSoftwareInstalledPacksList");
  // Only the Microsoft update goes to the packs list; the other security update stays a program,
  // and the nameless key is listed nowhere.
  EXPECT_EQ(Column(software, 0), QStringList({"Editor", "Other"}));
  // The second column is the name, a space and the version; with no version the space stays:
  // "Security Update for Thing ".
  EXPECT_EQ(Column(software, 1), QStringList({"Editor 2.1", "Security Update for Thing "}));
  EXPECT_EQ(Column(packs, 0), QStringList({"KB5001"}));
  ShowInstalledSoftwareDetail(parts, "Editor");
  QTreeWidget* detail = Find("ListViewSoftwareInstalledSoftwares");
  EXPECT_EQ(Column(detail, 0), QStringList({"DisplayName", "DisplayVersion", "Size"}));
  // The dword ffffffff is shown as a signed 32-bit number, -1.
  EXPECT_EQ(Row(detail, "Size")->text(1), "-1");
  EXPECT_TRUE(boxes.empty());
}

// ---------------------------------------------------------------------------------------
// Frames: sort, double clicks, side memo.

TEST_F(ViewsTest, ColumnClicksAlternateAndShareTheFlagsOfTheirFrameOnly) {
  // Rows are added directly, with no loader: a key and one value each, and the third row has no
  // value.
  QTreeWidget* cpu = Find("ListViewHardwareCPUList");
  AddListRow(cpu, "1", {"9"});
  AddListRow(cpu, "2", {"10"});
  AddListRow(cpu, "3", {});
  AddListRow(cpu, "4", {"512M"});
  AddListRow(cpu, "5", {"1024M"});
  // The first click sorts ascending by text: empty first, then "10" < "1024M" < "512M" < "9".
  Hardware().ListViewColumnClick(cpu, 1);
  EXPECT_EQ(Column(cpu, 1), QStringList({"", "10", "1024M", "512M", "9"}));
  // Each further click on the same position reverses the order.
  Hardware().ListViewColumnClick(cpu, 1);
  EXPECT_EQ(Column(cpu, 1), QStringList({"9", "512M", "1024M", "10", ""}));
  Hardware().ListViewColumnClick(cpu, 1);
  EXPECT_EQ(Column(cpu, 1), QStringList({"", "10", "1024M", "512M", "9"}));

  // The next click on position 1 in another view of the same frame sorts descending.
  QTreeWidget* monitor = Find("ListViewHardwareMonitor");
  AddListRow(monitor, "A", {"a"});
  AddListRow(monitor, "B", {"b"});
  // After three clicks on position 1 above, the frame's next click there sorts descending, even in
  // this other view.
  Hardware().ListViewColumnClick(monitor, 1);
  EXPECT_EQ(Column(monitor, 1), QStringList({"b", "a"}));
  // The software frame has its own flags.
  QTreeWidget* drivers = Find("ListViewSoftwareDrivers");
  AddListRow(drivers, "b", {});
  AddListRow(drivers, "a", {});
  // The software frame's flags are still untouched, so its first click sorts ascending.
  Software().ListViewColumnClick(drivers, 0);
  EXPECT_EQ(Column(drivers, 0), QStringList({"a", "b"}));
  // The hidden key column sorts by the captions with its own flag.
  Hardware().ListViewColumnClick(cpu, 0);
  EXPECT_EQ(Column(cpu, 0), QStringList({"1", "2", "3", "4", "5"}));
  // Each flag tells whether the next click on that column position sorts descending: position 0
  // after one ascending click, position 1 after the monitor's descending click.
  EXPECT_EQ(Hardware().SortDescending, (std::array<bool, 3>{true, false, false}));
}

TEST_F(ViewsTest, InstanceDoubleClickShowsTheEntryOfItsKeyAfterSorting) {
  UseSnapshot("desktop.xml");
  RefreshInventory(parts);
  QTreeWidget* list = Find("ListViewSoftwareRunningServicesList");
  QTreeWidget* detail = Find("ListViewSoftwareRunningServices");
  // The first click sorts ascending, the second descending.
  Software().ListViewColumnClick(list, 1);
  Software().ListViewColumnClick(list, 1);  // descending: "Registry" no longer third
  QTreeWidgetItem* registry = nullptr;
  for (int i = 0; i < list->topLevelItemCount(); ++i) {
    if (list->topLevelItem(i)->text(1) == "Registry") registry = list->topLevelItem(i);
  }
  ASSERT_NE(registry, nullptr);
  // Sorting moves the row but not its key: Registry keeps key 3.
  EXPECT_EQ(registry->text(0), "3");
  list->clearSelection();
  Software().InstanceListDblClick(list);  // no selection: nothing
  // The detail still shows the first process from the refresh.
  EXPECT_EQ(Row(detail, "Caption")->text(1), "System Idle Process");
  registry->setSelected(true);
  Software().InstanceListDblClick(list);
  EXPECT_EQ(Row(detail, "Caption")->text(1), "Registry");
}

// The rows and tree nodes carry what they stand for as item data: a double click finds the
// instance and the page by it, whatever the texts read (they are only shown).
TEST_F(ViewsTest, DoubleClicksGoByItemDataNotByTheTexts) {
  UseSnapshot("desktop.xml");
  WriteFile(dir / "root/etc/marnox/registry.reg",
            "Windows Registry Editor Version 5.00\r\n\r\n"
            "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Editor]\r\n"
            "\"DisplayName\"=\"Editor\"\r\n\"Comments\"=\"first\"\r\n"
            "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Viewer]\r\n"
            "\"DisplayName\"=\"Viewer\"\r\n\"Comments\"=\"second\"\r\n");
  SetShowFlags([](int c) { return c == ciProcess || c == ciSoftware || c == ciPrinter; });
  RefreshInventory(parts);
  QTreeWidget* list = Find("ListViewSoftwareRunningServicesList");
  QTreeWidget* detail = Find("ListViewSoftwareRunningServices");
  // Index 2 is the third row, which carries category ciProcess and instance 3 as item data.
  QTreeWidgetItem* third = list->topLevelItem(2);
  int category = -1;
  int instance = 0;
  ASSERT_TRUE(InstanceOfItem(third, category, instance));
  EXPECT_EQ(category, ciProcess);
  EXPECT_EQ(instance, 3);
  // Texts that name another instance, or none, change nothing.
  third->setText(0, "1");
  third->setText(1, "not a process");
  list->clearSelection();
  third->setSelected(true);
  Software().InstanceListDblClick(list);
  EXPECT_EQ(Row(detail, "Caption")->text(1), "Registry");

  QTreeWidget* software = Find("ListViewSoftwareInstalledSoftwaresList");
  ASSERT_EQ(software->topLevelItemCount(), 2);
  QTreeWidgetItem* viewer = software->topLevelItem(1);
  // The Viewer row is renamed to read "Editor", yet its comments ("second") are shown.
  viewer->setText(0, "Editor");
  software->clearSelection();
  viewer->setSelected(true);
  Software().InstanceListDblClick(software);
  EXPECT_EQ(Row(Find("ListViewSoftwareInstalledSoftwares"), "Comments")->text(1), "second");
  // A row without item data asks for nothing.
  AddListRow(list, "2", {"bare"})->setSelected(true);
  // The bare row just added is the last one; it is reselected alone after the other selection is
  // cleared.
  list->clearSelection();
  list->topLevelItem(list->topLevelItemCount() - 1)->setSelected(true);
  // Cleared first, so an empty detail afterwards shows that nothing was loaded.
  detail->clear();
  Software().InstanceListDblClick(list);
  EXPECT_EQ(detail->topLevelItemCount(), 0);

  // The tree: each node's item data, not its caption, picks the frame and page.
  QTreeWidget* tree = parts.TntTreeView;
  QTreeWidgetItem* printer = nullptr;
  // Searches every node, not just the top level, for the printer's item data.
  for (QTreeWidgetItemIterator it(tree); *it != nullptr; ++it) {
    if (TreeNodeOf(*it) == ciPrinter) printer = *it;
  }
  ASSERT_NE(printer, nullptr);
  EXPECT_EQ(TreeNodeOf(tree->topLevelItem(0)), TreeNodeGeneral);
  // Renamed to "General", the node still opens the printer page in the hardware frame.
  printer->setText(0, "General");
  ShowCategory(parts, TreeNodeOf(printer));
  // isVisibleTo is used because the window is not shown in this test.
  EXPECT_TRUE(parts.FrameHardwareInformation->isVisibleTo(parts.InformationArea));
  EXPECT_FALSE(parts.FrameGeneralInformation->isVisibleTo(parts.InformationArea));
  EXPECT_EQ(Hardware().PageControl()->currentIndex(), PageNumber(TabOfCategory(ciPrinter)));
  EXPECT_TRUE(boxes.empty());
}

TEST_F(ViewsTest, DetailDoubleClickOpensTheSideMemoOnlyForListedProperties) {
  UseSnapshot("desktop.xml");
  SetShowFlags([](int c) { return c == ciPrinter; });
  RefreshInventory(parts);
  window->show();
  ShowCategory(parts, ciPrinter);
  // Shows the second printer's detail.
  ShowPrinterDetail(parts, "2");
  QTreeWidget* view = Find("ListViewHardwarePrinter");
  auto* group = Find<QGroupBox>("GroupBoxHardwarePrinter");
  auto* memo = Find<QPlainTextEdit>("TntMemoHardwarePrinter");
  auto* splitter = Find<QSplitterHandle>("SplitterHardwarePrinter");
  // The side panel starts hidden, under the category's caption "Printer".
  EXPECT_FALSE(group->isVisible());
  EXPECT_EQ(group->title(), "Printer");

  QTreeWidgetItem* languages = Row(view, "Capabilities");
  ASSERT_NE(languages, nullptr);
  languages->setSelected(true);
  Hardware().DetailViewDblClick(view);
  EXPECT_TRUE(group->isVisible());
  EXPECT_TRUE(splitter->isVisible());
  EXPECT_EQ(group->title(), "Capabilities");
  // The raw value is three codes joined by '|'; the memo holds DecodeForMemo's text with CRLF
  // turned into LF, so three lines and two line breaks.
  EXPECT_EQ(languages->text(1), "4|5|3");
  const std::string expected =
      DecodeForMemo("Win32_Printer", "Capabilities", languages->text(1).toStdString()).value();
  EXPECT_EQ(memo->toPlainText(), QString::fromStdString(expected).replace("\r\n", "\n"));
  EXPECT_EQ(memo->toPlainText().count('\n'), 2);  // one decoded capability per line

  view->clearSelection();
  Hardware().DetailViewDblClick(view);  // no selection: unchanged
  EXPECT_TRUE(group->isVisible());

  // Name has no memo, so the panel and its splitter are hidden again.
  Row(view, "Name")->setSelected(true);
  Hardware().DetailViewDblClick(view);
  EXPECT_FALSE(group->isVisible());
  EXPECT_FALSE(splitter->isVisible());

  // A name that differs in case does not open the panel.
  QTreeWidgetItem* lower = AddListRow(view, "capabilities", {"4"});
  view->clearSelection();
  lower->setSelected(true);
  Hardware().DetailViewDblClick(view);
  EXPECT_FALSE(group->isVisible());
}

// ---------------------------------------------------------------------------------------
// The refresh's own failures.

TEST_F(ViewsTest, TreeFailureIsLoggedAndTheCollectionStillRuns) {
  UseSnapshot("desktop.xml");
  // With no tree, building it fails: ERR90001 is logged with no box, and the collection and the
  // summary still run.
  parts.TntTreeView = nullptr;
  RefreshInventory(parts);
  EXPECT_NE(LogText().find("[ERROR] ERR90001 : "), std::string::npos);
  EXPECT_GT(Find("ListViewHardwareCPUList")->topLevelItemCount(), 0);
  EXPECT_GT(parts.FrameGeneralInformation->ListViewGeneral->topLevelItemCount(), 0);
  EXPECT_TRUE(boxes.empty());
}

TEST_F(ViewsTest, CollectionFailureIsLoggedAndSkipsTheRest) {
  UseSnapshot("desktop.xml");
  // With no progress bar the collection fails with ERR90002, logged with no box, and the summary
  // is never built.
  parts.ProgressBar = nullptr;
  RefreshInventory(parts);
  EXPECT_NE(LogText().find("[ERROR] ERR90002 : "), std::string::npos);
  EXPECT_EQ(parts.FrameGeneralInformation->ListViewGeneral->topLevelItemCount(), 0);
  EXPECT_TRUE(boxes.empty());
}

TEST_F(ViewsTest, NavigationAndSummaryFailuresShowABoxAndLogTheSameText) {
  // Navigation without a tree shows an ERR90003 box.
  parts.TntTreeView = nullptr;
  ShowCategory(parts, ciProcessor);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].second.rfind("ERR90003 : ", 0), 0u);
  // Without the view data the summary fails at its first tab label, the operating system's.
  parts.Data.reset();
  // The summary's failure shows an ERR90004 box after the first one.
  BuildGeneralSummary(parts);
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[1].second.rfind("ERR90004 : ", 0), 0u);
  // The rows added before the failure stay.
  EXPECT_EQ(Column(parts.FrameGeneralInformation->ListViewGeneral, 0),
            QStringList({"Computer", "", "IP", "", "Operation System"}));
  // Each box's text is logged too, after "[ERROR] ".
  const std::string log = LogText();
  EXPECT_NE(log.find("[ERROR] " + boxes[0].second), std::string::npos);
  EXPECT_NE(log.find("[ERROR] " + boxes[1].second), std::string::npos);
}

}  // namespace
}  // namespace tallyvane::desktop
