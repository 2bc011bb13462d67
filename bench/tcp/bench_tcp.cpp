// Fetch throughput of the real agent against nginx, measured in the same run on the same
// machine. The bench build is installed into a temporary install tree (cmake --install),
// and TallyvaneService is started from its bin/ with a settings file that names a free
// port, exactly as an administrator runs it: the agent writes its two log lines per fetch
// to its daily log. Two nginx instances serve the same bytes, one with its access log and
// one without (sendfile on, one worker per core). The same closed-loop clients on
// 127.0.0.1 (connect, send the request, read to the end, close) fetch from each in turn.
//
// Documents: 100 KB, the agent's own day document of this machine (asked for with a
// refresh request, so the agent collects and saves it) and 5 MB; 1, 16 and 64 clients.
// Prints fetches per second of the three servers and the two ratios, then whether each
// ratio meets its goal (at least 1.0 against nginx with its log, 0.8 without).
//
// When the process may, everything runs in a private network namespace, so the agent
// (which listens on every local address) is reachable on loopback only.
//
// To measure some cells only (say while trying a change), name them in the environment:
// BENCH_TCP_DOCUMENTS, a comma list of "100KB", "day" and "5MB", and BENCH_TCP_CLIENTS, a
// comma list of client counts (BENCH_TCP_DOCUMENTS=5MB BENCH_TCP_CLIENTS=16 bench_tcp).
// Unset, every cell runs. BENCH_TCP_ROUNDS sets the turns per server of each cell (default
// 3): more steady the figures on a busy machine.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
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
using tallyvane::bench_support::FreeLoopbackPort;
using tallyvane::bench_support::Listening;
using tallyvane::bench_support::ReadWholeFile;
using tallyvane::bench_support::WaitUntil;

// Each cell takes DefaultRounds turns of Slice per server, the servers in turn, so that a change
// of the machine's load meets all three alike.
constexpr int DefaultRounds = 3;
constexpr auto Slice = std::chrono::seconds(1);
constexpr std::size_t AnswerRecordSize = 303;  // the protocol's fixed record before the document

// A network namespace of our own with its loopback up; "" on success, else why not.
std::string EnterPrivateNetwork() {
  if (::unshare(CLONE_NEWNET) != 0) {
    const uid_t uid = ::geteuid();
    const gid_t gid = ::getegid();
    if (::unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0) return std::strerror(errno);
    if (!tallyvane::test_support::MapUserIntoNamespace(uid, gid)) return "cannot map the user into its namespace";
  }
  return tallyvane::test_support::BringLoopbackUp();
}

void RaiseDescriptorLimit() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return;
  limit.rlim_cur = limit.rlim_max;
  ::setrlimit(RLIMIT_NOFILE, &limit);
}

// One whole fetch; the bytes received (into `answer` when given), or 0 on any failure.
std::size_t Fetch(int port, const std::string& request, std::string* answer = nullptr) {
  const int fd = Connect(port);
  if (fd < 0) return 0;
  std::size_t received = 0;
  if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size())) {
    static thread_local std::vector<char> buffer(256 * 1024);
    for (;;) {
      const ssize_t n = ::recv(fd, buffer.data(), buffer.size(), 0);
      if (n <= 0) {
        if (n < 0) received = 0;
        break;
      }
      received += static_cast<std::size_t>(n);
      if (answer) answer->append(buffer.data(), static_cast<std::size_t>(n));
    }
  }
  // The whole answer is in: close at once rather than leave a TIME_WAIT port behind
  // for every fetch, which would run the ephemeral ports out.
  const linger abort{1, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
  ::close(fd);
  return received;
}

struct TFigures {
  long Fetches = 0;
  long Errors = 0;
  double Seconds = 0;
  double PerSecond() const { return Seconds > 0 ? static_cast<double>(Fetches) / Seconds : 0.0; }
  TFigures& operator+=(const TFigures& other) {
    Fetches += other.Fetches;
    Errors += other.Errors;
    Seconds += other.Seconds;
    return *this;
  }
};

// `clients` threads fetching in a closed loop for one Slice.
TFigures Measure(int port, const std::string& request, std::size_t expected, int clients) {
  std::atomic<bool> stop{false};
  std::atomic<long> fetches{0};
  std::atomic<long> errors{0};
  std::vector<std::thread> threads;
  const auto start = std::chrono::steady_clock::now();
  for (int c = 0; c < clients; ++c) {
    threads.emplace_back([&] {
      while (!stop.load(std::memory_order_relaxed)) {
        if (Fetch(port, request) == expected) {
          ++fetches;
        } else {
          ++errors;
        }
      }
    });
  }
  std::this_thread::sleep_for(Slice);
  stop = true;
  for (auto& thread : threads) thread.join();
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return {fetches.load(), errors.load(), seconds};
}

std::string MakeDocument(std::size_t size) {
  std::string document = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><config>";
  for (int i = 0; document.size() + 40 < size; ++i) {
    document += "<Process no=\"" + std::to_string(i) + "\"><Name>bench</Name></Process>";
  }
  document += "</config>";
  return document;
}

// Replaces `path` in one rename, as the agent's own save does.
void PutFile(const fs::path& path, const std::string& bytes) {
  const fs::path working = path.parent_path() / (".bench-" + path.filename().string());
  std::ofstream(working, std::ios::binary) << bytes;
  fs::rename(working, path);
}

// A child process that gets TERM when this program ends, and TERM (then KILL) when the
// object goes.
class TChild {
 public:
  TChild() = default;
  TChild(const TChild&) = delete;
  TChild& operator=(const TChild&) = delete;
  ~TChild() { Stop(); }

  // Runs `program` with `arguments` in `folder`; `environment` entries are added.
  bool Start(const std::string& program, const std::vector<std::string>& arguments, const fs::path& folder,
             const std::vector<std::pair<std::string, std::string>>& environment, const fs::path& output) {
    pid_ = ::fork();
    if (pid_ == 0) {
      ::prctl(PR_SET_PDEATHSIG, SIGTERM);
      if (::chdir(folder.c_str()) != 0) ::_exit(126);
      for (const auto& [name, value] : environment) ::setenv(name.c_str(), value.c_str(), 1);
      const int out = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
      if (out >= 0) {
        ::dup2(out, STDOUT_FILENO);
        ::dup2(out, STDERR_FILENO);
      }
      std::vector<char*> argv{const_cast<char*>(program.c_str())};
      for (const auto& word : arguments) argv.push_back(const_cast<char*>(word.c_str()));
      argv.push_back(nullptr);
      ::execv(program.c_str(), argv.data());
      ::_exit(127);
    }
    return pid_ > 0;
  }
  bool Running() {
    if (pid_ <= 0) return false;
    if (::waitpid(pid_, &status_, WNOHANG) == pid_) pid_ = -1;
    return pid_ > 0;
  }
  // The exit status after a TERM, or -1 when it had to be killed (or did not exit).
  int Stop() {
    if (pid_ <= 0) return -1;
    ::kill(pid_, SIGTERM);
    for (int i = 0; i < 600; ++i) {
      if (::waitpid(pid_, &status_, WNOHANG) == pid_) {
        pid_ = -1;
        return WIFEXITED(status_) ? WEXITSTATUS(status_) : -1;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
    return -1;
  }

 private:
  pid_t pid_ = -1;
  int status_ = 0;
};

std::string FindNginx() {
  if (const char* path = std::getenv("PATH")) {
    std::stringstream folders(path);
    for (std::string folder; std::getline(folders, folder, ':');) {
      const fs::path candidate = fs::path(folder) / "nginx";
      if (::access(candidate.c_str(), X_OK) == 0) return candidate.string();
    }
  }
  for (const char* candidate : {"/usr/sbin/nginx", "/usr/local/sbin/nginx"}) {
    if (::access(candidate, X_OK) == 0) return candidate;
  }
  return {};
}

// nginx in the foreground, as the current user, everything it writes in `folder`; it
// serves `documentRoot` on 127.0.0.1, with or without its access log (the default
// "combined" line per request, written by each worker to its open log file).
class TNginx {
 public:
  TNginx(const std::string& binary, const fs::path& folder, const fs::path& documentRoot, bool accessLog)
      : folder_(folder) {
    fs::create_directories(folder / "logs");
    const passwd* user = ::getpwuid(::geteuid());
    const group* userGroup = ::getgrgid(::getegid());
    for (int attempt = 0; attempt < 5 && !process_.Running(); ++attempt) {
      port_ = FreeLoopbackPort();
      {
        std::ofstream conf(folder / "nginx.conf");
        conf << "daemon off;\nmaster_process on;\nworker_processes auto;\n"
             << "pid " << (folder / "nginx.pid").string() << ";\n"
             << "error_log " << (folder / "logs" / "error.log").string() << " error;\n";
        // Only obeyed when started as root: then the workers stay root too rather than
        // become a user who cannot read the temporary folder.
        if (::geteuid() == 0 && user && userGroup) conf << "user " << user->pw_name << " " << userGroup->gr_name << ";\n";
        conf << "events { worker_connections 4096; }\n"
             << "http {\n  sendfile on;\n  keepalive_timeout 0;\n"
             << "  default_type application/octet-stream;\n";
        if (accessLog) {
          conf << "  access_log " << (folder / "logs" / "access.log").string() << ";\n";
        } else {
          conf << "  access_log off;\n";
        }
        for (const char* kind : {"client_body", "proxy", "fastcgi", "uwsgi", "scgi"}) {
          conf << "  " << kind << "_temp_path " << (folder / kind).string() << ";\n";
        }
        conf << "  server {\n    listen 127.0.0.1:" << port_ << ";\n    root " << documentRoot.string()
             << ";\n  }\n}\n";
      }
      const std::string prefix = folder.string() + "/";
      if (!process_.Start(binary,
                          {"-p", prefix, "-e", (folder / "logs" / "error.log").string(), "-c",
                           (folder / "nginx.conf").string()},
                          folder, {}, folder / "output.txt")) {
        break;
      }
      // Ended at once (a bad configuration or a busy port), or never listening.
      if (!WaitUntil([&] { return !process_.Running() || Listening(port_); }, std::chrono::seconds(5)) ||
          !process_.Running()) {
        process_.Stop();
      }
    }
  }

  bool Running() { return process_.Running(); }
  int Port() const { return port_; }
  std::string ErrorLog() const { return ReadWholeFile(folder_ / "logs" / "error.log"); }

 private:
  fs::path folder_;
  TChild process_;
  int port_ = 0;
};

// The comma list in environment variable `name`; empty when unset.
std::vector<std::string> ListFromEnvironment(const char* name) {
  std::vector<std::string> items;
  if (const char* value = std::getenv(name)) {
    std::stringstream list(value);
    for (std::string item; std::getline(list, item, ',');) {
      if (!item.empty()) items.push_back(item);
    }
  }
  return items;
}

bool Chosen(const std::vector<std::string>& chosen, const std::string& item) {
  return chosen.empty() || std::find(chosen.begin(), chosen.end(), item) != chosen.end();
}

}  // namespace

int main() {
  const std::string network = EnterPrivateNetwork();
  RaiseDescriptorLimit();
  const std::unique_ptr<tallyvane::bench_support::TAgentInstall> installed =
      tallyvane::bench_support::InstallAgent("/tmp/tv_bench_tcp_XXXXXX");
  if (!installed) return 1;
  const fs::path root = installed->Root;
  const int port = installed->Port;
  int status = 0;
  {
    TChild agent;
    // An empty registry of its own: the install folder is ".." seen from bin/.
    if (!tallyvane::bench_support::AgentListening(
            *installed,
            agent.Start(installed->Program().string(), {}, installed->Bin(),
                        {{"XDG_CONFIG_HOME", installed->ConfigHome().string()}}, installed->Output()),
            [&] { return agent.Running(); })) {
      return 1;
    }
    const fs::path agentDocument = installed->DayDocument();
    const fs::path agentLog = installed->DayLog();

    // The agent's own document of this machine: a refresh request, then its save.
    const auto refreshAsked = std::chrono::steady_clock::now();
    Fetch(port, "REF TALVANEINF\n");
    if (!WaitUntil([&] { return ReadWholeFile(agentLog).find("Refresh and save TalVan data.") != std::string::npos; },
                   std::chrono::seconds(60))) {
      std::printf("the agent did not save its day document:\n%s\n", ReadWholeFile(agentLog).c_str());
      return 1;
    }
    const double refreshSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - refreshAsked).count();
    const std::string dayDocument = ReadWholeFile(agentDocument);

    fs::create_directories(root / "www");
    std::optional<TNginx> nginxLogged, nginxQuiet;
    const std::string nginxBinary = FindNginx();
    if (nginxBinary.empty()) {
      std::printf("nginx not found (scripts/install-deps installs nginx-light): no comparison\n");
      status = 1;
    } else {
      nginxLogged.emplace(nginxBinary, root / "nginx-log", root / "www", true);
      nginxQuiet.emplace(nginxBinary, root / "nginx-quiet", root / "www", false);
      if (!nginxLogged->Running() || !nginxQuiet->Running()) {
        std::printf("nginx did not start: %s%s\n", nginxLogged->ErrorLog().c_str(), nginxQuiet->ErrorLog().c_str());
        status = 1;
        nginxLogged.reset();
        nginxQuiet.reset();
      }
    }
    const char* roundsText = std::getenv("BENCH_TCP_ROUNDS");
    const int rounds = roundsText && std::atoi(roundsText) > 0 ? std::atoi(roundsText) : DefaultRounds;
    std::printf("TallyvaneService installed by cmake --install and started from its bin/ (%s)\n",
                network.empty() ? "private network namespace" : ("machine's network: " + network).c_str());
    std::printf("refresh request to saved day document: %.2f s (the 2 s refresh delay included)\n", refreshSeconds);
    std::printf("each cell: fetches per second of closed-loop clients on 127.0.0.1, %d turns of %lld s per server\n",
                rounds, static_cast<long long>(Slice.count()));
    std::printf("%-14s %7s %10s %12s %12s %9s %10s %7s\n", "document", "clients", "agent/s", "nginx+log/s",
                "nginx/s", "vs +log", "vs no log", "errors");
    const std::string ourRequest = "XML TALVANEINF\n";
    const std::string httpRequest = "GET /day.xml HTTP/1.0\r\nHost: localhost\r\n\r\n";
    const std::vector<std::string> chosenDocuments = ListFromEnvironment("BENCH_TCP_DOCUMENTS");
    const std::vector<std::string> chosenClients = ListFromEnvironment("BENCH_TCP_CLIENTS");
    std::vector<std::pair<std::string, std::string>> documents;
    if (Chosen(chosenDocuments, "100KB")) documents.emplace_back("100 KB", MakeDocument(100 * 1024));
    if (Chosen(chosenDocuments, "day")) {
      documents.emplace_back("day " + std::to_string(dayDocument.size() / 1024) + " KB", dayDocument);
    }
    if (Chosen(chosenDocuments, "5MB")) documents.emplace_back("5 MB", MakeDocument(5 * 1024 * 1024));
    double worstWithLog = 1e9, worstWithoutLog = 1e9;
    long errors = 0;
    for (const auto& [label, document] : documents) {
      PutFile(agentDocument, document);
      PutFile(root / "www" / "day.xml", document);
      const std::size_t ourExpected = AnswerRecordSize + document.size();
      // The agent confirms which file today's document is at most once a second.
      if (!WaitUntil([&] { return Fetch(port, ourRequest) == ourExpected; }, std::chrono::seconds(10))) {
        std::printf("the agent does not serve the %s document\n", label.c_str());
        status = 1;
        continue;
      }
      // nginx's answer: its header (the same length for every fetch of one file), then the file.
      std::size_t nginxExpected = 0;
      if (nginxLogged) {
        std::string answer;
        Fetch(nginxLogged->Port(), httpRequest, &answer);
        if (answer.rfind("HTTP/1.1 200", 0) == 0 && answer.size() > document.size() &&
            answer.compare(answer.size() - document.size(), document.size(), document) == 0) {
          nginxExpected = answer.size();
        } else {
          std::printf("nginx answered unexpectedly (%zu bytes): %.200s\n", answer.size(), answer.c_str());
          status = 1;
        }
      }
      for (const int clients : {1, 16, 64}) {
        if (!Chosen(chosenClients, std::to_string(clients))) continue;
        TFigures ours, logged, quiet;
        for (int round = 0; round < rounds; ++round) {
          ours += Measure(port, ourRequest, ourExpected, clients);
          if (nginxExpected > 0) {
            logged += Measure(nginxLogged->Port(), httpRequest, nginxExpected, clients);
            quiet += Measure(nginxQuiet->Port(), httpRequest, nginxExpected, clients);
          }
        }
        const double withLog = logged.PerSecond() > 0 ? ours.PerSecond() / logged.PerSecond() : 0.0;
        const double withoutLog = quiet.PerSecond() > 0 ? ours.PerSecond() / quiet.PerSecond() : 0.0;
        worstWithLog = std::min(worstWithLog, withLog);
        worstWithoutLog = std::min(worstWithoutLog, withoutLog);
        errors += ours.Errors + logged.Errors + quiet.Errors;
        std::printf("%-14s %7d %10.0f %12.0f %12.0f %9.2f %10.2f %7ld\n", label.c_str(), clients, ours.PerSecond(),
                    logged.PerSecond(), quiet.PerSecond(), withLog, withoutLog,
                    ours.Errors + logged.Errors + quiet.Errors);
        std::fflush(stdout);
      }
    }
    const std::string log = ReadWholeFile(agentLog);
    std::printf("agent log: %zu lines, %zu of them counts of suppressed repeats\n", CountOf(log, "\n"),
                CountOf(log, "similar lines suppressed)"));
    if (nginxLogged) {
      std::printf("lowest ratio against nginx with its access log: %.2f (goal: at least 1.00) %s\n", worstWithLog,
                  worstWithLog >= 1.0 ? "met" : "MISSED");
      std::printf("lowest ratio against nginx without a log:       %.2f (goal: at least 0.80) %s\n", worstWithoutLog,
                  worstWithoutLog >= 0.8 ? "met" : "MISSED");
    }
    if (errors > 0) status = 1;
    if (!tallyvane::bench_support::AgentEndedCleanly(agent.Stop())) status = 1;
  }
  return status;
}
