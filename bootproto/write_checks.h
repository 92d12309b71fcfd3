// What a write of a boot-program chip checks beyond the acknowledged frames,
// and what it found. Asked for on tavo's command line; the desktop programs
// leave both off, and then nothing of it goes on the wire.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "bootproto/check_frames.h"

namespace tavo {

enum class VerifyMode : uint8_t {
  kNone,
  kSum,   // the chip's user-area sum against the writer's own
  kRead,  // the sum, then every programmed byte read back
};

// "sum", "read"; "" for none.
std::string_view VerifyModeName(VerifyMode mode);

struct WriteChecks {
  VerifyMode verify = VerifyMode::kNone;
  bool skipBlank = false;  // units that are all 0xFF are not sent
  // A frame refused by its error byte alone is waited on, within the frame's
  // time-out, for the chip's code, so that the refusal can be named; off, the
  // write stops at the error byte as the desktop programs do.
  bool nameRefusals = false;
};

struct CheckResult {
  // The check that passed; kNone when none was asked or it did not pass.
  VerifyMode verified = VerifyMode::kNone;
  uint32_t unitsSent = 0;
  uint32_t unitsSkipped = 0;
  // The chip's user area, from the inquiry before the erase.
  std::vector<UserArea> areas;
  // When the board answered as another chip: the check byte its device code
  // gives the selection frame (what the profiles know a chip by).
  std::optional<uint8_t> answeredDeviceCheck;
};

// The offsets of the units a write sends of an image of `length` bytes in
// `unit`-byte units, ascending; with `skipBlank` those that are all 0xFF are
// left out (the erase has left 0xFF there). `storage` holds whole units.
std::vector<uint32_t> UnitsToSend(std::span<const uint8_t> storage, uint32_t length, uint32_t unit,
                                  bool skipBlank);

}  // namespace tavo
