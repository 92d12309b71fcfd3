#include <fcntl.h>
#include <io.h>
#include <windows.h>
// After windows.h.
#include <timeapi.h>

#include <cstdio>

#include "platform/console.h"

namespace tavo {

void PrepareConsole() {
  SetConsoleOutputCP(CP_UTF8);
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
  // Waits of a millisecond, not of the default 15.6 ms tick.
  timeBeginPeriod(1);
}

size_t ConsoleColumns(size_t fallback) {
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (!GetConsoleScreenBufferInfo(GetStdHandle(STD_OUTPUT_HANDLE), &info)) return fallback;
  const int columns = info.srWindow.Right - info.srWindow.Left + 1;
  return columns > 0 ? static_cast<size_t>(columns) : fallback;
}

size_t ConsoleRows(size_t fallback) {
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (!GetConsoleScreenBufferInfo(GetStdHandle(STD_OUTPUT_HANDLE), &info)) return fallback;
  const int rows = info.srWindow.Bottom - info.srWindow.Top + 1;
  return rows > 0 ? static_cast<size_t>(rows) : fallback;
}

bool IsTerminal(std::FILE* stream) { return _isatty(_fileno(stream)) != 0; }

}  // namespace tavo
