#include "reports/report_view_guard.h"

#include <sys/stat.h>

#include <cstdlib>
#include <memory>

#include "core/base/globals.h"

namespace tallyvane::reports {

namespace {

// The path with every link resolved; empty when it does not exist.
std::string RealPath(const std::string& path) {
  std::unique_ptr<char, decltype(&std::free)> real(::realpath(path.c_str(), nullptr), &std::free);
  return real ? std::string(real.get()) : std::string();
}

}  // namespace

bool IsAllowedReportResource(const QUrl& url, const std::string& folder) {
  if (!url.isLocalFile() || !url.host().isEmpty()) return false;
  const std::string realFolder = RealPath(folder.empty() ? "." : folder);
  const std::string realFile = RealPath(url.toLocalFile().toStdString());
  if (realFolder.empty() || realFile.empty()) return false;
  const std::string inside = realFolder == "/" ? realFolder : realFolder + "/";
  if (realFile.compare(0, inside.size(), inside) != 0) return false;
  // stat, not open: asking a FIFO or a device for its kind never blocks.
  struct stat info{};
  return ::stat(realFile.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

void TReportRequestGuard::interceptRequest(QWebEngineUrlRequestInfo& info) {
  info.block(!IsAllowedReportResource(info.requestUrl(), Paths.TemplateDir));
}

}  // namespace tallyvane::reports
