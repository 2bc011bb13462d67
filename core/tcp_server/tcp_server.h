// The inventory TCP server shared by both programs: a listener thread and one thread per
// connection, each connection answering one request line (see inventory_protocol.h).
//
// A connection thread never touches the owner's windows or timers. Status texts and the
// refresh request reach the owner through PostToMainThread, which must queue the call on
// the owner's main thread without waiting (the desktop: a queued Qt call; the service: a
// post to its Asio main loop); calls from one connection are queued in the order they
// are produced. ConnectionLog, when set, runs on the connection thread itself: the
// service writes its log lines there in place of status texts. A connection calls no user
// hook (foundation/user_hooks.h) itself: what it logs goes to WriteLog, which may run on
// any thread and posts its failure box and end request to the main thread.
//
// Two limits keep clients from exhausting the process:
//  - a client must send its request line within ConnectionTimeout milliseconds; a
//    connection that has not done so is closed as a read error (ERR01503);
//  - at most MaxConnections connection threads run at once (DefaultMaxConnections unless
//    set); a connection beyond that is closed at once without an answer.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "core/base/globals.h"

namespace tallyvane {

struct TInventoryServerHooks {
  // Queues a call on the owner's main thread; must not block. Unset: the status texts
  // and refresh requests below are dropped.
  std::function<void(std::function<void()>)> PostToMainThread;
  // Run on the main thread, through PostToMainThread.
  std::function<void(const std::string& text)> StatusText;
  std::function<void()> RefreshRequest;
  // Run on the connection thread: the text and the level at which the service logs it.
  // Not called for ERR01503, which the server logs itself.
  std::function<void(const std::string& text, int level)> ConnectionLog;
};

class TInventoryTcpServer {
 public:
  static constexpr int DefaultPortNumber = SettingsDefaults.ServerPort;
  static constexpr std::size_t DefaultMaxConnections = 128;

  explicit TInventoryTcpServer(TInventoryServerHooks hooks);
  // Deactivates (errors ignored) and waits for every connection thread.
  ~TInventoryTcpServer();
  TInventoryTcpServer(const TInventoryTcpServer&) = delete;
  TInventoryTcpServer& operator=(const TInventoryTcpServer&) = delete;

  // The port and bind address take effect at the next activation; the terminate wait
  // time and the read time-out are used from the next connection and stop on.
  void SetDefaultPort(int port);
  int DefaultPort() const;
  // How long deactivation waits for the connection threads, and how long a client may
  // take to send its request line; milliseconds.
  void SetTerminateWaitTime(int milliseconds);
  void SetMaxConnections(std::size_t count);
  // The local address to listen on; all IPv4 addresses ("0.0.0.0") unless set.
  void SetBindAddress(std::string address);

  // Starts listening; an active server keeps listening unchanged. Throws
  // std::runtime_error with the reason when the port cannot be opened.
  void Activate();
  // Stops listening, closes every connection and waits up to the terminate wait time
  // for the connection threads. Throws std::runtime_error when some did not end in
  // time (they are still closed and waited for later). Inactive: does nothing.
  void Deactivate();
  bool Active() const;
  // The port actually listened on (useful with port 0); 0 when inactive.
  int BoundPort() const;
  // Connection threads running now.
  std::size_t ConnectionCount() const;

 private:
  class Connection;
  class Listener;

  void OnAccepted(std::shared_ptr<Connection> connection);
  void OnConnectionEnded();
  void ReapEndedConnections();

  TInventoryServerHooks hooks_;
  mutable std::mutex lock_;
  std::condition_variable connectionEnded_;
  int port_ = DefaultPortNumber;
  int terminateWaitTime_ = SettingsDefaults.ConnectionTimeout;
  std::size_t maxConnections_ = DefaultMaxConnections;
  std::string bindAddress_ = "0.0.0.0";
  std::unique_ptr<Listener> listener_;
  std::list<std::shared_ptr<Connection>> connections_;
  std::size_t running_ = 0;
};

}  // namespace tallyvane
