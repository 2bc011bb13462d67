/*
 * Counts each peer address's live connections under one mutex, keyed by a 16-byte IPv6 form in
 * which an IPv4 address takes its mapped form, so a peer counts once whichever socket family it
 * reached. Every successful Take needs one GiveBack, and an entry is erased when its count returns
 * to zero.
 */
#include "core/tcp_server/peer_shares.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cstring>

namespace tallyvane {

namespace {

// The first twelve bytes of an IPv4-mapped address; KeyOf writes them before an IPv4 address and
// Text tests for them.
constexpr unsigned char MappedPrefix[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};

}  // namespace

std::optional<TPeerShares::TKey> TPeerShares::KeyOf(const sockaddr* address) {
  TKey key{};
  if (address->sa_family == AF_INET) {
    const auto* v4 = reinterpret_cast<const sockaddr_in*>(address);
    std::memcpy(key.data(), MappedPrefix, sizeof MappedPrefix);
    std::memcpy(key.data() + 12, &v4->sin_addr, 4);
    return key;
  }
  if (address->sa_family == AF_INET6) {
    const auto* v6 = reinterpret_cast<const sockaddr_in6*>(address);
    std::memcpy(key.data(), &v6->sin6_addr, 16);
    return key;
  }
  return std::nullopt;
}

std::string TPeerShares::Text(const TKey& peer) {
  char text[INET6_ADDRSTRLEN] = {};
  if (std::memcmp(peer.data(), MappedPrefix, sizeof MappedPrefix) == 0) {
    ::inet_ntop(AF_INET, peer.data() + 12, text, sizeof text);
  } else {
    ::inet_ntop(AF_INET6, peer.data(), text, sizeof text);
  }
  return text;
}

bool TPeerShares::Take(const TKey& peer, std::size_t share) {
  std::lock_guard<std::mutex> guard(lock_);
  const auto found = held_.find(peer);
  if (found == held_.end()) {
    held_.emplace(peer, 1);
    return true;
  }
  // A first connection is let in even when `share` is 0; with `share` 2 the third Take returns
  // false.
  if (found->second >= share) return false;
  ++found->second;
  return true;
}

void TPeerShares::GiveBack(const TKey& peer) {
  std::lock_guard<std::mutex> guard(lock_);
  const auto found = held_.find(peer);
  // Giving back for an address that holds nothing is ignored.
  if (found == held_.end()) return;
  if (--found->second == 0) held_.erase(found);
}

std::size_t TPeerShares::Held(const TKey& peer) const {
  std::lock_guard<std::mutex> guard(lock_);
  const auto found = held_.find(peer);
  return found == held_.end() ? 0 : found->second;
}

}  // namespace tallyvane
