// tavo's help texts, one a command (tavo --help, tavo COMMAND --help). The
// man page docs/man/tavo.1 says the same; a test holds the two together.
#pragma once

#include <string>

namespace tavo {

extern const char* const kMainHelp;
extern const char* const kWriteHelp;
extern const char* const kDecodeHelp;
extern const char* const kPortsHelp;
extern const char* const kRatesHelp;

// A help text with the chip lists of the profiles in place of @CHIPS@ (all
// of them) and @KERNEL_CHIPS@ (the kernel-download ones).
std::string Help(const char* text);

// Help(text) on standard output; returns the exit status of a help.
int PrintHelp(const char* text);

}  // namespace tavo
