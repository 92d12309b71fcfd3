// Builders of S-record text for the reader tests.
#pragma once

#include <cstdint>
#include <initializer_list>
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

// One record with its count and checksum, no line end.
inline std::string Record(char type, uint32_t address, const std::vector<uint8_t>& data = {}) {
  int width = 2;
  if (type == '2' || type == '6' || type == '8') width = 3;
  if (type == '3' || type == '7') width = 4;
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

// The header that most tools write ("HDR").
inline std::string Header() { return Record('0', 0, {'H', 'D', 'R'}); }

// Lines joined with `lineEnd`, one behind every line.
inline std::string Lines(std::initializer_list<std::string> lines,
                         const std::string& lineEnd = "\n") {
  std::string text;
  for (const auto& line : lines) text += line + lineEnd;
  return text;
}

}  // namespace tavo::srec_lines
