#include "platform/scm/scm.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>

#include "platform/system_queries/system_queries.h"
#include "tests/core_base/test_support.h"
#include "tests/scm/module_fixture.h"
#include "tests/scm/unit_file_reader.h"

extern char** environ;

namespace tallyvane::scm {
namespace {

using tallyvane::test_support::Exists;
using tallyvane::test_support::ReadFile;
using tallyvane::test_support::ScopedEnv;
using tallyvane::test_support::TempFolder;
using tallyvane::test_support::WriteFile;

// A fake systemctl on PATH that records its arguments, one call per line, and fails when
// the file "fail" exists beside it.
class ScmTest : public ::testing::Test {
 protected:
  TempFolder dir;
  ScopedEnv sysroot{"TALLYVANE_SYSROOT", dir / "root"};
  ScopedEnv units{"TALLYVANE_SYSTEMD_UNIT_DIR", dir / "units"};
  ScopedEnv path{"PATH", dir / "bin" + ":" + (std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin")};

  void SetUp() override {
    WriteFile(dir / "bin/systemctl",
              "#!/bin/sh\nfor a in \"$@\"; do printf '[%s]' \"$a\"; done >> \"" + dir / "calls" +
                  "\"\necho >> \"" + dir / "calls" + "\"\n[ -e \"" + dir / "bin/fail" + "\" ] && exit 1\nexit 0\n");
    ::chmod((dir / "bin/systemctl").c_str(), 0755);
    std::filesystem::create_directories(dir / "units");
    std::filesystem::create_directories(dir / "root/run/systemd/system");
  }
  std::string Calls() { return ReadFile(dir / "calls"); }
};

TEST_F(ScmTest, InstallWritesAQuotedUnitAndEnablesItOnce) {
  EXPECT_TRUE(InstallService("Tallyvane", "Tallyvane", "/opt/tally vane/bin/TallyvaneService"));
  const std::string written = ReadFile(dir / "units/Tallyvane.service");
  EXPECT_EQ(written, UnitFileText("Tallyvane", "/opt/tally vane/bin/TallyvaneService").value_or("none"));
  for (const char* line :
       {"Description=Tallyvane inventory agent (TallyvaneService)\n", "WorkingDirectory=/opt/tally vane/bin\n",
        "ExecStart=\"/opt/tally vane/bin/TallyvaneService\"\n"}) {
    EXPECT_NE(written.find(line), std::string::npos) << line << written;
  }
  EXPECT_EQ(Calls(), "[daemon-reload]\n[enable][--][Tallyvane.service]\n");
  struct stat info{};
  ASSERT_EQ(::stat((dir / "units/Tallyvane.service").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0644u);

  // Already installed: nothing changes.
  EXPECT_FALSE(InstallService("Tallyvane", "Other", "/elsewhere"));
  EXPECT_EQ(Calls(), "[daemon-reload]\n[enable][--][Tallyvane.service]\n");
  EXPECT_NE(ReadFile(dir / "units/Tallyvane.service").find("/opt/tally vane/"), std::string::npos);
}

TEST_F(ScmTest, StartAndStopDoNotWait) {
  EXPECT_TRUE(StartService("Tallyvane"));
  EXPECT_TRUE(StopService("Tallyvane"));
  EXPECT_EQ(Calls(), "[start][--no-block][--][Tallyvane.service]\n[stop][--no-block][--][Tallyvane.service]\n");
  WriteFile(dir / "bin/fail", "");
  EXPECT_FALSE(StartService("Tallyvane"));
}

TEST_F(ScmTest, RemoveDisablesAndDeletesOnlyAnInstalledUnit) {
  EXPECT_FALSE(RemoveService("Tallyvane"));
  EXPECT_EQ(Calls(), "");
  WriteFile(dir / "units/Tallyvane.service", "[Service]\n");
  EXPECT_TRUE(RemoveService("Tallyvane"));
  EXPECT_FALSE(Exists(dir / "units/Tallyvane.service"));
  EXPECT_EQ(Calls(), "[disable][--][Tallyvane.service]\n[daemon-reload]\n");
}

TEST_F(ScmTest, WithoutSystemdEveryOperationDoesNothing) {
  std::filesystem::remove_all(dir / "root/run/systemd");
  EXPECT_FALSE(SystemdIsRunning());
  EXPECT_FALSE(InstallService("Tallyvane", "Tallyvane", "/opt/t/bin/TallyvaneService"));
  EXPECT_FALSE(StartService("Tallyvane"));
  EXPECT_FALSE(StopService("Tallyvane"));
  WriteFile(dir / "units/Tallyvane.service", "[Service]\n");
  EXPECT_FALSE(RemoveService("Tallyvane"));
  EXPECT_EQ(Calls(), "");
  EXPECT_TRUE(Exists(dir / "units/Tallyvane.service"));
}

TEST_F(ScmTest, NamesThatCouldActAsOptionsOrPathsAreRefused) {
  for (const std::string name : {"", "-x", "../evil", "a b", ".hidden", "a/b", "x;y"}) {
    EXPECT_FALSE(IsValidServiceName(name)) << name;
    EXPECT_FALSE(InstallService(name, "x", "/bin/true")) << name;
    EXPECT_FALSE(StartService(name)) << name;
  }
  EXPECT_EQ(Calls(), "");
  EXPECT_TRUE(IsValidServiceName("Tallyvane"));
  EXPECT_TRUE(IsValidServiceName("getty@tty1"));
}

TEST_F(ScmTest, ARelativeProgramPathIsRegisteredAbsolute) {
  const auto cwd = std::filesystem::current_path();
  std::filesystem::current_path(dir.Path());
  const bool installed = InstallService("Tallyvane", "Tallyvane", "../x/bin/TallyvaneService");
  std::filesystem::current_path(cwd);
  ASSERT_TRUE(installed);
  const std::string expected =
      "ExecStart=\"" + (std::filesystem::path(dir.Path()).parent_path() / "x/bin/TallyvaneService").string() + "\"";
  EXPECT_NE(ReadFile(dir / "units/Tallyvane.service").find(expected), std::string::npos);
}

// "%" is doubled wherever systemd would take it for a specifier; "$" stays single, as
// systemd expands no variable in the program's path. A path that systemd would refuse
// gives no unit at all: a line break would add directives, a quote, an apostrophe or a
// backslash is a "special character" in the program's name, and the file must be UTF-8.
TEST(UnitFileText, EscapesWhatSystemdWouldExpandAndRefusesWhatItCannotTake) {
  const auto text = UnitFileText("50% \"T\"\nX", "/opt/a$b/100%/c d/p");
  ASSERT_TRUE(text);
  EXPECT_NE(text->find("Description=50%% \"T\" X inventory agent (p)\n"), std::string::npos);
  EXPECT_NE(text->find("ExecStart=\"/opt/a$b/100%%/c d/p\"\n"), std::string::npos);
  EXPECT_NE(text->find("WorkingDirectory=/opt/a$b/100%%/c d\n"), std::string::npos);
  // A display name's backslash is not at the line's end: the program's name follows.
  const auto trailing = UnitFileText("Name\\", "/opt/t/TallyvaneService");
  ASSERT_TRUE(trailing);
  EXPECT_NE(trailing->find("Description=Name\\ inventory agent (TallyvaneService)\n"), std::string::npos);
  const auto atRoot = UnitFileText("x", "/TallyvaneService");
  ASSERT_TRUE(atRoot);
  EXPECT_NE(atRoot->find("WorkingDirectory=/\n"), std::string::npos);
  for (const std::string refused :
       {"", "/opt/a\nExecStartPre=/bin/evil/TallyvaneService", "/opt/odd\\/TallyvaneService",
        "/opt/q\"u/bin/TallyvaneService", "/opt/it's/bin/TallyvaneService", "/opt/a\\b/bin/TallyvaneService",
        "/opt/x\xFFy/bin/TallyvaneService", "/opt/del\x7F/bin/TallyvaneService"}) {
    EXPECT_FALSE(UnitFileText("x", refused)) << refused;
  }
}

// The sandbox: each directive once in [Service], with the value that keeps the inventory
// whole. What the inventory cannot do without stays out: ProtectKernelModules hides
// /lib/modules (the installed modules of the driver list), ProtectHostname would freeze
// the computer name at the start, ProtectProc and ProcSubset hide processes and
// /proc/meminfo, and another user or user namespace could not read every process.
TEST(UnitFileText, EachDirectiveOnceInItsSectionWithTheSandbox) {
  const auto text = UnitFileText("Tallyvane", "/opt/tallyvane/bin/TallyvaneService");
  ASSERT_TRUE(text);
  const auto directives = tallyvane::test_support::ReadUnitDirectives(*text);
  struct Expected {
    const char* section;
    const char* key;
    const char* value;
  };
  const Expected expected[] = {
      {"Unit", "Description", "Tallyvane inventory agent (TallyvaneService)"},
      {"Unit", "Documentation", "man:TallyvaneService(8) file:/opt/tallyvane/help/Tallyvane.html"},
      {"Unit", "Wants", "network-online.target"},
      {"Unit", "After", "network-online.target"},
      {"Service", "Type", "simple"},
      {"Service", "WorkingDirectory", "/opt/tallyvane/bin"},
      {"Service", "ExecStart", "\"/opt/tallyvane/bin/TallyvaneService\""},
      {"Service", "Restart", "on-failure"},
      {"Service", "RestartSec", "5s"},
      {"Service", "LimitNOFILE", "65536"},
      {"Service", "UMask", "0027"},
      {"Service", "NoNewPrivileges", "yes"},
      {"Service", "CapabilityBoundingSet", "CAP_SYS_PTRACE CAP_DAC_READ_SEARCH CAP_NET_BIND_SERVICE"},
      {"Service", "ProtectSystem", "strict"},
      {"Service", "ReadWritePaths", "-\"/opt/tallyvane/conf\" -\"/opt/tallyvane/log\" -\"/opt/tallyvane/report\""},
      {"Service", "ProtectHome", "read-only"},
      {"Service", "PrivateTmp", "yes"},
      {"Service", "PrivateDevices", "yes"},
      {"Service", "BindReadOnlyPaths", "-/dev/disk"},
      {"Service", "PrivateMounts", "yes"},
      {"Service", "ProtectKernelTunables", "yes"},
      {"Service", "ProtectKernelLogs", "yes"},
      {"Service", "ProtectControlGroups", "yes"},
      {"Service", "ProtectClock", "yes"},
      {"Service", "RestrictAddressFamilies", "AF_UNIX AF_INET AF_INET6 AF_NETLINK"},
      {"Service", "RestrictNamespaces", "yes"},
      {"Service", "RestrictRealtime", "yes"},
      {"Service", "RestrictSUIDSGID", "yes"},
      {"Service", "LockPersonality", "yes"},
      {"Service", "MemoryDenyWriteExecute", "yes"},
      {"Service", "SystemCallArchitectures", "native"},
      {"Service", "SystemCallErrorNumber", "EPERM"},
      {"Install", "WantedBy", "multi-user.target"},
  };
  for (const Expected& e : expected) {
    EXPECT_EQ(tallyvane::test_support::UnitValues(directives, e.section, e.key), std::vector<std::string>{e.value})
        << e.section << " " << e.key;
  }
  // Two lines on purpose: the allowed set, then what is taken out of it.
  EXPECT_EQ(tallyvane::test_support::UnitValues(directives, "Service", "SystemCallFilter"),
            (std::vector<std::string>{"@system-service", "~@privileged @resources"}));
  std::map<std::string, int> seen;
  for (const auto& d : directives) {
    EXPECT_FALSE(d.Key.empty()) << "not a directive: " << d.Value;
    ++seen[d.Section + "/" + d.Key];
  }
  EXPECT_EQ(seen.size() + 1, directives.size());  // SystemCallFilter alone is there twice
  EXPECT_EQ(seen.size(), std::size(expected) + 1);
  for (const char* absent : {"ProtectKernelModules", "ProtectHostname", "ProtectProc", "ProcSubset", "User",
                             "DynamicUser", "PrivateUsers", "PrivateNetwork", "AmbientCapabilities"}) {
    EXPECT_EQ(seen.count(std::string("Service/") + absent), 0u) << absent;
  }
}

// The writable folders and the help document follow the install folder (the one above
// bin/), whatever its name holds, read back as systemd reads the words.
TEST(UnitFileText, WritableFoldersAndHelpFollowTheInstallFolder) {
  struct Case {
    std::string program;
    std::string install;  // "" for the file-system root
    std::string helpAddress;
  };
  const Case cases[] = {
      {"/opt/tallyvane/bin/TallyvaneService", "/opt/tallyvane", "file:/opt/tallyvane/help/Tallyvane.html"},
      {"/srv/tally vane/50%/bin/TallyvaneService", "/srv/tally vane/50%",
       "file:/srv/tally%20vane/50%25/help/Tallyvane.html"},
      {"/srv/a$b/(c)+[d]/bin/TallyvaneService", "/srv/a$b/(c)+[d]",
       "file:/srv/a%24b/%28c%29%2B%5Bd%5D/help/Tallyvane.html"},
      {"/srv/Z\xC3\xBCrich/bin/TallyvaneService", "/srv/Z\xC3\xBCrich", "file:/srv/Z%C3%BCrich/help/Tallyvane.html"},
      {"/bin/TallyvaneService", "", "file:/help/Tallyvane.html"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.program);
    const auto text = UnitFileText("Tallyvane", c.program);
    ASSERT_TRUE(text);
    const auto directives = tallyvane::test_support::ReadUnitDirectives(*text);
    const auto words = [&](const char* key) {
      const auto values = tallyvane::test_support::UnitValues(directives, "Service", key);
      if (values.size() != 1) return std::optional<std::vector<std::string>>();
      return tallyvane::test_support::UnitWords(values[0]);
    };
    EXPECT_EQ(words("ReadWritePaths"), (std::vector<std::string>{"-" + c.install + "/conf", "-" + c.install + "/log",
                                                                 "-" + c.install + "/report"}));
    EXPECT_EQ(words("ExecStart"), std::vector<std::string>{c.program});
    const auto documentation = tallyvane::test_support::UnitValues(directives, "Unit", "Documentation");
    ASSERT_EQ(documentation.size(), 1u);
    EXPECT_EQ(tallyvane::test_support::UnitWords(documentation[0]),
              (std::vector<std::string>{"man:TallyvaneService(8)", c.helpAddress}));
  }
  // The quoting itself: one word per folder, "%" doubled, "$" left alone (these paths are
  // not expanded).
  const auto odd = UnitFileText("Tallyvane", "/srv/a$b 50%/bin/TallyvaneService");
  ASSERT_TRUE(odd);
  EXPECT_NE(odd->find("\nReadWritePaths=-\"/srv/a$b 50%%/conf\" -\"/srv/a$b 50%%/log\" -\"/srv/a$b 50%%/report\"\n"),
            std::string::npos)
      << *odd;
}

// A program found on PATH, or "" when there is none.
std::string FindProgram(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::string folders = path ? path : "/usr/bin:/bin";
  for (std::size_t start = 0; start <= folders.size();) {
    std::size_t end = folders.find(':', start);
    if (end == std::string::npos) end = folders.size();
    const std::string candidate = folders.substr(start, end - start) + "/" + name;
    if (end > start && ::access(candidate.c_str(), X_OK) == 0) return candidate;
    start = end + 1;
  }
  return {};
}

// Runs a program with its standard output and error into `output`; its exit status, or
// -1 when it could not run or ended by a signal.
int RunCapturing(const std::vector<std::string>& arguments, const std::string& outputFile, std::string& output) {
  std::vector<std::string> words = arguments;
  std::vector<char*> argv;
  for (auto& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  pid_t pid = 0;
  const int rc = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return -1;
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  output = ReadFile(outputFile);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// systemd itself reads the unit for an install folder whose name holds a blank, "%", "$"
// and letters beyond ASCII without a complaint (a word split apart, a specifier it does
// not know or a bad address would be one), and rates its exposure at 3.0 or below.
TEST(UnitFileText, SystemdTakesTheUnitAndRatesItsExposureAtMostThree) {
  const std::string analyze = FindProgram("systemd-analyze");
  if (analyze.empty()) GTEST_SKIP() << "systemd-analyze is not installed (Debian package systemd)";
  TempFolder dir;
  const std::string install = dir / "tally vane 50% $HOME Z\xC3\xBCrich";
  for (const char* folder : {"bin", "conf", "log", "report"})
    std::filesystem::create_directories(install + "/" + folder);
  const std::string program = install + "/bin/TallyvaneService";
  WriteFile(program, "#!/bin/sh\nexit 0\n");
  ::chmod(program.c_str(), 0755);
  const auto text = UnitFileText("Tallyvane", program);
  ASSERT_TRUE(text);
  const std::string unit = dir / "tallyvane-test.service";
  WriteFile(unit, *text);

  std::string output;
  EXPECT_EQ(RunCapturing({analyze, "verify", "--man=no", unit}, dir / "verify.txt", output), 0) << output;
  EXPECT_EQ(output, "");

  ASSERT_EQ(RunCapturing({analyze, "security", "--offline=true", "--no-pager", unit}, dir / "security.txt", output), 0)
      << output;
  const std::string marker = "Overall exposure level for tallyvane-test.service: ";
  const std::size_t at = output.find(marker);
  ASSERT_NE(at, std::string::npos) << output;
  const double exposure = std::strtod(output.c_str() + at + marker.size(), nullptr);
  EXPECT_GT(exposure, 0.0) << output.substr(at);
  EXPECT_LE(exposure, 3.0) << output;
}

// Each driver as "name|description|active or inactive|fs or kernel".
std::vector<std::string> Rows(const std::vector<KernelDriver>& drivers) {
  std::vector<std::string> rows;
  for (const auto& d : drivers) {
    rows.push_back(d.Name + "|" + d.Description + "|" + (d.Active ? "active" : "inactive") + "|" +
                   (d.FileSystem ? "fs" : "kernel"));
  }
  return rows;
}

TEST_F(ScmTest, DriversAreEveryModuleOnceSortedWithDescriptionsAtHand) {
  tallyvane::test_support::WriteModuleTree(dir / "root");
  const auto drivers = EnumerateKernelDrivers();
  ASSERT_TRUE(drivers);
  EXPECT_EQ(Rows(*drivers), (std::vector<std::string>{
                      "btrfs||inactive|fs",
                      "e1000e|Intel(R) PRO/1000 Network Driver|active|kernel",
                      "ext4|Fourth Extended Filesystem|active|fs",
                      "snd_hda_codec||inactive|kernel",
                      "snd_hda_intel||active|kernel",
                      "unix||active|kernel",
                      "vboxdrv||active|kernel",
                  }));
}

TEST_F(ScmTest, TheDriverListFollowsModulesLoadedAndInstalledLater) {
  tallyvane::test_support::WriteModuleTree(dir / "root");
  const auto activeOf = [](const std::vector<KernelDriver>& drivers, const std::string& name) {
    for (const auto& d : drivers) {
      if (d.Name == name) return std::optional<bool>(d.Active);
    }
    return std::optional<bool>();
  };
  const auto before = EnumerateKernelDrivers();
  ASSERT_TRUE(before);
  EXPECT_EQ(activeOf(*before, "btrfs"), std::optional<bool>(false));
  EXPECT_FALSE(activeOf(*before, "zram"));

  const std::string loaded = dir / "root/proc/modules";
  WriteFile(loaded, ReadFile(loaded) + "btrfs 1695744 0 - Live 0x0000000000000000\n");
  const std::string dep = dir / "root/lib/modules/6.1.0-test/modules.dep";
  WriteFile(dep, ReadFile(dep) + "kernel/drivers/block/zram/zram.ko:\n");

  const auto after = EnumerateKernelDrivers();
  ASSERT_TRUE(after);
  EXPECT_EQ(activeOf(*after, "btrfs"), std::optional<bool>(true));
  EXPECT_EQ(activeOf(*after, "zram"), std::optional<bool>(false));
  EXPECT_EQ(after->size(), before->size() + 1);
}

TEST_F(ScmTest, ModulesOrderServesWhenModulesDepIsMissing) {
  const std::string modules = dir / "root/lib/modules/6.1.0-test";
  WriteFile(dir / "root/proc/sys/kernel/osrelease", "6.1.0-test\n");
  WriteFile(modules + "/modules.order", "kernel/drivers/a/a-b.ko\n");
  const auto drivers = EnumerateKernelDrivers();
  ASSERT_TRUE(drivers);
  ASSERT_EQ(drivers->size(), 1u);
  EXPECT_EQ((*drivers)[0].Name, "a_b");
  EXPECT_FALSE((*drivers)[0].Active);
}

TEST_F(ScmTest, AKernelWithoutModuleListsNamesItsModulesAndDriversOnly) {
  // A kernel built without module loading: no /lib/modules, no /proc/modules.
  WriteFile(dir / "root/proc/sys/kernel/osrelease", "6.18.0-monolithic\n");
  // Built-in parts of the kernel that only take parameters: no drivers.
  for (const char* part : {"printk", "workqueue", "rcupdate", "page_alloc", "ext4"}) {
    WriteFile(dir / ("root/sys/module/" + std::string(part) + "/parameters/x"), "1\n");
  }
  // Signs of a module or a driver.
  WriteFile(dir / "root/sys/module/8250/parameters/nr_uarts", "4\n");
  std::filesystem::create_directories(dir / "root/sys/module/8250/drivers/platform:serial8250");
  WriteFile(dir / "root/sys/module/fuse/version", "7.41\n");
  std::filesystem::create_directories(dir / "root/sys/module/vboxdrv/holders");
  WriteFile(dir / "root/sys/module/vboxdrv/initstate", "live\n");
  WriteFile(dir / "root/sys/module/zram/initstate", "coming\n");
  WriteFile(dir / "root/proc/filesystems", "nodev\tsysfs\n\text4\nnodev\tfuse\n");
  const auto drivers = EnumerateKernelDrivers();
  ASSERT_TRUE(drivers);
  std::vector<std::string> rows;
  for (const auto& d : *drivers) rows.push_back(d.Name + (d.Active ? "|active" : "|inactive") + (d.FileSystem ? "|fs" : "|kernel"));
  // ext4 takes only parameters in /sys/module, but the kernel mounts it from devices: a
  // file-system driver of its own.
  EXPECT_EQ(rows, (std::vector<std::string>{"8250|active|kernel", "ext4|active|fs", "fuse|active|fs",
                                            "vboxdrv|active|kernel", "zram|inactive|kernel"}));
}

// Beside the modules: the drivers registered on the buses and the file systems mounted
// from devices, each once, merged with the module of the same name.
TEST_F(ScmTest, BusDriversAndBlockFileSystemsAreDriversToo) {
  tallyvane::test_support::WriteModuleTree(dir / "root");
  // Drivers of several buses; one registered on two buses, one a module's own under the
  // kernel's "-" spelling, one that is a loaded module already.
  for (const char* path : {"virtio/drivers/virtio_net", "virtio/drivers/virtio_blk", "pci/drivers/virtio-pci",
                           "pci/drivers/e1000e", "pci/drivers/serial", "pnp/drivers/serial",
                           "platform/drivers/serial8250", "platform/drivers/snd-hda-intel"}) {
    std::filesystem::create_directories(dir / ("root/sys/bus/" + std::string(path)));
  }
  std::filesystem::create_directories(dir / "root/sys/bus/cpu/drivers");  // a bus without drivers
  std::filesystem::create_directories(dir / "root/sys/module/virtio_pci/drivers/pci:virtio-pci");
  WriteFile(dir / "root/proc/filesystems",
            "nodev\tsysfs\nnodev\ttmpfs\n\text3\n\text2\n\text4\n\tbtrfs\n\tfuseblk\nnodev\tfuse\n\txfs\n");
  const auto drivers = EnumerateKernelDrivers();
  ASSERT_TRUE(drivers);
  EXPECT_EQ(Rows(*drivers), (std::vector<std::string>{
                      "btrfs||active|fs",  // registered: running, though /proc/modules missed it
                      "e1000e|Intel(R) PRO/1000 Network Driver|active|kernel",
                      "ext2||active|fs",
                      "ext3||active|fs",
                      "ext4|Fourth Extended Filesystem|active|fs",
                      "fuseblk||active|fs",
                      "serial||active|kernel",
                      "serial8250||active|kernel",
                      "snd-hda-intel||active|kernel",
                      "snd_hda_codec||inactive|kernel",
                      "unix||active|kernel",
                      "vboxdrv||active|kernel",
                      "virtio-pci||active|kernel",
                      "virtio_blk||active|kernel",
                      "virtio_net||active|kernel",
                      "xfs||active|fs",
                  }));

  // The list follows drivers registered later.
  std::filesystem::create_directories(dir / "root/sys/bus/usb/drivers/usb-storage");
  const auto later = EnumerateKernelDrivers();
  ASSERT_TRUE(later);
  EXPECT_EQ(later->size(), drivers->size() + 1);

  // The lists of the system queries carry the same entries, file systems by their type.
  std::vector<std::string> names, displayNames;
  ASSERT_TRUE(EnumerateServices("", ServiceFileSystemDriver, ServiceStateAll, names, displayNames));
  EXPECT_EQ(names, (std::vector<std::string>{"btrfs", "ext2", "ext3", "ext4", "fuseblk", "xfs"}));
  EXPECT_EQ(displayNames[3], "Fourth Extended Filesystem");
  EXPECT_EQ(displayNames[0], "btrfs");  // no description: the name
}

// Without module lists, the bus drivers and the file systems alone make a list.
TEST_F(ScmTest, BusDriversAloneMakeAList) {
  WriteFile(dir / "root/proc/sys/kernel/osrelease", "6.18.0-monolithic\n");
  std::filesystem::create_directories(dir / "root/sys/bus/virtio/drivers/virtio_net");
  const auto drivers = EnumerateKernelDrivers();
  ASSERT_TRUE(drivers);
  EXPECT_EQ(Rows(*drivers), std::vector<std::string>{"virtio_net||active|kernel"});
}

// This machine's own list: every driver its buses show and every file system it mounts
// from a device is in it, once.
TEST(KernelDrivers, TheMachinesBusDriversAndFileSystemsAreListedOnce) {
  tallyvane::test_support::ScopedEnv live{"TALLYVANE_SYSROOT", std::nullopt};
  const auto drivers = EnumerateKernelDrivers();
  ASSERT_TRUE(drivers);
  // A module and a driver whose names differ only in "-" and "_" are one entry.
  const auto fold = [](std::string name) {
    std::replace(name.begin(), name.end(), '-', '_');
    return name;
  };
  std::map<std::string, int> seen;
  std::map<std::string, bool> fileSystem;
  for (const auto& d : *drivers) {
    ++seen[fold(d.Name)];
    fileSystem[fold(d.Name)] = d.FileSystem;
  }
  for (const auto& [name, count] : seen) EXPECT_EQ(count, 1) << name;
  std::size_t expected = 0;
  for (const auto& bus : std::filesystem::directory_iterator("/sys/bus")) {
    std::error_code error;
    for (const auto& driver : std::filesystem::directory_iterator(bus.path() / "drivers", error)) {
      EXPECT_TRUE(seen.count(fold(driver.path().filename()))) << driver.path();
      ++expected;
    }
  }
  std::ifstream filesystems("/proc/filesystems");
  for (std::string line; std::getline(filesystems, line);) {
    if (line.rfind("nodev", 0) == 0) continue;
    const std::string name = fold(line.substr(line.find_first_not_of(" \t")));
    EXPECT_TRUE(seen.count(name)) << name;
    EXPECT_TRUE(fileSystem[name]) << name;
    ++expected;
  }
  EXPECT_GT(expected, 0u) << "this machine shows no bus driver and no file system";
}

TEST_F(ScmTest, ModulesBuiltinNamesBuiltInModulesWhateverTheirFoldersHold) {
  WriteFile(dir / "root/proc/sys/kernel/osrelease", "6.1.0-test\n");
  WriteFile(dir / "root/lib/modules/6.1.0-test/modules.builtin",
            "kernel/fs/ext4/ext4.ko\nkernel/drivers/input/serio/i8042-io.ko\n");
  WriteFile(dir / "root/sys/module/ext4/parameters/x", "1\n");
  WriteFile(dir / "root/sys/module/i8042_io/parameters/nopnp", "N\n");  // '-' and '_' are one
  WriteFile(dir / "root/sys/module/printk/parameters/time", "Y\n");
  const auto drivers = EnumerateKernelDrivers();
  ASSERT_TRUE(drivers);
  std::vector<std::string> names;
  for (const auto& d : *drivers) names.push_back(d.Name + (d.Active ? "|active" : "|inactive"));
  EXPECT_EQ(names, (std::vector<std::string>{"ext4|active", "i8042_io|active"}));
}

TEST_F(ScmTest, AModuleLoadedLaterIsNotTakenForABuiltInOne) {
  tallyvane::test_support::WriteModuleTree(dir / "root");
  WriteFile(dir / "root/sys/module/e1000e/initstate", "live\n");   // loaded: listed from /proc/modules
  WriteFile(dir / "root/sys/module/btrfs/initstate", "coming\n");  // not in /proc/modules yet
  WriteFile(dir / "root/sys/module/unix/parameters/x", "1\n");     // built in, listed once
  const auto drivers = EnumerateKernelDrivers();
  ASSERT_TRUE(drivers);
  int unixCount = 0;
  for (const auto& d : *drivers) {
    if (d.Name == "unix") ++unixCount;
    if (d.Name == "btrfs") {
      EXPECT_FALSE(d.Active);
    }
    if (d.Name == "e1000e") {
      EXPECT_EQ(d.Description, "Intel(R) PRO/1000 Network Driver");
    }
  }
  EXPECT_EQ(unixCount, 1);
}

TEST_F(ScmTest, NoModuleListAtAllIsAFailure) {
  WriteFile(dir / "root/proc/sys/kernel/osrelease", "6.1.0-test\n");
  EXPECT_FALSE(EnumerateKernelDrivers());
}

}  // namespace
}  // namespace tallyvane::scm
