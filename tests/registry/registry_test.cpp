/*
 * Exercises TRegistry, which serves registry keys read-only from text hive files in the registry
 * export format, and WriteCurrentUserString, which writes the current user's hive. Each test
 * points XDG_CONFIG_HOME and TALLYVANE_SYSROOT at a fresh temporary folder and writes hive or dpkg
 * status text there. It then opens keys by absolute or relative path and checks key names, value
 * names, types and values. The local machine Uninstall key is built from the dpkg status file
 * first and then from the hive's own entries. Later tests pin down when a changed file is read
 * again, inside and outside a SnapshotScope.
 */
#include "platform/registry/registry.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <thread>

#include "foundation/text_rules.h"
#include "tests/core_base/test_support.h"

namespace tallyvane::registry {
namespace {

using tallyvane::test_support::ScopedEnv;
using tallyvane::test_support::TempFolder;
using tallyvane::test_support::WriteFile;

// An absolute key path, because of its leading backslash, so every open with it ignores whichever
// key is already open.
constexpr const char* Uninstall = "\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall";

// Every test gets its own temporary folder, and the two ScopedEnv members redirect both hive
// lookups into it for the test's lifetime. The writer helpers therefore land exactly where
// CurrentUserHivePath and LocalMachineHivePath look.
class RegistryTest : public ::testing::Test {
 protected:
  // Declared before the ScopedEnv members because their initialisers use it, and members are built
  // in declaration order.
  TempFolder dir;
  // The current user's hive is found under this folder in config/marnox.
  ScopedEnv config{"XDG_CONFIG_HOME", dir / "config"};
  // Local machine files, both the hive and the dpkg status database, are found below this root.
  ScopedEnv sysroot{"TALLYVANE_SYSROOT", dir / "root"};

  // Each helper overwrites the whole file, so a test can change a hive's text between opens.
  void CurrentUserHive(const std::string& text) { WriteFile(dir / "config/marnox/registry.reg", text); }
  void LocalMachineHive(const std::string& text) { WriteFile(dir / "root/etc/marnox/registry.reg", text); }
  void DpkgStatus(const std::string& text) { WriteFile(dir / "root/var/lib/dpkg/status", text); }
};

// The paths are derived from the two variables set by the fixture, so they follow each test's own
// folder.
TEST_F(RegistryTest, HivePathsFollowTheEnvironment) {
  EXPECT_EQ(CurrentUserHivePath(), dir / "config/marnox/registry.reg");
  EXPECT_EQ(LocalMachineHivePath(), dir / "root/etc/marnox/registry.reg");
}

TEST_F(RegistryTest, ParsesEscapesDwordsDefaultValuesAndOtherTypes) {
  // The text covers CRLF line ends, an @ default value, doubled backslashes and escaped quotes, a
  // hex(2) list continued onto the next line after a trailing backslash, and a value name
  // containing '='.
  CurrentUserHive(
      "Windows Registry Editor Version 5.00\r\n\r\n"
      "[HKEY_CURRENT_USER\\Software\\marnox\\Tallyvane\\Settings]\r\n"
      "@=\"the default\"\r\n"
      "\"AppPath\"=\"C:\\\\Program Files\\\\Tally \\\"vane\\\"\"\r\n"
      "\"Count\"=dword:0000001f\r\n"
      "\"Negative\"=dword:ffffffff\r\n"
      "\"Expand\"=hex(2):25,00,41,00,\\\r\n"
      "  42,00,00,00\r\n"
      "\"Bin\"=hex:01,02,03\r\n"
      "\"Multi\"=hex(7):41,00,00,00,00,00\r\n"
      "\"Eq=uals\"=\"a=b\"\r\n");
  TRegistry reg(RootKey::CurrentUser);
  ASSERT_TRUE(reg.OpenKeyReadOnly("Software\\marnox\\Tallyvane\\Settings"));
  // Value names come back in file order, and the default value appears as the empty name.
  EXPECT_EQ(reg.GetValueNames(),
            (std::vector<std::string>{"", "AppPath", "Count", "Negative", "Expand", "Bin", "Multi", "Eq=uals"}));
  EXPECT_EQ(reg.ReadString(""), "the default");
  EXPECT_EQ(reg.ReadString("AppPath"), "C:\\Program Files\\Tally \"vane\"");
  // The dword digits 0000001f are hexadecimal 1f, which is 31.
  EXPECT_EQ(reg.ReadInteger("Count"), 31);
  // ffffffff is read as a signed 32-bit number, so it gives -1 rather than 4294967295.
  EXPECT_EQ(reg.ReadInteger("Negative"), -1);
  EXPECT_EQ(reg.GetDataType("Expand"), RegDataType::ExpandString);
  // The continued hex(2) bytes are joined across the line break and read as little-endian 16-bit
  // units up to a zero unit.
  EXPECT_EQ(reg.ReadString("Expand"), "%AB");
  EXPECT_EQ(reg.GetDataType("Bin"), RegDataType::Binary);
  // hex(7) has no type of its own here, so it reports Unknown, while hex(2) and plain hex map to
  // ExpandString and Binary.
  EXPECT_EQ(reg.GetDataType("Multi"), RegDataType::Unknown);
  EXPECT_EQ(reg.ReadString("Eq=uals"), "a=b");
  // Reading a value as the wrong type throws RegistryError, and so does ReadInteger on a missing
  // value. ReadString on a missing value instead returns an empty string.
  EXPECT_THROW(reg.ReadString("Count"), RegistryError);
  EXPECT_THROW(reg.ReadString("Bin"), RegistryError);
  EXPECT_THROW(reg.ReadInteger("AppPath"), RegistryError);
  EXPECT_THROW(reg.ReadInteger("Missing"), RegistryError);
  EXPECT_EQ(reg.ReadString("Missing"), "");
  EXPECT_FALSE(reg.ValueExists("apppath"));  // value names as stored
}

TEST_F(RegistryTest, MalformedLinesAreSkippedAndTheRestIsRead) {
  // Each bad line is dropped on its own. The unclosed header leaves the following value with no
  // key, and the HKEY_LOCAL_MACHINE section is not part of the current user's root.
  CurrentUserHive(
      "Windows Registry Editor Version 5.00\n"
      "[HKEY_CURRENT_USER\\A]\n"
      "\"Unclosed=\"x\n"
      "\"NoEquals\" \"x\"\n"
      "\"BadDword\"=dword:xyz\n"
      "\"LongDword\"=dword:123456789\n"
      "\"BadHex\"=hex:1,zz\n"
      "\"Trailing\"=\"x\" junk\n"
      "garbage line\n"
      "[HKEY_CURRENT_USER\\A\n"
      "\"StillA\"=\"no: that header was malformed, values belong to no key\"\n"
      "[HKEY_LOCAL_MACHINE\\Other]\n"
      "\"Foreign\"=\"ignored\"\n"
      "[HKEY_CURRENT_USER\\A]\n"
      "\"Good\"=\"yes\"\n");
  TRegistry reg(RootKey::CurrentUser);
  ASSERT_TRUE(reg.OpenKeyReadOnly("\\A"));
  // Only Good survives: every value line under the first valid header is malformed, and nothing
  // else was filed under A.
  EXPECT_EQ(reg.GetValueNames(), std::vector<std::string>{"Good"});
  // A key from the other root is not visible from the current user's root.
  EXPECT_FALSE(reg.OpenKeyReadOnly("\\Other"));
}

TEST_F(RegistryTest, KeysMatchWithoutCaseKeepStoredOrderAndHonourDeletions) {
  // The ROOT\ALPHA header names the same key as Root\alpha, so its values merge into it: b becomes
  // 3, and "a"=- deletes a. The [-...] header removes the whole Gone key.
  CurrentUserHive(
      "[HKEY_CURRENT_USER\\Root\\Zeta]\n\"v\"=\"1\"\n"
      "[HKEY_CURRENT_USER\\Root\\alpha]\n\"b\"=\"1\"\n\"a\"=\"2\"\n"
      "[HKEY_CURRENT_USER\\Root\\Gone]\n"
      "[HKEY_CURRENT_USER\\ROOT\\ALPHA]\n\"b\"=\"3\"\n\"a\"=-\n"
      "[-HKEY_CURRENT_USER\\Root\\Gone]\n");
  TRegistry reg(RootKey::CurrentUser);
  ASSERT_TRUE(reg.OpenKeyReadOnly("\\root"));
  // Subkeys keep the spelling and order of their first appearance, not alphabetical order.
  EXPECT_EQ(reg.GetKeyNames(), (std::vector<std::string>{"Zeta", "alpha"}));
  ASSERT_TRUE(reg.OpenKeyReadOnly("Alpha"));  // relative to the open key
  EXPECT_EQ(reg.GetValueNames(), std::vector<std::string>{"b"});
  EXPECT_EQ(reg.ReadString("b"), "3");
  EXPECT_FALSE(reg.OpenKeyReadOnly("\\Root\\Missing"));
  EXPECT_EQ(reg.ReadString("b"), "3");  // a failed open leaves the open key as it was
  // After closing, relative paths resolve from the root again.
  reg.CloseKey();
  EXPECT_TRUE(reg.OpenKeyReadOnly("Root\\Zeta"));  // relative to the root once closed
}

TEST_F(RegistryTest, OpeningSiblingsOneAfterAnotherFindsEachKey) {
  CurrentUserHive(
      "[HKEY_CURRENT_USER\\A\\B\\x]\n\"v\"=\"bx\"\n"
      "[HKEY_CURRENT_USER\\A\\B\\y]\n\"v\"=\"by\"\n"
      "[HKEY_CURRENT_USER\\A\\C\\x]\n\"v\"=\"cx\"\n");
  TRegistry reg(RootKey::CurrentUser);
  struct Step {
    const char* key;
    const char* value;  // nullptr: the open fails
  };
  // Consecutive opens jump between siblings, cousins, a case-changed path, a path with a trailing
  // backslash and missing keys, so each open has to find its key from the full path.
  const Step steps[] = {
      {"\\A\\B\\x", "bx"}, {"\\A\\B\\y", "by"},  {"\\A\\B\\missing", nullptr},
      {"\\A\\B\\y", "by"}, {"\\A\\C\\x", "cx"},  {"\\A\\B\\x", "bx"},
      {"\\a\\b\\Y", "by"}, {"\\A\\B\\x\\", "bx"}, {"\\A\\missing\\x", nullptr},
      {"\\A\\C\\x", "cx"},
  };
  for (const auto& step : steps) {
    // A nullptr value marks a step whose open must fail, leaving nothing to read.
    if (!step.value) {
      EXPECT_FALSE(reg.OpenKeyReadOnly(step.key)) << step.key;
      continue;
    }
    ASSERT_TRUE(reg.OpenKeyReadOnly(step.key)) << step.key;
    EXPECT_EQ(reg.ReadString("v"), step.value) << step.key;
  }
  // A relative open goes below the open key, not beside it.
  ASSERT_TRUE(reg.OpenKeyReadOnly("\\A"));
  ASSERT_TRUE(reg.OpenKeyReadOnly("B\\y"));
  EXPECT_EQ(reg.ReadString("v"), "by");
  // Relative to A\B\y this names A\B\y\x, which the hive lacks, even though A\B\x exists beside
  // it.
  EXPECT_FALSE(reg.OpenKeyReadOnly("x"));
}

TEST_F(RegistryTest, ReadsAUnicodeExportFile) {
  const std::string utf8 = "[HKEY_CURRENT_USER\\K]\r\n\"Name\"=\"Caf\xC3\xA9\"\r\n";
  // The FF FE byte order mark tells the reader the file is UTF-16LE.
  std::string utf16 = "\xFF\xFE";
  // ASCII plus one two-byte character: widen each code unit by hand.
  for (std::size_t i = 0; i < utf8.size(); ++i) {
    // 0xC3 0xA9 is the UTF-8 form of U+00E9, so it becomes the single unit E9 00, and the extra
    // increment skips the continuation byte.
    if (static_cast<unsigned char>(utf8[i]) == 0xC3) {
      utf16 += '\xE9';
      utf16 += '\0';
      ++i;
    } else {
      utf16 += utf8[i];
      utf16 += '\0';
    }
  }
  CurrentUserHive(utf16);
  TRegistry reg(RootKey::CurrentUser);
  ASSERT_TRUE(reg.OpenKeyReadOnly("\\K"));
  // The UTF-16 text is handed back as UTF-8.
  EXPECT_EQ(reg.ReadString("Name"), "Caf\xC3\xA9");
}

TEST_F(RegistryTest, MissingOrUnreadableHivesOpenNoKey) {
  TRegistry user(RootKey::CurrentUser);
  // With no hive file yet, the open reports failure rather than throwing.
  EXPECT_FALSE(user.OpenKeyReadOnly("\\Software"));
  // A folder at the hive's path cannot be read as a file and counts the same as a missing hive.
  std::filesystem::create_directories(dir / "config/marnox/registry.reg");
  EXPECT_FALSE(user.OpenKeyReadOnly("\\Software"));
}

TEST_F(RegistryTest, AChangedHiveFileIsReadAgain) {
  CurrentUserHive("[HKEY_CURRENT_USER\\K]\n\"V\"=\"one\"\n");
  TRegistry reg(RootKey::CurrentUser);
  ASSERT_TRUE(reg.OpenKeyReadOnly("\\K"));
  EXPECT_EQ(reg.ReadString("V"), "one");
  CurrentUserHive("[HKEY_CURRENT_USER\\K]\n\"V\"=\"the second text\"\n");
  EXPECT_EQ(reg.ReadString("V"), "one");  // the open key is a snapshot
  // Opening the key again reads the changed file.
  ASSERT_TRUE(reg.OpenKeyReadOnly("\\K"));
  EXPECT_EQ(reg.ReadString("V"), "the second text");
}

// Inside a scope a thread keeps the state it first saw, for every object it opens keys
// with; once the scope ends, and on other threads meanwhile, opens see the files anew.
TEST_F(RegistryTest, ASnapshotScopeHoldsOneStateUntilItEnds) {
  CurrentUserHive("[HKEY_CURRENT_USER\\K]\n\"V\"=\"one\"\n");
  {
    // The scope fixes this thread's view of the hive at the first read made while it is active.
    const SnapshotScope scope;
    TRegistry first(RootKey::CurrentUser);
    ASSERT_TRUE(first.OpenKeyReadOnly("\\K"));
    CurrentUserHive("[HKEY_CURRENT_USER\\K]\n\"V\"=\"the second text\"\n");
    TRegistry second(RootKey::CurrentUser);
    ASSERT_TRUE(second.OpenKeyReadOnly("\\K"));
    // second was built after the file changed, but it opens within the same scope on the same
    // thread, so it still sees the first text.
    EXPECT_EQ(second.ReadString("V"), "one");
    {
      const SnapshotScope nested;  // the outer scope decides
      ASSERT_TRUE(first.OpenKeyReadOnly("\\K"));
      EXPECT_EQ(first.ReadString("V"), "one");
    }
    // The nested scope has ended but the outer one is still active, so the first state still
    // holds.
    ASSERT_TRUE(first.OpenKeyReadOnly("\\K"));
    EXPECT_EQ(first.ReadString("V"), "one");
    std::string elsewhere;
    // The new thread is outside this thread's scope, so it reads the file as it is now.
    std::thread other([&] {
      TRegistry reg(RootKey::CurrentUser);
      if (reg.OpenKeyReadOnly("\\K")) elsewhere = reg.ReadString("V");
    });
    // Joining before the check ensures the thread has finished writing elsewhere.
    other.join();
    EXPECT_EQ(elsewhere, "the second text");
  }
  // With the scope gone, a new open reads the current file.
  TRegistry later(RootKey::CurrentUser);
  ASSERT_TRUE(later.OpenKeyReadOnly("\\K"));
  EXPECT_EQ(later.ReadString("V"), "the second text");
}

TEST_F(RegistryTest, AScopeRetriesAHiveItCouldNotRead) {
  const SnapshotScope scope;
  TRegistry reg(RootKey::CurrentUser);
  std::filesystem::create_directories(dir / "config/marnox/registry.reg");
  EXPECT_FALSE(reg.OpenKeyReadOnly("\\K"));
  // The scope keeps no state for a hive it failed to read. Once the folder is replaced by a file,
  // the next open within the same scope reads that file.
  std::filesystem::remove(dir / "config/marnox/registry.reg");
  CurrentUserHive("[HKEY_CURRENT_USER\\K]\n\"V\"=\"one\"\n");
  ASSERT_TRUE(reg.OpenKeyReadOnly("\\K"));
  EXPECT_EQ(reg.ReadString("V"), "one");
}

// A dpkg status database in stanza form, with blank lines between packages. Lines starting with a
// space continue the previous field, so " Package: not-a-field" is description text. It also holds
// a deinstalled package, libc6 for two architectures, and an Installed-Size that is not a number.
const char* const StatusFile =
    "Package: bash\n"
    "Status: install ok installed\n"
    "Priority: required\n"
    "Installed-Size: 7164\n"
    "Maintainer: Matthias Klose <doko@debian.org>\n"
    "Architecture: amd64\n"
    "Version: 5.2.15-2+b2\n"
    "Description: GNU Bourne Again SHell\n"
    " Bash is an sh-compatible command language interpreter.\n"
    " .\n"
    " Package: not-a-field\n"
    "\n"
    "Package: removed-but-configured\n"
    "Status: deinstall ok config-files\n"
    "Version: 1.0\n"
    "\n"
    "Package: libc6\n"
    "Status: install ok installed\n"
    "Maintainer: GNU Libc Maintainers <debian-glibc@lists.debian.org>\n"
    "Architecture: amd64\n"
    "Version: 2.36-9\n"
    "Installed-Size: 12000\n"
    "\n"
    "Package: libc6\n"
    "Status: install ok installed\n"
    "Maintainer: GNU Libc Maintainers <debian-glibc@lists.debian.org>\n"
    "Architecture: i386\n"
    "Version: 2.36-9\n"
    "Installed-Size: not-a-number\n"
    "\n"
    "Package: half\n"
    "Status: install reinstreq half-configured\n"
    "Version: 0.1\n";

TEST_F(RegistryTest, TheUninstallKeyListsInstalledPackagesThenTheHiveEntries) {
  DpkgStatus(StatusFile);
  LocalMachineHive(
      "Windows Registry Editor Version 5.00\n\n"
      "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\KB123456]\n"
      "\"DisplayName\"=\"Security Update for Windows (KB123456)\"\n"
      "\"Publisher\"=\"Microsoft Corporation\"\n"
      "\"ReleaseType\"=\"Security Update\"\n"
      "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\BASH]\n"
      "\"Comments\"=\"overlay\"\n"
      "\"DisplayVersion\"=\"from the hive\"\n"
      "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\NoName]\n"
      "\"DisplayVersion\"=\"1\"\n");
  TRegistry reg(RootKey::LocalMachine);
  ASSERT_TRUE(reg.OpenKeyReadOnly(Uninstall));
  // Packages come first, in status-file order, and then the hive's own subkeys. A package named
  // for more than one architecture gets :architecture appended. The deinstalled package is absent.
  // The hive's BASH key merges into bash without regard to case instead of adding a key.
  EXPECT_EQ(reg.GetKeyNames(),
            (std::vector<std::string>{"bash", "libc6:amd64", "libc6:i386", "half", "KB123456", "NoName"}));

  ASSERT_TRUE(reg.OpenKeyReadOnly(std::string(Uninstall) + "\\bash"));
  EXPECT_EQ(reg.ReadString("DisplayName"), "bash");
  // The hive's DisplayVersion overrides the package version, and a value found only in the hive,
  // such as Comments, is added.
  EXPECT_EQ(reg.ReadString("DisplayVersion"), "from the hive");
  // Publisher comes from the Maintainer field, without the address in angle brackets.
  EXPECT_EQ(reg.ReadString("Publisher"), "Matthias Klose");
  EXPECT_EQ(reg.ReadString("Comments"), "overlay");
  EXPECT_EQ(reg.GetDataType("EstimatedSize"), RegDataType::Integer);
  // Installed-Size becomes the integer EstimatedSize.
  EXPECT_EQ(reg.ReadInteger("EstimatedSize"), 7164);

  ASSERT_TRUE(reg.OpenKeyReadOnly(std::string(Uninstall) + "\\libc6:i386"));
  EXPECT_EQ(reg.ReadString("DisplayName"), "libc6");
  // This libc6's Installed-Size is not a number, so it gets no EstimatedSize.
  EXPECT_FALSE(reg.ValueExists("EstimatedSize"));
}

TEST_F(RegistryTest, TheUpdateRuleSortsEntriesReadFromTheHive) {
  DpkgStatus(StatusFile);
  LocalMachineHive(
      "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\KB1]\n"
      "\"DisplayName\"=\"Hotfix for Windows\"\n\"Publisher\"=\"Microsoft Corporation\"\n"
      "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\KB2]\n"
      "\"DisplayName\"=\"Hotfix for Windows\"\n\"Publisher\"=\"microsoft corporation\"\n"
      "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\KB3]\n"
      "\"DisplayName\"=\"Some Tool\"\n\"Publisher\"=\"Microsoft Corporation\"\n\"ReleaseType\"=\"Software Update\"\n"
      "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\NoName]\n"
      "\"Publisher\"=\"Microsoft Corporation\"\n");
  TRegistry reg(RootKey::LocalMachine);
  ASSERT_TRUE(reg.OpenKeyReadOnly(Uninstall));
  std::vector<std::string> updates, software, neither;
  // Each entry is opened with its own TRegistry by absolute path and then classified from three of
  // its strings. Missing strings read as empty text.
  for (const auto& name : reg.GetKeyNames()) {
    TRegistry entry(RootKey::LocalMachine);
    ASSERT_TRUE(entry.OpenKeyReadOnly(std::string(Uninstall) + "\\" + name));
    switch (ClassifyUninstallEntry(entry.ReadString("DisplayName"), entry.ReadString("Publisher"),
                                   entry.ReadString("ReleaseType"))) {
      case UninstallEntryKind::Update: updates.push_back(name); break;
      case UninstallEntryKind::Software: software.push_back(name); break;
      case UninstallEntryKind::None: neither.push_back(name); break;
    }
  }
  // KB2 differs from KB1 only in the case of its publisher and is expected among the software. KB3
  // counts as an update despite its plain name, which carries a ReleaseType. NoName has no
  // DisplayName and is in neither list.
  EXPECT_EQ(updates, (std::vector<std::string>{"KB1", "KB3"}));
  EXPECT_EQ(software, (std::vector<std::string>{"bash", "libc6:amd64", "libc6:i386", "half", "KB2"}));
  EXPECT_EQ(neither, std::vector<std::string>{"NoName"});
}

TEST_F(RegistryTest, PackagesAreServedWithoutAHiveFileAndTheHiveAloneWithoutPackages) {
  TRegistry reg(RootKey::LocalMachine);
  // With neither a status file nor a hive, the Uninstall key still opens, empty.
  ASSERT_TRUE(reg.OpenKeyReadOnly(Uninstall));
  EXPECT_TRUE(reg.GetKeyNames().empty());
  DpkgStatus(StatusFile);
  // Reopening picks up the newly written status file, which lists four installed packages.
  ASSERT_TRUE(reg.OpenKeyReadOnly(Uninstall));
  EXPECT_EQ(reg.GetKeyNames().size(), 4u);
  // The ancestors of the Uninstall path exist as keys, and each has just the one child on the
  // path.
  ASSERT_TRUE(reg.OpenKeyReadOnly("\\software\\microsoft"));
  EXPECT_EQ(reg.GetKeyNames(), std::vector<std::string>{"Windows"});
}


// The number forms of the export format: a DWORD takes one to eight hexadecimal digits
// (blanks around them allowed), a hex list one or two digits per byte.
struct NumberFormCase {
  const char* data;   // what follows "=" on the value line
  bool kept;          // false: the line is skipped as malformed
  std::int32_t dword;  // for a kept dword; a kept hex list reads as a binary value
};

// Combines the hive fixture with one NumberFormCase per instance.
class RegistryNumberFormTest : public RegistryTest, public ::testing::WithParamInterface<NumberFormCase> {};

TEST_P(RegistryNumberFormTest, AcceptsOnlyTheExportsNumberForms) {
  // The case's text becomes the whole data of a single value V.
  CurrentUserHive(std::string("[HKEY_CURRENT_USER\\N]\n\"V\"=") + GetParam().data + "\n");
  TRegistry reg(RootKey::CurrentUser);
  ASSERT_TRUE(reg.OpenKeyReadOnly("\\N"));
  EXPECT_EQ(reg.ValueExists("V"), GetParam().kept) << GetParam().data;
  if (!GetParam().kept) return;
  const bool hexList = std::string_view(GetParam().data).substr(0, 3) == "hex";
  EXPECT_EQ(reg.GetDataType("V"), hexList ? RegDataType::Binary : RegDataType::Integer) << GetParam().data;
  if (!hexList) {
    EXPECT_EQ(reg.ReadInteger("V"), GetParam().dword) << GetParam().data;
  }
}

// 0000001f and 1F both give 31, and 80000000 wraps to the lowest 32-bit value. Nine digits, signs,
// a 0x prefix or an inner blank are rejected. Hex lists allow blanks and a tab after commas and
// may be empty, but a byte of three digits or with a sign is rejected.
INSTANTIATE_TEST_SUITE_P(
    Forms, RegistryNumberFormTest,
    ::testing::Values(NumberFormCase{"dword:0000001f", true, 31}, NumberFormCase{"dword:1F", true, 31},
                      NumberFormCase{"DWORD:  7fffffff ", true, 0x7fffffff},
                      NumberFormCase{"dword:80000000", true, static_cast<std::int32_t>(0x80000000u)},
                      NumberFormCase{"dword:", false, 0}, NumberFormCase{"dword:+1", false, 0},
                      NumberFormCase{"dword:-1", false, 0}, NumberFormCase{"dword:0x1", false, 0},
                      NumberFormCase{"dword:1 2", false, 0}, NumberFormCase{"dword:123456789", false, 0},
                      NumberFormCase{"dword:g", false, 0}, NumberFormCase{"hex:0,ff, Ab,\t7", true, 0},
                      NumberFormCase{"hex:", true, 0}, NumberFormCase{"hex:100", false, 0},
                      NumberFormCase{"hex:+1", false, 0}, NumberFormCase{"hex:1-", false, 0},
                      NumberFormCase{"hex:0x", false, 0}));

TEST_F(RegistryTest, HexListBytesAreReadAsHexadecimal) {
  // A string value in UTF-16LE bytes shows each byte's value.
  CurrentUserHive("[HKEY_CURRENT_USER\\N]\n\"S\"=hex(1):4a,00,6B,00,7,0,00,00\n");
  TRegistry reg(RootKey::CurrentUser);
  ASSERT_TRUE(reg.OpenKeyReadOnly("\\N"));
  // Each byte is parsed as hexadecimal, so the one-digit pair 7,0 is the unit 0x0007 and appears
  // as the control character \x07.
  EXPECT_EQ(reg.ReadString("S"), "Jk\x07");
}

TEST_F(RegistryTest, Utf16SurrogatesPairUpOrBecomeTheReplacementCharacter) {
  struct Case {
    const char* bytes;
    const char* text;
  };
  const Case cases[] = {
      {"3d,d8,00,de,00,00", "\xF0\x9F\x98\x80"},               // U+1F600 as a pair
      {"ff,db,ff,df,00,00", "\xF4\x8F\xBF\xBF"},               // U+10FFFF, the last pair
      {"3d,d8,41,00,00,00", "\xEF\xBF\xBD" "A"},                // high surrogate, no low one
      {"00,de,41,00,00,00", "\xEF\xBF\xBD" "A"},                // low surrogate alone
      {"41,00,3d,d8", "A\xEF\xBF\xBD"},                         // high surrogate at the end
      {"00,de,3d,d8,00,de", "\xEF\xBF\xBD\xF0\x9F\x98\x80"},  // low first, then a pair
  };
  std::string hive = "[HKEY_CURRENT_USER\\N]\n";
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    // One value per case, named S0, S1 and so on, so every case is checked in a single hive.
    hive += "\"S" + std::to_string(i) + "\"=hex(1):" + cases[i].bytes + "\n";
  }
  CurrentUserHive(hive);
  TRegistry reg(RootKey::CurrentUser);
  ASSERT_TRUE(reg.OpenKeyReadOnly("\\N"));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(reg.ReadString("S" + std::to_string(i)), cases[i].text) << cases[i].bytes;
  }
}

// Installed-Size of the package database becomes EstimatedSize when it is a decimal
// number that fits 32 bits.
TEST_F(RegistryTest, TheInstalledSizeIsKeptOnlyAsADecimal32BitNumber) {
  // 4294967295, the largest unsigned 32-bit number, is kept as the signed -1, and one more does
  // not fit. A leading plus and -0 are accepted, while a minus sign, hex, a unit, an exponent or
  // empty text is not.
  const std::pair<const char*, std::optional<std::int32_t>> cases[] = {
      {"7164", 7164},        {"+12", 12},        {"0", 0},          {"-0", 0},
      {"4294967295", -1},    {"4294967296", {}}, {"-1", {}},        {"0x10", {}},
      {"12 kB", {}},         {"", {}},           {"1e3", {}},       {"99999999999999999999", {}}};
  std::string status;
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    // Each case becomes its own installed package p<i>, so its entry can be opened by that name.
    status += "Package: p" + std::to_string(i) + "\nStatus: install ok installed\nInstalled-Size: " +
              cases[i].first + "\n\n";
  }
  DpkgStatus(status);
  TRegistry reg(RootKey::LocalMachine);
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    ASSERT_TRUE(reg.OpenKeyReadOnly(std::string(Uninstall) + "\\p" + std::to_string(i)));
    const auto& [text, expected] = cases[i];
    EXPECT_EQ(reg.ValueExists("EstimatedSize"), expected.has_value()) << "\"" << text << "\"";
    if (expected) {
      EXPECT_EQ(reg.ReadInteger("EstimatedSize"), *expected) << text;
    }
  }
}

// --- writing the current user's hive -------------------------------------------------------

constexpr const char* SettingsKey = "Software\\marnox\\Tallyvane\\Settings";

// Returns marker strings so a test can tell a missing key or value apart from an empty string.
std::string CurrentUserValue(const std::string& key, const std::string& name) {
  TRegistry reg(RootKey::CurrentUser);
  if (!reg.OpenKeyReadOnly(key)) return "<no key>";
  if (!reg.ValueExists(name)) return "<no value>";
  return reg.ReadString(name);
}

TEST_F(RegistryTest, WritingMakesTheHiveAndItsFolder) {
  // Quotes and backslashes survive the export's escapes.
  const std::string path = "/home/j\\d/it's \"mine\"/tallyvane";
  // An empty result means success, and any other result is the reason for failure. Neither the
  // hive nor its folder exists beforehand.
  ASSERT_EQ(WriteCurrentUserString(SettingsKey, "AppPath", path), "");
  const std::string text = tallyvane::test_support::ReadFile(dir / "config/marnox/registry.reg");
  // rfind with position 0 checks that the file starts with the export header and CRLF.
  EXPECT_EQ(text.rfind("Windows Registry Editor Version 5.00\r\n", 0), 0u) << text;
  EXPECT_EQ(CurrentUserValue(SettingsKey, "AppPath"), path);
}

TEST_F(RegistryTest, WritingKeepsWhatTheHiveHeldAndTheNewValueWins) {
  CurrentUserHive(
      "Windows Registry Editor Version 5.00\r\n\r\n"
      "[HKEY_CURRENT_USER\\Software\\marnox\\Tallyvane\\Settings]\r\n"
      "\"AppPath\"=\"/old\"\r\n"
      "\"Other\"=\"kept\"\r\n"
      "\r\n"
      "[HKEY_CURRENT_USER\\Software\\Elsewhere]\r\n"
      "\"Count\"=dword:00000007");  // no line end at the end of the file
  // The write keeps the file's other contents: the untouched sibling value and the other key's
  // dword must still read back.
  ASSERT_EQ(WriteCurrentUserString(SettingsKey, "AppPath", "/new"), "");
  EXPECT_EQ(CurrentUserValue(SettingsKey, "AppPath"), "/new");
  EXPECT_EQ(CurrentUserValue(SettingsKey, "Other"), "kept");
  TRegistry reg(RootKey::CurrentUser);
  ASSERT_TRUE(reg.OpenKeyReadOnly("\\Software\\Elsewhere"));
  EXPECT_EQ(reg.ReadInteger("Count"), 7);
}

TEST_F(RegistryTest, WritingAUnicodeHiveWritesItBackAsUtf8) {
  const std::string utf8 = "[HKEY_CURRENT_USER\\K]\r\n\"Name\"=\"Cafe\"\r\n";
  std::string utf16 = "\xFF\xFE";
  for (char c : utf8) {
    utf16 += c;
    utf16 += '\0';
  }
  CurrentUserHive(utf16);
  ASSERT_EQ(WriteCurrentUserString(SettingsKey, "AppPath", "/x"), "");
  const std::string text = tallyvane::test_support::ReadFile(dir / "config/marnox/registry.reg");
  // A UTF-16 file of ASCII text would have a zero byte after every character, so finding none
  // shows it was written as UTF-8.
  EXPECT_EQ(text.find('\0'), std::string::npos);
  EXPECT_EQ(CurrentUserValue("\\K", "Name"), "Cafe");
  EXPECT_EQ(CurrentUserValue(SettingsKey, "AppPath"), "/x");
}

TEST_F(RegistryTest, WritingFollowsALinkedHive) {
  WriteFile(dir / "dotfiles/registry.reg", "Windows Registry Editor Version 5.00\r\n");
  std::filesystem::create_directories(dir / "config/marnox");
  // The hive's path is a symbolic link to a file in another folder.
  std::filesystem::create_symlink(dir / "dotfiles/registry.reg", dir / "config/marnox/registry.reg");
  ASSERT_EQ(WriteCurrentUserString(SettingsKey, "AppPath", "/linked"), "");
  // The link stays a link instead of being replaced by a regular file, and the new value lands in
  // its target.
  EXPECT_TRUE(std::filesystem::is_symlink(dir / "config/marnox/registry.reg"));
  EXPECT_NE(tallyvane::test_support::ReadFile(dir / "dotfiles/registry.reg").find("/linked"), std::string::npos);
  EXPECT_EQ(CurrentUserValue(SettingsKey, "AppPath"), "/linked");
}

TEST_F(RegistryTest, WritingRefusesWhatTheFileCannotHold) {
  const std::string before = "Windows Registry Editor Version 5.00\r\n";
  CurrentUserHive(before);
  const struct {
    std::string key, name, text;
  } cases[] = {
      {SettingsKey, "AppPath", "/a\nb"},
      {SettingsKey, "AppPath", std::string("/a\0b", 4)},
      {SettingsKey, "App\rPath", "/a"},
      {"Software\\x]y", "AppPath", "/a"},
      {"", "AppPath", "/a"},
      {SettingsKey, "", "/a"},
  };
  for (const auto& c : cases) {
    EXPECT_NE(WriteCurrentUserString(c.key, c.name, c.text), "") << c.key << " " << c.name << " " << c.text;
  }
  // None of the refused writes changed the file.
  EXPECT_EQ(tallyvane::test_support::ReadFile(dir / "config/marnox/registry.reg"), before);
}

TEST_F(RegistryTest, WritingSaysWhyTheHiveCannotBeWritten) {
  // A file where the hive's folder should be.
  WriteFile(dir / "config/marnox", "not a folder");
  const std::string reason = WriteCurrentUserString(SettingsKey, "AppPath", "/a");
  // The reason names the path that could not be created.
  EXPECT_NE(reason.find("marnox"), std::string::npos) << reason;
}

}  // namespace
}  // namespace tallyvane::registry
