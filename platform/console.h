// The console of the command-line programs.
#pragma once

#include <cstddef>
#include <cstdio>

namespace tavo {

// At the start of main: on Windows the console shows UTF-8 (the status
// messages are Japanese), standard output and error pass "\n" as it is, and
// the system's timers tick to the millisecond. Nothing elsewhere.
void PrepareConsole();

// The width of the terminal or console on standard output; `fallback` when
// it is no terminal.
size_t ConsoleColumns(size_t fallback);
// Its rows, likewise.
size_t ConsoleRows(size_t fallback);

// Whether `stream` goes to a terminal or console rather than a file or pipe.
bool IsTerminal(std::FILE* stream);

}  // namespace tavo
