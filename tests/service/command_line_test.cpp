#include <gtest/gtest.h>

#include "service/command_line.h"

namespace tallyvane::service {
namespace {

struct Case {
  std::vector<std::string> arguments;
  TServiceRunKind kind;
  bool silent;
};

TEST(ServiceCommandLine, SwitchesAfterSlashOrDashInAnyCase) {
  const Case cases[] = {
      {{}, TServiceRunKind::Run, false},
      {{"/INSTALL"}, TServiceRunKind::Install, false},
      {{"-install"}, TServiceRunKind::Install, false},
      {{"/InStAlL", "-Silent"}, TServiceRunKind::Install, true},
      {{"-UNINSTALL"}, TServiceRunKind::Uninstall, false},
      {{"/silent", "/uninstall"}, TServiceRunKind::Uninstall, true},
      {{"/uninstall", "/install"}, TServiceRunKind::Install, false},  // INSTALL wins
      {{"INSTALL"}, TServiceRunKind::Run, false},                    // no introducer
      {{"--install"}, TServiceRunKind::Run, false},
      {{"/installer"}, TServiceRunKind::Run, false},
      {{"\\install"}, TServiceRunKind::Run, false},
      {{"/silent"}, TServiceRunKind::Run, true},
  };
  for (const Case& c : cases) {
    const TServiceCommandLine parsed = ParseServiceCommandLine(c.arguments);
    std::string shown;
    for (const auto& a : c.arguments) shown += a + " ";
    EXPECT_EQ(parsed.Kind, c.kind) << shown;
    EXPECT_EQ(parsed.Silent, c.silent) << shown;
  }
}

}  // namespace
}  // namespace tallyvane::service
