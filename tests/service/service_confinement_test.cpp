// The agent under the limits of its systemd unit keeps the inventory whole. Without
// systemd (the tests run where it is not the init), the unit's limits are reproduced:
// setpriv gives the capability bounding set and no-new-privileges, tallyvane_confine a
// mount namespace where every mount is read-only but the folders of ReadWritePaths, with
// a private /tmp, a private /dev (the pseudo devices and /dev/disk read-only), the umask
// and the socket families. Every one of these is read from the unit's text, so that the
// test follows the unit. The real TallyvaneService then inventories this machine twice
// at the same time, as root, unconfined and confined, and the two day documents must
// agree element by element, but for the few values that change from one moment to the
// next.
//
// Not reproduced: the system-call filter, MemoryDenyWriteExecute, LockPersonality and the
// namespace and realtime restrictions (seccomp and prctl switches that take nothing the
// inventory reads); the kernel-tunable, kernel-log and cgroup protections are covered by
// the read-only mounts.
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "platform/linux/storage.h"
#include "platform/scm/scm.h"
#include "service/service_module.h"
#include "tests/scm/unit_file_reader.h"
#include "tests/service/private_namespace.h"
#include "tests/service/service_process.h"
#include "tests/support/sanitizer_suppressions.h"
#include "tests/support/temp_folder.h"

namespace tallyvane::test_support {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using tallyvane::test_support::ReadUnitDirectives;
using tallyvane::test_support::TUnitDirective;
using tallyvane::test_support::UnitValues;
using tallyvane::test_support::UnitWords;

// A program on PATH, or "".
std::string FindProgram(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::stringstream folders(path ? path : "/usr/bin:/bin");
  for (std::string folder; std::getline(folders, folder, ':');) {
    const std::string candidate = folder + "/" + name;
    if (!folder.empty() && ::access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return {};
}

// How a command is run under the unit's limits: the confinement helper with its options,
// then setpriv with its own, then the command.
struct TUnitLimits {
  std::vector<std::string> Helper;     // tallyvane_confine and its options, up to "--"
  std::vector<std::string> Setpriv;    // setpriv and its options, up to "--"
  std::set<std::string> Capabilities;  // setpriv's names: "sys_ptrace"
  std::vector<std::string> Wrapper() const {
    std::vector<std::string> words = Helper;
    words.insert(words.end(), Setpriv.begin(), Setpriv.end());
    return words;
  }
};

// The one value of a [Service] directive, or nullopt when it is missing or repeated.
std::optional<std::string> ServiceValue(const std::vector<TUnitDirective>& unit, const std::string& key) {
  const auto values = UnitValues(unit, "Service", key);
  if (values.size() != 1) return std::nullopt;
  return values[0];
}

// The unit's limits as the helper's and setpriv's options. Folders the run needs that lie
// under /tmp (the test's own files; the package's never do) are kept in the private /tmp.
::testing::AssertionResult LimitsOfUnit(const std::string& unitText, const std::string& setpriv,
                                        const std::vector<std::string>& keepInTmp, TUnitLimits& limits) {
  const auto unit = ReadUnitDirectives(unitText);
  // The helper reproduces these settings as they are; another value would need another
  // reproduction.
  const std::pair<const char*, const char*> fixed[] = {
      {"NoNewPrivileges", "yes"}, {"ProtectSystem", "strict"}, {"ProtectHome", "read-only"},
      {"PrivateTmp", "yes"},      {"PrivateDevices", "yes"},
  };
  for (const auto& [key, value] : fixed) {
    if (ServiceValue(unit, key) != std::optional<std::string>(value)) {
      return ::testing::AssertionFailure() << "the unit has no " << key << "=" << value << "\n" << unitText;
    }
  }
  limits.Helper = {TALLYVANE_CONFINE_BINARY, "--private-tmp", "--private-dev"};
  for (const std::string& folder : keepInTmp) limits.Helper.insert(limits.Helper.end(), {"--keep-in-tmp", folder});
  const auto paths = [&](const char* key, const char* option) -> ::testing::AssertionResult {
    for (const std::string& value : UnitValues(unit, "Service", key)) {
      const auto words = UnitWords(value);
      if (!words) return ::testing::AssertionFailure() << key << "=" << value << " cannot be read";
      for (std::string word : *words) {
        const bool optional = !word.empty() && word[0] == '-';
        if (optional) word.erase(0, 1);
        struct stat info{};
        if (optional && ::stat(word.c_str(), &info) != 0) continue;  // "-": left out when missing
        limits.Helper.insert(limits.Helper.end(), {option, word});
      }
    }
    return ::testing::AssertionSuccess();
  };
  if (auto read = paths("ReadWritePaths", "--writable"); !read) return read;
  if (auto read = paths("BindReadOnlyPaths", "--read-only"); !read) return read;
  if (const auto mask = ServiceValue(unit, "UMask")) limits.Helper.insert(limits.Helper.end(), {"--umask", *mask});
  if (const auto families = ServiceValue(unit, "RestrictAddressFamilies")) {
    std::string list;
    for (const std::string& family : UnitWords(*families).value_or(std::vector<std::string>{})) {
      list += (list.empty() ? "" : ",") + family;
    }
    limits.Helper.insert(limits.Helper.end(), {"--socket-families", list});
  }
  if (const auto folder = ServiceValue(unit, "WorkingDirectory")) {
    std::string plain;  // "%%" is one "%"
    for (std::size_t i = 0; i < folder->size(); ++i) {
      plain += (*folder)[i];
      if ((*folder)[i] == '%') ++i;
    }
    limits.Helper.insert(limits.Helper.end(), {"--chdir", plain});
  }
  limits.Helper.push_back("--");

  const auto capabilities = ServiceValue(unit, "CapabilityBoundingSet");
  if (!capabilities) return ::testing::AssertionFailure() << "the unit has no CapabilityBoundingSet\n" << unitText;
  std::string bounding = "-all";
  for (const std::string& name : UnitWords(*capabilities).value_or(std::vector<std::string>{})) {
    if (name.rfind("CAP_", 0) != 0) return ::testing::AssertionFailure() << "not a capability: " << name;
    std::string lower = name.substr(4);
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    limits.Capabilities.insert(lower);
    bounding += ",+" + lower;
  }
  limits.Setpriv = {setpriv, "--no-new-privs", "--bounding-set", bounding, "--inh-caps=-all", "--"};
  return ::testing::AssertionSuccess();
}

// The volume label that /dev/disk/by-label gives the root file system's device for both
// runs when this machine has no labels at all, so that the confined run shows it keeps
// them: /dev is overlaid in the test's own mount namespace, never changed. "" when the
// machine has labels of its own or the root is not on a block device (nothing to add).
constexpr const char* FixtureLabel = "TVCONFINED";

std::string GiveTheRootDeviceALabel(const fs::path& scratch, std::string& why) {
  if (fs::exists("/dev/disk/by-label")) return {};
  std::ifstream table("/proc/self/mountinfo");
  std::stringstream text;
  text << table.rdbuf();
  std::string device;
  for (const auto& mount : machine::ParseMountInfo(text.str())) {
    if (mount.MountPoint == "/") device = mount.Source;
  }
  if (device.rfind("/dev/", 0) != 0 || !fs::exists("/sys/class/block/" + device.substr(5))) {
    why = "the root file system is not on a block device (" + device + ")";
    return {};
  }
  if (std::string failure = EnterPrivateMounts(); !failure.empty()) {
    why = failure;
    return {};
  }
  fs::create_directories(scratch);
  if (::mount("tmpfs", scratch.c_str(), "tmpfs", 0, "mode=0700") != 0) {
    why = std::string("no tmpfs for the overlay: ") + std::strerror(errno);
    return {};
  }
  fs::create_directories(scratch / "upper");
  fs::create_directories(scratch / "work");
  const std::string options =
      "lowerdir=/dev,upperdir=" + (scratch / "upper").string() + ",workdir=" + (scratch / "work").string();
  if (::mount("overlay", "/dev", "overlay", 0, options.c_str()) != 0) {
    why = std::string("no overlay on /dev: ") + std::strerror(errno);
    return {};
  }
  fs::create_directories("/dev/disk/by-label");
  fs::create_symlink("../../" + device.substr(5), fs::path("/dev/disk/by-label") / FixtureLabel);
  return FixtureLabel;
}

// Values that differ between two collections a moment apart, whoever takes them: only
// whether they are there is compared (a value that only one run has is a fault).
bool IsVolatile(const std::string& element, const std::string& property) {
  static const std::set<std::pair<std::string, std::string>> volatileValues = {
      // Free memory and disk space move with every program that runs or writes, the two
      // runs' documents among them; the local time is the collection's own moment.
      {"Computer", "Harddisk_Freespace"},
      {"Window_OS", "FreePhysicalMemory"},
      {"Window_OS", "FreeVirtualMemory"},
      {"Window_OS", "FreeSpaceInPagingFiles"},
      {"Window_OS", "LocalDateTime"},
      {"Logical_Disk", "FreeSpace"},
      // Processes come and go (the two agents see each other).
      {"Window_OS", "NumberOfProcesses"},
      // The processor's load and its clock under frequency scaling.
      {"CPU", "LoadPercentage"},
      {"CPU", "CurrentClockSpeed"},
      // A battery charges or runs down.
      {"Battery", "BatteryStatus"},
      {"Battery", "EstimatedChargeRemaining"},
      {"Battery", "EstimatedRunTime"},
      {"Battery", "TimeToFullCharge"},
      {"Portable_Battery", "EstimatedChargeRemaining"},
      {"Portable_Battery", "EstimatedRunTime"},
  };
  return volatileValues.count({element, property}) > 0;
}

// A process's counters, which run on between the two collections, and its parent (a
// process whose parent ended is given to another). Its identity is checked apart.
bool IsVolatileProcessValue(const std::string& property) {
  static const std::set<std::string> counters = {
      "HandleCount",        "KernelModeTime",    "UserModeTime",        "PageFaults",
      "PageFileUsage",      "PeakVirtualSize",   "PeakWorkingSetSize",  "PrivatePageCount",
      "ReadOperationCount", "ReadTransferCount", "WriteOperationCount", "WriteTransferCount",
      "ThreadCount",        "VirtualSize",       "WorkingSetSize",      "ParentProcessId",
  };
  return counters.count(property) > 0;
}

// What identifies one process across the two collections: its number, its start, its
// name and its command line (a process that ran another program in between, or that a
// new one took the number of, is another process).
const char* const ProcessIdentity[] = {"ProcessId", "CreationDate", "Name", "CommandLine"};

constexpr const char* ProcessElement = "Running_Services";

bool IsNullValue(const std::string& text) { return text.empty() || text == "NULL"; }

// The differences between one element of each document, child by child.
void CompareElements(const pugi::xml_node& a, const pugi::xml_node& b, const std::string& where,
                     bool (*isVolatile)(const std::string& element, const std::string& property),
                     std::vector<std::string>& differences) {
  const std::string element = a.name();
  pugi::xml_node x = a.first_child();
  pugi::xml_node y = b.first_child();
  for (; x && y; x = x.next_sibling(), y = y.next_sibling()) {
    const std::string property = x.name();
    if (property != y.name()) {
      differences.push_back(where + ": " + property + " against " + y.name());
      return;
    }
    const std::string unconfined = x.text().get();
    const std::string confined = y.text().get();
    const bool same =
        isVolatile(element, property) ? IsNullValue(unconfined) == IsNullValue(confined) : unconfined == confined;
    if (!same) differences.push_back(where + "/" + property + ": \"" + unconfined + "\" against \"" + confined + "\"");
  }
  if (x || y) differences.push_back(where + ": a different number of values");
}

struct TComparison {
  std::vector<std::string> Differences;
  std::set<long> ProcessesCompared;  // by number
};

// Processes are compared when they ran before and after both collections (`steady`): one
// that began or ended meanwhile may have been read by one run while it was still whole and
// by the other while it was going, which no confinement explains.
TComparison CompareDocuments(const pugi::xml_document& unconfined, const pugi::xml_document& confined,
                             const std::set<long>& steady) {
  TComparison result;
  const auto elements = [](const pugi::xml_document& document) {
    std::vector<pugi::xml_node> nodes;
    std::map<long, pugi::xml_node> processes;
    for (pugi::xml_node node : document.child("config").children()) {
      if (std::string(node.name()) == ProcessElement) processes[node.child("ProcessId").text().as_llong(-1)] = node;
      else nodes.push_back(node);
    }
    return std::make_pair(nodes, processes);
  };
  const auto [a, aProcesses] = elements(unconfined);
  const auto [b, bProcesses] = elements(confined);
  const auto plainVolatile = [](const std::string& element, const std::string& property) {
    return IsVolatile(element, property);
  };
  for (std::size_t i = 0; i < std::max(a.size(), b.size()); ++i) {
    if (i >= a.size() || i >= b.size()) {
      const pugi::xml_node& extra = i < a.size() ? a[i] : b[i];
      result.Differences.push_back(std::string(i < a.size() ? "only unconfined: " : "only confined: ") + extra.name() +
                                   " no=" + extra.attribute("no").value());
      continue;
    }
    const std::string where = std::string(a[i].name()) + " no=" + a[i].attribute("no").value();
    if (std::string(a[i].name()) != b[i].name() ||
        std::string(a[i].attribute("no").value()) != b[i].attribute("no").value()) {
      result.Differences.push_back(where + " against " + b[i].name() + " no=" + b[i].attribute("no").value());
      continue;
    }
    CompareElements(a[i], b[i], where, plainVolatile, result.Differences);
  }
  const auto processVolatile = [](const std::string&, const std::string& property) {
    return IsVolatileProcessValue(property);
  };
  for (const auto& [pid, x] : aProcesses) {
    const auto found = bProcesses.find(pid);
    if (found == bProcesses.end() || !steady.count(pid)) continue;
    const pugi::xml_node y = found->second;
    const bool same = std::all_of(std::begin(ProcessIdentity), std::end(ProcessIdentity), [&](const char* key) {
      return std::string(x.child(key).text().get()) == y.child(key).text().get();
    });
    if (!same) continue;
    result.ProcessesCompared.insert(pid);
    CompareElements(x, y, std::string(ProcessElement) + " pid " + std::to_string(pid), processVolatile,
                    result.Differences);
  }
  return result;
}

// The log's messages without their time stamps.
std::vector<std::string> LogMessages(const std::string& log) {
  std::vector<std::string> messages;
  std::stringstream lines(log);
  for (std::string line; std::getline(lines, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    messages.push_back(line.size() > 20 ? line.substr(20) : line);  // "yyyy-MM-dd HH:mm:ss "
  }
  return messages;
}

// The one day document of a report folder ("" when there is not exactly one).
fs::path DayDocumentIn(const fs::path& folder) {
  std::vector<fs::path> documents;
  for (const auto& entry : fs::directory_iterator(folder)) {
    if (entry.path().extension() == ".xml") documents.push_back(entry.path());
  }
  return documents.size() == 1 ? documents[0] : fs::path();
}

class ServiceConfinementTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) {
      GTEST_SKIP() << "the agent runs as root under its unit, and its mount namespace needs root";
    }
    setpriv_ = FindProgram("setpriv");
    if (setpriv_.empty()) GTEST_SKIP() << "setpriv (util-linux) is not installed";
  }

  // The environment of a run on the machine itself: the folder's registered install
  // folder, no fixture root and no snapshot.
  static std::map<std::string, std::string> MachineEnvironment(const TInstallFolder& folder) {
    auto environment = folder.Environment();
    environment.erase("TALLYVANE_SYSROOT");
    environment.erase("TALLYVANE_WMI_SNAPSHOT");
    return environment;
  }

  static void WriteSettings(const TInstallFolder& folder) {
    std::ofstream(folder.IniFile(), std::ios::binary)
        << "[System]\r\nAutoSaveConfig=1\r\nrunAsWinService=1\r\n\r\n[Server]\r\nServerEnable=0\r\n";
  }

  // The unit /INSTALL would write for the program in `folder`'s bin/, and its limits.
  ::testing::AssertionResult Limits(const TInstallFolder& folder, TUnitLimits& limits) const {
    const auto text = scm::UnitFileText(service::ServiceDisplayName, (folder.Install() / "bin/TallyvaneService"));
    if (!text) return ::testing::AssertionFailure() << "no unit for " << folder.Install();
    // The test's folder and, should the build tree lie there, the program's.
    std::vector<std::string> keep;
    for (const fs::path& needed : {folder.Root(), fs::path(TALLYVANE_SERVICE_BINARY).parent_path()}) {
      for (const char* tmp : {"/tmp/", "/var/tmp/"}) {
        if (needed.string().rfind(tmp, 0) == 0) keep.push_back(needed.string());
      }
    }
    return LimitsOfUnit(*text, setpriv_, keep, limits);
  }

  std::string setpriv_;
};

// The top folder names under /tmp of the given folders: what the private /tmp shows.
std::set<std::string> TopNamesInTmp(const std::vector<std::string>& folders) {
  std::set<std::string> names;
  for (const std::string& folder : folders) {
    if (folder.rfind("/tmp/", 0) == 0) names.insert(folder.substr(5, folder.find('/', 5) - 5));
  }
  return names;
}

std::set<std::string> Words(const std::string& text) {
  std::set<std::string> words;
  std::stringstream in(text);
  for (std::string word; in >> word;) words.insert(word);
  return words;
}

// The reproduction itself holds: under the limits a program finds the bounding set of the
// unit, no new privileges and its umask, can write the unit's folders and nothing else
// (not the test's own folder, not the build tree), and sees a private /tmp and a /dev of
// pseudo devices only.
TEST_F(ServiceConfinementTest, TheReproducedLimitsHold) {
  TInstallFolder folder;
  TUnitLimits limits;
  ASSERT_TRUE(Limits(folder, limits));
  const fs::path outside = fs::path(TALLYVANE_SERVICE_BINARY).parent_path() / "confinement-probe";
  const std::string privateFile = "/tmp/" + folder.Root().filename().string() + ".probe";
  const fs::path output = folder.Log() / "probe.txt";
  // setpriv -d shows the bounding set and no_new_privs; each file then written or not.
  const std::string script =
      "\"$0\" -d; grep -E '^Umask:' /proc/self/status;"
      "for f in \"$1/outside\" \"$2\" \"$3/probe\" \"$4/probe\" \"$5\"; do"
      "  if (true > \"$f\") 2>/dev/null; then echo \"write $f yes\"; else echo \"write $f no\"; fi; done;"
      "echo \"dev: $(ls /dev | tr '\\n' ' ')\"; echo \"tmp: $(ls -A /tmp | tr '\\n' ' ')\"";
  TStartOptions options;
  options.Wrapper = limits.Wrapper();
  // The service's path, which TServiceProcess puts after these words, is one more
  // argument the shell leaves alone.
  options.Wrapper.insert(
      options.Wrapper.end(),
      {"/bin/sh", "-c", "{ " + script + "; } > '" + output.string() + "' 2>&1", setpriv_, folder.Root().string(),
       outside.string(), folder.Log().string(), folder.Report().string(), privateFile});
  TServiceProcess probe({}, MachineEnvironment(folder), folder.Root() / "stderr.txt", options);
  const int status = probe.Wait(60s);
  const std::string errors = ReadWholeFile(folder.Root() / "stderr.txt");
  if (status == 125 && errors.find("no mount namespace") != std::string::npos) GTEST_SKIP() << errors;
  ASSERT_EQ(status, 0) << errors << ReadWholeFile(output);
  std::error_code ignored;
  const bool wroteOutside = fs::remove(outside, ignored);
  EXPECT_FALSE(wroteOutside) << outside;

  std::map<std::string, std::string> seen;
  std::stringstream lines(ReadWholeFile(output));
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("write ", 0) == 0) {
      seen[line.substr(0, line.rfind(' '))] = line.substr(line.rfind(' ') + 1);
    } else if (const auto colon = line.find(':'); colon != std::string::npos) {
      const auto value = line.find_first_not_of(" \t", colon + 1);
      seen[line.substr(0, colon)] = value == std::string::npos ? "" : line.substr(value);
    }
  }
  std::string bounding;
  for (const std::string& name : limits.Capabilities) bounding += (bounding.empty() ? "" : ",") + name;
  EXPECT_EQ(seen["Capability bounding set"], bounding);
  EXPECT_EQ(seen["no_new_privs"], "1");
  EXPECT_EQ(seen["Umask"], "0027");
  EXPECT_EQ(seen["write " + folder.Root().string() + "/outside"], "no");
  EXPECT_EQ(seen["write " + outside.string()], "no");
  EXPECT_EQ(seen["write " + folder.Log().string() + "/probe"], "yes");
  EXPECT_EQ(seen["write " + folder.Report().string() + "/probe"], "yes");
  EXPECT_TRUE(fs::exists(folder.Report() / "probe"));
  // A /tmp of its own: written there, not here, and it shows only what the run needs.
  EXPECT_EQ(seen["write " + privateFile], "yes");
  EXPECT_FALSE(fs::exists(privateFile));
  std::vector<std::string> keptFolders;
  for (std::size_t i = 0; i + 1 < limits.Helper.size(); ++i) {
    if (limits.Helper[i] == "--keep-in-tmp") keptFolders.push_back(limits.Helper[i + 1]);
  }
  std::set<std::string> tmp = TopNamesInTmp(keptFolders);
  tmp.insert(fs::path(privateFile).filename().string());
  EXPECT_EQ(Words(seen["tmp"]), tmp);
  // The pseudo devices, the links to a process's descriptors and the host's pts, shm and
  // disk folders (when it has them); no device of the machine.
  std::set<std::string> dev = {"null", "zero",  "full",   "random", "urandom", "tty",
                               "fd",   "stdin", "stdout", "stderr", "ptmx"};
  for (const char* host : {"pts", "shm", "disk"}) {
    if (fs::exists(std::string("/dev/") + host)) dev.insert(host);
  }
  EXPECT_EQ(Words(seen["dev"]), dev);
}

// The pids of this moment, each with its start time (in clock ticks since the boot).
std::map<long, std::string> RunningProcesses() {
  std::map<long, std::string> processes;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    if (name.empty() || !std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; })) continue;
    const std::string stat = ReadWholeFile(entry.path() / "stat");
    const auto end = stat.rfind(')');
    if (end == std::string::npos) continue;
    std::stringstream fields(stat.substr(end + 2));
    std::string field;
    for (int i = 3; i <= 22 && fields >> field; ++i) {
    }  // the 22nd field: the start time
    processes[std::stol(name)] = field;
  }
  return processes;
}

// This machine inventoried by the real agent at the same time unconfined and under the
// unit's limits: the two day documents agree but for the values that change from one
// moment to the next; every process that ran through both collections is in both, and
// the values that need the unit's capabilities are there (the program file of a process
// that holds every capability, this test's own, needs CAP_SYS_PTRACE; the counters of
// another user's process need CAP_DAC_READ_SEARCH); the volume label
// stays (/dev/disk bound into the private /dev); both logs say the same.
TEST_F(ServiceConfinementTest, TheInventoryIsWholeUnderTheUnitsLimits) {
  TInstallFolder unconfined;
  TInstallFolder confined;
  tallyvane::test_support::TempFolder scratch;
  std::string why;
  const std::string label = GiveTheRootDeviceALabel(fs::path(scratch.Path()) / "dev-layer", why);
  if (!why.empty()) std::cout << "[   NOTE   ] no volume label to follow: " << why << std::endl;
  TUnitLimits limits;
  ASSERT_TRUE(Limits(confined, limits));
  WriteSettings(unconfined);
  WriteSettings(confined);

  // A process of another user, as desktops and daemons of their own run: its /proc files
  // are that user's, which reading takes more than root's uid.
  const passwd* nobody = ::getpwnam("nobody");
  ASSERT_NE(nobody, nullptr) << "no \"nobody\" user to run a process as";
  const pid_t other = ::fork();
  ASSERT_GE(other, 0);
  if (other == 0) {
    if (::setgroups(0, nullptr) != 0 || ::setgid(nobody->pw_gid) != 0 || ::setuid(nobody->pw_uid) != 0) ::_exit(127);
    ::execl("/bin/sleep", "sleep", "600", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  struct TReap {
    pid_t pid;
    ~TReap() {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
  } reapOther{other};
  // Running the program, no longer the test's copy.
  ASSERT_TRUE(
      WaitUntil([&] { return ReadWholeFile("/proc/" + std::to_string(other) + "/comm") == "sleep\n"; }, 10s));
  const std::map<long, std::string> before = RunningProcesses();
  TStartOptions plainOptions;
  plainOptions.WorkingFolder = unconfined.Install() / "bin";
  TStartOptions confinedOptions;
  confinedOptions.Wrapper = limits.Wrapper();
  TServiceProcess plain({}, MachineEnvironment(unconfined), unconfined.Root() / "stderr.txt", plainOptions);
  // The sanitizer's suppression files lie in the source tree, which the private /tmp
  // hides when the tree is a checkout under /tmp: the confined run reads copies in its
  // own folder, which it sees.
  auto confinedEnvironment = MachineEnvironment(confined);
  test_support::CopySuppressionFiles(confinedEnvironment, confined.Root());
  TServiceProcess sandboxed({}, confinedEnvironment, confined.Root() / "stderr.txt", confinedOptions);
  const auto stderrOf = [](const TInstallFolder& folder) { return ReadWholeFile(folder.Root() / "stderr.txt"); };
  const auto started = [](const TInstallFolder& folder) {
    return folder.LogText().find("[INFO] Application starts.") != std::string::npos;
  };
  // The document is saved before the start line (AutoSaveConfig). Either run says on
  // standard error why it could not start.
  ASSERT_TRUE(WaitUntil(
      [&] {
        return (started(unconfined) && started(confined)) || !stderrOf(unconfined).empty() ||
               !stderrOf(confined).empty();
      },
      100s));
  ASSERT_TRUE(started(unconfined) && started(confined)) << "unconfined:\n"
                                                        << unconfined.LogText() << stderrOf(unconfined) << "confined:\n"
                                                        << confined.LogText() << stderrOf(confined);
  plain.Signal(SIGTERM);
  sandboxed.Signal(SIGTERM);
  EXPECT_EQ(plain.Wait(30s), 0) << stderrOf(unconfined);
  EXPECT_EQ(sandboxed.Wait(30s), 0) << stderrOf(confined);
  const std::map<long, std::string> after = RunningProcesses();
  EXPECT_EQ(stderrOf(unconfined), "");
  EXPECT_EQ(stderrOf(confined), "");
  // The same lines: no warning or error of the confined run that the other has not.
  EXPECT_EQ(LogMessages(confined.LogText()), LogMessages(unconfined.LogText()));

  pugi::xml_document unconfinedDocument;
  pugi::xml_document confinedDocument;
  ASSERT_TRUE(unconfinedDocument.load_file(DayDocumentIn(unconfined.Report()).c_str())) << unconfined.LogText();
  ASSERT_TRUE(confinedDocument.load_file(DayDocumentIn(confined.Report()).c_str())) << confined.LogText();
  std::set<long> steady;
  for (const auto& [pid, start] : before) {
    const auto later = after.find(pid);
    if (later != after.end() && later->second == start) steady.insert(pid);
  }
  const TComparison comparison = CompareDocuments(unconfinedDocument, confinedDocument, steady);
  EXPECT_THAT(comparison.Differences, ::testing::IsEmpty());

  // A process that ran before and after both collections is in both documents: none is
  // hidden from the confined run.
  std::vector<long> missing;
  const auto listed = [](const pugi::xml_document& document, long pid) {
    for (pugi::xml_node node : document.child("config").children(ProcessElement)) {
      if (node.child("ProcessId").text().as_llong(-1) == pid) return true;
    }
    return false;
  };
  for (const long pid : steady) {
    if (!listed(unconfinedDocument, pid) || !listed(confinedDocument, pid)) missing.push_back(pid);
  }
  EXPECT_THAT(missing, ::testing::IsEmpty());
  // Init and this test hold every capability: reading their program file takes
  // CAP_SYS_PTRACE.
  EXPECT_TRUE(comparison.ProcessesCompared.count(1));
  EXPECT_TRUE(comparison.ProcessesCompared.count(other));
  const long self = ::getpid();
  ASSERT_TRUE(comparison.ProcessesCompared.count(self));
  for (pugi::xml_node node : confinedDocument.child("config").children(ProcessElement)) {
    if (node.child("ProcessId").text().as_llong(-1) != self) continue;
    EXPECT_EQ(std::string(node.child("ExecutablePath").text().get()), fs::read_symlink("/proc/self/exe").string());
  }
  if (!label.empty()) {
    std::vector<std::string> labels;
    for (pugi::xml_node node : confinedDocument.child("config").children("Logical_Disk")) {
      labels.push_back(node.child("VolumeName").text().get());
    }
    EXPECT_THAT(labels, ::testing::Contains(label));
  }
}

}  // namespace
}  // namespace tallyvane::test_support
