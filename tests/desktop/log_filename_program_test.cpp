// The whole program on a settings file whose System Log Filename names a folder that does
// not exist: one warning box that names the key and the file, the line in the log it
// writes with the default prefix, and no "System log file is invalid." box that ends it.
#include <signal.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/desktop/desktop_program.h"
#include "tests/service/service_process.h"

namespace tallyvane::test_support {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

TEST(LogFilenameProgramTest, ABadLogFilenameIsNamedOnceAndTheProgramGoesOn) {
  TInstallFolder folder;
  PrepareDesktopProgram(
      folder,
      "[System]\r\nAutoSaveConfig=0\r\n[Server]\r\nServerEnable=0\r\n[System Log]\r\nFilename=nosuchdir/system_\r\n");
  const auto environment = DesktopProgramEnvironment(folder, DesktopSnapshot());
  const fs::path errors = folder.Root() / "program.err";

  TServiceProcess program({}, environment, errors);
  // Each box the program shows is written to its standard error too; nobody is there to
  // press OK, so it stays at the first.
  const std::string named = "The setting [System Log] Filename in \"" + folder.IniFile().string() +
                            "\" is \"nosuchdir/system_\", whose folder \"" + (folder.Log() / "nosuchdir").string() +
                            "/\" does not exist.";
  ASSERT_TRUE(WaitUntil([&] { return ReadWholeFile(errors).find(named) != std::string::npos; }, 90s))
      << ReadWholeFile(errors);
  // Written before the box: the log (with the default prefix) says it as well.
  EXPECT_NE(folder.LogText().find("[WARMING] " + named), std::string::npos) << folder.LogText();
  const std::string said = ReadWholeFile(errors);
  EXPECT_EQ(Occurrences(said, named), 1u) << said;
  EXPECT_EQ(said.find("ERR00202"), std::string::npos) << said;
  EXPECT_EQ(said.find("ERR00205"), std::string::npos) << said;
  EXPECT_FALSE(fs::exists(folder.Log() / "nosuchdir"));
  program.Signal(SIGKILL);
  program.Wait(10s);
}

}  // namespace
}  // namespace tallyvane::test_support
