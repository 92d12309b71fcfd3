// What the desk's wait tests build a port of: a port whose calls all
// succeed at once, and an opener that hands one port out.
#pragma once

#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "platform/comm/comm_port.h"

namespace tavo::testing {

class QuietPort : public CommPort {
 public:
  bool GetSettings(PortSettings&) override { return true; }
  bool SetSettings(const PortSettings&) override { return true; }
  bool SetQueueSizes(uint32_t, uint32_t) override { return true; }
  bool PurgeReceive() override { return true; }
  bool Read(std::span<uint8_t>, uint32_t& got) override {
    got = 0;
    return true;
  }
  bool Write(std::span<const uint8_t>) override { return true; }
  bool SetDtr(bool) override { return true; }
  bool SetRts(bool) override { return true; }
  PortError LastError() const override { return {}; }
};

class HandingOpener : public PortOpener {
 public:
  explicit HandingOpener(std::unique_ptr<CommPort> port) : port_(std::move(port)) {}
  std::unique_ptr<CommPort> Open(std::string_view, std::string&) override {
    return std::move(port_);
  }

 private:
  std::unique_ptr<CommPort> port_;
};

}  // namespace tavo::testing
