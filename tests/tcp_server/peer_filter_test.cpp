#include "core/tcp_server/peer_filter.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "core/tcp_server/connection_cut_off.h"

namespace tallyvane {
namespace {

struct FilterCase {
  const char* list;
  const char* peer;
  bool allowed;
};

// Each case, for the peer's address as text and as the socket address accept reports.
template <std::size_t N>
void CheckCases(const FilterCase (&cases)[N]) {
  for (const FilterCase& c : cases) {
    SCOPED_TRACE(std::string("list \"") + c.list + "\", peer " + c.peer);
    const TPeerFilter filter = TPeerFilter::Parse(c.list);
    EXPECT_EQ(filter.Allows(std::string_view(c.peer)), c.allowed);
    sockaddr_storage storage{};
    if (::inet_pton(AF_INET, c.peer, &reinterpret_cast<sockaddr_in*>(&storage)->sin_addr) == 1) {
      storage.ss_family = AF_INET;
    } else {
      ASSERT_EQ(::inet_pton(AF_INET6, c.peer, &reinterpret_cast<sockaddr_in6*>(&storage)->sin6_addr), 1);
      storage.ss_family = AF_INET6;
    }
    EXPECT_EQ(filter.Allows(reinterpret_cast<const sockaddr*>(&storage)), c.allowed);
  }
}

// Each list against peers inside and just outside what it names.
TEST(PeerFilter, ListsOfAddressesAndRangesLetInWhatTheyName) {
  const FilterCase cases[] = {
      // Empty, or blanks only: every peer, as without the setting.
      {"", "203.0.113.9", true},
      {"  ", "2001:db8::1", true},
      {" \t", "127.0.0.1", true},
      // Separators alone name no computer: nobody, not everybody.
      {",", "203.0.113.9", false},
      {",", "127.0.0.1", false},
      {" ,  , ", "2001:db8::1", false},
      {" , ", "::1", false},
      // Single IPv4 addresses, blanks around the entries.
      {"192.0.2.10", "192.0.2.10", true},
      {"192.0.2.10", "192.0.2.11", false},
      {" 198.51.100.1 ,192.0.2.10 ", "192.0.2.10", true},
      // IPv4 ranges, on and off byte boundaries; host bits in the entry do not matter.
      {"10.1.0.0/16", "10.1.255.254", true},
      {"10.1.0.0/16", "10.2.0.1", false},
      {"172.16.0.0/12", "172.31.255.255", true},
      {"172.16.0.0/12", "172.32.0.0", false},
      {"192.0.2.77/25", "192.0.2.127", true},
      {"192.0.2.77/25", "192.0.2.128", false},
      {"192.0.2.5/32", "192.0.2.5", true},
      {"192.0.2.5/32", "192.0.2.4", false},
      {"0.0.0.0/0", "203.0.113.9", true},
      {"0.0.0.0/0", "2001:db8::1", false},  // an IPv4 range names no IPv6 peer
      // IPv6 addresses and ranges.
      {"2001:db8::1", "2001:db8:0:0::1", true},
      {"2001:db8::1", "2001:db8::2", false},
      {"2001:db8::/32", "2001:db8:ffff::1", true},
      {"2001:db8::/32", "2001:db9::1", false},
      {"fe80::/10", "febf::1", true},
      {"fe80::/10", "fec0::1", false},
      {"::/0", "::1", true},
      {"::/0", "192.0.2.1", false},
      // An IPv4 peer seen on an IPv6 socket is the IPv4 peer, both ways round.
      {"192.0.2.0/24", "::ffff:192.0.2.9", true},
      {"192.0.2.0/24", "::ffff:192.0.3.9", false},
      {"::ffff:192.0.2.0/120", "192.0.2.200", true},
      {"::ffff:192.0.2.0/120", "192.0.3.200", false},
      // The whole mapped block is every IPv4 peer, and a mapped /104 an IPv4 /8; IPv6
      // peers stay outside them.
      {"::ffff:0:0/96", "203.0.113.9", true},
      {"::ffff:0:0/96", "::ffff:10.1.2.3", true},
      {"::ffff:0:0/96", "::1", false},
      {"::ffff:0:0/96", "::fffe:0:1", false},
      {"::ffff:10.0.0.0/104", "10.255.255.255", true},
      {"::ffff:10.0.0.0/104", "::ffff:10.0.0.1", true},
      {"::ffff:10.0.0.0/104", "11.0.0.0", false},
      {"::ffff:10.0.0.0/104", "9.255.255.255", false},
      // Around /96: /97 is the IPv4 0.0.0.0/1; /95 is an IPv6 range, which lets in no
      // IPv4 peer (fail closed; the log names such a range), only the IPv6 peers of
      // ::fffe:0:0/96 it also spans.
      {"::ffff:0:0/97", "127.0.0.1", true},
      {"::ffff:0:0/97", "::ffff:127.255.255.255", true},
      {"::ffff:0:0/97", "128.0.0.0", false},
      {"::ffff:128.0.0.0/97", "192.0.2.1", true},
      {"::ffff:128.0.0.0/97", "127.0.0.1", false},
      {"::ffff:0:0/95", "192.0.2.1", false},
      {"::ffff:0:0/95", "::ffff:192.0.2.1", false},
      {"::ffff:0:0/95", "::fffe:1:2", true},
      {"::ffff:0:0/95", "::fffd:1:2", false},
      // The programs' default: this computer on either family, nothing else.
      {"127.0.0.1, ::1", "127.0.0.1", true},
      {"127.0.0.1, ::1", "::ffff:127.0.0.1", true},
      {"127.0.0.1, ::1", "::1", true},
      {"127.0.0.1, ::1", "127.0.0.2", false},
      {"127.0.0.1, ::1", "::2", false},
      {"127.0.0.1, ::1", "::127.0.0.1", false},  // IPv4-compatible, not mapped
      {"127.0.0.1, ::1", "192.0.2.1", false},
      {"::1", "127.0.0.1", false},
      // Entries that are neither: they match nothing, and never open the list to all.
      {"inventory.example.com", "192.0.2.1", false},
      {"192.0.2.0/33", "192.0.2.1", false},
      {"2001:db8::/129", "2001:db8::1", false},
      {"192.0.2.0/", "192.0.2.1", false},
      {"192.0.2.0/-1", "192.0.2.1", false},
      {"192.0.2.0/+8", "192.0.2.1", false},
      {"192.0.2.0/0x8", "192.0.2.1", false},
      {"192.0.2.0/ 24", "192.0.2.1", false},
      {"192.0.2.0 /24", "192.0.2.1", false},
      // A prefix is plain decimal: a leading zero makes the entry unreadable, never /8 (nor
      // octal); "0" alone is the prefix 0. An address part with a leading zero is no
      // address either.
      {"127.0.0.1/08", "127.0.0.1", false},
      {"127.0.0.1/08", "127.1.2.3", false},
      {"10.0.0.0/008", "10.0.0.1", false},
      {"10.0.0.0/00", "10.0.0.1", false},
      {"::1/0128", "::1", false},
      {"2001:db8::/032", "2001:db8::1", false},
      {"127.0.0.1//8", "127.0.0.1", false},
      {"127.0.0.1/8/8", "127.0.0.1", false},
      {"127.0.0.1/8 8", "127.0.0.1", false},
      {"127.0.0.1/８", "127.0.0.1", false},  // a full-width digit
      {"127.000.0.1", "127.0.0.1", false},
      {"010.0.0.1", "10.0.0.1", false},
      {"10.0.0.0/0", "192.0.2.1", true},
      {"127.0.0.1/8", "127.1.2.3", true},
      {" 127.0.0.1/8 ", "127.1.2.3", true},  // blanks around an entry belong to the list
      {"192.0.2.300", "192.0.2.1", false},
      {"fe80::1%eth0", "fe80::1", false},
      {"*", "192.0.2.1", false},
      // A bad entry beside good ones leaves the good ones working.
      {"nonsense, 192.0.2.1", "192.0.2.1", true},
      {"nonsense, 192.0.2.1", "192.0.2.2", false},
  };
  CheckCases(cases);
}

// The edges of the IPv4-mapped block ::ffff:0:0/96. The whole block is every IPv4 peer,
// mapped or plain, its first and last address included; the IPv6 addresses just outside
// it on either side are not in it. One bit more (/97) halves the IPv4 space at
// 128.0.0.0; one bit less (/95) is an IPv6 range, which lets no IPv4 peer in but does let
// in the IPv6 addresses of ::fffe:0:0/96 it spans. A plain IPv4 entry lets in the same
// peer arriving mapped, and a mapped entry the same peer arriving plain.
TEST(PeerFilter, TheMappedBlockAndItsNeighboursAtTheNinetySixBitBoundary) {
  const FilterCase cases[] = {
      // ::ffff:0:0/96: every mapped peer, first to last, and the plain IPv4 ones.
      {"::ffff:0:0/96", "::ffff:0.0.0.0", true},
      {"::ffff:0:0/96", "::ffff:0.0.0.1", true},
      {"::ffff:0:0/96", "::ffff:127.0.0.1", true},
      {"::ffff:0:0/96", "::ffff:255.255.255.255", true},
      {"::ffff:0:0/96", "0.0.0.0", true},
      {"::ffff:0:0/96", "255.255.255.255", true},
      // Just outside it, neither IPv4 nor mapped: the address before the block and the
      // one after it.
      {"::ffff:0:0/96", "::fffe:ffff:ffff", false},
      {"::ffff:0:0/96", "::1:0:0:0", false},
      {"::ffff:0:0/96", "::", false},
      // /97: the lower and the upper half, their last and first addresses.
      {"::ffff:0:0/97", "::ffff:127.255.255.255", true},
      {"::ffff:0:0/97", "127.255.255.255", true},
      {"::ffff:0:0/97", "::ffff:128.0.0.0", false},
      {"::ffff:0:0/97", "128.0.0.0", false},
      {"::ffff:128.0.0.0/97", "::ffff:128.0.0.0", true},
      {"::ffff:128.0.0.0/97", "255.255.255.255", true},
      {"::ffff:128.0.0.0/97", "::ffff:127.255.255.255", false},
      {"::ffff:0:0/97", "::fffe:ffff:ffff", false},
      // /95: IPv6 only. No IPv4 peer however it arrives; the block below the mapped one.
      {"::ffff:0:0/95", "::ffff:0.0.0.0", false},
      {"::ffff:0:0/95", "0.0.0.0", false},
      {"::ffff:0:0/95", "255.255.255.255", false},
      {"::ffff:0:0/95", "::fffe:0:0", true},
      {"::ffff:0:0/95", "::fffe:ffff:ffff", true},
      {"::ffff:0:0/95", "::fffd:ffff:ffff", false},
      {"::ffff:0:0/95", "::1:0:0:0", false},
      // A plain IPv4 entry and the peer arriving mapped, and the other way round.
      {"203.0.113.9", "::ffff:203.0.113.9", true},
      {"203.0.113.9", "::ffff:203.0.113.10", false},
      {"203.0.113.0/31", "::ffff:203.0.113.1", true},
      {"203.0.113.0/31", "::ffff:203.0.113.2", false},
      {"::ffff:203.0.113.9", "203.0.113.9", true},
      {"::ffff:203.0.113.9", "203.0.113.8", false},
      // Neither is an IPv4-compatible address (::a.b.c.d), nor the IPv6 neighbour of the
      // mapped address.
      {"203.0.113.9", "::203.0.113.9", false},
      {"203.0.113.9", "::fffe:cb00:7109", false},
  };
  CheckCases(cases);
}

TEST(PeerFilter, EntriesThatCannotBeReadAreReportedAsWritten) {
  std::vector<std::string> rejected;
  const TPeerFilter filter =
      TPeerFilter::Parse(" server.example ,192.0.2.1, 10.0.0.0/40,,2001:db8::/64, 127.0.0.1/08 ", &rejected);
  EXPECT_FALSE(filter.AllowsEveryPeer());
  EXPECT_EQ(rejected, (std::vector<std::string>{"server.example", "10.0.0.0/40", "127.0.0.1/08"}));

  rejected.clear();
  EXPECT_TRUE(TPeerFilter::Parse("", &rejected).AllowsEveryPeer());
  EXPECT_TRUE(TPeerFilter::Parse(" \t ", &rejected).AllowsEveryPeer());
  EXPECT_FALSE(TPeerFilter::Parse(" , ", &rejected).AllowsEveryPeer());
  EXPECT_TRUE(rejected.empty());
  EXPECT_TRUE(TPeerFilter().AllowsEveryPeer());
  EXPECT_FALSE(TPeerFilter::Parse("bad").AllowsEveryPeer());
}

// The address the kernel gives for an IPv4 client of a dual-stack socket, as accept
// reports it: AF_INET6, ::ffff:127.0.0.1.
TEST(PeerFilter, ARealMappedPeerMatchesIpv4EntriesAndTheMappedBlock) {
  const int listener = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listener < 0) GTEST_SKIP() << "no IPv6 on this machine: " << std::strerror(errno);
  const int off = 0;
  ASSERT_EQ(::setsockopt(listener, IPPROTO_IPV6, IPV6_V6ONLY, &off, sizeof off), 0);
  sockaddr_in6 any{};
  any.sin6_family = AF_INET6;
  any.sin6_addr = in6addr_any;
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&any), sizeof any), 0) << std::strerror(errno);
  ASSERT_EQ(::listen(listener, 1), 0);
  socklen_t length = sizeof any;
  ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&any), &length), 0);

  const int client = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in server{};
  server.sin_family = AF_INET;
  server.sin_port = any.sin6_port;
  server.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::connect(client, reinterpret_cast<sockaddr*>(&server), sizeof server), 0) << std::strerror(errno);
  sockaddr_storage peer{};
  length = sizeof peer;
  const int accepted = ::accept4(listener, reinterpret_cast<sockaddr*>(&peer), &length, SOCK_CLOEXEC);
  ASSERT_GE(accepted, 0) << std::strerror(errno);
  ::close(accepted);
  ::close(client);
  ::close(listener);
  ASSERT_EQ(peer.ss_family, AF_INET6);
  ASSERT_TRUE(IN6_IS_ADDR_V4MAPPED(&reinterpret_cast<const sockaddr_in6*>(&peer)->sin6_addr));
  const auto* address = reinterpret_cast<const sockaddr*>(&peer);

  const std::pair<const char*, bool> cases[] = {
      {"127.0.0.1", true},        {"127.0.0.0/8", true},        {"::ffff:0:0/96", true},
      {"::ffff:127.0.0.1", true}, {"::ffff:127.0.0.0/104", true}, {"127.0.0.1, ::1", true},
      {"127.0.0.2", false},       {"::1", false},               {"::/0", false},
      {"::ffff:0:0/95", false},   {"10.0.0.0/8", false},        {"::ffff:10.0.0.0/104", false},
  };
  for (const auto& [list, allowed] : cases) EXPECT_EQ(TPeerFilter::Parse(list).Allows(address), allowed) << list;
}

// IPv6 ranges wider than /96 that span the mapped block read as if they let IPv4 peers in:
// they are reported, so that the log can say they do not.
TEST(PeerFilter, Ipv6RangesSpanningTheMappedBlockAreReported) {
  std::vector<std::string> rejected;
  std::vector<std::string> wide;
  const TPeerFilter filter = TPeerFilter::Parse(
      "::/0, ::ffff:0:0/95, ::/64, ::ffff:0:0/96, ::ffff:0:0/97, 2001:db8::/32, ::1, 10.0.0.0/8, ::fffe:0:0/95, x",
      &rejected, &wide);
  EXPECT_EQ(wide, (std::vector<std::string>{"::/0", "::ffff:0:0/95", "::/64", "::fffe:0:0/95"}));
  EXPECT_EQ(rejected, std::vector<std::string>{"x"});
  EXPECT_TRUE(filter.Allows(std::string_view("2001:db8::5")));
}

// The start line: the port and who may connect.
TEST(PeerFilter, TheStartLineNamesThePortAndWhoMayConnect) {
  const std::tuple<int, const char*, const char*> cases[] = {
      {8099, "127.0.0.1, ::1", "Inventory server listens on port 8099 for 127.0.0.1, ::1."},
      {8099, "", "Inventory server listens on port 8099 for every computer (AllowedServers is empty)."},
      {8099, " \t ", "Inventory server listens on port 8099 for every computer (AllowedServers is empty)."},
      {8099, ",", "Inventory server listens on port 8099 for no computer (AllowedServers names no address or range)."},
      {8099, " ,  , ",
       "Inventory server listens on port 8099 for no computer (AllowedServers names no address or range)."},
      {1234, " 192.0.2.1 ,inventory.example,, 10.0.0.0/8 ",
       "Inventory server listens on port 1234 for 192.0.2.1, 10.0.0.0/8."},
      {65535, "inventory.example, 10.0.0.0/40",
       "Inventory server listens on port 65535 for no computer (AllowedServers names no address or range)."},
  };
  for (const auto& [port, list, line] : cases) EXPECT_EQ(ServerListeningText(port, list), line) << list;
}

TEST(PeerFilter, OtherAddressFamiliesAndTextsAreRefused) {
  const TPeerFilter filter = TPeerFilter::Parse("0.0.0.0/0, ::/0");
  sockaddr local{};
  local.sa_family = AF_UNIX;
  EXPECT_FALSE(filter.Allows(&local));
  EXPECT_FALSE(filter.Allows(static_cast<const sockaddr*>(nullptr)));
  EXPECT_FALSE(filter.Allows(std::string_view("not an address")));
  EXPECT_TRUE(TPeerFilter().Allows(&local));  // every peer: nothing looked at
}

TEST(ConnectionCutOff, FollowsTheTimeoutBetweenFiveAndSixtySeconds) {
  const std::pair<int, int> cases[] = {
      {-1, 5000},    {0, 5000},         {50, 5000},          {4999, 5000},       {5000, 5000},
      {5001, 5001},  {20000, 20000},    {59999, 59999},      {60000, 60000},     {60001, 60000},
      {2147483647, 60000},
  };
  for (const auto& [timeout, cutOff] : cases) EXPECT_EQ(ConnectionCutOff(timeout), cutOff) << timeout;
}

}  // namespace
}  // namespace tallyvane
