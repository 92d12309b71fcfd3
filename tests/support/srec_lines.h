// The tests' one builder of S-record text: single records for the reader
// tests, and whole program and write-kernel files, with CR LF line ends, for
// the writers' tests.
#pragma once

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <vector>

namespace tavo::srec_lines {

inline std::vector<uint8_t> Sequence(size_t length, uint8_t first) {
  std::vector<uint8_t> bytes(length);
  for (size_t i = 0; i < length; ++i) bytes[i] = static_cast<uint8_t>(first + i);
  return bytes;
}

inline std::vector<uint8_t> Concat(std::initializer_list<std::vector<uint8_t>> parts) {
  std::vector<uint8_t> all;
  for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

inline std::string Hex(uint8_t value) {
  constexpr char kDigits[] = "0123456789ABCDEF";
  return {kDigits[value >> 4], kDigits[value & 0xF]};
}

// Address bytes of a record type: S0, S1, S5, S9 two; S2, S6, S8 three; S3, S7 four.
inline int AddressWidth(char type) {
  if (type == '2' || type == '6' || type == '8') return 3;
  if (type == '3' || type == '7') return 4;
  return 2;
}

// The end record's type for a data record's: S1 ends with S9, S2 with S8, S3 with S7.
inline char EndTypeOf(char dataType) { return dataType == '1' ? '9' : dataType == '2' ? '8' : '7'; }

// One record with its count and checksum, no line end.
inline std::string Record(char type, uint32_t address, std::span<const uint8_t> data) {
  const int width = AddressWidth(type);
  std::vector<uint8_t> body;
  body.push_back(static_cast<uint8_t>(width + data.size() + 1));
  for (int i = width - 1; i >= 0; --i) body.push_back(static_cast<uint8_t>(address >> (8 * i)));
  body.insert(body.end(), data.begin(), data.end());
  uint8_t sum = 0;
  for (uint8_t b : body) sum = static_cast<uint8_t>(sum + b);
  body.push_back(static_cast<uint8_t>(~sum));
  std::string text = std::string("S") + type;
  for (uint8_t b : body) text += Hex(b);
  return text;
}

inline std::string Record(char type, uint32_t address, const std::vector<uint8_t>& data = {}) {
  return Record(type, address, std::span<const uint8_t>(data));
}

// The header that most tools write ("HDR").
inline std::string Header() { return Record('0', 0, {'H', 'D', 'R'}); }

// Lines joined with `lineEnd`, one behind every line.
inline std::string Lines(std::initializer_list<std::string> lines,
                         const std::string& lineEnd = "\n") {
  std::string text;
  for (const auto& line : lines) text += line + lineEnd;
  return text;
}

// ---- Whole files, as the writers read them -----------------------------------

inline constexpr const char* kCrLf = "\r\n";

// One record and its CR LF.
inline std::string Line(char type, uint32_t address, std::span<const uint8_t> data) {
  return Record(type, address, data) + kCrLf;
}
inline std::string Line(char type, uint32_t address, const std::vector<uint8_t>& data = {}) {
  return Record(type, address, data) + kCrLf;
}

// Bytes at an address.
struct Run {
  uint32_t address;
  std::vector<uint8_t> data;
};

struct Program {
  std::string text;
  std::vector<uint8_t> image;  // what a writer sends: from the first address on, gaps 0xFF
};

// Data records of `type` ('1', '2' or '3'), `perRecord` bytes each, for runs
// in ascending order, and the matching end record.
inline Program MakeProgram(char type, const std::vector<Run>& runs, size_t perRecord = 16) {
  Program p;
  const uint32_t first = runs.empty() ? 0 : runs.front().address;
  for (const Run& run : runs) {
    for (size_t at = 0; at < run.data.size(); at += perRecord) {
      const size_t length = std::min(perRecord, run.data.size() - at);
      p.text += Line(type, run.address + static_cast<uint32_t>(at),
                     std::span(run.data).subspan(at, length));
    }
    p.image.resize(run.address - first, 0xFF);
    p.image.insert(p.image.end(), run.data.begin(), run.data.end());
  }
  p.text += Line(EndTypeOf(type), 0);
  return p;
}

// A program file as most tools write it: the header, 32-byte records of
// `type` holding the runs in order, the end record.
inline std::string SRecordFile(char type, const std::vector<Run>& runs) {
  return Header() + kCrLf + MakeProgram(type, runs, 32).text;
}

// A write-kernel file: S3 records of `data`, then S7.
inline std::string KernelText(const std::vector<uint8_t>& data, uint32_t address = 0xFFE000) {
  constexpr size_t kPerRecord = 32;
  std::string text;
  for (size_t at = 0; at < data.size(); at += kPerRecord) {
    const size_t length = std::min(kPerRecord, data.size() - at);
    text += Line('3', address + static_cast<uint32_t>(at), std::span(data).subspan(at, length));
  }
  return text + Line('7', 0);
}

}  // namespace tavo::srec_lines
