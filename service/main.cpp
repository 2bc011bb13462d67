#include <string>
#include <vector>

#include "service/service_program.h"

int main(int argc, char** argv) {
  return tallyvane::service::RunServiceProgram(std::vector<std::string>(argv + 1, argv + argc));
}
