// One accepted client of the inventory server: it reads one request line (see
// inventory_protocol.h) and answers it. Today's document is sent from the file itself
// (sendfile) after the answer record. Every handler runs on its loop's thread, one at a
// time; the loop looks at the connection's deadline and delivery (Sweep) a few times a
// second.
//
// The cut-off (the server's CutOff, taken when the connection is accepted) bounds each
// step: the request line must come within it (bytes without a line end do not extend
// it), and a client that stops taking its answer is cut with a reset once nothing moved
// for it. Moving is the server handing bytes to the system or the client acknowledging
// bytes (the socket's unacknowledged queue, SIOCOUTQ, going down): on a slow link a full
// socket buffer takes longer than the cut-off to drain while the client reads steadily.
// That holds after the last byte is handed over too: the connection stays until the
// client has acknowledged all of it, and then waits as long for the client's own close.
// A client that takes its answer, but at a crawl, is cut with a reset as well once the
// answer has been sending for the slow-answer window and moved slower than its rate over
// that window (answer_pace.h).
// A transfer cut by a stop or an error ends with a reset, so that a client never takes a
// cut document for a whole one (the protocol has no length field).
//
// Out of memory (std::bad_alloc from any step), the connection ends with a reset and a
// fixed log line written without allocating (WriteLogFixed); the loop and the other
// connections go on.
#pragma once

#include <sys/types.h>

#include <asio.hpp>

#include <array>
#include <chrono>
#include <cstddef>
#include <memory>
#include <new>
#include <string>
#include <system_error>

#include "core/day_document/day_document.h"
#include "core/tcp_server/answer_pace.h"
#include "core/tcp_server/inventory_protocol.h"
#include "core/tcp_server/peer_shares.h"

namespace tallyvane {

class TEventLoop;

// The lines written after an allocation failed: fixed texts, for WriteLogFixed.
inline constexpr const char* ConnectionOutOfMemoryText =
    "ERR01503 : TCP Server sends file error. : Out of memory; the connection was closed.";
inline constexpr const char* LoopOutOfMemoryText = "ERR01503 : TCP Server sends file error. : Out of memory.";

// sendfile has no MSG_NOSIGNAL: a client gone in the middle of a transfer raises SIGPIPE
// on the sending thread, which would end the program. Each loop thread blocks it (this
// call), and a send that failed with EPIPE takes the pending signal away.
void BlockBrokenPipe();

class TInventoryConnection : public std::enable_shared_from_this<TInventoryConnection> {
 public:
  using Clock = std::chrono::steady_clock;

  // `timeout`: the cut-off, milliseconds.
  TInventoryConnection(TEventLoop& loop, asio::ip::tcp::socket socket, int timeout);

  void Begin();
  // The server stops.
  void Stop();
  // The loop's look at the time and at what the client still has to take.
  void Sweep(Clock::time_point now);

  // The place in its loop's list.
  std::size_t Slot() const { return slot_; }
  void SetSlot(std::size_t slot) { slot_ = slot; }
  // The peer's address, whose share of the places the connection holds.
  const TPeerShares::TKey& Peer() const { return peer_; }
  void SetPeer(const TPeerShares::TKey& peer) { peer_ = peer; }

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
    } catch (const std::bad_alloc&) {
      AbandonForWantOfMemory();
    } catch (const std::exception& e) {
      Abandon(e.what());
    } catch (...) {
      Abandon("unknown error");
    }
  }

  void Abandon(const char* reason) noexcept;
  void AbandonForWantOfMemory() noexcept;
  int Fd();
  std::string StalledSend() const;
  void CutStalledTransfer();
  void CheckPace(Clock::time_point now);
  void CutSlowAnswer();
  void OnTimeout();
  void OnStop();
  void ReadMore();
  void OnBytes(const std::error_code& ec, std::size_t n);
  bool FeedLine(std::size_t n);
  void Answer(const TInventoryRequest& request);
  void Progress();
  void Pump();
  void WaitWritable();
  void AfterRecord();
  void OpenDocument();
  void CloseDocument();
  void Refresh();
  void Report(const std::string& text, int serviceLevel);
  void PostStatusText(const std::string& text);
  void Fail(const std::string& reason, bool reset);
  void EndSending();
  void CheckDelivery();
  void CheckAcknowledged();
  bool AcknowledgedSinceLastLook(int queued);
  void Delivered();
  void PeerDone(bool reset);
  void Close(bool reset);

  TEventLoop& loop_;
  asio::ip::tcp::socket socket_;
  const int timeout_;
  std::size_t slot_ = 0;
  TPeerShares::TKey peer_{};
  const TSlowAnswerRule slowAnswer_;
  TAnswerPace pace_;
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

}  // namespace tallyvane
