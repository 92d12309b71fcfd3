// The one port handle of the process. After a failed opening it holds the
// invalid handle: every call fails without effect until the next successful
// opening, as the writers' error handling assumes (a dead port looks like a
// silent one and the waits end by time-out).
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "platform/comm/comm_port.h"

namespace tavo {

class PortHandle {
 public:
  explicit PortHandle(PortOpener& opener) : opener_(opener) {}

  // Closes whatever is open, then opens `name`. False leaves the handle invalid.
  bool Open(std::string_view name);
  void Close();
  bool IsValid() const { return port_ != nullptr; }
  // The operating system's reason for the last failed opening.
  const std::string& LastError() const { return lastError_; }
  // That reason in a few words, as the opener tells it.
  std::string FailureReason() const { return opener_.FailureReason(name_, lastError_); }
  const std::string& Name() const { return name_; }
  // The open port's last failure; nothing while the handle is invalid.
  PortError PortLastError() const { return port_ ? port_->LastError() : PortError{}; }

  bool GetSettings(PortSettings& out);
  bool SetSettings(const PortSettings& settings);
  bool SetQueueSizes(uint32_t inBytes, uint32_t outBytes);
  bool PurgeReceive();
  bool QueuedCount(uint32_t& count);
  bool Read(std::span<uint8_t> buffer, uint32_t& got);
  bool Write(std::span<const uint8_t> bytes);
  bool SetDtr(bool on);
  bool SetRts(bool on);
  bool WaitForData(uint32_t moreThan, std::chrono::microseconds timeout);
  int EventDescriptor() const { return port_ ? port_->EventDescriptor() : -1; }

  // For pumps that watch the port; nullptr while invalid.
  CommPort* Port() { return port_.get(); }

 private:
  PortOpener& opener_;
  std::unique_ptr<CommPort> port_;
  std::string name_;
  std::string lastError_;
};

}  // namespace tavo
