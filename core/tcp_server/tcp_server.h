// The inventory TCP server shared by both programs. It runs one event loop per core, each
// on a thread of its own with its own connections, so a connection's handlers run one at
// a time on one thread and never wait for another (event_loop.h). The loops that accept
// wait on the one listening socket, and an idle one takes the next client: two while the
// server is quiet, more while it is busy (accepting_loops.h). Each connection answers one
// request line (inventory_connection.h, inventory_protocol.h). Today's document is sent
// from the file itself (sendfile) after the answer record, from the descriptor that
// ServedTodayBackupFile keeps open, so a save that replaces the file by a rename never
// mixes two versions in one answer. A loop that has served no fetch for a couple of
// seconds lets go of that descriptor, so none stays on a version a save has replaced.
//
// A connection never touches the owner's windows or timers. Status texts and the refresh
// request reach the owner through PostToMainThread, which must queue the call on the
// owner's main thread without waiting (the desktop: a queued Qt call; the service: a post
// to its Asio main loop); calls from one connection are queued in the order they are
// produced. ConnectionLog, when set, runs on the loop thread serving the connection: the
// service writes its log lines there in place of status texts. A connection calls no user
// hook (foundation/user_hooks.h) itself: what it logs goes to WriteLog, which may run on
// any thread and posts its failure box and end request to the main thread. Every line the
// server logs (its network error lines, ERR01503, and the service's lines of each request)
// goes through a TRepeatedLineLimiter: of each text a few are written each second and
// then a count, so a flood of clients cannot write the log full, while one fetch at a time
// still writes each of its lines.
//
// Limits that keep clients from exhausting the process (the cut-off is ConnectionTimeout,
// the terminate wait time, held between 5 and 60 seconds unless the server is given other
// bounds: connection_cut_off.h):
//  - a client must send its request line within the cut-off of its connection being
//    accepted (bytes without a line end do not extend it); one that has
//    not is closed as a read error (ERR01503);
//  - a client that stops taking its answer is cut (with a reset) once nothing moved for
//    the cut-off, also after the last byte is handed to the system, and the close after a
//    whole answer waits as long for the client's own close (inventory_connection.h);
//  - a client that takes its answer at a crawl (under 1 KB/s over 30 s unless set:
//    answer_pace.h) is cut with a reset as well;
//  - a peer the peer filter does not allow (peer_filter.h) is closed with a reset as soon
//    as it is accepted, before it is read from, with a limited log line;
//  - one peer address holds at most half the places below (peer_shares.h): a connection
//    beyond that is closed the same way, with a limited line naming the address;
//  - at most MaxConnections clients are served at once (DefaultMaxConnections unless set,
//    and never more than the descriptors free at activation allow, less a reserve for the
//    log and the documents), the connections still delivering included
//    (admission_budget.h). At the limit the loops stop accepting: further clients wait in
//    the listen backlog and are accepted as connections end, never refused.
// A connection costs no thread, so the default is high enough that a crowd of slow
// clients (each dropped after one cut-off) cannot keep a fetch waiting. The
// loops look at their connections' deadlines a few times a second, rather than each
// connection keeping a timer of its own.
//
// A transfer cut by a stop or an error ends with a reset, so that a client never takes a
// cut document for a whole one (the protocol has no length field). Out of memory, only the
// connection being served ends (inventory_connection.h); a loop whose handler failed arms
// its waits again and goes on.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <system_error>
#include <thread>

#include "core/base/globals.h"
#include "core/tcp_server/peer_filter.h"

namespace tallyvane {

struct TInventoryServerHooks {
  // Queues a call on the owner's main thread; must not block. Unset: the status texts
  // and refresh requests below are dropped.
  std::function<void(std::function<void()>)> PostToMainThread;
  // Run on the main thread, through PostToMainThread.
  std::function<void(const std::string& text)> StatusText;
  std::function<void()> RefreshRequest;
  // Run on the loop thread of the connection: the text and the level at which the service
  // logs it (after the repeated-line limiter). Not called for ERR01503, which the server
  // logs itself.
  std::function<void(const std::string& text, int level)> ConnectionLog;
};

// The addresses the server listens on unless told otherwise: every address, IPv4 ones
// too, and where the machine has no IPv6 every IPv4 address.
inline constexpr const char* DualStackBindAddress = "::";
inline constexpr const char* Ipv4BindAddress = "0.0.0.0";

// True when `error`, met opening or binding the dual-stack socket, says that this machine
// has no IPv6 (a kernel without it: no IPv6 socket; IPv6 turned off: no address to bind),
// so the server listens on IPv4 alone. Anything else (the port in use, no permission) is
// a failure of the activation as on IPv4.
bool ListensOnIpv4Instead(const std::error_code& error);

// Makes a thread running `body`, as std::thread does; throws std::system_error when the
// system refuses one (EAGAIN: a process or cgroup limit on tasks).
using TThreadStarter = std::function<std::thread(std::function<void()> body)>;

class TServerCore;

class TInventoryTcpServer {
 public:
  static constexpr int DefaultPortNumber = SettingsDefaults.ServerPort;
  static constexpr std::size_t DefaultMaxConnections = 2048;

  explicit TInventoryTcpServer(TInventoryServerHooks hooks);
  // Deactivates (errors ignored) and waits for every connection and loop thread.
  ~TInventoryTcpServer();
  TInventoryTcpServer(const TInventoryTcpServer&) = delete;
  TInventoryTcpServer& operator=(const TInventoryTcpServer&) = delete;

  // The port and bind address take effect at the next activation; the terminate wait
  // time and the time-out are used from the next connection and stop on.
  // Port 0: a port the system chooses, told by BoundPort.
  void SetDefaultPort(int port);
  // How long deactivation waits for the connections, and, held between the cut-off bounds,
  // the cut-off of a connection (its request line, each step of its answer, its close);
  // milliseconds.
  void SetTerminateWaitTime(int milliseconds);
  // The bounds the cut-off is held between (MinConnectionCutOff and MaxConnectionCutOff
  // unless set), from the next connection on; milliseconds.
  void SetConnectionCutOffBounds(int minimum, int maximum);
  // The peers answered from the next accepted connection on; every peer unless set.
  void SetPeerFilter(TPeerFilter filter);
  // Takes effect at once: a lower limit lets the connections beyond it finish. One peer
  // address holds at most half of it (peer_shares.h).
  void SetMaxConnections(std::size_t count);
  // The pace below which an answer is cut (answer_pace.h): 1024 bytes a second over 30
  // seconds unless set; from the next connection on.
  void SetSlowAnswerRule(std::chrono::milliseconds window, std::uint64_t bytesPerSecond);
  // Makes the loops' threads from the next activation on (std::thread unless set). Tests
  // give one that refuses, as a system out of tasks does.
  void SetThreadStarter(TThreadStarter starter);
  // Run on the loop thread as each request line has been read, before it is answered;
  // what it throws is thrown where the answer is made. Tests give one that throws what
  // the system cannot be made to fail with at will (std::bad_alloc). Taken only while
  // no loop runs (before the first activation, or after a deactivation).
  void SetAnswerHookForTesting(std::function<void()> hook);
  // The local address to listen on, used as given. Unless set, the server listens on
  // every address dual-stack ("::" with IPv6-only off, so IPv4 peers arrive as
  // IPv4-mapped addresses), and on every IPv4 address ("0.0.0.0") on a machine without
  // IPv6 (see ListensOnIpv4Instead), saying so in the log.
  void SetBindAddress(std::string address);

  // Starts listening; an active server keeps listening unchanged. Throws
  // std::runtime_error with the reason when the port cannot be opened, also when another
  // listener (another server of this program too) holds it, or when a loop's thread
  // cannot be made: then nothing of it runs or stays bound, and a later call starts anew.
  void Activate();
  // Stops accepting, resets every connection in flight and waits up to the terminate wait
  // time for them; then the loop threads end. Throws std::runtime_error when some
  // connection did not end in time (it is still closed, and waited for later).
  // Inactive: does nothing.
  void Deactivate();
  bool Active() const;
  // The port actually listened on (useful with port 0); 0 when inactive.
  int BoundPort() const;
  // Connections accepted and not yet ended.
  std::size_t ConnectionCount() const;

 private:
  std::unique_ptr<TServerCore> core_;
};

}  // namespace tallyvane
