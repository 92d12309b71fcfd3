/*
 * Checks, reads and writes flash content files, and writes the list of URLs. Both writers share a
 * helper that reports failure on standard error and returns false, while the path check and the
 * reader hand their reason back as text.
 */
#include "sim/flash_files.h"

#include <filesystem>
#include <iostream>

#include "platform/file_bytes.h"
#include "platform/staged_file.h"

namespace tavo::sim {

std::string CheckFlashOutPath(const std::string& path) {
  namespace fs = std::filesystem;
  // Passing an error code selects the overloads that do not throw; a path that cannot be examined
  // counts as no directory.
  std::error_code ec;
  if (fs::is_directory(path, ec)) return path + " is a directory; name a file in it";
  const fs::path folder = fs::path(path).parent_path();
  // A bare name such as "flash.bin" has an empty parent and means the current directory, so there
  // is no folder to test.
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
  // The size must match exactly: a shorter file is not padded, nor a longer one cut.
  if (file.bytes->size() != flashSize) {
    error = path + " holds " + std::to_string(file.bytes->size()) + " bytes, the flash has " +
            std::to_string(flashSize) + " (--flash-size sets another size)";
    return std::nullopt;
  }
  return std::vector<uint8_t>(file.bytes->begin(), file.bytes->end());
}

namespace {

// `bytes` into `path` through a staged file renamed into place.
bool WriteWhole(std::string_view bytes, const std::string& path) {
  StagedFile file;
  std::string why = file.Create(path);
  // Commit runs only once Create has succeeded, and `why` keeps whichever step failed.
  if (why.empty()) why = file.Commit(bytes);
  if (!why.empty()) {
    std::cerr << "tavo-sim: cannot write " << path << ": " << why << "\n";
    return false;
  }
  return true;
}

}  // namespace

bool WriteFlashOut(std::span<const uint8_t> flash, const std::string& path) {
  // The explicit length keeps zero bytes in the flash from ending the text early.
  return WriteWhole(std::string_view(reinterpret_cast<const char*>(flash.data()), flash.size()),
                    path);
}

bool WritePortsFile(const std::vector<std::string>& urls, const std::string& path) {
  std::string text;
  for (const std::string& url : urls) text += url + "\n";
  return WriteWhole(text, path);
}

}  // namespace tavo::sim
