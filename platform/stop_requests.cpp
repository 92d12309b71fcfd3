/*
 * Routes stop and dump requests from the system to the one handler held in `current`. On Windows a
 * console handler reports stops and a watcher thread waits for the dump event; elsewhere one
 * signal handler serves both. The constructor stores the handler before it installs anything, so
 * an early request already finds it. The destructor undoes the installation, and all state is per
 * process, which is why only one OutsideRequests may live at a time.
 */
#include "platform/stop_requests.h"

#ifdef _WIN32
#include <windows.h>

#include <thread>
#else
#include <signal.h>
#endif

#include <atomic>

namespace tavo {

namespace {

std::atomic<OutsideRequestHandler> current{nullptr};

}  // namespace

std::string DumpEventName(unsigned long pid) {
  return "Local\\tavo-sim-dump-" + std::to_string(pid);
}

#ifdef _WIN32

namespace {

// Cleared by the stop that uses it, and by the constructor, so that none is left over from an
// earlier instance.
std::atomic<bool> endAtNextStop{false};
HANDLE dumpEvent = nullptr;
HANDLE dumpQuit = nullptr;
std::thread dumpWatcher;

BOOL WINAPI OnConsoleEvent(DWORD) {
  const OutsideRequestHandler handler = current.load();
  // FALSE hands the event on to the default handler, which ends the process.
  if (handler == nullptr || endAtNextStop.exchange(false)) return FALSE;
  handler(OutsideRequest::kStop);
  return TRUE;
}

}  // namespace

OutsideRequests::OutsideRequests(OutsideRequestHandler handler, bool withDump) {
  current = handler;
  endAtNextStop = false;
  SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
  if (!withDump) return;
  const std::string name = DumpEventName(GetCurrentProcessId());
  // Resets itself, so one setting wakes the watcher once; `dumpQuit` below stays set until it is
  // closed.
  dumpEvent = CreateEventA(nullptr, FALSE, FALSE, name.c_str());
  dumpQuit = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  if (dumpEvent == nullptr || dumpQuit == nullptr) return;
  dumpWatcher = std::thread([] {
    // When both are set the wait reports the lower index, so quitting goes before a pending dump.
    const HANDLE both[] = {dumpQuit, dumpEvent};
    while (WaitForMultipleObjects(2, both, FALSE, INFINITE) == WAIT_OBJECT_0 + 1) {
      if (const OutsideRequestHandler h = current.load()) h(OutsideRequest::kDump);
    }
  });
}

OutsideRequests::~OutsideRequests() {
  SetConsoleCtrlHandler(OnConsoleEvent, FALSE);
  current = nullptr;
  // The watcher has to be gone before the handles it waits on are closed.
  if (dumpWatcher.joinable()) {
    SetEvent(dumpQuit);
    dumpWatcher.join();
  }
  if (dumpEvent != nullptr) CloseHandle(dumpEvent);
  if (dumpQuit != nullptr) CloseHandle(dumpQuit);
  dumpEvent = dumpQuit = nullptr;
}

void EndAtNextStop() { endAtNextStop = true; }

#else

namespace {

struct sigaction oldInt {};
struct sigaction oldTerm {};
struct sigaction oldHup {};
struct sigaction oldUsr1 {};
bool dumpInstalled = false;

void OnSignal(int signal) {
  const OutsideRequestHandler handler = current.load();
  // Reached by a signal that comes in when no handler is stored; it is dropped.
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
  // A closed terminal or session: the writes end by their failure path too.
  ::sigaction(SIGHUP, &action, &oldHup);
  // Remembered so that the destructor puts SIGUSR1 back only if its old action was saved.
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
  // Cleared last, so that a signal arriving during the restoring still finds its handler.
  current = nullptr;
}

// signal() is safe in a handler.
void EndAtNextStop() {
  ::signal(SIGINT, SIG_DFL);
  ::signal(SIGTERM, SIG_DFL);
  ::signal(SIGHUP, SIG_DFL);
}

#endif

}  // namespace tavo
