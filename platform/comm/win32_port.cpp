#include "platform/comm/win32_port.h"

#include <windows.h>

#include <algorithm>

#include "platform/precise_sleep.h"
#include "platform/windows_text.h"

namespace tavo {

namespace {

using Clock = std::chrono::steady_clock;

constexpr uint32_t kMillisPerSecond = 1000;
constexpr uint32_t kBitsPerFrame = 10;  // 8N1 with its start and stop bits
// A write that has not gone out in this long, beyond its line time, means a
// line that does not move (a stalled bridge, a held CTS of a wrong driver).
constexpr DWORD kWriteStallMs = 10'000;
// How long closing or a new rate waits for written bytes to leave.
constexpr auto kOutputLeaveLimit = std::chrono::seconds(2);
constexpr auto kOutputPoll = std::chrono::milliseconds(1);
constexpr size_t kReadChunk = 4096;

// Errors after which the device is gone (a USB bridge unplugged).
bool MeansGone(DWORD code) {
  return code == ERROR_DEVICE_NOT_CONNECTED || code == ERROR_GEN_FAILURE ||
         code == ERROR_BAD_COMMAND || code == ERROR_FILE_NOT_FOUND ||
         code == ERROR_INVALID_HANDLE || code == ERROR_ACCESS_DENIED;
}

BYTE WinParity(uint8_t parity) {
  switch (parity) {
    case kOddParity:
      return ODDPARITY;
    case kEvenParity:
      return EVENPARITY;
    case kMarkParity:
      return MARKPARITY;
    case kSpaceParity:
      return SPACEPARITY;
    default:
      return NOPARITY;
  }
}

uint8_t OurParity(BYTE parity) {
  switch (parity) {
    case ODDPARITY:
      return kOddParity;
    case EVENPARITY:
      return kEvenParity;
    case MARKPARITY:
      return kMarkParity;
    case SPACEPARITY:
      return kSpaceParity;
    default:
      return kNoParity;
  }
}

BYTE WinStopBits(uint8_t stop) {
  return stop == kTwoStopBits ? TWOSTOPBITS : stop == kOne5StopBits ? ONE5STOPBITS : ONESTOPBIT;
}

uint8_t OurStopBits(BYTE stop) {
  return stop == TWOSTOPBITS ? kTwoStopBits : stop == ONE5STOPBITS ? kOne5StopBits : kOneStopBit;
}

HANDLE H(void* h) { return static_cast<HANDLE>(h); }

}  // namespace

std::unique_ptr<CommPort> OpenWin32Port(const std::string& path, std::string& error) {
  // No sharing: a second opening fails with ERROR_ACCESS_DENIED, as the
  // writers expect of a port another program holds.
  HANDLE h = CreateFileW(WideFromUtf8(path).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                         OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    error = WindowsErrorText(GetLastError());
    return nullptr;
  }
  DCB dcb{};
  dcb.DCBlength = sizeof dcb;
  if (!GetCommState(h, &dcb)) {
    error = WindowsErrorText(GetLastError());
    CloseHandle(h);
    return nullptr;
  }
  // Raw bytes, no flow control, the modem lines raised and under our control.
  dcb.fBinary = TRUE;
  dcb.fOutxCtsFlow = FALSE;
  dcb.fOutxDsrFlow = FALSE;
  dcb.fDtrControl = DTR_CONTROL_ENABLE;
  dcb.fRtsControl = RTS_CONTROL_ENABLE;
  dcb.fDsrSensitivity = FALSE;
  dcb.fOutX = FALSE;
  dcb.fInX = FALSE;
  dcb.fErrorChar = FALSE;
  dcb.fNull = FALSE;
  dcb.fAbortOnError = FALSE;
  dcb.ByteSize = 8;
  dcb.Parity = NOPARITY;
  dcb.StopBits = ONESTOPBIT;
  if (!SetCommState(h, &dcb)) {
    error = WindowsErrorText(GetLastError());
    CloseHandle(h);
    return nullptr;
  }
  auto port = std::make_unique<Win32Port>(h);
  PortSettings settings;
  if (!port->GetSettings(settings) || !port->SetSettings(settings)) {
    error = port->LastError().reason;
    return nullptr;
  }
  port->PurgeReceive();
  return port;
}

Win32Port::Win32Port(void* handle) : handle_(handle) {}

Win32Port::~Win32Port() {
  if (!dead_) {
    LetOutputLeave();
    EscapeCommFunction(H(handle_), CLRDTR);
    EscapeCommFunction(H(handle_), CLRRTS);
  }
  CloseHandle(H(handle_));
}

bool Win32Port::Fail() {
  const DWORD code = GetLastError();
  error_ = PortError{dead_ || MeansGone(code), WindowsErrorText(code)};
  if (error_.lost) dead_ = true;
  return false;
}

bool Win32Port::SetTimeouts(uint32_t readTotalMs) {
  if (readTotalMs == readWaitMs_) return true;
  COMMTIMEOUTS t{};
  if (readTotalMs == 0) {
    // Return at once with what is there.
    t.ReadIntervalTimeout = MAXDWORD;
  } else {
    // Return with the first byte, or after readTotalMs with none.
    t.ReadIntervalTimeout = MAXDWORD;
    t.ReadTotalTimeoutMultiplier = MAXDWORD;
    t.ReadTotalTimeoutConstant = readTotalMs;
  }
  t.WriteTotalTimeoutMultiplier = writeMsPerByte_;
  t.WriteTotalTimeoutConstant = kWriteStallMs;
  if (!SetCommTimeouts(H(handle_), &t)) return Fail();
  readWaitMs_ = readTotalMs;
  return true;
}

bool Win32Port::GetSettings(PortSettings& out) {
  if (dead_) return false;
  DCB dcb{};
  dcb.DCBlength = sizeof dcb;
  if (!GetCommState(H(handle_), &dcb)) return Fail();
  out.BaudRate = dcb.BaudRate;
  out.ByteSize = dcb.ByteSize;
  out.Parity = OurParity(dcb.Parity);
  out.StopBits = OurStopBits(dcb.StopBits);
  out.HardwareFlowControl = dcb.fOutxCtsFlow != 0;
  out.SoftwareFlowControl = dcb.fOutX != 0;
  return true;
}

bool Win32Port::SetSettings(const PortSettings& settings) {
  if (dead_) return false;
  LetOutputLeave();
  DCB dcb{};
  dcb.DCBlength = sizeof dcb;
  if (!GetCommState(H(handle_), &dcb)) return Fail();
  dcb.BaudRate = settings.BaudRate;
  dcb.ByteSize = settings.ByteSize;
  dcb.Parity = WinParity(settings.Parity);
  dcb.fParity = settings.Parity != kNoParity;
  dcb.StopBits = WinStopBits(settings.StopBits);
  if (!SetCommState(H(handle_), &dcb)) return Fail();
  // A write may take its line time and then some.
  const uint32_t rate = std::max<uint32_t>(settings.BaudRate, 1);
  writeMsPerByte_ = (kBitsPerFrame * kMillisPerSecond + rate - 1) / rate;
  readWaitMs_ = UINT32_MAX;
  return SetTimeouts(0);
}

bool Win32Port::SetQueueSizes(uint32_t inBytes, uint32_t outBytes) {
  if (dead_) return false;
  return SetupComm(H(handle_), inBytes, outBytes) ? true : Fail();
}

bool Win32Port::PurgeReceive() {
  if (dead_) return false;
  received_.Clear();
  return PurgeComm(H(handle_), PURGE_RXCLEAR | PURGE_RXABORT) ? true : Fail();
}

bool Win32Port::Fill(uint32_t waitMs) {
  if (!SetTimeouts(waitMs)) return false;
  uint8_t chunk[kReadChunk];
  DWORD want = sizeof chunk;
  if (waitMs > 0) {
    // Only what is there, or one byte after a wait: a larger read would wait
    // for more than one byte.
    COMSTAT stat{};
    DWORD errors = 0;
    if (!ClearCommError(H(handle_), &errors, &stat)) return Fail();
    want = std::clamp<DWORD>(stat.cbInQue, 1, sizeof chunk);
  }
  DWORD got = 0;
  if (!ReadFile(H(handle_), chunk, want, &got, nullptr)) return Fail();
  received_.Add(std::span<const uint8_t>(chunk, got));
  return true;
}

bool Win32Port::QueuedCount(uint32_t& count) {
  count = 0;
  if (dead_) return false;
  if (!Fill(0)) return false;
  count = static_cast<uint32_t>(received_.Size());
  return true;
}

bool Win32Port::Read(std::span<uint8_t> buffer, uint32_t& got) {
  got = 0;
  if (dead_) return false;
  if (received_.Size() < buffer.size() && !Fill(0)) return false;
  got = static_cast<uint32_t>(received_.Take(buffer));
  return true;
}

bool Win32Port::Write(std::span<const uint8_t> bytes) {
  if (dead_) return false;
  size_t put = 0;
  while (put < bytes.size()) {
    DWORD n = 0;
    const DWORD want = static_cast<DWORD>(std::min<size_t>(bytes.size() - put, MAXDWORD));
    if (!WriteFile(H(handle_), bytes.data() + put, want, &n, nullptr)) return Fail();
    if (n == 0) {
      error_ = PortError{false, "the device took no data for " +
                                    std::to_string(kWriteStallMs / kMillisPerSecond) + " s"};
      return false;
    }
    put += n;
  }
  return true;
}

bool Win32Port::SetDtr(bool on) {
  if (dead_) return false;
  return EscapeCommFunction(H(handle_), on ? SETDTR : CLRDTR) ? true : Fail();
}

bool Win32Port::SetRts(bool on) {
  if (dead_) return false;
  return EscapeCommFunction(H(handle_), on ? SETRTS : CLRRTS) ? true : Fail();
}

bool Win32Port::WaitForData(uint32_t moreThan, std::chrono::microseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  if (dead_) {
    // A port that is gone sleeps out the wait, so that callers do not spin.
    SleepUntil(deadline);
    return false;
  }
  for (;;) {
    if (!Fill(0)) break;
    if (received_.Size() > moreThan) return true;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return false;
    if (!Fill(static_cast<uint32_t>(left.count()))) break;
    if (received_.Size() > moreThan) return true;
  }
  SleepUntil(deadline);
  return false;
}

void Win32Port::LetOutputLeave() {
  const auto limit = Clock::now() + kOutputLeaveLimit;
  while (Clock::now() < limit) {
    COMSTAT stat{};
    DWORD errors = 0;
    if (!ClearCommError(H(handle_), &errors, &stat) || stat.cbOutQue == 0) return;
    SleepFor(kOutputPoll);
  }
}

}  // namespace tavo
