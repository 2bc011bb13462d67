#include "core/report/report_files.h"

#include <cerrno>
#include <cstring>
#include <functional>
#include <stdexcept>

#include "core/base/globals.h"
#include "core/base/notify.h"
#include "foundation/messages.h"
#include "foundation/report_constants.h"
#include "platform/fs/files.h"

namespace tallyvane {

namespace {

class TFileWriteError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

std::string SystemErrorText(int error) { return std::strerror(error); }

// The report's file path. The name comes from the user (the rename dialog, the report
// list), so a name that would leave the template folder or name no file is refused.
std::string ReportFilePath(const std::string& name, const char* extension) {
  if (IsReportNameTooLong(name)) throw TFileWriteError(MsgReportNameTooLong);
  if (!IsValidReportName(name)) throw TFileWriteError("Invalid report name \"" + name + "\"");
  return Paths.TemplateDir + name + extension;
}

// Replaces Path with the pieces in order, through a working file beside it that is
// flushed and renamed over it: a full disk or a crash leaves the old file as it was,
// never a file cut short. Templates and pages show the inventory: readable by the owner
// and the folder's group, not by every user, whatever the umask.
void WriteTextFile(const std::string& path, std::initializer_list<const std::string*> pieces) {
  std::string bytes;
  for (const std::string* piece : pieces) bytes += *piece;
  const files::FileStatus status = files::ReplaceFile(path, bytes, files::ReplaceOptions{0640, true, {}});
  if (!status) {
    throw TFileWriteError("Cannot write file \"" + path + "\". " + SystemErrorText(status.Error));
  }
}

const std::string LineEnd = "\r\n";

// Writes the template file of Name with the bytes that `content` gives, once the name is
// known to be valid; a failure is reported.
bool WriteTemplateFile(const std::string& name, const std::function<std::string()>& content) {
  try {
    const std::string path = ReportFilePath(name, ".report");
    const std::string bytes = content();
    WriteTextFile(path, {&bytes});
    return true;
  } catch (const std::exception& e) {
    ReportFailure(MessageBoxKind::Error, ErrTemplateNotSaved, e.what(), LogLevelError);
    return false;
  }
}

}  // namespace

bool IsReportNameTooLong(const std::string& Name) { return Name.size() > MaxReportNameBytes; }

bool IsValidReportName(const std::string& Name) {
  if (Name.empty() || Name == "." || Name == ".." || IsReportNameTooLong(Name)) return false;
  return Name.find('/') == std::string::npos && Name.find('\0') == std::string::npos;
}

void SaveReportTemplate(const std::string& Name, const std::string& Text) { WriteReportTemplate(Name, Text); }

bool WriteReportTemplate(const std::string& Name, const std::string& Text) {
  return WriteTemplateFile(Name, [&Text] { return Text + LineEnd; });
}

void SaveReportTemplate(const std::string& Name, const std::string& Text, const TTemplateForm& Form) {
  WriteReportTemplate(Name, Text, Form);
}

bool WriteReportTemplate(const std::string& Name, const std::string& Text, const TTemplateForm& Form) {
  return WriteTemplateFile(Name, [&Text, &Form] { return EncodeTemplateFile(Text, Form); });
}

void SaveReportHtml(const std::string& Name, const std::string& Body) {
  std::string path;
  std::string failure;
  if (ReportHtmlPath(Name, path, failure)) failure = WriteReportHtmlFile(path, Body);
  if (!failure.empty()) ReportFailure(MessageBoxKind::Error, ErrReportNotSaved, failure, LogLevelError);
}

bool ReportHtmlPath(const std::string& Name, std::string& path, std::string& failure) {
  try {
    path = ReportFilePath(Name, ".html");
    return true;
  } catch (const std::exception& e) {
    failure = e.what();
    return false;
  }
}

std::string WriteReportHtmlFile(const std::string& Path, const std::string& Body) {
  try {
    WriteTextFile(Path, {&ReportPageHead, &LineEnd, &Body, &LineEnd, &ReportPageFoot, &LineEnd});
    return {};
  } catch (const std::exception& e) {
    return e.what();
  }
}

}  // namespace tallyvane
