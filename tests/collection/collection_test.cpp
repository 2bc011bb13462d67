// The collection's steps: their order and progress positions, Collect's callback and its
// failures, and what each program's options read.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/messages.h"
#include "platform/registry/registry.h"
#include "tests/collection/collection_fixture.h"

namespace tallyvane {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using tallyvane::test_support::CollectionTest;
using tallyvane::test_support::Instance;
using tallyvane::test_support::UninstallSection;
using tallyvane::test_support::WriteFile;

// Throws logic_error for a name the table lacks, so a misspelled step name stops its test at once
// instead of dereferencing null. Each caller below compares the address it returns with entries of
// CollectionSteps().
const TCollectionStep& Step(std::string_view name) {
  const TCollectionStep* step = FindCollectionStep(name);
  if (step == nullptr) throw std::logic_error("no step " + std::string(name));
  return *step;
}

// The index of a step in CollectionSteps().
std::size_t IndexOf(const TCollectionStep& step) { return static_cast<std::size_t>(&step - CollectionSteps().data()); }

// ---------------------------------------------------------------------------------------
// The steps table.

std::size_t Occurrences(const std::string& text, const std::string& part) {
  // Each search starts one past the previous match's first character, so overlapping matches all
  // count: "aa" in "aaa" is found at 0 and at 1, giving 2.
  std::size_t count = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

// The steps must match the expected names and progress positions exactly, in table order. Name
// lookup and category lookup must both give back the same entry.
TEST(CollectionStepsTest, TheDesktopLoadersInRefreshOrderWithTheirProgressPositions) {
  const std::vector<std::string> names{"LoadComputerIdentity",
                                       "LoadWindowsOS",
                                       "LoadInstalledSoftware",
                                       "LoadRunningServices",
                                       "LoadDrivers",
                                       "LoadBIOS",
                                       "LoadCPUList",
                                       "LoadCacheMemoryList",
                                       "LoadMemoryList",
                                       "LoadFloppyDriveList",
                                       "LoadTapeDriveList",
                                       "LoadHarddiskList",
                                       "LoadLogicalDiskList",
                                       "LoadCDRomList",
                                       "LoadMotherboard",
                                       "LoadMonitorList",
                                       "LoadDisplayCardList",
                                       "LoadSoundCardList",
                                       "LoadNetworkCardList",
                                       "LoadModemCardList",
                                       "LoadKeyboard",
                                       "LoadMouseList",
                                       "LoadPrinterList",
                                       "LoadBUSList",
                                       "LoadSystemSlotList",
                                       "Load1394ControllerList",
                                       "LoadIDEControllerList",
                                       "LoadUSBControllerList",
                                       "LoadSCSIControllerList",
                                       "LoadPCMCIAControllerList",
                                       "LoadSerialPortList",
                                       "LoadParallelPortList",
                                       "LoadBattery"};
  // Floppy and tape drives come before the hard disks; 43 to 47 is a step of 4.
  const std::vector<int> positions{1,  4,  7,  10, 13, 16, 19, 22, 25, 28, 31, 34, 37, 40, 43, 47, 50,
                                   53, 56, 59, 62, 65, 68, 71, 74, 77, 80, 83, 86, 89, 92, 95, 100};
  // Names and positions are gathered in table order and compared as whole vectors after the loop,
  // so a moved or missing step shows up in one diff.
  std::vector<std::string> stepNames;
  std::vector<int> stepPositions;
  std::set<int> categories;
  for (const TCollectionStep& step : CollectionSteps()) {
    SCOPED_TRACE(step.Name);
    stepNames.emplace_back(step.Name);
    stepPositions.push_back(step.ProgressPosition);
    // insert reports false for a category already seen. Each step must own a distinct category,
    // and the identity step's -1 counts as one of them.
    EXPECT_TRUE(categories.insert(step.Category).second) << "a category with two steps";
    EXPECT_EQ(FindCollectionStep(step.Name), &step);
    // The expected kind follows from the category alone: -1 is the identity, ciSoftware and
    // ciDriver have their own kinds, and every other category is a WMI class.
    TCollectionStepKind kind = TCollectionStepKind::WmiClass;
    if (step.Category == -1) kind = TCollectionStepKind::ComputerIdentity;
    if (step.Category == ciSoftware) kind = TCollectionStepKind::InstalledSoftware;
    if (step.Category == ciDriver) kind = TCollectionStepKind::Drivers;
    EXPECT_EQ(step.Kind, kind);
    // Only categories from 0 up index CategoryDefinitions and have a step lookup; the identity's
    // -1 is skipped here.
    if (step.Category >= 0) {
      EXPECT_EQ(CollectionStepOfCategory(step.Category), &step);
      // A category's definition must name the Wmi source exactly when its step is a WmiClass step;
      // a mismatch either way fails.
      EXPECT_EQ(CategoryDefinitions[static_cast<std::size_t>(step.Category)].source == CategorySource::Wmi,
                kind == TCollectionStepKind::WmiClass);
    }
  }
  EXPECT_EQ(stepNames, names);
  // Most positions rise by 3. The two exceptions are 43 to 47 and the last step at 100, five past
  // 95.
  EXPECT_EQ(stepPositions, positions);
  // The identity and every category but the packs, which the software step reads too.
  EXPECT_EQ(categories.size(), static_cast<std::size_t>(CategoryCount));
  EXPECT_FALSE(categories.contains(ciPack));
  // No step has ciPack as its own category, yet looking up ciPack must still return the software
  // step.
  EXPECT_EQ(CollectionStepOfCategory(ciPack), &Step("LoadInstalledSoftware"));
  // CategoryCount is one past the last category, so this lookup is out of range and must give
  // null, as must the unknown and empty names below.
  EXPECT_EQ(CollectionStepOfCategory(CategoryCount), nullptr);
  EXPECT_EQ(FindCollectionStep("LoadPackList"), nullptr);
  EXPECT_EQ(FindCollectionStep(""), nullptr);
}

// ---------------------------------------------------------------------------------------
// Collect and its callback.

struct CallbackCase {
  // The label SCOPED_TRACE puts on every failure from this case.
  const char* name;
  // Runs after Restart and before the collection is built, to make a source throw or to plant
  // malformed data; it may be empty.
  std::function<void()> arrange;
  const char* stopAfter;    // the callback returns false after this step; null: never
  bool stopOnFailure;       // the callback returns false after a failed step (the service's)
  const char* failingStep;  // the one step whose failure the callback is given; null: none
  const char* failureText;  // a part of that failure's message
  const char* lastStep;     // the last step the callback is given
};

class CollectCallbackTest : public CollectionTest {
 protected:
  // Builds a fresh desktop collection for one case. It records each step the callback is given and
  // the failures among them, then checks the table-order prefix up to lastStep.
  void Run(const CallbackCase& c) {
    SCOPED_TRACE(c.name);
    // Resets the fixture so that cases in one test do not share provider or file state.
    Restart();
    if (c.arrange) c.arrange();
    TInventoryCollection collection(DesktopCollectionOptions);
    std::vector<const TCollectionStep*> seen;
    std::vector<std::string> failures;
    // The callback receives each step with its exception_ptr, null on success. Its bool return
    // decides whether Collect goes on to the next step.
    collection.Collect([&](const TCollectionStep& step, const std::exception_ptr& failure) {
      seen.push_back(&step);
      if (failure) {
        failures.push_back(step.Name);
        EXPECT_THAT(DescriptionOf(failure), HasSubstr(c.failureText)) << step.Name;
      }
      // Checked before the failure rule, so a stopAfter step ends the collection whether it failed
      // or not.
      if (c.stopAfter != nullptr && std::string_view(step.Name) == c.stopAfter) return false;
      // Returns false only when this step failed and the case says to stop on failure; otherwise
      // the collection continues.
      return !(failure && c.stopOnFailure);
    });
    // Every step up to the last one, in table order, each once.
    const std::size_t last = IndexOf(Step(c.lastStep));
    // ASSERT, because the loop below indexes CollectionSteps() by the positions in seen. For
    // lastStep LoadMemoryList, at index 8, exactly 9 steps must have been seen.
    ASSERT_EQ(seen.size(), last + 1);
    for (std::size_t i = 0; i < seen.size(); ++i) EXPECT_EQ(seen[i], &CollectionSteps()[i]) << i;
    // Either exactly the one failing step, or no failure at all.
    EXPECT_EQ(failures, c.failingStep ? std::vector<std::string>{c.failingStep} : std::vector<std::string>{});
    // Hands the index of the last step run to the fixture's check of what the collection left
    // behind.
    ExpectCollectedUpTo(last);
  }
};

TEST_F(CollectCallbackTest, TheCallbackSeesEveryStepItsFailureAndEndsTheCollection) {
  // Makes the memory step's source throw. Its message contains "installed memory", which the
  // failing cases match through failureText.
  const auto memorySize = [this] { provider->installedMemoryThrows = true; };
  const std::vector<CallbackCase> cases{
      {"every step ends normally", nullptr, nullptr, false, nullptr, "", "LoadBattery"},
      {"false ends the collection after that step", nullptr, "LoadMemoryList", false, nullptr, "", "LoadMemoryList"},
      {"false after the first step", nullptr, "LoadComputerIdentity", false, nullptr, "", "LoadComputerIdentity"},
      {"a failed step is passed and the collection goes on", memorySize, nullptr, false, "LoadMemoryList",
       "installed memory", "LoadBattery"},
      {"a failed step ends the collection when the callback says so", memorySize, nullptr, true, "LoadMemoryList",
       "installed memory", "LoadMemoryList"},
      // What one malformed entry or value costs is that entry or value, not the step.
      {"a malformed uninstall entry and memory array fail no step",
       [this] {
         // Both malformations are planted in one case. The expectation is no failed step and a run
         // through to LoadBattery.
         MalformedHive();
         MalformedMemoryArray();
       },
       nullptr, false, nullptr, "", "LoadBattery"},
  };
  // The cases share one fixture, so each Run starts with Restart.
  for (const CallbackCase& c : cases) Run(c);
}

TEST_F(CollectCallbackTest, AProviderThatThrowsForOneClassFailsThatQueryAlone) {
  // Only Win32_Processor throws; the run must still reach LoadBattery with no failure passed to
  // the callback.
  Run({"the processor class throws", [this] { provider->throwing = {"Win32_Processor"}; }, nullptr, false, nullptr, "",
       "LoadBattery"});
  // A PropertyCount of -1 marks the processor table as a failed query.
  EXPECT_EQ(Categories[ciProcessor].PropertyCount, -1);
  // The classes before and after it are collected as recorded.
  EXPECT_EQ(Categories[ciBIOS].InstanceCount, 1);
  // These counts come from the recording: one BIOS, three cache memories.
  EXPECT_EQ(Categories[ciCacheMemory].InstanceCount, 3);
  // The throwing class is asked once: no retry follows its failure.
  EXPECT_EQ(provider->asked["Win32_Processor"], 1);
}

struct RethrowCase {
  const char* name;
  TCollectionOptions options;
  std::function<void()> arrange;
  // When null, Collect must return normally and every step must run.
  const char* failingStep;  // the step whose failure Collect throws; null: none
};

TEST_F(CollectionTest, WithoutACallbackTheFirstFailureEndsTheCollectionAndIsThrown) {
  // Neither malformation should become an exception, under either program's options.
  const auto malformed = [this] {
    MalformedHive();
    MalformedMemoryArray();
  };
  const std::vector<RethrowCase> cases{
      {"desktop, the memory step's source throws", DesktopCollectionOptions,
       [this] { provider->installedMemoryThrows = true; }, "LoadMemoryList"},
      {"service, the memory step's source throws", ServiceCollectionOptions,
       [this] { provider->installedMemoryThrows = true; }, "LoadMemoryList"},
      {"desktop, a malformed uninstall entry and memory array", DesktopCollectionOptions, malformed, nullptr},
      {"service, a malformed uninstall entry and memory array", ServiceCollectionOptions, malformed, nullptr},
      {"desktop, nothing fails", DesktopCollectionOptions, nullptr, nullptr},
  };
  for (const RethrowCase& c : cases) {
    SCOPED_TRACE(c.name);
    Restart();
    if (c.arrange) c.arrange();
    TInventoryCollection collection(c.options);
    std::exception_ptr thrown;
    // With no callback, Collect itself ends the collection at the first failure and throws it.
    try {
      collection.Collect();
    } catch (...) {
      // Kept, so the message can be shown if the expectation below fails.
      thrown = std::current_exception();
    }
    // Something is thrown exactly when the case names a failing step.
    EXPECT_EQ(thrown != nullptr, c.failingStep != nullptr) << (thrown ? DescriptionOf(thrown) : "");
    // A failure stops the collection at that step's index; otherwise every step runs, up to size()
    // - 1.
    ExpectCollectedUpTo(c.failingStep ? IndexOf(Step(c.failingStep)) : CollectionSteps().size() - 1);
  }
}

TEST_F(CollectionTest, RunStepThrowsWhatItsSourceThrows) {
  provider->installedMemoryThrows = true;
  // Both programs' options must behave the same here.
  for (const TCollectionOptions& options : {DesktopCollectionOptions, ServiceCollectionOptions}) {
    TInventoryCollection collection(options);
    // Run alone, the step throws its source's runtime_error; no callback is involved.
    EXPECT_THROW(collection.RunStep(Step("LoadMemoryList")), std::runtime_error);
    // What the step got to before its failure goes into the snapshot all the same.
    const std::shared_ptr<const TInventorySnapshot> snapshot = collection.InventorySnapshot();
    // ASSERT before the dereference below.
    ASSERT_NE(snapshot, nullptr);
    // The memory step failed, yet the instances it had already read are in the snapshot.
    EXPECT_GT(snapshot->Categories[ciPhysicalMemory].InstanceCount, 0);
  }
}

// A malformed uninstall entry or memory-array value fails neither program's step: it is
// left out, the rest is kept, and each read says once what it left out and why.
TEST_F(CollectionTest, AMalformedEntryOrValueIsLeftOutAndToldOnceByEachRead) {
  for (const TCollectionOptions& options : {DesktopCollectionOptions, ServiceCollectionOptions}) {
    // KeepReadFailuresForTheSave is what tells the two option sets apart in the trace label.
    SCOPED_TRACE(options.KeepReadFailuresForTheSave ? "service" : "desktop");
    Restart();
    // Only log text written after this point is counted at 259, so earlier rounds and setup do not
    // add to the counts.
    const std::size_t logBefore = LogText().size();
    TInventoryCollection collection(options);
    collection.Collect();  // a first collection finds four sockets
    ASSERT_EQ(collection.Summary().PhysicalSlots, 4);
    MalformedHive();
    MalformedMemoryArray();
    // Both reads must absorb their malformed data without throwing.
    EXPECT_NO_THROW(collection.RunStep(Step("LoadInstalledSoftware")));
    EXPECT_NO_THROW(collection.RunStep(Step("LoadMemoryList")));
    const std::shared_ptr<const TInventorySnapshot> snapshot = collection.InventorySnapshot();
    ASSERT_NE(snapshot, nullptr);
    // Neither snapshot failure field is set, because nothing failed as a whole.
    EXPECT_EQ(snapshot->UninstallFailure, nullptr);
    EXPECT_EQ(snapshot->MemoryArrayFailure, nullptr);
    // Editor plus the malformed Broken key; the malformed key is kept, with kind None.
    ASSERT_EQ(snapshot->UninstallEntries.size(), 2u);
    EXPECT_EQ(snapshot->UninstallEntries[0].Entry.DisplayName, "Editor");
    EXPECT_EQ(snapshot->UninstallEntries[0].Kind, UninstallEntryKind::Software);
    EXPECT_EQ(snapshot->UninstallEntries[1].KeyName, "Broken");  // in neither list
    EXPECT_EQ(snapshot->UninstallEntries[1].Kind, UninstallEntryKind::None);
    EXPECT_EQ(snapshot->Summary.PhysicalSlots, 4);  // the value left out keeps the last one read
    EXPECT_TRUE(snapshot->Summary.MemoryArrayRead);
    const std::string log = LogText().substr(logBefore);
    // Each read logs its left-out message once. "Left out" appearing twice in total means no other
    // such line was written.
    EXPECT_EQ(Occurrences(log, HiveLeftOut), 1u) << log;
    EXPECT_EQ(Occurrences(log, MemoryArrayLeftOut), 1u) << log;
    EXPECT_EQ(Occurrences(log, "Left out"), 2u) << log;
  }
}

// ---------------------------------------------------------------------------------------
// The options.

struct ReadsCase {
  const char* name;
  TCollectionOptions options;
};

// Both programs gather everything they save or show: the day document is written from
// the snapshot alone.
TEST_F(CollectionTest, EachClassIsAskedOnceAndBothProgramsReadTheSoftwareDriversAndMemoryArray) {
  Hive(std::string(UninstallSection) + "Editor]\r\n\"DisplayName\"=\"Editor\"\r\n" + UninstallSection +
       "KB1]\r\n\"DisplayName\"=\"Security Update for Editor\"\r\n\"Publisher\"=\"Microsoft Corporation\"\r\n");
  // Kernel release and loaded-module files under the fake root feed the driver step.
  WriteFile(dir / "root/proc/sys/kernel/osrelease", "6.1.0-test\n");
  WriteFile(dir / "root/proc/modules", "e1000e 286720 0 - Live 0x0\n");
  const std::vector<ReadsCase> cases{
      {"desktop", DesktopCollectionOptions},
      {"service", ServiceCollectionOptions},
  };
  for (const ReadsCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Both programs collect from the same recording.
    UseSnapshot("desktop.xml");
    TInventoryCollection collection(c.options);
    collection.Collect();
    // Every Wmi-sourced category's class is expected exactly once, plus the memory-array class,
    // which no category owns.
    std::map<std::string, int> expected;
    for (const CategoryDefinition& definition : CategoryDefinitions) {
      if (definition.source == CategorySource::Wmi) expected[definition.RecordType] = 1;
    }
    expected["Win32_PhysicalMemoryArray"] = 1;
    // Whole-map equality: no class asked twice and no class beyond these.
    EXPECT_EQ(provider->asked, expected);
    EXPECT_TRUE(collection.Summary().MemoryArrayRead);
    EXPECT_EQ(collection.Summary().PhysicalSlots, 4);
    // 134217728 is the maximum capacity the recording gives for the memory array.
    EXPECT_EQ(collection.Summary().PhysicalMaxCapacity, 134217728);
    EXPECT_EQ(collection.InstalledSoftware().size(), 1u);
    EXPECT_EQ(collection.InstalledPacks().size(), 1u);
    EXPECT_EQ(collection.Drivers(), std::vector<std::string>{"e1000e"});
    // The snapshot holds what the steps gathered, and stays the same value until a step runs.
    const std::shared_ptr<const TInventorySnapshot> snapshot = collection.InventorySnapshot();
    ASSERT_NE(snapshot, nullptr);
    // Asking again without running a step returns the same pointer.
    EXPECT_EQ(snapshot, collection.InventorySnapshot());
    EXPECT_EQ(snapshot->Drivers, std::vector<std::string>{"e1000e"});
    ASSERT_EQ(snapshot->UninstallEntries.size(), 2u);
    EXPECT_EQ(snapshot->UninstallEntries[0].KeyName, "Editor");
    EXPECT_EQ(snapshot->UninstallEntries[1].Kind, UninstallEntryKind::Update);
    EXPECT_EQ(snapshot->Summary.PhysicalSlots, 4);
    // The snapshot's category data equals the global Categories table the steps filled.
    EXPECT_EQ(snapshot->Categories[ciDiskDrive].InstanceCount, Categories[ciDiskDrive].InstanceCount);
    EXPECT_EQ(snapshot->Categories[ciDiskDrive].Results, Categories[ciDiskDrive].Results);
    // Running any step publishes a new snapshot. The one already held keeps its drivers, so a
    // holder is unaffected by later steps.
    collection.RunStep(Step("LoadDrivers"));
    EXPECT_NE(collection.InventorySnapshot(), snapshot);
    EXPECT_EQ(snapshot->Drivers, std::vector<std::string>{"e1000e"});
  }
}

struct LimitCase {
  const char* name;
  TCollectionOptions options;
  int category;
  int answered;    // instances answered in place of the recording; -1: as recorded
  bool malformed;  // the answered instances cannot be read: the query fails after counting them
  int properties;  // -1: the query fails; 1: it gave properties; 0: none
  int storedCount;
};

TEST_F(CollectionTest, TheDesktopKeepsOneInstanceOfTheSingleViewCategoriesWhenTheQueryGaveProperties) {
  const TCollectionOptions desktop = DesktopCollectionOptions;
  const TCollectionOptions service = ServiceCollectionOptions;
  // The desktop keeps one instance of the operating system, BIOS, keyboard and baseboard when the
  // query gave properties; batteries and processors are not limited. A failed query keeps both of
  // its instances. The service never limits.
  const std::vector<LimitCase> cases{
      {"desktop, two systems", desktop, ciOperatingSystem, -1, false, 1, 1},
      {"desktop, two BIOSes", desktop, ciBIOS, -1, false, 1, 1},
      {"desktop, two keyboards", desktop, ciKeyboard, -1, false, 1, 1},
      {"desktop, two boards", desktop, ciBaseBoard, 2, false, 1, 1},
      {"desktop, one board", desktop, ciBaseBoard, -1, false, 1, 1},
      {"desktop, no keyboard", desktop, ciKeyboard, 0, false, 0, 0},
      {"desktop, two batteries: no limit", desktop, ciBattery, 2, false, 1, 2},
      {"desktop, two processors: no limit", desktop, ciProcessor, -1, false, 1, 2},
      {"desktop, a failed query after two systems", desktop, ciOperatingSystem, 2, true, -1, 2},
      {"service, two systems", service, ciOperatingSystem, -1, false, 1, 2},
      {"service, two BIOSes", service, ciBIOS, -1, false, 1, 2},
      {"service, two keyboards", service, ciKeyboard, -1, false, 1, 2},
      {"service, two boards", service, ciBaseBoard, 2, false, 1, 2},
  };
  for (const LimitCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The edge-case recording holds two instances of the limited classes, except for baseboards,
    // which the cases answer directly.
    UseSnapshot("edge_case.xml");
    // The category's class name is the key both the provider's answers and the planted instances
    // use.
    const char* className = CategoryDefinitions[static_cast<std::size_t>(c.category)].RecordType;
    if (c.answered >= 0) {
      auto& instances = provider->answers[className];
      for (int i = 0; i < c.answered; ++i) {
        // Empty instances stand for unreadable ones: the query counts them, then fails.
        instances.push_back(c.malformed ? wmi::WmiInstance{} : Instance(className));
      }
    }
    TInventoryCollection collection(c.options);
    collection.Collect();
    const TCategoryState& state = Categories[c.category];
    // Folds PropertyCount into -1, 0 or 1 so it can be compared with the case's properties field.
    EXPECT_EQ(state.PropertyCount < 0 ? -1 : state.PropertyCount > 0 ? 1 : 0, c.properties);
    EXPECT_EQ(state.InstanceCount, c.storedCount);
  }
}

// ---------------------------------------------------------------------------------------
// The software and driver steps, and a query again.

TEST_F(CollectionTest, TheSoftwareStepSortsUpdatesFromSoftwareAndLeavesOutAMalformedEntry) {
  WriteFile(dir / "root/var/lib/dpkg/status",
            "Package: bash\nStatus: install ok installed\nMaintainer: Shell Keeper <shell@example.org>\n"
            "Version: 5.2\n\n");
  // KB1 has an update's name and the publisher that puts it among the packs. KB2 has an update's
  // name but another publisher, so it stays software. NoName has no DisplayName and appears in
  // neither list.
  const std::string entries =
      std::string(UninstallSection) + "KB1]\r\n\"DisplayName\"=\"Security Update for Editor\"\r\n" +
      "\"Publisher\"=\"Microsoft Corporation\"\r\n\"DisplayVersion\"=\"1\"\r\n" + UninstallSection +
      "Editor]\r\n\"Publisher\"=\"Example Tools\"\r\n\"DisplayName\"=\"Editor\"\r\n" + UninstallSection +
      "NoName]\r\n\"DisplayVersion\"=\"9\"\r\n" + UninstallSection +
      "KB2]\r\n\"DisplayName\"=\"Security Update for Thing\"\r\n\"Publisher\"=\"Example Tools\"\r\n";
  // Renders each entry as key=name|version, so a missing version shows as a trailing bar.
  const auto keysAndTexts = [](const std::vector<TInstalledEntry>& list) {
    std::vector<std::string> texts;
    for (const TInstalledEntry& entry : list)
      texts.push_back(entry.KeyName + "=" + entry.DisplayName + "|" + entry.DisplayVersion);
    return texts;
  };
  TInventoryCollection collection(DesktopCollectionOptions);
  // Broken's DisplayName is a dword, not a string, and Late follows it in the hive.
  Hive(entries + UninstallSection + "Broken]\r\n\"DisplayName\"=dword:00000002\r\n" + UninstallSection +
       "Late]\r\n\"DisplayName\"=\"Late\"\r\n");
  EXPECT_NO_THROW(collection.RunStep(Step("LoadInstalledSoftware")));
  // Order is the package database first, then hive entries in file order, leaving out KB1 and
  // NoName.
  const std::vector<std::string> software{"bash=bash|5.2", "Editor=Editor|", "KB2=Security Update for Thing|"};
  std::vector<std::string> withLate = software;
  withLate.push_back("Late=Late|");  // the entry after the malformed one is listed too
  EXPECT_EQ(keysAndTexts(collection.InstalledSoftware()), withLate);
  EXPECT_THAT(keysAndTexts(collection.InstalledPacks()), ElementsAre("KB1=Security Update for Editor|1"));

  // The next read starts the lists again.
  Hive(entries);
  collection.RunStep(Step("LoadInstalledSoftware"));
  // Late no longer appears, so each read rebuilds both lists rather than appending to them.
  EXPECT_EQ(keysAndTexts(collection.InstalledSoftware()), software);
  EXPECT_THAT(keysAndTexts(collection.InstalledPacks()), ElementsAre("KB1=Security Update for Editor|1"));

  WriteFile(dir / "root/proc/sys/kernel/osrelease", "6.1.0-test\n");
  // A built-in module is listed by its path; the step must reduce it to the bare name ext4.
  WriteFile(dir / "root/lib/modules/6.1.0-test/modules.builtin", "kernel/fs/ext4/ext4.ko\n");
  WriteFile(dir / "root/proc/modules", "nvme 61440 2 - Live 0x0\nahci 49152 0 - Live 0x0\n");
  collection.RunStep(Step("LoadDrivers"));
  // Built-in and loaded modules are merged and sorted by name.
  EXPECT_THAT(collection.Drivers(), ElementsAre("ahci", "ext4", "nvme"));
}

TEST_F(CollectionTest, QueryAgainRereadsTheTableButNotTheSummary) {
  TInventoryCollection collection(DesktopCollectionOptions);
  collection.Collect();
  // The recording has three printers.
  ASSERT_EQ(Categories[ciPrinter].InstanceCount, 3);
  // A copy, compared against the live summary after the queries below.
  const TComputerSummary before = collection.Summary();

  provider->answers["Win32_Printer"] = {Instance("Win32_Printer", {{"Caption", std::string("Only printer")}})};
  // Reruns only the printer query against the new answer.
  collection.QueryAgain(ciPrinter);
  EXPECT_EQ(Categories[ciPrinter].InstanceCount, 1);
  EXPECT_GT(Categories[ciPrinter].PropertyCount, 0);

  // Memory and disks again, failing: their tables say so, the totals and labels do not move.
  provider->failing = {"Win32_PhysicalMemory", "Win32_DiskDrive", "Win32_LogicalDisk"};
  for (int category : {ciPhysicalMemory, ciDiskDrive, ciLogicalDisk}) {
    collection.QueryAgain(category);
    EXPECT_EQ(Categories[category].PropertyCount, -1);
  }
  const TComputerSummary& after = collection.Summary();
  // The totals keep the values from the first collection, because QueryAgain does not rebuild the
  // summary.
  EXPECT_EQ(after.Totals.PhysicalUsedSlots, before.Totals.PhysicalUsedSlots);
  EXPECT_EQ(after.Totals.PhysicalTotalMemory, before.Totals.PhysicalTotalMemory);
  EXPECT_EQ(after.Totals.HarddiskSpace, before.Totals.HarddiskSpace);
  EXPECT_EQ(after.Totals.HarddiskFreeSpace, before.Totals.HarddiskFreeSpace);
  // Still the single ask from Collect: QueryAgain does not reread the memory array.
  EXPECT_EQ(provider->asked["Win32_PhysicalMemoryArray"], 1);
}

// ---------------------------------------------------------------------------------------
// What the log and the server learn from a collection.

TEST_F(CollectionTest, CutCommandLinesAreToldOnceInEachCollection) {
  const std::string three = "[WARMING] 3 process command lines were longer than 32767 characters and were cut.";
  const std::string one = "[WARMING] 1 process command line was longer than 32767 characters and was cut.";
  TInventoryCollection collection(ServiceCollectionOptions);
  provider->commandLinesCut = 5;  // left by a query before the collection: not this one's
  // Every process query reports three cut command lines.
  provider->cutPerProcessQuery = 3;
  collection.Collect();
  // One cut line per collection, counting 3 rather than 8, so the five left before the collection
  // are not counted.
  EXPECT_EQ(Occurrences(LogText(), "process command line"), 1u) << LogText();
  EXPECT_EQ(Occurrences(LogText(), three), 1u) << LogText();
  collection.Collect();
  // The second collection logs its own line again.
  EXPECT_EQ(Occurrences(LogText(), three), 2u);
  provider->cutPerProcessQuery = 1;
  // A single step also logs its count, and a count of 1 uses the singular wording.
  collection.RunStep(Step("LoadRunningServices"));
  EXPECT_EQ(Occurrences(LogText(), one), 1u) << LogText();
  // With no cuts, nothing is logged, and the total stays at three lines.
  provider->cutPerProcessQuery = 0;
  collection.Collect();
  EXPECT_EQ(Occurrences(LogText(), "process command line"), 3u) << LogText();
}

// The address found when the settings were loaded (before the network came up, say) gives
// way to the one each collection finds, which the day document names too.
TEST_F(CollectionTest, TheAnswerRecordsAddressIsTheLastCollectionsOne) {
  // The address the settings hold before any collection.
  SharedSettings.SetHostIP("127.0.1.1");
  TInventoryCollection collection(ServiceCollectionOptions);
  // The identity step alone is enough to replace both the summary's address and the settings'
  // address.
  collection.RunStep(Step("LoadComputerIdentity"));
  EXPECT_EQ(collection.Summary().IPAddress, "10.0.0.9");
  EXPECT_EQ(SharedSettings.HostIP(), "10.0.0.9");
  // The machine moves; the next collection follows it.
  WriteFile(dir / "root/etc/hosts", "192.0.2.44 PC-1\n");
  collection.Collect();
  EXPECT_EQ(SharedSettings.HostIP(), "192.0.2.44");
  // A lookup that finds no address keeps the last one, as the document does.
  WriteFile(dir / "root/etc/hosts", "");
  collection.RunStep(Step("LoadComputerIdentity"));
  // With no address found, both the summary and the settings keep the address found last.
  EXPECT_EQ(collection.Summary().IPAddress, "192.0.2.44");
  EXPECT_EQ(SharedSettings.HostIP(), "192.0.2.44");
}

}  // namespace
}  // namespace tallyvane
