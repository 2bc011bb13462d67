#include "core/report/report_library.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <set>
#include <utility>

#include "core/base/daily_log.h"
#include "core/base/globals.h"
#include "core/base/notify.h"
#include "core/report/report_files.h"
#include "core/report/report_renderer.h"
#include "core/report/report_snapshot.h"
#include "foundation/messages.h"
#include "foundation/text.h"
#include "platform/fs/files.h"

namespace tallyvane {

namespace {

constexpr const char* NewReportBase = "new report";
constexpr std::string_view TemplateExtension = ".report";

bool EndsWithIgnoringCase(std::string_view text, std::string_view end) {
  return text.size() >= end.size() && EqualsIgnoringCase(text.substr(text.size() - end.size()), end);
}

// The path with every link resolved; empty when it does not exist.
std::string RealPath(const std::string& path) {
  std::unique_ptr<char, decltype(&std::free)> real(::realpath(path.c_str(), nullptr), &std::free);
  return real ? std::string(real.get()) : std::string();
}

// True when the resolved path `realFile` lies inside the resolved folder `realFolder`.
bool IsInside(const std::string& realFile, const std::string& realFolder) {
  if (realFile.empty() || realFolder.empty()) return false;
  const std::string inside = realFolder == "/" ? realFolder : realFolder + "/";
  return realFile.compare(0, inside.size(), inside) == 0;
}

std::string FolderOfPath(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string(".") : path.substr(0, slash + 1);
}

// Where a link that is a template leads, when it leads to a regular file inside the
// folder (the report view's rule: no link out of the report folder); empty otherwise.
std::string LinkTargetInside(const std::string& link, const std::string& realFolder) {
  const std::string target = RealPath(link);
  struct stat info{};
  if (!IsInside(target, realFolder) || ::stat(target.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return {};
  return target;
}

// Writes why a template is passed over to the log, once per file and program run: the
// listing is read again and again, and one line says it.
void LogRefusedTemplateOnce(const std::string& path) {
  static std::mutex mutex;
  static std::set<std::string> logged;
  {
    const std::lock_guard<std::mutex> lock(mutex);
    if (!logged.insert(path).second) return;
  }
  WriteLog("Report template \"" + path + "\" is passed over: it is a link that leads out of the report folder.",
           LogLevelWarning);
}

// The template files of the folder (see ListReportTemplateFiles) and, in `taken`, the
// name of every entry that a template's name would meet: the files and also the entries
// passed over (links out of the folder, folders, FIFOs), so that no new template is ever
// written in their place.
std::vector<std::string> ReadTemplateFolder(std::vector<std::string>* taken) {
  std::vector<std::string> files;
  const std::string folder = Paths.TemplateDir.empty() ? std::string(".") : Paths.TemplateDir;
  DIR* listing = ::opendir(folder.c_str());
  if (listing == nullptr) {
    // The report list then holds the built-in reports alone; the log says why.
    const int error = errno;
    WriteLog("Cannot list the report template folder \"" + folder + "\". " + std::strerror(error), LogLevelError);
    return files;
  }
  const std::string realFolder = RealPath(folder);
  while (const dirent* entry = ::readdir(listing)) {
    const std::string_view name = entry->d_name;
    if (name.front() == '.' || !EndsWithIgnoringCase(name, TemplateExtension)) continue;
    if (taken != nullptr) taken->emplace_back(name);
    struct stat info{};
    if (::fstatat(::dirfd(listing), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (S_ISREG(info.st_mode)) {
      files.emplace_back(name);
    } else if (S_ISLNK(info.st_mode)) {
      const std::string path = (folder.back() == '/' ? folder : folder + "/") + entry->d_name;
      if (!LinkTargetInside(path, realFolder).empty()) {
        files.emplace_back(name);
      } else if (struct stat target{}; ::stat(path.c_str(), &target) == 0) {
        // A link to something that exists elsewhere; a broken link is passed over silently.
        LogRefusedTemplateOnce(path);
      }
    }
  }
  ::closedir(listing);
  std::sort(files.begin(), files.end(), [](const std::string& a, const std::string& b) {
    const std::string lowerA = ToLowerAscii(a);
    const std::string lowerB = ToLowerAscii(b);
    return lowerA != lowerB ? lowerA < lowerB : a < b;
  });
  return files;
}

// Opens a template for reading: the file itself, or the regular file a link inside its
// folder leads to; a link that leads out of the folder is not followed (and logged). -1
// when it cannot be opened, with `why` set.
int OpenTemplate(const std::string& path, std::string& why) {
  constexpr int flags = O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW;
  int fd = ::open(path.c_str(), flags);
  if (fd < 0 && errno == ELOOP) {
    const std::string target = LinkTargetInside(path, RealPath(FolderOfPath(path)));
    if (target.empty()) {
      LogRefusedTemplateOnce(path);
      why = "Report template \"" + path + "\" is a link that leads out of the report folder.";
      return -1;
    }
    fd = ::open(target.c_str(), flags);
  }
  if (fd < 0) why = "Cannot open file \"" + path + "\".";
  return fd;
}

bool ListsAs(const std::vector<std::string>& files, const std::string& name) {
  return std::any_of(files.begin(), files.end(),
                     [&name](const std::string& file) { return EqualsIgnoringCase(ReportNameOfFile(file), name); });
}

// True when a listed file is the template `name` would be saved as: its whole name before
// ".report", compared without regard to case.
bool IsTemplateFileOf(const std::vector<std::string>& files, const std::string& name) {
  return std::any_of(files.begin(), files.end(), [&name](const std::string& file) {
    return EqualsIgnoringCase(std::string_view(file).substr(0, file.size() - TemplateExtension.size()), name);
  });
}

// True when both paths name the same file (links followed).
bool IsSameFile(const std::string& a, const std::string& b) {
  struct stat infoA{};
  struct stat infoB{};
  return ::stat(a.c_str(), &infoA) == 0 && ::stat(b.c_str(), &infoB) == 0 && infoA.st_dev == infoB.st_dev &&
         infoA.st_ino == infoB.st_ino;
}

// Reads a template file into `read` (see LoadReportTemplate); false after a reported
// failure, with what was read before it in `read`. Only a regular file is read: a FIFO or
// a device under a template's name would block the window or never end.
bool ReadReportTemplate(const std::string& path, TTemplateText& read) {
  read = TTemplateText{};
  std::string why;
  files::FileDescriptor fd(OpenTemplate(path, why));
  struct stat info{};
  if (!fd.IsOpen() || ::fstat(fd.Get(), &info) != 0 || !S_ISREG(info.st_mode)) {
    ReportFailure(MessageBoxKind::Error, ErrReportOpen, why.empty() ? "Cannot open file \"" + path + "\"." : why,
                  LogLevelError);
    return false;
  }
  std::string raw;
  const int error = files::ReadAll(fd.Get(), raw);
  read = DecodeTemplateFile(raw);
  if (error != 0) {
    ReportFailure(MessageBoxKind::Error, ErrReportOpen, "Cannot read file \"" + path + "\".", LogLevelError);
    return false;
  }
  if (!read.Fault.empty()) {
    WriteLog("Report template \"" + path + "\" is not all UTF-16 text: " + read.Fault +
                 ". The editor shows U+FFFD in place of what does not decode, and the file is written only "
                 "once its text is changed.",
             LogLevelWarning);
  }
  return true;
}

// Moves the template file `from` to `to`, its bytes as they are, never over an existing
// file; `read` is what was read from it, written anew only where the file system can
// neither rename without replacing nor link. False after a reported failure, with `from`
// as it was.
bool MoveTemplateFile(const std::string& from, const std::string& to, const std::string& toName,
                      const TTemplateText& read) {
  // A name that differs only in letter case is the same file where the file system folds
  // case: it keeps the file (and its name, or takes the new case, as the file system does).
  if (IsSameFile(from, to)) {
    ::rename(from.c_str(), to.c_str());
    return true;
  }
  int error = 0;
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
    files::SyncFolder(files::FolderOf(to));
    return true;
  }
  error = errno;
  if (error == EINVAL || error == ENOSYS) {
    // A file system without the no-replace rename: a link under the new name, which fails
    // on an existing one, then the old name removed.
    if (::link(from.c_str(), to.c_str()) == 0) {
      ::unlink(from.c_str());
      files::SyncFolder(files::FolderOf(to));
      return true;
    }
    error = errno;
    if (error == EPERM || error == EOPNOTSUPP || error == EXDEV || error == EMLINK) {
      // Nor links: the same bytes written under the new name (the form gives them back).
      if (!WriteReportTemplate(toName, read.Text, read.Form)) return false;
      ::unlink(from.c_str());
      return true;
    }
  }
  ReportFailure(MessageBoxKind::Error, ErrTemplateNotSaved,
                "Cannot rename file \"" + from + "\" to \"" + to + "\". " + std::strerror(error), LogLevelError);
  return false;
}

}  // namespace

bool IsBuiltInReport(std::string_view name) {
  return std::any_of(BuiltInReportNames.begin(), BuiltInReportNames.end(),
                     [name](const char* builtIn) { return name == builtIn; });
}

std::string ReportTemplatePath(const std::string& name) { return Paths.TemplateDir + name + ".report"; }
std::string ReportPagePath(const std::string& name) { return Paths.TemplateDir + name + ".html"; }

std::vector<std::string> ListReportTemplateFiles() { return ReadTemplateFolder(nullptr); }

std::string ReportNameOfFile(std::string_view fileName) {
  const std::size_t dot = fileName.find('.');
  return dot == std::string_view::npos ? std::string() : std::string(fileName.substr(0, dot));
}

std::vector<std::string> ListReportNames() {
  std::vector<std::string> names(BuiltInReportNames.begin(), BuiltInReportNames.end());
  for (const std::string& file : ListReportTemplateFiles()) {
    // A hand-made template named like a built-in report (General.report) is not listed
    // a second time: the name opens the built-in report.
    std::string name = ReportNameOfFile(file);
    if (!IsBuiltInReport(name)) names.push_back(std::move(name));
  }
  return names;
}

std::string NextNewReportName() {
  std::vector<std::string> taken;
  const std::vector<std::string> files = ReadTemplateFolder(&taken);
  std::string candidate = NewReportBase;
  int count = 0;
  for (const std::string& file : files) {
    if (ReportNameOfFile(file) == candidate) ++count;
    if (count > 0) candidate = NewReportBase + std::to_string(count);
  }
  while (ListsAs(taken, candidate) || IsTemplateFileOf(taken, candidate)) candidate = NewReportBase + std::to_string(++count);
  return candidate;
}

namespace {

bool IsBuiltInNameIgnoringCase(const std::string& name) {
  return std::any_of(BuiltInReportNames.begin(), BuiltInReportNames.end(),
                     [&name](const char* builtIn) { return EqualsIgnoringCase(name, builtIn); });
}

// ReportNameExists, leaving out the template file `ownFile` (the file of the report that
// is given the name): a report may take its own name in other letter case.
bool NameTakenByAnother(const std::string& name, const std::string& ownFile) {
  if (IsBuiltInNameIgnoringCase(name)) return true;
  std::vector<std::string> taken;
  ReadTemplateFolder(&taken);
  taken.erase(std::remove(taken.begin(), taken.end(), ownFile), taken.end());
  return ListsAs(taken, name) || IsTemplateFileOf(taken, name);
}

}  // namespace

bool ReportNameExists(const std::string& name) { return NameTakenByAnother(name, std::string()); }

bool IsListableReportName(const std::string& name) {
  return IsValidReportName(name) && name.find('.') == std::string::npos;
}

const char* ReportRenameRefusal(const std::string& oldName, const std::string& newName) {
  if (IsReportNameTooLong(newName)) return MsgReportNameTooLong;
  if (!IsListableReportName(newName)) return MsgProvideReportName;
  const bool ownReport = !oldName.empty() && !IsBuiltInReport(oldName);
  if (NameTakenByAnother(newName, ownReport ? oldName + std::string(TemplateExtension) : std::string())) {
    return MsgReportNameExists;
  }
  return nullptr;
}

std::string LoadReportTemplate(const std::string& path) { return LoadReportTemplateFile(path).Text; }

TTemplateText LoadReportTemplateFile(const std::string& path) {
  TTemplateText read;
  ReadReportTemplate(path, read);
  return read;
}

std::string ReportTemplateOf(const std::string& name) { return ReportTemplateFileOf(name).Text; }

TTemplateText ReportTemplateFileOf(const std::string& name) {
  TTemplateText read;
  if (name == ReportNameGeneral) {
    read.Text = ReportTemplateText(GeneralReportTemplate);
  } else if (name == ReportNameHardwareInfo) {
    read.Text = ReportTemplateText(HardwareInfoReportTemplate);
  } else if (name == ReportNameSoftwareInfo) {
    read.Text = ReportTemplateText(SoftwareInfoReportTemplate);
  } else {
    ReadReportTemplate(ReportTemplatePath(name), read);
  }
  return read;
}

void RenderReportPage(const std::string& name, const std::string& templateText) {
  SaveReportHtml(name, RenderReportTemplate(templateText));
}

TReportPageJob::TReportPageJob(const std::string& name, std::string templateText)
    : name_(name), templateText_(std::move(templateText)) {
  if (ReportHtmlPath(name, pagePath_, failure_)) snapshot_ = TReportSnapshot::Take();
}

std::string TReportPageJob::Run() const {
  if (snapshot_ == nullptr) return failure_;
  const TReportSnapshotScope scope(*snapshot_);
  return WriteReportHtmlFile(pagePath_, RenderReportTemplate(templateText_));
}

bool IsDeletableReport(const std::string& name) {
  struct stat info{};
  return !IsBuiltInReport(name) && ::stat(ReportTemplatePath(name).c_str(), &info) == 0;
}

void DeleteReportTemplate(const std::string& name) { ::unlink(ReportTemplatePath(name).c_str()); }

TReportRename RenameReportTemplate(const std::string& oldName, const std::string& newName, TTemplateText& read) {
  if (oldName.empty() || IsBuiltInReport(oldName)) return TReportRename::NoCustomReport;
  const char* refusal = ReportRenameRefusal(oldName, newName);
  if (refusal == MsgReportNameExists) return TReportRename::NameTaken;
  if (refusal != nullptr) return TReportRename::InvalidName;
  // A template that cannot be read in full is not moved: the editor would show part of
  // it under the new name.
  if (!ReadReportTemplate(ReportTemplatePath(oldName), read)) return TReportRename::NotRead;
  if (!MoveTemplateFile(ReportTemplatePath(oldName), ReportTemplatePath(newName), newName, read)) {
    return TReportRename::NotWritten;
  }
  return TReportRename::Renamed;
}

TReportRename RenameReportTemplate(const std::string& oldName, const std::string& newName, std::string& text) {
  TTemplateText read;
  const TReportRename result = RenameReportTemplate(oldName, newName, read);
  text = std::move(read.Text);
  return result;
}

bool SaveReportPageAs(const std::string& name, const std::string& target) {
  // Saving the page onto itself has nothing to do; copying it would only risk it.
  if (IsSameFile(ReportPagePath(name), target)) return true;
  std::string bytes;
  files::FileDescriptor fd(::open(ReportPagePath(name).c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  struct stat info{};
  const bool read = fd.IsOpen() && ::fstat(fd.Get(), &info) == 0 && S_ISREG(info.st_mode) &&
                    files::ReadAll(fd.Get(), bytes) == 0;
  // The copy shows the same inventory as the page: no more readable than the page.
  if (!read || !files::ReplaceFile(target, bytes, files::ReplaceOptions{0640, true, {}})) {
    ReportFailure(MessageBoxKind::Error, ErrReportSaveAs, LogLevelError);
    return false;
  }
  return true;
}

std::string EditorLineEnds(std::string_view text) {
  std::string shown;
  shown.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    shown += text[i];
  }
  return shown;
}

std::string TemplateLineEnds(std::string_view text) {
  std::string withCrLf;
  withCrLf.reserve(text.size());
  for (char c : text) {
    if (c == '\n') withCrLf += '\r';
    withCrLf += c;
  }
  return withCrLf;
}

}  // namespace tallyvane
