// A port that remembers whether any of its calls failed: on a network serial
// port that means the connection was closed, which the write itself only
// shows as a time-out.
#pragma once

#include <memory>

#include "platform/comm/comm_port.h"

namespace tavo {

class WatchedPort : public CommPort {
 public:
  WatchedPort(std::unique_ptr<CommPort> inner, bool& failed)
      : inner_(std::move(inner)), failed_(failed) {}

  bool GetSettings(PortSettings& out) override { return Note(inner_->GetSettings(out)); }
  bool SetSettings(const PortSettings& settings) override {
    return Note(inner_->SetSettings(settings));
  }
  bool SetQueueSizes(uint32_t inBytes, uint32_t outBytes) override {
    return Note(inner_->SetQueueSizes(inBytes, outBytes));
  }
  bool PurgeReceive() override { return Note(inner_->PurgeReceive()); }
  bool QueuedCount(uint32_t& count) override { return Note(inner_->QueuedCount(count)); }
  bool Read(std::span<uint8_t> buffer, uint32_t& got) override {
    return Note(inner_->Read(buffer, got));
  }
  bool Write(std::span<const uint8_t> bytes) override { return Note(inner_->Write(bytes)); }
  bool SetDtr(bool on) override { return Note(inner_->SetDtr(on)); }
  bool SetRts(bool on) override { return Note(inner_->SetRts(on)); }
  // False here is a wait that timed out, no failure.
  bool WaitForData(uint32_t moreThan, std::chrono::microseconds timeout) override {
    return inner_->WaitForData(moreThan, timeout);
  }
  InputReadiness Readiness() const override { return inner_->Readiness(); }
  PortError LastError() const override { return inner_->LastError(); }
  std::string Problem() const override { return inner_->Problem(); }
  std::vector<std::string> OpeningNotes() const override { return inner_->OpeningNotes(); }

 private:
  bool Note(bool ok) {
    if (!ok) failed_ = true;
    return ok;
  }

  std::unique_ptr<CommPort> inner_;
  bool& failed_;
};

}  // namespace tavo
