#include "core/tcp_server/tcp_server.h"

#include <netinet/in.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <fcntl.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <linux/sockios.h>
#include <unistd.h>

#include <asio.hpp>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <system_error>
#include <thread>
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

// One loop per core, at least two, as many as nginx runs workers. Each loop thread has its
// own event loop and connections, so a fetch never waits for another thread or hands work
// to one: measured against nginx, one loop shared by a pool of threads spent its time
// handing work between them. The loops that accept watch the one listening socket, so a
// loop with nothing to do takes the next client; one listening socket per loop
// (SO_REUSEPORT) left clients queued behind busy loops while others idled, and served 16
// clients some 20 % slower. A new client wakes every idle loop that watches the socket,
// though, so only AcceptingLoops watch it while the server is quiet: with every loop of 8
// watching, a lone client cost twice the processor time of nginx's fetch. A loop that
// accepts while it serves others already calls one more loop in (see Recruit), and a loop
// so called leaves again after a second without a client.
std::size_t LoopCount() { return std::max(2u, std::thread::hardware_concurrency()); }
constexpr std::size_t AcceptingLoops = 2;
// Connections a loop serves already when it accepts another and calls one more loop in.
constexpr std::size_t BusyLoop = 2;
// How long a loop called in stays without a client before it leaves the accepting.
constexpr std::chrono::seconds IdleLoopLeaves{1};

// Bytes of a document a connection sends before the other connections of its loop take
// their turn. Measured with 5 MB documents and 16 or 64 clients, sending whatever the
// socket takes at once (up to some 4 MB on loopback) served about a fifth fewer fetches.
constexpr std::size_t SendPerTurn = 1024 * 1024;
// The answer record shares the document's first segment (MSG_MORE) only when the document
// goes in one turn: that spares a client of a small document a segment and a wake-up. A
// larger document follows its record in a segment of its own, as a web server sends its
// header: measured with 5 MB documents and 16 clients, the shared segment cost the clients
// about a quarter more processor time and reads per fetch (each read found less of the
// document waiting) and served some 15 % fewer fetches. With 1 client the shared segment
// was a little faster, for large documents too, but far less than that.
constexpr std::size_t SharedSegmentDocument = SendPerTurn;

// How long a loop keeps today's document open (ServedTodayBackupFile) after its last fetch.
// A loop that fetches looks at the path again itself; one that has gone quiet lets go of
// the document, so that no loop holds a version a save replaced (or a document someone
// removed) for longer than this. A busy loop keeps it, and a fetch after a quiet spell
// costs one open.
constexpr std::chrono::seconds KeptDocumentIdle{2};

// How often a loop looks at its connections' deadlines and at what their clients still
// have to take: a fifth of the time-out, within 10 to 250 ms.
std::chrono::milliseconds SweepPeriod(int timeout) {
  return std::clamp(std::chrono::milliseconds(timeout / 5), std::chrono::milliseconds(10),
                    std::chrono::milliseconds(250));
}

std::string ErrorText(int error) { return std::error_code(error, std::generic_category()).message(); }

// sendfile has no MSG_NOSIGNAL: a client gone in the middle of a transfer raises SIGPIPE
// on the sending thread, which would end the program. The loop threads block it, and a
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

// Bytes handed to the system for the client and not yet acknowledged by it; 0 when the
// socket cannot tell.
int UnacknowledgedBytes(int fd) {
  int queued = 0;
  return ::ioctl(fd, SIOCOUTQ, &queued) == 0 ? queued : 0;
}

// Where the server writes a line: the daily log itself (network errors, both programs)
// or the owner's ConnectionLog (the service's texts of each request's steps).
enum class LineSink { Log = 0, Connection = 1 };
int LineTag(LineSink sink, int level) { return static_cast<int>(sink) * 16 + (level & 15); }

}  // namespace

bool ListensOnIpv4Instead(const std::error_code& error) {
  // Asio reports the system's numbers in a category of its own, which does not map them
  // onto std::errc: the number is what tells.
  const std::error_category& category = error.category();
  const bool systemNumber = category == asio::error::get_system_category() || category == std::system_category() ||
                            category == std::generic_category();
  return systemNumber && (error.value() == EAFNOSUPPORT || error.value() == EADDRNOTAVAIL);
}

class TInventoryTcpServer::Core {
 public:
  explicit Core(TInventoryServerHooks hooks) : hooks(std::move(hooks)) {}

  class Connection;
  class Loop;

  void Activate();
  void Deactivate();
  void WaitForEveryConnection();
  // Writes the counts of every suppressed line now.
  void FlushLog();
  void StopLoops();

  // Any thread. Writes a line through the repeated-line limiter, unless too many
  // identical ones came lately; true when it was written.
  bool Log(const std::string& line, int level, LineSink sink);
  bool LogNetworkError(const std::string& line) { return Log(line, LogLevelError, LineSink::Log); }

  // A loop's accept: takes a place for one more connection, or pauses that loop's
  // accepting (false) while the server serves as many as it may.
  bool Reserve(Loop& loop);
  // The place taken for an accept that gave no connection, or of a connection that ended.
  void Release();
  // Lets the loops whose accepting paused try again (any thread).
  void ResumeAccepting();
  // A busy loop accepted: one more loop watches the listening socket (any loop thread).
  void Recruit();
  void SetLimit();  // under `lock`: limit_ from maxConnections and budget

  const TInventoryServerHooks hooks;

  mutable std::mutex lock;
  std::condition_variable connectionEnded;
  int port = DefaultPortNumber;
  std::atomic<int> terminateWaitTime{SettingsDefaults.ConnectionTimeout};
  // The peers answered, read by the loops at each accepted connection. Under a lock of its
  // own rather than std::atomic<std::shared_ptr>: the one of GCC 12's library leaves its
  // lock after a load with a relaxed order, so a store that follows may overwrite the
  // pointer before the load's read of it is done (the thread sanitizer reports it).
  std::shared_ptr<const TPeerFilter> PeerFilter() const {
    std::lock_guard<std::mutex> guard(peerFilterLock_);
    return peerFilter_;
  }
  void SetPeerFilter(std::shared_ptr<const TPeerFilter> filter) {
    std::lock_guard<std::mutex> guard(peerFilterLock_);
    peerFilter_.swap(filter);  // the old filter is released after the lock
  }
  // The cut-off of a connection: the terminate wait time held between 5 and 60 seconds.
  int CutOff() const { return ConnectionCutOff(terminateWaitTime.load()); }
  std::size_t maxConnections = DefaultMaxConnections;
  std::string bindAddress;  // empty: DualStackBindAddress, Ipv4BindAddress without IPv6
  bool active = false;
  int boundPort = 0;
  // Connections the descriptors free at activation allow.
  std::size_t budget = 0;
  // Connections served now, and how many may be at once.
  std::atomic<std::size_t> running{0};
  std::atomic<std::size_t> limit{1};
  // Loops whose accepting waits for a connection to end.
  std::atomic<std::size_t> pausedLoops{0};
  // The error that paused accepting (0: none), whichever loop met it; its text is made
  // once any loop accepts again, since even that may need a descriptor.
  std::atomic<int> acceptFailure{0};
  // Set while the server stops: an ending connection tells Deactivate.
  std::atomic<bool> stopping{false};
  // Loops, and how many of them accept (or have been called in to).
  std::atomic<std::size_t> loopTotal{0};
  std::atomic<std::size_t> acceptingCount{0};
  // The server's own descriptor of the listening socket while it is active, from which a
  // loop called in takes its own (under `lock`).
  files::FileDescriptor listener;
  asio::ip::tcp listenerProtocol = asio::ip::tcp::v4();
  // Loops that have closed their listening descriptor since the server began to stop.
  std::size_t loopsStopped = 0;  // under `lock`

 private:
  void ArmLogFlush();
  void WriteLines(const std::vector<TRepeatedLineLimiter::TLine>& lines);

  mutable std::mutex peerFilterLock_;
  std::shared_ptr<const TPeerFilter> peerFilter_ = std::make_shared<const TPeerFilter>();

  // Main thread only (Activate, Deactivate, destructor).
  std::vector<std::unique_ptr<Loop>> loops_;

  std::mutex logLock_;
  TRepeatedLineLimiter limiter_;
  bool flushArmed_ = false;
};

// One thread with its own event loop, listening socket and connections. Everything in it
// runs on its thread, so nothing in it needs a lock.
class TInventoryTcpServer::Core::Loop {
 public:
  Loop(Core& core, std::size_t index) : core(core), index(index) {}

  void Start() {
    work_.emplace(asio::make_work_guard(io));
    thread_ = std::thread([this] { Run(); });
  }
  // Lets the loop end once its work is done, and waits for it.
  void Join() {
    work_.reset();
    if (thread_.joinable()) thread_.join();
  }

  // Main thread, before Start: the listening socket on `endpoint`. Throws
  // std::system_error (the port is in use, ...).
  void Listen(const asio::ip::tcp::endpoint& endpoint) {
    acceptor_.open(endpoint.protocol());
    acceptor_.set_option(asio::socket_base::reuse_address(true));
    // IPv4 peers too, whatever net.ipv6.bindv6only says.
    if (endpoint.protocol() == asio::ip::tcp::v6()) acceptor_.set_option(asio::ip::v6_only(false));
    acceptor_.bind(endpoint);
    acceptor_.listen(ListenBacklog);
    // The loop accepts until nothing is left, which must not block it.
    acceptor_.non_blocking(true);
    protocol_ = endpoint.protocol();
  }
  // The listening socket, through a descriptor of its own (a dup of `listener`) in this
  // loop's event set. Main thread before Start, or the loop's own thread.
  void Share(int listener, const asio::ip::tcp& protocol) {
    const int fd = ::fcntl(listener, F_DUPFD_CLOEXEC, 0);
    if (fd < 0) throw std::system_error(errno, std::generic_category(), "dup");
    acceptor_.assign(protocol, fd);
    protocol_ = protocol;
  }
  int ListeningDescriptor() { return acceptor_.native_handle(); }
  const asio::ip::tcp& Protocol() const { return protocol_; }
  int ListeningPort() const { return acceptor_.local_endpoint().port(); }
  void CloseListening() {
    std::error_code ignored;
    acceptor_.close(ignored);
  }

  // Loop thread.
  void StartAccepting() {
    listening_ = true;
    lastClient_ = Clock::now();
    AcceptReady();
    if (index >= AcceptingLoops) ArmLeave();
  }
  // Called in by a busy loop: watches the listening socket too.
  void JoinAccepting();
  void StopCountingAsAccepting() {
    if (accepting.exchange(false)) core.acceptingCount.fetch_sub(1, std::memory_order_relaxed);
  }
  void AcceptReady();
  void StopAccepting();
  // A connection ended somewhere: a paused accepting tries again.
  void Resume() {
    if (!acceptPaused_) return;
    Unpause();
    AcceptReady();
  }
  // Counts this loop's accepting as paused until a connection ends.
  void Pause() {
    acceptPaused_ = true;
    core.pausedLoops.fetch_add(1);
  }
  void Unpause() {
    acceptPaused_ = false;
    core.pausedLoops.fetch_sub(1);
  }
  void StopConnections();
  void Forget(Connection& connection);
  void ArmSweep();
  // A connection of this loop took today's document, which the loop's thread keeps.
  void DocumentTaken();

  Core& core;
  const std::size_t index;
  asio::io_context io{1};
  // The first loop's timer that writes the counts of suppressed lines.
  asio::steady_timer logFlush{io};
  // Set while the loop watches the listening socket, or has been called in to.
  std::atomic<bool> accepting{false};

 private:
  void Run();
  void Sweep();
  void WaitAcceptable();
  void StartConnection(int fd);
  void ArmLeave();
  void ArmDocumentRelease(Clock::time_point at);

  asio::ip::tcp::acceptor acceptor_{io};
  asio::ip::tcp protocol_ = asio::ip::tcp::v4();
  asio::steady_timer acceptRetry_{io};
  asio::steady_timer sweep_{io};
  asio::steady_timer leave_{io};
  // Lets go of the kept document once KeptDocumentIdle has passed without a fetch.
  asio::steady_timer documentRelease_{io};
  Clock::time_point lastDocument_{};
  bool documentReleaseArmed_ = false;
  Clock::time_point lastClient_{};
  std::optional<asio::executor_work_guard<asio::io_context::executor_type>> work_;
  std::thread thread_;
  std::vector<std::shared_ptr<Connection>> connections_;
  bool listening_ = false;
  bool acceptWaiting_ = false;  // an accept's wait or its retry is under way
  bool acceptPaused_ = false;
  bool sweepArmed_ = false;
  std::chrono::milliseconds retryDelay_ = AcceptRetryFirst;
};

// One accepted client. Every handler runs on its loop's thread, one at a time.
class TInventoryTcpServer::Core::Connection : public std::enable_shared_from_this<Connection> {
 public:
  Connection(Loop& loop, asio::ip::tcp::socket socket, int timeout)
      : loop_(loop), socket_(std::move(socket)), timeout_(timeout) {}

  void Begin() {
    Guarded([&] {
      deadline_ = Clock::now() + std::chrono::milliseconds(timeout_);
      ReadMore();
    });
  }
  // The server stops.
  void Stop() {
    Guarded([&] { OnStop(); });
  }
  // The loop's look at the time and at what the client still has to take.
  void Sweep(Clock::time_point now) {
    Guarded([&] {
      if (phase_ == Phase::Delivering) {
        CheckDelivery();
      } else if (writeWaiting_) {
        CheckAcknowledged();
      }
      if (phase_ != Phase::Ended && now >= deadline_) OnTimeout();
    });
  }

  std::size_t slot = 0;  // the place in its loop's list

 private:
  // Line: reading the request. Record, Document: sending. Delivering: everything is
  // handed to the system (the sending side shut), and the client has not acknowledged all
  // of it yet. Closing: the client has it all; waiting for its close.
  enum class Phase { Line, Record, Document, Delivering, Closing, Ended };

  // A handler that throws ends its connection with a reset and a log line; the loop and
  // the other connections go on.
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
      loop_.core.LogNetworkError(WithDescription(ErrTcpServerSend, reason));
    } catch (...) {
    }
    Close(/*reset=*/true);
  }

  int Fd() { return socket_.native_handle(); }

  std::string StalledSend() const { return "No progress sending within " + std::to_string(timeout_) + " ms."; }

  // The client stopped taking the answer: cut it with a reset.
  void CutStalledTransfer() {
    if (phase_ == Phase::Document || documentHandedOver_) {
      loop_.core.LogNetworkError(WithDescription(ErrTcpServerSend, StalledSend()));
      Report(MsgSendFailed, LogLevelError);
      Close(true);
    } else {
      Fail(StalledSend(), true);
    }
  }

  void OnTimeout() {
    switch (phase_) {
      case Phase::Line:
        Fail("No request line within " + std::to_string(timeout_) + " ms.", false);
        return;
      case Phase::Record:
        Fail(StalledSend(), true);
        return;
      case Phase::Document:
      case Phase::Delivering:
        CutStalledTransfer();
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
      case Phase::Delivering:
        CheckDelivery();
        if (phase_ != Phase::Delivering) {
          OnStop();
          return;
        }
        [[fallthrough]];
      case Phase::Document:
        if (phase_ == Phase::Document || documentHandedOver_) Report(MsgSendFailed, LogLevelError);
        Close(true);
        return;
      case Phase::Closing:
        // The client has the whole answer: let the system end the connection.
        Close(false);
        return;
      case Phase::Ended:
        return;
    }
  }

  // Reads with asio's own receive: it tries at once when the socket may hold bytes and
  // otherwise waits without re-arming the descriptor in the event set, which a plain wait
  // for readiness does each time.
  void ReadMore() {
    socket_.async_read_some(asio::buffer(chunk_), [self = shared_from_this()](const std::error_code& ec,
                                                                            std::size_t n) {
      if (self->phase_ == Phase::Ended) return;
      self->Guarded([&] { self->OnBytes(ec, n); });
    });
  }

  void OnBytes(const std::error_code& ec, std::size_t n) {
    if (ec) {
      if (phase_ == Phase::Line) {
        Fail(ec == asio::error::eof ? std::string("Connection closed gracefully.") : ec.message(), false);
      } else if (phase_ == Phase::Delivering || phase_ == Phase::Closing) {
        PeerDone(ec != asio::error::eof);
      }
      return;
    }
    if (phase_ == Phase::Line) {
      if (FeedLine(n)) return;
    }
    // Later bytes (beyond the line, or after the answer) are read and dropped, so that they
    // cannot turn the close into a reset that would cut off the end of the answer.
    if (phase_ == Phase::Line || phase_ == Phase::Delivering || phase_ == Phase::Closing) ReadMore();
  }

  // Bytes of the request line; true when the connection went on to another phase.
  bool FeedLine(std::size_t n) {
    switch (reader_.Feed(std::string_view(chunk_.data(), n))) {
      case TRequestLineReader::State::NeedMore:
        return false;
      case TRequestLineReader::State::TooLong:
        Fail("Max line length of " + std::to_string(MaxRequestLineLength) + " exceeded.", false);
        return true;
      case TRequestLineReader::State::Complete:
        Answer(ParseRequestLine(reader_.Line()));
        return true;
    }
    return true;
  }

  void Answer(const TInventoryRequest& request) {
    if (request.Kind == TInventoryRequestKind::None) {
      EndSending();
      return;
    }
    kind_ = request.Kind;
    record_ = BuildAnswerRecord(request.Command, SharedSettings.HostIP(), AnswerStatusSuccess);
    // The document is taken before its record goes, whose sending depends on its size.
    if (kind_ == TInventoryRequestKind::Fetch) OpenDocument();
    phase_ = Phase::Record;
    Progress();
    Pump();
  }

  void Progress() { deadline_ = Clock::now() + std::chrono::milliseconds(timeout_); }

  // Sends what the current step still has to send, as far as the socket takes it now;
  // then waits until it can take more.
  void Pump() {
    const int fd = Fd();
    while (phase_ == Phase::Record) {
      if (recordSent_ == record_.size()) {
        AfterRecord();
        break;
      }
      // A small document follows at once: let the record share its first segment.
      const int more =
          document_ && static_cast<std::size_t>(documentSize_) <= SharedSegmentDocument ? MSG_MORE : 0;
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
    std::size_t turn = 0;
    while (phase_ == Phase::Document) {
      if (documentSent_ == documentSize_) {
        CloseDocument();
        documentHandedOver_ = true;
        EndSending();
        return;
      }
      if (turn >= SendPerTurn) {
        // A large document does not hold the loop: its other connections go on first.
        asio::post(socket_.get_executor(), [self = shared_from_this()] {
          if (self->phase_ != Phase::Document) return;
          self->Guarded([&] { self->Pump(); });
        });
        return;
      }
      const ssize_t n = ::sendfile(fd, document_->File.Get(), &documentSent_,
                                   std::min(SendPerTurn, static_cast<std::size_t>(documentSize_ - documentSent_)));
      if (n > 0) {
        turn += static_cast<std::size_t>(n);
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

  // Waits until the socket takes more. Meanwhile the sweep looks at what the client
  // acknowledges (CheckAcknowledged): on a slow link a full socket buffer may take longer
  // than the cut-off to drain while the client takes every byte it is sent.
  void WaitWritable() {
    writeWaiting_ = true;
    lastQueued_ = -1;  // bytes were handed over since the last look
    socket_.async_wait(asio::socket_base::wait_write, [self = shared_from_this()](const std::error_code& ec) {
      self->writeWaiting_ = false;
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
    if (!document_) {
      Report(MsgSendFailed, LogLevelError);
      EndSending();
      return;
    }
    phase_ = Phase::Document;
  }

  // Today's document as it is now; none when there is none to serve.
  void OpenDocument() {
    document_ = ServedTodayBackupFile();
    if (document_) loop_.DocumentTaken();
    documentSent_ = 0;
    documentSize_ = document_ ? document_->Size : 0;
  }

  void CloseDocument() { document_.reset(); }

  void Refresh() {
    Report(MsgReceivingRef, LogLevelInfo);
    const auto& hooks = loop_.core.hooks;
    if (hooks.PostToMainThread && hooks.RefreshRequest) {
      hooks.PostToMainThread([refresh = hooks.RefreshRequest] { refresh(); });
    }
    Report(MsgRefreshed, LogLevelInfo);
    EndSending();
  }

  void Report(const std::string& text, int serviceLevel) {
    const auto& hooks = loop_.core.hooks;
    if (hooks.ConnectionLog) loop_.core.Log(text, serviceLevel, LineSink::Connection);
    PostStatusText(text);
  }

  void PostStatusText(const std::string& text) {
    const auto& hooks = loop_.core.hooks;
    if (hooks.PostToMainThread && hooks.StatusText) {
      hooks.PostToMainThread([show = hooks.StatusText, text] { show(text); });
    }
  }

  void Fail(const std::string& reason, bool reset) {
    // A line left out of the log is left off the status bar too: a flood of failing
    // clients must not flood the owner's main thread either.
    if (loop_.core.LogNetworkError(WithDescription(ErrTcpServerSend, reason))) PostStatusText(ErrTcpServerSend);
    Close(reset);
  }

  // The answer is wholly handed to the system: the sending side is shut (the client sees
  // the end after the last byte), and the connection stays until the client has
  // acknowledged every byte. A client that stops taking them is cut once nothing moved
  // for the time-out, so a document that fits in the sockets' buffers cannot be left to
  // the system to deliver (or to hold) for a client that never reads.
  void EndSending() {
    CloseDocument();
    phase_ = Phase::Delivering;
    lastQueued_ = -1;
    Progress();
    std::error_code error;
    socket_.shutdown(asio::socket_base::shutdown_send, error);
    if (error) {
      PeerDone(true);
      return;
    }
    if (!peerClosed_) ReadMore();
  }

  // Delivering: how much the client still has to acknowledge.
  void CheckDelivery() {
    const int queued = UnacknowledgedBytes(Fd());
    if (queued == 0) {
      Delivered();
    } else if (AcknowledgedSinceLastLook(queued)) {
      Progress();
    }
  }

  // Waiting for the socket to take more of the answer: what the client acknowledged since
  // the last look is progress too. A client that stops reading acknowledges nothing more
  // once its window is full, and is cut after the cut-off as before.
  void CheckAcknowledged() {
    if (AcknowledgedSinceLastLook(UnacknowledgedBytes(Fd()))) Progress();
  }

  // True when the bytes still unacknowledged (`queued`) are fewer than at the last look,
  // with no bytes handed over in between; the first look only takes the measure.
  bool AcknowledgedSinceLastLook(int queued) {
    const bool fewer = lastQueued_ >= 0 && queued < lastQueued_;
    lastQueued_ = queued;
    return fewer;
  }

  // The client has acknowledged the whole answer.
  void Delivered() {
    if (documentHandedOver_ && phase_ == Phase::Delivering) Report(MsgSentData, LogLevelInfo);
    if (peerClosed_) {
      Close(false);
      return;
    }
    // Its close is awaited (the read under way), up to the time-out.
    phase_ = Phase::Closing;
    Progress();
  }

  // The client ended its side of the connection after its request: a close, or a reset
  // (`reset`, also for any other error). A reset ends the connection in the system: the
  // client has taken the answer as far as it wanted it. A client that ended only its
  // sending side may still be reading: the loop's sweep then looks at what it still has
  // to take.
  void PeerDone(bool reset) {
    peerClosed_ = true;
    if (phase_ == Phase::Closing || reset || UnacknowledgedBytes(Fd()) == 0) Delivered();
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
    loop_.Forget(*this);
  }

  Loop& loop_;
  asio::ip::tcp::socket socket_;
  const int timeout_;
  Clock::time_point deadline_;
  Phase phase_ = Phase::Line;
  bool peerClosed_ = false;
  // The whole document is handed to the system; its delivery decides the outcome.
  bool documentHandedOver_ = false;
  // Set while the connection waits for the socket to take more of the answer.
  bool writeWaiting_ = false;
  // What the client had still to acknowledge at the sweep's last look; -1: not looked at
  // since bytes were last handed over.
  int lastQueued_ = -1;
  std::array<char, 2048> chunk_{};
  TRequestLineReader reader_;
  TInventoryRequestKind kind_ = TInventoryRequestKind::None;
  std::string record_;
  std::size_t recordSent_ = 0;
  std::shared_ptr<const TServedDocument> document_;  // today's document while it is sent
  off_t documentSize_ = 0;
  off_t documentSent_ = 0;
};

// ---- Loop

void TInventoryTcpServer::Core::Loop::Run() {
  // Nothing may end a loop thread but the end of its work: an exception that escapes a
  // handler is logged and the thread serves on.
  BlockBrokenPipe();
  for (;;) {
    try {
      io.run();
      return;
    } catch (const std::exception& e) {
      core.LogNetworkError(WithDescription(ErrTcpServerSend, e.what()));
    } catch (...) {
      core.LogNetworkError(WithDescription(ErrTcpServerSend, "unknown error"));
    }
  }
}

void TInventoryTcpServer::Core::Loop::AcceptReady() {
  if (!listening_ || acceptWaiting_ || acceptPaused_) return;
  for (;;) {
    if (!core.Reserve(*this)) return;  // paused until a connection ends
    const int fd = ::accept4(acceptor_.native_handle(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd >= 0) {
      retryDelay_ = AcceptRetryFirst;
      if (const int failure = core.acceptFailure.exchange(0); failure != 0) {
        core.LogNetworkError(WithDescription(ErrTcpServerSend, "Accepting paused: " + ErrorText(failure)));
      }
      lastClient_ = Clock::now();
      if (connections_.size() >= BusyLoop) core.Recruit();
      StartConnection(fd);
      // The wait reports at once when more clients are waiting, and costs no accept that
      // finds none.
      WaitAcceptable();
      return;
    }
    const int error = errno;
    core.Release();
    switch (error) {
      case EINTR:
      case ECONNABORTED:
      case EPROTO:
        continue;  // that client is gone; the next one may be there
      case EAGAIN:
#if EWOULDBLOCK != EAGAIN
      case EWOULDBLOCK:
#endif
        WaitAcceptable();
        return;
      default:
        // Out of descriptors, buffers or memory: wait and try again rather than spin on
        // the same error. No line now: the log may need the very descriptor that is
        // missing.
        int none = 0;
        core.acceptFailure.compare_exchange_strong(none, error);
        acceptRetry_.expires_after(retryDelay_);
        retryDelay_ = std::min(retryDelay_ * 2, AcceptRetryLongest);
        acceptWaiting_ = true;
        acceptRetry_.async_wait([this](const std::error_code& ec) {
          acceptWaiting_ = false;
          if (!ec) AcceptReady();
        });
        return;
    }
  }
}

// A wait for readiness makes the event set look at the listening socket again, so clients
// already waiting are reported too.
void TInventoryTcpServer::Core::Loop::WaitAcceptable() {
  acceptWaiting_ = true;
  acceptor_.async_wait(asio::socket_base::wait_read, [this](const std::error_code& ec) {
    acceptWaiting_ = false;
    if (!ec) AcceptReady();
  });
}

void TInventoryTcpServer::Core::Loop::StopAccepting() {
  listening_ = false;
  if (acceptPaused_) Unpause();
  acceptRetry_.cancel();
  leave_.cancel();
  logFlush.cancel();
  // The connections still sending hold the document themselves.
  documentRelease_.cancel();
  documentReleaseArmed_ = false;
  ReleaseServedTodayBackupFile();
  CloseListening();
  StopCountingAsAccepting();
}

void TInventoryTcpServer::Core::Loop::JoinAccepting() {
  {
    // The server's own descriptor of the listening socket stays open while it is active.
    std::lock_guard<std::mutex> guard(core.lock);
    if (!core.active || !core.listener.IsOpen()) {
      StopCountingAsAccepting();
      return;
    }
    try {
      Share(core.listener.Get(), core.listenerProtocol);
    } catch (const std::exception&) {
      // No descriptor for it now: the loops that accept already go on alone.
      StopCountingAsAccepting();
      return;
    }
  }
  StartAccepting();
}

// A loop called in leaves the accepting once it has had no client for IdleLoopLeaves, so
// a quiet server wakes only AcceptingLoops for a new client.
void TInventoryTcpServer::Core::Loop::ArmLeave() {
  leave_.expires_after(IdleLoopLeaves);
  leave_.async_wait([this](const std::error_code& ec) {
    if (ec || !listening_) return;
    if (!connections_.empty() || Clock::now() - lastClient_ < IdleLoopLeaves || acceptPaused_) {
      ArmLeave();
      return;
    }
    listening_ = false;
    acceptRetry_.cancel();
    CloseListening();
    StopCountingAsAccepting();
  });
}

void TInventoryTcpServer::Core::Loop::DocumentTaken() {
  lastDocument_ = Clock::now();
  if (documentReleaseArmed_) return;
  documentReleaseArmed_ = true;
  ArmDocumentRelease(lastDocument_ + KeptDocumentIdle);
}

// One timer for the loop, not one per fetch: when it ends it looks at the last fetch, and
// waits again until that is KeptDocumentIdle old.
void TInventoryTcpServer::Core::Loop::ArmDocumentRelease(Clock::time_point at) {
  documentRelease_.expires_at(at);
  documentRelease_.async_wait([this](const std::error_code& ec) {
    if (ec) return;  // cancelled by StopAccepting
    const Clock::time_point due = lastDocument_ + KeptDocumentIdle;
    if (Clock::now() < due) {
      ArmDocumentRelease(due);
      return;
    }
    documentReleaseArmed_ = false;
    ReleaseServedTodayBackupFile();
  });
}

void TInventoryTcpServer::Core::Loop::StartConnection(int fd) {
  asio::ip::tcp::socket socket(io);
  std::error_code error;
  socket.assign(protocol_, fd, error);
  if (error) {
    ::close(fd);
    core.Release();
    core.LogNetworkError(WithDescription(ErrTcpServerSend, error.message()));
    return;
  }
  const std::shared_ptr<const TPeerFilter> filter = core.PeerFilter();
  if (!filter->AllowsEveryPeer()) {
    const auto peer = socket.remote_endpoint(error);
    if (error || !filter->Allows(peer.data())) {
      const bool refused = !error;  // else the peer is already gone
      // Closed without a byte of answer, and with a reset, so that a refused peer leaves
      // nothing behind in the kernel either.
      socket.set_option(asio::socket_base::linger(true, 0), error);
      socket.close(error);
      core.Release();
      if (refused) core.LogNetworkError(PeerRefusedText);
      return;
    }
  }
  auto connection = std::make_shared<Connection>(*this, std::move(socket), core.CutOff());
  connection->slot = connections_.size();
  connections_.push_back(connection);
  ArmSweep();
  connection->Begin();
}

void TInventoryTcpServer::Core::Loop::Forget(Connection& connection) {
  const std::size_t slot = connection.slot;
  if (slot >= connections_.size() || connections_[slot].get() != &connection) return;
  // The list holds the connection; the handler that closed it holds it too until it returns.
  std::shared_ptr<Connection> keep = std::move(connections_[slot]);
  if (slot + 1 != connections_.size()) {
    connections_[slot] = std::move(connections_.back());
    connections_[slot]->slot = slot;
  }
  connections_.pop_back();
  core.Release();
}

void TInventoryTcpServer::Core::Loop::StopConnections() {
  // Stopping a connection takes it off the list.
  const std::vector<std::shared_ptr<Connection>> all = connections_;
  for (const auto& connection : all) connection->Stop();
}

void TInventoryTcpServer::Core::Loop::ArmSweep() {
  if (sweepArmed_) return;
  sweepArmed_ = true;
  sweep_.expires_after(SweepPeriod(core.CutOff()));
  sweep_.async_wait([this](const std::error_code& ec) {
    sweepArmed_ = false;
    if (!ec) Sweep();
  });
}

void TInventoryTcpServer::Core::Loop::Sweep() {
  const auto now = Clock::now();
  const std::vector<std::shared_ptr<Connection>> all = connections_;
  for (const auto& connection : all) connection->Sweep(now);
  if (!connections_.empty()) ArmSweep();
}

// ---- Core

bool TInventoryTcpServer::Core::Reserve(Loop& loop) {
  for (;;) {
    std::size_t now = running.load();
    while (now < limit.load()) {
      if (running.compare_exchange_weak(now, now + 1)) return true;
    }
    // At the limit: counted as paused first, then looked at again, so that a connection
    // ending meanwhile either sees this loop paused (and resumes it) or leaves the room
    // seen here.
    loop.Pause();
    if (running.load() >= limit.load()) return false;
    loop.Unpause();
  }
}

void TInventoryTcpServer::Core::Release() {
  running.fetch_sub(1);
  if (pausedLoops.load() > 0) ResumeAccepting();
  if (stopping.load()) {
    std::lock_guard<std::mutex> guard(lock);
    connectionEnded.notify_all();
  }
}

void TInventoryTcpServer::Core::ResumeAccepting() {
  std::lock_guard<std::mutex> guard(lock);
  for (const auto& loop : loops_) {
    asio::post(loop->io, [loop = loop.get()] { loop->Resume(); });
  }
}

void TInventoryTcpServer::Core::Recruit() {
  // Under load every accept of a busy loop asks: once every loop accepts, without the lock.
  if (acceptingCount.load(std::memory_order_relaxed) >= loopTotal.load(std::memory_order_relaxed)) return;
  std::lock_guard<std::mutex> guard(lock);
  for (const auto& loop : loops_) {
    bool idle = false;
    if (loop->accepting.compare_exchange_strong(idle, true)) {
      acceptingCount.fetch_add(1, std::memory_order_relaxed);
      asio::post(loop->io, [loop = loop.get()] { loop->JoinAccepting(); });
      return;
    }
  }
}

void TInventoryTcpServer::Core::SetLimit() {
  limit.store(std::max<std::size_t>(1, std::min(maxConnections, budget)));
}

void TInventoryTcpServer::Core::StopLoops() {
  std::vector<std::unique_ptr<Loop>> loops;
  {
    std::lock_guard<std::mutex> guard(lock);
    loops.swap(loops_);
  }
  for (auto& loop : loops) loop->Join();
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
  // Connections a deactivation left behind end first (they were reset).
  WaitForEveryConnection();
  StopLoops();

  const std::size_t count = LoopCount();
  std::vector<std::unique_ptr<Loop>> loops;
  files::FileDescriptor listenerFd;
  std::size_t accepting = 0;
  int bound = 0;
  std::string ipv4Only;  // why the server listens on IPv4 alone; empty: it does not
  try {
    const auto portNumber = static_cast<unsigned short>(wantedPort);
    for (std::size_t i = 0; i < count; ++i) {
      loops.push_back(std::make_unique<Loop>(*this, i));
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
      } else if (i < AcceptingLoops) {
        loops.back()->Share(loops.front()->ListeningDescriptor(), loops.front()->Protocol());
      }
      loops.back()->accepting = i < AcceptingLoops;
      if (i < AcceptingLoops) ++accepting;
    }
    listenerFd.Reset(::fcntl(loops.front()->ListeningDescriptor(), F_DUPFD_CLOEXEC, 0));
    if (!listenerFd.IsOpen()) throw std::system_error(errno, std::generic_category(), "dup");
  } catch (const std::exception& e) {
    for (auto& loop : loops) loop->CloseListening();
    throw std::runtime_error(e.what());
  }
  // One descriptor per connection, beside each loop's listening descriptor and kept document.
  const std::size_t free = FreeDescriptors();
  const std::size_t kept = DescriptorsReserved + 2 * count;
  {
    std::lock_guard<std::mutex> guard(lock);
    active = true;
    boundPort = bound;
    budget = free > kept ? free - kept : 1;
    SetLimit();
    stopping = false;
    listener = std::move(listenerFd);
    listenerProtocol = loops.front()->Protocol();
    loopTotal = count;
    acceptingCount = accepting;
    loops_ = std::move(loops);
    for (auto& loop : loops_) {
      loop->Start();
      if (loop->index < AcceptingLoops) asio::post(loop->io, [loop = loop.get()] { loop->StartAccepting(); });
    }
  }
  if (!ipv4Only.empty()) {
    Log("The inventory server listens on IPv4 only: this machine has no IPv6 (" + ipv4Only + ").", LogLevelInfo,
        LineSink::Log);
  }
}

void TInventoryTcpServer::Core::Deactivate() {
  int wait = 0;
  std::size_t loopCount = 0;
  {
    std::lock_guard<std::mutex> guard(lock);
    if (!active) return;
    active = false;
    boundPort = 0;
    wait = terminateWaitTime.load();
    stopping = true;
    loopsStopped = 0;
    loopCount = loops_.size();
    for (auto& loop : loops_) {
      asio::post(loop->io, [this, loop = loop.get()] {
        loop->StopAccepting();
        {
          // The port is free once every loop has let go of the listening socket.
          std::lock_guard<std::mutex> stopped(lock);
          ++loopsStopped;
        }
        connectionEnded.notify_all();
        loop->StopConnections();
      });
    }
  }
  const auto deadline = Clock::now() + std::chrono::milliseconds(wait);
  bool allEnded = false;
  std::size_t stillRunning = 0;
  {
    std::unique_lock<std::mutex> guard(lock);
    allEnded = connectionEnded.wait_until(
        guard, deadline, [&] { return running.load() == 0 && loopsStopped == loopCount; });
    stillRunning = running.load();
    // No loop takes another descriptor of the listening socket now: the port is free once
    // the loops have closed theirs.
    listener.Reset();
  }
  FlushLog();
  if (!allEnded) {
    throw std::runtime_error("Terminate wait time exceeded: " + std::to_string(stillRunning) +
                             " connection(s) still running.");
  }
  StopLoops();
}

void TInventoryTcpServer::Core::WaitForEveryConnection() {
  std::unique_lock<std::mutex> guard(lock);
  stopping = true;
  connectionEnded.wait(guard, [this] { return running.load() == 0; });
}

void TInventoryTcpServer::Core::FlushLog() {
  std::lock_guard<std::mutex> guard(logLock_);
  WriteLines(limiter_.FlushTagged(/*everything=*/true));
  flushArmed_ = false;
}

void TInventoryTcpServer::Core::WriteLines(const std::vector<TRepeatedLineLimiter::TLine>& lines) {
  for (const auto& line : lines) {
    const int level = line.Tag & 15;
    if (line.Tag / 16 == static_cast<int>(LineSink::Connection) && hooks.ConnectionLog) {
      hooks.ConnectionLog(line.Text, level);
    } else {
      WriteLog(line.Text, level);
    }
  }
}

bool TInventoryTcpServer::Core::Log(const std::string& line, int level, LineSink sink) {
  bool arm = false;
  bool written = false;
  {
    // Written under the lock, so that a count never comes before the lines it follows.
    std::lock_guard<std::mutex> guard(logLock_);
    const std::vector<TRepeatedLineLimiter::TLine> lines = limiter_.Offer(line, LineTag(sink, level));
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
void TInventoryTcpServer::Core::ArmLogFlush() {
  std::lock_guard<std::mutex> guard(lock);
  if (!active || loops_.empty()) {
    // Deactivation writes what is left.
    std::lock_guard<std::mutex> logGuard(logLock_);
    flushArmed_ = false;
    return;
  }
  Loop& loop = *loops_.front();
  asio::post(loop.io, [this, &loop] {
    loop.logFlush.expires_after(TRepeatedLineLimiter::DefaultWindow);
    loop.logFlush.async_wait([this](const std::error_code& ec) {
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

TInventoryTcpServer::TInventoryTcpServer(TInventoryServerHooks hooks)
    : core_(std::make_shared<Core>(std::move(hooks))) {}

TInventoryTcpServer::~TInventoryTcpServer() {
  try {
    Deactivate();
  } catch (...) {
  }
  // Connections that outlived the terminate wait were reset; wait for their handlers,
  // then for the loop threads.
  core_->WaitForEveryConnection();
  core_->FlushLog();
  core_->StopLoops();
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
  core_->terminateWaitTime = milliseconds > 0 ? milliseconds : 0;
}

void TInventoryTcpServer::SetMaxConnections(std::size_t count) {
  {
    std::lock_guard<std::mutex> guard(core_->lock);
    core_->maxConnections = count;
    core_->SetLimit();
  }
  if (core_->pausedLoops.load() > 0) core_->ResumeAccepting();
}

void TInventoryTcpServer::SetPeerFilter(TPeerFilter filter) {
  core_->SetPeerFilter(std::make_shared<const TPeerFilter>(std::move(filter)));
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

std::size_t TInventoryTcpServer::ConnectionCount() const { return core_->running.load(); }

std::size_t TInventoryTcpServer::ConnectionLimit() const {
  std::lock_guard<std::mutex> guard(core_->lock);
  return core_->active ? core_->limit.load() : 0;
}

}  // namespace tallyvane
