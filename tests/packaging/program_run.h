// Runs a program of the packaging checks (the icon maker, groff, man, lexgrog) and keeps
// its exit status, standard output and standard error. Started with posix_spawn rather
// than a fork of the many-threaded test process, which the thread sanitizer refuses.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

extern char** environ;

namespace tallyvane::test_support {

struct TProgramRun {
  int Status = -1;  // the exit status; -1 when it did not exit normally
  std::string Output;
  std::string Errors;
};

// True when `program` is an executable file in one of PATH's folders.
inline bool ProgramInPath(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::stringstream folders(path ? path : "/usr/bin:/bin");
  std::string folder;
  while (std::getline(folders, folder, ':')) {
    if (!folder.empty() && ::access((folder + "/" + program).c_str(), X_OK) == 0) return true;
  }
  return false;
}

// Runs `words` (the program looked up in PATH) with the environment of the test plus
// `environment` ("NAME=value", each replacing a variable of that name), its output
// collected in files under `scratchFolder`. Throws when it cannot be started.
inline TProgramRun RunProgram(std::vector<std::string> words, const std::string& scratchFolder,
                              const std::vector<std::string>& environment = {}) {
  std::vector<std::string> variables;
  for (char** entry = environ; *entry; ++entry) {
    const std::string variable(*entry);
    bool replaced = false;
    for (const std::string& own : environment) {
      replaced = replaced || variable.substr(0, variable.find('=') + 1) == own.substr(0, own.find('=') + 1);
    }
    if (!replaced) variables.push_back(variable);
  }
  variables.insert(variables.end(), environment.begin(), environment.end());
  std::vector<char*> envp;
  for (std::string& variable : variables) envp.push_back(variable.data());
  envp.push_back(nullptr);
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);

  const std::string outputFile = scratchFolder + "/run.out";
  const std::string errorFile = scratchFolder + "/run.err";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errorFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t child = -1;
  const int spawned = ::posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) throw std::runtime_error("cannot start " + words[0]);
  int status = 0;
  while (::waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) throw std::runtime_error("lost " + words[0]);
  }
  auto read = [](const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  };
  TProgramRun run;
  run.Status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  run.Output = read(outputFile);
  run.Errors = read(errorFile);
  return run;
}

}  // namespace tallyvane::test_support
