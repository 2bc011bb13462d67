/*
 * Tests RemoveStaleDayDocumentFiles. It deletes the working files that unfinished saves leave
 * beside a day document, but only those written before the given time. It writes a single log line
 * with the count, or with the error when removal fails. The fixture points the shared settings at
 * a temporary app folder, whose log subfolder receives that line, and at a documents folder with a
 * subfolder. The folder searched is the backup path joined with any folder part of the backup
 * prefix.
 */
#include "core/day_document/stale_working_files.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "core/base/globals.h"
#include "foundation/date_format.h"
#include "tests/day_document/test_support.h"

namespace tallyvane {
namespace {

using namespace test_support;
using ::testing::HasSubstr;

// A working file of an ended process (its pid is above the largest Linux gives).
std::string Leftover(const std::string& target, int count) {
  // For TalVane_2024-01-01.xml and count 0 this gives .TalVane_2024-01-01.xml.9999999.0-1.tmp.
  return "." + target + ".9999999." + std::to_string(count) + "-1.tmp";
}

class StaleDayDocumentFilesTest : public ::testing::Test {
 protected:
  TempFolder temp;
  std::string app = temp.Path() + "/app";
  std::string docs = temp.Path() + "/docs/";
  // Every file of these tests is written before it.
  std::chrono::system_clock::time_point after = std::chrono::system_clock::now() + std::chrono::hours(1);

  void SetUp() override {
    MakeFolders(app + "/log");
    MakeFolders(docs + "sub");
    ResetCoreGlobals();
    SharedSettings.SetAppPath(app);
    SharedSettings.SetBackupFilePath(docs);
  }
  void TearDown() override { ResetCoreGlobals(); }
  // Today's log, named from Now() under app/log.
  std::string LogFile() const { return app + "/log/system_" + FormatDate(Now()) + ".log"; }
  std::string LogText() const { return ReadTextFile(LogFile()); }
};

TEST_F(StaleDayDocumentFilesTest, CleansTheDocumentsFolderAndLogsHowMany) {
  WriteTextFile(docs + Leftover("TalVane_2024-01-01.xml", 0), "x");
  WriteTextFile(docs + Leftover("TalVane_2024-01-02.xml", 1), "x");
  // The subfolder lies outside the search, so the count is 2 and this file remains.
  WriteTextFile(docs + "sub/" + Leftover("TalVane_2024-01-03.xml", 2), "x");  // another folder
  RemoveStaleDayDocumentFiles(after);
  // Two files give the plural wording and the searched folder.
  EXPECT_THAT(LogText(), HasSubstr("[INFO] Removed 2 working files that unfinished saves left in " + docs + ".\r\n"));
  EXPECT_FALSE(FileExists(docs + Leftover("TalVane_2024-01-01.xml", 0)));
  EXPECT_FALSE(FileExists(docs + Leftover("TalVane_2024-01-02.xml", 1)));
  EXPECT_TRUE(FileExists(docs + "sub/" + Leftover("TalVane_2024-01-03.xml", 2)));

  // The prefix's folder part is the documents' folder too; one file is one file.
  SharedSettings.SetBackupFilePrefix("sub/TalVane_");
  RemoveStaleDayDocumentFiles(after);
  // One file gives the singular wording.
  EXPECT_THAT(LogText(), HasSubstr("[INFO] Removed 1 working file that unfinished saves left in " + docs + "sub/.\r\n"));
  EXPECT_FALSE(FileExists(docs + "sub/" + Leftover("TalVane_2024-01-03.xml", 2)));
}

TEST_F(StaleDayDocumentFilesTest, NothingToRemoveLogsNothing) {
  WriteTextFile(docs + Leftover("TalVane_2024-01-01.xml", 0), "x");
  // A cut-off earlier than the file's writing keeps it.
  RemoveStaleDayDocumentFiles(std::chrono::system_clock::now() - std::chrono::hours(1));  // written after it
  EXPECT_TRUE(FileExists(docs + Leftover("TalVane_2024-01-01.xml", 0)));
  // A missing documents folder is no error, and neither call writes a line, so the log file is
  // never created.
  SharedSettings.SetBackupFilePath(temp.Path() + "/missing/");
  RemoveStaleDayDocumentFiles(after);
  EXPECT_FALSE(FileExists(LogFile()));  // not a line
}

TEST_F(StaleDayDocumentFilesTest, AFileThatCannotBeRemovedIsLoggedWithTheReason) {
  // Root ignores the folder's permissions, so the failure cannot be produced.
  if (::geteuid() == 0) GTEST_SKIP() << "root may remove files from a read-only folder";
  WriteTextFile(docs + Leftover("TalVane_2024-01-01.xml", 0), "x");
  // A read-only folder makes the removal fail; the mode is restored right after the call so the
  // temporary folder can be cleaned up.
  ASSERT_EQ(::chmod(docs.c_str(), 0555), 0);
  RemoveStaleDayDocumentFiles(after);
  ::chmod(docs.c_str(), 0755);
  // The warning carries the count, the folder and the system's error text.
  EXPECT_THAT(LogText(), HasSubstr("[WARMING] Cannot remove 1 working file that unfinished saves left in " + docs +
                                   ": Permission denied\r\n"));
  EXPECT_TRUE(FileExists(docs + Leftover("TalVane_2024-01-01.xml", 0)));
}

}  // namespace
}  // namespace tallyvane
