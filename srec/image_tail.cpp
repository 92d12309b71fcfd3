/*
 * Once the size checks pass, fills the whole block and then lays the tag over bytes 5 to 13.
 */
#include "srec/image_tail.h"

#include <algorithm>

namespace tavo {

bool ImageTail(SRecordImage& image, std::string_view tag, uint32_t blockLength) {
  if (tag.size() != kImageTailTagLength) return false;
  if (blockLength < kImageTailLeadLength + kImageTailTagLength) return false;
  // The count is compared first, since the unsigned subtraction would otherwise wrap to a huge
  // free space.
  if (image.count > image.storage.size() || image.storage.size() - image.count < blockLength) {
    return false;
  }
  auto block = image.storage.begin() + image.count;
  std::fill_n(block, blockLength, kImageTailFill);
  std::copy(tag.begin(), tag.end(), block + kImageTailLeadLength);
  return true;
}

}  // namespace tavo
