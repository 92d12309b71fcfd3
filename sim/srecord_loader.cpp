/*
 * Picks S-record loads out of a serial byte stream and converts single records between text and
 * bytes. Feed takes one byte at a time and tracks line starts, CR LF pairs and whether a record or
 * a load is open. FinishLine has ParseSRecord decode each completed record line and files the
 * result in the LoadRecord that the caller owns. A bad record is noted there without stopping the
 * load. An end record or the byte 0xFF closes the load, and the next load clears the store as it
 * begins.
 */
#include "sim/srecord_loader.h"

#include <span>

namespace tavo::sim {

namespace {

constexpr uint8_t kCr = 0x0D;
constexpr uint8_t kLf = 0x0A;
// A record holds at most 255 counted bytes: 4 + 2 * 255 characters.
constexpr size_t kLongestLine = 514;
constexpr size_t kMaxKeptText = 4 * 1024 * 1024;
constexpr size_t kMaxKeptData = 4 * 1024 * 1024;
// Reasons beyond this number are dropped, but badLines still counts them.
constexpr size_t kMaxProblems = 16;
constexpr size_t kHeaderChars = 4;  // "S", type, two count digits
constexpr int kNibbleBits = 4;
constexpr int kByteBits = 8;
constexpr uint8_t kByteMask = 0xFF;

std::optional<uint8_t> HexNibble(char c) {
  if (c >= '0' && c <= '9') return static_cast<uint8_t>(c - '0');
  if (c >= 'A' && c <= 'F') return static_cast<uint8_t>(c - 'A' + 10);
  if (c >= 'a' && c <= 'f') return static_cast<uint8_t>(c - 'a' + 10);
  return std::nullopt;
}

// Address bytes by record type; 0 for a type that does not exist.
size_t AddressBytes(char type) {
  switch (type) {
    case '0':
    case '1':
    case '5':
    case '9':
      return 2;
    case '2':
    case '6':
    case '8':
      return 3;
    case '3':
    case '7':
      return 4;
    default:
      return 0;
  }
}

bool IsEndType(char type) { return type == '7' || type == '8' || type == '9'; }

}  // namespace

// For "S1051000ABCD72" the count 0x05 covers two address bytes, two data bytes and the checksum.
// The bytes before the checksum add up to 0x18D, and the inverted low byte 0x8D gives 0x72, which
// matches.
std::optional<SRecord> ParseSRecord(std::string_view line, std::string& error) {
  if (line.size() < kHeaderChars || line[0] != kRecordStart) {
    error = "not a record";
    return std::nullopt;
  }
  SRecord record;
  record.type = line[1];
  const size_t addressBytes = AddressBytes(record.type);
  if (addressBytes == 0) {
    error = "unknown record type";
    return std::nullopt;
  }
  if ((line.size() - 2) % 2 != 0) {
    error = "odd number of hex digits";
    return std::nullopt;
  }
  std::vector<uint8_t> bytes;
  for (size_t i = 2; i + 1 < line.size(); i += 2) {
    auto hi = HexNibble(line[i]);
    auto lo = HexNibble(line[i + 1]);
    if (!hi || !lo) {
      error = "not a hex digit";
      return std::nullopt;
    }
    bytes.push_back(static_cast<uint8_t>(*hi << kNibbleBits | *lo));
  }
  const size_t count = bytes[0];
  // The count leaves itself out, hence the minus one. The second test ensures that the address and
  // the checksum are there before they are cut out below.
  if (count != bytes.size() - 1 || count < addressBytes + 1) {
    error = "count does not match the line";
    return std::nullopt;
  }
  uint32_t sum = 0;
  for (size_t i = 0; i + 1 < bytes.size(); ++i) sum += bytes[i];
  if (static_cast<uint8_t>(~sum & kByteMask) != bytes.back()) {
    error = "checksum does not match";
    return std::nullopt;
  }
  // The address is big-endian: 0x10 then 0x00 becomes 0x10, then 0x1000.
  for (size_t i = 0; i < addressBytes; ++i)
    record.address = record.address << kByteBits | bytes[1 + i];
  record.data.assign(bytes.begin() + 1 + static_cast<std::ptrdiff_t>(addressBytes),
                     bytes.end() - 1);
  return record;
}

// The count is a single byte, so address, data and checksum together must not exceed 255 bytes: at
// most 252 data bytes with a two-byte address, 250 with a four-byte one.
std::string FormatSRecord(char type, uint32_t address, std::span<const uint8_t> data) {
  const size_t addressBytes = AddressBytes(type);
  std::vector<uint8_t> bytes;
  bytes.push_back(static_cast<uint8_t>(addressBytes + data.size() + 1));
  for (size_t i = addressBytes; i > 0; --i) {
    bytes.push_back(static_cast<uint8_t>(address >> (kByteBits * (i - 1))));
  }
  bytes.insert(bytes.end(), data.begin(), data.end());
  uint32_t sum = 0;
  for (uint8_t b : bytes) sum += b;
  bytes.push_back(static_cast<uint8_t>(~sum & kByteMask));
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out = {kRecordStart, type};
  for (uint8_t b : bytes) {
    out += kDigits[b >> kNibbleBits];
    out += kDigits[b & 0x0F];
  }
  return out;
}

// Joins the data without regard to addresses, so gaps between records are not filled.
std::vector<uint8_t> LoadRecord::Data() const {
  std::vector<uint8_t> out;
  for (const SRecord& r : dataRecords) out.insert(out.end(), r.data.begin(), r.data.end());
  return out;
}

void SRecordLoader::Keep(uint8_t byte) {
  if (store_.text.size() < kMaxKeptText) {
    store_.text.push_back(static_cast<char>(byte));
  } else {
    store_.truncated = true;
  }
}

void SRecordLoader::Problem(std::string text) {
  ++store_.badLines;
  if (store_.problems.size() < kMaxProblems) store_.problems.push_back(std::move(text));
}

SRecordLoader::Taken SRecordLoader::Feed(uint8_t byte) {
  if (byte == kLf) {
    if (afterCr_) {  // the LF of a CR LF line end
      afterCr_ = false;
      if (!lastLineWasRecord_) return Taken::kNo;
      // An end record has already closed the load at its CR, so `ended` is tested too; otherwise
      // the kept text would lack the last LF.
      if (loading_ || store_.ended) Keep(byte);
      return Taken::kYes;
    }
    atLineStart_ = true;
    if (!inRecord_) return Taken::kNo;
    // FinishLine has not counted this record yet, hence the plus one. The record is still parsed
    // and its data used.
    Problem("record " + std::to_string(store_.records + 1) + " ends in LF without CR");
    Keep(byte);
    return FinishLine();
  }
  afterCr_ = false;
  if (byte == kCr) {
    afterCr_ = true;
    atLineStart_ = true;
    lastLineWasRecord_ = inRecord_;
    if (!inRecord_) return Taken::kNo;
    Keep(byte);
    return FinishLine();
  }
  if (byte == kEndOfFileByte) {
    if (inRecord_) {
      Problem("record " + std::to_string(store_.records + 1) + " cut off by the end of the file");
      inRecord_ = false;
    }
    if (!loading_) return Taken::kYes;  // an end byte alone: nothing to echo
    loading_ = false;
    store_.ended = true;
    store_.endedBy = "0xFF";
    return Taken::kEnded;
  }
  if (atLineStart_ && byte == kRecordStart) {
    if (!loading_) {
      // Cleared only here, so a finished load stays readable until the next one begins.
      store_ = LoadRecord{};
      loading_ = true;
    }
    atLineStart_ = false;
    inRecord_ = true;
    line_.assign(1, static_cast<char>(byte));
    lineTooLong_ = false;
    Keep(byte);
    return Taken::kYes;
  }
  atLineStart_ = false;
  if (!inRecord_) return Taken::kNo;
  Keep(byte);
  // An overlong line stops growing here, which bounds memory however long the CR takes to come;
  // FinishLine then reports it unparsed.
  if (line_.size() < kLongestLine) {
    line_.push_back(static_cast<char>(byte));
  } else {
    lineTooLong_ = true;
  }
  return Taken::kYes;
}

SRecordLoader::Taken SRecordLoader::FinishLine() {
  inRecord_ = false;
  const std::string number = std::to_string(store_.records + 1);
  ++store_.records;
  if (lineTooLong_) {
    Problem("record " + number + " is longer than a record can be");
    return Taken::kYes;
  }
  std::string error;
  auto record = ParseSRecord(line_, error);
  // Judged from the raw text, so an end record with a wrong checksum still ends the load.
  const bool endLine = line_.size() >= 2 && IsEndType(line_[1]);
  if (endLine) {
    // A bare "S7" is how some hosts end the stream; it ends the load too.
    if (!record && line_.size() > 2) Problem("record " + number + ": " + error);
    loading_ = false;
    store_.ended = true;
    store_.endedBy = line_.substr(0, 2);
    return Taken::kEnded;
  }
  if (!record) {
    Problem("record " + number + ": " + error);
    return Taken::kYes;
  }
  if (record->type == '0') {
    store_.header = std::move(record->data);
  } else if (record->type >= '1' && record->type <= '3') {
    // Dropped records count as well, so once the limit is passed a smaller record that follows is
    // not kept either.
    store_.dataBytes += static_cast<uint32_t>(record->data.size());
    if (store_.dataBytes <= kMaxKeptData) {
      store_.dataRecords.push_back(std::move(*record));
    } else {
      store_.truncated = true;
    }
  }
  return Taken::kYes;
}

}  // namespace tavo::sim
