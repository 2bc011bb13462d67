#include "core/tcp_server/peer_owner.h"

#include <arpa/inet.h>
#include <grp.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/fsuid.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "core/base/globals.h"
#include "platform/fs/files.h"
#include "tests/support/temp_folder.h"

namespace tallyvane {
namespace {

using files::FileDescriptor;

constexpr uid_t Nobody = 65534;

// A socket address of `text` (IPv4 or IPv6) and `port`.
sockaddr_storage Address(const std::string& text, int port = 0) {
  sockaddr_storage storage{};
  auto* v4 = reinterpret_cast<sockaddr_in*>(&storage);
  auto* v6 = reinterpret_cast<sockaddr_in6*>(&storage);
  if (::inet_pton(AF_INET, text.c_str(), &v4->sin_addr) == 1) {
    v4->sin_family = AF_INET;
    v4->sin_port = htons(static_cast<std::uint16_t>(port));
  } else if (::inet_pton(AF_INET6, text.c_str(), &v6->sin6_addr) == 1) {
    v6->sin6_family = AF_INET6;
    v6->sin6_port = htons(static_cast<std::uint16_t>(port));
  } else {
    ADD_FAILURE() << "not an address: " << text;
  }
  return storage;
}

const sockaddr* Raw(const sockaddr_storage& storage) { return reinterpret_cast<const sockaddr*>(&storage); }

socklen_t LengthOf(const sockaddr_storage& storage) {
  return storage.ss_family == AF_INET ? sizeof(sockaddr_in) : sizeof(sockaddr_in6);
}

bool CanBind(const std::string& address) {
  const sockaddr_storage storage = Address(address);
  FileDescriptor fd(::socket(storage.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0));
  return fd.IsOpen() && ::bind(fd.Get(), Raw(storage), LengthOf(storage)) == 0;
}

// A listener on `address` (a port of the system's choice; "::" dual-stack).
struct Listener {
  explicit Listener(const std::string& address) {
    sockaddr_storage storage = Address(address);
    fd.Reset(::socket(storage.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (storage.ss_family == AF_INET6) {
      const int off = 0;
      ::setsockopt(fd.Get(), IPPROTO_IPV6, IPV6_V6ONLY, &off, sizeof off);
    }
    if (::bind(fd.Get(), Raw(storage), LengthOf(storage)) != 0 || ::listen(fd.Get(), 16) != 0) {
      ADD_FAILURE() << "cannot listen on " << address << ": " << std::strerror(errno);
      return;
    }
    socklen_t length = sizeof storage;
    ::getsockname(fd.Get(), reinterpret_cast<sockaddr*>(&storage), &length);
    port = ntohs(storage.ss_family == AF_INET ? reinterpret_cast<sockaddr_in*>(&storage)->sin_port
                                              : reinterpret_cast<sockaddr_in6*>(&storage)->sin6_port);
  }
  FileDescriptor fd;
  int port = 0;
};

// A client socket of `family` connected to `target`:`port`, made under the file-system
// uid `owner` when given (the kernel gives a socket the fsuid of its maker; setfsuid
// changes only this thread's).
FileDescriptor Connect(int family, const std::string& target, int port, std::optional<uid_t> owner = std::nullopt,
                       const char* source = nullptr) {
  if (owner) ::setfsuid(*owner);
  FileDescriptor fd(::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (owner) ::setfsuid(::geteuid());
  if (!fd.IsOpen()) {
    ADD_FAILURE() << std::strerror(errno);
    return fd;
  }
  if (source) {
    const sockaddr_storage from = Address(source);
    EXPECT_EQ(::bind(fd.Get(), Raw(from), LengthOf(from)), 0) << std::strerror(errno);
  }
  const sockaddr_storage to = Address(target, port);
  EXPECT_EQ(::connect(fd.Get(), Raw(to), LengthOf(to)), 0) << target << ": " << std::strerror(errno);
  return fd;
}

// The accepted socket's owner of its peer, as the server looks it up.
std::optional<uid_t> OwnerOfAccepted(int accepted) {
  sockaddr_storage peer{};
  sockaddr_storage local{};
  socklen_t peerLength = sizeof peer;
  socklen_t localLength = sizeof local;
  EXPECT_EQ(::getpeername(accepted, reinterpret_cast<sockaddr*>(&peer), &peerLength), 0) << std::strerror(errno);
  EXPECT_EQ(::getsockname(accepted, reinterpret_cast<sockaddr*>(&local), &localLength), 0);
  EXPECT_TRUE(IsLoopbackPeer(Raw(peer)));
  TPeerOwnerLookup lookup;
  return lookup.Owner(Raw(peer), Raw(local));
}

struct LookupCase {
  const char* listen;  // the server's address
  int family;          // the client socket's family
  const char* target;  // what the client connects to
  const char* source;  // the client's own address, when bound
  bool needsIpv6;
};

const LookupCase LookupCases[] = {
    {"127.0.0.1", AF_INET, "127.0.0.1", nullptr, false},
    {"127.0.0.1", AF_INET, "127.0.0.1", "127.0.0.2", false},
    {"::", AF_INET, "127.0.0.1", nullptr, true},         // arrives as ::ffff:127.0.0.1
    {"::", AF_INET6, "::ffff:127.0.0.1", nullptr, true},  // a mapped IPv6 client socket
    {"::", AF_INET6, "::1", nullptr, true},
    {"::1", AF_INET6, "::1", nullptr, true},
};

// The kernel names the owner of the client's own socket: ours for a socket this process
// made, and another account's for a socket made under its uid (a lookup that found the
// server's end of the connection, or took the addresses the wrong way round, would name
// this process instead).
TEST(PeerOwner, TheLookupNamesTheOwnerOfTheClientsSocket) {
  const bool ipv6 = CanBind("::1");
  const bool root = ::geteuid() == 0;
  for (const LookupCase& c : LookupCases) {
    SCOPED_TRACE(std::string(c.listen) + " <- " + c.target + (c.source ? std::string(" from ") + c.source : ""));
    if (c.needsIpv6 && !ipv6) continue;
    Listener listener(c.listen);
    std::vector<std::optional<uid_t>> owners{std::nullopt};
    if (root) owners.push_back(Nobody);
    for (const std::optional<uid_t>& owner : owners) {
      const FileDescriptor client = Connect(c.family, c.target, listener.port, owner, c.source);
      const FileDescriptor accepted(::accept4(listener.fd.Get(), nullptr, nullptr, SOCK_CLOEXEC));
      ASSERT_TRUE(accepted.IsOpen()) << std::strerror(errno);
      EXPECT_EQ(OwnerOfAccepted(accepted.Get()), owner.value_or(::geteuid()));
    }
  }
  if (!root) GTEST_SKIP() << "not root: a socket of another account was not tried";
}

// A client that closed its socket before the server looked (its request may be waiting
// in the server's buffer) has no owner any more: the kernel would report root for the
// socket it left behind. Neither has an address no socket uses.
TEST(PeerOwner, AClosedOrMissingClientSocketHasNoOwner) {
  Listener listener("127.0.0.1");
  TPeerOwnerLookup lookup;
  for (const bool reset : {false, true}) {
    SCOPED_TRACE(reset ? "reset" : "closed");
    FileDescriptor client = Connect(AF_INET, "127.0.0.1", listener.port);
    ASSERT_EQ(::send(client.Get(), "REF TALVANEINF\n", 15, MSG_NOSIGNAL), 15);
    if (reset) {
      const linger hard{1, 0};
      ::setsockopt(client.Get(), SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
    }
    client.Reset();
    const FileDescriptor accepted(::accept4(listener.fd.Get(), nullptr, nullptr, SOCK_CLOEXEC));
    ASSERT_TRUE(accepted.IsOpen()) << std::strerror(errno);
    sockaddr_storage peer{};
    sockaddr_storage local{};
    socklen_t peerLength = sizeof peer;
    socklen_t localLength = sizeof local;
    ::getsockname(accepted.Get(), reinterpret_cast<sockaddr*>(&local), &localLength);
    if (::getpeername(accepted.Get(), reinterpret_cast<sockaddr*>(&peer), &peerLength) != 0) continue;  // reset
    EXPECT_EQ(lookup.Owner(Raw(peer), Raw(local)), std::nullopt);
  }
  // The listener's own end, and a port nobody connects from.
  const sockaddr_storage server = Address("127.0.0.1", listener.port);
  EXPECT_EQ(lookup.Owner(Raw(Address("127.0.0.1", 1)), Raw(server)), std::nullopt);
  EXPECT_EQ(lookup.Owner(Raw(server), Raw(Address("0.0.0.0", 0))), std::nullopt);
}

// True once `condition` holds, polled until a generous deadline.
template <typename Condition>
bool WaitFor(Condition condition) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    ::usleep(1000);
  }
  return true;
}

// The server judges a peer by the address its accept named, which the accept gives even
// for a client that has reset since: such a peer is closed without a line, as one that
// could not be named at all, while one that only closed its end (its request may be
// waiting) is refused and named, and a live client of this program's own user is served.
TEST(PeerOwner, APeerIsJudgedByTheAddressItsAcceptNamed) {
  enum class TEnd { Open, Closed, Reset };
  const struct {
    const char* allowed;  // AllowedServers
    TEnd end;
    TPeerVerdict::TKind kind;
    const char* line;
  } cases[] = {
      {"", TEnd::Open, TPeerVerdict::TKind::Served, ""},
      {"", TEnd::Closed, TPeerVerdict::TKind::Refused,
       "A connection from a local account was refused: 127.0.0.1, owner unknown."},
      {"", TEnd::Reset, TPeerVerdict::TKind::Gone, ""},
      {"192.0.2.1", TEnd::Open, TPeerVerdict::TKind::Refused,
       "A connection from outside AllowedServers was refused: 127.0.0.1."},
      {"192.0.2.1", TEnd::Reset, TPeerVerdict::TKind::Gone, ""},
  };
  Listener listener("127.0.0.1");
  TPeerOwnerLookup lookup;
  TLocalPeerRule rule;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("AllowedServers \"") + c.allowed + "\", client " +
                 (c.end == TEnd::Open ? "open" : c.end == TEnd::Closed ? "closed" : "reset"));
    const TPeerFilter filter = TPeerFilter::Parse(c.allowed);
    FileDescriptor client = Connect(AF_INET, "127.0.0.1", listener.port);
    if (c.end == TEnd::Reset) {
      const linger hard{1, 0};
      ::setsockopt(client.Get(), SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
    }
    if (c.end != TEnd::Open) client.Reset();
    sockaddr_storage peer{};
    socklen_t peerLength = sizeof peer;
    const FileDescriptor accepted(
        ::accept4(listener.fd.Get(), reinterpret_cast<sockaddr*>(&peer), &peerLength, SOCK_CLOEXEC));
    ASSERT_TRUE(accepted.IsOpen()) << std::strerror(errno);
    ASSERT_EQ(peer.ss_family, AF_INET);
    ASSERT_EQ(peerLength, sizeof(sockaddr_in));
    if (c.end == TEnd::Reset) {
      // The accept named it all the same; the judging comes once the reset has arrived.
      ASSERT_TRUE(WaitFor([&] { return !PeerStillConnected(accepted.Get()); }));
    } else {
      EXPECT_TRUE(PeerStillConnected(accepted.Get()));
    }
    const TPeerVerdict verdict = JudgePeer(accepted.Get(), Raw(peer), peerLength, filter, lookup, rule);
    EXPECT_EQ(verdict.Kind, c.kind);
    EXPECT_EQ(verdict.Line, c.line);
  }
  // An address the accept could not give names no peer.
  Listener other("127.0.0.1");
  const FileDescriptor client = Connect(AF_INET, "127.0.0.1", other.port);
  const FileDescriptor accepted(::accept4(other.fd.Get(), nullptr, nullptr, SOCK_CLOEXEC));
  ASSERT_TRUE(accepted.IsOpen()) << std::strerror(errno);
  sockaddr_storage none{};
  EXPECT_EQ(JudgePeer(accepted.Get(), Raw(none), 0, TPeerFilter::Parse(""), lookup, rule).Kind,
            TPeerVerdict::TKind::Gone);
}

TEST(PeerOwner, LoopbackPeersAndTheirNames) {
  const struct {
    const char* address;
    bool loopback;
    const char* text;
  } cases[] = {
      {"127.0.0.1", true, "127.0.0.1"},
      {"127.255.255.254", true, "127.255.255.254"},
      {"::1", true, "::1"},
      {"::ffff:127.0.0.1", true, "127.0.0.1"},
      {"::ffff:127.9.8.7", true, "127.9.8.7"},
      {"::ffff:128.0.0.1", false, "128.0.0.1"},
      {"126.255.255.255", false, "126.255.255.255"},
      {"192.0.2.7", false, "192.0.2.7"},
      {"::ffff:192.0.2.7", false, "192.0.2.7"},
      {"::127.0.0.1", false, "::127.0.0.1"},  // IPv4-compatible, not mapped
      {"::2", false, "::2"},
      {"2001:db8::1", false, "2001:db8::1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.address);
    const sockaddr_storage address = Address(c.address, 8099);
    EXPECT_EQ(IsLoopbackPeer(Raw(address)), c.loopback);
    EXPECT_EQ(PeerAddressText(Raw(address)), c.text);
  }
  sockaddr local{};
  local.sa_family = AF_UNIX;
  EXPECT_FALSE(IsLoopbackPeer(&local));
  EXPECT_FALSE(IsLoopbackPeer(nullptr));
  EXPECT_EQ(PeerAddressText(&local), "");
}

// ---- Which owners are served

class LocalPeerRuleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetCoreGlobals();
    if (::geteuid() != 0) GTEST_SKIP() << "not root: the folder's group cannot be given to another account";
    passwd* nobody = ::getpwuid(Nobody);
    if (!nobody) GTEST_SKIP() << "no account of uid 65534";
    nobodyGroup_ = nobody->pw_gid;
    SharedSettings.SetBackupFilePath(folder_.Path() + "/");
  }
  void TearDown() override { ResetCoreGlobals(); }

  void GiveFolderTo(gid_t group) { ASSERT_EQ(::chown(folder_.Path().c_str(), static_cast<uid_t>(-1), group), 0); }

  test_support::TempFolder folder_;
  gid_t nobodyGroup_ = 0;
  std::chrono::steady_clock::time_point now_ = std::chrono::steady_clock::now();
  TLocalPeerRule rule_{[this] { return now_; }};
};

// Root and this program's own user always; another account only while it is in the
// group of the day-document folder. A change of the folder's group counts once the kept
// answer is CacheTime old, a change of the settings at once.
TEST_F(LocalPeerRuleTest, RootTheProgramsUserAndTheFoldersGroupAreServed) {
  GiveFolderTo(0);
  EXPECT_TRUE(rule_.Allows(0));
  EXPECT_TRUE(rule_.Allows(::geteuid()));
  EXPECT_FALSE(rule_.Allows(Nobody));
  EXPECT_FALSE(rule_.Allows(4000000000u));  // no such account

  GiveFolderTo(nobodyGroup_);
  now_ += TLocalPeerRule::CacheTime;
  EXPECT_TRUE(rule_.Allows(Nobody));
  EXPECT_FALSE(rule_.Allows(4000000000u));

  // Another folder, of another group: read again without waiting.
  test_support::TempFolder other;
  ASSERT_EQ(::chown(other.Path().c_str(), static_cast<uid_t>(-1), 0), 0);
  SharedSettings.SetBackupFilePath(other.Path() + "/");
  EXPECT_FALSE(rule_.Allows(Nobody));
  // A folder that does not exist has no group: nobody but root and this program's user.
  SharedSettings.SetBackupFilePath(other.Path() + "/missing/");
  EXPECT_FALSE(rule_.Allows(Nobody));
  EXPECT_TRUE(rule_.Allows(0));
}

// An empty BackupFilePath is the working folder.
TEST_F(LocalPeerRuleTest, AnEmptyFolderSettingMeansTheWorkingFolder) {
  GiveFolderTo(nobodyGroup_);
  SharedSettings.SetBackupFilePath("");
  char* previous = ::getcwd(nullptr, 0);
  ASSERT_NE(previous, nullptr);
  const std::string back = previous;
  ::free(previous);
  ASSERT_EQ(::chdir(folder_.Path().c_str()), 0);
  const bool allowed = rule_.Allows(Nobody);
  ASSERT_EQ(::chdir(back.c_str()), 0);
  EXPECT_TRUE(allowed);
}

// A supplementary group counts as the primary one does.
TEST_F(LocalPeerRuleTest, ASupplementaryGroupOfTheFolderCounts) {
  // An account listed as a member of a group that is not its primary one.
  std::optional<std::pair<uid_t, gid_t>> found;
  ::setgrent();
  while (group* entry = ::getgrent()) {
    for (char** name = entry->gr_mem; name && *name && !found; ++name) {
      const passwd* account = ::getpwnam(*name);
      if (account && account->pw_uid != 0 && account->pw_uid != ::geteuid() && account->pw_gid != entry->gr_gid) {
        found.emplace(account->pw_uid, entry->gr_gid);
      }
    }
    if (found) break;
  }
  ::endgrent();
  if (!found) GTEST_SKIP() << "no account here has a supplementary group";
  GiveFolderTo(found->second);
  EXPECT_TRUE(rule_.Allows(found->first));
  GiveFolderTo(static_cast<gid_t>(4000000000u));
  now_ += TLocalPeerRule::CacheTime;
  EXPECT_FALSE(rule_.Allows(found->first));
}

}  // namespace
}  // namespace tallyvane
