// The report library: the three built-in reports and the custom reports of the template
// folder (TemplateDir), one template file each. Lists them, finds the name of a new or
// copied report, checks a name, reads, renames and deletes templates, renders a report's
// page file and saves a copy of it. The report window calls these and only shows the
// outcome. Every file is addressed by its full path in TemplateDir.
#pragma once

#include <array>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/report/template_encoding.h"
#include "foundation/report_constants.h"

namespace tallyvane {

class TReportSnapshot;

// The built-in reports, in the order the report list shows them first.
inline constexpr std::array<const char*, 3> BuiltInReportNames{ReportNameGeneral, ReportNameHardwareInfo,
                                                               ReportNameSoftwareInfo};

// True for "General", "Hardware Info" and "Software Info", compared exactly.
bool IsBuiltInReport(std::string_view name);

// TemplateDir + name + ".report" and TemplateDir + name + ".html".
std::string ReportTemplatePath(const std::string& name);
std::string ReportPagePath(const std::string& name);

// The template files of the template folder: the names that end in ".report" (without
// regard to case) of the regular files there, hidden files left out, in alphabetical
// order without regard to case. A link counts only when it leads to a regular file inside
// the folder (as for the report view); a link that leads out of it is passed over, and
// the log says so once per file. Empty when the folder cannot be read, which is logged
// at level 5 each time.
std::vector<std::string> ListReportTemplateFiles();

// A report's name as the report list shows it: the file name up to, not including, its
// first "."; the empty text for a name without ".".
std::string ReportNameOfFile(std::string_view fileName);

// The report list: the built-in names, then one name per template file in listing order,
// except a name that is a built-in one (a hand-made General.report): that name opens the
// built-in report, and is listed once.
std::vector<std::string> ListReportNames();

// The name for a new or copied report: one pass over the listing that counts the run
// "new report", "new report1", ... in listing order; a name that pass lands on which is
// taken already (alphabetical order puts "new report10" before "new report2") is passed
// over, so a new report never replaces an existing template.
std::string NextNewReportName();

// True for a built-in name, for the name of a template file as the list shows it, and for
// the whole name of a template file before ".report" ("x.y" for x.y.report, which the list
// shows as "x"); entries the list passes over (a link out of the folder, a folder) count
// too, so nothing is written in their place. All compare without regard to case: on a
// file system that folds case, a twin name would write over the other report's template.
bool ReportNameExists(const std::string& name);

// True when the report list could show a template saved under the name: not empty, no
// "." anywhere (the list cuts a file name at its first ".", and a leading "." hides the
// file), and a valid file name (IsValidReportName, which also limits its length).
bool IsListableReportName(const std::string& name);

// Why the report `oldName` cannot be given the name `newName`, as the text the rename
// dialog shows; nullptr when it can. MsgReportNameTooLong for a name whose files could
// not be written (IsReportNameTooLong), MsgProvideReportName for any other name the list
// could not show, MsgReportNameExists for a name that ReportNameExists finds, except the
// custom report's own name in other letter case ("mine" may become "Mine").
const char* ReportRenameRefusal(const std::string& oldName, const std::string& newName);

// Reads a template file line by line, each line followed by CR LF (a CR before the line
// end is dropped), decoded by DecodeTemplateFile: UTF-16 or UTF-8 after a byte-order
// mark, else UTF-8 with stray bytes read by DecodeTemplateBytes. Only a regular file is
// read, or one that a link inside the template's folder leads to; a link out of the
// folder is not followed (a failure as below, and logged once). A failure shows the
// error box "ERR01305 : Cannot open report. : " and the reason, logs "ERR01305 : Cannot
// open report." at level 5 and gives what was read before it. UTF-16 that does not
// decode is no failure: the text shows U+FFFD where it does not, and a warning line in
// the log names the file and the place.
std::string LoadReportTemplate(const std::string& path);
// The same with the form the file was read in, for writing the text back as it was.
TTemplateText LoadReportTemplateFile(const std::string& path);

// A report's template text: a built-in's constant lines (each followed by CR LF), else
// what LoadReportTemplate reads from its template file.
std::string ReportTemplateOf(const std::string& name);
// The same with its form: a built-in's is a new template's (TTemplateForm's default).
TTemplateText ReportTemplateFileOf(const std::string& name);

// Renders the template and writes it as the report's page file.
void RenderReportPage(const std::string& name, const std::string& templateText);

// The same split for a rendering on another thread: the constructor (on the main thread)
// takes the snapshot of what the rendering reads and the page file's path; Run renders
// the template with that snapshot and writes the page file, on any one thread, reporting
// nothing. Run gives the empty text when the page was written, else the failure's
// description, which the main thread reports as RenderReportPage would
// (ErrReportNotSaved with it).
class TReportPageJob {
 public:
  TReportPageJob(const std::string& name, std::string templateText);
  std::string Run() const;
  const std::string& Name() const { return name_; }

 private:
  std::string name_;
  std::string templateText_;
  std::string pagePath_;
  std::string failure_;
  std::shared_ptr<const TReportSnapshot> snapshot_;
};

// True when the report can be deleted: a custom report whose template file exists.
bool IsDeletableReport(const std::string& name);
// Removes the report's template file; its page file stays.
void DeleteReportTemplate(const std::string& name);

enum class TReportRename {
  NoCustomReport,  // the old name is empty or a built-in report's
  InvalidName,     // IsListableReportName fails for the new name (ReportRenameRefusal says why)
  NameTaken,       // another report has the new name (ReportRenameRefusal)
  NotRead,         // the old template could not be read in full (reported)
  NotWritten,      // the template under the new name could not be written (reported)
  Renamed,         // written under the new name, the old template removed
};

// Moves the template of the custom report `oldName` to `newName`: reads it (a template
// that cannot be read in full is not moved), then moves the file itself, its bytes as
// they are, to the new name, never over an existing file (a failure shows ERR00210 and
// leaves the old template as it was). Its page file stays. A name that differs only in
// letter case renames the report; where the file system folds case the one file keeps
// its name. `read` gets the template's text and form.
TReportRename RenameReportTemplate(const std::string& oldName, const std::string& newName, TTemplateText& read);
// The same; `text` gets the template text that was moved.
TReportRename RenameReportTemplate(const std::string& oldName, const std::string& newName, std::string& text);

// Writes a copy of the report's page file to `target`, replacing what is there; a target
// that is the page file itself is left as it is and counts as saved. On failure
// the target is left as it was, the error box and the level-5 log line both read
// "ERR01303 : Cannot save report.", and the result is false.
bool SaveReportPageAs(const std::string& name, const std::string& target);

// Line ends of template text as the editor shows them ("\n") and as template files keep
// them ("\r\n").
std::string EditorLineEnds(std::string_view text);
std::string TemplateLineEnds(std::string_view text);

}  // namespace tallyvane
