// Settings files in the encodings Windows and its editors write, and files that are no
// text at all.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/ini/ini_file.h"
#include "tests/core_base/test_support.h"

namespace tallyvane::ini {
namespace {

using tallyvane::test_support::ReadFile;
using tallyvane::test_support::TempFolder;
using tallyvane::test_support::WriteFile;

// UTF-16 code units as bytes, the way a file holds them; the units come from the
// compiler's own u"" literals, so the test does not share the reader's conversion.
std::string Utf16Bytes(std::u16string_view text, bool bigEndian) {
  std::string bytes;
  for (const char16_t unit : text) {
    const char high = static_cast<char>(unit >> 8);
    const char low = static_cast<char>(unit & 0xFF);
    bytes += bigEndian ? high : low;
    bytes += bigEndian ? low : high;
  }
  return bytes;
}

struct EncodingCase {
  const char* name;
  std::string before;        // the file as a Windows program or editor left it
  std::string after;         // the same file once K3 was set to "9100"
  std::string valueOfK1;     // what the reader gives for [Ü] K1, as UTF-8
};

std::vector<EncodingCase> EncodingCases() {
  // A section name with an umlaut, a value with a letter outside the Basic Multilingual
  // Plane (a surrogate pair in UTF-16), CR LF line ends as Windows writes them.
  const std::u16string before16 = u"; Kommentar\r\n[\u00DC]\r\nK1=C:\\D\u00F6cs \U0001F600\r\nK3=8099\r\n";
  const std::u16string after16 = u"; Kommentar\r\n[\u00DC]\r\nK1=C:\\D\u00F6cs \U0001F600\r\nK3=9100\r\n";
  const std::string k1 = "C:\\D\xC3\xB6" "cs \xF0\x9F\x98\x80";
  const std::u16string beforeLf = u"[\u00DC]\nK1=C:\\D\u00F6cs \U0001F600\nK3=8099\n";
  const std::u16string afterLf = u"[\u00DC]\nK1=C:\\D\u00F6cs \U0001F600\nK3=9100\n";
  return {
      {"utf-16 little endian", "\xFF\xFE" + Utf16Bytes(before16, false), "\xFF\xFE" + Utf16Bytes(after16, false), k1},
      {"utf-16 big endian, LF", "\xFE\xFF" + Utf16Bytes(beforeLf, true), "\xFE\xFF" + Utf16Bytes(afterLf, true), k1},
      {"utf-8 with its mark", "\xEF\xBB\xBF[\xC3\x9C]\r\nK1=" + k1 + "\r\nK3=8099\r\n",
       "\xEF\xBB\xBF[\xC3\x9C]\r\nK1=" + k1 + "\r\nK3=9100\r\n", k1},
      // Windows-1252: the bytes are kept as they are, an accented letter included.
      {"windows-1252", "[\xDC]\r\nK1=C:\\D\xF6" "cs\r\nK3=8099\r\n", "[\xDC]\r\nK1=C:\\D\xF6" "cs\r\nK3=9100\r\n",
       "C:\\D\xF6" "cs"},
  };
}

// Read in the file's encoding, and written back in it with its mark and line ends: never
// a UTF-8 tail appended to a UTF-16 file.
TEST(IniEncoding, TheFileIsReadInItsEncodingAndWrittenBackInIt) {
  for (const EncodingCase& c : EncodingCases()) {
    SCOPED_TRACE(c.name);
    TempFolder dir;
    WriteFile(dir / "a.ini", c.before);
    TIniFile file(dir / "a.ini");
    const std::string section = c.name == std::string("windows-1252") ? "\xDC" : "\xC3\x9C";
    EXPECT_EQ(file.ReadString(section, "K1", "missing"), c.valueOfK1);
    EXPECT_EQ(file.ReadInteger(section, "K3", 0), 8099);
    file.WriteInteger(section, "K3", 9100);
    file.UpdateFile();
    EXPECT_EQ(ReadFile(dir / "a.ini"), c.after);
    const TIniFile again(dir / "a.ini");
    EXPECT_EQ(again.ReadInteger(section, "K3", 0), 9100);
    EXPECT_EQ(again.ReadString(section, "K1", "missing"), c.valueOfK1);
  }
}

// A key added to a UTF-16 file goes in as UTF-16, with the file's line end.
TEST(IniEncoding, AKeyAddedToAUtf16FileIsUtf16) {
  TempFolder dir;
  WriteFile(dir / "a.ini", "\xFF\xFE" + Utf16Bytes(u"[Server]\r\nPort=8099\r\n", false));
  TIniFile file(dir / "a.ini");
  file.WriteString("Server", "AllowedServers", "127.0.0.1");
  file.WriteString("Backup", "FilenamePath", "/srv/inventar/\xC3\xA4");
  file.UpdateFile();
  EXPECT_EQ(ReadFile(dir / "a.ini"),
            "\xFF\xFE" + Utf16Bytes(u"[Server]\r\nPort=8099\r\nAllowedServers=127.0.0.1\r\n\r\n[Backup]\r\n"
                                    u"FilenamePath=/srv/inventar/\u00E4\r\n",
                                    false));
  // A value that is not UTF-8 cannot go into UTF-16: refused, the file left as it was.
  const std::string written = ReadFile(dir / "a.ini");
  TIniFile again(dir / "a.ini");
  again.WriteString("Backup", "FilenamePath", "/srv/\xE4");
  EXPECT_THROW(again.UpdateFile(), IniError);
  EXPECT_EQ(ReadFile(dir / "a.ini"), written);
}

struct NotTextCase {
  const char* name;
  std::string bytes;
  const char* reason;  // the end of the error's text
};

std::string Binary(std::size_t size, bool withNul) {
  // A fixed pseudo-random sequence, as compressed or encrypted data looks.
  std::string bytes = "[Server]\nPort=9000\n";
  unsigned state = 12345;
  while (bytes.size() < size) {
    state = state * 1103515245u + 12345u;
    char byte = static_cast<char>((state >> 16) & 0xFF);
    if (!withNul && byte == '\0') byte = '\x01';
    bytes += byte;
  }
  return bytes;
}

TEST(IniEncoding, AFileThatIsNotTextIsNotRead) {
  const std::vector<NotTextCase> cases{
      {"NUL bytes", std::string("[Server]\nPort=9000\n\0\0\0", 22), ": it holds a NUL byte at byte 20, so it is not a text file"},
      {"UTF-16 without its mark", Utf16Bytes(u"[Server]\r\nPort=9000\r\n", false),
       ": it holds a NUL byte at byte 2, so it is not a text file"},
      {"binary data without NUL bytes", Binary(4096, false), " bytes are neither UTF-8 nor text characters, so it is not a text file"},
      {"binary data", Binary(4096, true), ", so it is not a text file"},
      {"an unpaired high surrogate", "\xFF\xFE" + Utf16Bytes(u"[A]\r\nK=", false) + "\x3D\xD8" + Utf16Bytes(u"x\r\n", false),
       ": it holds an unpaired UTF-16 surrogate at byte 17"},
      {"a lone low surrogate", "\xFE\xFF" + Utf16Bytes(u"[A]\nK=", true) + std::string("\xDE\x00", 2),
       ": it holds an unpaired UTF-16 surrogate at byte 15"},
      {"a high surrogate at the end", "\xFF\xFE" + Utf16Bytes(u"[A]\nK=", false) + "\x3D\xD8",
       ": it holds an unpaired UTF-16 surrogate at byte 15"},
      {"an odd length", "\xFF\xFE" + Utf16Bytes(u"[A]\nK=1", false) + "\x0A",
       ": an odd number of bytes follow its UTF-16 byte-order mark"},
      {"a NUL character in UTF-16", "\xFF\xFE" + Utf16Bytes(std::u16string(u"[A]\nK=1\0\n", 9), false),
       ": it holds a NUL character at byte 17, so it is not a text file"},
  };
  for (const NotTextCase& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder dir;
    WriteFile(dir / "a.ini", c.bytes);
    try {
      TIniFile file(dir / "a.ini");
      ADD_FAILURE() << "read as settings";
    } catch (const IniError& e) {
      const std::string text = e.what();
      EXPECT_EQ(text.rfind("Cannot read " + (dir / "a.ini") + ": ", 0), 0u) << text;
      EXPECT_TRUE(text.size() >= std::string(c.reason).size() &&
                  text.compare(text.size() - std::string(c.reason).size(), std::string::npos, c.reason) == 0)
          << text;
    }
  }
}

// Where text ends: a quarter of the bytes may be foreign (an accented path in a code page,
// an editor's control character), a byte more is not text.
TEST(IniEncoding, AQuarterOfForeignBytesIsStillTextAndMoreIsNot) {
  struct Case {
    std::string bytes;
    bool read;
  };
  const std::string head = "[A]\nK=";  // 6 bytes
  const std::vector<Case> cases{
      {head + std::string(25, '\xE9') + std::string(69, 'a'), true},   // 25 of 100
      {head + std::string(26, '\xE9') + std::string(68, 'a'), false},  // 26 of 100
      {head + std::string(25, '\x01') + std::string(69, 'a'), true},
      {head + std::string(26, '\x02') + std::string(68, 'a'), false},
      // Tabs, page breaks and the old end-of-file mark are text; UTF-8 letters are too.
      {head + std::string(40, '\t') + std::string(20, '\f') + "\x1A" + std::string(11, 'a') +
           std::string(11, '\v') + "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9",
       true},
  };
  for (const Case& c : cases) {
    TempFolder dir;
    WriteFile(dir / "a.ini", c.bytes);
    if (c.read) {
      EXPECT_NO_THROW(TIniFile(dir / "a.ini")) << c.bytes;
    } else {
      EXPECT_THROW(TIniFile(dir / "a.ini"), IniError) << c.bytes;
    }
  }
}

}  // namespace
}  // namespace tallyvane::ini
