#include "srec/program_image.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <optional>
#include <utility>

#include "srec/srec_text.h"
#include "srec/text_reader.h"

namespace tavo {
namespace {

constexpr uint8_t kSpace = 0x20;
constexpr uint8_t kTab = 0x09;
constexpr uint8_t kGapFill = 0xFF;
// Count, address, data and checksum bytes of a sound record add up to this,
// modulo 256.
constexpr uint8_t kChecksumTotal = 0xFF;
constexpr uint32_t kMaxRecordData = 0xFF;
constexpr uint32_t kFoldAbove = 0x1F000000;
constexpr uint32_t kFoldMask = 0x00FFFFFF;

enum class RecordKind : uint8_t { kData, kCount, kEnd };

struct Record {
  RecordKind kind = RecordKind::kData;
  uint32_t width = 0;  // address bytes
  uint32_t address = 0;
  uint32_t length = 0;  // data bytes
  // Left uninitialised: only the first `length` bytes are ever written or read.
  std::array<uint8_t, kMaxRecordData> data;
};

// A hex digit's value, or kNotHex, for every character.
constexpr uint8_t kNotHex = 0xFF;
constexpr std::array<uint8_t, 256> MakeHexTable() {
  std::array<uint8_t, 256> table{};
  for (unsigned c = 0; c < table.size(); ++c) {
    const std::optional<uint8_t> digit = StrictHexDigitValue(static_cast<uint8_t>(c));
    table[c] = digit ? *digit : kNotHex;
  }
  return table;
}
constexpr std::array<uint8_t, 256> kHexTable = MakeHexTable();

// Two digits as they stand in memory, read as one 16-bit word, to their byte
// with kDigitPairBit set; 0 for any pair that is not two hex digits. The fast
// path is then one load and one lookup a byte, and a record is checked once
// at its end. Only the valid pairs are set, which keeps building the table
// at compile time within every compiler's step limit.
constexpr uint32_t kDigitPairBit = 0x100;
constexpr size_t kDigitPairs = 65536;
constexpr std::array<uint16_t, kDigitPairs> MakeDigitPairTable() {
  constexpr std::string_view kDigits = "0123456789ABCDEFabcdef";
  std::array<uint16_t, kDigitPairs> table{};
  for (const char high : kDigits) {
    for (const char low : kDigits) {
      const auto first = static_cast<uint8_t>(high);
      const auto second = static_cast<uint8_t>(low);
      const unsigned word = std::endian::native == std::endian::little ? first | (second << 8)
                                                                       : (first << 8) | second;
      table[word] =
          static_cast<uint16_t>(kDigitPairBit | (kHexTable[first] << 4) | kHexTable[second]);
    }
  }
  return table;
}
constexpr std::array<uint16_t, kDigitPairs> kDigitPair = MakeDigitPairTable();

bool IsBlank(uint8_t c) { return c == kSpace || c == kTab || c == kCarriageReturn; }

// Whether a line of `rest` (the text after an end record's type) starts with
// a record: its mark and a type digit, after blanks or a byte-order mark (a
// second file joined on).
bool RecordsFollow(std::string_view rest) {
  size_t at = rest.find_first_of("\r\n");
  while (at != std::string_view::npos) {
    std::string_view line = rest.substr(at + 1);
    line = WithoutByteOrderMark(line);
    size_t start = 0;
    // Spaces and tabs only: a CR starts a line of its own.
    while (start < line.size() && (line[start] == kSpace || line[start] == kTab)) ++start;
    if (line.size() - start >= 2 && static_cast<uint8_t>(line[start]) == kRecordMark &&
        line[start + 1] >= '0' && line[start + 1] <= '9') {
      return true;
    }
    at = rest.find_first_of("\r\n", at + 1);
  }
  return false;
}

std::string LineMessage(uint32_t line, std::string_view text) {
  return "Line " + std::to_string(line) + ": " + std::string(text);
}

class ProgramDecoder {
 public:
  ProgramDecoder(std::string_view text, const SRecordProfile& profile, uint32_t tailLength,
                 const std::function<void()>& pumpOnce)
      : reader_(text, TextForm::kEditorText),
        profile_(profile),
        tailLength_(tailLength),
        pumpOnce_(pumpOnce) {}

  ProgramImageResult Run() {
    // Sized for what the text can hold without gaps (two digits a byte), so
    // that a usual file never grows it and a small one costs a small block.
    const uint64_t guess = reader_.Rest().size() / 2 + tailLength_;
    result_.image.storage = ImageStorage(std::min<uint64_t>(guess, profile_.imageCapacity));
    while (true) {
      uint8_t c = reader_.Next();
      while (IsBlank(c) || c == kLineFeed) c = reader_.Next();
      if (reader_.PastEnd()) return Fail(reader_.Line(), kIncompleteText);
      line_ = reader_.Line();
      if (c != kRecordMark) return Fail(line_, kNotSRecordText);

      const uint8_t type = reader_.Next();
      if (type == kTypeHeader) {
        if (!SkipHeaderLine()) return std::move(result_);
        continue;
      }
      Record record;  // its data stay uninitialised: a record is filled as it is read
      if (!Classify(type, record)) return std::move(result_);
      if (!ReadBody(record)) return std::move(result_);
      switch (record.kind) {
        case RecordKind::kData:
          if (!Place(record)) return std::move(result_);
          pumpOnce_();
          break;
        case RecordKind::kCount:
          break;
        case RecordKind::kEnd:
          // Nothing after the end record is read; that more records follow
          // is only noted.
          result_.recordsAfterEnd = RecordsFollow(reader_.Rest());
          // Nothing to write would still erase the chip and end in success.
          if (result_.image.count == 0) {
            RefuseWith(std::string(kNoDataText));
            return std::move(result_);
          }
          result_.ok = true;
          result_.message = EndMessage(type);
          return std::move(result_);
      }
      if (!SkipLineEnd()) return std::move(result_);
    }
  }

 private:
  ProgramImageResult Fail(uint32_t line, std::string_view text) {
    RefuseWith(LineMessage(line, text));
    return std::move(result_);
  }
  // Refusal of the record being decoded.
  bool Refuse(std::string_view text) { return RefuseWith(LineMessage(line_, text)); }
  bool RefuseWith(std::string message) {
    result_.ok = false;
    result_.message = std::move(message);
    result_.image.count = 0;
    result_.firstAddress.reset();
    return false;
  }

  static bool Set(Record& record, RecordKind kind, uint32_t width) {
    record.kind = kind;
    record.width = width;
    return true;
  }

  bool Classify(uint8_t type, Record& record) {
    switch (type) {
      case kTypeData16:
        return Set(record, RecordKind::kData, 2);
      case kTypeData24:
        if (!profile_.decodesS2) break;
        return Set(record, RecordKind::kData, 3);
      case kTypeData32:
        return Set(record, RecordKind::kData, 4);
      case kTypeCount16:
        return Set(record, RecordKind::kCount, 2);
      case kTypeCount24:
        return Set(record, RecordKind::kCount, 3);
      case kTypeEnd32:
        return Set(record, RecordKind::kEnd, 4);
      case kTypeEnd24:
        if (!profile_.decodesS2) break;
        return Set(record, RecordKind::kEnd, 3);
      case kTypeEnd16:
        return Set(record, RecordKind::kEnd, 2);
      case kTypeReserved:
        break;
      default:
        if (reader_.PastEnd()) return Refuse(kIncompleteText);
        return Refuse(kUnknownTypeText);
    }
    return RefuseWith(LineMessage(line_, kUnsupportedTypeText) + " S" + static_cast<char>(type));
  }

  // Count, address, data and checksum, verified.
  bool ReadBody(Record& record) {
    uint8_t sum = 0;
    uint8_t count = 0;
    if (!ReadByte(count, sum)) return false;
    if (count < record.width + 1) return Refuse(kCountTooSmallText);
    record.length = count - record.width - 1;
    if (ReadBodyAtOnce(record, count, sum)) return true;
    for (uint32_t i = 0; i < record.width; ++i) {
      uint8_t b = 0;
      if (!ReadByte(b, sum)) return false;
      record.address = (record.address << 8) | b;
    }
    for (uint32_t i = 0; i < record.length; ++i) {
      if (!ReadByte(record.data[i], sum)) return false;
    }
    uint8_t checksum = 0;
    if (!ReadByte(checksum, sum)) return false;
    if (sum != kChecksumTotal) return Refuse(kBadChecksumText);
    return true;
  }

  // The common case in one pass over the text: the address, data and checksum
  // of `count` bytes are all there as hex digits and the sum is sound. Any
  // other record is left untouched for the digit-by-digit reading, which
  // names what is wrong with it.
  bool ReadBodyAtOnce(Record& record, uint8_t count, uint8_t sum) {
    const size_t digits = 2 * static_cast<size_t>(count);
    const std::string_view text = reader_.Ahead(digits);
    if (text.size() != digits) return false;
    const auto* at = reinterpret_cast<const uint8_t*>(text.data());
    uint32_t flags = kDigitPairBit;
    uint32_t total = sum;
    // A word load and a lookup a byte.
    auto next = [&] {
      uint16_t word = 0;
      std::memcpy(&word, at, sizeof word);
      const uint32_t value = kDigitPair[word];
      at += 2;
      flags &= value;
      total += value;
      return value;
    };
    uint32_t address = 0;
    for (uint32_t i = 0; i < record.width; ++i) address = (address << 8) | (next() & 0xFF);
    for (uint32_t i = 0; i < record.length; ++i) record.data[i] = static_cast<uint8_t>(next());
    next();  // the checksum
    if ((flags & kDigitPairBit) == 0 || static_cast<uint8_t>(total) != kChecksumTotal) return false;
    record.address = address;
    reader_.Skip(digits);
    return true;
  }

  bool ReadByte(uint8_t& value, uint8_t& sum) {
    std::optional<uint8_t> high = ReadDigit();
    if (!high) return false;
    std::optional<uint8_t> low = ReadDigit();
    if (!low) return false;
    value = static_cast<uint8_t>((*high << 4) | *low);
    sum = static_cast<uint8_t>(sum + value);
    return true;
  }

  std::optional<uint8_t> ReadDigit() {
    const uint8_t c = reader_.Next();
    std::optional<uint8_t> digit = StrictHexDigitValue(c);
    if (!digit) Refuse(reader_.PastEnd() ? kIncompleteText : kNotHexDigitText);
    return digit;
  }

  bool Place(Record& record) {
    // A record without data is placed like any other: it may set where the
    // image starts, and the next record lands at its distance from it.
    uint32_t address = record.address;
    // S3 addresses above 0x1F000000 lose their top byte, so a program linked
    // at 0x20000000 lays out like the same program at 0.
    if (profile_.foldS3Addresses && record.width == 4 && address > kFoldAbove) {
      address &= kFoldMask;
    }
    SRecordImage& image = result_.image;
    // Where the records so far end is 0 until a record puts it elsewhere, so
    // an empty record at 0 starts nothing and the next record is byte 0. Kept
    // in 64 bits: a record that ends at the top of the address space does not
    // make the image look unstarted, and nothing may follow it.
    const bool started = nextAddress_ != 0;
    uint64_t gap = 0;
    if (started) {
      if (address < nextAddress_) {
        // An empty record below the data before it places nothing.
        if (record.length == 0) return true;
        return Refuse(kAddressBelowText);
      }
      gap = address - nextAddress_;
    }
    // Checked before any fill so that a far address costs nothing.
    const uint64_t end = image.count + gap + record.length;
    if (end + tailLength_ > profile_.imageCapacity) {
      const uint64_t limit =
          profile_.imageCapacity > tailLength_ ? profile_.imageCapacity - tailLength_ : 0;
      return RefuseWith(LineMessage(line_, kTooLargeText) + " (limit " + std::to_string(limit) +
                        " bytes)");
    }
    if (end + tailLength_ > image.storage.size()) Grow(end + tailLength_);
    auto out = image.storage.begin() + image.count;
    out = std::fill_n(out, gap, kGapFill);
    std::copy_n(record.data.begin(), record.length, out);
    image.count = static_cast<uint32_t>(end);
    nextAddress_ = static_cast<uint64_t>(address) + record.length;
    if (!started) result_.firstAddress = address;
    return true;
  }

  // Room for `needed` bytes (within the capacity, checked before), the image
  // so far kept.
  void Grow(uint64_t needed) {
    ImageStorage& storage = result_.image.storage;
    const uint64_t size =
        std::min<uint64_t>(std::max<uint64_t>(needed, 2 * storage.size()), profile_.imageCapacity);
    ImageStorage grown(size);
    std::copy_n(storage.begin(), result_.image.count, grown.begin());
    storage = std::move(grown);
  }

  // The header's text is of no use to the writers.
  bool SkipHeaderLine() {
    uint8_t c = reader_.Next();
    while (c != kLineFeed) {
      if (reader_.PastEnd()) return Refuse(kIncompleteText);
      c = reader_.Next();
    }
    return true;
  }

  // Editors leave spaces, tabs and stray CRs behind a record; anything else
  // means the line is not the record its count says.
  bool SkipLineEnd() {
    uint8_t c = reader_.Next();
    while (IsBlank(c)) c = reader_.Next();
    if (c == kLineFeed || reader_.PastEnd()) return true;
    return Refuse(kTextAfterRecordText);
  }

  const std::string& EndMessage(uint8_t type) const {
    if (type == kTypeEnd32) return profile_.endMessageS7;
    if (type == kTypeEnd24) return profile_.endMessageS8;
    return profile_.endMessageS9;
  }

  TextReader reader_;
  const SRecordProfile& profile_;
  uint32_t tailLength_;
  const std::function<void()>& pumpOnce_;
  ProgramImageResult result_;
  uint32_t line_ = 1;
  uint64_t nextAddress_ = 0;  // 64 bits: a record may end at the top of the address space
};

}  // namespace

ProgramImageResult ReadProgramImage(std::string_view text, const SRecordProfile& profile,
                                    uint32_t tailLength, const std::function<void()>& pumpOnce) {
  return ProgramDecoder(text, profile, tailLength, pumpOnce).Run();
}

}  // namespace tavo
