#include "core/tcp_server/peer_owner.h"

#include <arpa/inet.h>
#include <grp.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <vector>

#include "core/base/globals.h"
#include "platform/fs/files.h"

namespace tallyvane {

namespace {

using Clock = std::chrono::steady_clock;

// How long one lookup may wait for the kernel's answer. The kernel answers while the
// request is sent, so this bounds only a kernel that does not.
constexpr int DiagWaitMilliseconds = 100;

// One end of a connection as sock_diag takes it: the family of the request and the
// address in the four 32-bit words of inet_diag_sockid (an IPv4 address in the first).
struct TEnd {
  int family = AF_UNSPEC;
  std::uint32_t words[4] = {};
  std::uint16_t port = 0;  // network order
};

bool IsMapped(const in6_addr& address) { return IN6_IS_ADDR_V4MAPPED(&address); }

// `address` as an IPv4 end when it is IPv4 or mapped, else as an IPv6 end.
std::optional<TEnd> EndOf(const sockaddr* address) {
  TEnd end;
  if (address->sa_family == AF_INET) {
    sockaddr_in v4{};
    std::memcpy(&v4, address, sizeof v4);
    end.family = AF_INET;
    std::memcpy(&end.words[0], &v4.sin_addr, 4);
    end.port = v4.sin_port;
    return end;
  }
  if (address->sa_family == AF_INET6) {
    sockaddr_in6 v6{};
    std::memcpy(&v6, address, sizeof v6);
    end.port = v6.sin6_port;
    if (IsMapped(v6.sin6_addr)) {
      end.family = AF_INET;
      std::memcpy(&end.words[0], v6.sin6_addr.s6_addr + 12, 4);
    } else {
      end.family = AF_INET6;
      std::memcpy(end.words, v6.sin6_addr.s6_addr, 16);
    }
    return end;
  }
  return std::nullopt;
}

// An address of a sock_diag id as 16 bytes, an IPv4 one in its mapped form.
std::array<std::uint8_t, 16> Normal(int family, const std::uint32_t* words) {
  std::array<std::uint8_t, 16> bytes{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
  if (family == AF_INET) {
    std::memcpy(bytes.data() + 12, words, 4);
  } else {
    std::memcpy(bytes.data(), words, 16);
  }
  return bytes;
}

// True when the end the kernel reports (in `family`) is `end` (in its request's family).
bool SameEnd(int family, const std::uint32_t* words, std::uint16_t port, const TEnd& end) {
  return (family == AF_INET || family == AF_INET6) && port == end.port &&
         Normal(family, words) == Normal(end.family, end.words);
}

// The owner of the socket the kernel found, once it is sure to be the client's own:
// the connection asked for (a lookup by addresses falls back on a listening socket of
// the same local end), and still held by a process (an orphaned socket, or one in
// TIME_WAIT, has no inode and reports root).
std::optional<uid_t> Checked(const inet_diag_msg& found, const TEnd& client, const TEnd& server) {
  if (found.idiag_state == TCP_LISTEN || found.idiag_inode == 0) return std::nullopt;
  // The kernel reports the socket in its own family: an AF_INET6 client socket on a
  // mapped address answers an AF_INET request too.
  if (!SameEnd(found.idiag_family, found.id.idiag_src, found.id.idiag_sport, client) ||
      !SameEnd(found.idiag_family, found.id.idiag_dst, found.id.idiag_dport, server)) {
    return std::nullopt;
  }
  return static_cast<uid_t>(found.idiag_uid);
}

// Asks the kernel over the netlink socket `fd` for the owner of the client's socket, as
// request number `sequence`. `broken` tells that the socket must not serve another
// lookup (it failed, or an answer may still come late).
std::optional<uid_t> AskKernel(int fd, std::uint32_t sequence, const TEnd& client, const TEnd& server,
                               bool& broken) {
  broken = false;
  struct {
    nlmsghdr header;
    inet_diag_req_v2 request;
  } message{};
  message.header.nlmsg_len = sizeof message;
  message.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
  message.header.nlmsg_flags = NLM_F_REQUEST;
  message.header.nlmsg_seq = sequence;
  message.request.sdiag_family = static_cast<std::uint8_t>(client.family);
  message.request.sdiag_protocol = IPPROTO_TCP;
  message.request.idiag_states = ~0u;
  // The client's socket: its own end is the peer, its remote end the server.
  message.request.id.idiag_sport = client.port;
  message.request.id.idiag_dport = server.port;
  std::memcpy(message.request.id.idiag_src, client.words, sizeof client.words);
  std::memcpy(message.request.id.idiag_dst, server.words, sizeof server.words);
  message.request.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
  message.request.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
  sockaddr_nl kernel{};
  kernel.nl_family = AF_NETLINK;
  if (::sendto(fd, &message, sizeof message, MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&kernel),
               sizeof kernel) != static_cast<ssize_t>(sizeof message)) {
    broken = true;
    return std::nullopt;
  }
  // Answers to earlier lookups that gave up waiting are passed over by their number.
  const auto deadline = Clock::now() + std::chrono::milliseconds(DiagWaitMilliseconds);
  alignas(nlmsghdr) char buffer[8192];
  while (Clock::now() < deadline) {
    sockaddr_nl sender{};
    socklen_t senderLength = sizeof sender;
    const ssize_t got =
        ::recvfrom(fd, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&sender), &senderLength);
    if (got < 0) {
      if (errno == EINTR) continue;
      broken = true;  // timed out or failed: a late answer must not meet the next lookup
      return std::nullopt;
    }
    if (sender.nl_pid != 0) continue;  // only the kernel answers
    int left = static_cast<int>(got);
    for (auto* header = reinterpret_cast<nlmsghdr*>(buffer); NLMSG_OK(header, left);
         header = NLMSG_NEXT(header, left)) {
      if (header->nlmsg_seq != sequence) continue;
      if (header->nlmsg_type != SOCK_DIAG_BY_FAMILY || header->nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg))) {
        return std::nullopt;  // NLMSG_ERROR: no such socket (or no lookup allowed)
      }
      return Checked(*static_cast<const inet_diag_msg*>(NLMSG_DATA(header)), client, server);
    }
  }
  broken = true;
  return std::nullopt;
}



// True when `uid`'s primary or supplementary groups hold `group` (the name service's).
bool InGroup(uid_t uid, gid_t group) {
  std::vector<char> text(16384);
  passwd entry{};
  passwd* found = nullptr;
  while (::getpwuid_r(uid, &entry, text.data(), text.size(), &found) == ERANGE && text.size() < (1u << 20)) {
    text.resize(text.size() * 2);
  }
  if (!found) return false;
  if (found->pw_gid == group) return true;
  std::vector<gid_t> groups(64);
  for (int attempt = 0; attempt < 8; ++attempt) {
    int count = static_cast<int>(groups.size());
    if (::getgrouplist(found->pw_name, found->pw_gid, groups.data(), &count) >= 0) {
      groups.resize(static_cast<std::size_t>(count));
      return std::find(groups.begin(), groups.end(), group) != groups.end();
    }
    // Too small: count holds the size needed.
    groups.resize(std::max(groups.size() * 2, static_cast<std::size_t>(count)));
  }
  return false;
}

bool IsLoopbackV4(const std::uint8_t* bytes) { return bytes[0] == 127; }

}  // namespace

bool IsLoopbackPeer(const sockaddr* address) {
  if (!address) return false;
  if (address->sa_family == AF_INET) {
    sockaddr_in v4{};
    std::memcpy(&v4, address, sizeof v4);
    return IsLoopbackV4(reinterpret_cast<const std::uint8_t*>(&v4.sin_addr));
  }
  if (address->sa_family == AF_INET6) {
    sockaddr_in6 v6{};
    std::memcpy(&v6, address, sizeof v6);
    if (IsMapped(v6.sin6_addr)) return IsLoopbackV4(v6.sin6_addr.s6_addr + 12);
    return IN6_IS_ADDR_LOOPBACK(&v6.sin6_addr);
  }
  return false;
}

std::string PeerAddressText(const sockaddr* address) {
  if (!address) return "";
  const std::optional<TEnd> end = EndOf(address);
  if (!end) return "";
  char text[INET6_ADDRSTRLEN] = {};
  if (!::inet_ntop(end->family, end->words, text, sizeof text)) return "";
  return text;
}

TPeerOwnerLookup::TPeerOwnerLookup() { Open(); }

bool TPeerOwnerLookup::Open() {
  if (fd_.IsOpen()) return true;
  fd_.Reset(::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG));
  if (!fd_.IsOpen()) return false;
  timeval wait{};
  wait.tv_usec = DiagWaitMilliseconds * 1000;
  if (::setsockopt(fd_.Get(), SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait) != 0) {
    fd_.Reset();
    return false;
  }
  return true;
}

std::optional<uid_t> TPeerOwnerLookup::Owner(const sockaddr* peer, const sockaddr* local) {
  if (!peer || !local) return std::nullopt;
  const std::optional<TEnd> client = EndOf(peer);
  const std::optional<TEnd> server = EndOf(local);
  if (!client || !server || client->family != server->family || !Open()) return std::nullopt;
  // An IPv4 pair (a mapped one as IPv4) is one request: the kernel keeps IPv4 connections
  // in one table whatever the family of their sockets, so it finds an AF_INET6 client
  // socket connected to ::ffff:127.0.0.1 as well as an AF_INET one.
  bool broken = false;
  std::optional<uid_t> owner = AskKernel(fd_.Get(), ++sequence_, *client, *server, broken);
  if (broken) fd_.Reset();
  return owner;
}

TLocalPeerRule::TLocalPeerRule(TClock clock) : clock_(std::move(clock)), self_(::geteuid()) {}

bool TLocalPeerRule::Allows(uid_t uid) {
  if (uid == 0 || uid == self_) return true;  // before any lock or lookup
  const auto now = clock_();
  std::optional<gid_t> group;
  {
    std::lock_guard<std::mutex> guard(lock_);
    const std::uint64_t version = SharedSettings.Version();
    if (!folderKnown_ || version != folderVersion_ || now - folderRead_ >= CacheTime) {
      const std::string stored = SharedSettings.BackupFilePath();
      const char* folder = stored.empty() ? "." : stored.c_str();  // empty: the working folder
      struct stat status {};
      folderGroup_.reset();
      if (::stat(folder, &status) == 0 && S_ISDIR(status.st_mode)) folderGroup_ = status.st_gid;
      folderKnown_ = true;
      folderVersion_ = version;
      folderRead_ = now;
      members_.clear();
    }
    if (!folderGroup_) return false;
    group = folderGroup_;
    const auto kept = members_.find(uid);
    if (kept != members_.end() && now - kept->second.read < CacheTime) return kept->second.member;
  }
  // The name service may take a while: not under the lock.
  const bool member = InGroup(uid, *group);
  std::lock_guard<std::mutex> guard(lock_);
  // The folder may have been read again meanwhile: keep only an answer for its group.
  if (folderGroup_ == group) {
    if (members_.size() >= MaxKeptUids) members_.clear();
    members_[uid] = TMember{member, now};
  }
  return member;
}

TLocalPeerRule& LocalPeerRule() {
  static TLocalPeerRule rule;
  return rule;
}

bool PeerStillConnected(int fd) {
  sockaddr_storage peer{};
  socklen_t length = sizeof peer;
  return ::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &length) == 0;
}

TPeerVerdict JudgePeer(int fd, const sockaddr* peer, socklen_t peerLength, const TPeerFilter& filter,
                       TPeerOwnerLookup& lookup, TLocalPeerRule& rule) {
  TPeerVerdict verdict;
  const bool named = peer && ((peer->sa_family == AF_INET && peerLength >= sizeof(sockaddr_in)) ||
                              (peer->sa_family == AF_INET6 && peerLength >= sizeof(sockaddr_in6)));
  if (!named) {
    verdict.Kind = TPeerVerdict::TKind::Gone;
    return verdict;
  }
  if (!filter.Allows(peer)) {
    // The accept names even a peer that has reset since; one gone is closed without a line.
    if (!PeerStillConnected(fd)) {
      verdict.Kind = TPeerVerdict::TKind::Gone;
      return verdict;
    }
    verdict.Kind = TPeerVerdict::TKind::Refused;
    verdict.LineKind = PeerRefusedText;
    verdict.Line = "A connection from outside AllowedServers was refused: " + PeerAddressText(peer) + ".";
    return verdict;
  }
  if (!IsLoopbackPeer(peer)) return verdict;
  // The server's end: the listening socket may be bound to every address, and a loopback
  // client may reach any of 127.0.0.0/8 whatever its own address is.
  sockaddr_storage local{};
  socklen_t localLength = sizeof local;
  std::optional<uid_t> owner;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &localLength) == 0) {
    owner = lookup.Owner(peer, reinterpret_cast<const sockaddr*>(&local));
  }
  if (owner && rule.Allows(*owner)) return verdict;
  // A client that closed its socket at once has no owner left to find; it is gone rather
  // than refused when its connection is too.
  if (!owner && !PeerStillConnected(fd)) {
    verdict.Kind = TPeerVerdict::TKind::Gone;
    return verdict;
  }
  verdict.Kind = TPeerVerdict::TKind::Refused;
  verdict.LineKind = LocalPeerRefusedText;
  verdict.Line = "A connection from a local account was refused: " + PeerAddressText(peer) +
                 (owner ? ", uid " + std::to_string(*owner) + "." : ", owner unknown.");
  return verdict;
}

}  // namespace tallyvane
