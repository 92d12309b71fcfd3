// Decoding of the write-kernel file that the H8 writers download through the
// chip's boot program. Kernel files come from the board maker and have always
// been read this way, so the reader stays as lenient as it always was.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace tavo {

inline constexpr uint32_t kKernelImageCapacity = 262144;

inline constexpr std::string_view kKernelDecodedMessage = "転送ファイル解析完了";
inline constexpr std::string_view kKernelNotS3Message = "S3ファイルではありません";
inline constexpr std::string_view kKernelTooLargeMessage =
    "Kernel file too large (limit 262144 bytes)";

struct KernelImageResult {
  bool ok = false;
  std::string message;         // for the status line
  std::vector<uint8_t> bytes;  // the S3 data bytes in file order, addresses ignored
};

// Decodes `text` (the whole kernel file): S3 records up to an S7 record,
// nothing else, an S0 header included. A byte-order mark at the start is
// skipped and a lone CR ends a line, as in the program file. Calls
// `pumpOnce` after every S3 record. Shows nothing itself.
KernelImageResult ReadKernelImage(std::string_view text, const std::function<void()>& pumpOnce);

}  // namespace tavo
