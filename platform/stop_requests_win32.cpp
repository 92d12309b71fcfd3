#include <windows.h>

#include <atomic>
#include <thread>

#include "platform/stop_requests.h"

namespace tavo {

namespace {

std::atomic<OutsideRequestHandler> current{nullptr};
std::atomic<bool> endAtNextStop{false};
HANDLE dumpEvent = nullptr;
HANDLE dumpQuit = nullptr;
std::thread dumpWatcher;

// Set when the requests go back to what was there: the program has done
// what a stop asks of it.
HANDLE released = nullptr;

BOOL WINAPI OnConsoleEvent(DWORD event) {
  const OutsideRequestHandler handler = current.load();
  // FALSE hands the event on to the default handler, which ends the process.
  if (handler == nullptr || endAtNextStop.exchange(false)) return FALSE;
  handler(OutsideRequest::kStop);
  // Windows ends the process as soon as a close, logoff or shutdown handler
  // returns (and at its own time limit at the latest): hold the end until
  // the program has stopped by its own path.
  if (event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT) {
    if (released != nullptr) WaitForSingleObject(released, INFINITE);
  }
  return TRUE;
}

}  // namespace

OutsideRequests::OutsideRequests(OutsideRequestHandler handler, bool withDump) {
  current = handler;
  endAtNextStop = false;
  released = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
  if (!withDump) return;
  const std::string name = DumpEventName(GetCurrentProcessId());
  dumpEvent = CreateEventA(nullptr, FALSE, FALSE, name.c_str());
  dumpQuit = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  if (dumpEvent == nullptr || dumpQuit == nullptr) return;
  dumpWatcher = std::thread([] {
    const HANDLE both[] = {dumpQuit, dumpEvent};
    while (WaitForMultipleObjects(2, both, FALSE, INFINITE) == WAIT_OBJECT_0 + 1) {
      if (const OutsideRequestHandler h = current.load()) h(OutsideRequest::kDump);
    }
  });
}

OutsideRequests::~OutsideRequests() {
  SetConsoleCtrlHandler(OnConsoleEvent, FALSE);
  current = nullptr;
  // A handler still holding the process lets it end now; the handle stays
  // for it (the process ends with it).
  if (released != nullptr) SetEvent(released);
  released = nullptr;
  if (dumpWatcher.joinable()) {
    SetEvent(dumpQuit);
    dumpWatcher.join();
  }
  if (dumpEvent != nullptr) CloseHandle(dumpEvent);
  if (dumpQuit != nullptr) CloseHandle(dumpQuit);
  dumpEvent = dumpQuit = nullptr;
}

void EndAtNextStop() { endAtNextStop = true; }

}  // namespace tavo
