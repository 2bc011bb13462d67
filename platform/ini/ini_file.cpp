#include "platform/ini/ini_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <limits>
#include <optional>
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

// The access list of a file (POSIX ACL) lives in this extended attribute; the mode's
// group bits are its mask.
constexpr const char* AccessListAttribute = "system.posix_acl_access";

// A text file may hold tabs, line and page breaks and the end-of-file mark of old editors;
// any other control byte, and any byte that is no part of a UTF-8 sequence, is not text.
bool IsTextControl(unsigned char byte) {
  return byte == '\t' || byte == '\n' || byte == '\v' || byte == '\f' || byte == '\r' || byte == 0x1A;
}

// UTF-16 (after its byte-order mark) as UTF-8; "" or why the bytes are not UTF-16 text.
// The places named count the file's bytes from 1, the mark included.
std::string Utf16ToText(std::string_view bytes, bool bigEndian, std::string& out) {
  if (bytes.size() % 2 != 0) return "an odd number of bytes follow its UTF-16 byte-order mark";
  // The first of a NUL character and a unit that does not decode is named.
  std::size_t nul = npos;
  for (std::size_t i = 0; i < bytes.size() && nul == npos; i += 2) {
    if (bytes[i] == '\0' && bytes[i + 1] == '\0') nul = i;
  }
  out.clear();
  const std::size_t bad = DecodeUtf16(bytes, bigEndian, out);
  if (nul != npos && (bad == npos || nul < bad)) {
    return "it holds a NUL character at byte " + std::to_string(nul + 3) + ", so it is not a text file";
  }
  if (bad != npos) return "it holds an unpaired UTF-16 surrogate at byte " + std::to_string(bad + 3);
  return std::string();
}

// "" when Text (no UTF-16) reads as a text file, else why not. A NUL byte never stands in
// a text file. Beyond that the rule is lenient on purpose: settings written in the
// Windows-1252 code page carry a few bytes that are no UTF-8 (an accented letter of a
// folder name), and they are read as before. A file where more than one byte in four is
// neither UTF-8 nor an ordinary text character is something else (binary data has about
// half of its bytes so) and is not read as settings.
// `skipped`: the bytes of the file before Text (a byte-order mark), for the place named.
std::string NotTextReason(std::string_view text, std::size_t skipped) {
  if (const std::size_t nul = text.find('\0'); nul != std::string_view::npos) {
    return "it holds a NUL byte at byte " + std::to_string(skipped + nul + 1) + ", so it is not a text file";
  }
  std::size_t foreign = 0;
  for (std::size_t i = 0; i < text.size();) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte < 0x20 || byte == 0x7F) {
      if (!IsTextControl(byte)) ++foreign;
      ++i;
      continue;
    }
    const std::size_t length = Utf8SequenceLength(text, i);
    if (length == 0) {
      ++foreign;
      ++i;
    } else {
      i += length;
    }
  }
  if (foreign * 4 > text.size()) {
    return std::to_string(foreign) + " of its " + std::to_string(text.size()) +
           " bytes are neither UTF-8 nor text characters, so it is not a text file";
  }
  return std::string();
}

// The access list of the open file: its bytes, or nothing when it has none (or the file
// system keeps none). False with errno set when it cannot be read.
bool ReadAccessList(int fd, std::optional<std::string>& list) {
  list.reset();
  for (int attempt = 0; attempt < 4; ++attempt) {
    const ssize_t size = ::fgetxattr(fd, AccessListAttribute, nullptr, 0);
    if (size < 0) return errno == ENODATA || errno == ENOTSUP;
    std::string bytes(static_cast<std::size_t>(size), '\0');
    const ssize_t read = ::fgetxattr(fd, AccessListAttribute, bytes.data(), bytes.size());
    if (read >= 0) {
      bytes.resize(static_cast<std::size_t>(read));
      list = std::move(bytes);
      return true;
    }
    if (errno != ERANGE) return false;  // ERANGE: it grew meanwhile; asked again
  }
  errno = ERANGE;
  return false;
}

std::string OctalMode(mode_t mode) {
  char text[8];
  std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
  return text;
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
  // What Windows' profile functions and Notepad write as "Unicode" is UTF-16 with a
  // byte-order mark: read in it and written back in it. Without a mark the file is
  // UTF-8 or a single-byte code page, and its bytes are kept as they are.
  std::string problem;
  if (text.compare(0, 2, "\xFF\xFE") == 0 || text.compare(0, 2, "\xFE\xFF") == 0) {
    encoding_ = text[0] == '\xFF' ? Encoding::Utf16Le : Encoding::Utf16Be;
    std::string decoded;
    problem = Utf16ToText(std::string_view(text).substr(2), encoding_ == Encoding::Utf16Be, decoded);
    text = std::move(decoded);
  } else {
    if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) {
      encoding_ = Encoding::Utf8Bom;
      text.erase(0, 3);
    }
    problem = NotTextReason(text, encoding_ == Encoding::Utf8Bom ? 3 : 0);
  }
  if (!problem.empty()) throw IniError("Cannot read " + fileName_ + ": " + problem);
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
    modified_ = true;
    return;
  }
  const std::size_t key = FindKey(header, Ident);
  if (key != npos) {
    if (lines_[key].text != line.text) {
      lines_[key] = std::move(line);
      modified_ = true;
    }
    return;
  }
  // After the section's last key line, before the blank lines that separate it from the next.
  std::size_t insertAt = header + 1;
  for (std::size_t i = header + 1; i < lines_.size() && !lines_[i].isSection; ++i) {
    if (!Trim(lines_[i].text).empty()) insertAt = i + 1;
  }
  lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(insertAt), std::move(line));
  modified_ = true;
}

void TIniFile::WriteInteger(const std::string& Section, const std::string& Ident, int Value) {
  WriteString(Section, Ident, std::to_string(Value));
}

void TIniFile::WriteBool(const std::string& Section, const std::string& Ident, bool Value) {
  WriteString(Section, Ident, Value ? "1" : "0");
}

void TIniFile::UpdateFile() {
  std::string text;
  for (const Line& line : lines_) text += line.text + lineEnd_;
  std::string content;
  if (encoding_ == Encoding::Utf16Le || encoding_ == Encoding::Utf16Be) {
    const bool bigEndian = encoding_ == Encoding::Utf16Be;
    content.append(bigEndian ? "\xFE\xFF" : "\xFF\xFE", 2);
    if (!EncodeUtf16(text, bigEndian, content)) {
      throw IniError("Cannot replace " + fileName_ +
                     ": a value to be written is not UTF-8 and cannot be written in the file's UTF-16; the file is "
                     "left as it is");
    }
  } else {
    if (encoding_ == Encoding::Utf8Bom) content.append("\xEF\xBB\xBF", 3);
    content += text;
  }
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
  // is looked at (opened without following a link), not what it leads to; should a link
  // take the file's place after this look, the rename below replaces the link, never the
  // file it names.
  // A new file is for its owner and the folder's group (adm under the package): the
  // settings name the peers the server answers and where the inventory is kept.
  files::ReplaceOptions options{0640, true, {}};
  std::function<int(int)> keepIdentity;
  struct stat info{};
  std::optional<std::string> accessList;
  std::string keepFailure;  // what of the old file's identity the new one could not take
  if (::lstat(fileName_.c_str(), &info) == 0) {
    if (S_ISLNK(info.st_mode)) {
      throw IniError("Cannot replace " + fileName_ + ": a symbolic link, which is not written through");
    }
    if (!S_ISREG(info.st_mode)) throw IniError("Cannot replace " + fileName_ + ": not a regular file");
    // Opened to read its access list: the very file looked at, or no save.
    const files::FileDescriptor old(::open(fileName_.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat opened{};
    if (!old.IsOpen() || ::fstat(old.Get(), &opened) != 0) throw IniError(Describe("Cannot replace", fileName_));
    if (opened.st_dev != info.st_dev || opened.st_ino != info.st_ino || !S_ISREG(opened.st_mode)) {
      throw IniError("Cannot replace " + fileName_ + ": another file took its place while it was saved");
    }
    info = opened;
    // A file its owner may not write was made read-only on purpose (by an administrator,
    // a configuration tool): it is left so, whoever runs the program.
    if ((info.st_mode & S_IWUSR) == 0) {
      throw IniError("Cannot replace " + fileName_ + ": its mode " + OctalMode(info.st_mode) +
                     " lets not even its owner write it; the file is left as it is");
    }
    if (!ReadAccessList(old.Get(), accessList)) {
      throw IniError(Describe("Cannot read the access list of", fileName_) + "; the file is left as it is");
    }
    // The new file takes the old one's place with its owner, group, mode and access list:
    // who may read or change the settings stays what the administrator made it. What
    // cannot be kept fails the save before the old file is touched.
    options.Mode = info.st_mode & 07777;
    keepIdentity = [&](int fd) {
      const auto fail = [&](const std::string& what) {
        const int error = errno;
        keepFailure = what + ": " + std::strerror(error);
        return error;
      };
      if (accessList) {
        if (::fsetxattr(fd, AccessListAttribute, accessList->data(), accessList->size(), 0) != 0) {
          return fail("its access list cannot be given to the new file");
        }
      } else if (::fremovexattr(fd, AccessListAttribute) != 0 && errno != ENODATA && errno != ENOTSUP) {
        // One the folder's default list gave the new file, which the old one did not have.
        return fail("the new file's inherited access list cannot be removed");
      }
      if (::fchmod(fd, info.st_mode & 07777) != 0) return fail("its mode " + OctalMode(info.st_mode) + " cannot be kept");
      struct stat made{};
      if (::fstat(fd, &made) != 0) return fail("the new file cannot be looked at");
      if (made.st_uid != info.st_uid || made.st_gid != info.st_gid) {
        if (::fchown(fd, info.st_uid, info.st_gid) != 0) {
          return fail("its owner and group (" + std::to_string(info.st_uid) + ":" + std::to_string(info.st_gid) +
                      ") cannot be kept");
        }
        // A change of owner may clear the set-id bits: the mode once more.
        if (::fstat(fd, &made) != 0) return fail("the new file cannot be looked at");
        if ((made.st_mode & 07777) != (info.st_mode & 07777) && ::fchmod(fd, info.st_mode & 07777) != 0) {
          return fail("its mode " + OctalMode(info.st_mode) + " cannot be kept");
        }
      }
      return 0;
    };
  } else if (errno != ENOENT) {
    throw IniError(Describe("Cannot replace", fileName_));
  }
  const files::FileStatus status = files::ReplaceFile(fileName_, content, options, keepIdentity);
  if (!status) {
    if (!keepFailure.empty()) {
      throw IniError("Cannot replace " + fileName_ + ": " + keepFailure + "; the file is left as it is");
    }
    throw IniError(Describe(status, fileName_));
  }
  existed_ = true;
  modified_ = false;
}

}  // namespace tallyvane::ini
