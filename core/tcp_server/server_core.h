// What the inventory server's loops share: the owner's hooks and settings, the listening
// socket, the admission budget, the set of loops that accept, the limited log, and the
// activation that starts and stops the loops. TInventoryTcpServer is its owner's face;
// the loops (event_loop.h) and their connections (inventory_connection.h) reach it from
// their threads.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/tcp_server/accepting_loops.h"
#include "core/tcp_server/admission_budget.h"
#include "core/tcp_server/answer_pace.h"
#include "core/tcp_server/connection_cut_off.h"
#include "core/tcp_server/peer_filter.h"
#include "core/tcp_server/peer_shares.h"
#include "core/tcp_server/repeated_line_limiter.h"
#include "core/tcp_server/tcp_server.h"
#include "platform/fs/files.h"

namespace tallyvane {

class TEventLoop;

// Where the server writes a line: the daily log itself (network errors, both programs)
// or the owner's ConnectionLog (the service's texts of each request's steps).
enum class TLineSink { Log = 0, Connection = 1 };

class TServerCore {
 public:
  explicit TServerCore(TInventoryServerHooks hooks);
  ~TServerCore();
  TServerCore(const TServerCore&) = delete;
  TServerCore& operator=(const TServerCore&) = delete;

  // ---- The owner's side (its main thread).
  void SetPort(int port);
  void SetBindAddress(std::string address);
  void SetTerminateWaitTime(int milliseconds);
  void SetCutOffBounds(int minimum, int maximum);
  void SetPeerFilter(std::shared_ptr<const TPeerFilter> filter);
  void SetMaxConnections(std::size_t count);
  void SetSlowAnswerRule(TSlowAnswerRule rule);
  void SetThreadStarter(TThreadStarter starter);
  void SetAnswerHook(std::function<void()> hook);
  // Either every loop runs and accepts, or none does and nothing is bound: a loop whose
  // thread cannot be made stops the others, and the error is thrown.
  void Activate();
  void Deactivate();
  // Waits until every connection has ended (those a deactivation reset included).
  void WaitForEveryConnection();
  // Writes the counts of every suppressed line now.
  void FlushLog();
  // Lets the loops end and waits for their threads.
  void StopLoops();
  bool Active() const;
  int BoundPort() const;
  std::size_t ConnectionCount() const { return budget_.Taken(); }

  // ---- The loops' and connections' side (any loop thread).
  const TInventoryServerHooks& Hooks() const { return hooks_; }
  // Writes a line through the repeated-line limiter, unless too many identical ones came
  // lately; true when it was written. Any thread.
  // `kind`: what the line is counted under, when not its own text (TRepeatedLineLimiter).
  bool Log(const std::string& line, int level, TLineSink sink, const std::string& kind = {});
  bool LogNetworkError(const std::string& line, const std::string& kind = {});
  // The peers answered, read at each accepted connection.
  std::shared_ptr<const TPeerFilter> PeerFilter() const;
  // The cut-off of a connection: the terminate wait time held between the bounds.
  int CutOff() const;
  TSlowAnswerRule SlowAnswerRule() const;
  // Run as each request line has been read (tests); empty unless set.
  const std::function<void()>& AnswerHook() const { return answerHook_; }

  // An accepted peer takes its share of the places (TPeerShares); false when it holds its
  // share already. May throw std::bad_alloc.
  bool TakePeerShare(const TPeerShares::TKey& peer) {
    return peerShares_.Take(peer, TPeerShares::Share(budget_.Limit()));
  }
  void GivePeerShare(const TPeerShares::TKey& peer) { peerShares_.GiveBack(peer); }

  // A loop's accept takes a place for one more connection first; Waiting: that loop's
  // accepting pauses (counted as waiting) until a connection ends, and the loop calls
  // StopWaiting before it tries again or when it stops.
  TAdmissionBudget::TTake TakePlace() { return budget_.TakeOrWait(); }
  void StopWaiting() { budget_.StopWaiting(); }
  // The place taken for an accept that gave no connection, or of a connection that ended.
  void GivePlaceBack();

  // An accept failed for want of descriptors, buffers or memory (the first error is kept
  // until some loop accepts again), and the error to report once one does (0: none).
  void NoteAcceptFailure(int error);
  int TakeAcceptFailure() { return acceptFailure_.exchange(0); }

  // A busy loop accepted: one more loop watches the listening socket.
  void Recruit();
  // Loop `index` no longer watches the listening socket.
  void LeaveAccepting(std::size_t index) { accepting_.Release(index); }
  // A loop called in takes its own descriptor of the listening socket; false when the
  // server no longer listens or no descriptor is free (the loops that accept go on alone).
  bool ShareListener(TEventLoop& loop);

 private:
  // What is read and written under `lock_`, reachable only through a TLocked, which
  // holds the lock for as long as it lives.
  struct TGuarded {
    int port = TInventoryTcpServer::DefaultPortNumber;
    std::string bindAddress;  // empty: DualStackBindAddress, Ipv4BindAddress without IPv6
    bool active = false;
    int boundPort = 0;
    // The server's own descriptor of the listening socket while it is active, from which
    // a loop called in takes its own.
    files::FileDescriptor listener;
    bool listenerV6 = false;
    // Loops that have closed their listening descriptor since the server began to stop.
    std::size_t loopsStopped = 0;
    // The loops of this activation. Posts to a loop happen under the lock: StopLoops takes
    // the loops away under it before it joins and destroys them, so a loop reached here
    // lives until the post is queued. A loop's own thread may post to itself.
    std::vector<std::unique_ptr<TEventLoop>> loops;
    // Makes each loop's thread.
    TThreadStarter threadStarter;
  };
  class TLocked {
   public:
    explicit TLocked(const TServerCore& core) : guard_(core.lock_), guarded_(core.guarded_) {}
    TGuarded* operator->() const { return &guarded_; }
    std::unique_lock<std::mutex>& Guard() { return guard_; }

   private:
    std::unique_lock<std::mutex> guard_;
    TGuarded& guarded_;
  };

  // Lets the loops whose accepting waits for a place try again (any thread).
  void ResumeAccepting();
  // Writes the counts of suppressed lines once their window has ended.
  void ArmLogFlush();
  void WriteLines(const std::vector<TRepeatedLineLimiter::TLine>& lines);

  const TInventoryServerHooks hooks_;

  mutable std::mutex lock_;
  mutable TGuarded guarded_;  // under lock_: only through TLocked
  // Told under lock_ when a connection ends while the server stops, and when a loop has
  // let go of the listening socket.
  std::condition_variable connectionEnded_;

  std::atomic<int> terminateWaitTime_;
  std::atomic<int> minCutOff_{MinConnectionCutOff};
  std::atomic<int> maxCutOff_{MaxConnectionCutOff};
  std::atomic<long long> slowWindow_{TSlowAnswerRule{}.Window.count()};
  std::atomic<std::uint64_t> slowRate_{TSlowAnswerRule{}.BytesPerSecond};
  // Set before the loops run, read by them only.
  std::function<void()> answerHook_;
  // Set while the server stops: an ending connection tells Deactivate.
  std::atomic<bool> stopping_{false};
  // The error that paused accepting (0: none), whichever loop met it; its text is made
  // once any loop accepts again, since even that may need a descriptor.
  std::atomic<int> acceptFailure_{0};
  TAdmissionBudget budget_{TInventoryTcpServer::DefaultMaxConnections};
  TAcceptingLoops accepting_;
  TPeerShares peerShares_;

  // The peers answered. Under a lock of its own rather than std::atomic<std::shared_ptr>:
  // the one of GCC 12's library leaves its lock after a load with a relaxed order, so a
  // store that follows may overwrite the pointer before the load's read of it is done (the
  // thread sanitizer reports it).
  mutable std::mutex peerFilterLock_;
  std::shared_ptr<const TPeerFilter> peerFilter_ = std::make_shared<const TPeerFilter>();

  // The repeated-line limiter, and whether a flush of its counts is armed.
  std::mutex logLock_;
  TRepeatedLineLimiter limiter_;  // under logLock_
  bool flushArmed_ = false;       // under logLock_
};

}  // namespace tallyvane
