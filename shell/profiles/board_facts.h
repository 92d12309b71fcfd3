// What a deliverable's profile states as the facts of its board, and what
// follows from them: the check byte of the device selection from the device
// code, the frequency field and the new-bit-rate frame from the board clock
// and the family's multipliers, the frame and tail lengths from the
// programming unit. A stated value is held against the computed one by a
// static_assert, so that a slip fails the build. A write-kernel board's
// rates are held against what its chip's serial interface makes of its clock.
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

// A family of write-kernel chips: how many times the clock its serial
// interface divides the board clock is.
struct KernelFamily {
  uint32_t boardClockPerPeripheralClock = 0;
};

inline constexpr KernelFamily kH8Kernel{.boardClockPerPeripheralClock = 1};
inline constexpr KernelFamily kShKernel{.boardClockPerPeripheralClock = 4};

// The chip's asynchronous divisor: 32 clocks a bit of the peripheral clock
// divided by 4 to the n (n 0 to 3), and a divisor N + 1 of 1 to 256.
inline constexpr uint64_t kSciClocksPerBit = 32;
inline constexpr uint32_t kSciClockSelects = 4;
inline constexpr uint64_t kSciLargestDivisor = 256;
// The host's port runs at the nominal rate, so the chip's whole error falls
// within a frame. A receiver sampling 16 times a bit at the bit's middle
// reads a 10-bit frame while the two rates differ by less than
// (0.5 - 1/32) / 9.5 = 4.9 %; 4 % leaves the host's own error room.
inline constexpr uint64_t kMaxKernelRateErrorPpm = 40'000;

// The rate the chip makes nearest to `bitRate`, off by how many parts a
// million; the smallest clock select whose rounded divisor fits.
consteval uint64_t KernelRateErrorPpm(const KernelFamily& family, uint32_t boardClockHz,
                                      uint32_t bitRate) {
  if (bitRate == 0 || family.boardClockPerPeripheralClock == 0) {
    throw "a write-kernel rate and the family's clock ratio are never 0";
  }
  const uint64_t clock = boardClockHz / family.boardClockPerPeripheralClock;
  for (uint32_t n = 0; n < kSciClockSelects; ++n) {
    const uint64_t perDivisor = (kSciClocksPerBit << (2 * n)) * bitRate;
    const uint64_t divisor = (clock + perDivisor / 2) / perDivisor;
    if (divisor < 1 || divisor > kSciLargestDivisor) continue;
    const uint64_t made = perDivisor * divisor;  // the clock that would give bitRate exactly
    const uint64_t off = clock > made ? clock - made : made - clock;
    return off * 1'000'000 / made;
  }
  throw "no divisor of the chip's serial interface gives this rate at this board clock";
}

// Not a constant expression (so the build fails) for a rate the chip misses.
consteval void CheckKernelRate(const KernelFamily& family, uint32_t boardClockHz,
                               uint32_t bitRate) {
  if (KernelRateErrorPpm(family, boardClockHz, bitRate) > kMaxKernelRateErrorPpm) {
    throw "the chip cannot make this rate from the board clock within 4 %";
  }
}

static_assert(KernelRateErrorPpm(kH8Kernel, 25'000'000, 115200) == 31'187);  // 111607 bit/s
static_assert(KernelRateErrorPpm(kH8Kernel, 20'000'000, 115200) == 85'069);  // 125000 bit/s

}  // namespace tavo::profiles
