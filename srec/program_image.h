// Decoding of the user's S-record file into the flat image that the write
// procedures send, laid out by address from the first data byte on.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "srec/srec_profile.h"

namespace tavo {

// The bytes of a program file by address: byte 0 is the first data byte of
// the first data record, gaps between records hold 0xFF. The storage has the
// profile's fixed capacity and is allocated once; the tail goes right behind
// the `count` image bytes and is not counted.
struct SRecordImage {
  std::vector<uint8_t> storage;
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

// Decodes `text` (the whole file) into an image of `profile.imageCapacity`
// bytes that leaves room for `tailLength` bytes of tail behind it. Calls
// `pumpOnce` after every data record so that the window stays live while a
// large file is decoded. Shows nothing itself.
ProgramImageResult ReadProgramImage(std::string_view text, const SRecordProfile& profile,
                                    uint32_t tailLength, const std::function<void()>& pumpOnce);

}  // namespace tavo
