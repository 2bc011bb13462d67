/*
 * The owner's face of the inventory server forwards each setting, start, stop and query to the
 * TServerCore it owns, and decides which failures of the dual-stack listener mean the machine has
 * no IPv6. Its destructor runs the shutdown in a fixed order: deactivate, wait for every
 * connection, write the suppressed-line counts, then end the loop threads.
 */
#include "core/tcp_server/tcp_server.h"

#include <asio.hpp>

#include <cerrno>

#include "core/tcp_server/server_core.h"

namespace tallyvane {

bool ListensOnIpv4Instead(const std::error_code& error) {
  // Asio reports the system's numbers in a category of its own, which does not map them
  // onto std::errc: the number is what tells.
  const std::error_category& category = error.category();
  // The same number may come from Asio's system category or from either standard one. For example,
  // an EAFNOSUPPORT in any of the three gives true, while EADDRINUSE gives false, so the
  // activation fails as it would on IPv4.
  const bool systemNumber = category == asio::error::get_system_category() || category == std::system_category() ||
                            category == std::generic_category();
  return systemNumber && (error.value() == EAFNOSUPPORT || error.value() == EADDRNOTAVAIL);
}

TInventoryTcpServer::TInventoryTcpServer(TInventoryServerHooks hooks)
    : core_(std::make_unique<TServerCore>(std::move(hooks))) {}

TInventoryTcpServer::~TInventoryTcpServer() {
  // Deactivate throws when some connection outlived the terminate wait. A destructor must not let
  // that escape, and the waits below still collect those connections.
  try {
    Deactivate();
  } catch (...) {
  }
  // Connections that outlived the terminate wait were reset; wait for their handlers,
  // then for the loop threads.
  core_->WaitForEveryConnection();
  // This runs after the last connection has ended, so the counts written take in every line the
  // connections logged.
  core_->FlushLog();
  // This comes last because the connection handlers run on the loop threads, which are only joined
  // once no connection is left.
  core_->StopLoops();
}

void TInventoryTcpServer::SetDefaultPort(int port) { core_->SetPort(port); }

void TInventoryTcpServer::SetTerminateWaitTime(int milliseconds) { core_->SetTerminateWaitTime(milliseconds); }

void TInventoryTcpServer::SetConnectionCutOffBounds(int minimum, int maximum) {
  core_->SetCutOffBounds(minimum, maximum);
}

void TInventoryTcpServer::SetMaxConnections(std::size_t count) { core_->SetMaxConnections(count); }

void TInventoryTcpServer::SetSlowAnswerRule(std::chrono::milliseconds window, std::uint64_t bytesPerSecond) {
  core_->SetSlowAnswerRule(TSlowAnswerRule{window, bytesPerSecond});
}

void TInventoryTcpServer::SetThreadStarter(TThreadStarter starter) { core_->SetThreadStarter(std::move(starter)); }

void TInventoryTcpServer::SetAnswerHookForTesting(std::function<void()> hook) { core_->SetAnswerHook(std::move(hook)); }

// The filter is held as a shared pointer to const, so a connection keeps the filter it read at
// accept while a later call replaces it for the next connections.
void TInventoryTcpServer::SetPeerFilter(TPeerFilter filter) {
  core_->SetPeerFilter(std::make_shared<const TPeerFilter>(std::move(filter)));
}

void TInventoryTcpServer::SetBindAddress(std::string address) { core_->SetBindAddress(std::move(address)); }

void TInventoryTcpServer::Activate() { core_->Activate(); }

void TInventoryTcpServer::Deactivate() { core_->Deactivate(); }

bool TInventoryTcpServer::Active() const { return core_->Active(); }

int TInventoryTcpServer::BoundPort() const { return core_->BoundPort(); }

std::size_t TInventoryTcpServer::ConnectionCount() const { return core_->ConnectionCount(); }

}  // namespace tallyvane
