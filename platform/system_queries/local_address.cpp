/*
 * Picks this computer's IPv4 address. FindLocalHost reads the computer name under the sysroot,
 * then FindLocalIPv4 reads the kernel's route table and, on the live root only, the interface
 * addresses. ChooseLocalIPv4 prefers the address of the lowest-metric default route's interface,
 * then any up address that is neither loopback nor link-local. When that finds nothing, the live
 * root asks the resolver for the host name, while a fixture root searches its own /etc/hosts. A
 * failure comes back as text in the answer.
 */
#include "platform/system_queries/local_address.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>

#include "foundation/numbers.h"
#include "foundation/text.h"
#include "platform/linux/machine_files.h"

namespace tallyvane {

namespace {

constexpr unsigned RouteUp = 0x0001;  // RTF_UP

// The address in host byte order; nothing for a text that is not a dotted quad.
std::optional<std::uint32_t> ParseIPv4(const std::string& text) {
  in_addr address{};
  // inet_pton returns 1 only for a valid dotted quad, so IPv6 text and host names give nothing.
  if (::inet_pton(AF_INET, text.c_str(), &address) != 1) return std::nullopt;
  return ntohl(address.s_addr);
}

bool IsLoopback(std::uint32_t address) { return (address >> 24) == 127; }
bool IsLinkLocal(std::uint32_t address) { return (address >> 16) == 0xA9FE; }

// The first usable address of an interface that is up; nothing when it has none.
const InterfaceIPv4* FirstAddressOf(std::span<const InterfaceIPv4> interfaces, std::string_view name) {
  for (const InterfaceIPv4& entry : interfaces) {
    // Entries of the named interface that are down or hold no valid IPv4 are skipped, and the
    // first remaining one in list order wins.
    if (entry.Interface == name && entry.Up && ParseIPv4(entry.Address)) return &entry;
  }
  return nullptr;
}

struct DefaultRoute {
  std::string Interface;
  std::uint64_t Metric = 0;
};

// The default routes of the table in its order (the header line and malformed lines
// are skipped).
std::vector<DefaultRoute> DefaultRoutes(std::string_view routeTable) {
  std::vector<DefaultRoute> routes;
  for (std::string_view line : machine::SplitLines(routeTable)) {
    const auto fields = machine::SplitBlanks(line);
    // Iface Destination Gateway Flags RefCnt Use Metric Mask ...
    if (fields.size() < 8) continue;
    // In the kernel's table Destination, Flags and Mask are hexadecimal, and Metric is decimal.
    const auto destination = ParseUnsignedDigits(fields[1], 16);
    const auto flags = ParseUnsignedDigits(fields[3], 16);
    const auto metric = ParseUnsignedDigits(fields[6]);
    const auto mask = ParseUnsignedDigits(fields[7], 16);
    if (!destination || !flags || !metric || !mask) continue;  // also the header line
    // A default route has destination 0 and mask 0. The line "eth0 00000000 0102A8C0 0003 0 0 100
    // 00000000" gives {eth0, 100}, because flags 0003 include the up bit.
    if (*destination != 0 || *mask != 0 || (*flags & RouteUp) == 0) continue;
    routes.push_back({std::string(fields[0]), *metric});
  }
  return routes;
}


// The resolver's first IPv4 address for the name.
LocalAddressAnswer LookUpHostName(const std::string& hostName) {
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* answer = nullptr;
  const int rc = ::getaddrinfo(hostName.c_str(), nullptr, &hints, &answer);
  if (rc != 0 || !answer) {
    std::string failure = "No IPv4 address for host name \"" + hostName + "\"";
    // With EAI_SYSTEM the cause is in errno rather than in the resolver's own codes.
    if (rc != 0) failure += ": " + std::string(rc == EAI_SYSTEM ? std::strerror(errno) : ::gai_strerror(rc));
    if (answer) ::freeaddrinfo(answer);
    return {{}, failure};
  }
  char text[INET_ADDRSTRLEN] = {};
  // The hints ask for AF_INET only, so the first answer holds a sockaddr_in.
  const auto* address = reinterpret_cast<const sockaddr_in*>(answer->ai_addr);
  const bool ok = ::inet_ntop(AF_INET, &address->sin_addr, text, sizeof text) != nullptr;
  // errno is saved before freeaddrinfo, which may change it.
  const int error = errno;
  ::freeaddrinfo(answer);
  if (!ok) return {{}, std::strerror(error)};
  return {text, {}};
}

}  // namespace

std::optional<std::string> ChooseLocalIPv4(std::string_view routeTable, std::span<const InterfaceIPv4> interfaces) {
  std::vector<DefaultRoute> routes = DefaultRoutes(routeTable);
  // Lowest metric first; routes of equal metric keep the table's order.
  std::stable_sort(routes.begin(), routes.end(),
                   [](const DefaultRoute& a, const DefaultRoute& b) { return a.Metric < b.Metric; });
  for (const DefaultRoute& route : routes) {
    // With default routes via eth0 at metric 600 and wlan0 at metric 100, wlan0 is tried first;
    // eth0 is tried only when wlan0 has no up, valid address.
    if (const InterfaceIPv4* entry = FirstAddressOf(interfaces, route.Interface)) return entry->Address;
  }
  // When no default route leads to a usable address, the first up interface whose address is
  // neither loopback nor link-local is taken.
  for (const InterfaceIPv4& entry : interfaces) {
    if (!entry.Up) continue;
    const auto address = ParseIPv4(entry.Address);
    if (address && !IsLoopback(*address) && !IsLinkLocal(*address)) return entry.Address;
  }
  return std::nullopt;
}

std::optional<std::string> HostsFileIPv4(std::string_view hostsText, std::string_view hostName) {
  if (hostName.empty()) return std::nullopt;
  for (std::string_view line : machine::SplitLines(hostsText)) {
    line = line.substr(0, line.find('#'));
    const auto fields = machine::SplitBlanks(line);
    if (fields.size() < 2) continue;
    const std::string address(fields[0]);
    if (!ParseIPv4(address)) continue;
    for (std::size_t i = 1; i < fields.size(); ++i) {
      if (EqualsIgnoringCase(fields[i], hostName)) return address;
    }
  }
  return std::nullopt;
}

std::vector<InterfaceIPv4> ReadInterfaceAddresses() {
  std::vector<InterfaceIPv4> out;
  ifaddrs* list = nullptr;
  if (::getifaddrs(&list) != 0) return out;
  for (const ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
    // Entries with no address, with a non-IPv4 family, or with no name are skipped. An interface
    // with several IPv4 addresses gives one entry per address.
    if (entry->ifa_addr == nullptr || entry->ifa_addr->sa_family != AF_INET || entry->ifa_name == nullptr) continue;
    char text[INET_ADDRSTRLEN] = {};
    const auto* address = reinterpret_cast<const sockaddr_in*>(entry->ifa_addr);
    if (::inet_ntop(AF_INET, &address->sin_addr, text, sizeof text) == nullptr) continue;
    out.push_back({entry->ifa_name, text, (entry->ifa_flags & IFF_UP) != 0});
  }
  ::freeifaddrs(list);
  return out;
}

LocalAddressAnswer FindLocalIPv4(const machine::SysRoot& root, const std::string& hostName) {
  const bool liveRoot = root.Root() == "/";
  // Interface addresses only come from the running kernel, so under a fixture root the list is
  // empty. ChooseLocalIPv4 then finds nothing, and the answer comes from the fixture's /etc/hosts.
  const std::vector<InterfaceIPv4> interfaces = liveRoot ? ReadInterfaceAddresses() : std::vector<InterfaceIPv4>{};
  // A missing route table counts as empty, which leaves only the interface fallback.
  const std::string routeTable = root.ReadFile("/proc/net/route").value_or(std::string());
  if (auto chosen = ChooseLocalIPv4(routeTable, interfaces)) return {*chosen, {}};
  if (liveRoot) return LookUpHostName(hostName);
  if (auto hosts = root.ReadFile("/etc/hosts")) {
    if (auto address = HostsFileIPv4(*hosts, hostName)) return {*address, {}};
  }
  return {{}, "No IPv4 address for host name \"" + hostName + "\" in " + root.Path("/etc/hosts")};
}

LocalHostAnswer FindLocalHost() {
  const machine::SysRoot root = machine::SysRoot::FromEnvironment();
  LocalHostAnswer out;
  const std::optional<std::string> name = machine::ComputerName(root);
  // Without a computer name the answer keeps its defaults and no address is looked up.
  if (!name) return out;
  out.HostName = *name;
  out.Address = FindLocalIPv4(root, *name);
  return out;
}

}  // namespace tallyvane
