/*
 * Turns two flags of a decoded S-record image, its first address and records found after the end
 * record, into warning lines for standard error; the printing function works from the
 * list-building one, so both give the same lines.
 */
#include "apps/tavo/placement_warnings.h"

#include <cstdio>

namespace tavo {
namespace {

std::string HexAddress(uint32_t address) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", address);
  return text;
}

}  // namespace

std::vector<std::string> PlacementWarnings(const std::string& file,
                                           const ProgramImageResult& decoded) {
  std::vector<std::string> lines;
  // An absent first address gives no warning, and neither does 0; a first record at 0x00000100 is
  // reported because its byte lands at 0.
  if (decoded.firstAddress && *decoded.firstAddress != 0) {
    const std::string at = HexAddress(*decoded.firstAddress);
    lines.push_back(file + ": the first record is at " + at +
                    "; the image is written from the chip's start, so that byte lands at 0");
  }
  if (decoded.recordsAfterEnd) {
    lines.push_back(file + ": records follow the end record (files joined?); they are not written");
  }
  return lines;
}

void PrintPlacementWarnings(const std::string& file, const ProgramImageResult& decoded) {
  for (const std::string& line : PlacementWarnings(file, decoded)) {
    std::fprintf(stderr, "tavo: warning: %s\n", line.c_str());
  }
}

}  // namespace tavo
