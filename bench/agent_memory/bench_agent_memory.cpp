// The real agent's peak memory while other users run processes with huge argument lists,
// against its peak on the same machine without them, in the same run. The build is
// installed into a temporary install tree (cmake --install) and TallyvaneService is
// started from its bin/ with a settings file that names a free port; a refresh request
// makes it collect and save, and its peak resident size (VmHWM of /proc/<pid>/status) is
// read after each save.
//
// First the quiet machine: two refresh requests, each followed by its save. Then 60
// processes of another user (nobody, 65534, through setpriv, when this runs as root; the
// benchmark's own user otherwise, and it says so) share one argument list of 1.9 MB: a
// shell that forks 59 subshells, each waiting, all with the shell's arguments. Two more
// refresh requests and saves. Prints both peaks, the day document of each, and the ratio
// of the peaks (goal: at most 2). Every process it starts is ended before it returns.
//
// When the process may (as root), everything runs in a network namespace of its own, so
// the agent (which listens on every local address) is reachable on loopback only.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/support/agent_install.h"
#include "tests/support/namespace_setup.h"

namespace fs = std::filesystem;

namespace {

using tallyvane::bench_support::Connect;
using tallyvane::bench_support::CountOf;
using tallyvane::bench_support::ReadWholeFile;
using tallyvane::bench_support::WaitUntil;

constexpr int OtherProcesses = 60;               // the shell and its 59 subshells
constexpr std::size_t ArgumentBytes = 1900000;   // their one argument list
constexpr std::size_t ArgumentPiece = 100000;    // one argument (below the kernel's 128 KB per argument)
constexpr uid_t Nobody = 65534;

// Sends one request and reads the answer to its end; the bytes received.
std::size_t Request(int port, const std::string& request) {
  const int fd = Connect(port);
  if (fd < 0) return 0;
  std::size_t received = 0;
  if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size())) {
    char buffer[4096];
    for (ssize_t n; (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;) received += static_cast<std::size_t>(n);
  }
  ::close(fd);
  return received;
}

// A process group started by this program: the leader runs `argv` with `environment`,
// in `folder`, its output into `output`. The whole group gets TERM, then KILL, when the
// object goes (and the leader TERM when this program ends).
class TGroup {
 public:
  TGroup() = default;
  TGroup(const TGroup&) = delete;
  TGroup& operator=(const TGroup&) = delete;
  ~TGroup() { Stop(); }

  bool Start(const std::vector<std::string>& argv, const std::vector<std::string>& environment, const fs::path& folder,
             const fs::path& output) {
    std::vector<char*> args;
    for (const auto& word : argv) args.push_back(const_cast<char*>(word.c_str()));
    args.push_back(nullptr);
    std::vector<char*> env;
    for (const auto& entry : environment) env.push_back(const_cast<char*>(entry.c_str()));
    env.push_back(nullptr);
    pid_ = ::fork();
    if (pid_ == 0) {
      ::setpgid(0, 0);
      ::prctl(PR_SET_PDEATHSIG, SIGTERM);
      if (::chdir(folder.c_str()) != 0) ::_exit(126);
      const int out = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
      if (out >= 0) {
        ::dup2(out, STDOUT_FILENO);
        ::dup2(out, STDERR_FILENO);
      }
      ::execve(args[0], args.data(), env.data());
      ::_exit(127);
    }
    if (pid_ > 0) ::setpgid(pid_, pid_);
    return pid_ > 0;
  }
  pid_t Pid() const { return pid_; }
  bool Running() {
    if (pid_ <= 0) return false;
    if (::waitpid(pid_, &status_, WNOHANG) == pid_) {
      ended_ = pid_;
      pid_ = -1;
    }
    return pid_ > 0;
  }
  // The leader's exit status after a TERM to the group, or -1 when it had to be killed.
  int Stop() {
    const pid_t group = pid_ > 0 ? pid_ : ended_;
    if (group <= 0) return -1;
    ::kill(-group, SIGTERM);
    int result = -1;
    if (pid_ > 0) {
      for (int i = 0; i < 600 && pid_ > 0; ++i) {
        if (::waitpid(pid_, &status_, WNOHANG) == pid_) {
          pid_ = -1;
          result = WIFEXITED(status_) ? WEXITSTATUS(status_) : -1;
          break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
    }
    ::kill(-group, SIGKILL);  // whatever of the group is left
    if (pid_ > 0) ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
    ended_ = -1;
    return result;
  }

 private:
  pid_t pid_ = -1;
  pid_t ended_ = -1;
  int status_ = 0;
};

// A kilobyte line ("VmHWM:", "VmRSS:") of /proc/<pid>/status; -1 when missing.
long StatusKb(pid_t pid, const std::string& key) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind(key, 0) == 0) return std::atol(line.c_str() + key.size());
  }
  return -1;
}

// The shells of process group `group`: the one started and the subshells it forked.
int CountShells(pid_t group) {
  int count = 0;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    const std::string stat = ReadWholeFile(entry.path() / "stat");
    const auto open = stat.find('(');
    const auto close = stat.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close < open) continue;
    std::istringstream fields(stat.substr(close + 2));
    std::string state;
    long parent = 0, processGroup = 0;
    fields >> state >> parent >> processGroup;
    if (processGroup == group && stat.compare(open + 1, close - open - 1, "sh") == 0) ++count;
  }
  return count;
}

struct TPeak {
  long PeakKb = -1;
  std::size_t DocumentBytes = 0;
};

}  // namespace

int main() {
  std::string network = "machine's network";
  if (::geteuid() == 0 && ::unshare(CLONE_NEWNET) == 0) {
    const std::string up = tallyvane::test_support::BringLoopbackUp();
    network = up.empty() ? "private network namespace" : up;
  }
  const std::unique_ptr<tallyvane::bench_support::TAgentInstall> installed =
      tallyvane::bench_support::InstallAgent("/tmp/tv_bench_memory_XXXXXX");
  if (!installed) return 1;
  const fs::path root = installed->Root;
  const int port = installed->Port;
  int status = 0;
  {
    std::vector<std::string> environment;
    for (char** entry = environ; *entry; ++entry) environment.emplace_back(*entry);
    environment.push_back("XDG_CONFIG_HOME=" + installed->ConfigHome().string());
    TGroup agent;
    if (!tallyvane::bench_support::AgentListening(
            *installed, agent.Start({installed->Program().string()}, environment, installed->Bin(), installed->Output()),
            [&] { return agent.Running(); })) {
      return 1;
    }
    const fs::path document = installed->DayDocument();
    const fs::path log = installed->DayLog();
    const std::string saved = "Refresh and save TalVan data.";
    // Two refreshes, each waited for to its save; the peak after them.
    const auto refreshTwice = [&]() -> std::optional<TPeak> {
      for (int i = 0; i < 2; ++i) {
        const std::size_t before = CountOf(ReadWholeFile(log), saved);
        if (Request(port, "REF TALVANEINF\n") != 303 ||
            !WaitUntil([&] { return CountOf(ReadWholeFile(log), saved) > before; }, std::chrono::seconds(120))) {
          return std::nullopt;
        }
      }
      return TPeak{StatusKb(agent.Pid(), "VmHWM:"), static_cast<std::size_t>(fs::file_size(document))};
    };
    const std::optional<TPeak> quiet = refreshTwice();

    // The other user's processes: one shell with the whole argument list, forking 59
    // subshells that wait (each holds the same arguments; the pages are shared).
    const bool asNobody = ::geteuid() == 0;
    std::string script = "i=1; while [ $i -lt " + std::to_string(OtherProcesses) +
                         " ]; do (sleep 3600; :) & i=$((i+1)); done; wait";
    std::vector<std::string> argv;
    if (asNobody) {
      argv = {"/usr/bin/setpriv", "--reuid=" + std::to_string(Nobody), "--regid=" + std::to_string(Nobody),
              "--clear-groups", "/bin/sh"};
    } else {
      argv = {"/bin/sh"};
    }
    argv.insert(argv.end(), {"-c", script, "sh"});
    for (std::size_t bytes = 0; bytes < ArgumentBytes; bytes += ArgumentPiece) {
      argv.push_back(std::string(ArgumentPiece - 1, static_cast<char>('a' + bytes / ArgumentPiece % 26)));
    }
    TGroup others;
    std::optional<TPeak> crowded;
    int found = 0;
    if (others.Start(argv, {"PATH=/usr/bin:/bin"}, "/", root / "others-output.txt") &&
        WaitUntil([&] { return (found = CountShells(others.Pid())) >= OtherProcesses; },
                  std::chrono::seconds(60))) {
      crowded = refreshTwice();
    } else {
      std::printf("the other user's %d processes did not start (%d found):\n%s\n", OtherProcesses, found,
                  ReadWholeFile(root / "others-output.txt").c_str());
      status = 1;
    }
    others.Stop();

    std::printf("TallyvaneService installed by cmake --install and started from its bin/ (%s)\n", network.c_str());
    std::printf("other processes: %d of %s, each with the same %zu-byte argument list (%zu arguments)\n", found,
                asNobody ? "user nobody (65534), started through setpriv"
                         : "this benchmark's own user (not root, so no other user to be had)",
                ArgumentBytes, ArgumentBytes / ArgumentPiece);
    if (!quiet || !crowded) {
      std::printf("the agent did not save after a refresh request:\n%s\n", ReadWholeFile(log).c_str());
      status = 1;
    } else {
      const double ratio = quiet->PeakKb > 0 ? static_cast<double>(crowded->PeakKb) / quiet->PeakKb : 0.0;
      std::printf("%-34s %12s %16s\n", "", "peak (VmHWM)", "day document");
      std::printf("%-34s %9ld KB %13zu KB\n", "quiet machine (2 refreshes)", quiet->PeakKb,
                  quiet->DocumentBytes / 1024);
      std::printf("%-34s %9ld KB %13zu KB\n", "with the 60 processes (2 more)", crowded->PeakKb,
                  crowded->DocumentBytes / 1024);
      std::printf("peak with / without: %.2f (goal: at most 2.00) %s\n", ratio, ratio <= 2.0 ? "met" : "MISSED");
      const std::string text = ReadWholeFile(log);
      const auto cut = text.rfind("process command lines were longer");
      if (cut != std::string::npos) {
        const auto begin = text.rfind('\n', cut) + 1;
        std::printf("agent log: %s\n", text.substr(begin, text.find('\n', cut) - begin).c_str());
      }
      if (ratio > 2.0) status = 1;
    }
    if (!tallyvane::bench_support::AgentEndedCleanly(agent.Stop())) status = 1;
  }
  return status;
}
