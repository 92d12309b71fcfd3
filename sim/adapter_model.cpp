/*
 * Gathers bytes into one packet whose due time and sequence number are fixed by its first byte, so
 * later bytes do not postpone it.
 */
#include "sim/adapter_model.h"

#include <utility>

namespace tavo::sim {

bool AdapterModel::Hold(Micros now, Micros latency, uint64_t seq, uint8_t byte) {
  if (held_.empty()) {
    due_ = now + latency;
    seq_ = seq;
  }
  held_.push_back(byte);
  return held_.size() >= kPacketBytes;
}

std::optional<Micros> AdapterModel::Due() const {
  if (held_.empty()) return std::nullopt;
  return due_;
}

std::vector<uint8_t> AdapterModel::Release() { return std::exchange(held_, {}); }

void AdapterModel::Clear() { held_.clear(); }

}  // namespace tavo::sim
