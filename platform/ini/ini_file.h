// Settings files in the ini format, with the semantics of the Windows profile functions:
// section and key names matched without regard to case (the first of duplicates wins),
// blanks around keys and values ignored and one pair of enclosing quotes removed, values
// read whole whatever their length (a list of peers may be long, and a value cut at load
// would be written back cut at the next save), integers in decimal or with a "0x" or "$"
// hexadecimal prefix, Booleans as integers (anything but 0 is True). A present key with
// an empty value reads as the empty text; a missing key, or a number that does not
// convert, as the default.
//
// The file is read once, when the object is made. Writes change the document in memory and
// UpdateFile writes it back whole: a new file beside the old one, then a rename, so a crash
// never leaves half a file. Lines the program does not write (unknown keys and sections,
// comments) stay as they were. A file is at most MaxFileSize bytes both ways: larger is
// not read, and an update that would make it larger is refused.
//
// Encodings: UTF-16 (little or big endian) after its byte-order mark, as Windows' profile
// functions and Notepad's "Unicode" write it, is read into UTF-8 and written back in
// UTF-16 with its mark and its line ends; UTF-8 after a mark keeps the mark; anything
// else is taken byte for byte (UTF-8, or a code page such as Windows-1252, whose few
// accented bytes are kept as they are). A file that is not text is not read: one with a
// NUL byte (outside UTF-16), broken UTF-16 (an odd length, an unpaired surrogate), or one
// where more than a quarter of the bytes are neither UTF-8 nor text characters.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace tallyvane::ini {

class IniError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A settings file is a few kilobytes; anything over this is not one and is not read. The
// same bound holds for what UpdateFile writes, so that a file written here is always read
// back at the next start.
inline constexpr std::size_t MaxFileSize = 1024 * 1024;

class TIniFile {
 public:
  // An empty document that names no file.
  TIniFile() = default;
  // Reads FileName; a missing file is an empty document. Throws IniError when the name
  // exists but is no regular file (a folder, a pipe, a device), is larger than
  // MaxFileSize, is not text (above), or cannot be read. A link is followed for reading.
  // Never waits on a pipe.
  explicit TIniFile(std::string FileName);

  const std::string& FileName() const { return fileName_; }
  bool FileExisted() const { return existed_; }

  bool ValueExists(const std::string& Section, const std::string& Ident) const;
  std::string ReadString(const std::string& Section, const std::string& Ident, const std::string& Default) const;
  int ReadInteger(const std::string& Section, const std::string& Ident, int Default) const;
  bool ReadBool(const std::string& Section, const std::string& Ident, bool Default) const;

  // Replaces the key's line (written with Ident as given) or adds it at the end of its
  // section; a missing section is added at the end. A line break in Value becomes a blank,
  // so one value can never turn into further lines.
  void WriteString(const std::string& Section, const std::string& Ident, const std::string& Value);
  void WriteInteger(const std::string& Section, const std::string& Ident, int Value);
  void WriteBool(const std::string& Section, const std::string& Ident, bool Value);

  // True when a write since the read (or the last update) changed the document: a key
  // line whose text is new, or an added key or section.
  bool Modified() const { return modified_; }

  // Writes the document to the file (creating it, 0640 whatever the umask). Throws
  // IniError with the failure's description; the old file is then left as it was. Only a
  // regular file is replaced: anything else under the name, a link included, fails the
  // update untouched (a link is read, never written through). A document of more than
  // MaxFileSize bytes fails the update too, before anything is written: the reader would
  // refuse such a file, and the program would then run on the defaults. The file put in
  // place keeps the old one's owner, group, mode and access list (POSIX ACL); when any of
  // them cannot be kept (another owner that this process may not give a file, a file
  // system that refuses the list) the update fails and the old file stays. A file whose
  // mode lets not even its owner write it (0444, 0440) is never replaced.
  void UpdateFile();

 private:
  struct Line {
    std::string text;
    std::string section;  // for a section header: its name
    std::string key;      // for a key line: its name (trimmed)
    bool isSection = false;
    bool isKey = false;
  };
  // Index of the first section header named Section, or npos.
  std::size_t FindSection(const std::string& Section) const;
  // Index of the first key line of Ident inside the section starting at `header`, or npos.
  std::size_t FindKey(std::size_t header, const std::string& Ident) const;
  const Line* KeyLine(const std::string& Section, const std::string& Ident) const;

  // How the file's text is stored: UTF-8 or a single-byte code page (bytes kept as they
  // are), UTF-8 after a byte-order mark, or UTF-16 after one (read as UTF-8 here).
  enum class Encoding { Plain, Utf8Bom, Utf16Le, Utf16Be };

  std::string fileName_;
  bool existed_ = false;
  bool modified_ = false;
  Encoding encoding_ = Encoding::Plain;
  std::string lineEnd_ = "\n";
  std::vector<Line> lines_;
};

// The integer rule of the profile functions (ParseInt32Text) on the value without the
// blanks around it: optional sign, decimal, or hexadecimal after "$", "x" or "0x".
// False when Text is not such a number or does not fit 32 bits.
bool ParseIniInteger(const std::string& Text, int& Value);

}  // namespace tallyvane::ini
