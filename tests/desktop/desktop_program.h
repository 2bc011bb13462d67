// The whole desktop program's install folder as the program tests start it in, and the
// environment it runs with there.
#pragma once

#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "tests/service/service_process.h"

namespace tallyvane::test_support {

// The machine the program reads instead of this one.
inline std::filesystem::path DesktopSnapshot() { return std::string(TALLYVANE_FIXTURES) + "/snapshots/desktop.xml"; }

// Lays out `folder` for a start with the settings `settings`: a help document, so that the
// start shows no box for it, and <root>/run, the runtime folder of the single-instance lock.
inline void PrepareDesktopProgram(const TInstallFolder& folder, const std::string& settings) {
  std::filesystem::create_directories(folder.Install() / "help");
  std::ofstream(folder.Install() / "help" / "Tallyvane.html") << "<html></html>";
  std::ofstream(folder.IniFile(), std::ios::binary) << settings;
  std::filesystem::create_directories(folder.Root() / "run");
}

// The environment of the program in `folder` on the display `platform`, with the runtime
// folder that PrepareDesktopProgram makes and the machine `snapshot`.
inline std::map<std::string, std::string> DesktopProgramEnvironment(const TInstallFolder& folder,
                                                                    const std::filesystem::path& snapshot,
                                                                    const char* platform = "offscreen") {
  auto environment = folder.Environment();
  environment["QT_QPA_PLATFORM"] = platform;
  environment["XDG_RUNTIME_DIR"] = (folder.Root() / "run").string();
  environment["TALLYVANE_WMI_SNAPSHOT"] = snapshot.string();
  return environment;
}

}  // namespace tallyvane::test_support
