// S-record text as a loader on the board takes it from the serial line:
// records into RAM, line ends CR LF, the load ending at an S7, S8 or S9 line
// (a bare "S7" CR as well, which is how some hosts end the stream) or at the
// byte 0xFF that hosts send at the end of the file.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tavo::sim {

inline constexpr char kRecordStart = 'S';
inline constexpr uint8_t kEndOfFileByte = 0xFF;

struct SRecord {
  char type = '0';  // '0' to '9'
  uint32_t address = 0;
  std::vector<uint8_t> data;
};

// One record line without its line end; nullopt with the reason in `error`.
std::optional<SRecord> ParseSRecord(std::string_view line, std::string& error);
// The record as a line without its line end.
std::string FormatSRecord(char type, uint32_t address, std::span<const uint8_t> data);

// What one load brought. Bounded: text and data beyond a few MiB are not kept.
struct LoadRecord {
  std::string text;                  // the record lines as received, line ends included
  std::vector<uint8_t> header;       // data of the S0 record, if one came
  std::vector<SRecord> dataRecords;  // S1, S2 and S3 records in the order received
  uint32_t records = 0;              // every record line, header and end included
  uint32_t dataBytes = 0;
  uint32_t badLines = 0;
  std::vector<std::string> problems;  // the first few reasons for bad lines
  bool ended = false;
  std::string endedBy;     // "S7", "S8", "S9" or "0xFF"
  bool truncated = false;  // more arrived than is kept

  // The data bytes in the order received.
  std::vector<uint8_t> Data() const;
};

class SRecordLoader {
 public:
  enum class Taken : uint8_t {
    kNo,     // not load text: the program may echo it
    kYes,    // part of a load
    kEnded,  // this byte ended a load; the store holds it whole
  };

  // Loads go into `store`, which a new load clears first.
  explicit SRecordLoader(LoadRecord& store) : store_(store) {}
  Taken Feed(uint8_t byte);

 private:
  Taken FinishLine();
  void Keep(uint8_t byte);
  void Problem(std::string text);

  LoadRecord& store_;
  std::string line_;
  bool lineTooLong_ = false;
  bool atLineStart_ = true;
  bool inRecord_ = false;
  bool afterCr_ = false;
  bool lastLineWasRecord_ = false;
  bool loading_ = false;
};

}  // namespace tavo::sim
