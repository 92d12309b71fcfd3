// A bench for the writes of the four boot-program chips: the writer rig of
// tests/support with the simulated board (or a board the test plays itself),
// what the four chips do differently, and helpers that read back the host's
// writes and line changes.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <numeric>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "sim/board_model.h"
#include "tests/support/line_trace.h"
#include "tests/support/pinned_table.h"
#include "tests/support/srec_lines.h"
#include "tests/support/writer_rig.h"

namespace tavo::testing {

using srec_lines::SRecordFile;
using Piece = srec_lines::Run;

inline constexpr uint32_t kEntryRate = 19200;
inline constexpr uint32_t kProgrammingRate = 38400;
inline const Bytes kEndFrame = {0x50, 0xFF, 0xFF, 0xFF, 0xFF, 0xB4};

// What the boot-program deliverables do differently, from the pinned table
// rather than from their profiles, so that a wrong profile shows.
struct Chip {
  std::string deliverable;
  std::string board;
  uint32_t blockSize;
  uint32_t matchWaitTicks;  // per 0x00 of the bit-rate matching
  uint32_t pauseTicks;      // after the new-bit-rate frame
  uint32_t deviceReplyMin;  // the device inquiry reads only above this many bytes
  std::string inquiry22Ok;
  bool fileSelectShown;
  Bytes deviceSelect;  // for the simulated board's device code
  Bytes clockSelect;   // for the simulated board's clock mode
  Bytes newRateFrame;
};

// The bytes and the check byte that makes their sum 0 modulo 256.
inline Bytes WithCheck(Bytes bytes) {
  const unsigned sum = std::accumulate(bytes.begin(), bytes.end(), 0u);
  bytes.push_back(static_cast<uint8_t>(0x100 - (sum & 0xFF)));
  return bytes;
}

inline const std::vector<Chip>& Chips() {
  static const std::vector<Chip> chips = [] {
    std::vector<Chip> out;
    for (const WriterProfile& p : AllProfiles()) {
      if (p.family != ProtocolFamily::kInquiry) continue;
      const InquiryRow& r = PinnedRow(kInquiryRows, p.deliverable, "inquiry");
      const std::string board = r.deliverable.substr(4);
      const sim::BoardModel* model = sim::FindBoardModel(board);
      if (model == nullptr) throw std::invalid_argument("no simulated board " + board);
      const auto& code = model->deviceCode;
      const uint8_t mode = r.fixedClockMode.value_or(model->clockMode);
      out.push_back({r.deliverable, board, r.blockSize, r.matchByteWaitTicks,
                     r.pauseAfterNewBitRateTicks, r.deviceInquiryMinCount, r.inquiry22Ok,
                     r.showFileSelectBeforeDialog,
                     WithCheck({0x10, 0x04, code[0], code[1], code[2], code[3]}),
                     WithCheck({0x11, 0x01, mode}), r.newBitRateFrame});
    }
    return out;
  }();
  return chips;
}

inline const Chip& ChipOf(std::string_view deliverable) {
  for (const Chip& c : Chips()) {
    if (c.deliverable == deliverable) return c;
  }
  throw std::invalid_argument("the pinned table has no inquiry row for " +
                              std::string(deliverable));
}

inline std::vector<std::string> ChipNames() {
  std::vector<std::string> names;
  for (const Chip& c : Chips()) names.emplace_back(c.deliverable);
  return names;
}

// Plays a board on a line without the simulator: answers each host write at
// once with the bytes given for its first byte (nothing for others). For
// replies that the simulated boards never give.
class ScriptedBoard {
 public:
  explicit ScriptedBoard(MemoryLine& line) : line_(line) {
    line_.SetObserver([this](const LineEvent& e) {
      if (e.kind != LineEvent::Kind::kWrite) return;
      const Bytes bytes = line_.BoardTakeReceived();
      if (bytes.empty()) return;
      auto it = answers.find(bytes[0]);
      if (it != answers.end()) line_.BoardSend(it->second);
    });
  }
  ~ScriptedBoard() { line_.SetObserver(nullptr); }
  ScriptedBoard(const ScriptedBoard&) = delete;
  ScriptedBoard& operator=(const ScriptedBoard&) = delete;

  // The whole conversation of a chip with device code "SIM" 0x03 (accepted
  // by tavo1653) and clock mode 0.
  std::map<uint8_t, Bytes> answers = {
      {0x00, {0x00}},
      {0x55, {0xE6}},
      {0x20, WithCheck({0x30, 0x0E, 0x01, 0x0C, 'S', 'I', 'M', 0x03, 'H', '8', 'S', 'X', '1', '6',
                        '5', '3'})},
      {0x10, {0x06}},
      {0x21, WithCheck({0x31, 0x01, 0x00})},
      {0x11, {0x06}},
      {0x22, WithCheck({0x32, 0x07, 0x02, 0x02, 0x04, 0x02, 0x02, 0x02, 0x01})},
      {0x23, WithCheck({0x33, 0x09, 0x02, 0x04, 0xE2, 0x13, 0x88, 0x04, 0xE2, 0x09, 0xC4})},
      {0x3F, {0x06}},
      {0x06, {0x06}},
      {0x40, {0x06}},
      {0x43, {0x06}},
      {0x50, {0x06}},
  };

 private:
  MemoryLine& line_;
};

// The writer of one deliverable, its port COM1 and what sits at the other end.
class Bench : public WriterRig {
 public:
  explicit Bench(std::string_view deliverable, Peer peer = Peer::kSimulatedBoard)
      : WriterRig(deliverable, peer), chip(ChipOf(deliverable)) {}

  const Chip& chip;
};

// ---- S-record files ----------------------------------------------------------

// A deterministic run of bytes without 0xFF, so that erased flash shows.
inline Bytes Pattern(size_t size, uint8_t seed = 0) {
  Bytes b(size);
  for (size_t i = 0; i < size; ++i) b[i] = static_cast<uint8_t>((seed + i * 13 + (i >> 7)) % 0xFF);
  return b;
}

// Equal, or where the first difference is (flash images are too long to print).
inline ::testing::AssertionResult SameBytes(const Bytes& actual, const Bytes& expected) {
  if (actual.size() != expected.size()) {
    return ::testing::AssertionFailure()
           << actual.size() << " bytes where " << expected.size() << " were expected";
  }
  const auto [a, e] = std::mismatch(actual.begin(), actual.end(), expected.begin());
  if (a == actual.end()) return ::testing::AssertionSuccess();
  char text[80];
  std::snprintf(text, sizeof text, "byte %zu is 0x%02X where 0x%02X was expected",
                static_cast<size_t>(a - actual.begin()), *a, *e);
  return ::testing::AssertionFailure() << text;
}

// ---- What the host did on the line ---------------------------------------------

inline std::vector<const LineEvent*> WriteEvents(const MemoryLine& line) {
  std::vector<const LineEvent*> out;
  for (const LineEvent& e : line.Events()) {
    if (e.kind == LineEvent::Kind::kWrite) out.push_back(&e);
  }
  return out;
}

inline std::vector<Bytes> Writes(const MemoryLine& line) {
  std::vector<Bytes> out;
  for (const LineEvent* e : WriteEvents(line)) out.push_back(e->bytes);
  return out;
}

// The programming frames that carry data, in the order sent.
inline std::vector<Bytes> DataFrames(const MemoryLine& line) {
  std::vector<Bytes> out;
  for (const Bytes& w : Writes(line)) {
    if (!w.empty() && w[0] == 0x50 && w != kEndFrame) out.push_back(w);
  }
  return out;
}

// The first write equal to `bytes`, or null.
inline const LineEvent* FindWrite(const MemoryLine& line, const Bytes& bytes) {
  for (const LineEvent* e : WriteEvents(line)) {
    if (e->bytes == bytes) return e;
  }
  return nullptr;
}

inline const LineEvent* LastWrite(const MemoryLine& line) {
  const auto writes = WriteEvents(line);
  return writes.empty() ? nullptr : writes.back();
}

// Opening and line changes with the virtual time of each.
struct TimedLine {
  std::string what;
  Micros at;
};

inline std::vector<TimedLine> TimedLineTrace(const MemoryLine& line) {
  std::vector<TimedLine> out;
  for (const LineEvent& e : line.Events()) {
    if (auto text = EventText(e, kLines)) out.push_back({std::move(*text), e.time});
  }
  return out;
}

// The boot entry of a write on a port it opens: RTS cleared after the
// opening, then the DTR pulse with RTS clear.
inline const std::vector<std::string> kEntryTrace = {"open", "RTS-", "DTR-",
                                                     "RTS-", "DTR+", "RTS-"};
// RTS cleared after the port follows the board to 38400 bit/s.
inline const std::vector<std::string> kRateSwitchTrace = {"RTS-"};
// The closing reset with RTS set.
inline const std::vector<std::string> kClosingTrace = {"RTS+", "DTR-", "DTR+"};

inline std::vector<std::string> Concat(std::vector<std::string> a,
                                       const std::vector<std::string>& b,
                                       const std::vector<std::string>& c = {}) {
  a.insert(a.end(), b.begin(), b.end());
  a.insert(a.end(), c.begin(), c.end());
  return a;
}

// A wait armed with n ticks ends between n-1 and n tick periods later; the
// desk's waiting pumps let 1 ms pass each.
inline ::testing::AssertionResult LastsTicks(Micros elapsed, uint32_t ticks) {
  using namespace std::chrono_literals;
  const Micros low = ticks == 0 ? 0us : Micros(ticks * 100ms) - 100ms - 3ms;
  const Micros high = Micros(ticks * 100ms) + 3ms;
  if (elapsed >= low && elapsed <= high) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure()
         << elapsed.count() << " us is not a wait of " << ticks << " ticks";
}

}  // namespace tavo::testing
