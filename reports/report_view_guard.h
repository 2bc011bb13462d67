// What the report view may load. A report page is the user's own template rendered into
// the report folder; it may show the style sheet and pictures kept beside it, and nothing
// else: no file outside the folder (also not through a link), no FIFO or device (a FIFO
// would never answer, /dev/zero would never end), no network address.
#pragma once

#include <QUrl>
#include <QWebEngineUrlRequestInterceptor>

#include <string>

namespace tallyvane::reports {

// True only for a file:// address that names a regular file in `folder` or below, after
// every link in both is resolved.
bool IsAllowedReportResource(const QUrl& url, const std::string& folder);

// Refuses every request of the report view that IsAllowedReportResource does not allow
// for the template folder; a refused picture shows as a broken one.
class TReportRequestGuard final : public QWebEngineUrlRequestInterceptor {
 public:
  using QWebEngineUrlRequestInterceptor::QWebEngineUrlRequestInterceptor;
  void interceptRequest(QWebEngineUrlRequestInfo& info) override;
};

}  // namespace tallyvane::reports
