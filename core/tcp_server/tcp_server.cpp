#include "core/tcp_server/tcp_server.h"

#include <signal.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <unistd.h>

#include <asio.hpp>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <future>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <vector>

#include "core/base/daily_log.h"
#include "core/base/globals.h"
#include "core/day_document/day_document.h"
#include "core/tcp_server/connection_cut_off.h"
#include "core/tcp_server/descriptor_limit.h"
#include "core/tcp_server/inventory_protocol.h"
#include "core/tcp_server/peer_filter.h"
#include "core/tcp_server/repeated_line_limiter.h"
#include "foundation/messages.h"

namespace tallyvane {

namespace {

using Clock = std::chrono::steady_clock;
using Strand = asio::strand<asio::io_context::executor_type>;
using Socket = asio::basic_stream_socket<asio::ip::tcp, Strand>;
using Acceptor = asio::basic_socket_acceptor<asio::ip::tcp, Strand>;
using Timer = asio::basic_waitable_timer<Clock, asio::wait_traits<Clock>, Strand>;

// Waits before accepting again after the system refused an accept (out of descriptors,
// buffers or memory): short at first, then longer while the shortage lasts.
constexpr std::chrono::milliseconds AcceptRetryFirst{100};
constexpr std::chrono::milliseconds AcceptRetryLongest{1000};
// Descriptors kept free beside the connections: the log file, the day document's save,
// the settings file and whatever else the program opens while it serves.
constexpr std::size_t DescriptorsReserved = 64;
// As deep as the system allows (net.core.somaxconn caps it), so that a burst of clients
// beyond the connection limit waits there instead of being refused.
constexpr int ListenBacklog = 65535;
// Fewer connections than this in flight: a new one begins on the accepting thread.
constexpr std::size_t QuietServerConnections = 2;

// Half the cores, at least two. Measured against nginx on 8 cores (closed-loop clients on
// the same machine): 8 threads served a 100 KB document 12,000 times a second, 4 threads
// 32,000; beyond that the threads mostly wake each other and queue on the scheduler's
// lock, and they take cores from the clients and the system's own network work.
std::size_t PoolSize() { return std::max(2u, std::thread::hardware_concurrency() / 2); }

std::string ErrorText(int error) { return std::error_code(error, std::generic_category()).message(); }

// sendfile has no MSG_NOSIGNAL: a client gone in the middle of a transfer raises SIGPIPE
// on the sending thread, which would end the program. The I/O threads block it, and a
// send that failed with EPIPE takes the pending signal away.
sigset_t BrokenPipe() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGPIPE);
  return set;
}

void BlockBrokenPipe() {
  const sigset_t set = BrokenPipe();
  ::pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

void DiscardBrokenPipe() {
  const sigset_t set = BrokenPipe();
  const timespec now{0, 0};
  while (::sigtimedwait(&set, nullptr, &now) == SIGPIPE) {
  }
}

}  // namespace

class TInventoryTcpServer::Core {
 public:
  explicit Core(TInventoryServerHooks hooks) : hooks(std::move(hooks)) {}

  class Connection;

  void Activate();
  void Deactivate();
  void WaitForEveryConnection();
  // Writes the counts of every suppressed line now.
  void FlushLog();
  void StopPool();

  // Any thread. Writes a network error line, unless too many identical ones came lately;
  // true when it was written.
  bool LogNetworkError(const std::string& line);
  // A connection has closed its socket: it no longer counts, and a paused accept resumes.
  void OnConnectionEnded(Connection* connection);
  // Under `lock`: how many connections may be served at once now.
  std::size_t Limit() const { return std::max<std::size_t>(1, std::min(maxConnections, budget)); }
  // Under `lock`: true when a paused accept may go on (then it is no longer paused).
  bool TakeResume();
  void Resume();

  const TInventoryServerHooks hooks;
  asio::io_context io{static_cast<int>(PoolSize())};

  mutable std::mutex lock;
  std::condition_variable connectionEnded;
  int port = DefaultPortNumber;
  int terminateWaitTime = SettingsDefaults.ConnectionTimeout;
  std::size_t maxConnections = DefaultMaxConnections;
  std::string bindAddress = "0.0.0.0";
  std::shared_ptr<const TPeerFilter> peerFilter = std::make_shared<TPeerFilter>();
  bool active = false;
  int boundPort = 0;
  // Connections the descriptors free at activation allow.
  std::size_t budget = 0;
  std::size_t running = 0;
  bool acceptPaused = false;
  std::unordered_map<Connection*, std::weak_ptr<Connection>> connections;

 private:
  void StartPool();
  void RunPool();
  // Accept-strand only.
  void AcceptNext(unsigned generation);
  void OnAccepted(unsigned generation, const std::error_code& error, Socket socket);
  void StartConnection(Socket socket, unsigned generation);
  void ArmLogFlush();
  void WriteLines(const std::vector<std::string>& lines);

  Strand acceptStrand{asio::make_strand(io)};
  Acceptor acceptor{acceptStrand};
  Timer acceptRetry{acceptStrand};
  Timer logFlush{acceptStrand};
  // Accept strand only: tells the handlers of an earlier activation to do nothing.
  unsigned generation_ = 0;
  // Accept strand only: an accept or its retry wait is under way.
  bool accepting_ = false;
  std::chrono::milliseconds retryDelay_ = AcceptRetryFirst;
  // The error that paused accepting (0: none); its text is made once accepting works again,
  // since even that may need a descriptor.
  int acceptFailure_ = 0;

  // Main thread only (Activate, Deactivate, destructor).
  std::optional<asio::executor_work_guard<asio::io_context::executor_type>> work_;
  std::vector<std::thread> pool_;

  std::mutex logLock_;
  TRepeatedLineLimiter limiter_;
  bool flushArmed_ = false;
};

// One accepted client. Every handler runs on the connection's strand (the executor of its
// socket and timer), one at a time, so the members below need no lock.
class TInventoryTcpServer::Core::Connection : public std::enable_shared_from_this<Connection> {
 public:
  Connection(Core& core, Socket socket, int timeout)
      : core_(core), socket_(std::move(socket)), timer_(socket_.get_executor()), timeout_(timeout) {}

  // From the accept handler. `here`: begin on this thread (the new connection's strand is
  // idle, so dispatch runs it at once, inside the strand), which saves a hand-over to
  // another thread when the server is quiet; under load the connection is posted, so that
  // the other I/O threads take the work and the accepting thread goes on accepting.
  void Start(bool here) {
    auto begin = [self = shared_from_this()] { self->Guarded([&] { self->Begin(); }); };
    if (here) {
      asio::dispatch(socket_.get_executor(), std::move(begin));
    } else {
      asio::post(socket_.get_executor(), std::move(begin));
    }
  }
  // Any thread: the server stops.
  void Stop() {
    asio::post(socket_.get_executor(), [self = shared_from_this()] { self->Guarded([&] { self->OnStop(); }); });
  }

 private:
  enum class Phase { Line, Record, Document, Closing, Ended };

  // A handler that throws ends its connection with a reset and a log line; the I/O
  // thread and the other connections go on.
  template <typename Step>
  void Guarded(Step step) {
    try {
      step();
    } catch (const std::exception& e) {
      Abandon(e.what());
    } catch (...) {
      Abandon("unknown error");
    }
  }

  void Abandon(const std::string& reason) {
    try {
      core_.LogNetworkError(WithDescription(ErrTcpServerSend, reason));
    } catch (...) {
    }
    Close(/*reset=*/true);
  }

  void Begin() {
    std::error_code ignored;
    socket_.set_option(asio::ip::tcp::no_delay(true), ignored);
    socket_.non_blocking(true, ignored);
    deadline_ = Clock::now() + std::chrono::milliseconds(timeout_);
    ArmTimer();
    ReadLine();
  }

  // One timer serves every step: each step only moves the deadline (never earlier), and
  // an expiry before the deadline re-arms the timer for it.
  void ArmTimer() {
    timer_.expires_at(deadline_);
    timer_.async_wait([self = shared_from_this()](const std::error_code& ec) {
      if (ec || self->phase_ == Phase::Ended) return;
      self->Guarded([&] {
        if (Clock::now() < self->deadline_) {
          self->ArmTimer();
        } else {
          self->OnTimeout();
        }
      });
    });
  }

  std::string StalledSend() const { return "No progress sending within " + std::to_string(timeout_) + " ms."; }

  void OnTimeout() {
    switch (phase_) {
      case Phase::Line:
        Fail("No request line within " + std::to_string(timeout_) + " ms.", false);
        return;
      case Phase::Record:
        Fail(StalledSend(), true);
        return;
      case Phase::Document:
        core_.LogNetworkError(WithDescription(ErrTcpServerSend, StalledSend()));
        Report(MsgSendFailed, LogLevelError);
        Close(true);
        return;
      case Phase::Closing:
        Close(false);
        return;
      case Phase::Ended:
        return;
    }
  }

  void OnStop() {
    switch (phase_) {
      case Phase::Line:
      case Phase::Record:
        Fail("The server was stopped.", true);
        return;
      case Phase::Document:
        Report(MsgSendFailed, LogLevelError);
        Close(true);
        return;
      case Phase::Closing:
        // The whole answer is out: let the system deliver what it still holds.
        Close(false);
        return;
      case Phase::Ended:
        return;
    }
  }

  void ReadLine() {
    socket_.async_read_some(asio::buffer(chunk_), [self = shared_from_this()](const std::error_code& ec,
                                                                              std::size_t n) {
      if (self->phase_ != Phase::Line) return;
      self->Guarded([&] { self->OnLineBytes(ec, n); });
    });
  }

  void OnLineBytes(const std::error_code& ec, std::size_t n) {
    if (ec) {
      Fail(ec == asio::error::eof ? std::string("Connection closed gracefully.") : ec.message(), false);
      return;
    }
    switch (reader_.Feed(std::string_view(chunk_.data(), n))) {
      case TRequestLineReader::State::NeedMore:
        ReadLine();
        return;
      case TRequestLineReader::State::TooLong:
        Fail("Max line length of " + std::to_string(MaxRequestLineLength) + " exceeded.", false);
        return;
      case TRequestLineReader::State::Complete:
        Answer(ParseRequestLine(reader_.Line()));
        return;
    }
  }

  void Answer(const TInventoryRequest& request) {
    if (request.Kind == TInventoryRequestKind::None) {
      CloseGracefully();
      return;
    }
    kind_ = request.Kind;
    record_ = BuildAnswerRecord(request.Command, SharedSettings.HostIP(), AnswerStatusSuccess);
    phase_ = Phase::Record;
    Progress();
    Pump();
  }

  void Progress() { deadline_ = Clock::now() + std::chrono::milliseconds(timeout_); }

  // Sends what the current step still has to send, as far as the socket takes it now;
  // then waits until it can take more.
  void Pump() {
    const int fd = socket_.native_handle();
    while (phase_ == Phase::Record) {
      if (recordSent_ == record_.size()) {
        AfterRecord();
        break;
      }
      // The document follows at once: let the record share its first segment.
      const int more = kind_ == TInventoryRequestKind::Fetch ? MSG_MORE : 0;
      const ssize_t n = ::send(fd, record_.data() + recordSent_, record_.size() - recordSent_, MSG_NOSIGNAL | more);
      if (n > 0) {
        recordSent_ += static_cast<std::size_t>(n);
        Progress();
      } else if (n < 0 && errno == EINTR) {
        continue;
      } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        WaitWritable();
        return;
      } else {
        Fail(ErrorText(n < 0 ? errno : EPIPE), true);
        return;
      }
    }
    while (phase_ == Phase::Document) {
      if (documentSent_ == documentSize_) {
        CloseDocument();
        Report(MsgSentData, LogLevelInfo);
        CloseGracefully();
        return;
      }
      const ssize_t n = ::sendfile(fd, document_.Get(), &documentSent_, static_cast<std::size_t>(documentSize_ - documentSent_));
      if (n > 0) {
        Progress();
      } else if (n < 0 && errno == EINTR) {
        continue;
      } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        WaitWritable();
        return;
      } else {
        // A send error, or a file cut short under us (n == 0): the client must not take
        // what it got for the whole document.
        if (n < 0 && errno == EPIPE) DiscardBrokenPipe();
        Report(MsgSendFailed, LogLevelError);
        Close(true);
        return;
      }
    }
  }

  void WaitWritable() {
    socket_.async_wait(asio::socket_base::wait_write, [self = shared_from_this()](const std::error_code& ec) {
      if (self->phase_ != Phase::Record && self->phase_ != Phase::Document) return;
      self->Guarded([&] {
        if (ec) {
          if (self->phase_ == Phase::Record) {
            self->Fail(ec.message(), true);
          } else {
            self->Report(MsgSendFailed, LogLevelError);
            self->Close(true);
          }
          return;
        }
        self->Pump();
      });
    });
  }

  void AfterRecord() {
    if (kind_ == TInventoryRequestKind::Refresh) {
      Refresh();
      return;
    }
    Report(MsgSendingData, LogLevelInfo);
    if (!OpenDocument()) {
      Report(MsgSendFailed, LogLevelError);
      CloseGracefully();
      return;
    }
    phase_ = Phase::Document;
  }

  bool OpenDocument() {
    document_ = OpenTodayBackupFile(&documentSize_);
    documentSent_ = 0;
    return document_.IsOpen();
  }

  void CloseDocument() { document_.Reset(); }

  void Refresh() {
    Report(MsgReceivingRef, LogLevelInfo);
    const auto& hooks = core_.hooks;
    if (hooks.PostToMainThread && hooks.RefreshRequest) {
      hooks.PostToMainThread([refresh = hooks.RefreshRequest] { refresh(); });
    }
    Report(MsgRefreshed, LogLevelInfo);
    CloseGracefully();
  }

  void Report(const std::string& text, int serviceLevel) {
    const auto& hooks = core_.hooks;
    if (hooks.ConnectionLog) hooks.ConnectionLog(text, serviceLevel);
    PostStatusText(text);
  }

  void PostStatusText(const std::string& text) {
    const auto& hooks = core_.hooks;
    if (hooks.PostToMainThread && hooks.StatusText) {
      hooks.PostToMainThread([show = hooks.StatusText, text] { show(text); });
    }
  }

  void Fail(const std::string& reason, bool reset) {
    // A line left out of the log is left off the status bar too: a flood of failing
    // clients must not flood the owner's main thread either.
    if (core_.LogNetworkError(WithDescription(ErrTcpServerSend, reason))) PostStatusText(ErrTcpServerSend);
    Close(reset);
  }

  // Ends the sending side and waits (up to the time-out) for the client to close, so
  // that bytes the client sent beyond its line cannot turn the close into a reset that
  // would cut off the end of the answer.
  void CloseGracefully() {
    CloseDocument();
    phase_ = Phase::Closing;
    std::error_code error;
    socket_.shutdown(asio::socket_base::shutdown_send, error);
    if (error) {
      Close(false);
      return;
    }
    Progress();
    Drain();
  }

  void Drain() {
    socket_.async_read_some(asio::buffer(chunk_), [self = shared_from_this()](const std::error_code& ec, std::size_t) {
      if (self->phase_ != Phase::Closing) return;
      self->Guarded([&] {
        if (ec) {
          self->Close(false);
        } else {
          self->Drain();
        }
      });
    });
  }

  // Closes the socket at once; with `reset`, the client sees a reset rather than a clean
  // end. The pending handlers then end with an error and let the connection go.
  void Close(bool reset) {
    if (phase_ == Phase::Ended) return;
    phase_ = Phase::Ended;
    CloseDocument();
    std::error_code ignored;
    if (reset) socket_.set_option(asio::socket_base::linger(true, 0), ignored);
    socket_.close(ignored);
    timer_.cancel();
    core_.OnConnectionEnded(this);
  }

  Core& core_;
  Socket socket_;
  Timer timer_;
  const int timeout_;
  Clock::time_point deadline_;
  Phase phase_ = Phase::Line;
  std::array<char, 2048> chunk_{};
  TRequestLineReader reader_;
  TInventoryRequestKind kind_ = TInventoryRequestKind::None;
  std::string record_;
  std::size_t recordSent_ = 0;
  files::FileDescriptor document_;  // today's document while it is sent
  off_t documentSize_ = 0;
  off_t documentSent_ = 0;
};

void TInventoryTcpServer::Core::StartPool() {
  if (!pool_.empty()) return;
  io.restart();
  work_.emplace(asio::make_work_guard(io));
  const std::size_t size = PoolSize();
  for (std::size_t i = 0; i < size; ++i) pool_.emplace_back([this] { RunPool(); });
}

void TInventoryTcpServer::Core::RunPool() {
  // Nothing may end an I/O thread but the end of the work: an exception that escapes a
  // handler is logged and the thread serves on.
  BlockBrokenPipe();
  for (;;) {
    try {
      io.run();
      return;
    } catch (const std::exception& e) {
      LogNetworkError(WithDescription(ErrTcpServerSend, e.what()));
    } catch (...) {
      LogNetworkError(WithDescription(ErrTcpServerSend, "unknown error"));
    }
  }
}

void TInventoryTcpServer::Core::StopPool() {
  work_.reset();
  for (auto& thread : pool_) thread.join();
  pool_.clear();
}

void TInventoryTcpServer::Core::Activate() {
  std::string address;
  int wantedPort = 0;
  {
    std::lock_guard<std::mutex> guard(lock);
    if (active) return;
    address = bindAddress;
    wantedPort = port;
  }
  if (wantedPort < 0 || wantedPort > 65535) throw std::runtime_error("Invalid port " + std::to_string(wantedPort) + ".");
  // Two descriptors per connection while it sends its document.
  const std::size_t free = FreeDescriptors();
  const std::size_t descriptorBudget = free > DescriptorsReserved ? (free - DescriptorsReserved) / 2 : 1;

  StartPool();
  // The acceptor belongs to its strand; it is opened there too.
  auto opened = std::make_shared<std::promise<std::string>>();
  asio::post(acceptStrand, [this, opened, address, wantedPort, descriptorBudget] {
    try {
      const asio::ip::tcp::endpoint endpoint(asio::ip::make_address(address),
                                             static_cast<unsigned short>(wantedPort));
      acceptor.open(endpoint.protocol());
      acceptor.set_option(asio::socket_base::reuse_address(true));
      acceptor.bind(endpoint);
      acceptor.listen(ListenBacklog);
      {
        std::lock_guard<std::mutex> guard(lock);
        active = true;
        boundPort = acceptor.local_endpoint().port();
        budget = descriptorBudget;
        acceptPaused = false;
      }
      retryDelay_ = AcceptRetryFirst;
      acceptFailure_ = 0;
      AcceptNext(++generation_);
      opened->set_value(std::string());
    } catch (const std::exception& e) {
      {
        std::lock_guard<std::mutex> guard(lock);
        active = false;
        boundPort = 0;
      }
      std::error_code ignored;
      acceptor.close(ignored);
      opened->set_value(e.what());
    }
  });
  const std::string failure = opened->get_future().get();
  if (!failure.empty()) {
    bool idle = false;
    {
      std::lock_guard<std::mutex> guard(lock);
      idle = running == 0;
    }
    if (idle) StopPool();
    throw std::runtime_error(failure);
  }
}

void TInventoryTcpServer::Core::AcceptNext(unsigned generation) {
  if (generation != generation_ || accepting_ || !acceptor.is_open()) return;
  {
    std::lock_guard<std::mutex> guard(lock);
    if (running >= Limit()) {
      // Further clients wait in the listen backlog until a connection ends.
      acceptPaused = true;
      return;
    }
  }
  accepting_ = true;
  acceptor.async_accept(asio::make_strand(io), [this, generation](const std::error_code& error, Socket socket) {
    accepting_ = false;
    try {
      OnAccepted(generation, error, std::move(socket));
    } catch (const std::exception& e) {
      LogNetworkError(WithDescription(ErrTcpServerSend, e.what()));
      AcceptNext(generation);
    }
  });
}

void TInventoryTcpServer::Core::OnAccepted(unsigned generation, const std::error_code& error, Socket socket) {
  if (generation != generation_ || error == asio::error::operation_aborted || !acceptor.is_open()) return;
  if (error) {
    // Out of descriptors, buffers or memory: wait and try again rather than spin on the
    // same error. No line now: the log may need the very descriptor that is missing.
    if (acceptFailure_ == 0) acceptFailure_ = error.value();
    acceptRetry.expires_after(retryDelay_);
    retryDelay_ = std::min(retryDelay_ * 2, AcceptRetryLongest);
    accepting_ = true;
    acceptRetry.async_wait([this, generation](const std::error_code& ec) {
      accepting_ = false;
      if (!ec) AcceptNext(generation);
    });
    return;
  }
  retryDelay_ = AcceptRetryFirst;
  if (acceptFailure_ != 0) {
    LogNetworkError(WithDescription(ErrTcpServerSend, "Accepting paused: " + ErrorText(acceptFailure_)));
    acceptFailure_ = 0;
  }
  StartConnection(std::move(socket), generation);
}

void TInventoryTcpServer::Core::StartConnection(Socket socket, unsigned generation) {
  int timeout = 0;
  std::shared_ptr<const TPeerFilter> filter;
  {
    std::lock_guard<std::mutex> guard(lock);
    timeout = ConnectionCutOff(terminateWaitTime);
    filter = peerFilter;
  }
  if (!filter->AllowsEveryPeer()) {
    std::error_code error;
    const auto peer = socket.remote_endpoint(error);
    if (error || !filter->Allows(peer.data())) {
      const bool refused = !error;  // else the peer is already gone
      // Closed without a byte of answer, and with a reset, so that a refused peer leaves
      // nothing behind in the kernel either.
      socket.set_option(asio::socket_base::linger(true, 0), error);
      socket.close(error);
      if (refused) LogNetworkError(PeerRefusedText);
      AcceptNext(generation);
      return;
    }
  }
  auto connection = std::make_shared<Connection>(*this, std::move(socket), timeout);
  std::size_t others = 0;
  {
    std::lock_guard<std::mutex> guard(lock);
    // Accepted while the server stops: deactivation no longer sees it, so it is not begun.
    if (!active) return;
    others = running;
    connections.emplace(connection.get(), connection);
    ++running;
  }
  // The next accept is under way before this connection's first step.
  AcceptNext(generation);
  connection->Start(/*here=*/others < QuietServerConnections);
}

void TInventoryTcpServer::Core::OnConnectionEnded(Connection* connection) {
  bool resume = false;
  {
    std::lock_guard<std::mutex> guard(lock);
    connections.erase(connection);
    --running;
    resume = TakeResume();
  }
  connectionEnded.notify_all();
  if (resume) Resume();
}

bool TInventoryTcpServer::Core::TakeResume() {
  if (!acceptPaused || !active || running >= Limit()) return false;
  acceptPaused = false;
  return true;
}

void TInventoryTcpServer::Core::Resume() {
  asio::post(acceptStrand, [this] { AcceptNext(generation_); });
}

void TInventoryTcpServer::Core::Deactivate() {
  std::vector<std::shared_ptr<Connection>> inFlight;
  int wait = 0;
  {
    std::lock_guard<std::mutex> guard(lock);
    if (!active) return;
    active = false;
    boundPort = 0;
    wait = terminateWaitTime;
    for (auto& [key, weak] : connections) {
      if (auto connection = weak.lock()) inFlight.push_back(std::move(connection));
    }
  }
  auto closed = std::make_shared<std::promise<void>>();
  asio::post(acceptStrand, [this, closed] {
    ++generation_;
    std::error_code ignored;
    acceptor.close(ignored);
    acceptRetry.cancel();
    logFlush.cancel();
    closed->set_value();
  });
  for (auto& connection : inFlight) connection->Stop();
  inFlight.clear();

  const auto deadline = Clock::now() + std::chrono::milliseconds(wait);
  closed->get_future().wait_until(deadline);
  bool allEnded = false;
  std::size_t stillRunning = 0;
  {
    std::unique_lock<std::mutex> guard(lock);
    allEnded = connectionEnded.wait_until(guard, deadline, [this] { return running == 0; });
    stillRunning = running;
  }
  FlushLog();
  if (!allEnded) {
    throw std::runtime_error("Terminate wait time exceeded: " + std::to_string(stillRunning) +
                             " connection(s) still running.");
  }
  StopPool();
}

void TInventoryTcpServer::Core::WaitForEveryConnection() {
  std::unique_lock<std::mutex> guard(lock);
  connectionEnded.wait(guard, [this] { return running == 0; });
}

void TInventoryTcpServer::Core::FlushLog() {
  std::lock_guard<std::mutex> guard(logLock_);
  WriteLines(limiter_.Flush(/*everything=*/true));
  flushArmed_ = false;
}

void TInventoryTcpServer::Core::WriteLines(const std::vector<std::string>& lines) {
  for (const auto& line : lines) WriteLog(line, LogLevelError);
}

bool TInventoryTcpServer::Core::LogNetworkError(const std::string& line) {
  bool arm = false;
  bool written = false;
  {
    // Written under the lock, so that a count never comes before the lines it follows.
    std::lock_guard<std::mutex> guard(logLock_);
    const std::vector<std::string> lines = limiter_.Offer(line);
    written = !lines.empty() && lines.back() == line;
    WriteLines(lines);
    if (limiter_.HasSuppressed() && !flushArmed_) {
      flushArmed_ = true;
      arm = true;
    }
  }
  if (arm) asio::post(acceptStrand, [this] { ArmLogFlush(); });
  return written;
}

// Accept strand: writes the counts of suppressed lines once their window has ended, even
// when no further line comes to carry them.
void TInventoryTcpServer::Core::ArmLogFlush() {
  bool serving = false;
  {
    std::lock_guard<std::mutex> guard(lock);
    serving = active;
  }
  if (!serving) {
    // Deactivation writes what is left.
    std::lock_guard<std::mutex> guard(logLock_);
    flushArmed_ = false;
    return;
  }
  logFlush.expires_after(TRepeatedLineLimiter::DefaultWindow);
  logFlush.async_wait([this](const std::error_code& ec) {
    if (ec) {
      std::lock_guard<std::mutex> guard(logLock_);
      flushArmed_ = false;
      return;
    }
    bool again = false;
    {
      std::lock_guard<std::mutex> guard(logLock_);
      WriteLines(limiter_.Flush());
      again = limiter_.HasSuppressed();
      flushArmed_ = again;
    }
    if (again) ArmLogFlush();
  });
}

TInventoryTcpServer::TInventoryTcpServer(TInventoryServerHooks hooks)
    : core_(std::make_shared<Core>(std::move(hooks))) {}

TInventoryTcpServer::~TInventoryTcpServer() {
  try {
    Deactivate();
  } catch (...) {
  }
  // Connections that outlived the terminate wait were reset; wait for their handlers,
  // then for the I/O threads.
  core_->WaitForEveryConnection();
  core_->FlushLog();
  core_->StopPool();
}

void TInventoryTcpServer::SetDefaultPort(int port) {
  std::lock_guard<std::mutex> guard(core_->lock);
  core_->port = port;
}

int TInventoryTcpServer::DefaultPort() const {
  std::lock_guard<std::mutex> guard(core_->lock);
  return core_->port;
}

void TInventoryTcpServer::SetTerminateWaitTime(int milliseconds) {
  std::lock_guard<std::mutex> guard(core_->lock);
  core_->terminateWaitTime = milliseconds > 0 ? milliseconds : 0;
}

void TInventoryTcpServer::SetMaxConnections(std::size_t count) {
  bool resume = false;
  {
    std::lock_guard<std::mutex> guard(core_->lock);
    core_->maxConnections = count;
    resume = core_->TakeResume();
  }
  if (resume) core_->Resume();
}

void TInventoryTcpServer::SetPeerFilter(TPeerFilter filter) {
  auto shared = std::make_shared<const TPeerFilter>(std::move(filter));
  std::lock_guard<std::mutex> guard(core_->lock);
  core_->peerFilter = std::move(shared);
}

void TInventoryTcpServer::SetBindAddress(std::string address) {
  std::lock_guard<std::mutex> guard(core_->lock);
  core_->bindAddress = std::move(address);
}

void TInventoryTcpServer::Activate() { core_->Activate(); }

void TInventoryTcpServer::Deactivate() { core_->Deactivate(); }

bool TInventoryTcpServer::Active() const {
  std::lock_guard<std::mutex> guard(core_->lock);
  return core_->active;
}

int TInventoryTcpServer::BoundPort() const {
  std::lock_guard<std::mutex> guard(core_->lock);
  return core_->boundPort;
}

std::size_t TInventoryTcpServer::ConnectionCount() const {
  std::lock_guard<std::mutex> guard(core_->lock);
  return core_->running;
}

std::size_t TInventoryTcpServer::ConnectionLimit() const {
  std::lock_guard<std::mutex> guard(core_->lock);
  return core_->active ? core_->Limit() : 0;
}

}  // namespace tallyvane
