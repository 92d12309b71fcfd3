// Whether a program image fits the chip's flash. The image buffer is sized
// for the largest board, so an image the reader takes may still be larger
// than the flash it is meant for.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tavo {

// Short enough that both figures stay on a desktop program's status line.
inline constexpr std::string_view kFlashTooLargeText = "Too large";

// "" when `imageBytes` fit in `flashBytes` (0: no flash limit is known), else
// the status text naming both sizes: "Too large: 40960 bytes, flash 32768".
std::string FlashFitMessage(uint32_t imageBytes, uint32_t flashBytes);

}  // namespace tavo
