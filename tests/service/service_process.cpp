/*
 * Sets up and drives the service program for tests: it builds a throwaway install folder, starts
 * the program as a child process, and reads back its logs and replies. TInstallFolder creates the
 * folder tree and a registry hive whose AppPath is the install folder, and builds an environment
 * whose HOME, XDG_CONFIG_HOME and system roots point into that tree. TServiceProcess starts the
 * program with posix_spawn, or with fork when it must run under another user id. If today's log
 * says another program took the chosen port, it kills the child, writes a new FreePort into the
 * ini file's Port= line and starts it again, giving up on the fifth take in a row. Kill, Wait,
 * Signal and PortWasTaken share pid_, reaped_ and status_ so that the child is waited for only
 * once.
 */
#include "tests/service/service_process.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <utility>

#include "foundation/categories.h"
#include "foundation/date_format.h"
#include "foundation/messages.h"
#include "tests/support/sanitizer_suppressions.h"

extern char** environ;

namespace tallyvane::test_support {

namespace fs = std::filesystem;

TInstallFolder::TInstallFolder() {
  for (const char* folder : {"install/conf", "install/log", "install/report", "install/bin", "xdg/marnox"}) {
    fs::create_directories(root_ / folder);
  }
  // Lines end in \r\n, as in a registry export, and the AppPath value is Install() of this folder.
  std::ofstream hive(root_ / "xdg" / "marnox" / "registry.reg", std::ios::binary);
  hive << "Windows Registry Editor Version 5.00\r\n\r\n"
       << "[HKEY_CURRENT_USER\\Software\\marnox\\Tallyvane\\Settings]\r\n"
       << "\"AppPath\"=\"" << Install().string() << "\"\r\n";
}

// FormatDate(Now()) is taken on each call, so a test that runs past midnight gets a different name
// from one call to the next.
fs::path TInstallFolder::TodayDocument() const { return Report() / ("TalVane_" + FormatDate(Now()) + ".xml"); }

fs::path TInstallFolder::TodayLog() const { return Log() / ("system_" + FormatDate(Now()) + ".log"); }

std::string TInstallFolder::LogText() const { return ReadWholeFile(TodayLog()); }

// Starts from a copy of this process's environ, split at the first '=' so that values may hold
// '='. Entries with no '=' are dropped, and the names set below override inherited ones.
std::map<std::string, std::string> TInstallFolder::Environment() const {
  std::map<std::string, std::string> environment;
  for (char** entry = environ; *entry; ++entry) {
    const std::string text = *entry;
    const auto equals = text.find('=');
    if (equals != std::string::npos) environment[text.substr(0, equals)] = text.substr(equals + 1);
  }
  // With XDG_CONFIG_HOME at root_/xdg, the hive written by the constructor sits at
  // $XDG_CONFIG_HOME/marnox/registry.reg.
  environment["XDG_CONFIG_HOME"] = (root_ / "xdg").string();
  environment["HOME"] = root_.string();
  // A root folder with nothing in it: no systemd, no local-machine hive, no packages.
  fs::create_directories(root_ / "sysroot");
  environment["TALLYVANE_SYSROOT"] = (root_ / "sysroot").string();
  // The units folder is named here but not created.
  environment["TALLYVANE_SYSTEMD_UNIT_DIR"] = (root_ / "units").string();
  return environment;
}

namespace {

// The kernel's range of ephemeral ports ("low high" in ip_local_port_range).
std::pair<int, int> EphemeralPortRange() {
  std::ifstream file("/proc/sys/net/ipv4/ip_local_port_range");
  // These defaults stand when the file cannot be opened.
  int low = 32768;
  int high = 60999;
  file >> low >> high;
  return {low, high};
}

// True when a listener could bind `port` on every address right now.
bool PortIsFree(int port) {
  // Only IPv4 is probed. The socket is closed at once, so the answer holds only for this moment.
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) throw std::runtime_error(std::string("socket: ") + std::strerror(errno));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_ANY);
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  const bool free = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return free;
}

}  // namespace

int FreePort() {
  // Below the ephemeral range: the kernel hands those ports to every outgoing connection
  // and to every listener on port 0, so one of them could be taken between this choice
  // and the program's start. A port below it is only taken by a program that names it;
  // the random start keeps concurrent test runs apart.
  const int low = 20000;
  // Example: with the usual range start of 32768, ports are picked from 20000 to 32767. If the
  // range started below 21000, high would stay at 21000, which keeps 1000 ports to choose from.
  const int high = std::max(low + 1000, EphemeralPortRange().first);
  std::mt19937 random(std::random_device{}());
  std::uniform_int_distribution<int> pick(low, high - 1);
  // After 200 random ports that all fail to bind, the search gives up with an exception.
  for (int attempt = 0; attempt < 200; ++attempt) {
    const int port = pick(random);
    if (PortIsFree(port)) return port;
  }
  throw std::runtime_error("no free port between " + std::to_string(low) + " and " + std::to_string(high));
}

namespace {

// A new folder under /tmp that every user may enter and read (mkdtemp makes it for its
// owner alone); /tmp itself is open to all.
fs::path MakeFolderForEveryone() {
  // mkdtemp replaces the XXXXXX in place, so the pattern must be a writable array.
  char pattern[] = "/tmp/tv_program_XXXXXX";
  const char* made = ::mkdtemp(pattern);
  if (!made) throw std::runtime_error(std::string("mkdtemp: ") + std::strerror(errno));
  const fs::path folder = made;
  // Sets mode 0755.
  fs::permissions(folder, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec);
  return folder;
}

void CopyForEveryone(const fs::path& from, const fs::path& to, fs::perms mode) {
  // copy_file throws when `to` already exists.
  fs::copy_file(from, to);
  fs::permissions(to, mode);
}

// What the child of a start as another user reports through its pipe when it fails
// before the program runs: the step, and errno.
struct TStartFailure {
  int step;
  int error;
};

// Steps 1 to 3 are the ones fail() reports in Start; 4 and any other number read as the exec step.
const char* StartStepText(int step) {
  switch (step) {
    case 1:
      return "standard files";
    case 2:
      return "working folder";
    case 3:
      return "user and group ids";
    default:
      return "exec";
  }
}

}  // namespace

namespace {

// The log line of a listener that could not bind its port because another holds it.
bool SaysThePortWasTaken(const std::string& log) {
  const auto failure = log.find(ErrTcpServerStart);
  // The EADDRINUSE text must come after the message and before the next newline. When the last
  // line has no newline, find returns npos, which is larger than any position, so that line still
  // counts.
  return failure != std::string::npos && log.find(std::strerror(EADDRINUSE), failure) < log.find('\n', failure);
}

// True when a socket of this process is bound to `port` (a test that holds the port on
// purpose, to see what the program does about it): the sockets of /proc/net/tcp and tcp6
// on that local port, against the descriptors of this process.
bool ThisProcessHoldsPort(int port) {
  std::vector<std::string> inodes;
  for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
    std::ifstream in(table);
    std::string line;
    std::getline(in, line);  // the heading
    while (std::getline(in, line)) {
      std::istringstream fields(line);
      std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
      // The tenth field is the socket inode, which /proc/self/fd links show as "socket:[inode]".
      fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode;
      const auto colon = local.rfind(':');
      // The local port is hex after the last colon: a field ending in ":1F90" reads as 8080.
      if (colon == std::string::npos || std::stoi(local.substr(colon + 1), nullptr, 16) != port) continue;
      inodes.push_back("socket:[" + inode + "]");
    }
  }
  if (inodes.empty()) return false;
  std::error_code error;
  // If /proc/self/fd cannot be read, the loop runs no times and the answer is false.
  for (const auto& entry : fs::directory_iterator("/proc/self/fd", error)) {
    std::error_code ignored;
    const std::string target = fs::read_symlink(entry.path(), ignored).string();
    if (std::find(inodes.begin(), inodes.end(), target) != inodes.end()) return true;
  }
  return false;
}

// Names `to` in place of `from` in the settings file's Port= line.
void ChangeThePort(const fs::path& iniFile, int from, int to) {
  // Only the first Port=<from> that fills a whole line is replaced. It must start the file or
  // follow '\n', and end at end of file, '\r' or '\n'. With from=20001, "Port=200015" and
  // "XPort=20001" are skipped. The file is rewritten in binary mode, so \r\n line ends are kept.
  std::string text = ReadWholeFile(iniFile);
  const std::string before = "Port=" + std::to_string(from);
  std::size_t at = 0;
  while ((at = text.find(before, at)) != std::string::npos) {
    const bool lineStart = at == 0 || text[at - 1] == '\n';
    const std::size_t end = at + before.size();
    if (lineStart && (end == text.size() || text[end] == '\r' || text[end] == '\n')) {
      text.replace(at, before.size(), "Port=" + std::to_string(to));
      std::ofstream(iniFile, std::ios::binary) << text;
      return;
    }
    at = end;
  }
  throw std::runtime_error(iniFile.string() + " does not name port " + std::to_string(from));
}

}  // namespace

std::optional<TStartOptions> UnprivilegedStart(const std::vector<fs::path>& trees) {
  // A process that is not root cannot change ids, so it gets options with no user. A missing
  // "nobody", or one with uid 0, gives nullopt.
  if (::geteuid() != 0) return TStartOptions{};
  const passwd* nobody = ::getpwnam("nobody");
  if (nobody == nullptr || nobody->pw_uid == 0) return std::nullopt;
  const auto handOver = [&](const fs::path& path) {
    // lchown changes links themselves, not their targets, and recursive_directory_iterator does
    // not follow linked folders by default.
    if (::lchown(path.c_str(), nobody->pw_uid, nobody->pw_gid) != 0) {
      throw std::runtime_error("cannot hand " + path.string() + " to \"nobody\": " + std::strerror(errno));
    }
  };
  for (const fs::path& tree : trees) {
    // Only the root of each tree is made 0755; the entries under it keep their own modes.
    fs::permissions(tree, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec);
    handOver(tree);
    for (const auto& entry : fs::recursive_directory_iterator(tree)) handOver(entry.path());
  }
  TStartOptions options;
  options.User = std::make_pair(nobody->pw_uid, nobody->pw_gid);
  return options;
}

// The options keep pointers, so `folder` and `port` must outlive the TServiceProcess constructor,
// which may write a new port into `port`.
TStartOptions ListeningOn(const TInstallFolder& folder, int& port) {
  TStartOptions options;
  options.Folder = &folder;
  options.Port = &port;
  return options;
}

TServiceProcess::TServiceProcess(const std::vector<std::string>& arguments,
                                 const std::map<std::string, std::string>& environment, const fs::path& stderrFile,
                                 const TStartOptions& options) {
  try {
    // Only this start's lines count: the folder's log may hold an earlier run's.
    std::size_t logFrom = 0;
    if (options.Folder) {
      std::error_code error;
      if (fs::is_regular_file(fs::symlink_status(options.Folder->TodayLog(), error))) {
        logFrom = static_cast<std::size_t>(fs::file_size(options.Folder->TodayLog(), error));
        if (error) logFrom = 0;
      }
    }
    Start(arguments, environment, stderrFile, options);
    if (!options.Folder || !options.Port) return;
    // The initial start is followed by at most four restarts. On the fifth take in a row the test
    // fails and the last child is left running.
    for (int attempt = 1; PortWasTaken(*options.Folder, *options.Port, logFrom); ++attempt) {
      if (attempt == 5) {
        ADD_FAILURE() << "port " << *options.Port << " was taken by another program before the program could listen "
                      << "on it, " << attempt << " times in a row\n"
                      << options.Folder->LogText();
        return;
      }
      // The old child and its program copy go first, because Start makes a new copy when a user is
      // set. The old log is removed so the new run's lines start at offset 0.
      Kill();
      RemoveProgramFolder();
      const int port = FreePort();
      ChangeThePort(options.Folder->IniFile(), *options.Port, port);
      *options.Port = port;
      std::error_code ignored;
      fs::remove(options.Folder->TodayLog(), ignored);
      logFrom = 0;
      Start(arguments, environment, stderrFile, options);
    }
  } catch (...) {
    // The destructor does not run when a constructor throws, so the child and its copy are cleaned
    // up here before rethrowing.
    Kill();
    RemoveProgramFolder();
    throw;
  }
}

// Polls every 25 ms for up to 20 s. It returns true only when this run's log shows a bind failure
// with EADDRINUSE on a port this process does not hold itself. A start message, the child's exit,
// a log that is no regular file, or the timeout all give false.
bool TServiceProcess::PortWasTaken(const TInstallFolder& folder, int port, std::size_t logFrom) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < deadline) {
    // A log that is no plain file (a test plants a link or a FIFO there) is not read: the
    // program writes no start line to it, and a FIFO would hold the read.
    std::error_code error;
    const fs::file_type type = fs::symlink_status(folder.TodayLog(), error).type();
    if (type != fs::file_type::not_found && type != fs::file_type::regular) return false;
    std::string log = type == fs::file_type::regular ? folder.LogText() : std::string();
    // min keeps the erase in range when the log is now shorter than logFrom.
    log.erase(0, std::min(logFrom, log.size()));
    if (SaysThePortWasTaken(log)) return !ThisProcessHoldsPort(port);
    if (log.find(MsgApplicationStarts) != std::string::npos) return false;
    // Reaping here stores status_ and sets reaped_, so a later Wait returns this exit status
    // without calling waitpid again.
    if (!reaped_ && ::waitpid(pid_, &status_, WNOHANG) == pid_) reaped_ = true;
    if (reaped_) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  return false;  // the test's own wait tells what is wrong
}

void TServiceProcess::Kill() {
  // Only a live child that has not been reaped is killed and waited for; the reset then lets Start
  // begin afresh.
  if (!reaped_ && pid_ > 0) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  pid_ = -1;
  reaped_ = false;
  status_ = 0;
}

void TServiceProcess::Start(const std::vector<std::string>& arguments,
                            std::map<std::string, std::string> environment, const fs::path& stderrFile,
                            const TStartOptions& options) {
  fs::path program = TALLYVANE_SERVICE_BINARY;
  // With a user, the binary is copied into a 0755 folder under /tmp so the other user can reach
  // and run it whatever the build tree's permissions are.
  if (options.User) {
    // The program loads no library of the build tree (only system ones, the sanitizer
    // runtimes among them): the copy runs on its own.
    programFolder_ = MakeFolderForEveryone();
    const fs::path copy = programFolder_ / program.filename();
    CopyForEveryone(program, copy,
                    fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read |
                        fs::perms::others_exec);
    program = copy;
    test_support::CopySuppressionFiles(environment, programFolder_);
  }
  // The argv order is Wrapper words, then the optional sh -c script, then the program, then the
  // arguments. In the script, $0 is the program and "$@" holds the arguments, so "exec" runs them
  // unchanged.
  std::vector<std::string> words{program.string()};
  if (options.DescriptorLimit > 0) {
    // The shell sets both limits and then becomes the program (same process id).
    words.insert(words.begin(),
                 {"/bin/sh", "-c", "ulimit -n " + std::to_string(options.DescriptorLimit) + " && exec \"$0\" \"$@\""});
  }
  words.insert(words.begin(), options.Wrapper.begin(), options.Wrapper.end());
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  // These pointers point into `words` and `pairs`, which must not change until the exec or spawn.
  for (auto& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  std::vector<std::string> pairs;
  for (const auto& [name, value] : environment) pairs.push_back(name + "=" + value);
  std::vector<char*> envp;
  for (auto& pair : pairs) envp.push_back(pair.data());
  envp.push_back(nullptr);

  if (options.User) {
    // posix_spawn cannot change the ids: fork, and only system calls until the exec. A
    // failure before the program runs comes back through a pipe that the exec closes.
    const int input = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    const int errors = ::open(stderrFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    int report[2] = {-1, -1};
    if (input < 0 || errors < 0 || ::pipe2(report, O_CLOEXEC) != 0) {
      // errno is saved before the closes below can change it.
      const int error = errno;
      for (const int fd : {input, errors, report[0], report[1]}) {
        if (fd >= 0) ::close(fd);
      }
      throw std::runtime_error("cannot prepare the start of " + words[0] + ": " + std::strerror(error));
    }
    const std::string folder = options.WorkingFolder.string();
    const auto [uid, gid] = *options.User;
    pid_ = ::fork();
    if (pid_ == 0) {
      // In the child, fail writes the step and errno to the pipe and ends with _exit(127), which
      // runs no destructors or exit handlers.
      const auto fail = [&](int step) {
        const TStartFailure failure{step, errno};
        [[maybe_unused]] const ssize_t written = ::write(report[1], &failure, sizeof failure);
        ::_exit(127);
      };
      if (::dup2(input, 0) < 0 || ::dup2(errors, 2) < 0) fail(1);
      if (!folder.empty() && ::chdir(folder.c_str()) != 0) fail(2);
      // setgroups drops the supplementary groups while the process is still root. setgid must come
      // before setuid, because after setuid the process can no longer change its group.
      if (::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0) fail(3);
      ::execve(argv[0], argv.data(), envp.data());
      fail(4);
    }
    // errno from fork is saved before the closes can overwrite it.
    const int forkError = errno;
    ::close(input);
    ::close(errors);
    ::close(report[1]);
    if (pid_ < 0) {
      ::close(report[0]);
      throw std::runtime_error(std::string("cannot start ") + words[0] + ": " + std::strerror(forkError));
    }
    TStartFailure failure{};
    ssize_t got = 0;
    // A full record means the child failed before running the program. End of file means execve
    // closed the write end through O_CLOEXEC, so a successful start returns without waiting on the
    // program.
    do {
      got = ::read(report[0], &failure, sizeof failure);
    } while (got < 0 && errno == EINTR);
    ::close(report[0]);
    if (got == static_cast<ssize_t>(sizeof failure)) {
      ::waitpid(pid_, nullptr, 0);
      // The failed child has already been waited for, so Kill will not signal it.
      reaped_ = true;
      throw std::runtime_error("cannot start " + words[0] + " as user " + std::to_string(uid) + " (" +
                               StartStepText(failure.step) + "): " + std::strerror(failure.error));
    }
    return;
  }

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, stderrFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (!options.WorkingFolder.empty()) {
    posix_spawn_file_actions_addchdir_np(&actions, options.WorkingFolder.c_str());
  }
  // posix_spawn returns an error number instead of setting errno, hence strerror(rc). argv[0] is
  // used as a path, with no PATH search.
  const int rc = ::posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) throw std::runtime_error("cannot start " + words[0] + ": " + std::strerror(rc));
}

TServiceProcess::~TServiceProcess() {
  Kill();
  RemoveProgramFolder();
}

void TServiceProcess::RemoveProgramFolder() {
  if (programFolder_.empty()) return;
  std::error_code ignored;
  // Errors are ignored, so cleanup never throws, including from the destructor.
  fs::remove_all(programFolder_, ignored);
  programFolder_.clear();
}

void TServiceProcess::Signal(int signal) const {
  // Does nothing once the child has been reaped.
  if (!reaped_) ::kill(pid_, signal);
}

// Returns the exit code, or -1 on timeout or when the child ended by a signal. It polls every 20
// ms; with a zero limit it calls waitpid once and returns -1 if the child still runs. Once reaped,
// later calls return the stored status at once.
int TServiceProcess::Wait(std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!reaped_) {
    const pid_t done = ::waitpid(pid_, &status_, WNOHANG);
    if (done == pid_) {
      reaped_ = true;
      break;
    }
    if (std::chrono::steady_clock::now() > deadline) return -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return WIFEXITED(status_) ? WEXITSTATUS(status_) : -1;
}

bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  // The condition is checked one last time after the deadline, so one that becomes true during the
  // final sleep still counts.
  return condition();
}

std::string ReadWholeFile(const fs::path& path) {
  // A file that cannot be opened yields an empty string.
  std::ifstream file(path, std::ios::binary);
  std::stringstream content;
  content << file.rdbuf();
  return content.str();
}

bool SendAll(int fd, const std::string& bytes) {
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    // MSG_NOSIGNAL makes a closed peer return an error instead of raising SIGPIPE. A result of 0
    // also ends the loop, so it cannot spin forever.
    const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    sent += static_cast<std::size_t>(n);
  }
  return true;
}

std::size_t Occurrences(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  // The search restarts one character after each match, so overlaps count: "aa" occurs twice in
  // "aaa".
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

std::size_t LinesOf(const std::string& log, const std::string& text) { return LinesOf(log, text, text); }

// A line holding "kind (" adds the number that follows it: "Foo (3 times)" adds 3, and stoul
// throws when no digits follow. Any other line that holds `written` adds 1.
std::size_t LinesOf(const std::string& log, const std::string& kind, const std::string& written) {
  std::size_t total = 0;
  std::istringstream lines(log);
  const std::string countStart = kind + " (";
  for (std::string line; std::getline(lines, line);) {
    const auto at = line.find(countStart);
    if (at != std::string::npos) {
      total += std::stoul(line.substr(at + countStart.size()));
    } else if (line.find(written) != std::string::npos) {
      ++total;
    }
  }
  return total;
}

void WriteEmptySnapshot(const fs::path& path, int processes) {
  std::ofstream out(path, std::ios::binary);
  out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<wmi-snapshot>\n";
  // Each Wmi category gets one empty class element. Win32_Process gets `processes` instances named
  // process-0, process-1 and so on when processes is above 0.
  for (const auto& definition : CategoryDefinitions) {
    if (definition.source != CategorySource::Wmi) continue;
    const std::string name = definition.RecordType;
    if (name != "Win32_Process" || processes == 0) {
      out << " <class name=\"" << name << "\"/>\n";
      continue;
    }
    out << " <class name=\"" << name << "\">\n";
    for (int i = 0; i < processes; ++i) {
      out << "  <instance><property name=\"Name\">process-" << i << "</property></instance>\n";
    }
    out << " </class>\n";
  }
  out << "</wmi-snapshot>\n";
}

::testing::AssertionResult StartedAndListening(const TInstallFolder& folder, int port) {
  // Searches the whole log, earlier runs' lines included. The failure message assumes the test
  // sent stderr to stderr.txt in the folder root.
  if (!WaitUntil([&] { return folder.LogText().find(MsgApplicationStarts) != std::string::npos; },
                 std::chrono::seconds(20))) {
    return ::testing::AssertionFailure() << "the service did not start\n"
                                         << folder.LogText() << ReadWholeFile(folder.Root() / "stderr.txt");
  }
  // Any server start failure line counts, whatever its reason.
  if (folder.LogText().find(ErrTcpServerStart) != std::string::npos) {
    return ::testing::AssertionFailure() << "port " << port << " was free when chosen but taken by another "
                                         << "program before the service could listen on it (TStartOptions::Port "
                                         << "starts it again on another)\n"
                                         << folder.LogText();
  }
  return ::testing::AssertionSuccess();
}

std::string ExchangeFrom(const std::string& source, int port, const std::string& request) {
  int fd = -1;
  // "::1" connects straight to the IPv6 loopback; any other source goes through ConnectLoopback
  // bound to that address. A connect reset by the peer is allowed, any other errno is recorded as
  // a failure, and "" is returned either way.
  if (source == "::1") {
    fd = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in6 address{};
    address.sin6_family = AF_INET6;
    address.sin6_addr = in6addr_loopback;
    address.sin6_port = htons(static_cast<std::uint16_t>(port));
    if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
      EXPECT_EQ(errno, ECONNRESET) << "connect to [::1]:" << port << ": " << std::strerror(errno);
      ::close(fd);
      return "";
    }
  } else {
    fd = test_support::ConnectLoopback(port, 0, source.c_str());
    if (fd < 0) {
      EXPECT_EQ(errno, ECONNRESET) << "connect from " << source << ": " << std::strerror(errno);
      return "";
    }
  }
  // Reached only when the IPv6 socket() call failed.
  if (fd < 0) {
    ADD_FAILURE() << "socket: " << std::strerror(errno);
    return "";
  }
  // Reading stops at end of file, at an error, or when the 15 s receive timeout runs out; whatever
  // was received by then is returned. The SendAll result is not checked.
  timeval limit{15, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  SendAll(fd, request);
  std::string received;
  char buffer[4096];
  for (ssize_t n; (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0 || (n < 0 && errno == EINTR);) {
    if (n > 0) received.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return received;
}

// Keys before the first header go into section "", and a header registers its section even when
// empty. "[A]\r\nx=1=2" gives sections["A"]["x"] == "1=2". A repeated key keeps its last value,
// and a line of just "[" is no header.
std::map<std::string, std::map<std::string, std::string>> ReadIni(const std::filesystem::path& path) {
  std::map<std::string, std::map<std::string, std::string>> sections;
  std::ifstream in(path, std::ios::binary);
  std::string line;
  std::string section;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.size() > 1 && line.front() == '[' && line.back() == ']') {
      section = line.substr(1, line.size() - 2);
      sections[section];
    } else if (const auto equals = line.find('='); equals != std::string::npos) {
      sections[section][line.substr(0, equals)] = line.substr(equals + 1);
    }
  }
  return sections;
}

}  // namespace tallyvane::test_support
