#include "sim/flash_files.h"

#include <filesystem>

#include "platform/file_bytes.h"

namespace tavo::sim {

std::string CheckFlashOutPath(const std::string& path) {
  namespace fs = std::filesystem;
  std::error_code ec;
  if (fs::is_directory(path, ec)) return path + " is a directory; name a file in it";
  const fs::path folder = fs::path(path).parent_path();
  if (!folder.empty() && !fs::is_directory(folder, ec)) {
    return "the folder " + folder.string() + " of " + path + " is not there";
  }
  return "";
}

std::optional<std::vector<uint8_t>> ReadFlashIn(const std::string& path, uint32_t flashSize,
                                                std::string& error) {
  const FileBytes file = ReadFileWithReason(path);
  if (!file.bytes) {
    error = "cannot read " + path + ": " + file.reason;
    return std::nullopt;
  }
  if (file.bytes->size() != flashSize) {
    error = path + " holds " + std::to_string(file.bytes->size()) + " bytes, the flash has " +
            std::to_string(flashSize) + " (--flash-size sets another size)";
    return std::nullopt;
  }
  return std::vector<uint8_t>(file.bytes->begin(), file.bytes->end());
}

}  // namespace tavo::sim
