// Who a peer on this computer is. Every local account can reach the server over the
// loopback, and the document holds what only root may read (every process's command line
// and executable path, firmware serials), so a loopback peer (127.0.0.0/8, ::1,
// ::ffff:127.0.0.0/104) is served only when the socket it connects from belongs to
//  - root (uid 0),
//  - the user this program runs as (its effective uid), or
//  - a user whose primary or supplementary groups hold the group that owns the
//    day-document folder (BackupFilePath; the working folder when that is empty): the
//    administrator who gives the documents to a group lets its members fetch them too.
// Any other loopback peer is refused exactly as a peer outside AllowedServers is, whatever
// AllowedServers says (an empty list lets every remote peer in, not every local account).
//
// The owner is the kernel's: the uid of the client's socket, found by its four addresses
// and ports over NETLINK_SOCK_DIAG, never anything the peer sends. A peer whose socket
// cannot be found, or no longer belongs to any process (its owner closed it before the
// server looked: the kernel then reports root for it), has no known owner and is refused.
#pragma once

#include <sys/socket.h>
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "core/tcp_server/peer_filter.h"
#include "platform/fs/files.h"

namespace tallyvane {

// The kind of the line for a refused local account, without the peer (PeerRefusedText is
// the kind for a peer outside AllowedServers): the repeated-line limiter counts each kind
// as one text, so that a flood from many addresses or accounts writes a few lines and a
// count, while each line written names its peer.
inline constexpr const char* LocalPeerRefusedText = "A connection from a local account was refused.";

// True for an AF_INET or AF_INET6 address of the loopback (a mapped one included).
bool IsLoopbackPeer(const sockaddr* address);

// The address as the log names it: IPv4 in dotted decimal (a mapped one too), IPv6 as
// inet_ntop writes it; "" for another family.
std::string PeerAddressText(const sockaddr* address);

// The owners of loopback peers' sockets, from the kernel, over a netlink socket of its own
// (NETLINK_SOCK_DIAG), opened at once and kept: one per event loop, used on that loop's
// thread only (a socket opened and closed for each lookup would cost twice the lookup).
class TPeerOwnerLookup {
 public:
  TPeerOwnerLookup();
  TPeerOwnerLookup(const TPeerOwnerLookup&) = delete;
  TPeerOwnerLookup& operator=(const TPeerOwnerLookup&) = delete;

  // The uid that owns the client's socket of an accepted connection: `peer` is the
  // client's address and port, `local` the server's end (both AF_INET or AF_INET6, as the
  // accepted socket reports them). Nothing when no such socket is found, when it belongs
  // to no process any more, or when the kernel cannot be asked (the lookup never blocks
  // for long; it runs on a loop's thread). A netlink socket that failed is opened anew.
  std::optional<uid_t> Owner(const sockaddr* peer, const sockaddr* local);

 private:
  bool Open();

  files::FileDescriptor fd_;
  std::uint32_t sequence_ = 0;
};

// Which owners of a loopback peer are served (see above). Thread-safe. The group of the
// day-document folder and each uid's groups are looked up (the name service may be slow)
// and kept for CacheTime, and the folder again as soon as the shared settings change.
class TLocalPeerRule {
 public:
  using TClock = std::function<std::chrono::steady_clock::time_point()>;
  static constexpr std::chrono::seconds CacheTime{2};

  explicit TLocalPeerRule(TClock clock = std::chrono::steady_clock::now);

  bool Allows(uid_t uid);

 private:
  struct TMember {
    bool member = false;
    std::chrono::steady_clock::time_point read;
  };
  // At most this many uids are kept; beyond them the list starts again.
  static constexpr std::size_t MaxKeptUids = 256;

  const TClock clock_;
  const uid_t self_;  // the effective uid, which the program never changes
  std::mutex lock_;
  bool folderKnown_ = false;  // under lock_, as the rest
  std::uint64_t folderVersion_ = 0;
  std::chrono::steady_clock::time_point folderRead_;
  std::optional<gid_t> folderGroup_;
  std::map<uid_t, TMember> members_;
};

// The rule the server applies.
TLocalPeerRule& LocalPeerRule();

// What the server does with an accepted connection.
struct TPeerVerdict {
  enum class TKind { Served, Refused, Gone };
  TKind Kind = TKind::Served;
  // For a refused peer: the line naming it ("A connection from outside AllowedServers was
  // refused: 192.0.2.7.", "A connection from a local account was refused: 127.0.0.1, uid
  // 1000."), and the text of its kind (PeerRefusedText, LocalPeerRefusedText).
  std::string Line;
  const char* LineKind = "";
};

// Checks the peer of the accepted socket `fd`, `peer` (`peerLength` bytes) as the accept
// named it: AllowedServers first, then, for a loopback peer, its owner. Gone: the peer
// could not be named, or it has left by the time it would be refused.
TPeerVerdict JudgePeer(int fd, const sockaddr* peer, socklen_t peerLength, const TPeerFilter& filter,
                       TPeerOwnerLookup& lookup, TLocalPeerRule& rule);

// True while the accepted socket `fd` is still connected to its peer (one that reset its
// connection is not). The accept names a peer whatever became of it since.
bool PeerStillConnected(int fd);

}  // namespace tallyvane
