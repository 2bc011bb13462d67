// The two files of a report in the template folder: the template the user edits
// (name + ".report"; a new one UTF-8, one read in another encoding or with other line
// ends written back so) and the rendered page (name + ".html", UTF-8 with CR LF line
// ends). Failures are reported to the user and to the daily log by the writers themselves.
#pragma once

#include <cstddef>
#include <string>

#include "core/report/template_encoding.h"

namespace tallyvane {

// The longest name a report can have, in bytes: its longest file name, the working file
// that replaces its template (".<name>.report.<pid>.<count>-<random>.tmp", 41 bytes more
// than the name at most), must fit the file system's limit of 255 bytes.
inline constexpr std::size_t MaxReportNameBytes = 255 - 41;

// True when Name is longer than MaxReportNameBytes: its files could not be written.
bool IsReportNameTooLong(const std::string& Name);

// True when Name can be used as a report's file name: not empty, not "." or "..",
// without "/" or a NUL byte, so that the files stay inside the template folder, and not
// too long (IsReportNameTooLong).
bool IsValidReportName(const std::string& Name);

// Writes TemplateDir + Name + ".report": Text and one CR LF. On failure: error box
// "ERR00210 : Cannot save report template. : <reason>" and the level-5 log line
// "ERR00210 : Cannot save report template.".
void SaveReportTemplate(const std::string& Name, const std::string& Text);
// The same, telling whether the whole file was written (false after a reported failure).
bool WriteReportTemplate(const std::string& Name, const std::string& Text);
// The same for a text read from a template file (every line followed by CR LF), written
// back in the form it was read in (EncodeTemplateFile): its encoding and byte-order mark,
// its line ends, and no line end added; a text nobody changed gives the file's bytes.
void SaveReportTemplate(const std::string& Name, const std::string& Text, const TTemplateForm& Form);
bool WriteReportTemplate(const std::string& Name, const std::string& Text, const TTemplateForm& Form);

// Writes TemplateDir + Name + ".html": page head, CR LF, Body, CR LF, page foot, CR LF.
// On failure: error box "ERR00209 : Cannot save report. : <reason>" and the level-5 log
// line "ERR00209 : Cannot save report.".
void SaveReportHtml(const std::string& Name, const std::string& Body);

// The page file's path for Name, and whether Name is valid; `failure` says why not.
bool ReportHtmlPath(const std::string& Name, std::string& path, std::string& failure);
// Writes the page file at Path (page head, Body, page foot) as SaveReportHtml does but
// reports nothing: the empty text when written, else the failure's description (the
// description SaveReportHtml's box shows). Any thread.
std::string WriteReportHtmlFile(const std::string& Path, const std::string& Body);

}  // namespace tallyvane
