// How many connections each peer address holds, so that no one address holds every place
// of the admission budget: a crowd of clients from one computer that connect and then
// read their answers as slowly as they like would otherwise keep every other computer,
// the inventory server included, waiting in the listen backlog. One address holds at
// most half the places (Share), at least one; a connection beyond that is closed as soon
// as it is accepted.
//
// An IPv4 peer of the dual-stack socket (an IPv4-mapped address) counts as the IPv4
// address it is, so the same computer is one address whichever socket it reaches.
//
// Thread-safe: the loops take and give back on their own threads.
#pragma once

#include <sys/socket.h>

#include <array>
#include <cstddef>
#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace tallyvane {

// The kind of the line for a peer refused because its address holds its share already,
// without the address: the repeated-line limiter counts such refusals as one text, while
// each line written names its peer.
inline constexpr const char* PeerShareRefusedText =
    "A connection was refused: its address holds its share of the connections already.";

class TPeerShares {
 public:
  // A peer address in IPv6 form; an IPv4 address as its IPv4-mapped form.
  using TKey = std::array<unsigned char, 16>;

  // The key of an IPv4 or IPv6 socket address; none for any other family.
  static std::optional<TKey> KeyOf(const sockaddr* address);
  // The address as the log names it: IPv4 (mapped ones too) in dotted decimal.
  static std::string Text(const TKey& peer);
  // The places one address may hold under `limit`.
  static std::size_t Share(std::size_t limit) { return limit / 2 > 0 ? limit / 2 : 1; }

  // One more connection of `peer`, unless it holds `share` already (false). May throw
  // std::bad_alloc (the first connection of an address).
  bool Take(const TKey& peer, std::size_t share);
  void GiveBack(const TKey& peer);
  std::size_t Held(const TKey& peer) const;

 private:
  mutable std::mutex lock_;
  std::map<TKey, std::size_t> held_;  // under lock_; only addresses that hold some
};

}  // namespace tallyvane
