/*
 * Prints the table of status messages to standard output and reports success.
 */
#include <cstdio>

#include "apps/tavo/commands.h"
#include "platform/exit_status.h"
#include "shell/status_messages.h"

namespace tavo {

int MessagesCommand() {
  std::fputs(StatusMessageTable().c_str(), stdout);
  return kExitOk;
}

}  // namespace tavo
