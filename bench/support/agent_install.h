// What the benchmarks that start the real agent share: this build installed into a
// temporary folder (cmake --install), a settings file that names a free loopback port,
// the wait for the agent to listen, and the small file and socket steps around them.
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tallyvane::bench_support {

// The whole file; "" when it cannot be read.
std::string ReadWholeFile(const std::filesystem::path& path);

// Polls `condition` every 50 ms; false when `limit` passed first.
bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit);

// A connected socket to 127.0.0.1:`port`, or -1.
int Connect(int port);

// Whether something accepts a connection on 127.0.0.1:`port` now.
bool Listening(int port);

// A loopback port nobody listens on right now.
int FreeLoopbackPort();

// Runs `words` with standard output and error into `output`; its exit status, or -1.
int RunCommand(const std::vector<std::string>& words, const std::filesystem::path& output);

// Today's date as the agent names its daily files (YYYY-MM-DD, local time).
std::string Today();

// How often `part` stands in `text`, not overlapping.
std::size_t CountOf(const std::string& text, const std::string& part);

// A temporary folder with this build installed in its install/ and settings that name
// Port; xdg/ is there for an empty registry of the agent's own. The folder is removed with
// everything in it when the object goes: stop the agent before.
struct TAgentInstall {
  TAgentInstall() = default;
  TAgentInstall(const TAgentInstall&) = delete;
  TAgentInstall& operator=(const TAgentInstall&) = delete;
  ~TAgentInstall();

  std::filesystem::path Root;
  std::filesystem::path Install;
  int Port = 0;

  std::filesystem::path Program() const { return Install / "bin" / "TallyvaneService"; }
  std::filesystem::path Bin() const { return Install / "bin"; }
  std::filesystem::path ConfigHome() const { return Root / "xdg"; }
  std::filesystem::path Output() const { return Root / "agent-output.txt"; }
  std::filesystem::path DayDocument() const { return Install / "report" / ("TalVane_" + Today() + ".xml"); }
  std::filesystem::path DayLog() const { return Install / "log" / ("system_" + Today() + ".log"); }
};

// Makes a temporary folder from `pattern` (mkdtemp's, ending in XXXXXX) and installs the
// build into it, as `cmake --install` lays out its tree. Nothing when that fails: then it
// has said why (when the install failed) and removed the folder.
std::unique_ptr<TAgentInstall> InstallAgent(const std::string& pattern);

// Whether the agent, `started` or not, listens on its port within 30 s while `running`
// says it still runs; when not, says so with the agent's output.
bool AgentListening(const TAgentInstall& agent, bool started, const std::function<bool()>& running);

// Whether the agent ended with status 0 after its TERM (`status`, -1 when it had to be
// killed); says so when not.
bool AgentEndedCleanly(int status);

}  // namespace tallyvane::bench_support
