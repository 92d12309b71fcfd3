// The bytes a port backend has received and the writer has not yet read.
// Bounded: what arrives beyond the limit is dropped, as a driver's full
// input queue does.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <span>

namespace tavo {

class ReceiveQueue {
 public:
  static constexpr size_t kLimit = size_t{1} << 20;

  size_t Size() const { return bytes_.size(); }
  void Clear() { bytes_.clear(); }
  // Keeps what fits below the limit of `data`, from its start.
  void Add(std::span<const uint8_t> data) {
    const size_t n = std::min(kLimit - bytes_.size(), data.size());
    bytes_.insert(bytes_.end(), data.begin(), data.begin() + static_cast<std::ptrdiff_t>(n));
  }
  // Moves the oldest bytes into `buffer`; how many.
  size_t Take(std::span<uint8_t> buffer) {
    const size_t n = std::min(buffer.size(), bytes_.size());
    const auto end = bytes_.begin() + static_cast<std::ptrdiff_t>(n);
    std::copy(bytes_.begin(), end, buffer.begin());
    bytes_.erase(bytes_.begin(), end);
    return n;
  }
  // The bytes held, oldest first, without taking them.
  const std::deque<uint8_t>& Held() const { return bytes_; }

 private:
  std::deque<uint8_t> bytes_;
};

}  // namespace tavo
