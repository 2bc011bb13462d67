// What the report view may load. A report page is the user's own template rendered into
// the report folder; it may show the style sheet and pictures kept beside it, and the
// report images that the program ships (in a package, report/images is a link to
// <install folder>/share/report/images, outside the report folder), and nothing else: no
// other file outside the folder (also not through a link), no FIFO or device (a FIFO
// would never answer, /dev/zero would never end), no network address. Nor does it run the
// page's scripts: a script reaches the network without a request the guard would see
// (WebRTC, for one), and one alert after another would hold the window forever.
#pragma once

#include <QUrl>
#include <QWebEnginePage>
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

// Turns off on `page` everything that runs a page's scripts or opens a connection without a
// request the guard sees: scripts and what they could do (windows, the clipboard, storage),
// WebRTC beyond the public interfaces, name look-ups ahead of a link, hyperlink pings, the
// page's icons, plugins and the PDF viewer (itself a script), and a local page's reach to
// remote addresses.
void LockDownReportPage(QWebEnginePage* page);

// The page of the report view, its preview and its printing: locked down
// (LockDownReportPage), every request through TReportRequestGuard, and no script dialog
// ever, should a script run all the same.
class TReportPage final : public QWebEnginePage {
 public:
  explicit TReportPage(QObject* parent = nullptr);

 protected:
  void javaScriptAlert(const QUrl& securityOrigin, const QString& msg) override;
  bool javaScriptConfirm(const QUrl& securityOrigin, const QString& msg) override;
  bool javaScriptPrompt(const QUrl& securityOrigin, const QString& msg, const QString& defaultValue,
                        QString* result) override;
};

}  // namespace tallyvane::reports
