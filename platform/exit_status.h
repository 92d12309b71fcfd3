// The exit statuses of tavo and tavo-sim, as their help texts and man pages
// give them. Unscoped, so that main and the commands return them as int.
#pragma once

namespace tavo {

enum ExitStatus : int {
  kExitOk = 0,
  kExitFailed = 1,           // the write or the serving failed; the message says why
  kExitUsage = 2,            // the command line was refused
  kExitPortUnavailable = 3,  // no board's port could be opened
};

}  // namespace tavo
