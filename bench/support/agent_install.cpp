/*
 * Provides the shared steps for benchmarks that run the installed agent. InstallAgent makes a
 * temporary folder and runs cmake --install into it through RunCommand. It then takes a port from
 * FreeLoopbackPort and writes the settings file that names that port. AgentListening polls with
 * WaitUntil and Listening, which is a Connect followed by a close, and prints the agent's output
 * on failure. Destroying a TAgentInstall deletes the whole folder, so the agent must be stopped
 * first.
 */
#include "bench/support/agent_install.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <sstream>
#include <thread>

namespace tallyvane::bench_support {

namespace fs = std::filesystem;

std::string ReadWholeFile(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  // The condition is checked once more after the deadline passes, so with a zero limit a condition
  // that is already true still returns true.
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return true;
}

int Connect(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

bool Listening(int port) {
  const int fd = Connect(port);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

int FreeLoopbackPort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  int port = 0;
  // Binding to port 0 lets the kernel choose a free port, which getsockname then reads; the result
  // is 0 when either call fails.
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
    port = ntohs(address.sin_port);
  }
  ::close(fd);
  return port;
}

int RunCommand(const std::vector<std::string>& words, const fs::path& output) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int out = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    // The dup2 copies do not carry O_CLOEXEC, so stdout and stderr still point at the file after
    // execvp.
    if (out >= 0) {
      ::dup2(out, STDOUT_FILENO);
      ::dup2(out, STDERR_FILENO);
    }
    std::vector<char*> argv;
    for (const auto& word : words) argv.push_back(const_cast<char*>(word.c_str()));
    argv.push_back(nullptr);
    ::execvp(argv[0], argv.data());
    ::_exit(127);
  }
  if (pid < 0) return -1;
  int status = 0;
  // A child ended by a signal yields -1, the same as a failed fork.
  if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

std::string Today() {
  const std::time_t now = std::time(nullptr);
  std::tm parts{};
  localtime_r(&now, &parts);
  char text[16];
  std::strftime(text, sizeof text, "%Y-%m-%d", &parts);
  return text;
}

std::size_t CountOf(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  // The search resumes after each match, so "aa" is counted once in "aaa".
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
  return count;
}

TAgentInstall::~TAgentInstall() {
  std::error_code ignored;
  if (!Root.empty()) fs::remove_all(Root, ignored);
}

std::unique_ptr<TAgentInstall> InstallAgent(const std::string& pattern) {
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  // mkdtemp rewrites the trailing XXXXXX in place, so it needs this writable, NUL-terminated copy.
  if (!::mkdtemp(name.data())) return nullptr;
  auto agent = std::make_unique<TAgentInstall>();
  agent->Root = name.data();
  agent->Install = agent->Root / "install";
  if (RunCommand({TALLYVANE_CMAKE_COMMAND, "--install", TALLYVANE_BUILD_DIR, "--prefix", agent->Install.string()},
                 agent->Root / "install.txt") != 0) {
    std::printf("cmake --install failed:\n%s\n", ReadWholeFile(agent->Root / "install.txt").c_str());
    // Returning here destroys agent, whose destructor removes Root and any partial install.
    return nullptr;
  }
  agent->Port = FreeLoopbackPort();
  {
    std::ofstream ini(agent->Install / "conf" / "SysInit.ini", std::ios::binary);
    ini << "[Server]\r\nServerEnable=1\r\nPort=" << agent->Port << "\r\nConnection Timeout=5000\r\n";
  }
  // The child's XDG_CONFIG_HOME points here, so the folder must exist even though it starts empty.
  fs::create_directories(agent->ConfigHome());
  return agent;
}

bool AgentListening(const TAgentInstall& agent, bool started, const std::function<bool()>& running) {
  // The wait ends early if the process exits, and the second running() call separates "listening"
  // from "exited"; when started is false, no wait happens.
  if (started && WaitUntil([&] { return !running() || Listening(agent.Port); }, std::chrono::seconds(30)) &&
      running()) {
    return true;
  }
  std::printf("TallyvaneService did not start listening on port %d:\n%s\n", agent.Port,
              ReadWholeFile(agent.Output()).c_str());
  return false;
}

bool AgentEndedCleanly(int status) {
  if (status == 0) return true;
  std::printf("TallyvaneService ended with status %d\n", status);
  return false;
}

}  // namespace tallyvane::bench_support
