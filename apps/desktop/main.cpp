// The entry of every desktop program: the build names the deliverable.
#include "apps/desktop/desktop_program.h"

int main(int argc, char** argv) { return tavo::RunDesktopProgram(TAVO_DELIVERABLE, argc, argv); }
