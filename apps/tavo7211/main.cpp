/*
 * Runs the shared desktop program as tavo7211, returning its exit status.
 */
#include "apps/desktop/desktop_program.h"

int main(int argc, char** argv) { return tavo::RunDesktopProgram("tavo7211", argc, argv); }
