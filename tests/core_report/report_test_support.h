// Shared set-up of the report tests: result tables filled directly, a prepared label
// source and a prepared registry/driver source.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/report/report_inventory.h"
#include "core/report/report_labels.h"
#include "foundation/categories.h"

namespace tallyvane::test_support {

class TPreparedLabels final : public TReportLabelSource {
 public:
  std::map<TReportLabel, std::string> captions;
  std::string LabelCaption(TReportLabel label) const override {
    const auto it = captions.find(label);
    return it == captions.end() ? std::string() : it->second;
  }
};

class TPreparedInventory final : public TReportInventorySource {
 public:
  std::vector<TUninstallEntry> entries;
  std::vector<std::string> drivers;
  bool failUninstall = false;
  mutable int uninstallReads = 0;
  mutable int driverReads = 0;
  std::vector<TUninstallEntry> ReadUninstallEntries() const override {
    ++uninstallReads;
    if (failUninstall) throw std::runtime_error("value is not a string");
    return entries;
  }
  std::vector<std::string> ReadDriverNames() const override {
    ++driverReads;
    return drivers;
  }
};

// Fills one result table: row 0 "Instance" and the property names, then one row per
// instance with its number in column 0; the counts follow the table.
inline void SetTable(int category, const std::vector<std::string>& properties,
                     const std::vector<std::vector<std::string>>& instances) {
  TCategoryState& state = Categories[category];
  state.Results.clear();
  std::vector<std::string> header{"Instance"};
  header.insert(header.end(), properties.begin(), properties.end());
  state.Results.push_back(header);
  int number = 1;
  for (const auto& values : instances) {
    std::vector<std::string> row{std::to_string(number++)};
    row.insert(row.end(), values.begin(), values.end());
    state.Results.push_back(row);
  }
  state.PropertyCount = static_cast<int>(properties.size());
  state.InstanceCount = static_cast<int>(instances.size());
}

// Category records as the settings loader leaves them, empty tables, both sources
// installed; everything undone at the end.
class ReportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Categories.Reset();
    for (int i = 0; i < CategoryCount; ++i) {
      Categories[i].Record.Caption = CategoryDefinitions[static_cast<std::size_t>(i)].Caption;
      Categories[i].Record.Key = CategoryDefinitions[static_cast<std::size_t>(i)].Key;
      Categories[i].Record.Show = CategoryDefinitions[static_cast<std::size_t>(i)].defaultShow;
    }
    SetReportLabelSource(&labels);
    SetReportInventorySource(&inventory);
  }
  void TearDown() override {
    SetReportLabelSource(nullptr);
    SetReportInventorySource(nullptr);
    Categories.Reset();
  }
  TPreparedLabels labels;
  TPreparedInventory inventory;
};

}  // namespace tallyvane::test_support
