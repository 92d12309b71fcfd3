// Asks every running tavo-sim.exe for a flash dump, as a user's tool would:
// sets the named event that each one watches. Exits 1 when none was found.
// Built for Windows only, for tests/windows/end_to_end.sh.
#include <windows.h>
// After windows.h.
#include <tlhelp32.h>

#include <cstdio>
#include <cwchar>

#include "platform/stop_requests.h"

int main() {
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return 1;
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof entry;
  int asked = 0;
  for (BOOL more = Process32FirstW(snapshot, &entry); more;
       more = Process32NextW(snapshot, &entry)) {
    if (_wcsicmp(entry.szExeFile, L"tavo-sim.exe") != 0) continue;
    const std::string name = tavo::DumpEventName(entry.th32ProcessID);
    HANDLE event = OpenEventA(EVENT_MODIFY_STATE, FALSE, name.c_str());
    if (event == nullptr) continue;
    if (SetEvent(event)) ++asked;
    CloseHandle(event);
  }
  CloseHandle(snapshot);
  std::printf("asked %d\n", asked);
  return asked > 0 ? 0 : 1;
}
