/*
 * Compares the two sizes and words the refusal; an image exactly as large as the flash fits.
 */
#include "srec/flash_fit.h"

namespace tavo {

std::string FlashFitMessage(uint32_t imageBytes, uint32_t flashBytes) {
  if (flashBytes == 0 || imageBytes <= flashBytes) return "";
  return std::string(kFlashTooLargeText) + ": " + std::to_string(imageBytes) + " bytes, flash " +
         std::to_string(flashBytes);
}

}  // namespace tavo
