// A port that writes every byte sent and received, every line and rate change
// with its time to a stream: for people whose board does not answer.
#pragma once

#include <memory>
#include <ostream>

#include "platform/comm/comm_port.h"
#include "platform/virtual_clock.h"

namespace tavo {

class TracingOpener : public PortOpener {
 public:
  TracingOpener(PortOpener& inner, std::ostream& out, const Clock& clock)
      : inner_(inner), out_(out), clock_(clock), start_(clock.Now()) {}
  std::unique_ptr<CommPort> Open(std::string_view name, std::string& error) override;
  std::string FailureReason(std::string_view name, const std::string& error) const override {
    return inner_.FailureReason(name, error);
  }

 private:
  PortOpener& inner_;
  std::ostream& out_;
  const Clock& clock_;
  Micros start_;
};

}  // namespace tavo
