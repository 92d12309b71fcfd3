// The wire between host and board: 8N1 frames of 10 bit times, and what a
// UART makes of a frame sent at a rate or format it does not listen at.
#pragma once

#include <cstdint>

#include "platform/comm/comm_port.h"
#include "platform/virtual_clock.h"

namespace tavo::sim {

inline constexpr uint32_t kBitsPerFrame = 10;  // start bit, 8 data bits, stop bit

// Time one frame takes on the wire at `rate` bit/s. A rate of 0 (a port
// nobody has set up) is taken as the slowest rate a UART offers; a frame takes
// at least a microsecond, whatever rate a client asks for.
Micros FrameTime(uint32_t rate);

// Whether the host's port sends and receives the board's frame format.
bool IsEightNoneOne(const PortSettings& settings);

// One side of the wire: its rate and whether it frames 8N1.
struct UartSetup {
  uint32_t rate = 0;
  bool eightNoneOne = true;
};

// A receiver samples each bit in its middle, in steps of 1/16 bit, from the
// start bit's edge: the stop bit's middle, 9.5 bits on, may drift by half a
// bit less one step before the frame reads wrong.
inline constexpr double kUartTolerance = (0.5 - 1.0 / 16) / 9.5;  // about 4.6 %

// Whether two rates are close enough for 8N1 frames to read right.
bool WithinUartTolerance(uint32_t a, uint32_t b);

// What `receiver` reads for `byte` sent by `sender`. Rates within the UART
// tolerance and 8N1 on both sides read the byte; otherwise the sampling lands on the wrong bits
// and the byte reads as another one, the same every time for the same pair
// of setups (and another one for the reverse direction).
uint8_t Received(uint8_t byte, UartSetup sender, UartSetup receiver);

}  // namespace tavo::sim
