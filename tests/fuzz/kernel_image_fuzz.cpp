// ReadKernelImage on any write-kernel file.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "srec/kernel_image.h"

// Runs the reader with a callback that does nothing and aborts if an accepted image exceeds
// kKernelImageCapacity; a refused file ends the run normally.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const tavo::KernelImageResult result = tavo::ReadKernelImage(text, [] {});
  if (result.ok && result.bytes.size() > tavo::kKernelImageCapacity) std::abort();
  return 0;
}
