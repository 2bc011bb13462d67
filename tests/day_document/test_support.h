// Shared set-up of the day-document tests: a temporary machine (registry hive, package
// database, driver list), a temporary install folder for the log, a pinned clock, and
// recorders for the user hooks.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "core/day_document/day_document.h"
#include "foundation/categories.h"
#include "foundation/date_format.h"
#include "foundation/user_hooks.h"
#include "tests/support/temp_folder.h"

namespace tallyvane::test_support {

void WriteTextFile(const std::string& path, const std::string& text);
std::string ReadTextFile(const std::string& path);
bool FileExists(const std::string& path);
// Names of the entries of a folder, sorted.
std::vector<std::string> FolderEntries(const std::string& folder);
void MakeFolders(const std::string& path);

// 2024-03-09 12:00 local time.
SystemTime PinnedNoon();
inline constexpr const char* PinnedDate = "2024-03-09";

// Result tables with the given header (row 0 gets "Instance" in front) and rows.
void FillCategory(int index, const std::vector<std::string>& properties,
                  const std::vector<std::vector<std::string>>& rows);

// The computer summary values a test gives the document.
struct SummaryValues {
  std::string ComputerName;
  std::string IPAddress;
  std::string CurrentUsername;
  TInventoryTotals Totals;
};

// The snapshot of the test's machine as it stands (ReadUncollectedInventory: the result
// tables as the test filled them, the uninstall entries, driver list and memory array of
// the machine) with `values` as its summary.
std::shared_ptr<TInventorySnapshot> MachineSnapshot(const SummaryValues& values);

struct HookRecord {
  std::vector<std::pair<MessageBoxKind, std::string>> boxes;
  int endRequests = 0;
};

// Runs a program "xmllint --noout <file>"; its exit status and what it printed.
int RunXmllint(const std::string& file, std::string& output);

}  // namespace tallyvane::test_support
