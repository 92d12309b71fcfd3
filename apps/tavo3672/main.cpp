/*
 * Runs the shared desktop program as tavo3672, returning its exit status.
 */
#include "apps/desktop/desktop_program.h"

int main(int argc, char** argv) { return tavo::RunDesktopProgram("tavo3672", argc, argv); }
