// What `tavo decode` and `tavo write` say about a decoded program file beyond
// its message: the image is written from the chip's start whatever address
// the file gives, and nothing after the end record is read.
#pragma once

#include <string>
#include <vector>

#include "srec/program_image.h"

namespace tavo {

// One line for each thing worth a warning, without a line end; none for a
// file linked at address 0 that ends with its end record.
std::vector<std::string> PlacementWarnings(const std::string& file,
                                           const ProgramImageResult& decoded);

// Prints PlacementWarnings on standard error, each behind "tavo: warning: ".
void PrintPlacementWarnings(const std::string& file, const ProgramImageResult& decoded);

}  // namespace tavo
