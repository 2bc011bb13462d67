// Writes the day document of a large inventory (1,000 processes, 5,000 packages, 6,000
// drivers) and, in the same run, the same bytes with one write and one rename, so the
// cost of building and serialising the document can be read against plain file I/O.
// Both paths flush the file to the disk before the rename.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/base/globals.h"
#include "core/day_document/day_document.h"
#include "foundation/categories.h"
#include "foundation/user_hooks.h"
#include "platform/registry/registry.h"
#include "platform/system_queries/system_queries.h"
#include "platform/wmi/wmi.h"

namespace fs = std::filesystem;
using namespace tallyvane;

namespace {

// The inventory sizes the fake machine and the process table are built to. Rounds is odd, so the
// median index 31 / 2 = 15 picks the exact middle of the sorted samples.
constexpr int Processes = 1000;
constexpr int Packages = 5000;
constexpr int Drivers = 6000;
constexpr int Rounds = 31;

// Creates any missing parent folders first, so callers can name deep paths under the fake root. No
// write error is reported.
void WriteFile(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// Reads the whole file as raw bytes, so the raw write path in main gets exactly what the save
// wrote.
std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream buffer;
  buffer << in.rdbuf();
  return buffer.str();
}

// Lays out the machine files under `root`, which main then names through TALLYVANE_SYSROOT. Each
// dpkg record ends with a blank line that separates it from the next. The registry file holds only
// its header line. The kernel release must match the lib/modules folder name.
void BuildMachine(const fs::path& root) {
  std::string status;
  for (int i = 0; i < Packages; ++i) {
    status += "Package: package-" + std::to_string(i) + "\nStatus: install ok installed\nPriority: optional\n"
              "Section: libs\nInstalled-Size: " + std::to_string(100 + i) + "\nMaintainer: Maintainer " +
              std::to_string(i % 97) + " <m" + std::to_string(i) + "@example.org>\nArchitecture: amd64\n"
              "Version: " + std::to_string(i % 13) + "." + std::to_string(i % 7) + "-" + std::to_string(i % 5) +
              "\nDescription: a package for the benchmark\n long text that dpkg keeps\n\n";
  }
  WriteFile(root / "var/lib/dpkg/status", status);
  WriteFile(root / "etc/marnox/registry.reg", "Windows Registry Editor Version 5.00\r\n\r\n");
  WriteFile(root / "proc/sys/kernel/osrelease", "6.1.0-bench\n");
  std::string builtin;
  for (int i = 0; i < Drivers; ++i) {
    // Every tenth module goes under kernel/fs and the rest under drivers/misc: i = 0 gives
    // kernel/fs/fs0.ko, i = 1 gives kernel/drivers/misc/driver1.ko, so 600 of the 6,000 lines are
    // file-system modules.
    builtin += (i % 10 == 0 ? "kernel/fs/fs" : "kernel/drivers/misc/driver") + std::to_string(i) + ".ko\n";
  }
  WriteFile(root / "lib/modules/6.1.0-bench/modules.builtin", builtin);
  // Empty, so no module is listed as loaded.
  WriteFile(root / "proc/modules", "");
}

// Fills the process category's result table. Row 0 is the header, whose first column is
// "Instance". The data rows are numbered 1 to Processes. The columns come from the Win32_Process
// schema, or are 45 placeholder names when the schema is not found.
void FillProcesses() {
  const wmi::WmiClassSchema* schema = wmi::FindWmiClassSchema("Win32_Process");
  std::vector<std::string> header{"Instance"};
  if (schema) {
    for (const auto& property : schema->Properties) header.emplace_back(property.Name);
  } else {
    for (int j = 0; j < 45; ++j) header.push_back("Property" + std::to_string(j));
  }
  T2DimStrArray& table = Categories[ciProcess].Results;
  table.assign(1, header);
  for (int i = 1; i <= Processes; ++i) {
    std::vector<std::string> row{std::to_string(i)};
    for (std::size_t j = 1; j < header.size(); ++j) {
      if (header[j] == "CommandLine") {
        // The command line holds < and &, characters that need escaping in markup.
        row.push_back("/usr/lib/program-" + std::to_string(i) + " --option=value --flag <input> & more");
      } else if (header[j] == "Name" || header[j] == "Caption" || header[j] == "Description") {
        row.push_back("program-" + std::to_string(i));
      } else {
        // Other cells are plain numbers: for example, i = 2 and j = 3 give 2 * 37 + 3 = 77.
        row.push_back(std::to_string(i * 37 + static_cast<int>(j)));
      }
    }
    table.push_back(std::move(row));
  }
  Categories[ciProcess].InstanceCount = Processes;
  // The property count excludes the Instance column, for example 46 - 1 = 45 with the placeholder
  // header.
  Categories[ciProcess].PropertyCount = static_cast<int>(header.size()) - 1;
}

// Sorts its own copy and takes index size / 2, which is the upper middle for an even count.
double MedianMs(std::vector<double> samples) {
  std::sort(samples.begin(), samples.end());
  return samples[samples.size() / 2];
}

template <typename F>
double Time(F&& body) {
  // Runs `body` once and returns the elapsed milliseconds on the steady clock.
  const auto start = std::chrono::steady_clock::now();
  body();
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// The two machine inputs a save reads anew, timed alone so the figures show where a
// save's time goes.
void WalkUninstallKey() {
  const registry::SnapshotScope snapshot;  // as the save walks it
  registry::TRegistry reg(registry::RootKey::LocalMachine);
  const std::string key = "\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall";
  // When the key is missing, the walk ends at once and its time is close to zero.
  if (!reg.OpenKeyReadOnly(key)) return;
  for (const std::string& name : reg.GetKeyNames()) {
    // Only the value names are read, and the list is dropped; the figure is the cost of opening
    // and listing the keys.
    if (reg.OpenKeyReadOnly(key + "\\" + name)) (void)reg.GetValueNames();
  }
}

void ReadDriverList() {
  std::vector<std::string> names, displayNames;
  // Kernel, file-system and recognizer drivers in every state; the two name lists are discarded.
  EnumerateServices("", ServiceKernelDriver | ServiceFileSystemDriver | ServiceRecognizerDriver, ServiceStateAll,
                    names, displayNames);
}

// One write call, then fsync, close and rename. A short write, a failed fsync or a failed rename
// returns false. The rename replaces `target` whole.
bool RawWriteAndRename(const std::string& bytes, const std::string& working, const std::string& target) {
  const int fd = ::open(working.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  const bool written = ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
  const bool synced = ::fsync(fd) == 0;
  ::close(fd);
  return written && synced && ::rename(working.c_str(), target.c_str()) == 0;
}

}  // namespace

int main() {
  std::string pattern = (fs::temp_directory_path() / "bench_day_document_XXXXXX").string();
  // mkdtemp replaces the XXXXXX in `pattern` in place, so `pattern` then names the created folder.
  if (!::mkdtemp(pattern.data())) return 1;
  const fs::path base = pattern;
  const fs::path root = base / "root";
  const fs::path docs = base / "docs";
  const fs::path app = base / "app";
  fs::create_directories(docs);
  fs::create_directories(app / "log");
  BuildMachine(root);
  ::setenv("TALLYVANE_SYSROOT", root.c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", (base / "config").c_str(), 1);

  SharedSettings.SetAppPath(app.string());
  // The trailing slash is kept in the backup path.
  SharedSettings.SetBackupFilePath(docs.string() + "/");
  CurrentProgramBuild = ProgramBuild::Service;
  for (int i = 0; i < CategoryCount; ++i) Categories[i].Record.Caption = CategoryDefinitions[static_cast<std::size_t>(i)].Caption;
  FillProcesses();
  wmi::SetWmiProvider(nullptr);  // no memory array: the query fails quietly
  int failures = 0;
  // Log messages go to stderr. Each request to end the program counts as a failure and makes the
  // exit status 1.
  Hooks().WriteLog = [&](const std::string& message, int) { std::fprintf(stderr, "%s\n", message.c_str()); };
  Hooks().RequestProgramEnd = [&] { ++failures; };

  SaveInventoryBackup();  // warm-up: page cache and the registry's parsed snapshot
  const std::string target = TodayBackupFileName();
  if (!BackupFileExists()) {
    std::fprintf(stderr, "the day document was not written\n");
    return 1;
  }
  // The warm-up's document, so the raw path writes the same bytes the save produces.
  const std::string bytes = ReadFile(target);

  std::vector<double> saves, raws, walks, drivers;
  // The four timings alternate within each round, so any drift over the run falls on all of them
  // alike.
  for (int round = 0; round < Rounds; ++round) {
    saves.push_back(Time([] { SaveInventoryBackup(); }));
    // Uses its own raw.tmp and raw.xml in the documents folder, leaving the day document alone.
    raws.push_back(Time([&] { RawWriteAndRename(bytes, (docs / "raw.tmp").string(), (docs / "raw.xml").string()); }));
    walks.push_back(Time(WalkUninstallKey));
    drivers.push_back(Time(ReadDriverList));
  }
  const double save = MedianMs(saves);
  const double raw = MedianMs(raws);
  std::printf("day document: %d processes, %d packages, %d drivers, %zu bytes\n", Processes, Packages, Drivers,
              bytes.size());
  std::printf("SaveInventoryBackup        median %8.2f ms over %d rounds\n", save, Rounds);
  std::printf("one write + fsync + rename median %8.2f ms over %d rounds\n", raw, Rounds);
  std::printf("  of which: uninstall key walk %.2f ms, driver list %.2f ms (read by the registry and\n"
              "  driver layers; the rest is building, serialising and writing the document)\n",
              MedianMs(walks), MedianMs(drivers));
  // For example, a save of 30 ms against a raw write of 12 ms gives 2.50, which is met.
  std::printf("ratio %.2f (target: at most 3.00) %s\n", save / raw, save <= 3.0 * raw ? "met" : "MISSED");
  // Subtracts the medians of the two input timings from the save's median. These come from
  // separate samples, so the result is an estimate.
  const double writer = save - MedianMs(walks) - MedianMs(drivers);
  std::printf("writer alone (save minus the two inputs) %.2f ms, ratio %.2f\n", writer, writer / raw);

  std::error_code ignored;
  // Cleanup errors are swallowed through the error code, so they cannot affect the exit status.
  fs::remove_all(base, ignored);
  return failures == 0 ? 0 : 1;
}
