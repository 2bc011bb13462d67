#include "platform/ini/ini_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <limits>
#include <sstream>

#include "foundation/numbers.h"
#include "foundation/text.h"
#include "platform/fs/files.h"

namespace tallyvane::ini {

namespace {

constexpr std::size_t npos = std::string::npos;

std::string StripQuotes(std::string value) {
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front()) {
    return value.substr(1, value.size() - 2);
  }
  return value;
}

std::string Describe(const std::string& what, const std::string& path, int error = errno) {
  return what + " " + path + ": " + std::strerror(error);
}

// The failure of a save in the words of the file's other failures.
std::string Describe(const files::FileStatus& status, const std::string& target) {
  switch (status.Step) {
    case files::FileStep::Create: return Describe("Cannot create a file beside", target, status.Error);
    case files::FileStep::SetMode: return Describe("Cannot set the mode of", status.Path, status.Error);
    case files::FileStep::Open: return Describe("Cannot open", status.Path, status.Error);
    case files::FileStep::Read: return Describe("Cannot read", status.Path, status.Error);
    case files::FileStep::Taken:
      return "Cannot replace " + target + ": other files kept taking the place of its working file " + status.Path;
    case files::FileStep::Write: return Describe("Cannot write", status.Path, status.Error);
    case files::FileStep::Flush: return Describe("Cannot flush", status.Path, status.Error);
    case files::FileStep::Close: return Describe("Cannot close", status.Path, status.Error);
    case files::FileStep::Rename: return Describe("Cannot replace", status.Path, status.Error);
    case files::FileStep::FlushFolder: return Describe("Cannot flush the folder of", status.Path, status.Error);
    case files::FileStep::None: break;
  }
  return Describe("Cannot write", status.Path, status.Error);
}

}  // namespace

bool ParseIniInteger(const std::string& Text, int& Value) {
  // Blanks around a hand-edited value are forgiven; the number itself follows the one
  // integer rule of the program.
  return ParseInt32Text(Trim(Text), Value);
}

TIniFile::TIniFile(std::string FileName) : fileName_(std::move(FileName)) {
  // Without blocking: a pipe under the file's name must not hold the program at its open
  // (waiting for a writer that never comes). What was opened is then checked, not the name.
  const files::FileDescriptor file(::open(fileName_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (!file.IsOpen()) {
    if (errno == ENOENT) return;  // no file yet: an empty document
    throw IniError(Describe("Cannot open", fileName_));
  }
  struct stat info{};
  if (::fstat(file.Get(), &info) != 0) throw IniError(Describe("Cannot read", fileName_));
  if (S_ISDIR(info.st_mode)) throw IniError(Describe("Cannot read", fileName_, EISDIR));
  if (!S_ISREG(info.st_mode)) throw IniError("Cannot read " + fileName_ + ": not a regular file");
  if (info.st_size > static_cast<off_t>(MaxFileSize)) {
    throw IniError("Cannot read " + fileName_ + ": larger than " + std::to_string(MaxFileSize) + " bytes");
  }
  std::string text;
  // A file that grows while it is read is held to the same limit.
  if (const int error = files::ReadAll(file.Get(), text, MaxFileSize); error == EFBIG) {
    throw IniError("Cannot read " + fileName_ + ": larger than " + std::to_string(MaxFileSize) + " bytes");
  } else if (error != 0) {
    throw IniError(Describe("Cannot read", fileName_, error));
  }
  existed_ = true;
  if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) {
    bom_ = true;
    text.erase(0, 3);
  }
  if (text.find("\r\n") != npos) lineEnd_ = "\r\n";
  std::istringstream lines(text);
  std::string raw;
  std::string section;
  while (std::getline(lines, raw)) {
    if (!raw.empty() && raw.back() == '\r') raw.pop_back();
    Line line;
    line.text = raw;
    const std::string trimmed = Trim(raw);
    if (!trimmed.empty() && trimmed.front() == '[' && trimmed.find(']') != npos) {
      line.isSection = true;
      line.section = Trim(std::string_view(trimmed).substr(1, trimmed.find(']') - 1));
    } else if (!trimmed.empty() && trimmed.front() != ';' && trimmed.find('=') != npos) {
      line.isKey = true;
      line.key = Trim(std::string_view(trimmed).substr(0, trimmed.find('=')));
    }
    lines_.push_back(std::move(line));
  }
}

std::size_t TIniFile::FindSection(const std::string& Section) const {
  for (std::size_t i = 0; i < lines_.size(); ++i) {
    if (lines_[i].isSection && EqualsIgnoringCase(lines_[i].section, Section)) return i;
  }
  return npos;
}

std::size_t TIniFile::FindKey(std::size_t header, const std::string& Ident) const {
  for (std::size_t i = header + 1; i < lines_.size() && !lines_[i].isSection; ++i) {
    if (lines_[i].isKey && EqualsIgnoringCase(lines_[i].key, Ident)) return i;
  }
  return npos;
}

const TIniFile::Line* TIniFile::KeyLine(const std::string& Section, const std::string& Ident) const {
  const std::size_t header = FindSection(Section);
  if (header == npos) return nullptr;
  const std::size_t key = FindKey(header, Ident);
  return key == npos ? nullptr : &lines_[key];
}

bool TIniFile::ValueExists(const std::string& Section, const std::string& Ident) const {
  return KeyLine(Section, Ident) != nullptr;
}

std::string TIniFile::ReadString(const std::string& Section, const std::string& Ident,
                                 const std::string& Default) const {
  const Line* line = KeyLine(Section, Ident);
  if (!line) return Default;
  const std::string& text = line->text;
  return StripQuotes(Trim(std::string_view(text).substr(text.find('=') + 1)));
}

int TIniFile::ReadInteger(const std::string& Section, const std::string& Ident, int Default) const {
  int value = Default;
  return ParseIniInteger(ReadString(Section, Ident, std::string()), value) ? value : Default;
}

bool TIniFile::ReadBool(const std::string& Section, const std::string& Ident, bool Default) const {
  return ReadInteger(Section, Ident, Default ? 1 : 0) != 0;
}

void TIniFile::WriteString(const std::string& Section, const std::string& Ident, const std::string& Value) {
  std::string value = Value;
  for (char& c : value) {
    if (c == '\r' || c == '\n') c = ' ';
  }
  Line line;
  line.isKey = true;
  line.key = Ident;
  line.text = Ident + "=" + value;
  std::size_t header = FindSection(Section);
  if (header == npos) {
    if (!lines_.empty() && !Trim(lines_.back().text).empty()) lines_.push_back(Line{});
    Line sectionLine;
    sectionLine.isSection = true;
    sectionLine.section = Section;
    sectionLine.text = "[" + Section + "]";
    lines_.push_back(std::move(sectionLine));
    lines_.push_back(std::move(line));
    return;
  }
  const std::size_t key = FindKey(header, Ident);
  if (key != npos) {
    lines_[key] = std::move(line);
    return;
  }
  // After the section's last key line, before the blank lines that separate it from the next.
  std::size_t insertAt = header + 1;
  for (std::size_t i = header + 1; i < lines_.size() && !lines_[i].isSection; ++i) {
    if (!Trim(lines_[i].text).empty()) insertAt = i + 1;
  }
  lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(insertAt), std::move(line));
}

void TIniFile::WriteInteger(const std::string& Section, const std::string& Ident, int Value) {
  WriteString(Section, Ident, std::to_string(Value));
}

void TIniFile::WriteBool(const std::string& Section, const std::string& Ident, bool Value) {
  WriteString(Section, Ident, Value ? "1" : "0");
}

void TIniFile::UpdateFile() {
  std::string content = bom_ ? "\xEF\xBB\xBF" : "";
  for (const Line& line : lines_) content += line.text + lineEnd_;
  // A file the reader refuses would have the next start run on the defaults: what is there
  // now (which the reader took, or nothing) is kept instead.
  if (content.size() > MaxFileSize) {
    throw IniError("Cannot replace " + fileName_ + ": the settings would take " + std::to_string(content.size()) +
                   " bytes, more than the " + std::to_string(MaxFileSize) +
                   " a settings file may hold; the file is left as it is");
  }

  // Only a regular file (or none) is replaced: a folder, pipe or device under the name is
  // left alone. A link is read (an administrator may keep the settings elsewhere) but
  // never written through: whoever can put a link in the settings folder would otherwise
  // have this program replace any file the link names, with its rights. The name itself
  // is looked at, not what it leads to; should a link take the file's place after this
  // look, the rename below replaces the link, never the file it names.
  // A new file is for its owner and the folder's group (adm under the package): the
  // settings name the peers the server answers and where the inventory is kept.
  files::ReplaceOptions options{0640, true, {}};
  struct stat info{};
  if (::lstat(fileName_.c_str(), &info) == 0) {
    if (S_ISLNK(info.st_mode)) {
      throw IniError("Cannot replace " + fileName_ + ": a symbolic link, which is not written through");
    }
    if (!S_ISREG(info.st_mode)) throw IniError("Cannot replace " + fileName_ + ": not a regular file");
    // A new file keeps the mode of the one it replaces.
    options.Mode = info.st_mode & 07777;
  } else if (errno != ENOENT) {
    throw IniError(Describe("Cannot replace", fileName_));
  }
  const files::FileStatus status = files::ReplaceFile(fileName_, content, options);
  if (!status) throw IniError(Describe(status, fileName_));
  existed_ = true;
}

}  // namespace tallyvane::ini
