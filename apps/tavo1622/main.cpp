/*
 * Runs the shared desktop program as tavo1622, returning its exit status.
 */
#include "apps/desktop/desktop_program.h"

int main(int argc, char** argv) { return tavo::RunDesktopProgram("tavo1622", argc, argv); }
