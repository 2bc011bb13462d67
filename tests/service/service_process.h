// Starts the real TallyvaneService binary in a temporary install folder and talks to it
// over 127.0.0.1, for the whole-program tests.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/loopback_client.h"
#include "tests/support/temp_folder.h"

namespace tallyvane::test_support {

// A temporary install folder: <root>/install/{conf,log,report}, registered as AppPath in
// a temporary current-user hive (<root>/xdg/marnox/registry.reg).
class TInstallFolder {
 public:
  TInstallFolder();

  const std::filesystem::path& Root() const { return root_; }
  std::filesystem::path Install() const { return root_ / "install"; }
  std::filesystem::path Log() const { return Install() / "log"; }
  std::filesystem::path Report() const { return Install() / "report"; }
  std::filesystem::path IniFile() const { return Install() / "conf" / "SysInit.ini"; }
  std::filesystem::path TodayDocument() const;
  std::filesystem::path TodayLog() const;
  std::string LogText() const;

  // The environment of a run: the hive, the snapshot inventory, a harmless sysroot.
  std::map<std::string, std::string> Environment() const;

 private:
  tallyvane::test_support::TempFolder folder_;
  const std::filesystem::path root_ = folder_.Path();
};

// A port that nothing listens on right now, for a program that must be told its port in
// its settings file (the settings refuse port 0); chosen so that a clash before the
// program listens is unlikely, and TStartOptions::Port turns a clash into a new start.
int FreePort();

// How a process is started beyond its arguments and environment.
struct TStartOptions {
  std::filesystem::path WorkingFolder;  // empty: the test's own
  // When set, the process runs with this user and group id (no other groups); needs root.
  // That user may be unable to enter the folders of the build tree (a checkout under a
  // home or mkdtemp folder, mode 0700): it runs a copy of the program, in a temporary
  // folder under /tmp that every user can enter and that goes with the process object.
  std::optional<std::pair<uid_t, gid_t>> User;
  // Above 0: the process starts with this RLIMIT_NOFILE, soft and hard.
  int DescriptorLimit = 0;
  // When not empty, a command (its program path first) that runs the program: these
  // words come before the program's path and arguments.
  std::vector<std::string> Wrapper;
  // For a program that listens on the port `*Port` its install folder's settings file
  // names (Port=, chosen by FreePort): the start waits until the program has started (its
  // log says so), has ended, or says that port was taken. Taken (another program took it
  // between its choice and the start), the program is killed, another free port goes into
  // the settings file and `*Port`, the log of that start is removed, and the program is
  // started again; so a lost race never fails a test. A port the test process holds itself
  // is left as it is (a test of the busy port). Both or neither.
  const TInstallFolder* Folder = nullptr;
  int* Port = nullptr;
};

// The options of a start of a program that listens on `port`, named in `folder`'s settings
// file (see TStartOptions::Port).
TStartOptions ListeningOn(const TInstallFolder& folder, int& port);

class TServiceProcess {
 public:
  TServiceProcess(const std::vector<std::string>& arguments, const std::map<std::string, std::string>& environment,
                  const std::filesystem::path& stderrFile, const TStartOptions& options = {});
  ~TServiceProcess();  // kills the process if it still runs
  pid_t Pid() const { return pid_; }
  void Signal(int signal) const;
  // The exit status, or -1 when it did not end within `limit` (or was killed by a signal).
  int Wait(std::chrono::milliseconds limit);

 private:
  void Start(const std::vector<std::string>& arguments, std::map<std::string, std::string> environment,
             const std::filesystem::path& stderrFile, const TStartOptions& options);
  // Waits until the program in `folder` has started, has ended or says its port was
  // taken; true for the last, unless this process holds `port` itself on purpose.
  bool PortWasTaken(const TInstallFolder& folder, int port, std::size_t logFrom);
  void Kill();
  void RemoveProgramFolder();

  pid_t pid_ = -1;
  std::filesystem::path programFolder_;  // the copy run by another user; empty: none
  bool reaped_ = false;
  int status_ = 0;
};

// Root may write anywhere: a run that must find a folder it cannot write runs as "nobody"
// when the tests run as root, on temporary trees (under /tmp) handed to that user; the
// process runs a copy of the program that user can reach (TStartOptions::User). Without
// root: options that change nothing. Empty when the tests run as root and there is no
// such user.
std::optional<TStartOptions> UnprivilegedStart(const std::vector<std::filesystem::path>& trees);

// A blocking client on 127.0.0.1; receiving gives up after 15 s of silence.
using TClient = test_support::TLoopbackClient;
using test_support::Exchange;

// The process's umask for the life of the object; programs started meanwhile inherit it.
class TScopedUmask {
 public:
  explicit TScopedUmask(mode_t mask) : old_(::umask(mask)) {}
  ~TScopedUmask() { ::umask(old_); }
  TScopedUmask(const TScopedUmask&) = delete;
  TScopedUmask& operator=(const TScopedUmask&) = delete;

 private:
  mode_t old_;
};

// Polls `condition` up to `limit`.
bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit);

std::string ReadWholeFile(const std::filesystem::path& path);

// How often `part` stands in `text`, overlapping ones counted each.
std::size_t Occurrences(const std::string& text, const std::string& part);

// Sends every byte on a socket, going on after partial sends; false once the peer is gone.
bool SendAll(int fd, const std::string& bytes);

// Sends `request` from `source` (a loopback address of IPv4 such as "127.0.0.2", or
// "::1") to the port and reads until the agent closes; "" when it was refused (closed or
// reset at once, also by a reset that reached the connect).
std::string ExchangeFrom(const std::string& source, int port, const std::string& request);

// Sections and keys of an ini file, as written.
std::map<std::string, std::map<std::string, std::string>> ReadIni(const std::filesystem::path& path);

// Counts the lines of `text` in a log, those written and those told by a count.
std::size_t LinesOf(const std::string& log, const std::string& text);
// The same for lines counted under a kind: those written contain `written` (a refusal's
// line naming its peer), their counts begin with `kind`.
std::size_t LinesOf(const std::string& log, const std::string& kind, const std::string& written);

// A snapshot inventory of every class the service collects, each without instances but
// Win32_Process, which gets `processes` instances named process-0, process-1, ...
void WriteEmptySnapshot(const std::filesystem::path& path, int processes = 0);

// The service running in `folder` (its standard error in <root>/stderr.txt) has started
// and listens on `port`. The port is chosen free before the start; another program that
// takes it in between is no fault of the service (TStartOptions::Port starts it again on
// another), and the failure says so.
::testing::AssertionResult StartedAndListening(const TInstallFolder& folder, int port);

}  // namespace tallyvane::test_support
