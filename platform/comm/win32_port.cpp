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

// The received-character wait: EV_RXCHAR alone.
constexpr DWORD kInputEvents = EV_RXCHAR;

// How long a read of bytes already in the device may take to end.
constexpr DWORD kQueuedReadLimitMs = 100;

// Waits for the overlapped read or write on `o` that `started` returned, at
// most `limitMs`: it ends as the synchronous call did, at the device's
// time-outs with what went through and success. Not every driver applies
// the time-outs to an overlapped transfer, so the limit cancels it (that one
// alone, not the wait for input). GetLastError tells a failure.
bool Finish(HANDLE h, OVERLAPPED& o, BOOL started, DWORD limitMs, uint32_t& done) {
  done = 0;
  if (!started && GetLastError() != ERROR_IO_PENDING) return false;
  if (WaitForSingleObject(o.hEvent, limitMs) != WAIT_OBJECT_0) CancelIoEx(h, &o);
  DWORD n = 0;
  if (!GetOverlappedResult(h, &o, &n, TRUE) && GetLastError() != ERROR_OPERATION_ABORTED) {
    return false;
  }
  done = n;
  return true;
}

}  // namespace

struct Win32Port::Io {
  OVERLAPPED transfer{};  // the read or write under way (one at a time)
  OVERLAPPED input{};     // the pending received-character wait
  DWORD inputMask = 0;    // what the wait writes on completion
  bool inputPending = false;
  // Cleared for good when the device ends the wait without a character (a
  // driver that cannot watch them): the port is then asked in slices.
  bool inputWatched = true;
};

std::unique_ptr<CommPort> OpenWin32Port(const std::string& path, std::string& error) {
  // No sharing: a second opening fails with ERROR_ACCESS_DENIED, as the
  // writers expect of a port another program holds.
  // Overlapped, so that the received-character wait can stay pending while
  // the port reads and writes; each read and write is still waited for.
  HANDLE h = CreateFileW(WideFromUtf8(path).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                         OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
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
  HANDLE ioEvent = nullptr;
  HANDLE inputEvent = nullptr;
  if (!SetCommState(h, &dcb) || !SetCommMask(h, kInputEvents) ||
      (ioEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr)) == nullptr ||
      (inputEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr)) == nullptr) {
    error = WindowsErrorText(GetLastError());
    if (ioEvent != nullptr) CloseHandle(ioEvent);
    CloseHandle(h);
    return nullptr;
  }
  auto port = std::make_unique<Win32Port>(h, ioEvent, inputEvent);
  PortSettings settings;
  if (!port->GetSettings(settings) || !port->SetSettings(settings)) {
    error = port->LastError().reason;
    return nullptr;
  }
  port->PurgeReceive();
  return port;
}

Win32Port::Win32Port(void* handle, void* ioEvent, void* inputEvent)
    : handle_(handle), io_(std::make_unique<Io>()) {
  io_->transfer.hEvent = H(ioEvent);
  io_->input.hEvent = H(inputEvent);
}

Win32Port::~Win32Port() {
  if (!dead_) {
    LetOutputLeave();
    EscapeCommFunction(H(handle_), CLRDTR);
    EscapeCommFunction(H(handle_), CLRRTS);
  }
  if (io_->inputPending) {
    // A cleared mask ends the pending wait; its record must outlive it.
    DWORD unused = 0;
    if (!SetCommMask(H(handle_), 0)) CancelIoEx(H(handle_), &io_->input);
    GetOverlappedResult(H(handle_), &io_->input, &unused, TRUE);
  }
  CloseHandle(H(handle_));
  CloseHandle(io_->transfer.hEvent);
  CloseHandle(io_->input.hEvent);
}

InputReadiness Win32Port::Readiness() const {
  return io_->inputWatched ? InputReadiness::Event(io_->input.hEvent) : InputReadiness{};
}

void Win32Port::WatchInput() {
  Io& io = *io_;
  if (!io.inputWatched) return;
  DWORD unused = 0;
  bool kept = true;
  if (io.inputPending) {
    const bool ended = GetOverlappedResult(H(handle_), &io.input, &unused, FALSE) != 0;
    if (ended || GetLastError() != ERROR_IO_INCOMPLETE) {
      io.inputPending = false;
      kept = ended && (io.inputMask & kInputEvents) != 0;
    }
  }
  ResetEvent(io.input.hEvent);
  if (kept && !io.inputPending) {
    io.inputMask = 0;
    if (WaitCommEvent(H(handle_), &io.inputMask, &io.input)) {
      kept = (io.inputMask & kInputEvents) != 0;
      SetEvent(io.input.hEvent);
    } else {
      kept = GetLastError() == ERROR_IO_PENDING;
      io.inputPending = kept;
    }
  }
  if (!kept) {
    // A wait the device ends without a character, fails or refuses: it cannot be
    // kept, and the port is asked in slices from now on. The event stays set
    // so that a watcher wakes and asks for the readiness again.
    io.inputWatched = false;
    SetEvent(io.input.hEvent);
    return;
  }
  // Characters that came between the read and the wait's start.
  COMSTAT stat{};
  DWORD errors = 0;
  if (!ClearCommError(H(handle_), &errors, &stat) || stat.cbInQue > 0) {
    SetEvent(io.input.hEvent);
  }
}

bool Win32Port::Fail() {
  // Read before anything else, since another system call could overwrite the code. The result is
  // false in every case, so that callers can return Fail() directly.
  const DWORD code = GetLastError();
  error_ = PortError{dead_ || MeansGone(code), WindowsErrorText(code)};
  if (error_.lost) dead_ = true;
  return false;
}

bool Win32Port::SetTimeouts(uint32_t readTotalMs) {
  // Saves a driver call when the wait is unchanged. readWaitMs_ is updated only after success, so
  // a failed change is tried again next time.
  if (readTotalMs == readWaitMs_) return true;
  COMMTIMEOUTS t{};
  if (readTotalMs == 0) {
    // Return at once with what is there.
    t.ReadIntervalTimeout = MAXDWORD;
  } else {
    // Return with the first byte, or after readTotalMs with none.
    t.ReadIntervalTimeout = MAXDWORD;
    // The driver gives this meaning only to both MAXDWORD values together with a constant above 0
    // and below MAXDWORD, hence the separate branch for 0.
    t.ReadTotalTimeoutMultiplier = MAXDWORD;
    t.ReadTotalTimeoutConstant = readTotalMs;
  }
  // The limit for one write is bytes times this value plus the stall time: 100 bytes at 2 ms each
  // may take 10,200 ms.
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
  // Must come before the change: bytes still in the driver would otherwise go out at the new rate.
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
  // Rounded up: 9600 bit/s gives 19,599 / 9600 = 2 ms, 115,200 gives 1. Rounding down would give 0
  // for every rate above 10,000 and allow no line time at all.
  writeMsPerByte_ = (kBitsPerFrame * kMillisPerSecond + rate - 1) / rate;
  // Forgets the time-out set before, so that SetTimeouts does not return early and the new write
  // time reaches the driver.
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
  if (!PurgeComm(H(handle_), PURGE_RXCLEAR | PURGE_RXABORT)) return Fail();
  WatchInput();
  return true;
}

bool Win32Port::Fill(uint32_t waitMs) {
  if (!SetTimeouts(waitMs)) return false;
  uint8_t chunk[kReadChunk];
  // Only what is there, or one byte after a wait: a larger read would wait
  // for more than one byte. With nothing there and no wait, no read: not
  // every driver ends an overlapped read at once by the time-outs alone.
  COMSTAT stat{};
  DWORD errors = 0;
  if (!ClearCommError(H(handle_), &errors, &stat)) return Fail();
  const DWORD want = std::clamp<DWORD>(stat.cbInQue, waitMs > 0 ? 1 : 0, sizeof chunk);
  if (want > 0) {
    uint32_t got = 0;
    OVERLAPPED& o = io_->transfer;
    const DWORD limit = waitMs > 0 ? waitMs : kQueuedReadLimitMs;
    if (!Finish(H(handle_), o, ReadFile(H(handle_), chunk, want, nullptr, &o), limit, got)) {
      return Fail();
    }
    received_.Add(std::span<const uint8_t>(chunk, got));
  }
  WatchInput();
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
    uint32_t n = 0;
    const auto want = static_cast<DWORD>(std::min<size_t>(bytes.size() - put, MAXDWORD));
    OVERLAPPED& o = io_->transfer;
    // The write time-outs set on the device, as the limit.
    const uint64_t limit = uint64_t{writeMsPerByte_} * want + kWriteStallMs;
    const auto limitMs = static_cast<DWORD>(std::min<uint64_t>(limit, INFINITE - 1));
    if (!Finish(H(handle_), o, WriteFile(H(handle_), bytes.data() + put, want, nullptr, &o),
                limitMs, n)) {
      return Fail();
    }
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
    // A failed query ends the wait without going through Fail, so error_ and dead_ stay as they
    // were.
    if (!ClearCommError(H(handle_), &errors, &stat) || stat.cbOutQue == 0) return;
    SleepFor(kOutputPoll);
  }
}

}  // namespace tavo
