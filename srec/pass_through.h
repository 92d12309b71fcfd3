// The load button's stream: an S-record file sent as text to a loader that
// already runs on the board, with the header dropped and line ends as CR LF.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string_view>
#include <vector>

#include "srec/srec_profile.h"

namespace tavo {

// One send unit, at most this many bytes, goes out in one port write.
inline constexpr size_t kPassThroughMaxGroup = 3;

using SendGroup = std::function<void(std::span<const uint8_t>)>;

// Streams `text` (the whole file; a byte-order mark at its start is not
// sent): every step hands one send unit to `sendGroup` and then calls
// `pumpOnce`. The stream ends after the byte 0xFF that the end of the text
// reads as, or, where `passThroughStopsAtS7`, after "S", "7", CR of an S7
// record.
// A stream that stops before its end: `now` is asked after every step (the
// window was closed), `atLineEnd` after every line end sent (a reset was
// pressed: the loader is left with whole lines only).
struct StreamStop {
  std::function<bool()> now;
  std::function<bool()> atLineEnd;
};
// False when a stop ended the stream before the end of the text.
bool StreamPassThrough(std::string_view text, const SRecordProfile& profile,
                       const SendGroup& sendGroup, const std::function<void()>& pumpOnce,
                       const StreamStop& stop = {});

// Every byte the stream sends, in order.
std::vector<uint8_t> PassThroughBytes(std::string_view text, const SRecordProfile& profile);

}  // namespace tavo
