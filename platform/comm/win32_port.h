// A serial port of Windows (\\.\COMn: on-board UARTs, USB bridges) driven
// through the Win32 communications calls.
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
  // Takes an open handle (a HANDLE); OpenWin32Port does the rest.
  explicit Win32Port(void* handle);
  // Lets what was written leave the device, then drops DTR and RTS.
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
  PortError LastError() const override { return error_; }

 private:
  bool Fail();
  bool SetTimeouts(uint32_t readTotalMs);
  // Reads into received_: at once (0) or waiting up to `waitMs` for a byte.
  bool Fill(uint32_t waitMs);
  void LetOutputLeave();

  void* handle_;
  bool dead_ = false;
  PortError error_;
  ReceiveQueue received_;
  uint32_t readWaitMs_ = UINT32_MAX;  // the read time-out set now
  uint32_t writeMsPerByte_ = 1;
};

}  // namespace tavo
