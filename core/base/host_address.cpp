#include "core/base/host_address.h"

#include <string>

#include "core/base/daily_log.h"
#include "core/base/globals.h"
#include "core/base/notify.h"
#include "foundation/messages.h"
#include "platform/system_queries/local_address.h"

namespace tallyvane {

namespace {

void Report(const std::string& text) { ReportFailure(MessageBoxKind::Warning, text, LogLevelWarning); }

}  // namespace

void ResolveLocalHost() {
  // The sockets library needs no start-up here, so its start-up failure cannot happen.
  SharedSettings.SetHostIP(std::string());
  // The same rule as the computer summary's address, so the answer record and the day
  // document name one address.
  const LocalHostAnswer answer = FindLocalHost();
  if (answer.HostName.empty()) {
    // No host name: the failure codes that carry a text of their own have no counterpart
    // here.
    return;
  }
  if (answer.Address.Address.empty()) {
    Report(WithDescription(ErrNetworkConnectionFail, answer.Address.Failure));
    return;
  }
  SharedSettings.SetHostIP(answer.Address.Address);
}

}  // namespace tallyvane
