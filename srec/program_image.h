// Decoding of the user's S-record file into the flat image that the write
// procedures send, laid out by address from the first data byte on.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "srec/srec_profile.h"

namespace tavo {

// Fixed-length storage whose bytes start out undefined: nothing is written
// ahead of the records, so a large capacity costs only the pages that the
// image really uses (the memory is not even touched before then).
class ImageStorage {
 public:
  ImageStorage() = default;
  explicit ImageStorage(size_t size)
      : bytes_(std::make_unique_for_overwrite<uint8_t[]>(size)), size_(size) {}

  uint8_t* data() { return bytes_.get(); }
  const uint8_t* data() const { return bytes_.get(); }
  size_t size() const { return size_; }
  uint8_t* begin() { return data(); }
  uint8_t* end() { return data() + size_; }
  const uint8_t* begin() const { return data(); }
  const uint8_t* end() const { return data() + size_; }
  uint8_t& operator[](size_t i) { return bytes_[i]; }
  const uint8_t& operator[](size_t i) const { return bytes_[i]; }

 private:
  std::unique_ptr<uint8_t[]> bytes_;
  size_t size_ = 0;
};

// The bytes of a program file by address: byte 0 is the first data byte of
// the first data record, gaps between records hold 0xFF. The image may grow
// up to the profile's capacity; the tail goes right behind the `count` image
// bytes and is not counted.
//
// Storage contract: when the reader returns a good image, the storage holds
// at least `count` bytes and one tail block (never more than the capacity).
// Only the first `count` bytes are defined (each gap is filled as the record
// behind it is placed); what the tail writes behind them is the caller's, and
// every byte past that is undefined and must not be read. A write reads at
// most `count` bytes plus one tail block.
struct SRecordImage {
  ImageStorage storage;
  uint32_t count = 0;  // n: the image bytes, tail excluded

  std::span<const uint8_t> Bytes() const { return {storage.data(), count}; }
};

struct ProgramImageResult {
  bool ok = false;
  // For the status line: the end record's message on success, else what made
  // the file unusable.
  std::string message;
  // Not to be used when !ok (its count is then 0).
  SRecordImage image;
  // Where the file put the image: the address of the first data record (an
  // empty one included), after the fold of the profile; none without data
  // records. The image is written from the chip's start all the same.
  std::optional<uint32_t> firstAddress;
  // More records stand after the end record (two files joined into one, say);
  // they are not read.
  bool recordsAfterEnd = false;
};

// What a refused file reports, each behind "Line N: ".
inline constexpr std::string_view kBadChecksumText = "bad checksum";
inline constexpr std::string_view kNotHexDigitText = "not a hex digit";
inline constexpr std::string_view kCountTooSmallText = "count too small for its address";
inline constexpr std::string_view kAddressBelowText =
    "address below the end of the previous record";
inline constexpr std::string_view kTextAfterRecordText = "unexpected text after the record";
inline constexpr std::string_view kNotSRecordText = "not an S-record";
inline constexpr std::string_view kUnsupportedTypeText = "unsupported record type";
inline constexpr std::string_view kUnknownTypeText = "unknown record type";
inline constexpr std::string_view kIncompleteText = "file ends before its end record";
inline constexpr std::string_view kTooLargeText = "program too large";  // + " (limit N bytes)"
// A file whose records hold no byte: only a header and an end record, say.
inline constexpr std::string_view kNoDataText = "no data: the file holds no byte to write";

// Decodes `text` (the whole file) into an image of `profile.imageCapacity`
// bytes that leaves room for `tailLength` bytes of tail behind it. The text
// is read as editor text: a byte-order mark at its start is skipped and a
// lone CR ends a line. Calls
// `pumpOnce` after every data record so that the window stays live while a
// large file is decoded. Shows nothing itself.
ProgramImageResult ReadProgramImage(std::string_view text, const SRecordProfile& profile,
                                    uint32_t tailLength, const std::function<void()>& pumpOnce);

}  // namespace tavo
