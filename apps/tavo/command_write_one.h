// tavo write with one port: the write run on a terminal desk, as the desktop
// program runs it; the port named on the command line stands for the desk's
// COM button.
#pragma once

#include <optional>
#include <string>

#include "apps/tavo/command_line.h"
#include "bootproto/bit_rate.h"
#include "bootproto/write_checks.h"
#include "shell/writer_profile.h"

namespace tavo {

// Writes FILE (a.files[0]) into the board on `port`, every check of the
// command line passed; returns the exit status. A failed opening ends the
// process with its own status (there is no window to keep).
int WriteOne(const Arguments& a, const std::string& port, const WriterProfile& profile,
             const std::optional<ProgrammingRate>& rate, const WriteChecks& checks,
             const std::string& folder, const std::string& kernelPath);

}  // namespace tavo
