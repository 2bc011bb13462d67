// A file as lstat sees it, and its bytes: taken before and after a step, to tell that
// nothing wrote, replaced or re-owned the file meanwhile.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace tallyvane::test_support {

struct TFileSnapshot {
  std::filesystem::path path;
  bool found = false;  // lstat succeeded; the rest stays empty when not
  ino_t inode = 0;
  nlink_t links = 0;
  off_t size = 0;
  uid_t owner = 0;
  gid_t group = 0;
  mode_t mode = 0;  // the permission bits only
  timespec modified{};
  std::string content;
};

inline TFileSnapshot SnapshotOf(const std::filesystem::path& path) {
  TFileSnapshot snapshot;
  snapshot.path = path;
  struct stat info{};
  if (::lstat(path.c_str(), &info) != 0) return snapshot;
  snapshot.found = true;
  snapshot.inode = info.st_ino;
  snapshot.links = info.st_nlink;
  snapshot.size = info.st_size;
  snapshot.owner = info.st_uid;
  snapshot.group = info.st_gid;
  snapshot.mode = info.st_mode & 07777;
  snapshot.modified = info.st_mtim;
  // Only a regular file's bytes: a pipe would hold the test at its open, a device never end.
  if (S_ISREG(info.st_mode)) {
    std::ifstream file(path, std::ios::binary);
    snapshot.content.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  }
  return snapshot;
}

// `now` is still the file `before` was, as nothing wrote it: the same inode, modification
// time and bytes.
inline void ExpectNotWritten(const TFileSnapshot& now, const TFileSnapshot& before) {
  EXPECT_TRUE(before.found) << "nothing to compare: no file at " << before.path;
  EXPECT_EQ(now.inode, before.inode);
  EXPECT_EQ(now.modified.tv_sec, before.modified.tv_sec);
  EXPECT_EQ(now.modified.tv_nsec, before.modified.tv_nsec);
  // A settings file grown to its limit is a megabyte: such bytes are not printed.
  constexpr std::size_t Printable = 64 * 1024;
  if (now.content.size() <= Printable && before.content.size() <= Printable) {
    EXPECT_EQ(now.content, before.content);
  } else {
    EXPECT_TRUE(now.content == before.content) << "the file's bytes changed";
  }
}

}  // namespace tallyvane::test_support
