// Tallyvane: the desktop inventory program.
#include "desktop/program.h"

int main(int argc, char** argv) { return tallyvane::desktop::RunDesktopProgram(argc, argv); }
