#include "reports/report_view_guard.h"

#include <sys/stat.h>

#include <QWebEngineSettings>

#include <cstdlib>
#include <memory>
#include <utility>

#include "core/base/globals.h"
#include "core/base/user_folder.h"

namespace tallyvane::reports {

namespace {

// The path with every link resolved; empty when it does not exist.
std::string RealPath(const std::string& path) {
  std::unique_ptr<char, decltype(&std::free)> real(::realpath(path.c_str(), nullptr), &std::free);
  return real ? std::string(real.get()) : std::string();
}

// True when the resolved path `realFile` lies below the folder `folder` (resolved here).
bool IsBelow(const std::string& realFile, const std::string& folder) {
  const std::string realFolder = RealPath(folder);
  if (realFolder.empty()) return false;
  const std::string inside = realFolder == "/" ? realFolder : realFolder + "/";
  return realFile.compare(0, inside.size(), inside) == 0;
}

}  // namespace

bool IsAllowedReportResource(const QUrl& url, const std::string& folder, const std::string& shippedImages) {
  if (!url.isLocalFile() || !url.host().isEmpty()) return false;
  const std::string realFile = RealPath(url.toLocalFile().toStdString());
  if (realFile.empty()) return false;
  if (!IsBelow(realFile, folder.empty() ? "." : folder) &&
      (shippedImages.empty() || !IsBelow(realFile, shippedImages))) {
    return false;
  }
  // stat, not open: asking a FIFO or a device for its kind never blocks.
  struct stat info{};
  return ::stat(realFile.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

TReportRequestGuard::TReportRequestGuard(QObject* parent)
    : QWebEngineUrlRequestInterceptor(parent), shippedImages_(ShippedReportImagesFolder()) {}

void TReportRequestGuard::interceptRequest(QWebEngineUrlRequestInfo& info) {
  info.block(!IsAllowedReportResource(info.requestUrl(), Paths.TemplateDir, shippedImages_));
}

void LockDownReportPage(QWebEnginePage* page) {
  // A local page's access to other local files stays on: without it the engine shows none
  // of the page's own pictures, and the guard already limits them to the report folder
  // and the shipped images.
  QWebEngineSettings* settings = page->settings();
  const std::pair<QWebEngineSettings::WebAttribute, bool> attributes[] = {
      {QWebEngineSettings::JavascriptEnabled, false},
      {QWebEngineSettings::JavascriptCanOpenWindows, false},
      {QWebEngineSettings::JavascriptCanAccessClipboard, false},
      {QWebEngineSettings::JavascriptCanPaste, false},
      {QWebEngineSettings::AllowWindowActivationFromJavaScript, false},
      {QWebEngineSettings::LocalStorageEnabled, false},
      {QWebEngineSettings::LocalContentCanAccessRemoteUrls, false},
      {QWebEngineSettings::WebRTCPublicInterfacesOnly, true},
      {QWebEngineSettings::DnsPrefetchEnabled, false},
      {QWebEngineSettings::HyperlinkAuditingEnabled, false},
      {QWebEngineSettings::AutoLoadIconsForPage, false},
      {QWebEngineSettings::TouchIconsEnabled, false},
      {QWebEngineSettings::PluginsEnabled, false},
      {QWebEngineSettings::PdfViewerEnabled, false},
      {QWebEngineSettings::ScreenCaptureEnabled, false},
      {QWebEngineSettings::AllowRunningInsecureContent, false},
      {QWebEngineSettings::AllowGeolocationOnInsecureOrigins, false},
  };
  for (const auto& [attribute, on] : attributes) settings->setAttribute(attribute, on);
}

TReportPage::TReportPage(QObject* parent) : QWebEnginePage(parent) {
  LockDownReportPage(this);
  setUrlRequestInterceptor(new TReportRequestGuard(this));
}

// The page's script dialogs show nothing and answer as a dismissed box would.
void TReportPage::javaScriptAlert(const QUrl& /*securityOrigin*/, const QString& /*msg*/) {}
bool TReportPage::javaScriptConfirm(const QUrl& /*securityOrigin*/, const QString& /*msg*/) { return false; }
bool TReportPage::javaScriptPrompt(const QUrl& /*securityOrigin*/, const QString& /*msg*/,
                                   const QString& /*defaultValue*/, QString* /*result*/) {
  return false;
}

}  // namespace tallyvane::reports
