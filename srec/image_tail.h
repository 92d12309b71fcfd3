// The block placed behind a program image: the write procedures always send
// whole blocks, and the last one takes its missing bytes from here.
#pragma once

#include <cstdint>
#include <string_view>

#include "srec/program_image.h"

namespace tavo {

inline constexpr uint32_t kImageTailLeadLength = 5;  // 0xFF bytes before the tag
inline constexpr size_t kImageTailTagLength = 9;     // three capital letters and YYMMDD
inline constexpr uint8_t kImageTailFill = 0xFF;

// Writes one block of `blockLength` bytes (128 or 256) right behind the image's
// `count` bytes: five 0xFF, `tag`, then 0xFF to the block's end. The count is
// left alone. Writes nothing and returns false when the tag is not 9
// characters, the block cannot hold lead and tag, or the block does not fit in
// the storage.
[[nodiscard]] bool ImageTail(SRecordImage& image, std::string_view tag, uint32_t blockLength);

}  // namespace tavo
