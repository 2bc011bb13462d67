#include "platform/fs/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <random>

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

FileStatus SyncFolder(const std::string& folder) {
  const std::string path = folder.empty() ? std::string(".") : folder;
  FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd.IsOpen()) return FileStatus{FileStep::FlushFolder, errno, path};
  if (::fsync(fd.Get()) != 0 && errno != EINVAL) return FileStatus{FileStep::FlushFolder, errno, path};
  return {};
}

// --- WorkingFile ------------------------------------------------------------------------

WorkingFile::WorkingFile(WorkingFile&& other) noexcept
    : fd_(std::move(other.fd_)), path_(std::move(other.path_)), target_(std::move(other.target_)) {
  other.path_.clear();
  other.target_.clear();
}

WorkingFile& WorkingFile::operator=(WorkingFile&& other) noexcept {
  if (this != &other) {
    Discard();
    fd_ = std::move(other.fd_);
    path_ = std::move(other.path_);
    target_ = std::move(other.target_);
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

FileStatus WorkingFile::Create(const std::string& target, const ReplaceOptions& options) {
  Discard();
  // The name is unique for the process, so a clash means a leftover of an earlier process
  // with the same id: another name serves.
  std::string name;
  for (int attempt = 0; attempt < 64; ++attempt) {
    name = options.Name ? options.Name(target) : WorkingFileName(target);
    fd_.Reset(::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, options.Mode));
    if (fd_.IsOpen()) break;
    if (errno != EEXIST) return FileStatus{FileStep::Create, errno, name};
  }
  if (!fd_.IsOpen()) return FileStatus{FileStep::Create, EEXIST, name};
  path_ = name;
  target_ = target;
  if (options.ExactMode && ::fchmod(fd_.Get(), options.Mode) != 0) return Fail(FileStep::SetMode, errno, path_);
  return {};
}

FileStatus WorkingFile::Write(std::string_view bytes) {
  if (!fd_.IsOpen()) return FileStatus{FileStep::Write, EBADF, path_};
  const int error = WriteAll(fd_.Get(), bytes);
  if (error != 0) return FileStatus{FileStep::Write, error, path_};
  return {};
}

FileStatus WorkingFile::Close() {
  const int error = fd_.Close();
  if (error != 0) return FileStatus{FileStep::Close, error, path_};
  return {};
}

FileStatus WorkingFile::Reopen() {
  if (path_.empty()) return FileStatus{FileStep::Open, ENOENT, path_};
  fd_.Reset(::open(path_.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC | O_NOFOLLOW));
  if (!fd_.IsOpen()) return FileStatus{FileStep::Open, errno, path_};
  return {};
}

FileStatus WorkingFile::Commit() {
  if (path_.empty()) return FileStatus{FileStep::Rename, ENOENT, path_};
  if (!fd_.IsOpen()) return Fail(FileStep::Flush, EBADF, path_);
  // The bytes reach the disk before the rename makes them the target's, so a crash cannot
  // leave an empty or partial file under the target's name.
  if (::fsync(fd_.Get()) != 0) return Fail(FileStep::Flush, errno, path_);
  if (const int error = fd_.Close(); error != 0) return Fail(FileStep::Close, error, path_);
  if (::rename(path_.c_str(), target_.c_str()) != 0) return Fail(FileStep::Rename, errno, target_);
  const std::string target = target_;
  path_.clear();
  target_.clear();
  // The rename itself is only durable once the folder is flushed.
  FileStatus folder = SyncFolder(FolderOf(target));
  if (!folder) folder.Path = target;
  return folder;
}

void WorkingFile::Discard() {
  fd_.Reset();
  if (!path_.empty()) ::unlink(path_.c_str());
  path_.clear();
  target_.clear();
}

FileStatus ReplaceFile(const std::string& target, std::string_view bytes, const ReplaceOptions& options) {
  WorkingFile file;
  if (FileStatus status = file.Create(target, options); !status) return status;
  if (FileStatus status = file.Write(bytes); !status) return status;
  return file.Commit();
}

}  // namespace tallyvane::files
