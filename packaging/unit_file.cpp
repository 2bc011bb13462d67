// Writes the agent package's systemd unit: the very text that `TallyvaneService /INSTALL`
// writes, for the program at the path given.
//
//   tallyvane_unit_file <program path> <unit file>
#include <iostream>
#include <string>

#include "platform/fs/files.h"
#include "platform/scm/scm.h"
#include "service/service_module.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: tallyvane_unit_file <program path> <unit file>" << std::endl;
    return 2;
  }
  const auto text = tallyvane::scm::UnitFileText(tallyvane::service::ServiceDisplayName, argv[1]);
  if (!text) {
    std::cerr << "tallyvane_unit_file: no unit can name the program \"" << argv[1] << "\"" << std::endl;
    return 1;
  }
  const auto written = tallyvane::files::ReplaceFile(argv[2], *text, tallyvane::files::ReplaceOptions{0644, true, {}});
  if (!written) {
    std::cerr << "tallyvane_unit_file: " << written.Path << " cannot be written" << std::endl;
    return 1;
  }
  return 0;
}
