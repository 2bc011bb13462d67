// What the report view may load. A report page is the user's own template rendered into
// the report folder; it may show the style sheet and pictures kept beside it, and the
// report images that the program ships (in a package, report/images is a link to
// <install folder>/share/report/images, outside the report folder), and nothing else: no
// other file outside the folder (also not through a link), no FIFO or device (a FIFO
// would never answer, /dev/zero would never end), no network address.
#pragma once

#include <QUrl>
#include <QWebEngineUrlRequestInterceptor>

#include <string>

namespace tallyvane::reports {

// True only for a file:// address that names a regular file in `folder` or below, or in
// `shippedImages` or below, after every link in the address and in both folders is
// resolved. An empty `shippedImages` adds nothing.
bool IsAllowedReportResource(const QUrl& url, const std::string& folder, const std::string& shippedImages);

// Refuses every request of the report view that IsAllowedReportResource does not allow
// for the template folder and the images shipped with the running program
// (ShippedReportImagesFolder: found from the program's own file, never from settings or
// the environment); a refused picture shows as a broken one.
class TReportRequestGuard final : public QWebEngineUrlRequestInterceptor {
 public:
  explicit TReportRequestGuard(QObject* parent = nullptr);
  void interceptRequest(QWebEngineUrlRequestInfo& info) override;

 private:
  // Where the program lies does not change while it runs.
  const std::string shippedImages_;
};

}  // namespace tallyvane::reports
