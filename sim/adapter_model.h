// A USB serial bridge between the board's UART and the host. The bridge
// holds what the board sends and hands it to the host in packets: at once
// when a packet's worth of data is waiting, else when its latency timer,
// started by the first byte held, runs out. Each answer of the board thus
// reaches the host up to the timer's length late, as it does on a desk.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "platform/virtual_clock.h"

namespace tavo::sim {

class AdapterModel {
 public:
  // Data bytes of one packet toward the host (two more carry the modem status).
  static constexpr size_t kPacketBytes = 62;

  // A byte from the board's UART at `now`, held under a timer of `latency`
  // that the first byte of a packet starts; `seq` orders that timer among
  // events of the same instant. True when the packet is full and must go now
  // (Release).
  bool Hold(Micros now, Micros latency, uint64_t seq, uint8_t byte);
  // When the held bytes are due; nullopt when nothing is held.
  std::optional<Micros> Due() const;
  uint64_t DueSeq() const { return seq_; }
  // The held bytes, in order; the bridge is empty afterwards.
  std::vector<uint8_t> Release();
  // Drops what is held (the host closed the port, the cable is cut).
  void Clear();
  size_t Held() const { return held_.size(); }

 private:
  std::vector<uint8_t> held_;
  Micros due_{0};
  uint64_t seq_ = 0;
};

}  // namespace tavo::sim
