/*
 * Forwards calls to the open CommPort, or fails them when there is none. Whether port_ is null is
 * all that tells a valid handle from an invalid one; a call that fails on an open port does not
 * change that, and the port stays until Close or the next Open.
 */
#include "platform/comm/port_handle.h"

#include "platform/precise_sleep.h"

namespace tavo {

bool PortHandle::Open(std::string_view name) {
  // The old port must go first: an exclusive device would refuse a second opening under the same
  // name.
  Close();
  name_ = std::string(name);
  lastError_.clear();
  port_ = opener_.Open(name, lastError_);
  // Gives a failed opening a reason even when the opener left none.
  if (!port_ && lastError_.empty()) lastError_ = "cannot open " + name_;
  return port_ != nullptr;
}

void PortHandle::Close() { port_.reset(); }

bool PortHandle::GetSettings(PortSettings& out) { return port_ && port_->GetSettings(out); }
bool PortHandle::SetSettings(const PortSettings& s) { return port_ && port_->SetSettings(s); }
bool PortHandle::SetQueueSizes(uint32_t in, uint32_t out) {
  return port_ && port_->SetQueueSizes(in, out);
}
bool PortHandle::PurgeReceive() { return port_ && port_->PurgeReceive(); }

bool PortHandle::QueuedCount(uint32_t& count) {
  count = 0;
  return port_ && port_->QueuedCount(count);
}

bool PortHandle::Read(std::span<uint8_t> buffer, uint32_t& got) {
  got = 0;
  return port_ && port_->Read(buffer, got);
}

bool PortHandle::Write(std::span<const uint8_t> bytes) { return port_ && port_->Write(bytes); }
bool PortHandle::SetDtr(bool on) { return port_ && port_->SetDtr(on); }
bool PortHandle::SetRts(bool on) { return port_ && port_->SetRts(on); }

bool PortHandle::WaitForData(uint32_t moreThan, std::chrono::microseconds timeout) {
  if (port_) return port_->WaitForData(moreThan, timeout);
  // Nothing will ever arrive on the invalid handle; sleep out the wait.
  SleepFor(timeout);
  return false;
}

}  // namespace tavo
