// One computer name for every class: the kernel's host name whole, which is also what the
// service puts in the day document (gethostname), so CSName, SystemName and the document's
// Computer_Name agree.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "fixture_tree.h"
#include "fixtures.h"
#include "platform/linux/machine_files.h"
#include "platform/linux/machine_provider.h"
#include "platform/system_queries/system_queries.h"
#include "platform/wmi/wmi.h"
#include "tests/core_base/test_support.h"
#include "tests/machine/support.h"

namespace tallyvane::machine {
namespace {

namespace fs = std::filesystem;

TEST(ComputerName, IsTheKernelHostNameWhole) {
  struct Case {
    const char* Kernel;  // /proc/sys/kernel/hostname, nullptr for none
    const char* Etc;     // /etc/hostname, nullptr for none
    std::optional<std::string> Expected;
  };
  const Case cases[] = {
      {"box.example.com\n", nullptr, "box.example.com"},  // the domain stays
      {"desk01\n", "other\n", "desk01"},
      {"  vm-worker \n", nullptr, "vm-worker"},
      {" \n", nullptr, std::nullopt},
      // The kernel's name is the computer's; what /etc/hostname says only counts once the
      // system has given it to the kernel.
      {nullptr, "box.example.com\n", std::nullopt},
  };
  for (const Case& c : cases) {
    test_support::FixtureTree tree;
    tree.Mkdir("/proc");
    if (c.Kernel) tree.Write("/proc/sys/kernel/hostname", c.Kernel);
    if (c.Etc) tree.Write("/etc/hostname", c.Etc);
    EXPECT_EQ(ComputerName(SysRoot(tree.Root())), c.Expected) << (c.Kernel ? c.Kernel : "(none)");
  }
}

TEST(ComputerName, OnThisMachineIsTheNameTheDayDocumentGets) {
  std::string hostName, address;
  GetLocalHostNameAndIP(hostName, address);  // the name is set even when no address is found
  ASSERT_FALSE(hostName.empty());
  EXPECT_EQ(ComputerName(SysRoot("/")), hostName);
}

// Under a root folder the day document's computer is the root's, as every class names it,
// not the machine the tests run on.
TEST(ComputerName, UnderARootFolderTheDayDocumentNamesTheRootsComputer) {
  test_support::FixtureTree tree;
  test_support::BuildDesktop(tree);
  tree.Write("/etc/hosts", "127.0.0.1 localhost\n192.0.2.61 desk01\n");
  const tallyvane::test_support::ScopedEnv sysroot("TALLYVANE_SYSROOT", tree.Root());
  std::string hostName, address;
  EXPECT_TRUE(GetLocalHostNameAndIP(hostName, address));
  EXPECT_EQ(hostName, "desk01");
  EXPECT_EQ(address, "192.0.2.61");
  const auto os = test_support::QueryDevices(SysRoot(tree.Root()), "Win32_OperatingSystem");
  ASSERT_EQ(os.Instances, 1);
  EXPECT_EQ(os.Cell(1, "CSName"), hostName);
}

// The desktop of the system tests and the desktop of the device tests in one tree, named
// box.example.com, with a battery: every class that names the computer has instances.
class OneName : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::copy(test_support::FixturePath("desktop"), tree_.Root(),
             fs::copy_options::recursive | fs::copy_options::copy_symlinks | fs::copy_options::overwrite_existing);
    test_support::BuildDesktop(tree_);
    tree_.Write("/proc/sys/kernel/hostname", "box.example.com\n");
    const std::string bat = "/sys/class/power_supply/BAT0/";
    tree_.Write(bat + "type", "Battery\n");
    tree_.Write(bat + "status", "Charging\n");
    tree_.Write(bat + "capacity", "40\n");
  }
  test_support::FixtureTree tree_;
};

TEST_F(OneName, EveryClassNamesTheComputerAlike) {
  const SysRoot root(tree_.Root());
  std::set<std::string> named;
  for (const CollectorEntry& entry : MachineCollectors()) {
    const wmi::WmiClassSchema* schema = wmi::FindWmiClassSchema(entry.ClassName);
    ASSERT_NE(schema, nullptr) << entry.ClassName;
    for (const char* property : {"CSName", "SystemName"}) {
      if (schema->IndexOf(property) < 0) continue;
      const auto q = test_support::QueryDevices(root, std::string(entry.ClassName));
      ASSERT_GE(q.Result, 0) << entry.ClassName;
      for (int n = 1; n <= q.Instances; ++n) {
        EXPECT_EQ(q.Cell(n, property), "box.example.com") << entry.ClassName << "." << property << " of instance " << n;
        named.insert(std::string(entry.ClassName));
      }
    }
  }
  // The fixture reaches the classes of every family that names the computer.
  for (const char* className :
       {"Win32_OperatingSystem", "Win32_Process", "Win32_Processor", "Win32_CacheMemory", "Win32_Battery",
        "Win32_DiskDrive", "Win32_LogicalDisk", "Win32_CDROMDrive", "Win32_DesktopMonitor", "Win32_VideoController",
        "Win32_SoundDevice", "Win32_USBController", "Win32_Bus", "Win32_NetworkAdapter", "Win32_Keyboard",
        "Win32_PointingDevice", "Win32_SerialPort"}) {
    EXPECT_EQ(named.count(className), 1u) << className << " gave no instance to check";
  }
}

}  // namespace
}  // namespace tallyvane::machine
