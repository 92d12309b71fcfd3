// A serial port of Windows (\\.\COMn: on-board UARTs, USB bridges) driven
// through the Win32 communications calls. The device is opened for
// overlapped I/O so that a wait for received characters can stay pending
// beside the reads and writes: its event is the port's Readiness().
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "platform/comm/comm_port.h"
#include "platform/comm/receive_queue.h"

namespace tavo {

// Opens `path` ("\\.\COM3") for exclusive use, 8N1 without flow control, and
// raises DTR and RTS. nullptr on failure, with the system's reason in `error`.
std::unique_ptr<CommPort> OpenWin32Port(const std::string& path, std::string& error);

class Win32Port : public CommPort {
 public:
  // Takes a handle opened for overlapped I/O and two manual-reset events (all
  // HANDLEs): one for the reads and writes, one for the wait for input.
  // OpenWin32Port does the rest.
  Win32Port(void* handle, void* ioEvent, void* inputEvent);
  // Lets what was written leave the device, ends the wait for input, then
  // drops DTR and RTS.
  ~Win32Port() override;
  Win32Port(const Win32Port&) = delete;
  Win32Port& operator=(const Win32Port&) = delete;

  bool GetSettings(PortSettings& out) override;
  // Waits (bounded) until the bytes already written have left the device.
  bool SetSettings(const PortSettings& settings) override;
  bool SetQueueSizes(uint32_t inBytes, uint32_t outBytes) override;
  bool PurgeReceive() override;
  bool QueuedCount(uint32_t& count) override;
  bool Read(std::span<uint8_t> buffer, uint32_t& got) override;
  bool Write(std::span<const uint8_t> bytes) override;
  bool SetDtr(bool on) override;
  bool SetRts(bool on) override;
  // Sleeps in the driver (a read with a time-out) until input arrives; what
  // it reads goes to the port's own queue.
  bool WaitForData(uint32_t moreThan, std::chrono::microseconds timeout) override;
  // Set when a character arrives after the last read of the device (a
  // received-character wait kept pending), and while characters the port
  // has not yet fetched wait in the device. None once the device has ended
  // that wait without a character: the port is then to be asked in slices.
  InputReadiness Readiness() const override;
  PortError LastError() const override { return error_; }

 private:
  bool Fail();
  bool SetTimeouts(uint32_t readTotalMs);
  // Reads into received_: at once (0) or waiting up to `waitMs` for a byte.
  bool Fill(uint32_t waitMs);
  void LetOutputLeave();
  // After a read: keeps a wait for the next received character pending, its
  // event cleared, and set again at once when characters are already there.
  void WatchInput();

  struct Io;  // the OVERLAPPED records, which must outlive their operations
  void* handle_;
  std::unique_ptr<Io> io_;
  bool dead_ = false;
  PortError error_;
  ReceiveQueue received_;
  uint32_t readWaitMs_ = UINT32_MAX;  // the read time-out set now
  uint32_t writeMsPerByte_ = 1;
};

}  // namespace tavo
