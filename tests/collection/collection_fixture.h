// Shared set-up of the collection tests: a recorded inventory behind a provider that counts
// what is asked of it and can be told to fail, throw or answer otherwise for single
// classes; the machine's identity, uninstall entries and driver list under a temporary
// root folder.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "core/collection/inventory_collection.h"
#include "platform/system_queries/system_queries.h"
#include "platform/wmi/snapshot_provider.h"
#include "platform/wmi/wmi.h"
#include "tests/core_base/core_fixture.h"

namespace tallyvane::test_support {

inline const std::string SnapshotFixtures = TALLYVANE_SNAPSHOT_FIXTURES;

class TScriptedProvider final : public wmi::WmiProvider {
 public:
  explicit TScriptedProvider(const std::string& snapshot) : recorded_(SnapshotFixtures + "/" + snapshot) {}

  bool Enumerate(const wmi::WmiClassSchema& schema, std::vector<wmi::WmiInstance>& instances) override {
    const std::string name(schema.ClassName);
    ++asked[name];
    if (throwing.contains(name)) throw std::runtime_error(name + " cannot be asked");
    if (failing.contains(name)) return false;
    if (name == "Win32_Process") commandLinesCut += cutPerProcessQuery;
    if (const auto found = answers.find(name); found != answers.end()) {
      instances.insert(instances.end(), found->second.begin(), found->second.end());
      return true;
    }
    return recorded_.Enumerate(schema, instances);
  }
  bool IsUsable() const { return recorded_.IsUsable(); }
  std::optional<std::int64_t> InstalledMemoryBytes() override {
    if (installedMemoryThrows) throw std::runtime_error("the installed memory cannot be told");
    return installedMemory;
  }
  std::uint64_t TakeCommandLinesCut() override { return std::exchange(commandLinesCut, 0); }

  std::map<std::string, int> asked;                              // class name -> enumerations
  std::set<std::string> failing;                                 // classes that cannot be enumerated
  std::set<std::string> throwing;                                // classes whose enumeration throws
  std::map<std::string, std::vector<wmi::WmiInstance>> answers;  // in place of the recording
  std::optional<std::int64_t> installedMemory;                   // what the machine has, when known
  bool installedMemoryThrows = false;                            // asking for it throws (the memory step fails)
  std::uint64_t cutPerProcessQuery = 0;                          // command lines each process query cuts
  std::uint64_t commandLinesCut = 0;                             // cut and not yet told

 private:
  wmi::SnapshotWmiProvider recorded_;
};

// One instance of a class with the given property values; the others are null.
inline wmi::WmiInstance Instance(const char* className, const std::map<std::string, wmi::WmiScalar>& values = {}) {
  const wmi::WmiClassSchema* schema = wmi::FindWmiClassSchema(className);
  if (schema == nullptr) throw std::logic_error(std::string("no schema for ") + className);
  wmi::WmiInstanceBuilder builder(*schema);
  for (const auto& [name, value] : values) builder.Set(name, wmi::WmiValue::Of(value));
  return builder.Take();
}

// The ten summary labels, in the report variables' order.
inline constexpr std::array<TReportLabel, std::size(ReportLabelVariables)> SummaryLabels = [] {
  std::array<TReportLabel, std::size(ReportLabelVariables)> labels{};
  for (std::size_t i = 0; i < labels.size(); ++i) labels[i] = ReportLabelVariables[i].Label;
  return labels;
}();

// What the ten summary labels read, in SummaryLabels order.
using LabelCaptions = std::array<std::string, std::size(SummaryLabels)>;

inline constexpr const char* UninstallSection =
    "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";

class CollectionTest : public CoreTest {
 protected:
  std::shared_ptr<TScriptedProvider> provider;

  void SetUp() override {
    CoreTest::SetUp();
    UseInstallFolder();
    // The machine's identity as the collection finds it under the test's root.
    WriteFile(dir / "root/proc/sys/kernel/hostname", "PC-1\n");
    WriteFile(dir / "root/etc/hosts", "10.0.0.9 PC-1\n");
    GetLoggedOnUserName(user);
    UseSnapshot("desktop.xml");
  }
  void TearDown() override {
    wmi::SetWmiProvider(nullptr);
    CoreTest::TearDown();
  }

  void UseSnapshot(const std::string& file) {
    provider = std::make_shared<TScriptedProvider>(file);
    ASSERT_TRUE(provider->IsUsable()) << file;
    wmi::SetWmiProvider(provider);
  }
  // A fresh provider over desktop.xml, no uninstall entries, and every category's table
  // marked as no query leaves it: a category that still holds the mark was not collected.
  void Restart() {
    UseSnapshot("desktop.xml");
    std::filesystem::remove(dir / "root/etc/marnox/registry.reg");
    Categories.Reset();
    for (int i = 0; i < CategoryCount; ++i) {
      Categories[i].PropertyCount = NotCollected;
      Categories[i].InstanceCount = NotCollected;
    }
  }
  static constexpr int NotCollected = 12345;
  // The classes of the steps up to CollectionSteps()[last] are collected; those after keep
  // the mark.
  static void ExpectCollectedUpTo(std::size_t last) {
    for (std::size_t i = 0; i < CollectionSteps().size(); ++i) {
      const TCollectionStep& step = CollectionSteps()[i];
      if (step.Kind != TCollectionStepKind::WmiClass) continue;
      EXPECT_EQ(Categories[step.Category].PropertyCount == NotCollected, i > last) << step.Name;
    }
  }
  // The local machine's hive: the uninstall sections given.
  void Hive(const std::string& sections) {
    WriteFile(dir / "root/etc/marnox/registry.reg", "Windows Registry Editor Version 5.00\r\n\r\n" + sections);
  }
  // A hive whose second entry holds a DisplayName that is no string: that entry is left out.
  void MalformedHive() {
    Hive(std::string(UninstallSection) + "Editor]\r\n\"DisplayName\"=\"Editor\"\r\n" + UninstallSection +
         "Broken]\r\n\"DisplayName\"=dword:00000002\r\n");
  }
  // A system memory array whose socket count and capacity are unknown: both are left out.
  void MalformedMemoryArray() {
    provider->answers["Win32_PhysicalMemoryArray"] = {
        Instance("Win32_PhysicalMemoryArray", {{"Use", std::int64_t{3}}})};
  }
  // The lines that tell what those two leave out.
  static constexpr const char* HiveLeftOut =
      "[WARMING] Left out of the inventory: the uninstall entry \"Broken\" (its DisplayName is a dword, not a text).";
  static constexpr const char* MemoryArrayLeftOut =
      "[WARMING] Left out of the inventory: the system memory array's MemoryDevices (\"NULL\" is not a whole number); "
      "the system memory array's MaxCapacity (\"NULL\" is not a whole number).";
  // Everything the daily logs of the install folder hold.
  std::string LogText() const {
    std::string text;
    const std::filesystem::path folder = std::filesystem::path(SharedSettings.AppPath()) / "log";
    if (!std::filesystem::is_directory(folder)) return text;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
      std::ifstream file(entry.path(), std::ios::binary);
      text.append(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    }
    return text;
  }
  // Every label's caption, in SummaryLabels order.
  static LabelCaptions CaptionsOf(const TInventoryCollection& collection) {
    LabelCaptions captions;
    for (std::size_t i = 0; i < captions.size(); ++i) captions[i] = collection.LabelCaption(SummaryLabels[i]);
    return captions;
  }

  std::string user;
};

}  // namespace tallyvane::test_support
