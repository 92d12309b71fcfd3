// Requests from outside a running program: stop (Ctrl-C, SIGTERM, SIGHUP; on Windows
// Ctrl-C, Ctrl-Break and closing the console) and, for tavo-sim, dump the
// flash (SIGUSR1; on Windows setting the named event DumpEventName()).
#pragma once

#include <string>

namespace tavo {

enum class OutsideRequest { kStop, kDump };
// Called from a signal handler or another thread: it may only set flags and
// notify a net::Wake.
using OutsideRequestHandler = void (*)(OutsideRequest);

// While it lives, the requests go to `handler` instead of ending the program;
// afterwards what was there before holds again. One at a time.
class OutsideRequests {
 public:
  explicit OutsideRequests(OutsideRequestHandler handler, bool withDump = false);
  ~OutsideRequests();
  OutsideRequests(const OutsideRequests&) = delete;
  OutsideRequests& operator=(const OutsideRequests&) = delete;
};

// The next stop request ends the program at once (a second Ctrl-C). Safe in
// the handler.
void EndAtNextStop();

// Windows: the name of the event that makes process `pid` dump its flash.
std::string DumpEventName(unsigned long pid);

}  // namespace tavo
