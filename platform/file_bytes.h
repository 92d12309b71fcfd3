// Files are read whole at the edge and handed to the parsers as text.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

namespace tavo {

// Larger than any S-record file of the biggest flash image; a file past it
// was chosen by mistake and is not read into memory.
inline constexpr uint64_t kMaxInputFileBytes = 64ull << 20;

struct FileBytes {
  std::optional<std::string> bytes;  // the whole file
  std::string reason;                // why there are none: "is a directory", ...
};

// Reads a regular file whole. A directory, a FIFO or a device is refused
// without waiting for a writer, and so is a file past kMaxInputFileBytes.
FileBytes ReadFileWithReason(const std::string& path);

// The whole file, or nullopt when it cannot be opened or read.
std::optional<std::string> ReadFileBytes(const std::string& path);
// The same, with the reason a file could not be read in `error` ("Permission
// denied", "Is a directory").
std::optional<std::string> ReadFileBytes(const std::string& path, std::string& error);

// False when the opened `file` is a folder (fopen opens one for reading on
// POSIX systems, and reading it fails) or the system cannot say what it is.
bool OpensAsFile(std::FILE* file);

// What the status line says of a file that could not be read: its name
// (without its folder) and the reason.
std::string UnreadableFileMessage(const std::string& path, const std::string& error);

// Puts the file `from` in the place of `to`, replacing `to` when it exists
// (which a plain rename does not do on Windows); "" or the reason it failed.
std::string RenameReplacing(const std::string& from, const std::string& to);

// Writes `bytes` as the whole file; "" or the reason it failed.
std::string WriteFileBytes(const std::string& path, std::string_view bytes);

}  // namespace tavo
