// The whole agent on a settings file whose System Log Filename names a folder that does
// not exist: it says so once, in its log (written as system_ instead) and on standard
// error (the journal), keeps every line, and its stop writes the default in the key's
// place, so the next start says nothing.
#include <signal.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/service/service_process.h"

namespace tallyvane::test_support {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

TEST(ServiceLogFilenameTest, AMissingFolderIsNamedOnceAndTheLogGoesOnAsSystem) {
  TInstallFolder folder;
  int port = FreePort();
  const fs::path snapshot = folder.Root() / "snapshot.xml";
  WriteEmptySnapshot(snapshot);
  std::ofstream(folder.IniFile(), std::ios::binary)
      << "[System]\r\nAutoSaveConfig=0\r\n[Server]\r\nServerEnable=1\r\nPort=" << port
      << "\r\n[System Log]\r\nFilename=nosuchdir/system_\r\n";
  auto environment = folder.Environment();
  environment["TALLYVANE_WMI_SNAPSHOT"] = snapshot.string();
  const fs::path errors = folder.Root() / "stderr.txt";
  const std::string named = "The setting [System Log] Filename in \"" + folder.IniFile().string() +
                            "\" is \"nosuchdir/system_\", whose folder \"" + (folder.Log() / "nosuchdir").string() +
                            "/\" does not exist. The log is written with the default \"system_\" instead, which the "
                            "next save of the settings keeps.";

  for (int start = 1; start <= 2; ++start) {
    SCOPED_TRACE("start " + std::to_string(start));
    TServiceProcess service({}, environment, errors, ListeningOn(folder, port));
    ASSERT_TRUE(StartedAndListening(folder, port)) << folder.LogText() << ReadWholeFile(errors);
    service.Signal(SIGTERM);
    EXPECT_EQ(service.Wait(20s), 0) << folder.LogText() << ReadWholeFile(errors);
    const std::string log = folder.LogText();
    // Said at the first start only: its stop wrote the default in the key's place.
    EXPECT_EQ(Occurrences(log, "[WARMING] " + named + "\r\n"), 1u) << log;
    EXPECT_EQ(Occurrences(log, "[INFO] Application stops."), static_cast<std::size_t>(start)) << log;
    EXPECT_THAT(log, Not(HasSubstr("ERR00202")));
    EXPECT_EQ(ReadWholeFile(errors), start == 1 ? named + "\n" : std::string());
    EXPECT_THAT(ReadWholeFile(folder.IniFile()), HasSubstr("[System Log]\r\nFilename=system_\r\n"));
  }
  EXPECT_FALSE(fs::exists(folder.Log() / "nosuchdir"));
}

}  // namespace
}  // namespace tallyvane::test_support
