#include "core/tcp_server/server_core.h"

#include <fcntl.h>

#include <asio.hpp>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <stdexcept>
#include <system_error>

#include "core/base/daily_log.h"
#include "core/base/globals.h"
#include "core/tcp_server/descriptor_limit.h"
#include "core/tcp_server/event_loop.h"
#include "foundation/messages.h"

namespace tallyvane {

namespace {

using Clock = std::chrono::steady_clock;

// Descriptors kept free beside the connections: the log file, the day document's save,
// the settings file and whatever else the program opens while it serves.
constexpr std::size_t DescriptorsReserved = 64;

int LineTag(TLineSink sink, int level) { return static_cast<int>(sink) * 16 + (level & 15); }

}  // namespace

TServerCore::TServerCore(TInventoryServerHooks hooks)
    : hooks_(std::move(hooks)), terminateWaitTime_(SettingsDefaults.ConnectionTimeout) {}

TServerCore::~TServerCore() = default;

void TServerCore::SetPort(int port) { TLocked(*this)->port = port; }

void TServerCore::SetBindAddress(std::string address) { TLocked(*this)->bindAddress = std::move(address); }

void TServerCore::SetTerminateWaitTime(int milliseconds) { terminateWaitTime_ = milliseconds > 0 ? milliseconds : 0; }

void TServerCore::SetCutOffBounds(int minimum, int maximum) {
  minCutOff_ = std::max(0, minimum);
  maxCutOff_ = std::max(std::max(0, minimum), maximum);
}

void TServerCore::SetSlowAnswerRule(TSlowAnswerRule rule) {
  slowWindow_ = std::max<long long>(0, rule.Window.count());
  slowRate_ = rule.BytesPerSecond;
}

TSlowAnswerRule TServerCore::SlowAnswerRule() const {
  return TSlowAnswerRule{std::chrono::milliseconds(slowWindow_.load()), slowRate_.load()};
}

void TServerCore::SetThreadStarter(TThreadStarter starter) { TLocked(*this)->threadStarter = std::move(starter); }

void TServerCore::SetAnswerHook(std::function<void()> hook) {
  TLocked locked(*this);
  // The loops read it without a lock: it may change only while none runs.
  if (locked->loops.empty()) answerHook_ = std::move(hook);
}

int TServerCore::CutOff() const {
  return ConnectionCutOff(terminateWaitTime_.load(), minCutOff_.load(), maxCutOff_.load());
}

void TServerCore::SetPeerFilter(std::shared_ptr<const TPeerFilter> filter) {
  std::lock_guard<std::mutex> guard(peerFilterLock_);
  peerFilter_.swap(filter);  // the old filter is released after the lock
}

std::shared_ptr<const TPeerFilter> TServerCore::PeerFilter() const {
  std::lock_guard<std::mutex> guard(peerFilterLock_);
  return peerFilter_;
}

void TServerCore::SetMaxConnections(std::size_t count) {
  if (budget_.SetMaxConnections(count)) ResumeAccepting();
}

bool TServerCore::Active() const { return TLocked(*this)->active; }

int TServerCore::BoundPort() const { return TLocked(*this)->boundPort; }

bool TServerCore::LogNetworkError(const std::string& line, const std::string& kind) {
  return Log(line, LogLevelError, TLineSink::Log, kind);
}

void TServerCore::GivePlaceBack() {
  if (budget_.GiveBack()) ResumeAccepting();
  if (stopping_.load()) {
    TLocked locked(*this);
    connectionEnded_.notify_all();
  }
}

void TServerCore::NoteAcceptFailure(int error) {
  int none = 0;
  acceptFailure_.compare_exchange_strong(none, error);
}

void TServerCore::ResumeAccepting() {
  TLocked locked(*this);
  for (const auto& loop : locked->loops) {
    asio::post(loop->Io(), [loop = loop.get()] { loop->Resume(); });
  }
}

void TServerCore::Recruit() {
  const std::optional<std::size_t> index = accepting_.Recruit();
  if (!index) return;
  TLocked locked(*this);
  if (*index >= locked->loops.size()) {
    accepting_.Release(*index);
    return;
  }
  TEventLoop* loop = locked->loops[*index].get();
  asio::post(loop->Io(), [loop] { loop->JoinAccepting(); });
}

bool TServerCore::ShareListener(TEventLoop& loop) {
  // The server's own descriptor of the listening socket stays open while it is active.
  TLocked locked(*this);
  if (!locked->active || !locked->listener.IsOpen()) return false;
  try {
    loop.Share(locked->listener.Get(), locked->listenerV6 ? asio::ip::tcp::v6() : asio::ip::tcp::v4());
  } catch (const std::exception&) {
    return false;  // no descriptor for it now
  }
  return true;
}

void TServerCore::StopLoops() {
  std::vector<std::unique_ptr<TEventLoop>> loops;
  TLocked(*this)->loops.swap(loops);
  for (auto& loop : loops) loop->Join();
}

void TServerCore::Activate() {
  std::string address;
  int wantedPort = 0;
  {
    TLocked locked(*this);
    if (locked->active) return;
    address = locked->bindAddress;
    wantedPort = locked->port;
  }
  if (wantedPort < 0 || wantedPort > 65535)
    throw std::runtime_error("Invalid port " + std::to_string(wantedPort) + ".");
  // Connections a deactivation left behind end first (they were reset).
  WaitForEveryConnection();
  StopLoops();

  const std::size_t count = TEventLoop::CountForThisMachine();
  std::vector<std::unique_ptr<TEventLoop>> loops;
  files::FileDescriptor listenerFd;
  int bound = 0;
  std::string ipv4Only;  // why the server listens on IPv4 alone; empty: it does not
  try {
    const auto portNumber = static_cast<unsigned short>(wantedPort);
    for (std::size_t i = 0; i < count; ++i) {
      loops.push_back(std::make_unique<TEventLoop>(*this, i));
      if (i == 0) {
        try {
          loops.back()->Listen({asio::ip::make_address(address.empty() ? DualStackBindAddress : address), portNumber});
        } catch (const std::system_error& e) {
          // An address set by the owner is used as given.
          if (!address.empty() || !ListensOnIpv4Instead(e.code())) throw;
          loops.back()->CloseListening();
          loops.back()->Listen({asio::ip::make_address(Ipv4BindAddress), portNumber});
          ipv4Only = e.code().message();
        }
        bound = loops.back()->ListeningPort();
      } else if (TAcceptingLoops::FromTheStart(i)) {
        loops.back()->Share(loops.front()->ListeningDescriptor(), loops.front()->Protocol());
      }
    }
    listenerFd.Reset(::fcntl(loops.front()->ListeningDescriptor(), F_DUPFD_CLOEXEC, 0));
    if (!listenerFd.IsOpen()) throw std::system_error(errno, std::generic_category(), "dup");
  } catch (const std::exception& e) {
    for (auto& loop : loops) loop->CloseListening();
    throw std::runtime_error(e.what());
  }
  // Every loop's thread first, none of them accepting yet, so that a thread the system
  // refuses (a limit on tasks) leaves nothing behind: the threads made end at once, the
  // port is let go, and the server stays inactive for the next try.
  TThreadStarter starter = TLocked(*this)->threadStarter;
  if (!starter) starter = [](std::function<void()> body) { return std::thread(std::move(body)); };
  try {
    for (auto& loop : loops) loop->Start(starter);
  } catch (const std::exception& e) {
    for (auto& loop : loops) {
      loop->Join();
      loop->CloseListening();
    }
    throw std::runtime_error(std::string("Cannot start the server's threads: ") + e.what());
  }
  // One descriptor per connection, beside each loop's listening descriptor and kept document.
  const std::size_t free = FreeDescriptors();
  const std::size_t kept = DescriptorsReserved + 2 * count;
  {
    TLocked locked(*this);
    locked->active = true;
    locked->boundPort = bound;
    budget_.SetDescriptorBudget(free > kept ? free - kept : 1);
    stopping_ = false;
    locked->listener = std::move(listenerFd);
    locked->listenerV6 = loops.front()->Protocol() == asio::ip::tcp::v6();
    accepting_.Reset(count);
    locked->loops = std::move(loops);
    for (auto& loop : locked->loops) {
      if (accepting_.Accepting(loop->Index())) {
        asio::post(loop->Io(), [loop = loop.get()] { loop->StartAccepting(); });
      }
    }
  }
  if (!ipv4Only.empty()) {
    Log("The inventory server listens on IPv4 only: this machine has no IPv6 (" + ipv4Only + ").", LogLevelInfo,
        TLineSink::Log);
  }
}

void TServerCore::Deactivate() {
  int wait = 0;
  std::size_t loopCount = 0;
  {
    TLocked locked(*this);
    if (!locked->active) return;
    locked->active = false;
    locked->boundPort = 0;
    wait = terminateWaitTime_.load();
    stopping_ = true;
    locked->loopsStopped = 0;
    loopCount = locked->loops.size();
    for (auto& loop : locked->loops) {
      asio::post(loop->Io(), [this, loop = loop.get()] {
        loop->StopAccepting();
        // The port is free once every loop has let go of the listening socket.
        ++TLocked(*this)->loopsStopped;
        connectionEnded_.notify_all();
        loop->StopConnections();
      });
    }
  }
  const auto deadline = Clock::now() + std::chrono::milliseconds(wait);
  bool allEnded = false;
  std::size_t stillRunning = 0;
  {
    TLocked locked(*this);
    allEnded = connectionEnded_.wait_until(locked.Guard(), deadline,
                                           [&] { return budget_.Taken() == 0 && locked->loopsStopped == loopCount; });
    stillRunning = budget_.Taken();
    // No loop takes another descriptor of the listening socket now: the port is free once
    // the loops have closed theirs.
    locked->listener.Reset();
  }
  FlushLog();
  if (!allEnded) {
    throw std::runtime_error("Terminate wait time exceeded: " + std::to_string(stillRunning) +
                             " connection(s) still running.");
  }
  StopLoops();
}

void TServerCore::WaitForEveryConnection() {
  TLocked locked(*this);
  stopping_ = true;
  connectionEnded_.wait(locked.Guard(), [this] { return budget_.Taken() == 0; });
}

void TServerCore::FlushLog() {
  std::lock_guard<std::mutex> guard(logLock_);
  WriteLines(limiter_.FlushTagged(/*everything=*/true));
  flushArmed_ = false;
}

void TServerCore::WriteLines(const std::vector<TRepeatedLineLimiter::TLine>& lines) {
  for (const auto& line : lines) {
    const int level = line.Tag & 15;
    if (line.Tag / 16 == static_cast<int>(TLineSink::Connection) && hooks_.ConnectionLog) {
      hooks_.ConnectionLog(line.Text, level);
    } else {
      WriteLog(line.Text, level);
    }
  }
}

bool TServerCore::Log(const std::string& line, int level, TLineSink sink, const std::string& kind) {
  bool arm = false;
  bool written = false;
  {
    // Written under the lock, so that a count never comes before the lines it follows.
    std::lock_guard<std::mutex> guard(logLock_);
    const std::vector<TRepeatedLineLimiter::TLine> lines = limiter_.Offer(line, LineTag(sink, level), kind);
    written = !lines.empty() && lines.back().Text == line;
    WriteLines(lines);
    if (limiter_.HasSuppressed() && !flushArmed_) {
      flushArmed_ = true;
      arm = true;
    }
  }
  if (arm) ArmLogFlush();
  return written;
}

// Writes the counts of suppressed lines once their window has ended, even when no
// further line comes to carry them. The timer runs on the first loop.
void TServerCore::ArmLogFlush() {
  TLocked locked(*this);
  if (!locked->active || locked->loops.empty()) {
    // Deactivation writes what is left.
    std::lock_guard<std::mutex> logGuard(logLock_);
    flushArmed_ = false;
    return;
  }
  TEventLoop& loop = *locked->loops.front();
  asio::post(loop.Io(), [this, &loop] {
    loop.AfterLogWindow(TRepeatedLineLimiter::DefaultWindow, [this](const std::error_code& ec) {
      bool again = false;
      {
        std::lock_guard<std::mutex> guard(logLock_);
        if (!ec) WriteLines(limiter_.FlushTagged());
        again = !ec && limiter_.HasSuppressed();
        flushArmed_ = again;
      }
      if (again) ArmLogFlush();
    });
  });
}

}  // namespace tallyvane
