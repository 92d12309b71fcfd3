// The exchanges of a verified write: the user-area inquiry before the erase,
// and after the end frame the chip's sum check and the memory reads. Each
// shows its own status lines and, when it ends the write, sets the outcome.
#pragma once

#include <cstdint>
#include <span>

#include "bootproto/inquiry_write.h"

namespace tavo {

// The chip's user area, asked at the programming rate before the erase. A
// size other than the profile's is said and the chip's is used from then on
// (write.flashSize). False: the write ends here, nothing erased.
bool InquireUserArea(InquiryWrite& write);

// After the end frame was acknowledged: the sum check against the writer's
// own total over the user area, then with VerifyMode::kRead a read of every
// programmed byte. `storage` holds the image; `offsets` are the units sent.
// True when every check asked for passed.
bool VerifyWrite(InquiryWrite& write, std::span<const uint8_t> storage,
                 std::span<const uint32_t> offsets);

}  // namespace tavo
