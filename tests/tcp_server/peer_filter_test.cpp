#include "core/tcp_server/peer_filter.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/tcp_server/connection_cut_off.h"

namespace tallyvane {
namespace {

struct FilterCase {
  const char* list;
  const char* peer;
  bool allowed;
};

// Each list against peers inside and just outside what it names.
TEST(PeerFilter, ListsOfAddressesAndRangesLetInWhatTheyName) {
  const FilterCase cases[] = {
      // Empty: every peer, as without the setting.
      {"", "203.0.113.9", true},
      {" ,  , ", "2001:db8::1", true},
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
      {"192.0.2.300", "192.0.2.1", false},
      {"fe80::1%eth0", "fe80::1", false},
      {"*", "192.0.2.1", false},
      // A bad entry beside good ones leaves the good ones working.
      {"nonsense, 192.0.2.1", "192.0.2.1", true},
      {"nonsense, 192.0.2.1", "192.0.2.2", false},
  };
  for (const FilterCase& c : cases) {
    SCOPED_TRACE(std::string("list \"") + c.list + "\", peer " + c.peer);
    const TPeerFilter filter = TPeerFilter::Parse(c.list);
    EXPECT_EQ(filter.Allows(std::string_view(c.peer)), c.allowed);
    // The same answer for the peer's socket address.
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

TEST(PeerFilter, EntriesThatCannotBeReadAreReportedAsWritten) {
  std::vector<std::string> rejected;
  const TPeerFilter filter = TPeerFilter::Parse(" server.example ,192.0.2.1, 10.0.0.0/40,,2001:db8::/64 ", &rejected);
  EXPECT_FALSE(filter.AllowsEveryPeer());
  EXPECT_EQ(rejected, (std::vector<std::string>{"server.example", "10.0.0.0/40"}));

  rejected.clear();
  EXPECT_TRUE(TPeerFilter::Parse("", &rejected).AllowsEveryPeer());
  EXPECT_TRUE(rejected.empty());
  EXPECT_TRUE(TPeerFilter().AllowsEveryPeer());
  EXPECT_FALSE(TPeerFilter::Parse("bad").AllowsEveryPeer());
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
