/*
 * Runs the shared desktop program as tavo7206, returning its exit status.
 */
#include "apps/desktop/desktop_program.h"

int main(int argc, char** argv) { return tavo::RunDesktopProgram("tavo7206", argc, argv); }
