#include "tests/service/service_process.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "foundation/date_format.h"

extern char** environ;

namespace tallyvane::testing {

namespace fs = std::filesystem;

TInstallFolder::TInstallFolder() {
  char pattern[] = "/tmp/tv_service_XXXXXX";
  const char* made = ::mkdtemp(pattern);
  if (!made) throw std::runtime_error("mkdtemp");
  root_ = made;
  for (const char* folder : {"install/conf", "install/log", "install/report", "install/bin", "xdg/marnox"}) {
    fs::create_directories(root_ / folder);
  }
  std::ofstream hive(root_ / "xdg" / "marnox" / "registry.reg", std::ios::binary);
  hive << "Windows Registry Editor Version 5.00\r\n\r\n"
       << "[HKEY_CURRENT_USER\\Software\\marnox\\Tallyvane\\Settings]\r\n"
       << "\"AppPath\"=\"" << Install().string() << "\"\r\n";
}

TInstallFolder::~TInstallFolder() {
  std::error_code ignored;
  fs::remove_all(root_, ignored);
}

fs::path TInstallFolder::TodayDocument() const { return Report() / ("TalVane_" + FormatDate(Now()) + ".xml"); }

fs::path TInstallFolder::TodayLog() const { return Log() / ("system_" + FormatDate(Now()) + ".log"); }

std::string TInstallFolder::LogText() const { return ReadWholeFile(TodayLog()); }

std::map<std::string, std::string> TInstallFolder::Environment() const {
  std::map<std::string, std::string> environment;
  for (char** entry = environ; *entry; ++entry) {
    const std::string text = *entry;
    const auto equals = text.find('=');
    if (equals != std::string::npos) environment[text.substr(0, equals)] = text.substr(equals + 1);
  }
  environment["XDG_CONFIG_HOME"] = (root_ / "xdg").string();
  environment["HOME"] = root_.string();
  // A root folder with nothing in it: no systemd, no local-machine hive, no packages.
  fs::create_directories(root_ / "sysroot");
  environment["TALLYVANE_SYSROOT"] = (root_ / "sysroot").string();
  environment["TALLYVANE_SYSTEMD_UNIT_DIR"] = (root_ / "units").string();
  return environment;
}

int FreePort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    throw std::runtime_error("bind");
  }
  socklen_t length = sizeof address;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  ::close(fd);
  return ntohs(address.sin_port);
}

TServiceProcess::TServiceProcess(const std::vector<std::string>& arguments,
                                 const std::map<std::string, std::string>& environment,
                                 const fs::path& stderrFile) {
  std::vector<std::string> words{TALLYVANE_SERVICE_BINARY};
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (auto& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  std::vector<std::string> pairs;
  for (const auto& [name, value] : environment) pairs.push_back(name + "=" + value);
  std::vector<char*> envp;
  for (auto& pair : pairs) envp.push_back(pair.data());
  envp.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, stderrFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  const int rc = ::posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) throw std::runtime_error("cannot start " + words[0]);
}

TServiceProcess::~TServiceProcess() {
  if (!reaped_ && pid_ > 0) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
}

void TServiceProcess::Signal(int signal) const {
  if (!reaped_) ::kill(pid_, signal);
}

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
  return condition();
}

std::string ReadWholeFile(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::stringstream content;
  content << file.rdbuf();
  return content.str();
}

}  // namespace tallyvane::testing
