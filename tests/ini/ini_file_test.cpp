#include "platform/ini/ini_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/core_base/test_support.h"

namespace tallyvane::ini {
namespace {

using tallyvane::test_support::ReadFile;
using tallyvane::test_support::TempFolder;
using tallyvane::test_support::WriteFile;

struct IntegerCase {
  const char* text;
  int expected;  // with the default 8099
};

class IniIntegerTest : public ::testing::TestWithParam<IntegerCase> {};

TEST_P(IniIntegerTest, ReadsDecimalAndHexadecimalOrGivesTheDefault) {
  TempFolder dir;
  WriteFile(dir / "a.ini", std::string("[Server]\nPort=") + GetParam().text + "\n");
  TIniFile file(dir / "a.ini");
  EXPECT_EQ(file.ReadInteger("Server", "Port", 8099), GetParam().expected) << GetParam().text;
}

INSTANTIATE_TEST_SUITE_P(Values, IniIntegerTest,
                         ::testing::Values(IntegerCase{"1234", 1234}, IntegerCase{"0x1FA3", 8099},
                                           IntegerCase{"0X1fa3", 8099}, IntegerCase{"$1FA3", 8099},
                                           IntegerCase{"-5", -5}, IntegerCase{"0", 0}, IntegerCase{"  42  ", 42},
                                           IntegerCase{"abc", 8099}, IntegerCase{"", 8099}, IntegerCase{"12abc", 8099},
                                           IntegerCase{"0x", 8099}, IntegerCase{"$FFFFFFFF", -1},
                                           IntegerCase{"2147483647", 2147483647},
                                           IntegerCase{"-2147483648", -2147483647 - 1},
                                           IntegerCase{"2147483648", 8099}, IntegerCase{"99999999999", 8099},
                                           IntegerCase{"x1FA3", 8099}, IntegerCase{"+7", 7},
                                           IntegerCase{"--7", 8099}, IntegerCase{"1 2", 8099}));

TEST(IniFile, MatchesSectionsAndKeysWithoutRegardToCaseAndTheFirstDuplicateWins) {
  TempFolder dir;
  WriteFile(dir / "a.ini", "[system]\nrunAsWinService=1\nRUNASWINSERVICE=0\n[SYSTEM]\nOther=x\n");
  TIniFile file(dir / "a.ini");
  EXPECT_TRUE(file.ReadBool("System", "RunAsWinService", false));
  EXPECT_EQ(file.ReadString("System", "Other", "missing"), "missing");  // only the first section counts
}

TEST(IniFile, PresentEmptyTextIsEmptyWhileMissingKeysAndBadNumbersGiveTheDefault) {
  TempFolder dir;
  WriteFile(dir / "a.ini", "[B]\nFilenamePath=\nPort=\nFlag=7\nOff=0\n");
  TIniFile file(dir / "a.ini");
  EXPECT_EQ(file.ReadString("B", "FilenamePath", "default"), "");
  EXPECT_EQ(file.ReadString("B", "Missing", "default"), "default");
  EXPECT_EQ(file.ReadString("Nope", "FilenamePath", "default"), "default");
  EXPECT_EQ(file.ReadInteger("B", "Port", 8099), 8099);
  EXPECT_TRUE(file.ReadBool("B", "Flag", false));
  EXPECT_FALSE(file.ReadBool("B", "Off", true));
  EXPECT_TRUE(file.ReadBool("B", "Port", true));
}

TEST(IniFile, TrimsBlanksRemovesOneQuotePairAndReadsLongValuesWhole) {
  TempFolder dir;
  const std::string longValue(3000, 'x');
  WriteFile(dir / "a.ini", " [ S ] \r\n  Key  =  some value  \r\nQ=\"quoted \"\r\nSingle='x'\r\nHalf=\"x\r\nLong=" +
                               longValue + "\r\n; Comment=1\r\n");
  TIniFile file(dir / "a.ini");
  EXPECT_EQ(file.ReadString("S", "Key", ""), "some value");
  EXPECT_EQ(file.ReadString("S", "Q", ""), "quoted ");
  EXPECT_EQ(file.ReadString("S", "Single", ""), "x");
  EXPECT_EQ(file.ReadString("S", "Half", ""), "\"x");
  EXPECT_EQ(file.ReadString("S", "Long", ""), longValue);
  EXPECT_FALSE(file.ValueExists("S", "; Comment"));
}

// A value is read as long as the file holds it, and what is read is what an update writes
// back: a long list of peers loses no entry and no entry's tail, at the old cut of 2,047
// bytes (inside an entry, inside a UTF-8 sequence) and at any other length up to a file at
// the size limit.
TEST(IniFile, ValuesOfAnyLengthSurviveALoadAndAnUpdate) {
  TempFolder dir;
  std::string peers;
  for (int i = 0; peers.size() < 5000; ++i) {
    peers += (peers.empty() ? "" : ", ") + std::string("10.") + std::to_string(i / 250) + "." + std::to_string(i % 250) +
             ".0/24";
  }
  const std::string head = "[Server]\nAllowedServers=";
  const std::string atLimit(MaxFileSize - head.size() - 1, 'v');  // the whole file is MaxFileSize bytes
  struct Case {
    const char* name;
    std::string value;
  };
  const Case cases[] = {
      {"peers", peers},
      {"2,047 bytes", std::string(2047, 'a')},
      {"2,048 bytes", std::string(2048, 'a')},
      {"a UTF-8 sequence across the old cut", std::string(2046, 'a') + "\xC3\xA9\xE2\x82\xAC"},
      {"the whole file", atLimit},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile(dir / "a.ini", head + c.value + "\n");
    TIniFile file(dir / "a.ini");
    ASSERT_EQ(file.ReadString("Server", "AllowedServers", ""), c.value);
    file.WriteString("Server", "AllowedServers", file.ReadString("Server", "AllowedServers", ""));
    file.UpdateFile();
    EXPECT_EQ(ReadFile(dir / "a.ini"), head + c.value + "\n");
    EXPECT_EQ(TIniFile(dir / "a.ini").ReadString("Server", "AllowedServers", ""), c.value);
  }
}

// An update never writes a file the reader would refuse: the update fails before anything
// is written, says why, and the file stays as the reader took it (content, inode, time),
// with no working file beside it. At exactly the limit the file is written.
TEST(IniFile, AnUpdateThatWouldOutgrowTheReadLimitIsRefusedAndTheFileKept) {
  TempFolder dir;
  const std::string original = "[A]\nK=v\n; " + std::string(MaxFileSize - 20, ';') + "\n";
  ASSERT_LE(original.size(), MaxFileSize);
  WriteFile(dir / "a.ini", original);
  struct stat before{};
  ASSERT_EQ(::stat((dir / "a.ini").c_str(), &before), 0);
  TIniFile file(dir / "a.ini");
  // A blank line, the section and the key: 40 bytes more, over the limit.
  file.WriteString("Server", "AllowedServers", "127.0.0.1, ::1");
  try {
    file.UpdateFile();
    ADD_FAILURE() << "a file the reader refuses was written";
  } catch (const IniError& e) {
    EXPECT_EQ(std::string(e.what()), "Cannot replace " + (dir / "a.ini") + ": the settings would take " +
                                         std::to_string(original.size() + 40) + " bytes, more than the " +
                                         std::to_string(MaxFileSize) + " a settings file may hold; the file is left as it is");
  }
  EXPECT_EQ(ReadFile(dir / "a.ini"), original);
  struct stat after{};
  ASSERT_EQ(::stat((dir / "a.ini").c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
  EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
  int entries = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.Path())) ++entries;
  EXPECT_EQ(entries, 1);
  EXPECT_NO_THROW(TIniFile(dir / "a.ini"));  // still what the reader takes

  // Exactly at the limit is still a settings file: written, and read back.
  WriteFile(dir / "b.ini", "[A]\nK=v\n");
  TIniFile exact(dir / "b.ini");
  const std::size_t rest = MaxFileSize - std::string("[A]\nK=v\nL=\n").size();
  exact.WriteString("A", "L", std::string(rest, 'x'));
  exact.UpdateFile();
  EXPECT_EQ(std::filesystem::file_size(dir / "b.ini"), MaxFileSize);
  EXPECT_EQ(TIniFile(dir / "b.ini").ReadString("A", "L", "").size(), rest);
  // One byte more is refused.
  TIniFile over(dir / "b.ini");
  over.WriteString("A", "L", std::string(rest + 1, 'x'));
  EXPECT_THROW(over.UpdateFile(), IniError);
  EXPECT_EQ(std::filesystem::file_size(dir / "b.ini"), MaxFileSize);
}

TEST(IniFile, WritingKeepsUnknownLinesReplacesKeysAndAddsMissingOnes) {
  TempFolder dir;
  WriteFile(dir / "a.ini",
            "; kept comment\r\n[System]\r\nRunAsWinService=0\r\nUnknown=keep\r\n\r\n[Other]\r\nX=1\r\n");
  TIniFile file(dir / "a.ini");
  file.WriteBool("SYSTEM", "runAsWinService", true);
  file.WriteInteger("System", "Port", 8099);
  file.WriteString("New Section", "Show", "1");
  file.UpdateFile();
  EXPECT_EQ(ReadFile(dir / "a.ini"),
            "; kept comment\r\n[System]\r\nrunAsWinService=1\r\nUnknown=keep\r\nPort=8099\r\n\r\n"
            "[Other]\r\nX=1\r\n\r\n[New Section]\r\nShow=1\r\n");
}

TEST(IniFile, TheFirstUpdateCreatesTheFileAndALineBreakCannotAddKeys) {
  TempFolder dir;
  TIniFile file(dir / "new.ini");
  EXPECT_FALSE(file.FileExisted());
  EXPECT_FALSE(tallyvane::test_support::Exists(dir / "new.ini"));
  file.WriteString("A", "Path", "x\nInjected=1");
  file.UpdateFile();
  EXPECT_EQ(ReadFile(dir / "new.ini"), "[A]\nPath=x Injected=1\n");
  TIniFile again(dir / "new.ini");
  EXPECT_FALSE(again.ValueExists("A", "Injected"));
}

TEST(IniFile, AFailedUpdateLeavesTheOldFileAndNoTemporaryFile) {
  TempFolder dir;
  WriteFile(dir / "conf/a.ini", "[A]\nK=old\n");
  TIniFile file(dir / "conf/a.ini");
  file.WriteString("A", "K", "new");
  std::filesystem::remove_all(dir / "conf");
  EXPECT_THROW(file.UpdateFile(), IniError);
  EXPECT_FALSE(tallyvane::test_support::Exists(dir / "conf"));

  WriteFile(dir / "b.ini", "[A]\nK=old\n");
  std::filesystem::permissions(dir / "b.ini", std::filesystem::perms(0640));
  TIniFile second(dir / "b.ini");
  second.WriteString("A", "K", "new");
  second.UpdateFile();
  EXPECT_EQ(ReadFile(dir / "b.ini"), "[A]\nK=new\n");
  EXPECT_EQ(std::filesystem::status(dir / "b.ini").permissions(), std::filesystem::perms(0640));
  int entries = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.Path())) ++entries;
  EXPECT_EQ(entries, 1);
}

TEST(IniFile, AFileThatCannotBeReadIsAnError) {
  TempFolder dir;
  std::filesystem::create_directories(dir / "a.ini");
  EXPECT_THROW(TIniFile(dir / "a.ini"), IniError);
}

// Only a regular file of sane size is read. A pipe is refused at once: opening it to read
// would otherwise wait for a writer for ever.
TEST(IniFile, OnlyARegularFileOfSaneSizeIsRead) {
  TempFolder dir;
  ASSERT_EQ(::mkfifo((dir / "pipe.ini").c_str(), 0644), 0);
  ASSERT_EQ(::symlink("/dev/null", (dir / "device.ini").c_str()), 0);
  WriteFile(dir / "large.ini", std::string(MaxFileSize + 1, ';'));
  WriteFile(dir / "largest.ini", "[A]\nK=v\n" + std::string(MaxFileSize - 8, ';'));
  WriteFile(dir / "real.ini", "[A]\nK=linked\n");
  ASSERT_EQ(::symlink((dir / "real.ini").c_str(), (dir / "link.ini").c_str()), 0);
  for (const char* name : {"pipe.ini", "device.ini", "large.ini"}) {
    EXPECT_THROW(TIniFile(dir / name), IniError) << name;
  }
  EXPECT_EQ(TIniFile(dir / "largest.ini").ReadString("A", "K", ""), "v");
  EXPECT_EQ(TIniFile(dir / "link.ini").ReadString("A", "K", ""), "linked");
  try {
    TIniFile(dir / "pipe.ini");
  } catch (const IniError& e) {
    EXPECT_EQ(std::string(e.what()), "Cannot read " + (dir / "pipe.ini") + ": not a regular file");
  }
}

// An update never writes into nor replaces what is not a regular file. A link is read,
// but an update neither writes through it nor replaces it: the file it names stays as it
// was, and so does the link.
TEST(IniFile, AnUpdateReplacesOnlyARegularFileAndNeverWritesThroughALink) {
  TempFolder dir;
  TIniFile pipe(dir / "pipe.ini");  // none yet: an empty document
  pipe.WriteString("A", "K", "new");
  ASSERT_EQ(::mkfifo((dir / "pipe.ini").c_str(), 0644), 0);
  EXPECT_THROW(pipe.UpdateFile(), IniError);
  EXPECT_TRUE(std::filesystem::is_fifo(dir / "pipe.ini"));

  WriteFile(dir / "real.ini", "; kept\n[A]\nK=old\n");
  std::filesystem::permissions(dir / "real.ini", std::filesystem::perms(0600));
  ASSERT_EQ(::symlink((dir / "real.ini").c_str(), (dir / "link.ini").c_str()), 0);
  struct stat before{};
  ASSERT_EQ(::stat((dir / "real.ini").c_str(), &before), 0);
  TIniFile linked(dir / "link.ini");
  EXPECT_EQ(linked.ReadString("A", "K", ""), "old");
  linked.WriteString("A", "K", "new");
  try {
    linked.UpdateFile();
    ADD_FAILURE() << "written through a link";
  } catch (const IniError& e) {
    EXPECT_EQ(std::string(e.what()),
              "Cannot replace " + (dir / "link.ini") + ": a symbolic link, which is not written through");
  }
  EXPECT_TRUE(std::filesystem::is_symlink(dir / "link.ini"));
  EXPECT_EQ(std::filesystem::read_symlink(dir / "link.ini"), std::filesystem::path(dir / "real.ini"));
  EXPECT_EQ(ReadFile(dir / "real.ini"), "; kept\n[A]\nK=old\n");
  struct stat after{};
  ASSERT_EQ(::stat((dir / "real.ini").c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
  EXPECT_EQ(std::filesystem::status(dir / "real.ini").permissions(), std::filesystem::perms(0600));
  // A dangling link is no more written through than a live one.
  ASSERT_EQ(::symlink((dir / "missing.ini").c_str(), (dir / "dangling.ini").c_str()), 0);
  TIniFile dangling(dir / "dangling.ini");
  dangling.WriteString("A", "K", "new");
  EXPECT_THROW(dangling.UpdateFile(), IniError);
  EXPECT_FALSE(std::filesystem::exists(dir / "missing.ini"));

  // A regular file is replaced and keeps its mode.
  TIniFile real(dir / "real.ini");
  real.WriteString("A", "K", "new");
  real.UpdateFile();
  EXPECT_EQ(ReadFile(dir / "real.ini"), "; kept\n[A]\nK=new\n");
  EXPECT_EQ(std::filesystem::status(dir / "real.ini").permissions(), std::filesystem::perms(0600));
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir.Path())) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"dangling.ini", "link.ini", "pipe.ini", "real.ini"}));
}

// A settings file made anew is for its owner and the folder's group, whatever the umask;
// one that exists keeps the mode its owner gave it.
TEST(IniFile, ANewFileIsForTheOwnerAndTheGroupWhateverTheUmask) {
  for (const mode_t mask : {mode_t{0000}, mode_t{0022}, mode_t{0077}}) {
    SCOPED_TRACE(mask);
    TempFolder dir;
    WriteFile(dir / "kept.ini", "[A]\nK=old\n");
    ASSERT_EQ(::chmod((dir / "kept.ini").c_str(), 0604), 0);
    const mode_t old = ::umask(mask);
    for (const char* name : {"new.ini", "kept.ini"}) {
      TIniFile file(dir / name);
      file.WriteString("A", "K", "new");
      file.UpdateFile();
    }
    ::umask(old);
    EXPECT_EQ(std::filesystem::status(dir / "new.ini").permissions(), std::filesystem::perms(0640));
    EXPECT_EQ(std::filesystem::status(dir / "kept.ini").permissions(), std::filesystem::perms(0604));
    EXPECT_EQ(ReadFile(dir / "kept.ini"), "[A]\nK=new\n");
  }
}

}  // namespace
}  // namespace tallyvane::ini
