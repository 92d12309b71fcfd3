/*
 * Gives the Windows advice for a port that did not open or that vanished. ClassifyOpenFailure goes
 * by the error text alone, without touching the device, and OpenFailureAdvice turns the kind it
 * finds into text. VanishedDeviceAdvice does touch the device: it tries to open it to learn
 * whether it still exists.
 */
#include <windows.h>

#include "platform/open_advice.h"
#include "platform/windows_text.h"

// The advice in Windows terms: Device Manager, COM numbers, no groups.
namespace tavo {

namespace {

constexpr std::string_view kRfc2217Scheme = "rfc2217://";

bool Contains(const std::string& text, std::string_view part) {
  return text.find(part) != std::string::npos;
}

// Finds an error code in a message by the mark WindowsErrorMark gives for it, so an opening must
// put that mark into its error text for the classification to work.
bool Says(const std::string& error, DWORD code) { return Contains(error, WindowsErrorMark(code)); }

std::string UnresolvedAdvice(std::string_view name) {
  if (!ComNumber(name)) {
    return "  Name the port as COM1 to COM6, a device such as \\\\.\\COM12, or\n"
           "  rfc2217://HOST:PORT for a board behind a network serial server.\n";
  }
  return "  Correct that line of comports.conf: each line is 'COMn = \\\\.\\COMm' or\n"
         "  'COMn = rfc2217://host:port', and '#' starts a comment.\n";
}

}  // namespace

// The facts describe POSIX owners and groups and are not used here; the parameter keeps the
// signature common to both systems.
std::string PermissionAdvice(const std::string& device, const PermissionFacts&) {
  return "  You may not open " + device + ".\n" +
         "  Another program may hold it, or a policy of this machine keeps it from\n"
         "  you; Device Manager shows the port and its driver.\n";
}

OpenFailureKind ClassifyOpenFailure(const PortResolution& where, const std::string& error) {
  // The target is looked at only once the name has resolved, and a network port is split off
  // before its error could be matched against device codes.
  if (!where.ok) return OpenFailureKind::kUnresolved;
  if (where.target.starts_with(kRfc2217Scheme)) return OpenFailureKind::kNetwork;
  if (Says(error, ERROR_FILE_NOT_FOUND) || Says(error, ERROR_PATH_NOT_FOUND))
    return OpenFailureKind::kMissing;
  // Windows opens a serial port for one program at a time and tells the
  // second that access is denied.
  if (Says(error, ERROR_ACCESS_DENIED) || Says(error, ERROR_SHARING_VIOLATION))
    return OpenFailureKind::kBusy;
  // Codes for a request that a driver does not offer, as when serial settings are asked of
  // something that is no serial port.
  if (Says(error, ERROR_INVALID_FUNCTION) || Says(error, ERROR_NOT_SUPPORTED))
    return OpenFailureKind::kNotSerial;
  if (Says(error, ERROR_GEN_FAILURE) || Says(error, ERROR_DEVICE_NOT_CONNECTED))
    return OpenFailureKind::kNoHardware;
  return OpenFailureKind::kOther;
}

std::string OpenFailureAdvice(std::string_view name, const PortResolution& where,
                              const std::string& error, const AdviceContext&) {
  const std::string& target = where.target;
  switch (ClassifyOpenFailure(where, error)) {
    case OpenFailureKind::kUnresolved:
      return UnresolvedAdvice(name);
    case OpenFailureKind::kNetwork:
      return NetworkServerAdvice(target, error);
    case OpenFailureKind::kMissing:
      return "  " + target + " is not there.\n" +
             "  The adapter is unplugged, or Windows gave it another COM number.\n" +
             "  `tavo ports` lists the ports present (Device Manager: Ports (COM & LPT));\n" +
             "  comports.conf beside tavo.exe can map COM1 to COM6 to any of them.\n";
    case OpenFailureKind::kBusy:
      return "  Another program has " + target + " open (a terminal program, another\n" +
             "  writer, a modem or sync tool). Close it and try again.\n";
    case OpenFailureKind::kPermission:
      return PermissionAdvice(target, PermissionFacts{});
    case OpenFailureKind::kNotSerial:
      return "  " + target + " is not a serial port.\n" +
             "  `tavo ports` lists the serial ports present.\n";
    case OpenFailureKind::kNoHardware:
      return "  " + target + " has no working hardware behind it now.\n" +
             "  An adapter that was just unplugged, or a driver that failed;\n" +
             "  Device Manager shows its state.\n";
    // No advice fits an unrecognised error, so the result is empty and the reason stands alone.
    case OpenFailureKind::kOther:
      break;
  }
  return {};
}

std::string VanishedDeviceAdvice(const std::string& target) {
  if (!target.starts_with("\\\\.\\")) return {};
  // Opening is the test for presence. OPEN_EXISTING creates nothing, and the share mode is 0
  // because Windows requires exclusive access for serial ports.
  HANDLE h = CreateFileW(WideFromUtf8(target).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                         OPEN_EXISTING, 0, nullptr);
  // The code is taken at once, before another call can replace it.
  const DWORD code = h == INVALID_HANDLE_VALUE ? GetLastError() : ERROR_SUCCESS;
  // A port that did open is released straight away, or it would be busy for the next attempt.
  if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
  // Only "not found" shows that the port is gone; "access denied", for one, means that it is there
  // and held by a program.
  if (code != ERROR_FILE_NOT_FOUND) return {};
  return "  " + target + " is gone.\n" +
         "  The adapter was unplugged or reset during the write (a loose USB cable,\n" +
         "  or a board drawing its power through the same hub). Plug it in again,\n" +
         "  see `tavo ports` for the name it has now, and write again.\n";
}

// No such service on Windows.
bool ModemManagerRunning(const std::string&) { return false; }

}  // namespace tavo
