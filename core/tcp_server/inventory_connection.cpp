#include "core/tcp_server/inventory_connection.h"

#include <linux/sockios.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/sendfile.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <new>
#include <string_view>

#include "core/base/daily_log.h"
#include "core/base/globals.h"
#include "core/tcp_server/event_loop.h"
#include "core/tcp_server/server_core.h"
#include "foundation/messages.h"

namespace tallyvane {

namespace {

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

std::string ErrorText(int error) { return std::error_code(error, std::generic_category()).message(); }

sigset_t BrokenPipe() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGPIPE);
  return set;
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

}  // namespace

void BlockBrokenPipe() {
  const sigset_t set = BrokenPipe();
  ::pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

TInventoryConnection::TInventoryConnection(TEventLoop& loop, asio::ip::tcp::socket socket, int timeout)
    : loop_(loop), socket_(std::move(socket)), timeout_(timeout), slowAnswer_(loop.Core().SlowAnswerRule()) {}

void TInventoryConnection::Begin() {
  Guarded([&] {
    deadline_ = Clock::now() + std::chrono::milliseconds(timeout_);
    ReadMore();
  });
}

// The server stops.
void TInventoryConnection::Stop() {
  Guarded([&] { OnStop(); });
}

// The loop's look at the time and at what the client still has to take.
void TInventoryConnection::Sweep(Clock::time_point now) {
  Guarded([&] {
    if (phase_ == Phase::Delivering) {
      CheckDelivery();
    } else if (writeWaiting_) {
      CheckAcknowledged();
    }
    CheckPace(now);
    if (phase_ != Phase::Ended && now >= deadline_) OnTimeout();
  });
}

void TInventoryConnection::Abandon(const char* reason) noexcept {
  try {
    loop_.Core().LogNetworkError(WithDescription(ErrTcpServerSend, reason));
  } catch (const std::bad_alloc&) {
    AbandonForWantOfMemory();
    return;
  } catch (...) {
  }
  try {
    Close(/*reset=*/true);
  } catch (...) {
    // See AbandonForWantOfMemory.
  }
}

// Nothing here may allocate: the line is a fixed text, and the close only lets go.
void TInventoryConnection::AbandonForWantOfMemory() noexcept {
  WriteLogFixed(ConnectionOutOfMemoryText, LogLevelError);
  try {
    Close(/*reset=*/true);
  } catch (...) {
    // The connection is off its loop's list before anything that could throw; what
    // failed after that (waking a loop that waits for a place) waits for the next end.
  }
}

int TInventoryConnection::Fd() { return socket_.native_handle(); }

std::string TInventoryConnection::StalledSend() const {
  return "No progress sending within " + std::to_string(timeout_) + " ms.";
}

// The client stopped taking the answer: cut it with a reset.
void TInventoryConnection::CutStalledTransfer() {
  if (phase_ == Phase::Document || documentHandedOver_) {
    loop_.Core().LogNetworkError(WithDescription(ErrTcpServerSend, StalledSend()));
    Report(MsgSendFailed, LogLevelError);
    Close(true);
  } else {
    Fail(StalledSend(), true);
  }
}

// While the answer is sent and delivered: its pace over the last window.
void TInventoryConnection::CheckPace(Clock::time_point now) {
  if (phase_ != Phase::Record && phase_ != Phase::Document && phase_ != Phase::Delivering) return;
  if (!pace_.Due(now)) return;
  const auto handed = static_cast<std::uint64_t>(recordSent_) + static_cast<std::uint64_t>(documentSent_);
  const auto queued = static_cast<std::uint64_t>(std::max(0, UnacknowledgedBytes(Fd())));
  if (pace_.TooSlow(now, handed > queued ? handed - queued : 0)) CutSlowAnswer();
}

void TInventoryConnection::CutSlowAnswer() {
  const std::string reason = "The client took less than " + std::to_string(slowAnswer_.BytesPerSecond) +
                             " bytes a second over " + std::to_string(slowAnswer_.Window.count()) + " ms.";
  // As a stalled transfer: a document cut is a failed send, anything else a failed request.
  if (phase_ == Phase::Document || documentHandedOver_) {
    loop_.Core().LogNetworkError(WithDescription(ErrTcpServerSend, reason));
    Report(MsgSendFailed, LogLevelError);
    Close(true);
  } else {
    Fail(reason, true);
  }
}

void TInventoryConnection::OnTimeout() {
  switch (phase_) {
    case Phase::Line: Fail("No request line within " + std::to_string(timeout_) + " ms.", false); return;
    case Phase::Record: Fail(StalledSend(), true); return;
    case Phase::Document:
    case Phase::Delivering: CutStalledTransfer(); return;
    case Phase::Closing: Close(false); return;
    case Phase::Ended: return;
  }
}

void TInventoryConnection::OnStop() {
  switch (phase_) {
    case Phase::Line:
    case Phase::Record: Fail("The server was stopped.", true); return;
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
    case Phase::Ended: return;
  }
}

// Reads with asio's own receive: it tries at once when the socket may hold bytes and
// otherwise waits without re-arming the descriptor in the event set, which a plain wait
// for readiness does each time.
void TInventoryConnection::ReadMore() {
  socket_.async_read_some(asio::buffer(chunk_), [self = shared_from_this()](const std::error_code& ec, std::size_t n) {
    if (self->phase_ == Phase::Ended) return;
    self->Guarded([&] { self->OnBytes(ec, n); });
  });
}

void TInventoryConnection::OnBytes(const std::error_code& ec, std::size_t n) {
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
bool TInventoryConnection::FeedLine(std::size_t n) {
  switch (reader_.Feed(std::string_view(chunk_.data(), n))) {
    case TRequestLineReader::State::NeedMore: return false;
    case TRequestLineReader::State::TooLong:
      Fail("Max line length of " + std::to_string(MaxRequestLineLength) + " exceeded.", false);
      return true;
    case TRequestLineReader::State::Complete: Answer(ParseRequestLine(reader_.Line())); return true;
  }
  return true;
}

void TInventoryConnection::Answer(const TInventoryRequest& request) {
  if (request.Kind == TInventoryRequestKind::None) {
    EndSending();
    return;
  }
  kind_ = request.Kind;
  if (const auto& hook = loop_.Core().AnswerHook()) hook();
  pace_.Begin(slowAnswer_, Clock::now());
  record_ = BuildAnswerRecord(request.Command, SharedSettings.HostIP(), AnswerStatusSuccess);
  // The document is taken before its record goes, whose sending depends on its size.
  if (kind_ == TInventoryRequestKind::Fetch) OpenDocument();
  phase_ = Phase::Record;
  Progress();
  Pump();
}

void TInventoryConnection::Progress() { deadline_ = Clock::now() + std::chrono::milliseconds(timeout_); }

// Sends what the current step still has to send, as far as the socket takes it now;
// then waits until it can take more.
void TInventoryConnection::Pump() {
  const int fd = Fd();
  while (phase_ == Phase::Record) {
    if (recordSent_ == record_.size()) {
      AfterRecord();
      break;
    }
    // A small document follows at once: let the record share its first segment.
    const int more = document_ && static_cast<std::size_t>(documentSize_) <= SharedSegmentDocument ? MSG_MORE : 0;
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
void TInventoryConnection::WaitWritable() {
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

void TInventoryConnection::AfterRecord() {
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
void TInventoryConnection::OpenDocument() {
  document_ = ServedTodayBackupFile();
  if (document_) loop_.DocumentTaken();
  documentSent_ = 0;
  documentSize_ = document_ ? document_->Size : 0;
}

void TInventoryConnection::CloseDocument() { document_.reset(); }

void TInventoryConnection::Refresh() {
  Report(MsgReceivingRef, LogLevelInfo);
  const auto& hooks = loop_.Core().Hooks();
  if (hooks.PostToMainThread && hooks.RefreshRequest) {
    hooks.PostToMainThread([refresh = hooks.RefreshRequest] { refresh(); });
  }
  Report(MsgRefreshed, LogLevelInfo);
  EndSending();
}

void TInventoryConnection::Report(const std::string& text, int serviceLevel) {
  const auto& hooks = loop_.Core().Hooks();
  if (hooks.ConnectionLog) loop_.Core().Log(text, serviceLevel, TLineSink::Connection);
  PostStatusText(text);
}

void TInventoryConnection::PostStatusText(const std::string& text) {
  const auto& hooks = loop_.Core().Hooks();
  if (hooks.PostToMainThread && hooks.StatusText) {
    hooks.PostToMainThread([show = hooks.StatusText, text] { show(text); });
  }
}

void TInventoryConnection::Fail(const std::string& reason, bool reset) {
  // A line left out of the log is left off the status bar too: a flood of failing
  // clients must not flood the owner's main thread either.
  if (loop_.Core().LogNetworkError(WithDescription(ErrTcpServerSend, reason))) PostStatusText(ErrTcpServerSend);
  Close(reset);
}

// The answer is wholly handed to the system: the sending side is shut (the client sees
// the end after the last byte), and the connection stays until the client has
// acknowledged every byte. A client that stops taking them is cut once nothing moved
// for the time-out, so a document that fits in the sockets' buffers cannot be left to
// the system to deliver (or to hold) for a client that never reads.
void TInventoryConnection::EndSending() {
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
void TInventoryConnection::CheckDelivery() {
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
void TInventoryConnection::CheckAcknowledged() {
  if (AcknowledgedSinceLastLook(UnacknowledgedBytes(Fd()))) Progress();
}

// True when the bytes still unacknowledged (`queued`) are fewer than at the last look,
// with no bytes handed over in between; the first look only takes the measure.
bool TInventoryConnection::AcknowledgedSinceLastLook(int queued) {
  const bool fewer = lastQueued_ >= 0 && queued < lastQueued_;
  lastQueued_ = queued;
  return fewer;
}

// The client has acknowledged the whole answer.
void TInventoryConnection::Delivered() {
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
void TInventoryConnection::PeerDone(bool reset) {
  peerClosed_ = true;
  if (phase_ == Phase::Closing || reset || UnacknowledgedBytes(Fd()) == 0) Delivered();
}

// Closes the socket at once; with `reset`, the client sees a reset rather than a clean
// end. The pending handlers then end with an error and let the connection go.
void TInventoryConnection::Close(bool reset) {
  if (phase_ == Phase::Ended) return;
  phase_ = Phase::Ended;
  CloseDocument();
  std::error_code ignored;
  if (reset) socket_.set_option(asio::socket_base::linger(true, 0), ignored);
  socket_.close(ignored);
  loop_.Forget(*this);
}

}  // namespace tallyvane
