// What a deliverable's profile states as the facts of its board, and what
// follows from them: the check byte of the device selection from the device
// code, the frequency field and the new-bit-rate frame from the board clock
// and the family's multipliers, the frame and tail lengths from the
// programming unit. A stated value is held against the computed one by a
// static_assert, so that a slip fails the build.
#pragma once

#include <array>
#include <cstdint>

#include "bootproto/bit_rate.h"
#include "bootproto/boot_profile.h"

namespace tavo::profiles {

// A family of boot-program chips: the multiplier bytes its boards send in
// the new-bit-rate frame, and how many times the input clock (the frequency
// field) the board clock is.
struct BootFamily {
  std::array<uint8_t, boot::kMultiplierCount> multipliers{};
  uint32_t boardClockPerInputClock = 0;
};

inline constexpr BootFamily kH8sxBoot{.multipliers = {0x04, 0x02}, .boardClockPerInputClock = 4};
inline constexpr BootFamily kShBoot{.multipliers = {0x04, 0x04}, .boardClockPerInputClock = 16};

using DeviceCode = std::array<uint8_t, boot::kDeviceCodeLength>;

// The byte that makes the sum of a frame 0 modulo 256.
template <size_t N>
constexpr uint8_t CheckByte(const std::array<uint8_t, N>& bytes) {
  uint32_t sum = 0;
  for (const uint8_t b : bytes) sum += b;
  return static_cast<uint8_t>(0x100 - (sum & 0xFF));
}

// The check byte of the device selection, 0x10 0x04 and the four code bytes.
constexpr uint8_t DeviceSelectionCheckByte(const DeviceCode& code) {
  return CheckByte(std::array<uint8_t, 2 + boot::kDeviceCodeLength>{
      boot::kCmdDeviceSelect, boot::kDeviceCodeLength, code[0], code[1], code[2], code[3]});
}

// The board's input clock in units of 10 kHz. Not a constant expression
// (so the build fails) for a clock the family cannot divide into whole units.
consteval uint16_t FrequencyField(const BootFamily& family, uint32_t boardClockHz) {
  const uint32_t unit = family.boardClockPerInputClock * boot::kFrequencyUnitHz;
  if (boardClockHz % unit != 0 || boardClockHz / unit > 0xFFFF) {
    throw "the board clock is no whole number of 10 kHz units of the family's input clock";
  }
  return static_cast<uint16_t>(boardClockHz / unit);
}

inline constexpr size_t kNewBitRateFrameLength = 2 + boot::kNewBitRateLength + boot::kCheckLength;

// The new-bit-rate frame for `bitRate`: what the desktop program sends.
consteval std::array<uint8_t, kNewBitRateFrameLength> NewBitRateFrameOf(const BootFamily& family,
                                                                        uint32_t boardClockHz,
                                                                        uint32_t bitRate) {
  const uint32_t rate = bitRate / boot::kBitRateUnit;
  const uint16_t frequency = FrequencyField(family, boardClockHz);
  std::array<uint8_t, kNewBitRateFrameLength> frame{boot::kCmdNewBitRate,
                                                    boot::kNewBitRateLength,
                                                    static_cast<uint8_t>(rate >> 8),
                                                    static_cast<uint8_t>(rate & 0xFF),
                                                    static_cast<uint8_t>(frequency >> 8),
                                                    static_cast<uint8_t>(frequency & 0xFF),
                                                    boot::kMultiplierCount,
                                                    family.multipliers[0],
                                                    family.multipliers[1],
                                                    0};
  uint32_t sum = 0;
  for (size_t i = 0; i + 1 < frame.size(); ++i) sum += frame[i];
  frame.back() = static_cast<uint8_t>(0x100 - (sum & 0xFF));
  return frame;
}

// A programming frame: 0x50, the address, one unit of data, the check byte.
constexpr uint32_t ProgramFrameLength(uint32_t programmingUnit) {
  return boot::kProgramHeaderLength + programmingUnit + boot::kCheckLength;
}

}  // namespace tavo::profiles
