#include "platform/scm/scm.h"

#include <elf.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <optional>
#include <tuple>
#include <unordered_map>

#include "foundation/text.h"
#include "platform/fs/files.h"
#include "platform/sysroot/sysroot.h"

extern char** environ;

namespace tallyvane::scm {

namespace {

std::string UnitFileName(const std::string& name) { return name + ".service"; }
std::string UnitPath(const std::string& name) { return UnitDirectory() + "/" + UnitFileName(name); }

bool IsRegularFile(const std::string& path) {
  struct stat info{};
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

}  // namespace

bool SystemdIsRunning() {
  const std::string path = machine::SysRoot::FromEnvironment().Path("/run/systemd/system");
  struct stat info{};
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

std::string UnitDirectory() {
  const char* dir = std::getenv("TALLYVANE_SYSTEMD_UNIT_DIR");
  std::string out = dir && *dir ? dir : "/etc/systemd/system";
  while (out.size() > 1 && out.back() == '/') out.pop_back();
  return out;
}

bool IsValidServiceName(const std::string& name) {
  if (name.empty() || name.size() > 200 || name.front() == '-' || name.front() == '.') return false;
  return std::all_of(name.begin(), name.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || std::strchr(":-_.\\@", c) != nullptr;
  });
}

namespace {

// A path as one double-quoted word of a unit setting: blanks cannot split it, and "%" (a
// specifier to systemd) is doubled. "$" stays as it is: neither the program of ExecStart
// nor the paths of the other settings are expanded. The path holds no quote and no
// backslash (UnitFileText refuses those), so nothing else needs escaping.
std::string QuotedUnitWord(const std::string& path) {
  std::string quoted = "\"";
  for (char c : path) {
    if (c == '%') quoted += '%';
    quoted += c;
  }
  return quoted + '"';
}

// A "file:" address of a local path: every byte but the unreserved characters and "/"
// written as %XX (a blank or a byte beyond ASCII is no part of an address), then each
// "%" doubled for systemd's specifiers.
std::string FileAddress(const std::string& path) {
  static constexpr char Hex[] = "0123456789ABCDEF";
  std::string address = "file:";
  for (const char c : path) {
    const auto byte = static_cast<unsigned char>(c);
    if (std::isalnum(byte) || std::strchr("/-._~", c) != nullptr) {
      address += c;
    } else {
      address += "%%";
      address += Hex[byte >> 4];
      address += Hex[byte & 0xF];
    }
  }
  return address;
}

// What the agent may keep of root's powers. It runs as root to read every process and the
// firmware tables (owned by root, so no capability is needed to read them); of the
// capabilities only these change what it does:
//  - CAP_SYS_PTRACE: another process's program file, open-descriptor count and I/O
//    counters (/proc/<pid>/exe, fd/, io), which the kernel shows only to a reader allowed
//    to trace it; without it these are null for every process that holds capabilities
//    the agent lacks (init and every other daemon running as root);
//  - CAP_DAC_READ_SEARCH: the same files of the processes of other users (a desktop's,
//    a daemon's own account), which belong to that user and are closed to others: root
//    reads them only past the file modes. It grants reading, never writing;
//  - CAP_NET_BIND_SERVICE: a server port below 1024, which the settings allow.
constexpr const char* KeptCapabilities = "CAP_SYS_PTRACE CAP_DAC_READ_SEARCH CAP_NET_BIND_SERVICE";

}  // namespace

std::optional<std::string> UnitFileText(const std::string& displayName, const std::string& programPath) {
  // A control character would break the file; systemd refuses a program path with a quote,
  // an apostrophe or a backslash ("special characters"), or one that is not UTF-8, and
  // would not start the unit.
  if (programPath.empty() || HasControlCharacter(programPath) || !IsValidUtf8(programPath) ||
      programPath.find_first_of("\"'\\") != std::string::npos) {
    return std::nullopt;
  }
  // The program's own folder as the working folder: an install folder that is not
  // registered is then found as "..", the folder above bin/, as when started by hand.
  std::string folder = programPath.substr(0, programPath.rfind('/'));
  if (folder.empty()) folder = "/";
  std::string installFolder = folder.substr(0, folder.rfind('/'));
  if (installFolder.empty()) installFolder = "/";
  const std::string installBase = installFolder == "/" ? "" : installFolder;

  // The description names the program, so that `systemctl status` and the journal say
  // what runs; it ends with ")", never with a backslash that would continue the line.
  std::string description;
  for (char c : displayName + " inventory agent (" + programPath.substr(programPath.rfind('/') + 1) + ")") {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) description += ' ';
    else if (c == '%') description += "%%";
    else description += c;
  }
  std::string workingDirectory;
  for (char c : folder) {
    if (c == '%') workingDirectory += '%';
    workingDirectory += c;
  }
  // The only folders the agent writes: its settings, its logs, its day documents and
  // report pages. Under the package these are links (to /etc/opt, /var/log, /var/opt),
  // which systemd follows; "-" lets a missing one pass, so the agent starts and says
  // which folder it cannot use.
  std::string writable;
  for (const char* name : {"conf", "log", "report"}) {
    if (!writable.empty()) writable += ' ';
    writable += "-" + QuotedUnitWord(installBase + "/" + name);
  }
  return "[Unit]\n"
         "Description=" + description + "\n"
         "Documentation=man:TallyvaneService(8) " + FileAddress(installBase + "/help/Tallyvane.html") + "\n"
         // The host address goes into every answer and every day document: at boot the
         // agent starts once the network is configured, not while the machine has only its
         // loopback address.
         "Wants=network-online.target\n"
         "After=network-online.target\n"
         "\n"
         "[Service]\n"
         "Type=simple\n"
         "WorkingDirectory=" + workingDirectory + "\n"
         "ExecStart=" + QuotedUnitWord(programPath) + "\n"
         // A crash or a failed start is followed by a new start after a short pause; a
         // stop request ends the program with status 0 and is not undone.
         "Restart=on-failure\n"
         "RestartSec=5s\n"
         // Room for every connection the server takes at once, the files it writes and
         // the listener, far above the usual soft limit of 1024 descriptors.
         "LimitNOFILE=65536\n"
         // The sandbox: the least the inventory needs. Logs, day documents and settings
         // are not for every local user (0640 files, 0750 folders; the package gives the
         // folders to the group adm).
         "UMask=0027\n"
         "NoNewPrivileges=yes\n"
         "CapabilityBoundingSet=" + KeptCapabilities + "\n"
         // The whole file system read-only, home folders too, but the agent's own folders.
         "ProtectSystem=strict\n"
         "ReadWritePaths=" + writable + "\n"
         "ProtectHome=read-only\n"
         "PrivateTmp=yes\n"
         // No device is opened; the volume labels are links in /dev/disk, shown as they are.
         "PrivateDevices=yes\n"
         "BindReadOnlyPaths=-/dev/disk\n"
         "PrivateMounts=yes\n"
         "ProtectKernelTunables=yes\n"
         "ProtectKernelLogs=yes\n"
         "ProtectControlGroups=yes\n"
         "ProtectClock=yes\n"
         // Not ProtectKernelModules: it hides /lib/modules, whose installed modules the
         // driver list names. Not ProtectHostname: the agent would keep the computer name
         // it started with, and a renamed computer would be inventoried under its old name.
         // Local sockets for CUPS and the name service, the Internet ones for the server
         // and the host address, netlink for the interfaces' addresses and for the owner
         // of a loopback peer's socket (sock_diag).
         "RestrictAddressFamilies=AF_UNIX AF_INET AF_INET6 AF_NETLINK\n"
         "RestrictNamespaces=yes\n"
         "RestrictRealtime=yes\n"
         "RestrictSUIDSGID=yes\n"
         "LockPersonality=yes\n"
         "MemoryDenyWriteExecute=yes\n"
         "SystemCallArchitectures=native\n"
         "SystemCallFilter=@system-service\n"
         "SystemCallFilter=~@privileged @resources\n"
         "SystemCallErrorNumber=EPERM\n"
         "\n"
         "[Install]\n"
         "WantedBy=multi-user.target\n";
}

int RunSystemctl(const std::vector<std::string>& arguments) {
  std::vector<std::string> words{"systemctl"};
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (auto& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  if (posix_spawn_file_actions_init(&actions) != 0) return -1;
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, "systemctl", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return -1;
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool InstallService(const std::string& name, const std::string& displayName, const std::string& programPath) {
  if (!SystemdIsRunning() || !IsValidServiceName(name) || programPath.empty()) return false;
  const std::string unitPath = UnitPath(name);
  if (IsRegularFile(unitPath)) return false;  // already installed: nothing changes
  std::error_code ec;
  const std::string absolutePath = std::filesystem::absolute(programPath, ec).lexically_normal().string();
  if (ec) return false;
  const auto text = UnitFileText(displayName, absolutePath);
  // Written beside the unit folder's other units and renamed into place, so systemd never
  // reads half a unit.
  if (!text || !files::ReplaceFile(unitPath, *text, files::ReplaceOptions{0644, true, {}})) return false;
  const bool reloaded = RunSystemctl({"daemon-reload"}) == 0;
  const bool enabled = RunSystemctl({"enable", "--", UnitFileName(name)}) == 0;
  return reloaded && enabled;
}

bool StartService(const std::string& name) {
  if (!SystemdIsRunning() || !IsValidServiceName(name)) return false;
  return RunSystemctl({"start", "--no-block", "--", UnitFileName(name)}) == 0;
}

bool StopService(const std::string& name) {
  if (!SystemdIsRunning() || !IsValidServiceName(name)) return false;
  return RunSystemctl({"stop", "--no-block", "--", UnitFileName(name)}) == 0;
}

bool RemoveService(const std::string& name) {
  if (!SystemdIsRunning() || !IsValidServiceName(name)) return false;
  const std::string unitPath = UnitPath(name);
  if (!IsRegularFile(unitPath)) return false;  // not installed: nothing happens
  const bool disabled = RunSystemctl({"disable", "--", UnitFileName(name)}) == 0;
  const bool removed = ::unlink(unitPath.c_str()) == 0;
  const bool reloaded = RunSystemctl({"daemon-reload"}) == 0;
  return disabled && removed && reloaded;
}

// --- kernel modules ---------------------------------------------------------------------

namespace {

// "kernel/drivers/net/e1000e/e1000e.ko.xz" gives "e1000e"; "snd-hda-intel.ko" gives
// "snd_hda_intel".
std::string ModuleNameFromPath(std::string_view path) {
  const std::size_t slash = path.find_last_of('/');
  std::string base(slash == std::string_view::npos ? path : path.substr(slash + 1));
  const std::size_t ko = base.find(".ko");
  if (ko != std::string::npos) base.resize(ko);
  std::replace(base.begin(), base.end(), '-', '_');
  return base;
}

bool IsFileSystemModulePath(std::string_view path) {
  return path.rfind("kernel/fs/", 0) == 0 || path.find("/kernel/fs/") != std::string_view::npos;
}

// Calls `visit` with every non-blank line of `text`, trimmed, without copying it.
template <typename Visit>
void ForEachLine(std::string_view text, Visit visit) {
  constexpr std::string_view blanks = " \t\r";
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    const std::size_t first = line.find_first_not_of(blanks);
    if (first != std::string_view::npos) {
      line = line.substr(first, line.find_last_not_of(blanks) - first + 1);
      visit(line);
    }
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
}

bool ReadAt(int fd, void* buffer, std::size_t size, std::uint64_t offset) {
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = ::pread(fd, static_cast<char*>(buffer) + done, size - done,
                              static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// The "description=" entry of an uncompressed module file's .modinfo section; "" when the
// file is compressed, not an ELF file of this machine's byte order, or has none.
template <typename Ehdr, typename Shdr>
std::string DescriptionFromElf(int fd, std::uint64_t fileSize) {
  Ehdr header{};
  if (!ReadAt(fd, &header, sizeof header, 0)) return {};
  if (header.e_shentsize != sizeof(Shdr) || header.e_shnum == 0 || header.e_shstrndx >= header.e_shnum ||
      header.e_shoff > fileSize || header.e_shnum * sizeof(Shdr) > fileSize - header.e_shoff) {
    return {};
  }
  std::vector<Shdr> sections(header.e_shnum);
  if (!ReadAt(fd, sections.data(), sections.size() * sizeof(Shdr), header.e_shoff)) return {};
  auto readSection = [&](const Shdr& s, std::size_t limit) -> std::optional<std::string> {
    if (s.sh_type == SHT_NOBITS || s.sh_offset > fileSize || s.sh_size > fileSize - s.sh_offset ||
        s.sh_size > limit) {
      return std::nullopt;
    }
    std::string data(s.sh_size, '\0');
    if (!data.empty() && !ReadAt(fd, data.data(), data.size(), s.sh_offset)) return std::nullopt;
    return data;
  };
  const auto names = readSection(sections[header.e_shstrndx], 1 << 20);
  if (!names) return {};
  for (const Shdr& s : sections) {
    if (s.sh_name >= names->size() || std::strcmp(names->c_str() + s.sh_name, ".modinfo") != 0) continue;
    const auto info = readSection(s, 1 << 20);
    if (!info) return {};
    std::size_t pos = 0;
    while (pos < info->size()) {
      const std::size_t end = std::min(info->find('\0', pos), info->size());
      const std::string_view entry(info->data() + pos, end - pos);
      if (entry.rfind("description=", 0) == 0) return std::string(entry.substr(12));
      pos = end + 1;
    }
    return {};
  }
  return {};
}

std::string ModuleFileDescription(const std::string& path) {
  const files::FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!file.IsOpen()) return {};
  const int fd = file.Get();
  std::string description;
  struct stat info{};
  unsigned char ident[EI_NIDENT] = {};
  if (::fstat(fd, &info) == 0 && ReadAt(fd, ident, sizeof ident, 0) && std::memcmp(ident, ELFMAG, SELFMAG) == 0) {
    const bool littleHost = __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__;
    const bool littleFile = ident[EI_DATA] == ELFDATA2LSB;
    if (littleHost == littleFile) {
      const auto size = static_cast<std::uint64_t>(info.st_size);
      if (ident[EI_CLASS] == ELFCLASS64) description = DescriptionFromElf<Elf64_Ehdr, Elf64_Shdr>(fd, size);
      else if (ident[EI_CLASS] == ELFCLASS32) description = DescriptionFromElf<Elf32_Ehdr, Elf32_Shdr>(fd, size);
    }
  }
  return description;
}

std::string KernelRelease(const machine::SysRoot& root) {
  if (auto release = root.ReadAttribute("/proc/sys/kernel/osrelease"); release && !release->empty()) {
    return *release;
  }
  if (root.Root() == "/") {
    struct utsname names{};
    if (::uname(&names) == 0) return names.release;
  }
  return {};
}

}  // namespace

namespace {

// What the driver list is made from. The list is kept while none of it changes: the module
// lists are rewritten only when modules are installed, and /proc/modules is compared whole.
struct DriverSources {
  std::string root;
  std::string release;
  std::vector<std::tuple<bool, dev_t, ino_t, off_t, std::int64_t>> files;
  std::optional<std::string> loaded;
  // The drivers registered on the buses (/sys/bus/<bus>/drivers/<driver>), each once,
  // and the kernel's file-system list: both cheap to read whole, so read on every call.
  std::vector<std::string> registered;
  std::optional<std::string> fileSystems;
  bool operator==(const DriverSources&) const = default;
};

const char* const ModuleListFiles[] = {"modules.builtin", "modules.builtin.modinfo", "modules.dep",
                                       "modules.order"};

DriverSources CurrentDriverSources(const machine::SysRoot& root, const std::string& release) {
  DriverSources sources;
  sources.root = root.Root();
  sources.release = release;
  for (const char* file : ModuleListFiles) {
    struct stat info{};
    const std::string path = root.Path("/lib/modules/" + release + "/" + file);
    if (!release.empty() && ::stat(path.c_str(), &info) == 0) {
      sources.files.emplace_back(true, info.st_dev, info.st_ino, info.st_size,
                                 static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec);
    } else {
      sources.files.emplace_back(false, 0, 0, 0, 0);
    }
  }
  sources.loaded = root.ReadFile("/proc/modules");
  for (const std::string& bus : root.ListDir("/sys/bus")) {
    for (std::string& driver : root.ListDir("/sys/bus/" + bus + "/drivers")) {
      sources.registered.push_back(std::move(driver));
    }
  }
  std::sort(sources.registered.begin(), sources.registered.end());
  sources.registered.erase(std::unique(sources.registered.begin(), sources.registered.end()),
                           sources.registered.end());
  sources.fileSystems = root.ReadFile("/proc/filesystems");
  return sources;
}

std::optional<std::vector<KernelDriver>> ReadKernelDrivers(const machine::SysRoot& root, const std::string& release,
                                                           const DriverSources& sources);

}  // namespace

std::optional<std::vector<KernelDriver>> EnumerateKernelDrivers() {
  static std::mutex cacheLock;
  static std::optional<DriverSources> cachedSources;
  static std::optional<std::vector<KernelDriver>> cachedDrivers;

  const machine::SysRoot root = machine::SysRoot::FromEnvironment();
  const std::string release = KernelRelease(root);
  DriverSources sources = CurrentDriverSources(root, release);
  {
    std::lock_guard<std::mutex> guard(cacheLock);
    if (cachedSources && *cachedSources == sources) return cachedDrivers;
  }
  std::optional<std::vector<KernelDriver>> drivers = ReadKernelDrivers(root, release, sources);
  std::lock_guard<std::mutex> guard(cacheLock);
  cachedSources = std::move(sources);
  cachedDrivers = drivers;
  return drivers;
}

namespace {

// The spelling under which two names of the kernel are one driver: module names fold "-"
// to "_", driver names keep what their code wrote ("virtio-pci" of the module virtio_pci).
std::string DriverKey(std::string_view name) {
  std::string key(name);
  std::replace(key.begin(), key.end(), '-', '_');
  return key;
}

// The names of /proc/filesystems that need a device (a line of a tab and "ext4"), not
// the pseudo file systems marked "nodev" ("nodev", a tab, "proc").
std::vector<std::string> BlockFileSystems(std::string_view text) {
  std::vector<std::string> names;
  ForEachLine(text, [&](std::string_view line) {
    const std::size_t tab = line.find_last_of(" \t");
    if (tab != std::string_view::npos && line.substr(0, line.find_first_of(" \t")) == "nodev") return;
    names.emplace_back(tab == std::string_view::npos ? line : line.substr(tab + 1));
  });
  return names;
}

std::optional<std::vector<KernelDriver>> ReadKernelDrivers(const machine::SysRoot& root, const std::string& release,
                                                           const DriverSources& sources) {
  const std::optional<std::string>& loaded = sources.loaded;
  const std::string modulesDir = "/lib/modules/" + release;
  bool anySource = false;

  struct Entry {
    KernelDriver driver;
    std::string file;  // machine path of the module file, for loadable modules
  };
  // Thousands of modules: a hash index into one vector, sorted by name at the end.
  std::vector<Entry> modules;
  std::unordered_map<std::string, std::size_t> byName;
  const auto entryOf = [&](const std::string& name) -> Entry& {
    const auto [it, added] = byName.try_emplace(name, modules.size());
    if (added) modules.emplace_back();
    return modules[it->second];
  };

  if (!release.empty()) {
    if (auto builtin = root.ReadFile(modulesDir + "/modules.builtin")) {
      anySource = true;
      ForEachLine(*builtin, [&](std::string_view line) {
        std::string name = ModuleNameFromPath(line);
        Entry& e = entryOf(name);
        e.driver.Name = std::move(name);
        e.driver.Active = true;
        e.driver.FileSystem = IsFileSystemModulePath(line);
      });
      if (auto modinfo = root.ReadFile(modulesDir + "/modules.builtin.modinfo")) {
        std::size_t pos = 0;
        while (pos < modinfo->size()) {
          const std::size_t end = std::min(modinfo->find('\0', pos), modinfo->size());
          const std::string_view entry(modinfo->data() + pos, end - pos);
          const std::size_t marker = entry.find(".description=");
          if (marker != std::string_view::npos && entry.find('=') > marker) {
            const auto it = byName.find(std::string(entry.substr(0, marker)));
            if (it != byName.end() && modules[it->second].driver.Description.empty()) {
              modules[it->second].driver.Description = std::string(entry.substr(marker + 13));
            }
          }
          pos = end + 1;
        }
      }
    }
    // modules.dep lists every installed module (DKMS and updates included); modules.order
    // only the in-tree ones, so it serves when modules.dep is missing.
    std::optional<std::string> installed = root.ReadFile(modulesDir + "/modules.dep");
    const bool fromDep = installed.has_value();
    if (!installed) installed = root.ReadFile(modulesDir + "/modules.order");
    if (installed) {
      anySource = true;
      ForEachLine(*installed, [&](std::string_view line) {
        const std::string_view path = fromDep ? line.substr(0, line.find(':')) : line;
        std::string name = ModuleNameFromPath(path);
        if (name.empty()) return;
        Entry& e = entryOf(name);
        if (!e.driver.Name.empty()) return;  // built in, or listed before
        e.driver.Name = std::move(name);
        e.driver.FileSystem = IsFileSystemModulePath(path);
        e.file = path.front() == '/' ? std::string(path) : modulesDir + "/" + std::string(path);
      });
    }
  }
  if (loaded) {
    anySource = true;
    ForEachLine(*loaded, [&](std::string_view line) {
      const std::string name(line.substr(0, line.find(' ')));
      if (name.empty()) return;
      Entry& e = entryOf(name);
      if (e.driver.Name.empty()) e.driver.Name = name;
      if (!e.driver.Active) {
        e.driver.Active = true;
        if (!e.file.empty()) e.driver.Description = ModuleFileDescription(root.Path(e.file));
      }
    });
  }
  // /sys/module adds what the lists do not name, which on a kernel without module lists
  // is everything. It also has a folder for every built-in part of the kernel that takes
  // parameters (printk, workqueue, rcupdate, ...), so a folder counts only with a sign of a
  // module or a driver: an initstate (a module loaded at run time), holders/, drivers/ (a
  // driver registered by it), or a version (declared only by module code). Built-in
  // modules that modules.builtin names are listed above already.
  const std::vector<std::string> sysModules = root.ListDir("/sys/module");
  if (!sysModules.empty()) {
    anySource = true;
    std::unordered_map<std::string, bool> fileSystems;
    if (const auto& text = sources.fileSystems) {
      ForEachLine(*text, [&](std::string_view line) {
        const std::size_t tab = line.find_last_of(" \t");
        fileSystems.emplace(std::string(tab == std::string_view::npos ? line : line.substr(tab + 1)), true);
      });
    }
    for (const std::string& folder : sysModules) {
      std::string name = folder;
      std::replace(name.begin(), name.end(), '-', '_');  // the module lists' spelling
      if (const auto known = byName.find(name); known != byName.end() && !modules[known->second].driver.Name.empty()) {
        continue;
      }
      const std::string base = "/sys/module/" + folder;
      const bool loadable = root.Exists(base + "/initstate");
      const bool isModule = loadable || root.Exists(base + "/holders") || root.Exists(base + "/drivers") ||
                            root.Exists(base + "/version");
      if (!isModule) continue;
      Entry& e = entryOf(name);
      e.driver.Name = name;
      // A module still coming in or already going out is not running.
      e.driver.Active = !loadable || root.ReadAttribute(base + "/initstate") == std::optional<std::string>("live");
      e.driver.FileSystem = fileSystems.count(name) > 0;
    }
  }
  // The drivers registered on a bus (virtio_net, serial8250, ...) are running kernel
  // drivers whether or not a module list names them; a driver that is a module's own
  // name is that module, listed under the name the devices show for their driver.
  if (!sources.registered.empty()) anySource = true;
  for (const std::string& driver : sources.registered) {
    Entry& e = entryOf(DriverKey(driver));
    e.driver.Name = driver;
    e.driver.Active = true;
  }
  // The file systems the kernel can mount from a device (ext4, xfs, ...) are its
  // file-system drivers; the pseudo file systems (proc, tmpfs, ...) are not.
  if (sources.fileSystems) {
    anySource = true;
    for (std::string& name : BlockFileSystems(*sources.fileSystems)) {
      Entry& e = entryOf(DriverKey(name));
      if (e.driver.Name.empty()) e.driver.Name = std::move(name);
      e.driver.Active = true;
      e.driver.FileSystem = true;
    }
  }
  if (!anySource) return std::nullopt;

  // Sort positions, not the entries: moving thousands of records around costs more than
  // comparing their names.
  std::vector<std::size_t> order(modules.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::sort(order.begin(), order.end(),
            [&](std::size_t a, std::size_t b) { return modules[a].driver.Name < modules[b].driver.Name; });
  std::vector<KernelDriver> drivers;
  drivers.reserve(modules.size());
  for (const std::size_t i : order) drivers.push_back(std::move(modules[i].driver));
  return drivers;
}

}  // namespace

}  // namespace tallyvane::scm
