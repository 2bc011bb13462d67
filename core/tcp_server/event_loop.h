// One of the inventory server's event loops: a thread with its own Asio event loop, its
// own descriptor of the listening socket while it accepts, and its own connections.
// Everything in it runs on its thread, so nothing in it needs a lock; other threads reach
// it only by posting to Io() (see TServerCore for when that is allowed).
//
// One loop per core, at least two, as many as nginx runs workers, so a fetch never waits
// for another thread or hands work to one: measured against nginx, one loop shared by a
// pool of threads spent its time handing work between them. The loops that accept watch
// the one listening socket, so a loop with nothing to do takes the next client; one
// listening socket per loop (SO_REUSEPORT) left clients queued behind busy loops while
// others idled, and served 16 clients some 20 % slower. Which loops accept:
// accepting_loops.h.
#pragma once

#include <asio.hpp>

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "core/tcp_server/peer_owner.h"
#include "core/tcp_server/peer_shares.h"
#include "core/tcp_server/tcp_server.h"

namespace tallyvane {

class TServerCore;
class TInventoryConnection;

class TEventLoop {
 public:
  using Clock = std::chrono::steady_clock;

  // The loops a server runs: one per core, at least two.
  static std::size_t CountForThisMachine();

  TEventLoop(TServerCore& core, std::size_t index);
  TEventLoop(const TEventLoop&) = delete;
  TEventLoop& operator=(const TEventLoop&) = delete;

  TServerCore& Core() const { return core_; }
  std::size_t Index() const { return index_; }
  asio::io_context& Io() { return io_; }

  // Its thread, made by `starter`; throws what the starter throws (the loop then has no
  // thread, and Join does nothing but let go of its work).
  void Start(const TThreadStarter& starter);
  // Lets the loop end once its work is done, and waits for it.
  void Join();

  // Before Start: the listening socket on `endpoint`. Throws std::system_error (the port
  // is in use, ...).
  void Listen(const asio::ip::tcp::endpoint& endpoint);
  // The listening socket, through a descriptor of its own (a dup of `listener`) in this
  // loop's event set. Before Start, or on the loop's own thread.
  void Share(int listener, const asio::ip::tcp& protocol);
  int ListeningDescriptor() { return acceptor_.native_handle(); }
  const asio::ip::tcp& Protocol() const { return protocol_; }
  int ListeningPort() const { return acceptor_.local_endpoint().port(); }
  void CloseListening();

  // ---- On the loop's thread.
  void StartAccepting();
  // Called in by a busy loop: watches the listening socket too.
  void JoinAccepting();
  // The server stops: no more accepting, the kept document let go.
  void StopAccepting();
  // A connection ended somewhere: a paused accepting tries again.
  void Resume();
  void StopConnections();
  // Arms the timer that writes the counts of suppressed log lines (the first loop's).
  template <typename Handler>
  void AfterLogWindow(std::chrono::milliseconds window, Handler handler) {
    logFlush_.expires_after(window);
    logFlush_.async_wait(std::move(handler));
  }

  // ---- For this loop's connections.
  // The connection ended: off the list, its place given back.
  void Forget(TInventoryConnection& connection);
  // A connection took today's document, which the loop's thread keeps.
  void DocumentTaken();

 private:
  void Run();
  void AcceptReady();
  void WaitAcceptable();
  // `peer` (`peerLength` bytes): the client's address as the accept named it.
  void StartConnection(int fd, const sockaddr* peer, socklen_t peerLength);
  // Takes the share of the connection's peer address `address` (TPeerShares) into `peer`;
  // false when the peer holds its share already or is gone, and the connection is closed.
  bool TakePeerShare(asio::ip::tcp::socket& socket, const sockaddr* address, TPeerShares::TKey& peer);
  void Sweep();
  void ArmSweep();
  template <typename Visit>
  void ForEachConnection(Visit visit);
  // After a handler failed: the waits it may have left unarmed (accepting, the sweep).
  void Recover();
  // Logs a failure that escaped a handler; a fixed line when even that fails.
  void LogFailure(const char* what) noexcept;
  void ArmLeave();
  void ArmDocumentRelease(Clock::time_point at);
  void Pause();
  void Unpause();

  TServerCore& core_;
  const std::size_t index_;
  asio::io_context io_{1};
  asio::ip::tcp::acceptor acceptor_{io_};
  asio::ip::tcp protocol_ = asio::ip::tcp::v4();
  asio::steady_timer acceptRetry_{io_};
  asio::steady_timer sweep_{io_};
  asio::steady_timer leave_{io_};
  asio::steady_timer logFlush_{io_};
  // Lets go of the kept document once the document's idle time has passed without a fetch.
  asio::steady_timer documentRelease_{io_};
  Clock::time_point lastDocument_{};
  bool documentReleaseArmed_ = false;
  Clock::time_point lastClient_{};
  std::optional<asio::executor_work_guard<asio::io_context::executor_type>> work_;
  std::thread thread_;
  std::vector<std::shared_ptr<TInventoryConnection>> connections_;
  // Who a loopback peer is; its netlink socket is opened with the loop.
  TPeerOwnerLookup ownerLookup_;
  bool listening_ = false;
  bool acceptWaiting_ = false;  // an accept's wait or its retry is under way
  bool acceptPaused_ = false;   // waiting for a place (counted in the admission budget)
  bool sweepArmed_ = false;
  std::chrono::milliseconds retryDelay_;
};

}  // namespace tallyvane
