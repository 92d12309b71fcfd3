// The bit-rate matching both on-chip boot programs start with: a run of 0x00
// frames one after the other, answered with 0x00 once the board has measured
// enough of them, and again for every 0x00 the host sends before it has seen
// that answer; then the 0x55 that asks for the handshake.
#pragma once

#include <cstdint>
#include <string>

#include "sim/board.h"

namespace tavo::sim {

inline constexpr uint8_t kMatchByte = 0x00;
inline constexpr uint8_t kHandshakeRequest = 0x55;

class BitRateMatching {
 public:
  // True when `byte` is the handshake request after the rate was matched.
  bool HandshakeRequested(Board& board, uint8_t byte) {
    if (!matched_) {
      if (byte != kMatchByte) {
        zeros_ = 0;  // the measurement needs 0x00 frames one after the other
        return false;
      }
      if (++zeros_ < board.Settings().matchCount) return false;
      board.Note("bit rate matched after " + std::to_string(zeros_) + " 0x00 bytes");
      board.Reply(Step::kMatch, kMatchByte);
      matched_ = true;
      return false;
    }
    if (byte == kMatchByte) board.Reply(Step::kMatch, kMatchByte);
    return byte == kHandshakeRequest;
  }

 private:
  bool matched_ = false;
  uint32_t zeros_ = 0;
};

}  // namespace tavo::sim
