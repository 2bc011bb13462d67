// The computer summary of the collection: the label texts before and after a collection,
// what a failed source keeps, and the day document's values beside the labels.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "foundation/text.h"
#include "tests/collection/collection_fixture.h"

namespace tallyvane {
namespace {
using tallyvane::test_support::SummaryLabels;

using tallyvane::test_support::CollectionTest;
using tallyvane::test_support::Instance;
using tallyvane::test_support::LabelCaptions;
using tallyvane::test_support::WriteFile;
using L = TReportLabel;

// The caption every summary label shows before any collection has given it a value.
constexpr const char* Placeholder = SummaryLabelPlaceholder;

// The expected names are written out in full, so a renamed enumerator or a changed name string
// shows up as a mismatch.
TEST(SummaryLabelNameTest, EachLabelIsNamedAfterItsComponent) {
  const std::map<L, std::string> names{
      {L::TntLabelComputerName, "TntLabelComputerName"},
      {L::TntLabelIP, "TntLabelIP"},
      {L::TntLabelCurrentUsername, "TntLabelCurrentUsername"},
      {L::TntLabelHardwareMemoryNoOfRam, "TntLabelHardwareMemoryNoOfRam"},
      {L::TntLabelHardwareMemoryTotalSize, "TntLabelHardwareMemoryTotalSize"},
      {L::TntLabelHardwareMemorySlots, "TntLabelHardwareMemorySlots"},
      {L::TntLabelHardwareHarddiskNoOfHarddisk, "TntLabelHardwareHarddiskNoOfHarddisk"},
      {L::TntLabelHardwareHarddiskTotalSize, "TntLabelHardwareHarddiskTotalSize"},
      {L::TntLabelHardwareHarddiskUsedSpace, "TntLabelHardwareHarddiskUsedSpace"},
      {L::TntLabelHardwareHarddiskFreeSpace, "TntLabelHardwareHarddiskFreeSpace"},
  };
  // A label added to SummaryLabels without an entry here fails this size check, and names.at would
  // throw for it below.
  ASSERT_EQ(std::size(SummaryLabels), names.size());
  for (L label : SummaryLabels) EXPECT_EQ(SummaryLabelName(label), names.at(label));
}

// One collection run: which snapshot it reads, with which options, and what the ten captions and
// the document totals must then be.
struct SummaryCase {
  const char* name;
  // A snapshot file name given to UseSnapshot, such as "desktop.xml".
  const char* snapshot;
  TCollectionOptions options;
  bool hostKnown;          // the root names the host and its address
  LabelCaptions captions;  // "" stands for the user's name
  // Expected totals in braced order: used slots, total memory, disk space, free disk space.
  TInventoryTotals totals;
  bool arrayMalformed = false;  // the memory array gives neither value
};

class SummaryTest : public CollectionTest {
 protected:
  // The expected captions with the user's name filled in.
  LabelCaptions Expected(LabelCaptions captions) const {
    // Index 2 is the current-user caption in the order the case tables use, so an empty entry
    // there means "the running user".
    if (captions[2].empty()) captions[2] = user;
    return captions;
  }
};

// A freshly built collection that has not run yet.
TEST_F(SummaryTest, EveryLabelReadsThePlaceholderUntilACollectionSetsIt) {
  const TInventoryCollection collection(DesktopCollectionOptions);
  for (L label : SummaryLabels) {
    // The summary gives no text yet, and the caption falls back to the placeholder.
    EXPECT_EQ(SummaryLabelText(collection.Summary(), label), std::nullopt) << SummaryLabelName(label);
    EXPECT_EQ(collection.LabelCaption(label), Placeholder) << SummaryLabelName(label);
  }
  // Nothing collected, nothing to save or report from.
  EXPECT_EQ(collection.InventorySnapshot(), nullptr);
  const TComputerSummary& values = collection.Summary();
  // Joining the three strings checks that all of them are empty in one comparison.
  EXPECT_EQ(values.ComputerName + values.IPAddress + values.CurrentUsername, "");
  EXPECT_EQ(values.Totals.PhysicalUsedSlots, 0);
  EXPECT_EQ(values.Totals.PhysicalTotalMemory, 0);
  EXPECT_EQ(values.Totals.HarddiskSpace, 0);
  EXPECT_EQ(values.Totals.HarddiskFreeSpace, 0);
}

// Runs each case on a fresh collection and checks it three ways: the captions, the label texts,
// and the day document's values.
TEST_F(SummaryTest, AfterACollectionTheLabelsAndTheDocumentValuesTellTheSameSummary) {
  const TCollectionOptions desktop = DesktopCollectionOptions;
  const TCollectionOptions service = ServiceCollectionOptions;
  // desktop.xml: two 16 GiB modules in a four-socket array, disks of 1 and 2 TB with two
  // fixed partitions. edge_case.xml: a flash module beside a RAM module and one of
  // unknown capacity, a removable disk, fixed partitions of which one is full.
  const TInventoryTotals desktopTotals{2, 34359738368, 3000598594560, 1845524504576};
  // desktop.xml's captions with the given slots text.
  const auto desktopCaptions = [](const char* memorySlots) {
    // Only the slots text varies between these cases; index 2 stays empty so that Expected puts in
    // the user's name.
    return LabelCaptions{"PC-1", "10.0.0.9", "", "2", "32.0G", memorySlots, "2", "2795G", "1075G", "1719G"};
  };
  // clang-format off
  const std::vector<SummaryCase> cases{
      {"desktop", "desktop.xml", desktop, true, desktopCaptions("2 of 4"), desktopTotals},
      {"service", "desktop.xml", service, true, desktopCaptions("2 of 4"), desktopTotals},
      {"desktop, edge cases", "edge_case.xml", desktop, true,
       {"PC-1", "10.0.0.9", "", "2", "4.00G", "2 of 2", "2", "248G", "180G", "52.5G"},
       {2, 4294967296, 266065347072, 56371200000}},
      {"desktop, no host name", "desktop.xml", desktop, false,
       {Placeholder, Placeholder, Placeholder, "2", "32.0G", "2 of 4", "2", "2795G", "1075G", "1719G"}, desktopTotals},
      // The array's values are left out: no socket count yet, and nothing fails.
      {"desktop, a memory array without its values", "desktop.xml", desktop, true, desktopCaptions("2 of 0"),
       desktopTotals, true},
  };
  // clang-format on
  for (const SummaryCase& c : cases) {
    // The dir folder is shared by every case in the loop, so each case starts by rewriting the
    // hostname file that an earlier case may have removed.
    SCOPED_TRACE(c.name);
    WriteFile(dir / "root/proc/sys/kernel/hostname", "PC-1\n");
    // With no hostname file, the name, address and user captions all stay at the placeholder, as
    // the "no host name" case expects.
    if (!c.hostKnown) std::filesystem::remove(dir / "root/proc/sys/kernel/hostname");
    UseSnapshot(c.snapshot);
    if (c.arrayMalformed) MalformedMemoryArray();
    TInventoryCollection collection(c.options);
    std::vector<std::string> failures;
    // Records the name of each failed step and returns true for every step, whether it failed or
    // not.
    collection.Collect([&](const TCollectionStep& step, const std::exception_ptr& failure) {
      if (failure) failures.emplace_back(step.Name);
      return true;
    });
    // No case may report a failed step; the array without its values included.
    EXPECT_EQ(failures, std::vector<std::string>{});
    EXPECT_EQ(CaptionsOf(collection), Expected(c.captions));
    // For each label, the text is present exactly when the caption is not the placeholder, and
    // then the two are equal.
    for (std::size_t i = 0; i < std::size(SummaryLabels); ++i) {
      const std::optional<std::string> text = SummaryLabelText(collection.Summary(), SummaryLabels[i]);
      EXPECT_EQ(text.value_or(Placeholder), collection.LabelCaption(SummaryLabels[i]));
      EXPECT_EQ(text.has_value(), collection.LabelCaption(SummaryLabels[i]) != Placeholder);
    }

    // The day document's values are the labels' numbers.
    const std::shared_ptr<const TInventorySnapshot> snapshot = collection.InventorySnapshot();
    // A collection that has run must have produced a snapshot; the test stops here otherwise,
    // because the checks below dereference it.
    ASSERT_NE(snapshot, nullptr);
    const TComputerSummary& values = snapshot->Summary;
    const TInventoryTotals& totals = values.Totals;
    // With desktop.xml the memory total is 34359738368 bytes, exactly 32 × 2^30, which the memory
    // caption shows as "32.0G".
    EXPECT_EQ(totals.PhysicalUsedSlots, c.totals.PhysicalUsedSlots);
    EXPECT_EQ(totals.PhysicalTotalMemory, c.totals.PhysicalTotalMemory);
    EXPECT_EQ(totals.HarddiskSpace, c.totals.HarddiskSpace);
    EXPECT_EQ(totals.HarddiskFreeSpace, c.totals.HarddiskFreeSpace);
    const auto caption = [&](L label) { return collection.LabelCaption(label); };
    if (c.hostKnown) {
      EXPECT_EQ(values.ComputerName, caption(L::TntLabelComputerName));
      EXPECT_EQ(values.IPAddress, caption(L::TntLabelIP));
      EXPECT_EQ(values.CurrentUsername, caption(L::TntLabelCurrentUsername));
    } else {
      // Without a host, the document keeps empty strings even though the captions read the
      // placeholder.
      EXPECT_EQ(values.ComputerName + values.IPAddress + values.CurrentUsername, "");
    }
    EXPECT_EQ(std::to_string(totals.PhysicalUsedSlots), caption(L::TntLabelHardwareMemoryNoOfRam));
    EXPECT_EQ(FormatMemorySize(totals.PhysicalTotalMemory), caption(L::TntLabelHardwareMemoryTotalSize));
    // The slots caption is "used of sockets": desktop.xml gives "2 of 4", while the malformed
    // array leaves PhysicalSlots at 0 and gives "2 of 0".
    EXPECT_EQ(std::to_string(totals.PhysicalUsedSlots) + " of " + std::to_string(collection.Summary().PhysicalSlots),
              caption(L::TntLabelHardwareMemorySlots));
    // The disk count comes from the disk-drive category's instance count, not from the totals.
    EXPECT_EQ(std::to_string(snapshot->Categories[ciDiskDrive].InstanceCount),
              caption(L::TntLabelHardwareHarddiskNoOfHarddisk));
    // Only the total and the free caption are rebuilt from the byte totals here: 1845524504576
    // free bytes are about 1718.8 × 2^30, shown as "1719G".
    EXPECT_EQ(FormatByteSize(totals.HarddiskSpace), caption(L::TntLabelHardwareHarddiskTotalSize));
    EXPECT_EQ(FormatByteSize(totals.HarddiskFreeSpace), caption(L::TntLabelHardwareHarddiskFreeSpace));
  }
}

// A second collection after a first one on desktop.xml: the change made in between, the
// labels that read otherwise than after the first one, and the totals then.
struct KeepCase {
  // The case's name, shown through SCOPED_TRACE.
  const char* name;
  // Runs between the two collections and alters the machine root or the provider's answers.
  std::function<void()> change;
  // Only the captions that differ from the first run; every other label must keep its first
  // caption.
  std::map<L, std::string> changedCaptions;
  // The totals the document must hold after the second collection.
  TInventoryTotals totals;
};

// Each case runs one baseline collection on desktop.xml, applies its change, collects again and
// compares the result.
TEST_F(SummaryTest, ASourceThatFailsKeepsWhatTheLastCollectionGaveAsTheLoadersDo) {
  const TInventoryTotals first{2, 34359738368, 3000598594560, 1845524504576};
  const std::vector<KeepCase> cases{
      {"the host lookup fails: name, address and user stay",
       [this] { std::filesystem::remove(dir / "root/proc/sys/kernel/hostname"); },
       {},
       first},
      {"a new name without an address: the old name stays too",
       [this] {
         WriteFile(dir / "root/proc/sys/kernel/hostname", "PC-2\n");
         std::filesystem::remove(dir / "root/etc/hosts");
       },
       {},
       first},
      {"a new name with its address",
       [this] {
         WriteFile(dir / "root/proc/sys/kernel/hostname", "PC-2\n");
         WriteFile(dir / "root/etc/hosts", "10.0.0.7 PC-2\n");
       },
       {{L::TntLabelComputerName, "PC-2"}, {L::TntLabelIP, "10.0.0.7"}},
       first},
      // The module count starts again at 0; the total and the shown count stay.
      {"the memory query fails",
       [this] { provider->failing = {"Win32_PhysicalMemory"}; },
       {{L::TntLabelHardwareMemorySlots, "0 of 4"}},
       {0, 34359738368, 3000598594560, 1845524504576}},
      // Firmware that lists no module: the operating system's memory size stands in.
      {"no memory module",
       [this] { provider->answers["Win32_PhysicalMemory"] = {}; },
       {{L::TntLabelHardwareMemoryNoOfRam, "0"},
        {L::TntLabelHardwareMemoryTotalSize, "31.8G"},
        {L::TntLabelHardwareMemorySlots, "0 of 4"}},
       {0, 34095542272, 3000598594560, 1845524504576}},
      // ... unless the provider knows what is installed (the kernel's memory blocks),
      // which MemTotal counts short.
      {"no memory module, installed memory known",
       [this] {
         provider->answers["Win32_PhysicalMemory"] = {};
         // Half of 34359738368 is 17179869184, which is exactly 16 × 2^30 and is shown as "16.0G".
         provider->installedMemory = 34359738368 / 2;
       },
       {{L::TntLabelHardwareMemoryNoOfRam, "0"},
        {L::TntLabelHardwareMemoryTotalSize, "16.0G"},
        {L::TntLabelHardwareMemorySlots, "0 of 4"}},
       {0, 17179869184, 3000598594560, 1845524504576}},
      {"no memory module and no system memory size",
       [this] {
         provider->answers["Win32_PhysicalMemory"] = {};
         // With neither modules nor an operating-system size, the previous total of 32 GiB is
         // kept.
         provider->failing = {"Win32_OperatingSystem"};
       },
       {{L::TntLabelHardwareMemorySlots, "0 of 4"}},
       {0, 34359738368, 3000598594560, 1845524504576}},
      {"one module in a new array",
       [this] {
         provider->answers["Win32_PhysicalMemory"] = {Instance(
             "Win32_PhysicalMemory", {{"MemoryType", std::int64_t{24}}, {"Capacity", std::string("8589934592")}})};
         // The new array's MemoryDevices of 2 becomes the socket count, so one module reads "1 of
         // 2".
         provider->answers["Win32_PhysicalMemoryArray"] = {Instance(
             "Win32_PhysicalMemoryArray",
             {{"Use", std::int64_t{3}}, {"MemoryDevices", std::int64_t{2}}, {"MaxCapacity", std::int64_t{16777216}}})};
       },
       {{L::TntLabelHardwareMemoryNoOfRam, "1"},
        {L::TntLabelHardwareMemoryTotalSize, "8.00G"},
        {L::TntLabelHardwareMemorySlots, "1 of 2"}},
       {1, 8589934592, 3000598594560, 1845524504576}},
      {"the memory array's values are left out: the sockets stay", [this] { MalformedMemoryArray(); }, {}, first},
      {"both disk queries fail",
       [this] {
         // When the queries fail, every disk caption and total stays as the first run left it.
         provider->failing = {"Win32_DiskDrive", "Win32_LogicalDisk"};
       },
       {},
       first},
      {"no disk at all",
       [this] {
         // An empty answer is not a failure: the disk captions and totals drop to zero, unlike in
         // the failing case above.
         provider->answers["Win32_DiskDrive"] = {};
         provider->answers["Win32_LogicalDisk"] = {};
       },
       {{L::TntLabelHardwareHarddiskNoOfHarddisk, "0"},
        {L::TntLabelHardwareHarddiskTotalSize, "0"},
        {L::TntLabelHardwareHarddiskUsedSpace, "0"},
        {L::TntLabelHardwareHarddiskFreeSpace, "0"}},
       {2, 34359738368, 0, 0}},
  };
  for (const KeepCase& c : cases) {
    SCOPED_TRACE(c.name);
    // These files are rewritten for every case, because earlier cases remove or replace them.
    WriteFile(dir / "root/proc/sys/kernel/hostname", "PC-1\n");
    WriteFile(dir / "root/etc/hosts", "10.0.0.9 PC-1\n");
    UseSnapshot("desktop.xml");
    TInventoryCollection collection(DesktopCollectionOptions);
    // The baseline run passes no callback; only the second run's failures are checked.
    collection.Collect();
    const LabelCaptions before = CaptionsOf(collection);
    // The baseline must match before the change, or the comparison after it means nothing.
    ASSERT_EQ(before, Expected({"PC-1", "10.0.0.9", "", "2", "32.0G", "2 of 4", "2", "2795G", "1075G", "1719G"}));

    c.change();
    std::vector<std::string> failures;
    collection.Collect([&](const TCollectionStep& step, const std::exception_ptr& failure) {
      if (failure) failures.emplace_back(step.Name);
      return true;
    });
    EXPECT_EQ(failures, std::vector<std::string>{});

    // The first captions, overlaid with the changed ones by position in SummaryLabels.
    LabelCaptions expected = before;
    for (std::size_t i = 0; i < expected.size(); ++i) {
      if (const auto found = c.changedCaptions.find(SummaryLabels[i]); found != c.changedCaptions.end()) {
        expected[i] = found->second;
      }
    }
    EXPECT_EQ(CaptionsOf(collection), expected);
    const std::shared_ptr<const TInventorySnapshot> snapshot = collection.InventorySnapshot();
    ASSERT_NE(snapshot, nullptr);
    const TComputerSummary& values = snapshot->Summary;
    // The name and address in the document follow the captions, including the old name kept when
    // the new one has no address.
    EXPECT_EQ(values.ComputerName, expected[0]);
    EXPECT_EQ(values.IPAddress, expected[1]);
    // The user is filled in again on every run, even in the case where the host lookup fails.
    EXPECT_EQ(values.CurrentUsername, user);
    EXPECT_EQ(values.Totals.PhysicalUsedSlots, c.totals.PhysicalUsedSlots);
    EXPECT_EQ(values.Totals.PhysicalTotalMemory, c.totals.PhysicalTotalMemory);
    EXPECT_EQ(values.Totals.HarddiskSpace, c.totals.HarddiskSpace);
    EXPECT_EQ(values.Totals.HarddiskFreeSpace, c.totals.HarddiskFreeSpace);
    // The slots label counts the modules of this collection, as the document does.
    EXPECT_EQ(
        collection.LabelCaption(L::TntLabelHardwareMemorySlots),
        std::to_string(values.Totals.PhysicalUsedSlots) + " of " + std::to_string(collection.Summary().PhysicalSlots));
  }
}

}  // namespace
}  // namespace tallyvane
