// The files tavo-sim starts its flash from and dumps it to, checked before
// it listens, so that a wrong path is an error at once rather than a file
// left half-written later.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace tavo::sim {

// "" or why `path` cannot take the flash dump: a directory, or a folder that
// is not there.
std::string CheckFlashOutPath(const std::string& path);

// The whole content of `path` for a flash of `flashSize` bytes; nothing, with
// the reason in `error`, when it cannot be read or holds another size.
std::optional<std::vector<uint8_t>> ReadFlashIn(const std::string& path, uint32_t flashSize,
                                                std::string& error);

// Writes `flash` to `path` through a temporary file renamed into place, so
// that a reader never sees half a dump; false, said on standard error, when
// it cannot.
bool WriteFlashOut(std::span<const uint8_t> flash, const std::string& path);

// Writes the URLs, one a line, to `path` the same way, so that a writer
// waiting for the file never reads it half written; false, said on standard
// error, when it cannot.
bool WritePortsFile(const std::vector<std::string>& urls, const std::string& path);

}  // namespace tavo::sim
