#include "core/tcp_server/event_loop.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <new>
#include <stdexcept>
#include <system_error>

#include "core/base/daily_log.h"
#include "core/day_document/day_document.h"
#include "core/tcp_server/accepting_loops.h"
#include "core/tcp_server/inventory_connection.h"
#include "core/tcp_server/server_core.h"
#include "foundation/messages.h"

namespace tallyvane {

namespace {

using Clock = TEventLoop::Clock;

// Waits before accepting again after the system refused an accept (out of descriptors,
// buffers or memory): short at first, then longer while the shortage lasts.
constexpr std::chrono::milliseconds AcceptRetryFirst{100};
constexpr std::chrono::milliseconds AcceptRetryLongest{1000};
// As deep as the system allows (net.core.somaxconn caps it), so that a burst of clients
// beyond the connection limit waits there instead of being refused.
constexpr int ListenBacklog = 65535;

// How long a loop keeps today's document open (ServedTodayBackupFile) after its last fetch.
// A loop that fetches looks at the path again itself; one that has gone quiet lets go of
// the document, so that no loop holds a version a save replaced (or a document someone
// removed) for longer than this. A busy loop keeps it, and a fetch after a quiet spell
// costs one open.
constexpr std::chrono::seconds KeptDocumentIdle{2};

// How often a loop looks at its connections' deadlines and at what their clients still
// have to take: a fifth of the time-out, within 10 to 250 ms. The loops look a few times a
// second rather than each connection keeping a timer of its own.
std::chrono::milliseconds SweepPeriod(int timeout) {
  return std::clamp(std::chrono::milliseconds(timeout / 5), std::chrono::milliseconds(10),
                    std::chrono::milliseconds(250));
}

}  // namespace

std::size_t TEventLoop::CountForThisMachine() { return std::max(2u, std::thread::hardware_concurrency()); }

TEventLoop::TEventLoop(TServerCore& core, std::size_t index)
    : core_(core), index_(index), retryDelay_(AcceptRetryFirst) {}

void TEventLoop::Start(const TThreadStarter& starter) {
  work_.emplace(asio::make_work_guard(io_));
  thread_ = starter([this] { Run(); });
}

void TEventLoop::Join() {
  work_.reset();
  if (thread_.joinable()) thread_.join();
}

void TEventLoop::Listen(const asio::ip::tcp::endpoint& endpoint) {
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

void TEventLoop::Share(int listener, const asio::ip::tcp& protocol) {
  const int fd = ::fcntl(listener, F_DUPFD_CLOEXEC, 0);
  if (fd < 0) throw std::system_error(errno, std::generic_category(), "dup");
  acceptor_.assign(protocol, fd);
  protocol_ = protocol;
}

void TEventLoop::CloseListening() {
  std::error_code ignored;
  acceptor_.close(ignored);
}

void TEventLoop::Run() {
  // Nothing may end a loop thread but the end of its work: an exception that escapes a
  // handler is logged and the thread serves on. Out of memory, the line is a fixed text
  // written without allocating (making a line would fail the same way, and a throw from
  // here would end the program), once for a streak. A handler cut short may have left a
  // wait unarmed: Recover arms it again, and while memory is still short it is tried
  // again after a pause rather than in a spin.
  BlockBrokenPipe();
  bool failed = false;  // a handler failed since the last Recover
  bool memoryShort = false;  // the last failure was for want of memory (its line is written)
  for (;;) {
    try {
      if (failed) {
        Recover();
        failed = false;
        memoryShort = false;
      }
      io_.run();
      return;
    } catch (const std::bad_alloc&) {
      if (!memoryShort) WriteLogFixed(LoopOutOfMemoryText, LogLevelError);
      if (failed) std::this_thread::sleep_for(AcceptRetryFirst);  // Recover itself failed
      memoryShort = true;
    } catch (const std::exception& e) {
      LogFailure(e.what());
    } catch (...) {
      LogFailure("unknown error");
    }
    failed = true;
  }
}

void TEventLoop::Recover() {
  if (listening_ && !acceptWaiting_ && !acceptPaused_) AcceptReady();
  if (!connections_.empty()) ArmSweep();
}

void TEventLoop::LogFailure(const char* what) noexcept {
  try {
    core_.LogNetworkError(WithDescription(ErrTcpServerSend, what));
  } catch (...) {
    WriteLogFixed(LoopOutOfMemoryText, LogLevelError);
  }
}

void TEventLoop::StartAccepting() {
  listening_ = true;
  lastClient_ = Clock::now();
  AcceptReady();
  if (!TAcceptingLoops::FromTheStart(index_)) ArmLeave();
}

void TEventLoop::Resume() {
  if (!acceptPaused_) return;
  Unpause();
  AcceptReady();
}

void TEventLoop::Pause() { acceptPaused_ = true; }

void TEventLoop::Unpause() {
  acceptPaused_ = false;
  core_.StopWaiting();
}

void TEventLoop::AcceptReady() {
  if (!listening_ || acceptWaiting_ || acceptPaused_) return;
  for (;;) {
    if (core_.TakePlace() == TAdmissionBudget::TTake::Waiting) {
      Pause();  // until a connection ends
      return;
    }
    // The peer's address comes with the accept: judging and sharing need no call of their own.
    sockaddr_storage peer{};
    socklen_t peerLength = sizeof peer;
    const int fd = ::accept4(acceptor_.native_handle(), reinterpret_cast<sockaddr*>(&peer), &peerLength,
                             SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd >= 0) {
      retryDelay_ = AcceptRetryFirst;
      lastClient_ = Clock::now();
      const bool callAnotherIn = TAcceptingLoops::CallsAnotherIn(connections_.size());
      // First the connection, which owns the descriptor and the place whatever fails
      // after; then what needs memory.
      StartConnection(fd, reinterpret_cast<const sockaddr*>(&peer), peerLength);
      if (const int failure = core_.TakeAcceptFailure(); failure != 0) {
        core_.LogNetworkError(WithDescription(
            ErrTcpServerSend, "Accepting paused: " + std::error_code(failure, std::generic_category()).message()));
      }
      if (callAnotherIn) core_.Recruit();
      // The wait reports at once when more clients are waiting, and costs no accept that
      // finds none.
      WaitAcceptable();
      return;
    }
    const int error = errno;
    core_.GivePlaceBack();
    switch (error) {
      case EINTR:
      case ECONNABORTED:
      case EPROTO: continue;  // that client is gone; the next one may be there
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
        core_.NoteAcceptFailure(error);
        acceptRetry_.expires_after(retryDelay_);
        retryDelay_ = std::min(retryDelay_ * 2, std::chrono::milliseconds(AcceptRetryLongest));
        acceptRetry_.async_wait([this](const std::error_code& ec) {
          acceptWaiting_ = false;
          if (!ec) AcceptReady();
        });
        acceptWaiting_ = true;  // once the wait is under way (see WaitAcceptable)
        return;
    }
  }
}

// A wait for readiness makes the event set look at the listening socket again, so clients
// already waiting are reported too.
// Marked as waiting only once the wait is under way: a wait that could not be armed for
// want of memory leaves the loop listening and not waiting, which Recover mends.
void TEventLoop::WaitAcceptable() {
  acceptor_.async_wait(asio::socket_base::wait_read, [this](const std::error_code& ec) {
    acceptWaiting_ = false;
    if (!ec) AcceptReady();
  });
  acceptWaiting_ = true;
}

void TEventLoop::StopAccepting() {
  listening_ = false;
  if (acceptPaused_) Unpause();
  acceptRetry_.cancel();
  leave_.cancel();
  logFlush_.cancel();
  // The connections still sending hold the document themselves.
  documentRelease_.cancel();
  documentReleaseArmed_ = false;
  ReleaseServedTodayBackupFile();
  CloseListening();
  core_.LeaveAccepting(index_);
}

void TEventLoop::JoinAccepting() {
  if (!core_.ShareListener(*this)) {
    core_.LeaveAccepting(index_);
    return;
  }
  StartAccepting();
}

// A loop called in leaves the accepting once it has had no client for a while, so a quiet
// server wakes only the loops that accept from the start for a new client.
void TEventLoop::ArmLeave() {
  leave_.expires_after(TAcceptingLoops::IdleLeaves);
  leave_.async_wait([this](const std::error_code& ec) {
    if (ec || !listening_) return;
    if (!TAcceptingLoops::Leaves(index_, connections_.size(), Clock::now() - lastClient_, acceptPaused_)) {
      ArmLeave();
      return;
    }
    listening_ = false;
    acceptRetry_.cancel();
    CloseListening();
    core_.LeaveAccepting(index_);
  });
}

void TEventLoop::DocumentTaken() {
  lastDocument_ = Clock::now();
  if (documentReleaseArmed_) return;
  documentReleaseArmed_ = true;
  ArmDocumentRelease(lastDocument_ + KeptDocumentIdle);
}

// One timer for the loop, not one per fetch: when it ends it looks at the last fetch, and
// waits again until that is KeptDocumentIdle old.
void TEventLoop::ArmDocumentRelease(Clock::time_point at) {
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

void TEventLoop::StartConnection(int fd, const sockaddr* peerAddress, socklen_t peerLength) {
  asio::ip::tcp::socket socket(io_);
  std::error_code error;
  try {
    socket.assign(protocol_, fd, error);
  } catch (const std::bad_alloc&) {
    ::close(fd);
    core_.GivePlaceBack();
    WriteLogFixed(ConnectionOutOfMemoryText, LogLevelError);
    return;
  }
  if (error) {
    ::close(fd);
    core_.GivePlaceBack();
    core_.LogNetworkError(WithDescription(ErrTcpServerSend, error.message()));
    return;
  }
  TPeerVerdict verdict;
  try {
    verdict = JudgePeer(fd, peerAddress, peerLength, *core_.PeerFilter(), ownerLookup_, LocalPeerRule());
  } catch (const std::bad_alloc&) {
    // No peer that could not be judged is served; the place goes back all the same.
    socket.set_option(asio::socket_base::linger(true, 0), error);
    socket.close(error);
    core_.GivePlaceBack();
    WriteLogFixed(ConnectionOutOfMemoryText, LogLevelError);
    return;
  }
  if (verdict.Kind != TPeerVerdict::TKind::Served) {
    // Closed without a byte of answer, and with a reset, so that a refused peer leaves
    // nothing behind in the kernel either.
    socket.set_option(asio::socket_base::linger(true, 0), error);
    socket.close(error);
    core_.GivePlaceBack();
    if (verdict.Kind == TPeerVerdict::TKind::Refused) core_.LogNetworkError(verdict.Line, verdict.LineKind);
    return;
  }
  TPeerShares::TKey peer{};
  if (!TakePeerShare(socket, peerAddress, peer)) return;
  std::shared_ptr<TInventoryConnection> connection;
  try {
    connection = std::make_shared<TInventoryConnection>(*this, std::move(socket), core_.CutOff());
    connection->SetPeer(peer);
    connection->SetSlot(connections_.size());
    connections_.push_back(connection);
  } catch (const std::bad_alloc&) {
    // The socket is closed by the connection or here, whichever holds it.
    std::error_code ignored;
    socket.set_option(asio::socket_base::linger(true, 0), ignored);
    socket.close(ignored);
    connection.reset();
    core_.GivePeerShare(peer);
    core_.GivePlaceBack();
    WriteLogFixed(ConnectionOutOfMemoryText, LogLevelError);
    return;
  }
  connection->Begin();
  ArmSweep();
}

// The accept itself has taken a place; here the peer's address takes its share of them.
// (JudgePeer has served only a peer named as AF_INET or AF_INET6.)
bool TEventLoop::TakePeerShare(asio::ip::tcp::socket& socket, const sockaddr* address, TPeerShares::TKey& peer) {
  std::optional<TPeerShares::TKey> key = TPeerShares::KeyOf(address);
  bool taken = false;
  try {
    taken = key && core_.TakePeerShare(*key);
  } catch (const std::bad_alloc&) {
    WriteLogFixed(ConnectionOutOfMemoryText, LogLevelError);
    key.reset();  // closed without the line below
  }
  if (taken) {
    peer = *key;
    return true;
  }
  // Closed with a reset, as a refused peer is (a peer already gone needs no line).
  if (key && !PeerStillConnected(socket.native_handle())) key.reset();
  std::error_code ignored;
  socket.set_option(asio::socket_base::linger(true, 0), ignored);
  socket.close(ignored);
  core_.GivePlaceBack();
  if (key) {
    core_.LogNetworkError("A connection from " + TPeerShares::Text(*key) +
                              " was refused: that address holds its share of the connections already.",
                          PeerShareRefusedText);
  }
  return false;
}

void TEventLoop::Forget(TInventoryConnection& connection) {
  const std::size_t slot = connection.Slot();
  if (slot >= connections_.size() || connections_[slot].get() != &connection) return;
  // The list holds the connection; the handler that closed it holds it too until it returns.
  std::shared_ptr<TInventoryConnection> keep = std::move(connections_[slot]);
  if (slot + 1 != connections_.size()) {
    connections_[slot] = std::move(connections_.back());
    connections_[slot]->SetSlot(slot);
  }
  connections_.pop_back();
  core_.GivePeerShare(connection.Peer());
  core_.GivePlaceBack();
}

void TEventLoop::StopConnections() {
  ForEachConnection([](TInventoryConnection& connection) { connection.Stop(); });
}

// Stopping or sweeping a connection may take it off the list, which moves the last one
// into its place: walked from the end, each connection is seen once. No copy of the list
// is made, so that this needs no memory (a sweep must go on when none is left).
template <typename Visit>
void TEventLoop::ForEachConnection(Visit visit) {
  for (std::size_t i = connections_.size(); i-- > 0;) {
    if (i >= connections_.size()) continue;
    const std::shared_ptr<TInventoryConnection> connection = connections_[i];  // alive while visited
    visit(*connection);
  }
}

void TEventLoop::ArmSweep() {
  if (sweepArmed_) return;
  sweep_.expires_after(SweepPeriod(core_.CutOff()));
  sweep_.async_wait([this](const std::error_code& ec) {
    sweepArmed_ = false;
    if (!ec) Sweep();
  });
  sweepArmed_ = true;  // only once the wait is under way (it may fail for want of memory)
}

void TEventLoop::Sweep() {
  const auto now = Clock::now();
  ForEachConnection([now](TInventoryConnection& connection) { connection.Sweep(now); });
  if (!connections_.empty()) ArmSweep();
}

}  // namespace tallyvane
