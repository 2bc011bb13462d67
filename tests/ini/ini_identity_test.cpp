// An update puts a new file in the old one's place: it keeps who may read and change the
// settings (owner, group, mode, access list), or the old file stays.
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/ini/ini_file.h"
#include "tests/core_base/test_support.h"
#include "tests/support/file_snapshot.h"

namespace tallyvane::ini {
namespace {

using tallyvane::test_support::ExpectNotWritten;
using tallyvane::test_support::ReadFile;
using tallyvane::test_support::SnapshotOf;
using tallyvane::test_support::TempFolder;
using tallyvane::test_support::TFileSnapshot;
using tallyvane::test_support::WriteFile;

constexpr const char* AccessList = "system.posix_acl_access";
constexpr const char* DefaultAccessList = "system.posix_acl_default";

// A POSIX access list in the kernel's extended-attribute form: a version, then one entry
// (tag, permissions, id) per line of `getfacl`.
struct AclEntry {
  std::uint16_t tag;
  std::uint16_t perm;
  std::uint32_t id;
};
constexpr std::uint16_t UserObj = 0x01, NamedUser = 0x02, GroupObj = 0x04, NamedGroup = 0x08, Mask = 0x10,
                        Other = 0x20;
constexpr std::uint32_t NoId = 0xFFFFFFFF;

std::string AclBytes(const std::vector<AclEntry>& entries) {
  std::string bytes;
  const auto put = [&](std::uint32_t value, int size) {
    for (int i = 0; i < size; ++i) bytes += static_cast<char>((value >> (8 * i)) & 0xFF);
  };
  put(2, 4);
  for (const AclEntry& entry : entries) {
    put(entry.tag, 2);
    put(entry.perm, 2);
    put(entry.id, 4);
  }
  return bytes;
}

std::optional<std::string> Attribute(const std::string& path, const char* name) {
  char buffer[256];
  const ssize_t size = ::lgetxattr(path.c_str(), name, buffer, sizeof buffer);
  if (size < 0) return std::nullopt;
  return std::string(buffer, static_cast<std::size_t>(size));
}

// Nothing wrote the file, nor gave it another owner, group or mode.
void ExpectUntouched(const TFileSnapshot& now, const TFileSnapshot& before) {
  ExpectNotWritten(now, before);
  EXPECT_EQ(now.owner, before.owner);
  EXPECT_EQ(now.group, before.group);
  EXPECT_EQ(now.mode, before.mode);
}

std::size_t EntriesIn(const std::string& folder) {
  std::size_t count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder)) ++count;
  return count;
}

// Sets K to "new" in `path` and updates it; the error's text, or "" when it was written.
std::string Update(const std::string& path) {
  try {
    TIniFile file(path);
    file.WriteString("A", "K", "new");
    file.UpdateFile();
  } catch (const IniError& e) {
    return e.what();
  }
  return std::string();
}

// Owner, group and mode of the old file, whatever the folder would give a new one: a
// set-group-id folder of another group, a umask. Needs root to make files of others.
TEST(IniIdentity, TheFileKeepsItsOwnerGroupAndMode) {
  if (::geteuid() != 0) GTEST_SKIP() << "making files of other owners needs root";
  struct Case {
    const char* name;
    uid_t owner;
    gid_t group;
    mode_t mode;
  };
  // The folder is setgid and belongs to group 4242: a new file in it would be root:4242.
  const std::vector<Case> cases{
      {"root:root 0660", 0, 0, 0660},
      {"root:root 0600", 0, 0, 0600},
      {"another user's 0640", 4243, 4244, 0640},
      {"root, the folder's group, 0604", 0, 4242, 0604},
      {"0200", 0, 0, 0200},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder dir;
    const std::string conf = dir / "conf";
    ASSERT_TRUE(std::filesystem::create_directory(conf));
    ASSERT_EQ(::chown(conf.c_str(), 0, 4242), 0);
    ASSERT_EQ(::chmod(conf.c_str(), 02775), 0);
    const std::string path = conf + "/SysInit.ini";
    WriteFile(path, "[A]\nK=old\n");
    ASSERT_EQ(::chown(path.c_str(), c.owner, c.group), 0);
    ASSERT_EQ(::chmod(path.c_str(), c.mode), 0);
    const TFileSnapshot before = SnapshotOf(path);
    EXPECT_EQ(Update(path), "");
    const TFileSnapshot after = SnapshotOf(path);
    EXPECT_EQ(after.content, "[A]\nK=new\n");
    EXPECT_NE(after.inode, before.inode);  // really replaced
    EXPECT_EQ(after.owner, c.owner);
    EXPECT_EQ(after.group, c.group);
    EXPECT_EQ(after.mode, c.mode);
    EXPECT_EQ(EntriesIn(conf), 1u);
  }
}

// A file its owner may not write was made read-only on purpose: never replaced, not even
// by root, and the reason says so.
TEST(IniIdentity, AFileItsOwnerMayNotWriteIsLeftAsItIs) {
  for (const mode_t mode : {mode_t{0444}, mode_t{0440}, mode_t{0400}}) {
    SCOPED_TRACE(mode);
    TempFolder dir;
    const std::string path = dir / "SysInit.ini";
    WriteFile(path, "[A]\nK=old\n");
    ASSERT_EQ(::chmod(path.c_str(), mode), 0);
    const TFileSnapshot before = SnapshotOf(path);
    char octal[8];
    std::snprintf(octal, sizeof octal, "%04o", static_cast<unsigned>(mode));
    EXPECT_EQ(Update(path), "Cannot replace " + path + ": its mode " + octal +
                                " lets not even its owner write it; the file is left as it is");
    ExpectUntouched(SnapshotOf(path), before);
    EXPECT_EQ(EntriesIn(dir.Path()), 1u);
  }
}

// The access list goes with the file: the named user and group an administrator let in
// keep their rights, and nobody gains any. A folder whose default list would give a new
// file a list of its own does not give one to a file that had none.
TEST(IniIdentity, TheAccessListIsKeptAndNoneIsAdded) {
  TempFolder dir;
  const std::string path = dir / "SysInit.ini";
  WriteFile(path, "[A]\nK=old\n");
  ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
  const std::string list = AclBytes({{UserObj, 6, NoId},
                                     {NamedUser, 4, 4243},
                                     {GroupObj, 4, NoId},
                                     {NamedGroup, 6, 4245},
                                     {Mask, 6, NoId},
                                     {Other, 0, NoId}});
  if (::lsetxattr(path.c_str(), AccessList, list.data(), list.size(), 0) != 0) {
    if (errno == ENOTSUP || errno == EOPNOTSUPP) GTEST_SKIP() << "the file system keeps no access lists";
    FAIL() << std::strerror(errno);
  }
  const mode_t listed = SnapshotOf(path).mode;  // the list's mask is the group bits: 0660
  ASSERT_EQ(listed, 0660u);
  // Defaults on the folder that a plain new file would take.
  const std::string defaults = AclBytes(
      {{UserObj, 7, NoId}, {NamedUser, 7, 4246}, {GroupObj, 7, NoId}, {Mask, 7, NoId}, {Other, 7, NoId}});
  ASSERT_EQ(::lsetxattr(dir.Path().c_str(), DefaultAccessList, defaults.data(), defaults.size(), 0), 0)
      << std::strerror(errno);

  EXPECT_EQ(Update(path), "");
  EXPECT_EQ(ReadFile(path), "[A]\nK=new\n");
  EXPECT_EQ(Attribute(path, AccessList), std::optional<std::string>(list));
  EXPECT_EQ(SnapshotOf(path).mode, listed);

  const std::string plain = dir / "plain.ini";
  WriteFile(plain, "[A]\nK=old\n");
  ::removexattr(plain.c_str(), AccessList);  // the folder's defaults gave it one
  ASSERT_EQ(::chmod(plain.c_str(), 0600), 0);
  ASSERT_FALSE(Attribute(plain, AccessList));
  EXPECT_EQ(Update(plain), "");
  EXPECT_EQ(ReadFile(plain), "[A]\nK=new\n");
  EXPECT_FALSE(Attribute(plain, AccessList)) << "the new file took the folder's default list";
  EXPECT_EQ(SnapshotOf(plain).mode, 0600u);
}

// A program run by a user who may write the folder but not give a file to its owner
// (root's file in a folder open to the user) does not take the file over: the update
// is refused with the reason and the file stays root's.
TEST(IniIdentity, AUserWhoCannotKeepTheOwnerDoesNotReplaceTheFile) {
  if (::geteuid() != 0) GTEST_SKIP() << "switching to another user needs root";
  TempFolder dir;
  ASSERT_EQ(::chmod(dir.Path().c_str(), 0777), 0);
  const std::string path = dir / "SysInit.ini";
  WriteFile(path, "[A]\nK=old\n");
  ASSERT_EQ(::chown(path.c_str(), 0, 0), 0);
  ASSERT_EQ(::chmod(path.c_str(), 0666), 0);
  const TFileSnapshot before = SnapshotOf(path);
  const std::string report = dir / "report.txt";
  WriteFile(report, "");
  ASSERT_EQ(::chmod(report.c_str(), 0666), 0);

  const pid_t child = ::fork();
  ASSERT_NE(child, -1);
  if (child == 0) {
    // The user nobody, with no other group.
    if (::setgroups(0, nullptr) != 0 || ::setresgid(65534, 65534, 65534) != 0 ||
        ::setresuid(65534, 65534, 65534) != 0) {
      ::_exit(2);
    }
    const std::string error = Update(path);
    FILE* out = std::fopen(report.c_str(), "w");
    if (!out) ::_exit(3);
    std::fputs(error.c_str(), out);
    std::fclose(out);
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(ReadFile(report), "Cannot replace " + path +
                                  ": its owner and group (0:0) cannot be kept: Operation not permitted; the file is "
                                  "left as it is");
  ExpectUntouched(SnapshotOf(path), before);
  EXPECT_EQ(EntriesIn(dir.Path()), 2u);  // no working file left beside it
}

}  // namespace
}  // namespace tallyvane::ini
