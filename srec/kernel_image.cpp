#include "srec/kernel_image.h"

#include <algorithm>
#include <utility>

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

// The text ended inside a record: every byte still owed reads as the end's
// character, and so does the next record's type, which is then not S3.
// Decided at once, as reading `owed` such bytes one by one would decide it
// (a count below 5 owes some 65535 of them).
KernelImageResult CutShort(KernelImageResult result, uint32_t owed,
                           const std::function<void()>& pumpOnce) {
  const bool overflows = result.bytes.size() + owed > kKernelImageCapacity;
  result.bytes.clear();
  if (overflows) {
    result.message = kKernelTooLargeMessage;
    return result;
  }
  pumpOnce();  // the cut record ends as any record does
  result.message = kKernelNotS3Message;
  return result;
}

}  // namespace

KernelImageResult ReadKernelImage(std::string_view text, const std::function<void()>& pumpOnce) {
  static_assert(kKernelImageCapacity == 262144, "kKernelTooLargeMessage names the limit");
  KernelImageResult result;
  // Two characters a byte: the text bounds what it can hold.
  result.bytes.reserve(std::min<size_t>(kKernelImageCapacity, text.size() / 2));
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
      if (reader.PastEnd()) return CutShort(std::move(result), length - i, pumpOnce);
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
