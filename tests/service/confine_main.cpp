// Runs a command under the file-system and socket limits that the agent's systemd unit
// puts on the service, without systemd, for the confinement test. Capabilities and
// no-new-privileges are setpriv's part: the test puts setpriv into the command.
//
//   tallyvane_confine [options] -- <command> [arguments...]
//
//   --writable <folder>     stays writable (ReadWritePaths=); it must exist
//   --read-only <path>      a path of the host bound read-only into the private /dev
//                           (BindReadOnlyPaths= under /dev); skipped when missing
//   --keep-in-tmp <folder>  a folder under /tmp or /var/tmp that stays visible, read-only,
//                           in the private ones (the test's own files lie there; the
//                           package's never do)
//   --private-tmp           a new, empty /tmp and /var/tmp (PrivateTmp=yes)
//   --private-dev           a new /dev with the pseudo devices only (PrivateDevices=yes)
//   --umask <octal>         (UMask=)
//   --socket-families <AF_UNIX,AF_INET,...>
//                           socket() of any other family fails with EAFNOSUPPORT
//                           (RestrictAddressFamilies=)
//   --chdir <folder>        (WorkingDirectory=)
//
// Every mount of the file system is made read-only first (ProtectSystem=strict with
// ProtectHome=read-only, ProtectKernelTunables= and ProtectControlGroups=). Everything
// happens in a mount namespace of the command's own: nothing changes for the machine. A
// step that fails ends the program with status 125 and a line on standard error, before
// the command runs.
#include <fcntl.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "platform/linux/storage.h"

namespace {

[[noreturn]] void Fail(const std::string& what, int error = 0) {
  std::fprintf(stderr, "tallyvane_confine: %s%s%s\n", what.c_str(), error ? ": " : "",
               error ? std::strerror(error) : "");
  std::exit(125);
}

struct TOptions {
  std::vector<std::string> writable, readOnly, keepInTmp;
  bool privateTmp = false, privateDev = false;
  int umask = -1;
  std::vector<int> families;
  std::string chdir;
  std::vector<std::string> command;
};

int FamilyNumber(const std::string& name) {
  static const std::map<std::string, int> families = {
      {"AF_UNIX", AF_UNIX},       {"AF_INET", AF_INET},     {"AF_INET6", AF_INET6},
      {"AF_NETLINK", AF_NETLINK}, {"AF_PACKET", AF_PACKET},
  };
  const auto found = families.find(name);
  if (found == families.end()) Fail("unknown socket family " + name);
  return found->second;
}

TOptions ParseOptions(int argc, char** argv) {
  TOptions options;
  int i = 1;
  const auto value = [&](const char* option) -> std::string {
    if (i + 1 >= argc) Fail(std::string(option) + " needs a value");
    return argv[++i];
  };
  for (; i < argc; ++i) {
    const std::string option = argv[i];
    if (option == "--") {
      for (++i; i < argc; ++i) options.command.push_back(argv[i]);
      break;
    }
    if (option == "--writable") options.writable.push_back(value("--writable"));
    else if (option == "--read-only") options.readOnly.push_back(value("--read-only"));
    else if (option == "--keep-in-tmp") options.keepInTmp.push_back(value("--keep-in-tmp"));
    else if (option == "--private-tmp") options.privateTmp = true;
    else if (option == "--private-dev") options.privateDev = true;
    else if (option == "--umask") options.umask = static_cast<int>(std::strtol(value("--umask").c_str(), nullptr, 8));
    else if (option == "--chdir") options.chdir = value("--chdir");
    else if (option == "--socket-families") {
      std::stringstream names(value("--socket-families"));
      for (std::string name; std::getline(names, name, ',');) options.families.push_back(FamilyNumber(name));
    } else {
      Fail("unknown option " + option);
    }
  }
  if (options.command.empty()) Fail("no command after --");
  return options;
}

bool IsUnder(const std::string& path, const std::string& folder) {
  return path == folder || path.rfind(folder + "/", 0) == 0;
}

// The flags of the mount `path` lies on that a remount has to repeat.
unsigned long MountFlagsOf(const std::string& path) {
  struct statvfs info{};
  if (::statvfs(path.c_str(), &info) != 0) return 0;
  unsigned long flags = 0;
  if (info.f_flag & ST_NOSUID) flags |= MS_NOSUID;
  if (info.f_flag & ST_NODEV) flags |= MS_NODEV;
  if (info.f_flag & ST_NOEXEC) flags |= MS_NOEXEC;
  if (info.f_flag & ST_NOATIME) flags |= MS_NOATIME;
  if (info.f_flag & ST_NODIRATIME) flags |= MS_NODIRATIME;
  if (info.f_flag & ST_RELATIME) flags |= MS_RELATIME;
  return flags;
}

void Remount(const std::string& path, bool readOnly) {
  const unsigned long flags = MS_REMOUNT | MS_BIND | MountFlagsOf(path) | (readOnly ? MS_RDONLY : 0);
  if (::mount(nullptr, path.c_str(), nullptr, flags, nullptr) != 0) {
    Fail(std::string("cannot make ") + path + (readOnly ? " read-only" : " writable"), errno);
  }
}

// True when `path` is where a mount is reached now. A mount of the table whose place a
// later mount covers (its path then leads into the covering mount) cannot be reached.
bool IsReachableMountPoint(const std::string& path) {
  struct statx info{};
  if (::statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS, &info) != 0) {
    if (errno == ENOENT) return false;
    Fail("cannot look at " + path, errno);
  }
  if (!(info.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT)) Fail("this kernel does not tell mount points (statx)");
  return (info.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0;
}

// Every mount read-only, in the order of the mount table (a mount before those on it).
void MakeEverythingReadOnly() {
  std::ifstream table("/proc/self/mountinfo");
  std::stringstream text;
  text << table.rdbuf();
  for (const auto& mount : tallyvane::machine::ParseMountInfo(text.str())) {
    if (IsReachableMountPoint(mount.MountPoint)) Remount(mount.MountPoint, true);
  }
}

// A descriptor of `path` (O_PATH), to bind it after what covers it is mounted.
int PathDescriptor(const std::string& path) {
  const int fd = ::open(path.c_str(), O_PATH | O_CLOEXEC);
  if (fd < 0) Fail("cannot open " + path, errno);
  return fd;
}

void Bind(int fd, const std::string& target, bool readOnly) {
  const std::string source = "/proc/self/fd/" + std::to_string(fd);
  if (::mount(source.c_str(), target.c_str(), nullptr, MS_BIND, nullptr) != 0) Fail("cannot bind " + target, errno);
  Remount(target, readOnly);
}

// Makes each folder of `path` that is missing.
void MakeFolders(const std::string& path, mode_t mode) {
  for (std::size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
    const std::string part = path.substr(0, slash);
    if (::mkdir(part.c_str(), mode) != 0 && errno != EEXIST) Fail("cannot make " + part, errno);
    if (slash == std::string::npos) break;
  }
}

void MountTmpfs(const std::string& target, const char* data, unsigned long flags) {
  if (::mount("tmpfs", target.c_str(), "tmpfs", flags, data) != 0) Fail("cannot mount a tmpfs on " + target, errno);
}

// `fd` (of the host) bound on `target`, which is made as an empty file or folder first
// when it is missing.
void BindAt(int fd, const std::string& target, bool folder, bool readOnly) {
  if (folder) {
    MakeFolders(target, 0755);
  } else {
    const int made = ::open(target.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0644);
    if (made < 0) Fail("cannot make " + target, errno);
    ::close(made);
  }
  Bind(fd, target, readOnly);
}

void InstallSocketFilter(const std::vector<int>& families) {
#if defined(__x86_64__)
  constexpr std::uint32_t NativeArch = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
  constexpr std::uint32_t NativeArch = AUDIT_ARCH_AARCH64;
#else
  Fail("socket families cannot be restricted on this architecture");
#endif
  const std::uint32_t argumentLow =
      offsetof(seccomp_data, args[0]) + (__BYTE_ORDER__ == __ORDER_BIG_ENDIAN__ ? sizeof(std::uint32_t) : 0);
  std::vector<sock_filter> program = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, NativeArch, 1, 0),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_socket, 1, 0),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, argumentLow),
  };
  const auto count = static_cast<unsigned char>(families.size());
  for (unsigned char i = 0; i < count; ++i) {
    // Past the refusal to the allowance at the end.
    program.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<std::uint32_t>(families[i]),
                               static_cast<unsigned char>(count - i), 0));
  }
  program.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (EAFNOSUPPORT & SECCOMP_RET_DATA)));
  program.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
  const sock_fprog filter{static_cast<unsigned short>(program.size()), program.data()};
  if (::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &filter) != 0) Fail("cannot restrict the socket families", errno);
}

}  // namespace

int main(int argc, char** argv) {
  const TOptions options = ParseOptions(argc, argv);

  // As systemd does: nothing mounted here reaches the machine, and what the machine mounts
  // later (a disk plugged in) still shows here.
  if (::unshare(CLONE_NEWNS) != 0) Fail("no mount namespace", errno);
  if (::mount(nullptr, "/", nullptr, MS_REC | MS_SLAVE, nullptr) != 0) Fail("cannot make the mounts slaves", errno);

  // Everything that the mounts below cover is opened first, in the new namespace (a bind
  // mount takes its source from the namespace it is made in).
  std::vector<std::pair<int, std::string>> keep, writable, readOnly;
  for (const std::string& folder : options.keepInTmp) keep.emplace_back(PathDescriptor(folder), folder);
  for (const std::string& folder : options.writable) writable.emplace_back(PathDescriptor(folder), folder);
  for (const std::string& path : options.readOnly) {
    const int fd = ::open(path.c_str(), O_PATH | O_CLOEXEC);
    if (fd >= 0) readOnly.emplace_back(fd, path);  // "-": a missing one is left out
  }
  std::vector<std::pair<int, std::string>> devices;
  if (options.privateDev) {
    for (const char* node : {"null", "zero", "full", "random", "urandom", "tty"}) {
      devices.emplace_back(PathDescriptor(std::string("/dev/") + node), node);
    }
  }
  const int hostPts = options.privateDev ? ::open("/dev/pts", O_PATH | O_DIRECTORY | O_CLOEXEC) : -1;
  const int hostShm = options.privateDev ? ::open("/dev/shm", O_PATH | O_DIRECTORY | O_CLOEXEC) : -1;

  MakeEverythingReadOnly();

  if (options.privateTmp) {
    for (const char* tmp : {"/tmp", "/var/tmp"}) {
      struct stat info{};
      if (::stat(tmp, &info) != 0) continue;
      MountTmpfs(tmp, "mode=1777", MS_NOSUID | MS_NODEV);
      for (const auto& [fd, folder] : keep) {
        if (IsUnder(folder, tmp)) BindAt(fd, folder, true, true);
      }
    }
  }
  for (const auto& [fd, folder] : writable) {
    struct stat info{};
    if (::stat(folder.c_str(), &info) != 0) Fail("the writable folder " + folder + " cannot be reached", errno);
    Bind(fd, folder, false);
  }
  if (options.privateDev) {
    MountTmpfs("/dev", "mode=0755", MS_NOSUID | MS_NOEXEC | MS_STRICTATIME);
    for (const auto& [fd, node] : devices) BindAt(fd, "/dev/" + node, false, false);
    if (hostPts >= 0) BindAt(hostPts, "/dev/pts", true, false);
    if (hostShm >= 0) BindAt(hostShm, "/dev/shm", true, false);
    for (const auto& [target, link] :
         std::vector<std::pair<const char*, const char*>>{{"pts/ptmx", "/dev/ptmx"},
                                                          {"/proc/self/fd", "/dev/fd"},
                                                          {"/proc/self/fd/0", "/dev/stdin"},
                                                          {"/proc/self/fd/1", "/dev/stdout"},
                                                          {"/proc/self/fd/2", "/dev/stderr"}}) {
      if (::symlink(target, link) != 0) Fail(std::string("cannot link ") + link, errno);
    }
  }
  // At their places: in the new /dev made anew, elsewhere on themselves.
  for (const auto& [fd, path] : readOnly) {
    struct stat info{};
    if (::fstat(fd, &info) != 0) Fail("cannot look at " + path, errno);
    BindAt(fd, path, S_ISDIR(info.st_mode), true);
  }
  if (options.privateDev) {
    // The new /dev itself is read-only, as systemd makes it.
    if (::mount(nullptr, "/dev", nullptr, MS_REMOUNT | MS_RDONLY | MS_NOSUID | MS_NOEXEC | MS_STRICTATIME,
                "mode=0755") != 0) {
      Fail("cannot make the private /dev read-only", errno);
    }
  }

  if (options.umask >= 0) ::umask(static_cast<mode_t>(options.umask));
  if (!options.chdir.empty() && ::chdir(options.chdir.c_str()) != 0) Fail("cannot enter " + options.chdir, errno);
  if (!options.families.empty()) InstallSocketFilter(options.families);

  std::vector<char*> command;
  for (const std::string& word : options.command) command.push_back(const_cast<char*>(word.c_str()));
  command.push_back(nullptr);
  ::execvp(command[0], command.data());
  Fail("cannot run " + options.command[0], errno);
}
