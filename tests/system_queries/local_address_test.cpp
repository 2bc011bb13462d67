/*
 * Tests how this machine's IPv4 address is chosen. ChooseLocalIPv4 works on route-table text and a
 * list of interface addresses, and HostsFileIPv4 works on hosts-file text. GetLocalHostNameAndIP
 * and FindLocalHost answer for the root named by TALLYVANE_SYSROOT. The fixture tests write
 * hostname, route and hosts files under a temporary root, so the live machine plays no part. The
 * last test checks that on the live machine the rule's own choice wins over the host name's
 * lookup.
 */
#include "platform/system_queries/local_address.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/system_queries/system_queries.h"
#include "tests/core_base/test_support.h"

namespace tallyvane {
namespace {

using tallyvane::test_support::ScopedEnv;
using tallyvane::test_support::TempFolder;
using tallyvane::test_support::WriteFile;

// The header line of /proc/net/route; each case adds its lines after it, as in the real file.
const char* const RouteHeader =
    "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n";

// One line of /proc/net/route.
std::string Route(const char* iface, const char* destination, const char* flags, int metric, const char* mask) {
  // Only the interface, destination, flags, metric and mask vary; the other columns are fixed, and
  // every field is tab-separated like the real file.
  return std::string(iface) + "\t" + destination + "\t0102A8C0\t" + flags + "\t0\t0\t" + std::to_string(metric) +
         "\t" + mask + "\t0\t0\t0\n";
}

// Expected is nullopt when the rule finds no address and the host name has to decide; Name labels
// a failing case.
struct ChoiceCase {
  const char* Name;
  std::string Routes;
  std::vector<InterfaceIPv4> Interfaces;
  std::optional<std::string> Expected;
};

// From the cases: among up default routes (destination 0 and mask 0), the lowest metric wins
// regardless of line order, provided its interface is up and has an IPv4 address. That interface's
// first address is taken. Otherwise the first global address of an interface that is up is taken,
// skipping 127.x and 169.254.x. Otherwise the result is nothing; for example, wlan0 at metric 600
// loses to eth0 at 100, giving 10.9.8.7.
TEST(ChooseLocalIPv4, TakesTheDefaultRoutesInterfaceThenAGlobalAddressThenNothing) {
  // Shared by several cases, so loopback is always present to be passed over.
  const InterfaceIPv4 lo{"lo", "127.0.0.1", true};
  const ChoiceCase cases[] = {
      {"default route on eth1 while eth0 comes first",
       Route("eth0", "0000A8C0", "0001", 0, "00FFFFFF") + Route("eth1", "00000000", "0003", 100, "00000000"),
       {lo, {"eth0", "192.168.0.5", true}, {"eth1", "10.1.2.3", true}},
       "10.1.2.3"},
      {"two default routes: the lowest metric wins, not the first line",
       Route("wlan0", "00000000", "0003", 600, "00000000") + Route("eth0", "00000000", "0003", 100, "00000000"),
       {{"wlan0", "172.16.4.4", true}, {"eth0", "10.9.8.7", true}},
       "10.9.8.7"},
      {"the interface's first address",
       Route("eth0", "00000000", "0003", 0, "00000000"),
       {{"eth0", "10.0.0.2", true}, {"eth0", "10.0.0.3", true}},
       "10.0.0.2"},
      {"default route on an interface without IPv4: the first global address",
       Route("wg0", "00000000", "0003", 0, "00000000") + Route("eth0", "0000A8C0", "0001", 0, "00FFFFFF"),
       {lo, {"virbr0", "169.254.1.1", true}, {"eth0", "192.168.0.5", true}},
       "192.168.0.5"},
      {"a default route that is not up does not count",
       Route("eth0", "00000000", "0002", 0, "00000000"),
       {{"eth1", "10.5.5.5", true}, {"eth0", "10.0.0.2", true}},
       "10.5.5.5"},
      {"a destination 0 with a mask is no default route",
       Route("eth0", "00000000", "0003", 0, "000000FF"),
       {{"eth1", "10.5.5.5", true}, {"eth0", "10.0.0.2", true}},
       "10.5.5.5"},
      {"the default route's interface is down: the next default route",
       Route("eth0", "00000000", "0003", 0, "00000000") + Route("eth1", "00000000", "0003", 50, "00000000"),
       {{"eth0", "10.0.0.2", false}, {"eth1", "10.1.1.1", true}},
       "10.1.1.1"},
      {"no default route: an interface that is down is passed over",
       Route("eth0", "0000A8C0", "0001", 0, "00FFFFFF"),
       {lo, {"eth0", "192.168.0.5", false}, {"eth1", "10.3.3.3", true}},
       "10.3.3.3"},
      {"only loopback and link-local: nothing, the host name decides",
       "",
       {lo, {"lo", "127.0.1.1", true}, {"eth0", "169.254.9.9", true}},
       std::nullopt},
      {"a malformed table and no interface",
       "garbage\n\tmore\n",
       {},
       std::nullopt},
  };
  // The header goes before every case, so even the garbage case is parsed as a table with a
  // header.
  for (const ChoiceCase& c : cases) {
    EXPECT_EQ(ChooseLocalIPv4(RouteHeader + c.Routes, c.Interfaces), c.Expected) << c.Name;
  }
}

// The first IPv4 line naming the host wins: .44 over .45. Names match whatever their case, IPv6
// lines are skipped, and text after '#' is ignored.
TEST(HostsFileIPv4, GivesTheFirstIPv4LineThatNamesTheHost) {
  const std::string hosts =
      "# 10.0.0.1 box\n"
      "127.0.0.1\tlocalhost\n"
      "::1 box ip6-localhost\n"
      "192.0.2.44 Box.Example.com box # comment 10.9.9.9\n"
      "192.0.2.45 box\n";
  EXPECT_EQ(HostsFileIPv4(hosts, "box"), "192.0.2.44");
  EXPECT_EQ(HostsFileIPv4(hosts, "box.example.COM"), "192.0.2.44");
  EXPECT_EQ(HostsFileIPv4(hosts, "localhost"), "127.0.0.1");
  EXPECT_EQ(HostsFileIPv4(hosts, "ip6-localhost"), std::nullopt);
  // The word "comment" appears only after '#', so it names no host.
  EXPECT_EQ(HostsFileIPv4(hosts, "comment"), std::nullopt);
  EXPECT_EQ(HostsFileIPv4(hosts, ""), std::nullopt);
}

// A fixture root stands for a machine whose interfaces are not in files: its own hosts file
// answers for its own name, whatever the live machine is called.
class FixtureRootAddress : public ::testing::Test {
 protected:
  // Declared before sysroot, which is built from its path, so the folder exists first.
  TempFolder dir;
  // Points the queries at dir/root for the fixture's lifetime.
  ScopedEnv sysroot{"TALLYVANE_SYSROOT", dir / "root"};
  std::string Root() const { return dir / "root"; }
};

TEST_F(FixtureRootAddress, TheComputerIsTheRootsNameAndAddress) {
  WriteFile(Root() + "/proc/sys/kernel/hostname", "fixture-box.example.org\n");
  WriteFile(Root() + "/proc/net/route", RouteHeader + Route("eth0", "00000000", "0003", 0, "00000000"));
  WriteFile(Root() + "/etc/hosts", "127.0.1.1 other\n198.51.100.20 fixture-box.example.org fixture-box\n");
  // Starting values that are not empty show that both outputs are overwritten.
  std::string name = "stale", ip = "stale";
  // The root lists no interfaces, so the hosts line naming the root's own name gives the address.
  EXPECT_TRUE(GetLocalHostNameAndIP(name, ip));
  EXPECT_EQ(name, "fixture-box.example.org");
  EXPECT_EQ(ip, "198.51.100.20");
  const LocalHostAnswer answer = FindLocalHost();
  EXPECT_EQ(answer.HostName, "fixture-box.example.org");
  EXPECT_EQ(answer.Address.Address, "198.51.100.20");
}

// The hosts file does not name fixture-box, so the name still comes back, the address is cleared,
// and the failure text quotes the name.
TEST_F(FixtureRootAddress, ANameWithoutAnAddressGivesTheNameAndFalse) {
  WriteFile(Root() + "/proc/sys/kernel/hostname", "fixture-box\n");
  WriteFile(Root() + "/etc/hosts", "198.51.100.20 someone-else\n");
  std::string name, ip = "stale";
  EXPECT_FALSE(GetLocalHostNameAndIP(name, ip));
  EXPECT_EQ(name, "fixture-box");
  EXPECT_EQ(ip, "");
  const LocalHostAnswer answer = FindLocalHost();
  EXPECT_EQ(answer.Address.Address, "");
  EXPECT_NE(answer.Address.Failure.find("\"fixture-box\""), std::string::npos) << answer.Address.Failure;
}

// No hostname file at all: the name argument is left as it was, yet the address is still cleared,
// and FindLocalHost reports no failure text.
TEST_F(FixtureRootAddress, ARootThatDoesNotSayItsNameGivesNothing) {
  WriteFile(Root() + "/etc/hosts", "198.51.100.20 fixture-box\n");
  std::string name = "kept", ip = "stale";
  EXPECT_FALSE(GetLocalHostNameAndIP(name, ip));
  EXPECT_EQ(name, "kept");
  EXPECT_EQ(ip, "");
  const LocalHostAnswer answer = FindLocalHost();
  EXPECT_EQ(answer.HostName, "");
  EXPECT_EQ(answer.Address.Failure, "");
}

// On this machine: where the rule finds an address, the host name's lookup (127.0.1.1
// from /etc/hosts on many systems) plays no part.
TEST(LocalAddressOfThisMachine, IsTheRulesAddressWhereItHasOne) {
  // nullopt for the variable, so the queries read the live root "/" rather than a fixture.
  ScopedEnv sysroot{"TALLYVANE_SYSROOT", std::nullopt};
  const machine::SysRoot root("/");
  const auto chosen =
      ChooseLocalIPv4(root.ReadFile("/proc/net/route").value_or(std::string()), ReadInterfaceAddresses());
  // Without a rule's address the host name's lookup decides, which this test does not cover.
  if (!chosen) GTEST_SKIP() << "this machine has no default route and no global IPv4 address";
  std::string name, ip;
  ASSERT_TRUE(GetLocalHostNameAndIP(name, ip));
  EXPECT_EQ(ip, *chosen);
  // rfind at position 0 tests for the "127." prefix, so no loopback address passes.
  EXPECT_NE(ip.rfind("127.", 0), 0u) << ip;
}

}  // namespace
}  // namespace tallyvane
