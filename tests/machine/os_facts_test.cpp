// The operating system's sessions, root device and code set: the readers on their own,
// and the class values they give, from fixture trees.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utmp.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "fixture_tree.h"
#include "fixtures.h"
#include "platform/linux/os.h"
#include "tests/machine/support.h"

namespace tallyvane::machine {
namespace {

using test_support::FixtureTree;

// One login record as glibc lays it out in the file.
std::string Record(short type, int pid, const char* user, const char* line = "pts/0") {
  // Zeroing first leaves every field not set here at zero. strncpy needs no room for a terminator,
  // so a name of full field width stays unterminated, as in real files.
  struct utmp record;
  std::memset(&record, 0, sizeof record);
  record.ut_type = type;
  record.ut_pid = pid;
  std::strncpy(record.ut_line, line, sizeof record.ut_line);
  std::strncpy(record.ut_user, user, sizeof record.ut_user);
  // The raw bytes are returned so that several records can be joined into one file image.
  return std::string(reinterpret_cast<const char*>(&record), sizeof record);
}

// The callback answers which pids are alive: 100, 200 and 300.
TEST(CountUserSessions, CountsLiveUserProcessRecordsWithAName) {
  const std::set<int> alive = {100, 200, 300};
  const auto exists = [&alive](int pid) { return alive.count(pid) == 1; };
  struct Case {
    const char* Name;
    std::string Bytes;
    std::uint64_t Expected;
  };
  const std::string boot = Record(BOOT_TIME, 0, "reboot", "~");
  // Only USER_PROCESS records with a non-empty user and a pid that is 0 or alive count. The same
  // user twice counts twice, and a trailing record one byte short of sizeof(utmp) is ignored.
  const Case cases[] = {
      {"empty file", "", 0},
      {"two sessions among boot, run level, getty and login records",
       boot + Record(RUN_LVL, 0, "runlevel", "~") + Record(INIT_PROCESS, 100, "") + Record(LOGIN_PROCESS, 100, "LOGIN") +
           Record(USER_PROCESS, 100, "alice", "tty1") + Record(USER_PROCESS, 200, "bob"),
       2},
      {"the same user twice is two sessions", Record(USER_PROCESS, 100, "alice") + Record(USER_PROCESS, 200, "alice"), 2},
      {"a record whose process is gone does not count", Record(USER_PROCESS, 100, "alice") + Record(USER_PROCESS, 999, "ghost"), 1},
      {"a record without a pid counts", Record(USER_PROCESS, 0, "remote"), 1},
      {"a user process without a name does not count", Record(USER_PROCESS, 300, ""), 0},
      {"a dead process record does not count", Record(DEAD_PROCESS, 300, "alice"), 0},
      {"a last record cut short does not count",
       Record(USER_PROCESS, 100, "alice") + Record(USER_PROCESS, 200, "bob").substr(0, sizeof(struct utmp) - 1), 1},
  };
  for (const Case& c : cases) EXPECT_EQ(CountUserSessions(c.Bytes, exists), c.Expected) << c.Name;
}

// With only /var/run/utmp present, its one record counts. Once /run/utmp exists, the answer is 2:
// its pid 300 has no /proc folder in the tree.
TEST(ReadUserSessionCount, ReadsTheRootsLoginRecordsAndLooksUpTheirProcesses) {
  FixtureTree tree;
  tree.Mkdir("/proc/100");
  tree.Mkdir("/proc/200");
  // No login records at all: nobody is logged in, as `who -q` says.
  EXPECT_EQ(ReadUserSessionCount(SysRoot(tree.Root())), 0u);
  tree.Write("/var/run/utmp", Record(USER_PROCESS, 100, "alice"));
  EXPECT_EQ(ReadUserSessionCount(SysRoot(tree.Root())), 1u);
  tree.Write("/run/utmp", Record(USER_PROCESS, 100, "alice") + Record(USER_PROCESS, 200, "bob") +
                              Record(USER_PROCESS, 300, "stale"));
  EXPECT_EQ(ReadUserSessionCount(SysRoot(tree.Root())), 2u);
}

// Opening a FIFO for reading blocks until a writer appears, so this pins that the reader returns
// no value instead of hanging. A directory in the file's place gives no value as well.
TEST(ReadUserSessionCount, AnOddLoginFileGivesNoValueAndDoesNotBlock) {
  FixtureTree tree;
  tree.Mkdir("/run");
  ASSERT_EQ(::mkfifo((tree.Root() + "/run/utmp").c_str(), 0600), 0);
  EXPECT_EQ(ReadUserSessionCount(SysRoot(tree.Root())), std::nullopt);
  tree.Remove("/run/utmp");
  tree.Mkdir("/run/utmp");
  EXPECT_EQ(ReadUserSessionCount(SysRoot(tree.Root())), std::nullopt);
}

// Lines follow the mountinfo layout: ids, major:minor, root, mount point, options, optional
// fields, then "-", type and source. The last line mounted on "/" wins: rootfs, then ext4, then
// overlay gives "overlay" with 0:40. A \040 escape is decoded in the source, but "/\040" as a
// mount point is not the root. A line without "-" gives nothing.
TEST(RootMountSource, IsTheSourceOfTheTopmostMountOnTheRoot) {
  struct Case {
    const char* Name;
    std::string Text;
    std::optional<std::string> Source;
    std::string DeviceNumber;
  };
  const Case cases[] = {
      {"plain",
       "21 27 0:20 / /proc rw - proc proc rw\n27 1 254:0 / / rw,relatime - ext4 /dev/vda rw,discard\n",
       "/dev/vda", "254:0"},
      {"optional fields before the separator",
       "26 1 8:2 / / rw,relatime shared:1 master:2 - ext4 /dev/sda2 rw,errors=remount-ro\n", "/dev/sda2", "8:2"},
      {"a btrfs subvolume names its device",
       "30 1 0:27 /@ / rw,relatime shared:1 - btrfs /dev/nvme0n1p2 rw,subvol=/@\n", "/dev/nvme0n1p2", "0:27"},
      {"the last mount on the root is on top",
       "1 0 0:2 / / rw - rootfs rootfs rw\n26 1 8:2 / / rw - ext4 /dev/sda2 rw\n40 26 0:40 / / rw - overlay overlay rw\n",
       "overlay", "0:40"},
      {"escapes are decoded", "26 1 0:50 / / rw - fuse my\\040disk rw\n", "my disk", "0:50"},
      {"a mount point that only starts with a blank is not the root",
       "26 1 8:2 / /\\040 rw - ext4 /dev/sda2 rw\n", std::nullopt, ""},
      {"no root line", "21 27 0:20 / /proc rw - proc proc rw\n", std::nullopt, ""},
      {"a line without its separator", "27 1 254:0 / / rw,relatime ext4 /dev/vda rw x y\n", std::nullopt, ""},
  };
  for (const Case& c : cases) {
    const auto found = RootMountSource(c.Text);
    ASSERT_EQ(found.has_value(), c.Source.has_value()) << c.Name;
    if (!found) continue;
    EXPECT_EQ(found->Source, *c.Source) << c.Name;
    EXPECT_EQ(found->DeviceNumber, c.DeviceNumber) << c.Name;
  }
}

// An empty tree gives no value. Without mountinfo, /proc/mounts is read, and its last "/" line
// gives /dev/sdc1. Once mountinfo exists, /dev/root stays as written until /sys/dev/block/8:2
// links to a block folder, which turns it into /dev/sda2.
TEST(ReadSystemDevice, NamesTheRootDeviceLikeFindmnt) {
  FixtureTree tree;
  EXPECT_EQ(ReadSystemDevice(SysRoot(tree.Root())), std::nullopt);
  // The older mount table when there is no mountinfo.
  tree.Write("/proc/mounts", "rootfs / rootfs rw 0 0\n/dev/sdc1 / ext4 rw 0 0\nproc /proc proc rw 0 0\n");
  EXPECT_EQ(ReadSystemDevice(SysRoot(tree.Root())), "/dev/sdc1");
  // The kernel's alias for the device it booted from is resolved by its number.
  tree.Write("/proc/self/mountinfo", "20 1 8:2 / / rw,relatime - ext4 /dev/root rw\n");
  EXPECT_EQ(ReadSystemDevice(SysRoot(tree.Root())), "/dev/root");
  tree.Link("/sys/dev/block/8:2", "../../devices/pci0000:00/0000:00:17.0/ata1/host0/target0:0:0/0:0:0:0/block/sda/sda2");
  EXPECT_EQ(ReadSystemDevice(SysRoot(tree.Root())), "/dev/sda2");
}

// The character set after the dot decides the result, whatever the language part, and the @latin
// and @euro modifiers do not block a match. utf8 and UTF-8 map alike, and C and POSIX map like
// ANSI_X3.4-1968. No dot, an unmapped set, an empty string and an empty set after the dot all give
// no value.
TEST(CodePageOfLocale, MapsTheCharacterSetsItIsSureOf) {
  struct Case {
    const char* Locale;
    std::optional<std::string> Page;
  };
  const Case cases[] = {
      {"en_US.UTF-8", "65001"},          {"de_DE.utf8", "65001"},       {"C.UTF-8", "65001"},
      {"sr_RS.UTF-8@latin", "65001"},    {"C", "20127"},                {"POSIX", "20127"},
      {"en_US.ANSI_X3.4-1968", "20127"}, {"en_US.ISO-8859-1", "28591"}, {"pl_PL.ISO-8859-2", "28592"},
      {"ru_RU.ISO-8859-5", "28595"},     {"el_GR.ISO-8859-7", "28597"}, {"tr_TR.ISO-8859-9", "28599"},
      {"de_DE.ISO-8859-15@euro", "28605"}, {"lt_LT.ISO-8859-13", "28603"}, {"ru_RU.KOI8-R", "20866"},
      {"uk_UA.KOI8-U", "21866"},         {"be_BY.CP1251", "1251"},      {"zh_CN.GB18030", "54936"},
      {"zh_TW.BIG5", "950"},             {"ko_KR.EUC-KR", "51949"},     {"ja_JP.SJIS", "932"},
      {"en_US", std::nullopt},           {"ja_JP.EUC-JP", std::nullopt}, {"xx.NOT-A-SET", std::nullopt},
      {"", std::nullopt},                {"C.", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(CodePageOfLocale(c.Locale), c.Page) << c.Locale;
}

// LC_ALL beats LC_CTYPE, which beats LANG, whatever their order in the file. /etc/default/locale
// is read first, and /etc/locale.conf only when the first sets none of these. A file that sets
// nothing gives "C", while no file at all gives no value.
TEST(ReadSystemLocale, TakesTheCharacterLocaleOfTheSystemsLocaleFile) {
  struct Case {
    const char* Name;
    const char* DefaultLocale;  // /etc/default/locale, nullptr for none
    const char* LocaleConf;     // /etc/locale.conf, nullptr for none
    std::optional<std::string> Expected;
  };
  const Case cases[] = {
      {"no locale file", nullptr, nullptr, std::nullopt},
      {"Debian's file", "#  File generated by update-locale\nLANG=\"de_DE.UTF-8\"\n", nullptr, "de_DE.UTF-8"},
      {"LC_CTYPE before LANG", "LANG=en_US.UTF-8\nLC_CTYPE=ru_RU.KOI8-R\n", nullptr, "ru_RU.KOI8-R"},
      {"LC_ALL before both", "LANG=en_US.UTF-8\nLC_CTYPE=ru_RU.KOI8-R\nLC_ALL=C\n", nullptr, "C"},
      {"a file that sets nothing: the default locale", "#  File generated by update-locale\n", nullptr, "C"},
      {"systemd's file", nullptr, "LANG=fr_FR.ISO-8859-15@euro\n", "fr_FR.ISO-8859-15@euro"},
      {"Debian's file first", "LANG=C.UTF-8\n", "LANG=fr_FR.ISO-8859-1\n", "C.UTF-8"},
      {"the other file when the first sets nothing", "# empty\n", "LANG=fr_FR.ISO-8859-1\n", "fr_FR.ISO-8859-1"},
  };
  for (const Case& c : cases) {
    FixtureTree tree;
    tree.Mkdir("/etc");
    if (c.DefaultLocale) tree.Write("/etc/default/locale", c.DefaultLocale);
    if (c.LocaleConf) tree.Write("/etc/locale.conf", c.LocaleConf);
    EXPECT_EQ(ReadSystemLocale(SysRoot(tree.Root())), c.Expected) << c.Name;
  }
}

// Without the three sources, every cell is NULL except NumberOfUsers, which is 0. Afterwards, 2
// users come from a live pid taken from the tree's own /proc and bob's pid 0. The LOGIN record
// does not count, and pid 65000 is expected to be absent.
TEST(OperatingSystemClass, GivesSessionsRootDeviceAndCodeSet) {
  FixtureTree tree;
  test_support::BuildDesktop(tree);
  const SysRoot root(tree.Root());
  {
    // Without login records, mount table or locale file.
    const auto os = test_support::QueryDevices(root, "Win32_OperatingSystem");
    ASSERT_EQ(os.Instances, 1);
    EXPECT_EQ(os.Cell(1, "NumberOfUsers"), "0");
    EXPECT_EQ(os.Cell(1, "SystemDevice"), "NULL");
    EXPECT_EQ(os.Cell(1, "CodeSet"), "NULL");
  }
  // Pids are the all-digit names under the tree's /proc, so alice's record carries a pid the tree
  // really has.
  const auto processes = root.ListDir("/proc");
  std::vector<int> pids;
  for (const std::string& name : processes) {
    if (!name.empty() && name.find_first_not_of("0123456789") == std::string::npos) pids.push_back(std::stoi(name));
  }
  ASSERT_GE(pids.size(), 1u);
  tree.Write("/run/utmp", Record(USER_PROCESS, pids[0], "alice", "tty1") + Record(LOGIN_PROCESS, pids[0], "LOGIN") +
                              Record(USER_PROCESS, 0, "bob") + Record(USER_PROCESS, 65000, "gone"));
  tree.Write("/proc/self/mountinfo",
             "21 26 0:20 / /proc rw - proc proc rw\n26 1 8:2 / / rw,relatime shared:1 - ext4 /dev/sda2 rw\n");
  tree.Write("/etc/default/locale", "LANG=en_GB.UTF-8\n");
  const auto os = test_support::QueryDevices(root, "Win32_OperatingSystem");
  ASSERT_EQ(os.Instances, 1);
  EXPECT_EQ(os.Cell(1, "NumberOfUsers"), "2");
  EXPECT_EQ(os.Cell(1, "SystemDevice"), "/dev/sda2");
  EXPECT_EQ(os.Cell(1, "CodeSet"), "65001");
}

}  // namespace
}  // namespace tallyvane::machine
