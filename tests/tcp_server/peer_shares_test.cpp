#include "core/tcp_server/peer_shares.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <string>
#include <thread>
#include <vector>

namespace tallyvane {
namespace {

TPeerShares::TKey Ipv4(const char* text) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  EXPECT_EQ(::inet_pton(AF_INET, text, &address.sin_addr), 1) << text;
  return *TPeerShares::KeyOf(reinterpret_cast<const sockaddr*>(&address));
}

TPeerShares::TKey Ipv6(const char* text) {
  sockaddr_in6 address{};
  address.sin6_family = AF_INET6;
  EXPECT_EQ(::inet_pton(AF_INET6, text, &address.sin6_addr), 1) << text;
  return *TPeerShares::KeyOf(reinterpret_cast<const sockaddr*>(&address));
}

TEST(PeerShares, OneAddressHoldsHalfThePlacesAndAtLeastOne) {
  const std::pair<std::size_t, std::size_t> cases[] = {{1, 1}, {2, 1}, {3, 1}, {4, 2}, {9, 4}, {2048, 1024}};
  for (const auto& [limit, share] : cases) EXPECT_EQ(TPeerShares::Share(limit), share) << limit;
}

TEST(PeerShares, AnAddressAtItsShareIsRefusedUntilItGivesOneBack) {
  TPeerShares shares;
  const auto crowd = Ipv4("127.0.0.2");
  const auto other = Ipv4("192.0.2.7");
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(shares.Take(crowd, 3)) << i;
  EXPECT_FALSE(shares.Take(crowd, 3));
  EXPECT_EQ(shares.Held(crowd), 3u);
  // Another address is counted apart.
  EXPECT_TRUE(shares.Take(other, 3));
  EXPECT_EQ(shares.Held(other), 1u);
  shares.GiveBack(crowd);
  EXPECT_TRUE(shares.Take(crowd, 3));
  EXPECT_FALSE(shares.Take(crowd, 3));
  // A lower share (the limit was lowered) refuses at once; giving back goes to nothing.
  EXPECT_FALSE(shares.Take(crowd, 2));
  for (int i = 0; i < 3; ++i) shares.GiveBack(crowd);
  EXPECT_EQ(shares.Held(crowd), 0u);
  shares.GiveBack(crowd);  // nothing held: no wrap-around
  EXPECT_EQ(shares.Held(crowd), 0u);
  EXPECT_TRUE(shares.Take(crowd, 1));
}

// The dual-stack socket reports an IPv4 peer as its mapped address: the same computer.
TEST(PeerShares, AMappedAddressIsItsIpv4Address) {
  TPeerShares shares;
  EXPECT_EQ(Ipv6("::ffff:10.0.0.9"), Ipv4("10.0.0.9"));
  EXPECT_TRUE(shares.Take(Ipv4("10.0.0.9"), 1));
  EXPECT_FALSE(shares.Take(Ipv6("::ffff:10.0.0.9"), 1));
  EXPECT_TRUE(shares.Take(Ipv6("::1"), 1));
  EXPECT_EQ(TPeerShares::Text(Ipv6("::ffff:10.0.0.9")), "10.0.0.9");
  EXPECT_EQ(TPeerShares::Text(Ipv6("2001:db8::5")), "2001:db8::5");
  sockaddr unix{};
  unix.sa_family = AF_UNIX;
  EXPECT_FALSE(TPeerShares::KeyOf(&unix).has_value());
}

// Loops take and give back at once: the count ends where it began, and the share holds
// at every moment.
TEST(PeerShares, LoopsTakingAtOnceNeverExceedTheShare) {
  TPeerShares shares;
  const auto peer = Ipv4("127.0.0.2");
  constexpr std::size_t Share = 4;
  std::vector<std::thread> loops;
  std::atomic<bool> exceeded{false};
  for (int t = 0; t < 8; ++t) {
    loops.emplace_back([&] {
      for (int i = 0; i < 2000; ++i) {
        if (!shares.Take(peer, Share)) continue;
        if (shares.Held(peer) > Share) exceeded = true;
        shares.GiveBack(peer);
      }
    });
  }
  for (auto& loop : loops) loop.join();
  EXPECT_FALSE(exceeded.load());
  EXPECT_EQ(shares.Held(peer), 0u);
}

}  // namespace
}  // namespace tallyvane
