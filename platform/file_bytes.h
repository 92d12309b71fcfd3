// Files are read whole at the edge and handed to the parsers as text.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace tavo {

// Larger than any S-record file of the biggest flash image; a file past it
// was chosen by mistake and is not read into memory.
inline constexpr uint64_t kMaxInputFileBytes = 64ull << 20;

// The whole file, or nullopt when it cannot be opened or read.
std::optional<std::string> ReadFileBytes(const std::string& path);

}  // namespace tavo
