#include <signal.h>

#include <atomic>

#include "platform/stop_requests.h"

namespace tavo {

namespace {

std::atomic<OutsideRequestHandler> current{nullptr};
struct sigaction oldInt {};
struct sigaction oldTerm {};
struct sigaction oldHup {};
struct sigaction oldUsr1 {};
bool dumpInstalled = false;

void OnSignal(int signal) {
  const OutsideRequestHandler handler = current.load();
  if (handler == nullptr) return;
  handler(signal == SIGUSR1 ? OutsideRequest::kDump : OutsideRequest::kStop);
}

}  // namespace

OutsideRequests::OutsideRequests(OutsideRequestHandler handler, bool withDump) {
  current = handler;
  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  ::sigaction(SIGINT, &action, &oldInt);
  ::sigaction(SIGTERM, &action, &oldTerm);
  // A closed terminal (or an ended ssh session) stops as Ctrl-C does,
  // unless the program was started to outlive it (nohup).
  ::sigaction(SIGHUP, nullptr, &oldHup);
  if (oldHup.sa_handler != SIG_IGN) ::sigaction(SIGHUP, &action, nullptr);
  dumpInstalled = withDump;
  if (withDump) ::sigaction(SIGUSR1, &action, &oldUsr1);
  // A peer that closes its end is reported by the failed send, not by a signal.
  ::signal(SIGPIPE, SIG_IGN);
}

OutsideRequests::~OutsideRequests() {
  ::sigaction(SIGINT, &oldInt, nullptr);
  ::sigaction(SIGTERM, &oldTerm, nullptr);
  ::sigaction(SIGHUP, &oldHup, nullptr);
  if (dumpInstalled) ::sigaction(SIGUSR1, &oldUsr1, nullptr);
  current = nullptr;
}

// signal() is safe in a handler.
void EndAtNextStop() {
  ::signal(SIGINT, SIG_DFL);
  ::signal(SIGTERM, SIG_DFL);
  if (oldHup.sa_handler != SIG_IGN) ::signal(SIGHUP, SIG_DFL);
}

}  // namespace tavo
