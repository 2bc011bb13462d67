// Which remote computers the inventory server answers: the `[Server]` key AllowedServers,
// a comma-separated list of IPv4 and IPv6 addresses and CIDR ranges
// ("192.0.2.10, 10.1.0.0/16, 2001:db8::/32"). An empty list (or one of blanks only)
// lets every peer in. The document holds every process's command line and the software
// list, so a machine whose port other hosts can reach should name its inventory servers.
//
// An IPv4 peer that reaches an IPv6 socket as an IPv4-mapped address (::ffff:a.b.c.d) is
// matched as the IPv4 address it is, and a mapped range in the list as the IPv4 range.
// An entry that is neither an address nor a range (a host name, a prefix out of range, a
// zone index) matches nothing; when a list names only such entries, no peer is let in:
// a mistyped list must never turn into "anyone".
#pragma once

#include <sys/socket.h>

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tallyvane {

// The server's log line for a refused peer. One text for every peer, so that the line
// limiter counts a flood from many addresses as one.
inline constexpr const char* PeerRefusedText = "A connection from outside AllowedServers was refused.";

class TPeerFilter {
 public:
  // Every peer allowed.
  TPeerFilter() = default;
  // The list of the setting; entries that cannot be read are collected in `rejected`
  // (as written, trimmed) when it is given.
  static TPeerFilter Parse(std::string_view list, std::vector<std::string>* rejected = nullptr);

  // True when the list was empty: no peer is refused.
  bool AllowsEveryPeer() const { return everyPeer_; }
  // True when `peer` (an AF_INET or AF_INET6 address) is let in. Any other family is
  // refused unless every peer is allowed.
  bool Allows(const sockaddr* peer) const;
  // The same for an address in text form; false for a text that is no address.
  bool Allows(std::string_view address) const;

 private:
  struct TRange {
    bool v6 = false;
    std::array<std::uint8_t, 16> bytes{};  // network order; only the first 4 for IPv4
    int prefix = 0;                        // leading bits that must match
  };
  bool Matches(bool v6, const std::uint8_t* bytes) const;

  bool everyPeer_ = true;
  std::vector<TRange> ranges_;
};

// The filter of a setting's text, with one warning line in the log for each entry that
// cannot be read, so that the administrator learns why a server is refused.
TPeerFilter PeerFilterFromSetting(const std::string& allowedServers);

}  // namespace tallyvane
