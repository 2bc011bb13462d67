// The built-in reports and the fixed frame of every rendered report page: the names and
// template lines of the three reports the report window always lists, and the one-line
// page head and foot that the page writer puts around each rendered body.
#pragma once

#include <array>
#include <string>

namespace tallyvane {

inline constexpr const char* ReportNameGeneral = "General";
inline constexpr const char* ReportNameHardwareInfo = "Hardware Info";
inline constexpr const char* ReportNameSoftwareInfo = "Software Info";

extern const std::array<const char*, 13> GeneralReportTemplate;
extern const std::array<const char*, 9> HardwareInfoReportTemplate;
extern const std::array<const char*, 6> SoftwareInfoReportTemplate;

// The text of a built-in template: its lines in order, each followed by CR LF.
template <std::size_t N>
std::string ReportTemplateText(const std::array<const char*, N>& lines) {
  std::string text;
  for (const char* line : lines) {
    text += line;
    text += "\r\n";
  }
  return text;
}

// The maker texts of the page frame. Neutral values under a reserved documentation domain.
inline constexpr const char* ReportPageTitle = "Tallyvane - computer inventory at a glance";
inline constexpr const char* ReportPageAuthor = "www.example.com";
inline constexpr const char* ReportPageCopyright = "Copyright 2026 Tallyvane. All rights reserved.";
inline constexpr const char* ReportPageIcon = "https://www.example.com/favicon.ico";
inline constexpr const char* ReportPageRightsNotice = "&copy; 2026 Tallyvane. All rights reserved.";

// One line each, without line breaks. The head declares UTF-8, which the page files are.
extern const std::string ReportPageHead;
extern const std::string ReportPageFoot;

}  // namespace tallyvane
