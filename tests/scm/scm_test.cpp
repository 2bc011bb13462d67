#include "platform/scm/scm.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>

#include "platform/system_queries/system_queries.h"
#include "tests/core_base/test_support.h"
#include "tests/scm/module_fixture.h"

namespace tallyvane::scm {
namespace {

using testing_support::Exists;
using testing_support::ReadFile;
using testing_support::ScopedEnv;
using testing_support::TempFolder;
using testing_support::WriteFile;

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
  EXPECT_EQ(ReadFile(dir / "units/Tallyvane.service"),
            "[Unit]\nDescription=Tallyvane\n\n[Service]\nType=simple\n"
            "WorkingDirectory=/opt/tally vane/bin\n"
            "ExecStart=\"/opt/tally vane/bin/TallyvaneService\"\n"
            "Restart=on-failure\nRestartSec=5s\nLimitNOFILE=65536\n"
            "\n[Install]\nWantedBy=multi-user.target\n");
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

TEST(UnitFileText, EscapesWhatSystemdWouldExpandAndRefusesLineBreaks) {
  const auto text = UnitFileText("50% \"T\"\nX", "/opt/a$b/100%/q\"u\\ote/p");
  ASSERT_TRUE(text);
  EXPECT_NE(text->find("Description=50%% \"T\" X\n"), std::string::npos);
  EXPECT_NE(text->find("ExecStart=\"/opt/a$$b/100%%/q\\\"u\\\\ote/p\"\n"), std::string::npos);
  EXPECT_NE(text->find("WorkingDirectory=/opt/a$b/100%%/q\"u\\ote\n"), std::string::npos);
  // A folder ending in a backslash would continue the unit's line into the next one.
  EXPECT_FALSE(UnitFileText("x", "/opt/odd\\/TallyvaneService"));
  const auto trailing = UnitFileText("Name\\", "/opt/t/TallyvaneService");
  ASSERT_TRUE(trailing);
  EXPECT_NE(trailing->find("Description=Name\n"), std::string::npos);
  const auto atRoot = UnitFileText("x", "/TallyvaneService");
  ASSERT_TRUE(atRoot);
  EXPECT_NE(atRoot->find("WorkingDirectory=/\n"), std::string::npos);
  EXPECT_FALSE(UnitFileText("x", "/opt/a\nExecStartPre=/bin/evil"));
  EXPECT_FALSE(UnitFileText("x", ""));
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
  testing_support::WriteModuleTree(dir / "root");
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
  testing_support::WriteModuleTree(dir / "root");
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
  testing_support::WriteModuleTree(dir / "root");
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
  testing_support::ScopedEnv live{"TALLYVANE_SYSROOT", std::nullopt};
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
  testing_support::WriteModuleTree(dir / "root");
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
