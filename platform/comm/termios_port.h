// A serial device of this machine (/dev/tty*: USB adapters, on-board UARTs,
// ptys) driven through termios.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/comm/comm_port.h"
#include "platform/comm/receive_queue.h"

namespace tavo {

// Opens `path` for exclusive use (a second opening fails while this one is
// open, for root too), in raw mode without flow control, asks for low
// latency (platform/comm/low_latency.h; through the sysfs tree at `sysRoot`),
// and raises DTR and RTS. nullptr on failure, with the system's reason and a
// hint in `error`.
std::unique_ptr<CommPort> OpenTermiosPort(const std::string& path, std::string& error,
                                          const std::string& sysRoot = "/sys");

class TermiosPort : public CommPort {
 public:
  // Takes an open, locked, raw descriptor; OpenTermiosPort does the rest.
  explicit TermiosPort(int fd);
  // Lets what was written leave the device, then drops DTR and RTS and gives
  // up the exclusive use.
  ~TermiosPort() override;
  TermiosPort(const TermiosPort&) = delete;
  TermiosPort& operator=(const TermiosPort&) = delete;

  bool GetSettings(PortSettings& out) override;
  // Waits (bounded) until the bytes already written have left the device, so
  // that a new rate does not garble them.
  bool SetSettings(const PortSettings& settings) override;
  bool SetQueueSizes(uint32_t inBytes, uint32_t outBytes) override;
  bool PurgeReceive() override;
  bool QueuedCount(uint32_t& count) override;
  bool Read(std::span<uint8_t> buffer, uint32_t& got) override;
  // Returns once the driver has taken every byte; false when it takes none
  // for a while (a stalled line or a peer that does not read) or is gone.
  bool Write(std::span<const uint8_t> bytes) override;
  // False on devices without modem lines (ptys).
  bool SetDtr(bool on) override;
  bool SetRts(bool on) override;
  bool WaitForData(uint32_t moreThan, std::chrono::microseconds timeout) override;
  // The device descriptor. Received bytes are moved out of the kernel into
  // the port's own queue by QueuedCount, Read and WaitForData, so it is
  // readable only while the kernel holds input that none of them has taken
  // yet. Once the device has vanished it stays readable (hang-up) and every
  // call fails.
  InputReadiness Readiness() const override { return InputReadiness::Descriptor(fd_); }
  std::vector<std::string> OpeningNotes() const override { return notes_; }
  void SetOpeningNotes(std::vector<std::string> notes) { notes_ = std::move(notes); }
  PortError LastError() const override { return error_; }

  // How often WaitForData went to sleep in the kernel: a wait that sleeps
  // until new input or its deadline goes once per arrival, a spinning one
  // far more often.
  uint64_t WaitSleeps() const { return waitSleeps_; }

 private:
  // Moves what the kernel holds into received_. False when the device is gone.
  bool Drain();
  // False, keeping errno's text, and the port dead when `err` says the
  // device vanished.
  bool Fail(int err);
  // The device is gone: every later call fails.
  void MarkDead(const std::string& reason);
  // Bounded wait for the driver's output queue to empty, then for the
  // transmitter; gives up when the queue stops shrinking.
  void LetOutputLeave();
  // A dead port sleeps out its waits, so that callers polling it do not spin.
  void SleepFor(std::chrono::microseconds duration);

  int fd_ = -1;
  bool dead_ = false;
  PortError error_;
  ReceiveQueue received_;
  uint64_t waitSleeps_ = 0;
  std::vector<std::string> notes_;
};

}  // namespace tavo
