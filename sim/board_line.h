// The board's end of the cable. An adapter (the in-memory line on the virtual
// clock, or the RFC 2217 server on the real clock) reports every host action
// with its time and advances the board; the board hands the bytes that have
// crossed the wire back through the HostLink.
#pragma once

#include <functional>
#include <optional>
#include <span>

#include "platform/comm/comm_port.h"
#include "platform/virtual_clock.h"

namespace tavo::sim {

class BoardLine {
 public:
  virtual ~BoardLine() = default;

  // Opening raises DTR and RTS, as the operating system does.
  virtual void HostOpened(Micros now, const PortSettings& settings) = 0;
  // Closing drops both lines: the board is held in reset.
  virtual void HostClosed(Micros now) = 0;
  virtual void HostDtr(Micros now, bool on) = 0;
  virtual void HostRts(Micros now, bool on) = 0;
  virtual void HostSettings(Micros now, const PortSettings& settings) = 0;
  // Bytes the host's port started sending at `now`, at its current settings.
  virtual void HostWrote(Micros now, std::span<const uint8_t> bytes) = 0;
  // `transmit`: bytes the host sent that are still on the way are dropped.
  virtual void HostPurged(Micros now, bool receive, bool transmit) = 0;

  // Runs everything that is due up to `now`, each at its own time.
  virtual void Advance(Micros now) = 0;
  // When something is next due, so a real-time loop knows how long to sleep.
  virtual std::optional<Micros> NextEvent() const = 0;
};

// Where a board's bytes go once they have crossed the wire.
struct HostLink {
  std::function<void(std::span<const uint8_t>)> deliver;
  // The cable was cut (a fault): the adapter drops the connection if it has one.
  std::function<void()> disconnect;
};

}  // namespace tavo::sim
