#include "core/tcp_server/peer_filter.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cstring>

#include "core/base/daily_log.h"
#include "foundation/messages.h"
#include "foundation/numbers.h"
#include "foundation/text.h"

namespace tallyvane {

namespace {

constexpr std::uint8_t MappedPrefix[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};

bool IsMapped(const std::uint8_t* bytes) { return std::memcmp(bytes, MappedPrefix, sizeof MappedPrefix) == 0; }

// True when the first `bits` bits of `a` and `b` are the same.
bool SamePrefix(const std::uint8_t* a, const std::uint8_t* b, int bits) {
  const int whole = bits / 8;
  if (std::memcmp(a, b, static_cast<std::size_t>(whole)) != 0) return false;
  const int rest = bits % 8;
  if (rest == 0) return true;
  const auto mask = static_cast<std::uint8_t>(0xff << (8 - rest));
  return (a[whole] & mask) == (b[whole] & mask);
}

// The entries of a list: split at commas, trimmed, blanks-only ones left out.
std::vector<std::string> Entries(std::string_view list) {
  std::vector<std::string> entries;
  std::size_t start = 0;
  while (start <= list.size()) {
    std::size_t end = list.find(',', start);
    if (end == std::string_view::npos) end = list.size();
    std::string entry = Trim(list.substr(start, end - start));
    start = end + 1;
    if (!entry.empty()) entries.push_back(std::move(entry));
  }
  return entries;
}

}  // namespace

bool TPeerFilter::ReadEntry(const std::string& entry, TRange& range) {
  const std::size_t slash = entry.find('/');
  const std::string address = entry.substr(0, slash);
  range = TRange{};
  int maxPrefix = 0;
  if (::inet_pton(AF_INET, address.c_str(), range.bytes.data()) == 1) {
    maxPrefix = 32;
  } else if (::inet_pton(AF_INET6, address.c_str(), range.bytes.data()) == 1) {
    range.v6 = true;
    maxPrefix = 128;
  } else {
    return false;
  }
  range.prefix = maxPrefix;
  if (slash != std::string::npos) {
    // Decimal digits only: no sign, no blank, no hexadecimal, and no leading zero ("/08"
    // may be a typing slip for "/28" or an octal habit; a peer list takes no guess).
    const std::string digits = entry.substr(slash + 1);
    if (digits.size() > 1 && digits.front() == '0') return false;
    const auto prefix = ParseUnsignedDigits(digits);
    if (!prefix || *prefix > static_cast<std::uint64_t>(maxPrefix)) return false;
    range.prefix = static_cast<int>(*prefix);
  }
  // An IPv4-mapped range is the IPv4 range it maps.
  if (range.v6 && IsMapped(range.bytes.data()) && range.prefix >= 96) {
    std::memmove(range.bytes.data(), range.bytes.data() + 12, 4);
    std::memset(range.bytes.data() + 4, 0, 12);
    range.v6 = false;
    range.prefix -= 96;
  }
  return true;
}

TPeerFilter TPeerFilter::Parse(std::string_view list, std::vector<std::string>* rejected,
                               std::vector<std::string>* wideIpv6) {
  TPeerFilter filter;
  const std::vector<std::string> entries = Entries(list);
  for (const std::string& entry : entries) {
    TRange range;
    if (!ReadEntry(entry, range)) {
      if (rejected) rejected->push_back(entry);
      continue;
    }
    // Wider than /96 and spanning ::ffff:0:0/96: it reads as if it let IPv4 peers in.
    if (wideIpv6 && range.v6 && range.prefix < 96 && SamePrefix(range.bytes.data(), MappedPrefix, range.prefix)) {
      wideIpv6->push_back(entry);
    }
    filter.ranges_.push_back(range);
  }
  // Only a value with nothing but blanks means every peer; a list of separators alone
  // names no computer, so it lets no one in.
  filter.everyPeer_ = Trim(list).empty();
  return filter;
}

bool TPeerFilter::Matches(bool v6, const std::uint8_t* bytes) const {
  if (v6 && IsMapped(bytes)) {
    v6 = false;
    bytes += 12;
  }
  for (const TRange& range : ranges_) {
    if (range.v6 == v6 && SamePrefix(range.bytes.data(), bytes, range.prefix)) return true;
  }
  return false;
}

bool TPeerFilter::Allows(const sockaddr* peer) const {
  if (everyPeer_) return true;
  if (!peer) return false;
  if (peer->sa_family == AF_INET) {
    sockaddr_in v4{};
    std::memcpy(&v4, peer, sizeof v4);
    return Matches(false, reinterpret_cast<const std::uint8_t*>(&v4.sin_addr));
  }
  if (peer->sa_family == AF_INET6) {
    sockaddr_in6 v6{};
    std::memcpy(&v6, peer, sizeof v6);
    return Matches(true, v6.sin6_addr.s6_addr);
  }
  return false;
}

bool TPeerFilter::Allows(std::string_view address) const {
  if (everyPeer_) return true;
  const std::string text(address);
  std::uint8_t bytes[16] = {};
  if (::inet_pton(AF_INET, text.c_str(), bytes) == 1) return Matches(false, bytes);
  if (::inet_pton(AF_INET6, text.c_str(), bytes) == 1) return Matches(true, bytes);
  return false;
}

TPeerFilter PeerFilterFromSetting(const std::string& allowedServers) {
  std::vector<std::string> rejected;
  std::vector<std::string> wideIpv6;
  TPeerFilter filter = TPeerFilter::Parse(allowedServers, &rejected, &wideIpv6);
  for (const std::string& entry : rejected) {
    WriteLog("AllowedServers: \"" + entry + "\" is neither an address nor a CIDR range; it lets no peer in.",
             LogLevelWarning);
  }
  for (const std::string& entry : wideIpv6) {
    WriteLog("AllowedServers: \"" + entry + "\" is an IPv6 range; it lets no IPv4 peer in (name those by their "
             "IPv4 addresses or ranges).",
             LogLevelWarning);
  }
  return filter;
}

std::string ServerListeningText(int port, std::string_view allowedServers) {
  const std::vector<std::string> entries = Entries(allowedServers);
  const std::string start = "Inventory server listens on port " + std::to_string(port) + " for ";
  if (Trim(allowedServers).empty()) return start + "every computer (AllowedServers is empty).";
  std::string named;
  for (const std::string& entry : entries) {
    std::vector<std::string> rejected;
    TPeerFilter::Parse(entry, &rejected);
    if (!rejected.empty()) continue;  // named in the log as unreadable
    if (!named.empty()) named += ", ";
    named += entry;
  }
  if (named.empty()) return start + "no computer (AllowedServers names no address or range).";
  return start + named + ".";
}

void LogServerListening(int port, std::string_view allowedServers) {
  WriteLog(ServerListeningText(port, allowedServers), LogLevelInfo);
}

}  // namespace tallyvane
