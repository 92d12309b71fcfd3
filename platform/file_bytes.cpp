#include "platform/file_bytes.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace tavo {

std::optional<std::string> ReadFileBytes(const std::string& path) {
  std::string ignored;
  return ReadFileBytes(path, ignored);
}

std::optional<std::string> ReadFileBytes(const std::string& path, std::string& error) {
  errno = 0;
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = std::strerror(errno != 0 ? errno : ENOENT);
    return std::nullopt;
  }
  std::error_code ec;
  if (std::filesystem::is_directory(path, ec)) {
    error = std::strerror(EISDIR);
    return std::nullopt;
  }
  in.seekg(0, std::ios::end);
  const std::streamoff size = in.tellg();
  if (size < 0) {
    error = std::strerror(EIO);
    return std::nullopt;
  }
  if (static_cast<uint64_t>(size) > kMaxInputFileBytes) {
    error = "larger than " + std::to_string(kMaxInputFileBytes >> 20) + " MiB";
    return std::nullopt;
  }
  in.seekg(0, std::ios::beg);
  std::string bytes(static_cast<size_t>(size), '\0');
  errno = 0;
  if (!in.read(bytes.data(), size)) {
    error = std::strerror(errno != 0 ? errno : EIO);
    return std::nullopt;
  }
  return bytes;
}

std::string UnreadableFileMessage(const std::string& path, const std::string& error) {
  return "Cannot read " + std::filesystem::path(path).filename().string() + ": " + error;
}

}  // namespace tavo
