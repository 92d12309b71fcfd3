#include "srec/kernel_image.h"

#include "srec/hex_digit.h"
#include "srec/srec_text.h"
#include "srec/text_reader.h"

namespace tavo {
namespace {

constexpr uint16_t kS3Overhead = 5;  // four address bytes and the checksum
constexpr int kAddressCharacters = 8;
constexpr int kChecksumAndLineEnd = 3;

// No digit is rejected: kernel files were always taken as they come.
uint8_t ReadLenientByte(TextReader& reader) {
  const uint8_t high = HexDigitValue(reader.Next());
  const uint8_t low = HexDigitValue(reader.Next());
  return static_cast<uint8_t>((high << 4) + low);
}

void Skip(TextReader& reader, int characters) {
  for (int i = 0; i < characters; ++i) reader.Next();
}

}  // namespace

KernelImageResult ReadKernelImage(std::string_view text, const std::function<void()>& pumpOnce) {
  static_assert(kKernelImageCapacity == 262144, "kKernelTooLargeMessage names the limit");
  KernelImageResult result;
  result.bytes.reserve(kKernelImageCapacity);
  TextReader reader(text, TextForm::kEditorText);
  while (true) {
    reader.Next();  // the mark, never looked at
    const uint8_t type = reader.Next();
    if (type == kTypeEnd32) {
      result.ok = true;
      result.message = kKernelDecodedMessage;
      return result;
    }
    // Past the end of the text the type reads as 0xFF, so a file cut short
    // ends here as well.
    if (type != kTypeData32) {
      result.message = kKernelNotS3Message;
      result.bytes.clear();
      return result;
    }
    // A count below 5 wraps to a long record; the storage limit still holds.
    const auto length = static_cast<uint16_t>(ReadLenientByte(reader) - kS3Overhead);
    Skip(reader, kAddressCharacters);
    for (uint32_t i = 0; i < length; ++i) {
      if (result.bytes.size() == kKernelImageCapacity) {
        result.message = kKernelTooLargeMessage;
        result.bytes.clear();
        return result;
      }
      result.bytes.push_back(ReadLenientByte(reader));
    }
    Skip(reader, kChecksumAndLineEnd);
    pumpOnce();
  }
}

}  // namespace tavo
