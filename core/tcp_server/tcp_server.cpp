#include "core/tcp_server/tcp_server.h"

#include <asio.hpp>

#include <array>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <system_error>

#include "core/base/daily_log.h"
#include "core/base/globals.h"
#include "core/day_document/day_document.h"
#include "core/tcp_server/inventory_protocol.h"
#include "foundation/messages.h"

namespace tallyvane {

// One accepted client, served on a thread of its own. All socket work runs on the
// connection's private io_context, so closing it from another thread is a post.
class TInventoryTcpServer::Connection {
 public:
  Connection(TInventoryTcpServer& server, int readTimeout)
      : server_(server), readTimeout_(readTimeout) {}

  asio::ip::tcp::socket& Socket() { return socket_; }
  void Start() { thread_ = std::thread([this] { Run(); }); }
  bool Ended() const { return ended_.load(); }
  void Join() {
    if (thread_.joinable()) thread_.join();
  }
  // Any thread: closes the socket, which ends whatever the connection waits for.
  void RequestClose() {
    asio::post(io_, [this] {
      serverClosing_ = true;
      CloseNow();
    });
  }

 private:
  void Run() {
    try {
      Begin();
      io_.run();
    } catch (const std::exception& e) {
      WriteLog(WithDescription(ErrTcpServerSend, e.what()), LogLevelError);
    } catch (...) {
      WriteLog(WithDescription(ErrTcpServerSend, "unknown error"), LogLevelError);
    }
    CloseNow();
    ended_ = true;
    server_.OnConnectionEnded();
  }

  void Begin() {
    std::error_code ignored;
    socket_.set_option(asio::ip::tcp::no_delay(true), ignored);
    readTimer_.expires_after(std::chrono::milliseconds(readTimeout_));
    readTimer_.async_wait([this](const std::error_code& ec) {
      // An expiry already queued when the line arrived must not close the answer.
      if (ec || !awaitingLine_) return;
      timedOut_ = true;
      CloseNow();
    });
    ReadMore();
  }

  void ReadMore() {
    socket_.async_read_some(asio::buffer(chunk_), [this](const std::error_code& ec, std::size_t n) {
      if (ec) {
        StopAwaitingLine();
        if (timedOut_) {
          Fail("No request line within " + std::to_string(readTimeout_) + " ms.");
        } else if (serverClosing_) {
          Fail("The server was stopped.");
        } else if (ec == asio::error::eof) {
          Fail("Connection closed gracefully.");
        } else {
          Fail(ec.message());
        }
        return;
      }
      switch (reader_.Feed(std::string_view(chunk_.data(), n))) {
        case TRequestLineReader::State::NeedMore:
          ReadMore();
          return;
        case TRequestLineReader::State::TooLong:
          StopAwaitingLine();
          Fail("Max line length of " + std::to_string(MaxRequestLineLength) + " exceeded.");
          return;
        case TRequestLineReader::State::Complete:
          StopAwaitingLine();
          Answer(ParseRequestLine(reader_.Line()));
          return;
      }
    });
  }

  void Answer(const TInventoryRequest& request) {
    if (request.Kind == TInventoryRequestKind::None) {
      CloseGracefully();
      return;
    }
    if (request.Kind == TInventoryRequestKind::Fetch) documentPath_ = TodayBackupFileName();
    record_ = BuildAnswerRecord(request.Command, SharedSettings.HostIP(), AnswerStatusSuccess);
    asio::async_write(socket_, asio::buffer(record_),
                      [this, kind = request.Kind](const std::error_code& ec, std::size_t) {
                        if (ec) {
                          Fail(ec.message());
                          return;
                        }
                        if (kind == TInventoryRequestKind::Fetch) {
                          SendDocument();
                        } else {
                          Refresh();
                        }
                      });
  }

  void SendDocument() {
    Report(MsgSendingData, LogLevelInfo);
    if (!ReadDocument()) {
      Report(MsgSendFailed, LogLevelError);
      CloseGracefully();
      return;
    }
    asio::async_write(socket_, asio::buffer(document_), [this](const std::error_code& ec, std::size_t) {
      std::string().swap(document_);
      Report(ec ? MsgSendFailed : MsgSentData, ec ? LogLevelError : LogLevelInfo);
      if (ec) {
        CloseNow();
      } else {
        CloseGracefully();
      }
    });
  }

  // The whole file, as stored at this moment. The day document is replaced by a rename,
  // so an open file stays one consistent version while it is read.
  bool ReadDocument() {
    std::error_code error;
    if (!std::filesystem::is_regular_file(documentPath_, error)) return false;
    std::ifstream file(documentPath_, std::ios::binary | std::ios::ate);
    if (!file) return false;
    const std::streamoff size = file.tellg();
    file.seekg(0);
    if (size > 0) document_.reserve(static_cast<std::size_t>(size));
    std::array<char, 64 * 1024> block{};
    while (file.read(block.data(), block.size()) || file.gcount() > 0) {
      document_.append(block.data(), static_cast<std::size_t>(file.gcount()));
      if (file.eof()) break;
    }
    if (file.bad()) {
      std::string().swap(document_);
      return false;
    }
    return true;
  }

  void Refresh() {
    Report(MsgReceivingRef, LogLevelInfo);
    const auto& hooks = server_.hooks_;
    if (hooks.PostToMainThread && hooks.RefreshRequest) {
      hooks.PostToMainThread([refresh = hooks.RefreshRequest] { refresh(); });
    }
    Report(MsgRefreshed, LogLevelInfo);
    CloseGracefully();
  }

  void Report(const std::string& text, int serviceLevel) {
    const auto& hooks = server_.hooks_;
    if (hooks.ConnectionLog) hooks.ConnectionLog(text, serviceLevel);
    PostStatusText(text);
  }

  void PostStatusText(const std::string& text) {
    const auto& hooks = server_.hooks_;
    if (hooks.PostToMainThread && hooks.StatusText) {
      hooks.PostToMainThread([show = hooks.StatusText, text] { show(text); });
    }
  }

  void Fail(const std::string& reason) {
    WriteLog(WithDescription(ErrTcpServerSend, reason), LogLevelError);
    PostStatusText(ErrTcpServerSend);
    CloseNow();
  }

  // Ends the sending side and waits (up to the read time-out) for the client to close,
  // so that bytes the client sent beyond its line cannot turn the close into a reset
  // that would cut off the end of the answer.
  void CloseGracefully() {
    std::error_code ignored;
    socket_.shutdown(asio::ip::tcp::socket::shutdown_send, ignored);
    if (ignored || serverClosing_) {
      CloseNow();
      return;
    }
    drainTimer_.expires_after(std::chrono::milliseconds(readTimeout_));
    drainTimer_.async_wait([this](const std::error_code& ec) {
      if (!ec) CloseNow();
    });
    Drain();
  }

  void Drain() {
    socket_.async_read_some(asio::buffer(chunk_), [this](const std::error_code& ec, std::size_t) {
      if (ec) {
        CloseNow();
        return;
      }
      Drain();
    });
  }

  void StopAwaitingLine() {
    awaitingLine_ = false;
    readTimer_.cancel();
  }

  void CloseNow() {
    std::error_code ignored;
    if (socket_.is_open()) socket_.close(ignored);
    readTimer_.cancel();
    drainTimer_.cancel();
  }

  TInventoryTcpServer& server_;
  const int readTimeout_;
  asio::io_context io_{1};
  asio::ip::tcp::socket socket_{io_};
  asio::steady_timer readTimer_{io_};
  asio::steady_timer drainTimer_{io_};
  std::thread thread_;
  std::atomic<bool> ended_{false};
  bool awaitingLine_ = true;
  bool timedOut_ = false;
  bool serverClosing_ = false;
  std::array<char, 4096> chunk_{};
  TRequestLineReader reader_;
  std::string documentPath_;
  std::string record_;
  std::string document_;
};

// The listening socket and its thread.
class TInventoryTcpServer::Listener {
 public:
  Listener(TInventoryTcpServer& server, const std::string& address, int port) : server_(server) {
    if (port < 0 || port > 65535) throw std::runtime_error("Invalid port " + std::to_string(port) + ".");
    try {
      const asio::ip::tcp::endpoint endpoint(asio::ip::make_address(address),
                                             static_cast<unsigned short>(port));
      acceptor_.open(endpoint.protocol());
      acceptor_.set_option(asio::socket_base::reuse_address(true));
      acceptor_.bind(endpoint);
      acceptor_.listen(asio::socket_base::max_listen_connections);
      port_ = acceptor_.local_endpoint().port();
    } catch (const std::system_error& e) {
      throw std::runtime_error(e.what());
    }
    AcceptNext();
    thread_ = std::thread([this] { io_.run(); });
  }

  ~Listener() { Stop(); }

  void Stop() {
    if (!thread_.joinable()) return;
    asio::post(io_, [this] {
      std::error_code ignored;
      acceptor_.close(ignored);
      retry_.cancel();
    });
    thread_.join();
  }

  int Port() const { return port_; }

 private:
  void AcceptNext() {
    int readTimeout = 0;
    {
      std::lock_guard<std::mutex> guard(server_.lock_);
      readTimeout = server_.terminateWaitTime_;
    }
    auto connection = std::make_shared<Connection>(server_, readTimeout);
    acceptor_.async_accept(connection->Socket(), [this, connection](const std::error_code& ec) {
      if (ec == asio::error::operation_aborted || !acceptor_.is_open()) return;
      if (ec) {
        // Out of descriptors or a similar passing shortage: try again shortly rather
        // than spinning on the same error.
        retry_.expires_after(std::chrono::milliseconds(100));
        retry_.async_wait([this](const std::error_code& waitError) {
          if (!waitError) AcceptNext();
        });
        return;
      }
      server_.OnAccepted(connection);
      AcceptNext();
    });
  }

  TInventoryTcpServer& server_;
  asio::io_context io_{1};
  asio::ip::tcp::acceptor acceptor_{io_};
  asio::steady_timer retry_{io_};
  std::thread thread_;
  int port_ = 0;
};

TInventoryTcpServer::TInventoryTcpServer(TInventoryServerHooks hooks) : hooks_(std::move(hooks)) {}

TInventoryTcpServer::~TInventoryTcpServer() {
  try {
    Deactivate();
  } catch (...) {
  }
  std::list<std::shared_ptr<Connection>> remaining;
  {
    std::lock_guard<std::mutex> guard(lock_);
    remaining.swap(connections_);
  }
  for (auto& connection : remaining) {
    connection->RequestClose();
    connection->Join();
  }
}

void TInventoryTcpServer::SetDefaultPort(int port) {
  std::lock_guard<std::mutex> guard(lock_);
  port_ = port;
}

int TInventoryTcpServer::DefaultPort() const {
  std::lock_guard<std::mutex> guard(lock_);
  return port_;
}

void TInventoryTcpServer::SetTerminateWaitTime(int milliseconds) {
  std::lock_guard<std::mutex> guard(lock_);
  terminateWaitTime_ = milliseconds > 0 ? milliseconds : 0;
}

void TInventoryTcpServer::SetMaxConnections(std::size_t count) {
  std::lock_guard<std::mutex> guard(lock_);
  maxConnections_ = count;
}

void TInventoryTcpServer::SetBindAddress(std::string address) {
  std::lock_guard<std::mutex> guard(lock_);
  bindAddress_ = std::move(address);
}

void TInventoryTcpServer::Activate() {
  std::unique_lock<std::mutex> guard(lock_);
  if (listener_) return;
  const std::string address = bindAddress_;
  const int port = port_;
  guard.unlock();
  auto listener = std::make_unique<Listener>(*this, address, port);
  guard.lock();
  listener_ = std::move(listener);
}

void TInventoryTcpServer::Deactivate() {
  std::unique_ptr<Listener> listener;
  {
    std::lock_guard<std::mutex> guard(lock_);
    listener.swap(listener_);
  }
  if (!listener) return;
  listener->Stop();
  listener.reset();

  std::unique_lock<std::mutex> guard(lock_);
  for (auto& connection : connections_) connection->RequestClose();
  const bool allEnded = connectionEnded_.wait_for(
      guard, std::chrono::milliseconds(terminateWaitTime_), [this] { return running_ == 0; });
  const std::size_t stillRunning = running_;
  guard.unlock();
  ReapEndedConnections();
  if (!allEnded) {
    throw std::runtime_error("Terminate wait time exceeded: " + std::to_string(stillRunning) +
                             " connection(s) still running.");
  }
}

bool TInventoryTcpServer::Active() const {
  std::lock_guard<std::mutex> guard(lock_);
  return listener_ != nullptr;
}

int TInventoryTcpServer::BoundPort() const {
  std::lock_guard<std::mutex> guard(lock_);
  return listener_ ? listener_->Port() : 0;
}

std::size_t TInventoryTcpServer::ConnectionCount() const {
  std::lock_guard<std::mutex> guard(lock_);
  return running_;
}

void TInventoryTcpServer::OnAccepted(std::shared_ptr<Connection> connection) {
  ReapEndedConnections();
  std::lock_guard<std::mutex> guard(lock_);
  if (running_ >= maxConnections_) {
    std::error_code ignored;
    connection->Socket().close(ignored);
    return;
  }
  ++running_;
  try {
    connection->Start();
  } catch (const std::system_error&) {
    --running_;
    std::error_code ignored;
    connection->Socket().close(ignored);
    return;
  }
  connections_.push_back(std::move(connection));
}

void TInventoryTcpServer::OnConnectionEnded() {
  std::lock_guard<std::mutex> guard(lock_);
  --running_;
  connectionEnded_.notify_all();
}

void TInventoryTcpServer::ReapEndedConnections() {
  std::list<std::shared_ptr<Connection>> ended;
  {
    std::lock_guard<std::mutex> guard(lock_);
    for (auto it = connections_.begin(); it != connections_.end();) {
      if ((*it)->Ended()) {
        ended.push_back(std::move(*it));
        it = connections_.erase(it);
      } else {
        ++it;
      }
    }
  }
  for (auto& connection : ended) connection->Join();
}

}  // namespace tallyvane
