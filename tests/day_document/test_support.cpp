/*
 * Helpers shared by the day-document tests: whole-file reads and writes in binary mode, sorted
 * folder listings, a fixed local noon, one category's result table filled in place, xmllint run
 * over a written file, and a machine snapshot with chosen summary values. FillCategory writes into
 * the shared Categories table, and MachineSnapshot starts from ReadUncollectedInventory and then
 * replaces only four summary fields.
 */
#include "tests/day_document/test_support.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace tallyvane::test_support {

namespace fs = std::filesystem;

void WriteTextFile(const std::string& path, const std::string& text) {
  // Parent folders are made first; for a bare file name the parent path is empty, MakeFolders does
  // nothing and the file goes to the working folder.
  MakeFolders(fs::path(path).parent_path().string());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  if (!out) throw std::runtime_error("cannot write " + path);
}

std::string ReadTextFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  std::ostringstream buffer;
  buffer << in.rdbuf();
  return buffer.str();
}

bool FileExists(const std::string& path) { return fs::exists(path); }

std::vector<std::string> FolderEntries(const std::string& folder) {
  std::vector<std::string> names;
  // directory_iterator throws if the folder is missing and gives entries in no set order, hence
  // the sort; only bare names are kept.
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

void MakeFolders(const std::string& path) {
  if (!path.empty()) fs::create_directories(path);
}

SystemTime PinnedNoon() {
  std::tm parts{};
  parts.tm_year = 2024 - 1900;
  parts.tm_mon = 2;
  parts.tm_mday = 9;
  parts.tm_hour = 12;
  // tm_year counts from 1900 and tm_mon from zero; tm_isdst of -1 lets mktime decide daylight
  // saving, so the result is noon on the local clock.
  parts.tm_isdst = -1;
  return std::chrono::system_clock::from_time_t(std::mktime(&parts));
}

// Rebuilds the table from scratch: properties {Name, Size} with rows {a, 1} and {b, 2} give
// {Instance, Name, Size}, {1, a, 1}, {2, b, 2}, with both counts 2, leaving out the added column
// and header row.
void FillCategory(int index, const std::vector<std::string>& properties,
                  const std::vector<std::vector<std::string>>& rows) {
  TCategoryState& category = Categories[index];
  category.Results.clear();
  std::vector<std::string> header{"Instance"};
  header.insert(header.end(), properties.begin(), properties.end());
  category.Results.push_back(header);
  int number = 1;
  for (const auto& row : rows) {
    std::vector<std::string> cells{std::to_string(number++)};
    cells.insert(cells.end(), row.begin(), row.end());
    category.Results.push_back(cells);
  }
  category.PropertyCount = static_cast<int>(properties.size());
  category.InstanceCount = static_cast<int>(rows.size());
}

// The --noout and --nonet flags leave only diagnostics and no network fetches; stdout and stderr
// are appended to output, which is not cleared first.
int RunXmllint(const std::string& file, std::string& output) {
  int pipeFds[2];
  if (::pipe(pipeFds) != 0) throw std::runtime_error("pipe failed");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDERR_FILENO);
  posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
  std::string program = "xmllint";
  std::string noout = "--noout";
  std::string nonet = "--nonet";
  std::string path = file;
  char* argv[] = {program.data(), noout.data(), nonet.data(), path.data(), nullptr};
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, "xmllint", &actions, nullptr, argv, environ);
  // The parent's write end is closed on both paths; left open, the read loop below would never see
  // end of file after xmllint exits.
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipeFds[1]);
  if (spawned != 0) {
    ::close(pipeFds[0]);
    throw std::runtime_error("cannot start xmllint");
  }
  char buffer[4096];
  ssize_t n;
  while ((n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0) output.append(buffer, static_cast<std::size_t>(n));
  ::close(pipeFds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  // A child ended by a signal gives -1 instead of an exit status.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::shared_ptr<TInventorySnapshot> MachineSnapshot(const SummaryValues& values) {
  std::shared_ptr<TInventorySnapshot> snapshot = ReadUncollectedInventory();
  snapshot->Summary.ComputerName = values.ComputerName;
  snapshot->Summary.IPAddress = values.IPAddress;
  snapshot->Summary.CurrentUsername = values.CurrentUsername;
  snapshot->Summary.Totals = values.Totals;
  return snapshot;
}

}  // namespace tallyvane::test_support
