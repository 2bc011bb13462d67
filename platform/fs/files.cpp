#include "platform/fs/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <optional>
#include <random>
#include <utility>
#include <vector>

#include "foundation/numbers.h"

namespace tallyvane::files {

// --- FileDescriptor ---------------------------------------------------------------------

FileDescriptor& FileDescriptor::operator=(FileDescriptor&& other) noexcept {
  if (this != &other) Reset(other.Release());
  return *this;
}

int FileDescriptor::Release() {
  const int fd = fd_;
  fd_ = -1;
  return fd;
}

void FileDescriptor::Reset(int fd) {
  if (fd_ >= 0 && fd_ != fd) ::close(fd_);
  fd_ = fd;
}

int FileDescriptor::Close() {
  const int fd = Release();
  if (fd < 0) return 0;
  // EINTR: the descriptor is gone all the same and nothing was lost that fsync had not
  // already reported.
  if (::close(fd) != 0 && errno != EINTR) return errno;
  return 0;
}

// --- WriteAll ---------------------------------------------------------------------------

int WriteAll(int fd, std::string_view bytes, WriteFunction write) {
  if (write == nullptr) write = ::write;
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (n == 0) return EIO;  // no progress and no reason: trying again would never end
    done += static_cast<std::size_t>(n);
  }
  return 0;
}

int ReadAll(int fd, std::string& out, std::size_t limit) {
  char buffer[8192];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (n == 0) return 0;
    if (static_cast<std::size_t>(n) > limit - std::min(limit, out.size())) return EFBIG;
    out.append(buffer, static_cast<std::size_t>(n));
  }
}

// --- names and folders ------------------------------------------------------------------

std::string FolderOf(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string WorkingFileName(const std::string& target) {
  static std::atomic<unsigned> counter{0};
  thread_local std::mt19937 generator{std::random_device{}()};
  const auto slash = target.rfind('/');
  const std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
  return FolderOf(target) + "." + name + "." + std::to_string(::getpid()) + "." + std::to_string(counter++) + "-" +
         std::to_string(generator() % 1000000) + ".tmp";
}

namespace {

// The digits of `text` as a number when it is 1 to `maxDigits` digits and nothing else.
std::optional<std::uint64_t> Digits(std::string_view text, std::size_t maxDigits) {
  if (text.size() > maxDigits) return std::nullopt;
  return ParseUnsignedDigits(text);
}

// The pid a working file's name carries, when the name has WorkingFileName's shape.
std::optional<std::uint64_t> WorkingFileOwner(std::string_view name) {
  constexpr std::string_view suffix = ".tmp";
  if (name.size() <= suffix.size() + 1 || name.front() != '.' || name.find('/') != std::string_view::npos) {
    return std::nullopt;
  }
  if (name.substr(name.size() - suffix.size()) != suffix) return std::nullopt;
  std::string_view rest = name.substr(1, name.size() - 1 - suffix.size());
  const auto dash = rest.rfind('-');
  if (dash == std::string_view::npos || !Digits(rest.substr(dash + 1), 6)) return std::nullopt;
  rest = rest.substr(0, dash);
  const auto countDot = rest.rfind('.');
  if (countDot == std::string_view::npos || !Digits(rest.substr(countDot + 1), 10)) return std::nullopt;
  rest = rest.substr(0, countDot);
  const auto pidDot = rest.rfind('.');
  if (pidDot == std::string_view::npos || pidDot == 0) return std::nullopt;  // the target's name is not empty
  return Digits(rest.substr(pidDot + 1), 10);
}

// True when the process `pid` runs now, other than this one.
bool IsOtherLiveProcess(std::uint64_t pid) {
  if (pid == 0 || pid > static_cast<std::uint64_t>(std::numeric_limits<pid_t>::max())) return false;
  const auto id = static_cast<pid_t>(pid);
  if (id == ::getpid()) return false;
  return ::kill(id, 0) == 0 || errno == EPERM;
}

std::chrono::system_clock::time_point LastWriteTime(const struct stat& info) {
  return std::chrono::system_clock::time_point(std::chrono::duration_cast<std::chrono::system_clock::duration>(
      std::chrono::seconds(info.st_mtim.tv_sec) + std::chrono::nanoseconds(info.st_mtim.tv_nsec)));
}

// True when a working file's time of last write lies between `before` and now: it may be
// a save under way of a process that the pid test cannot see (one in another pid
// namespace, a container or a sandboxed unit sharing the folder, whose pid means nothing
// here), so it is left alone. A time later than now was not written since `before` on this
// clock: the clock was ahead when the file was written (and has been set back since), and
// such a file is judged by its pid alone, else it would stay until the clock caught up.
bool WrittenSince(std::chrono::system_clock::time_point written, std::chrono::system_clock::time_point before) {
  return written >= before && written <= std::chrono::system_clock::now();
}

}  // namespace

bool IsWorkingFileName(std::string_view name) { return WorkingFileOwner(name).has_value(); }

StaleFileCleanup RemoveStaleWorkingFiles(const std::string& folder, std::chrono::system_clock::time_point before) {
  StaleFileCleanup cleanup;
  const std::string path = folder.empty() ? std::string(".") : folder;
  const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    cleanup.Error = errno;
    return cleanup;
  }
  DIR* listing = ::fdopendir(fd);
  if (listing == nullptr) {
    cleanup.Error = errno;
    ::close(fd);
    return cleanup;
  }
  // Names first, removals after: a folder changed while it is read may list an entry
  // twice or not at all.
  std::vector<std::pair<std::string, std::uint64_t>> candidates;
  while (const dirent* entry = ::readdir(listing)) {
    if (const auto owner = WorkingFileOwner(entry->d_name)) candidates.emplace_back(entry->d_name, *owner);
  }
  for (const auto& [name, owner] : candidates) {
    struct stat info{};
    if (::fstatat(::dirfd(listing), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) continue;  // gone meanwhile
    if (!S_ISREG(info.st_mode) && !S_ISLNK(info.st_mode)) continue;
    if (WrittenSince(LastWriteTime(info), before) || IsOtherLiveProcess(owner)) continue;
    if (::unlinkat(::dirfd(listing), name.c_str(), 0) == 0) {
      ++cleanup.Removed;
    } else if (errno != ENOENT) {
      if (cleanup.Error == 0) cleanup.Error = errno;
      ++cleanup.Failed;
    }
  }
  ::closedir(listing);
  return cleanup;
}

FileStatus SyncFolder(const std::string& folder) {
  const std::string path = folder.empty() ? std::string(".") : folder;
  FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd.IsOpen()) return FileStatus{FileStep::FlushFolder, errno, path};
  if (::fsync(fd.Get()) != 0 && errno != EINVAL) return FileStatus{FileStep::FlushFolder, errno, path};
  return {};
}

// --- WorkingFile ------------------------------------------------------------------------

WorkingFile::WorkingFile(WorkingFile&& other) noexcept
    : fd_(std::move(other.fd_)),
      path_(std::move(other.path_)),
      target_(std::move(other.target_)),
      options_(std::move(other.options_)),
      prepare_(std::move(other.prepare_)),
      device_(other.device_),
      inode_(other.inode_),
      takenNames_(other.takenNames_) {
  other.path_.clear();
  other.target_.clear();
}

WorkingFile& WorkingFile::operator=(WorkingFile&& other) noexcept {
  if (this != &other) {
    Discard();
    fd_ = std::move(other.fd_);
    path_ = std::move(other.path_);
    target_ = std::move(other.target_);
    options_ = std::move(other.options_);
    prepare_ = std::move(other.prepare_);
    device_ = other.device_;
    inode_ = other.inode_;
    takenNames_ = other.takenNames_;
    other.path_.clear();
    other.target_.clear();
  }
  return *this;
}

FileStatus WorkingFile::Fail(FileStep step, int error, const std::string& path) {
  FileStatus status{step, error, path};  // a copy: Discard clears the names
  Discard();
  return status;
}

bool WorkingFile::NameHoldsThisFile(const std::string& name) const {
  struct stat info{};
  return ::lstat(name.c_str(), &info) == 0 && S_ISREG(info.st_mode) && info.st_dev == device_ && info.st_ino == inode_;
}

FileStatus WorkingFile::CreateUnderNewName() {
  // The name is unique for the process, so a clash means a leftover of an earlier process
  // with the same id: another name serves. Read and write: ReadBack reads the file
  // through this descriptor, never by its name.
  std::string name;
  for (int attempt = 0; attempt < 64; ++attempt) {
    name = options_.Name ? options_.Name(target_) : WorkingFileName(target_);
    fd_.Reset(::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, options_.Mode));
    if (fd_.IsOpen()) break;
    if (errno != EEXIST) return Fail(FileStep::Create, errno, name);
  }
  if (!fd_.IsOpen()) return Fail(FileStep::Create, EEXIST, name);
  path_ = name;
  struct stat info{};
  if (::fstat(fd_.Get(), &info) != 0) {
    const int error = errno;
    // Not known to be ours by its identity: removed by its name while nothing else can
    // have been put there (it was made a moment ago with O_EXCL).
    ::unlink(path_.c_str());
    path_.clear();
    return Fail(FileStep::Create, error, name);
  }
  device_ = info.st_dev;
  inode_ = info.st_ino;
  if (options_.ExactMode && ::fchmod(fd_.Get(), options_.Mode) != 0) return Fail(FileStep::SetMode, errno, path_);
  if (prepare_) {
    if (const int error = prepare_(fd_.Get()); error != 0) return Fail(FileStep::SetMode, error, path_);
  }
  return {};
}

FileStatus WorkingFile::Create(const std::string& target, const ReplaceOptions& options) {
  return Create(target, options, nullptr);
}

FileStatus WorkingFile::Create(const std::string& target, const ReplaceOptions& options,
                               std::function<int(int fd)> prepare) {
  Discard();
  target_ = target;
  options_ = options;
  prepare_ = std::move(prepare);
  takenNames_ = 0;
  return CreateUnderNewName();
}

FileStatus WorkingFile::Write(std::string_view bytes) {
  if (!fd_.IsOpen()) return FileStatus{FileStep::Write, EBADF, path_};
  const int error = WriteAll(fd_.Get(), bytes);
  if (error != 0) return FileStatus{FileStep::Write, error, path_};
  return {};
}

FileStatus WorkingFile::ReadBack(std::string& out) {
  out.clear();
  if (!fd_.IsOpen()) return FileStatus{FileStep::Read, EBADF, path_};
  if (::lseek(fd_.Get(), 0, SEEK_SET) < 0) return FileStatus{FileStep::Read, errno, path_};
  if (const int error = ReadAll(fd_.Get(), out); error != 0) return FileStatus{FileStep::Read, error, path_};
  return {};
}

FileStatus WorkingFile::Close() {
  const int error = fd_.Close();
  if (error != 0) return FileStatus{FileStep::Close, error, path_};
  return {};
}

FileStatus WorkingFile::Rewrite() {
  if (path_.empty()) return FileStatus{FileStep::Open, ENOENT, path_};
  if (!fd_.IsOpen()) return FileStatus{FileStep::Open, EBADF, path_};
  // Opening the name again with O_TRUNC would empty whatever file sits under it by now.
  if (::ftruncate(fd_.Get(), 0) != 0 || ::lseek(fd_.Get(), 0, SEEK_SET) < 0) {
    return FileStatus{FileStep::Open, errno, path_};
  }
  return {};
}

FileStatus WorkingFile::MoveToNewName() {
  std::string content;
  if (FileStatus read = ReadBack(content); !read) return Fail(read.Step, read.Error, read.Path);
  // The old name is someone else's now: forgotten, not removed.
  path_.clear();
  fd_.Reset();
  if (FileStatus created = CreateUnderNewName(); !created) return created;
  if (const int error = WriteAll(fd_.Get(), content); error != 0) return Fail(FileStep::Write, error, path_);
  return {};
}

FileStatus WorkingFile::PutInPlace(std::optional<std::pair<dev_t, ino_t>>& foreignTarget) {
  for (int attempt = 1;; ++attempt) {
    // The bytes reach the disk before the rename makes them the target's, so a crash
    // cannot leave an empty or partial file under the target's name.
    if (::fsync(fd_.Get()) != 0) return Fail(FileStep::Flush, errno, path_);
    if (NameHoldsThisFile(path_)) {
      if (::rename(path_.c_str(), target_.c_str()) == 0) {
        foreignTarget.reset();
        if (NameHoldsThisFile(target_)) return {};
        // Another file took the working name between the look and the rename, and the
        // rename put it in the target's place.
        struct stat info{};
        if (::lstat(target_.c_str(), &info) == 0) foreignTarget.emplace(info.st_dev, info.st_ino);
      } else if (errno != ENOENT) {
        return Fail(FileStep::Rename, errno, target_);
      }
    }
    ++takenNames_;
    if (attempt == CommitAttempts) return Fail(FileStep::Taken, EEXIST, path_);
    if (FileStatus moved = MoveToNewName(); !moved) return moved;
  }
}

FileStatus WorkingFile::Commit() {
  if (path_.empty()) return FileStatus{FileStep::Rename, ENOENT, path_};
  if (!fd_.IsOpen()) return Fail(FileStep::Flush, EBADF, path_);
  const std::string target = target_;
  std::optional<std::pair<dev_t, ino_t>> foreignTarget;
  if (FileStatus placed = PutInPlace(foreignTarget); !placed) {
    // Never leave another's file that a rename of ours put under the target's name:
    // whoever reads the target would take it for this content.
    struct stat info{};
    if (foreignTarget && ::lstat(target.c_str(), &info) == 0 &&
        std::make_pair(info.st_dev, info.st_ino) == *foreignTarget) {
      ::unlink(target.c_str());
    }
    return placed;
  }
  // Closed after the rename: the descriptor carries the content until it is in place, for
  // a new working file should another file have been renamed instead. fsync has
  // reported on every byte, so the close has nothing left to lose.
  fd_.Reset();
  path_.clear();
  target_.clear();
  // The rename itself is only durable once the folder is flushed.
  FileStatus folder = SyncFolder(FolderOf(target));
  if (!folder) folder.Path = target;
  return folder;
}

void WorkingFile::Discard() {
  fd_.Reset();
  // A file someone else put under the name stays theirs.
  if (!path_.empty() && NameHoldsThisFile(path_)) ::unlink(path_.c_str());
  path_.clear();
  target_.clear();
}

FileStatus ReplaceFile(const std::string& target, std::string_view bytes, const ReplaceOptions& options) {
  return ReplaceFile(target, bytes, options, nullptr);
}

FileStatus ReplaceFile(const std::string& target, std::string_view bytes, const ReplaceOptions& options,
                       std::function<int(int fd)> prepare) {
  WorkingFile file;
  if (FileStatus status = file.Create(target, options, std::move(prepare)); !status) return status;
  if (FileStatus status = file.Write(bytes); !status) return status;
  return file.Commit();
}

std::string HomeFolder() {
  if (const char* home = std::getenv("HOME"); home && *home) return home;
  struct passwd entry{};
  struct passwd* found = nullptr;
  std::vector<char> buffer(16384);
  if (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_dir) {
    return found->pw_dir;
  }
  return std::string();
}

}  // namespace tallyvane::files
