/*
 * Tests EnumerateServices against a module tree that WriteModuleTree lays under a temporary
 * sysroot, for type and state masks, display names, appending, and refusal cases. It also compares
 * the user-name and host-name queries with the values the C library gives directly.
 */
#include "platform/system_queries/system_queries.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <regex>

#include "tests/core_base/test_support.h"
#include "tests/scm/module_fixture.h"

namespace tallyvane {
namespace {

using tallyvane::test_support::ScopedEnv;
using tallyvane::test_support::TempFolder;

// The sysroot member is built after dir and points at dir/root; SetUp then fills it, so every test
// sees a fresh tree.
class EnumerateServicesTest : public ::testing::Test {
 protected:
  TempFolder dir;
  ScopedEnv sysroot{"TALLYVANE_SYSROOT", dir / "root"};
  void SetUp() override { tallyvane::test_support::WriteModuleTree(dir / "root"); }
};

// Expected names are listed in sorted order, for the driver kinds selected by type and state.
struct FilterCase {
  std::uint32_t type;
  std::uint32_t state;
  std::vector<std::string> names;
};

class EnumerateServicesFilter : public EnumerateServicesTest,
                                public ::testing::WithParamInterface<FilterCase> {};

TEST_P(EnumerateServicesFilter, TypeAndStateSelectTheDrivers) {
  std::vector<std::string> names, displayNames;
  ASSERT_TRUE(EnumerateServices("", GetParam().type, GetParam().state, names, displayNames));
  EXPECT_EQ(names, GetParam().names);
  EXPECT_EQ(displayNames.size(), names.size());
}

// Mask 0x0B gives the union of the kernel-driver and file-system-driver lists; states 1 and 2
// split that union between them, and the recognizer type matches no module.
INSTANTIATE_TEST_SUITE_P(
    Masks, EnumerateServicesFilter,
    ::testing::Values(
        FilterCase{0x0B, ServiceStateAll,
                   {"btrfs", "e1000e", "ext4", "snd_hda_codec", "snd_hda_intel", "unix", "vboxdrv"}},
        FilterCase{ServiceKernelDriver, ServiceStateAll,
                   {"e1000e", "snd_hda_codec", "snd_hda_intel", "unix", "vboxdrv"}},
        FilterCase{ServiceFileSystemDriver, ServiceStateAll, {"btrfs", "ext4"}},
        FilterCase{0x0B, 1, {"e1000e", "ext4", "snd_hda_intel", "unix", "vboxdrv"}},
        FilterCase{0x0B, 2, {"btrfs", "snd_hda_codec"}},
        FilterCase{ServiceRecognizerDriver, ServiceStateAll, {}}));

// Results are appended after "kept", so 7 modules make 8 entries. btrfs has no description, so its
// display name is its name.
TEST_F(EnumerateServicesTest, DisplayNamesAreDescriptionsOrTheNameAndTheListsAreAppendedTo) {
  std::vector<std::string> names{"kept"}, displayNames{"kept"};
  ASSERT_TRUE(EnumerateServices("", 0x0B, ServiceStateAll, names, displayNames));
  ASSERT_EQ(names.size(), 8u);
  EXPECT_EQ(names[0], "kept");
  EXPECT_EQ(displayNames[2], "Intel(R) PRO/1000 Network Driver");
  EXPECT_EQ(displayNames[3], "Fourth Extended Filesystem");
  EXPECT_EQ(displayNames[1], "btrfs");
}

// A machine name other than "" is refused; so is a root without modules. Neither call touches the
// lists.
TEST_F(EnumerateServicesTest, AnotherMachineOrNoModuleListLeavesTheListsUntouched) {
  std::vector<std::string> names{"kept"}, displayNames{"kept"};
  EXPECT_FALSE(EnumerateServices("otherhost", 0x0B, ServiceStateAll, names, displayNames));
  std::filesystem::remove_all(dir / "root");
  EXPECT_FALSE(EnumerateServices("", 0x0B, ServiceStateAll, names, displayNames));
  EXPECT_EQ(names, std::vector<std::string>{"kept"});
  EXPECT_EQ(displayNames, std::vector<std::string>{"kept"});
}

TEST(GetLoggedOnUserName, IsTheEffectiveUsersNameWithoutATerminator) {
  std::string name = "before";
  GetLoggedOnUserName(name);
  const passwd* entry = ::getpwuid(::geteuid());
  // Without a passwd entry the expected name is the numeric effective uid.
  const std::string expected = entry ? entry->pw_name : std::to_string(::geteuid());
  EXPECT_EQ(name, expected);
  EXPECT_EQ(name.find('\0'), std::string::npos);
}

TEST(GetLocalHostNameAndIP, GivesTheHostNameAndADottedIPv4AddressOrFalse) {
  std::string hostName, ip = "stale";
  const bool found = GetLocalHostNameAndIP(hostName, ip);
  char expected[256] = {};
  // The buffer is zeroed and one byte is held back, so the name always ends in a terminator.
  ASSERT_EQ(::gethostname(expected, sizeof expected - 1), 0);
  EXPECT_EQ(hostName, expected);
  if (found) {
    // Checks the dotted form only, not that each part is at most 255.
    EXPECT_TRUE(std::regex_match(ip, std::regex(R"((\d{1,3})\.(\d{1,3})\.(\d{1,3})\.(\d{1,3}))"))) << ip;
  } else {
    EXPECT_EQ(ip, "");
  }
}

}  // namespace
}  // namespace tallyvane
