// Small file tools shared by every writer of the program's files: an owner for an open
// file descriptor, a write that does not stop at a partial write, and the replacement of
// a file through a working file beside it.
//
// A replacement writes the new content into a hidden working file in the target's
// folder, flushes it to the disk, renames it over the target and flushes the folder, so
// a reader only ever finds the old file or the new one, complete, and a crash cannot
// leave a half-written file under the target's name. A failure before the rename removes
// the working file and leaves the target as it was.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace tallyvane::files {

// Owns one open file descriptor and closes it when it goes. Move-only.
class FileDescriptor {
 public:
  FileDescriptor() = default;
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() { Reset(); }
  FileDescriptor(FileDescriptor&& other) noexcept : fd_(other.Release()) {}
  FileDescriptor& operator=(FileDescriptor&& other) noexcept;
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;

  // The descriptor, or -1 when none is held.
  int Get() const { return fd_; }
  bool IsOpen() const { return fd_ >= 0; }
  // Gives up ownership without closing; the owner is empty afterwards.
  int Release();
  // Closes the held descriptor (ignoring a close failure) and takes `fd` instead.
  void Reset(int fd = -1);
  // Closes the held descriptor now: 0, or the errno of close(). For a file just written a
  // close failure can mean lost data, so writers check it. The owner is empty afterwards
  // in every case (Linux frees the descriptor even when close fails, so it is never
  // closed a second time).
  int Close();

 private:
  int fd_ = -1;
};

// The system call WriteAll uses; tests put their own in its place.
using WriteFunction = ssize_t (*)(int fd, const void* data, std::size_t size);

// Writes every byte of `bytes` to `fd`, going on after partial writes and after writes
// interrupted by a signal. 0 when everything is written; else the errno of the write that
// failed (EIO for a write that wrote nothing and gave no error).
int WriteAll(int fd, std::string_view bytes, WriteFunction write = nullptr);

// Appends everything left to read from `fd` to `out`, going on after reads interrupted by
// a signal. 0 at the end of the file; EFBIG as soon as `out` would hold more than `limit`
// bytes (a file that grows while it is read is held to the limit too); else the errno of
// the read that failed.
int ReadAll(int fd, std::string& out, std::size_t limit = static_cast<std::size_t>(-1));

// The step of a file operation that failed.
enum class FileStep {
  None,         // no failure
  Create,       // creating the working file
  SetMode,      // giving the working file its permission bits
  Open,         // emptying the working file to write it anew
  Read,         // reading the working file back
  Write,        // writing the content
  Flush,        // flushing the working file to the disk
  Close,        // closing the working file
  Rename,       // renaming it over the target
  Taken,        // another file kept taking the working file's name; nothing was put in place
  FlushFolder,  // flushing the folder after the rename (the target is already replaced)
};

// The outcome of a file operation: on failure the step, its errno and the file it was
// working on (the working file, or the target for Rename and FlushFolder).
struct FileStatus {
  FileStep Step = FileStep::None;
  int Error = 0;
  std::string Path;

  bool Ok() const { return Step == FileStep::None; }
  explicit operator bool() const { return Ok(); }
};

// How the working file is created.
struct ReplaceOptions {
  // Permission bits of the working file, and so of the replaced target.
  mode_t Mode = 0666;
  // True: exactly Mode, whatever the process's umask; false: Mode less the umask, as for
  // any new file.
  bool ExactMode = false;
  // The working file's name for a target; WorkingFileName when empty. A name that is
  // taken is asked for again, up to 64 times.
  std::function<std::string(const std::string& target)> Name;
};

// The name a working file beside `target` gets: "<folder>.<name>.<pid>.<count>-<random>.tmp".
// Hidden, so a listing of the folder passes over it, and unique for the process.
std::string WorkingFileName(const std::string& target);

// True when `name` (a bare file name) has exactly the shape WorkingFileName gives: a dot,
// the target's name, then ".<pid>.<count>-<random>.tmp" with digits only in the three
// numbers.
bool IsWorkingFileName(std::string_view name);

// What RemoveStaleWorkingFiles did in a folder.
struct StaleFileCleanup {
  int Removed = 0;  // working files removed
  int Failed = 0;   // working files that could not be removed
  int Error = 0;    // errno of the first failure, or of opening the folder; 0 when none
};

// Removes what crashed saves left in `folder`: the entries whose names IsWorkingFileName
// accepts, that are regular files or symbolic links (a link is removed itself, never
// followed), whose process (the pid in the name) no longer runs, and that were not last
// written between `before` and now. This process's own pid counts as ended: call it
// before the process writes a working file in the folder (at start), never while a save
// may run. A file written since `before` is kept whatever its pid says, as the save under
// way of a process whose pid is not seen here (another pid namespace); one dated later
// than now was written while the clock was ahead and goes by its pid alone. A pid that a
// live process has taken over keeps its file until a start that finds it ended. Anything
// else in the folder is left alone.
StaleFileCleanup RemoveStaleWorkingFiles(const std::string& folder, std::chrono::system_clock::time_point before);

// The folder part of `path` with its trailing "/" ("" for a bare name).
std::string FolderOf(const std::string& path);

// Flushes a folder's entries to the disk (`folder` "" is the current folder). A file
// system that cannot flush a folder (EINVAL) counts as done.
FileStatus SyncFolder(const std::string& folder);

// A new file written beside its target and then put in the target's place. The working
// file is created with O_CREAT|O_EXCL|O_NOFOLLOW, so it can neither be an existing file
// nor a link placed under its name, and from then on it is written and read through the
// descriptor that created it alone: its name is never opened again. Whoever can write the
// folder and puts another file under that name (a hard link to a file elsewhere, a
// symbolic link) gets that file neither written, emptied nor read. The commit looks that
// the name still holds this object's file before the rename, and that the target holds it
// after; when another file has taken the name, that file is left where it is (it is not
// this object's to remove) and the content goes into a new working file, up to
// CommitAttempts working files in all. Whatever is not committed is removed when the
// object goes (or with Discard), but only while the name still holds this object's file.
class WorkingFile {
 public:
  WorkingFile() = default;
  ~WorkingFile() { Discard(); }
  WorkingFile(WorkingFile&& other) noexcept;
  WorkingFile& operator=(WorkingFile&& other) noexcept;
  WorkingFile(const WorkingFile&) = delete;
  WorkingFile& operator=(const WorkingFile&) = delete;

  // Working files a commit writes at most, the first included, while other files keep
  // taking their names.
  static constexpr int CommitAttempts = 4;

  // Creates a new, empty working file beside `target`, open for writing and reading. A
  // working file this object still holds is discarded first.
  FileStatus Create(const std::string& target, const ReplaceOptions& options = {});
  // The same, and `prepare` is called with each new working file's descriptor once it has
  // its mode, before anything is written into it, to give it what else the target must
  // keep (its owner, its access list); it returns 0 or the errno of what failed. A failure
  // fails the creation with the step SetMode, and the working file is removed.
  FileStatus Create(const std::string& target, const ReplaceOptions& options, std::function<int(int fd)> prepare);

  // True from a successful Create until Commit or Discard.
  bool Exists() const { return !path_.empty(); }
  // The working file's name; "" when none exists.
  const std::string& Path() const { return path_; }
  const std::string& Target() const { return target_; }

  // Appends to the open working file.
  FileStatus Write(std::string_view bytes);
  // Reads the whole working file, from its start, into `out` (replacing what it held),
  // through the open descriptor. Writes then go on at its end.
  FileStatus ReadBack(std::string& out);
  // Closes the working file's descriptor: nothing can be written, read or committed
  // afterwards. The file stays under its name until Discard.
  FileStatus Close();
  // Empties the open working file and goes back to its start, to write it anew, through
  // the descriptor that created it (never by its name).
  FileStatus Rewrite();
  // Flushes the open working file, renames it over the target, closes it and flushes the
  // folder. A failure before the rename removes the working file and leaves the target
  // as it was; after the rename only FlushFolder can fail, and the target then already
  // holds the new content. When other files keep taking the working files' names (see
  // above), the commit fails with Taken, and a file of another that one of its renames
  // put under the target's name is removed from there again. The object holds no working
  // file afterwards in every case.
  FileStatus Commit();
  // How often the last Create's commit found another file under the working file's name
  // (and wrote the content anew, or gave up); 0 normally.
  int TakenNames() const { return takenNames_; }
  // Closes the working file and removes it if its name still holds it; nothing when
  // there is none.
  void Discard();

 private:
  FileStatus Fail(FileStep step, int error, const std::string& path);
  // Creates the file under a new working name for target_ with options_: the
  // descriptor, the name and the identity.
  FileStatus CreateUnderNewName();
  // The content so far into a new working file, the old name left to whoever took it.
  FileStatus MoveToNewName();
  // True when `name` itself (not what a link there names) is this object's file.
  bool NameHoldsThisFile(const std::string& name) const;
  // Commit's renames, up to CommitAttempts working files; `foreignTarget` is the identity
  // of another's file that a rename put under the target's name and nothing replaced.
  FileStatus PutInPlace(std::optional<std::pair<dev_t, ino_t>>& foreignTarget);

  FileDescriptor fd_;
  std::string path_;
  std::string target_;
  ReplaceOptions options_;
  std::function<int(int fd)> prepare_;
  dev_t device_ = 0;  // the working file's identity, taken from its descriptor
  ino_t inode_ = 0;
  int takenNames_ = 0;
};

// Replaces `target` with `bytes` through a working file (create, write, commit).
FileStatus ReplaceFile(const std::string& target, std::string_view bytes, const ReplaceOptions& options = {});
// The same with a `prepare` step for the working file (WorkingFile::Create).
FileStatus ReplaceFile(const std::string& target, std::string_view bytes, const ReplaceOptions& options,
                       std::function<int(int fd)> prepare);

// The current user's home folder: $HOME when it is set, else the home folder the user
// database gives the effective user; "" when neither has one.
std::string HomeFolder();

}  // namespace tallyvane::files
