#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdio>

#include "platform/console.h"

namespace tavo {

void PrepareConsole() {}

size_t ConsoleColumns(size_t fallback) {
  winsize w{};
  if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &w) == 0 && w.ws_col > 0) return w.ws_col;
  return fallback;
}

size_t ConsoleRows(size_t fallback) {
  winsize w{};
  if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &w) == 0 && w.ws_row > 0) return w.ws_row;
  return fallback;
}

bool IsTerminal(std::FILE* stream) { return ::isatty(::fileno(stream)) == 1; }

}  // namespace tavo
