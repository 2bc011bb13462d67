#include "core/base/host_address.h"

#include <arpa/inet.h>
#include <limits.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "core/base/daily_log.h"
#include "core/base/globals.h"
#include "core/base/notify.h"
#include "foundation/messages.h"

namespace tallyvane {

namespace {

void Report(const std::string& text) {
  ShowCoreMessageBox(MessageBoxKind::Warning, text);
  WriteLog(text, LogLevelWarning);
}

}  // namespace

void ResolveLocalHost() {
  // The sockets library needs no start-up here, so its start-up failure cannot happen.
  SharedSettings.SetHostIP(std::string());
  char name[HOST_NAME_MAX + 1] = {};
  if (::gethostname(name, sizeof name - 1) != 0) {
    // The failure codes that carry a text of their own have no counterpart here.
    return;
  }
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* answer = nullptr;
  const int rc = ::getaddrinfo(name, nullptr, &hints, &answer);
  if (rc != 0 || !answer) {
    std::string description = "No IPv4 address for host name \"" + std::string(name) + "\"";
    if (rc != 0) description += ": " + std::string(rc == EAI_SYSTEM ? std::strerror(errno) : ::gai_strerror(rc));
    if (answer) ::freeaddrinfo(answer);
    Report(WithDescription(ErrNetworkConnectionFail, description));
    return;
  }
  char text[INET_ADDRSTRLEN] = {};
  const auto* address = reinterpret_cast<const sockaddr_in*>(answer->ai_addr);
  const bool ok = ::inet_ntop(AF_INET, &address->sin_addr, text, sizeof text) != nullptr;
  ::freeaddrinfo(answer);
  if (!ok) {
    Report(WithDescription(ErrNetworkConnectionFail, std::strerror(errno)));
    return;
  }
  SharedSettings.SetHostIP(text);
}

}  // namespace tallyvane
