// The serial port as the writers see it: one open device, about ten calls.
// Backends (termios, RFC 2217, in-memory) each live in their own file.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tavo {

// Parity and stop-bit codes follow the values the writers have always stored.
inline constexpr uint8_t kNoParity = 0;
inline constexpr uint8_t kOddParity = 1;
inline constexpr uint8_t kEvenParity = 2;
inline constexpr uint8_t kMarkParity = 3;
inline constexpr uint8_t kSpaceParity = 4;
inline constexpr uint8_t kOneStopBit = 0;
inline constexpr uint8_t kOne5StopBits = 1;
inline constexpr uint8_t kTwoStopBits = 2;

// The settings record. The writers change the first four fields and keep the
// rest as the port reported them.
struct PortSettings {
  uint32_t BaudRate = 0;
  uint8_t ByteSize = 8;
  uint8_t Parity = kNoParity;
  uint8_t StopBits = kOneStopBit;
  // Kept as found: the handshake modes the device had.
  bool HardwareFlowControl = false;
  bool SoftwareFlowControl = false;

  friend bool operator==(const PortSettings&, const PortSettings&) = default;
};

// The last failure a port saw. `lost` means for good: the device was
// unplugged or the network connection ended, and every later call fails.
struct PortError {
  bool lost = false;
  std::string reason;  // the system's words, or the backend's; empty when none

  friend bool operator==(const PortError&, const PortError&) = default;
};

struct InputReadiness {
  enum class Kind : uint8_t { kNone, kDescriptor, kEventHandle };
  Kind kind = Kind::kNone;
  intptr_t handle = -1;  // the descriptor, or the event's HANDLE

  static InputReadiness Descriptor(int fd) {
    return fd < 0 ? InputReadiness{} : InputReadiness{Kind::kDescriptor, fd};
  }
  static InputReadiness Event(void* handle) {
    return handle == nullptr
               ? InputReadiness{}
               : InputReadiness{Kind::kEventHandle, reinterpret_cast<intptr_t>(handle)};
  }
};

class CommPort {
 public:
  virtual ~CommPort() = default;  // closing drops DTR and RTS

  virtual bool GetSettings(PortSettings& out) = 0;
  virtual bool SetSettings(const PortSettings& settings) = 0;
  virtual bool SetQueueSizes(uint32_t inBytes, uint32_t outBytes) = 0;
  // Drops received bytes not yet read, wherever they are buffered.
  virtual bool PurgeReceive() = 0;
  // Received bytes waiting to be read.
  virtual bool QueuedCount(uint32_t& count) = 0;
  // Reads at most buffer.size() queued bytes; never blocks.
  virtual bool Read(std::span<uint8_t> buffer, uint32_t& got) = 0;
  // Returns when the whole frame has been handed to the device.
  virtual bool Write(std::span<const uint8_t> bytes) = 0;
  virtual bool SetDtr(bool on) = 0;
  virtual bool SetRts(bool on) = 0;

  // Readiness, so that a real pump can sleep instead of polling: blocks until
  // more than `moreThan` bytes are queued or `timeout` has passed. Bytes that
  // are queued but not yet enough must not end the wait early. Returns true
  // when the count was reached.
  virtual bool WaitForData(uint32_t moreThan, std::chrono::microseconds timeout) = 0;
  // What an event loop's notifier can watch to learn that input may have
  // arrived: a descriptor that turns readable (POSIX systems) or an event
  // object that is signalled (Windows); none when the backend has neither.
  // After QueuedCount or WaitForData it fires again only for new input.
  virtual InputReadiness Readiness() const { return {}; }
  // The descriptor of Readiness(), or -1 when it is none.
  int EventDescriptor() const {
    const InputReadiness r = Readiness();
    return r.kind == InputReadiness::Kind::kDescriptor ? static_cast<int>(r.handle) : -1;
  }
  // What the opening did beyond the ordinary, one line each, for a trace
  // (a local device's low-latency requests and their outcome).
  virtual std::vector<std::string> OpeningNotes() const { return {}; }
  // What the last failed call ran into; kept until a later failure replaces it.
  virtual PortError LastError() const = 0;
  // What went wrong on the line that the calls' results alone do not tell,
  // for the writer to report after a failed write; empty when nothing did.
  virtual std::string Problem() const { return {}; }
};

// Opens ports by name. The port map, the backends and the test registry are
// behind this.
class PortOpener {
 public:
  virtual ~PortOpener() = default;
  // nullptr on failure, with the reason in `error`.
  virtual std::unique_ptr<CommPort> Open(std::string_view name, std::string& error) = 0;
  // Why `name` did not open, in a few words, from the `error` Open gave.
  virtual std::string FailureReason(std::string_view /*name*/, const std::string& error) const {
    return error;
  }
};

}  // namespace tavo
