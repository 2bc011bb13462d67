// Which remote computers the inventory server answers: the `[Server]` key AllowedServers,
// a comma-separated list of IPv4 and IPv6 addresses and CIDR ranges
// ("192.0.2.10, 10.1.0.0/16, 2001:db8::/32"). An empty list (or one of blanks only)
// lets every remote peer in; one of separators alone (",", " , ") names no computer and
// lets no peer in. The document holds every process's command line and the software
// list, so the programs name only this computer itself ("127.0.0.1, ::1") until the
// administrator adds the inventory servers.
//
// The server listens dual-stack, so an IPv4 peer reaches it as an IPv4-mapped address
// (::ffff:a.b.c.d); it is matched as the IPv4 address it is, exactly as when the server
// listens on IPv4 alone, and a mapped range in the list of /96 or longer as the IPv4 range
// (::ffff:0:0/96 is 0.0.0.0/0, ::ffff:10.0.0.0/104 is 10.0.0.0/8). An IPv6 range wider
// than /96 names IPv6 peers only, even where it spans the mapped block (::/0,
// ::ffff:0:0/95): an IPv4 peer is let in by an IPv4 entry (or a mapped one), never by an
// IPv6 range written for something else. Such a range is named in the log.
// An entry that is neither an address nor a range (a host name, a prefix out of range or
// written otherwise than in plain decimal without a leading zero, a zone index) matches
// nothing; when a list names only such entries, no peer is let in:
// a mistyped list must never turn into "anyone".
#pragma once

#include <sys/socket.h>

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tallyvane {

// The kind of the server's log line for a peer outside the list: the line written names
// the peer ("A connection from outside AllowedServers was refused: 192.0.2.7."), and the
// line limiter counts every such line under this one text, so that a flood from many
// addresses writes a few lines and a count.
inline constexpr const char* PeerRefusedText = "A connection from outside AllowedServers was refused.";

class TPeerFilter {
 public:
  // Every peer allowed.
  TPeerFilter() = default;
  // The list of the setting; entries that cannot be read are collected in `rejected`
  // (as written, trimmed) when it is given, and IPv6 ranges wider than /96 that span the
  // IPv4-mapped block (they let in no IPv4 peer, see above) in `wideIpv6`.
  static TPeerFilter Parse(std::string_view list, std::vector<std::string>* rejected = nullptr,
                           std::vector<std::string>* wideIpv6 = nullptr);

  // True when the list was empty (or blanks only): no peer is refused by its address.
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
  // One trimmed entry as a range (a mapped one of /96 or longer as its IPv4 range); false
  // when it is neither an address nor a range.
  static bool ReadEntry(const std::string& entry, TRange& range);
  bool Matches(bool v6, const std::uint8_t* bytes) const;

  bool everyPeer_ = true;
  std::vector<TRange> ranges_;
};

// The filter of a setting's text, with one warning line in the log for each entry that
// cannot be read or that is an IPv6 range spanning the mapped block, so that the
// administrator learns why a server is refused.
TPeerFilter PeerFilterFromSetting(const std::string& allowedServers);

// The line both programs log when their server starts listening: the port and who may
// connect, the entries of AllowedServers that are read ("Inventory server listens on port
// 8099 for 127.0.0.1, ::1."), every computer for an empty list, nobody for a list of
// unreadable entries or separators only.
std::string ServerListeningText(int port, std::string_view allowedServers);
// Writes that line to the log at the information level.
void LogServerListening(int port, std::string_view allowedServers);

}  // namespace tallyvane
