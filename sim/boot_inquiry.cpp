/*
 * Received bytes are gathered into frames, and each complete frame is carried out or refused
 * according to the phase. The phases run from matching through commands, rate confirmation and
 * rate set to erasing and erased; from there programming can be entered and left repeatedly.
 * Device, clock mode and new bit rate must be selected in that order before an erase is accepted.
 * Replies that may follow programming work share one busy time, which keeps them in the order of
 * their frames.
 */
#include "sim/boot_inquiry.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <numeric>

#include "sim/boot_h8.h"

namespace tavo::sim {

namespace {

constexpr int kByteBits = 8;
constexpr uint8_t kByteMask = 0xFF;
constexpr size_t kLengthPosition = 1;
constexpr size_t kAddressBytes = 4;
constexpr size_t kDeviceCodeBytes = 4;
constexpr uint8_t kOneDevice = 1;
constexpr uint8_t kOneClockMode = 1;
constexpr uint8_t kClockKinds = 2;       // system clock and peripheral clock
constexpr uint8_t kMultiplierCount = 2;  // one multiplier per clock kind
constexpr size_t kNewRateLength = 7;     // bytes between the length byte and the check
constexpr size_t kHeaderAndCheck = 3;    // reply code, size, check
// Where the fields stand in a frame: command, length, then the values.
constexpr size_t kFirstValue = 2;
constexpr size_t kRateHigh = 2;
constexpr size_t kRateLow = 3;
constexpr size_t kFrequencyHigh = 4;
constexpr size_t kFrequencyLow = 5;
constexpr size_t kMultiplierCountAt = 6;
constexpr size_t kFirstMultiplier = 7;
constexpr size_t kSecondMultiplier = 8;
constexpr size_t kCountAndCharsBytes = 2;  // device count and character count in the device reply

// The sum is kept modulo 256. A frame that includes its correct check byte therefore sums to 0,
// which is how the command handlers test it.
uint8_t Sum(std::span<const uint8_t> bytes) {
  return static_cast<uint8_t>(std::accumulate(bytes.begin(), bytes.end(), 0u));
}

// High byte first.
void AppendNumber(std::vector<uint8_t>& bytes, uint32_t value) {
  for (int i = kAddressBytes - 1; i >= 0; --i) {
    bytes.push_back(static_cast<uint8_t>(value >> (i * kByteBits)));
  }
}

// Reads four bytes, high byte first, without looking at the length: the caller must already know
// that at + 3 lies inside the frame.
uint32_t NumberAt(std::span<const uint8_t> bytes, size_t at) {
  uint32_t value = 0;
  for (size_t i = 0; i < kAddressBytes; ++i) value = value << kByteBits | bytes[at + i];
  return value;
}

uint8_t High(uint16_t v) { return static_cast<uint8_t>(v >> kByteBits); }
uint8_t Low(uint16_t v) { return static_cast<uint8_t>(v & kByteMask); }

std::string Hex(uint8_t b) {
  constexpr std::string_view kDigits = "0123456789ABCDEF";
  constexpr int kNibbleBits = 4;
  constexpr uint8_t kNibbleMask = 0x0F;
  return {'0', 'x', kDigits[b >> kNibbleBits], kDigits[b & kNibbleMask]};
}

constexpr double kPercent = 100.0;
constexpr double kClocksPerBit = 32;
constexpr uint8_t kClockSelects = 4;  // the peripheral clock divided by 1, 4, 16 or 64
constexpr double kClockSelectStep = 4;
constexpr double kLargestDivisor = 255;

}  // namespace

std::optional<SerialDivisor> DivisorFor(double peripheralHz, uint32_t rate) {
  if (rate == 0) return std::nullopt;
  double clocks = kClocksPerBit;
  for (uint8_t n = 0; n < kClockSelects; ++n, clocks *= kClockSelectStep) {
    const double divisor = std::round(peripheralHz / (clocks * rate) - 1);
    if (divisor >= 0 && divisor <= kLargestDivisor) {
      return SerialDivisor{n, static_cast<uint8_t>(divisor),
                           peripheralHz / (clocks * (divisor + 1))};
    }
  }
  return std::nullopt;
}

// The check byte is the negated sum: 0x01, 0x02, 0x03 sum to 0x06, so 0xFA is appended and the
// total wraps to 0.
std::vector<uint8_t> WithCheck(std::vector<uint8_t> bytes) {
  bytes.push_back(static_cast<uint8_t>(-Sum(bytes)));
  return bytes;
}

void InquiryBootProgram::Start() { board_.SetRate(board_.Model().bootRate); }

// Both the device reply and the device selection use this code, so under the fault the board still
// accepts exactly the code it reported. The change is made to a copy; the model stays as it is.
std::array<uint8_t, 4> InquiryBootProgram::ReportedCode() const {
  auto code = board_.Model().deviceCode;
  // Off by one in the last byte: the code of no chip the host accepts.
  if (board_.Faults().wrongDeviceCode) ++code[kDeviceCodeBytes - 1];
  return code;
}

std::vector<uint8_t> InquiryBootProgram::DeviceReply() const {
  const std::string_view name = board_.Model().productName;
  // The character count covers the device code and the name together. For "H8SX1622" it is 4 + 8 =
  // 12, the size byte is 14, and the reply with its code, size and check is 17 bytes long.
  const auto chars = static_cast<uint8_t>(kDeviceCodeBytes + name.size());
  std::vector<uint8_t> r = {kReplyDevice, static_cast<uint8_t>(kCountAndCharsBytes + chars),
                            kOneDevice, chars};
  const auto code = ReportedCode();
  r.insert(r.end(), code.begin(), code.end());
  r.insert(r.end(), name.begin(), name.end());
  return WithCheck(std::move(r));
}

std::vector<uint8_t> InquiryBootProgram::ClockReply() const {
  // The clock mode stands two places after the reply code.
  return WithCheck({kReplyClock, kOneClockMode, board_.Model().clockMode});
}

std::vector<uint8_t> InquiryBootProgram::MultiplierReply() const {
  // Two clock kinds, each with its list of multipliers from the one in use
  // down by halves; the lists fill the reply to the board's length.
  const BoardModel& m = board_.Model();
  // The model's length must be at least 3, because the subtraction is unsigned. A length of 10
  // leaves 7 data bytes; three of them are the kind count and the two list counts, which leaves 4
  // ratios, two per kind. With multipliers 4 and 2 the lists are 4, 2 and 2, 1. A length of 7
  // leaves a single ratio, so the second list is empty.
  const size_t data = m.multiplierReplyLength - kHeaderAndCheck;
  const size_t ratios = data > kHeaderAndCheck ? data - kHeaderAndCheck : 0;
  const size_t first = (ratios + 1) / 2;
  std::vector<uint8_t> r = {kReplyMultiplier, static_cast<uint8_t>(data), kClockKinds};
  for (size_t kind = 0; kind < kClockKinds; ++kind) {
    const size_t count = kind == 0 ? first : ratios - first;
    r.push_back(static_cast<uint8_t>(count));
    uint8_t ratio = m.multipliers[kind];
    for (size_t i = 0; i < count; ++i) {
      r.push_back(ratio);
      // Halving stops at 1, so a longer list repeats 1 instead of running into 0.
      if (ratio > 1) ratio /= 2;
    }
  }
  // With at least one ratio the lists already fill this length exactly; the resize matters only
  // for shorter replies. One place is left for the check byte.
  r.resize(m.multiplierReplyLength - 1, 0);
  return WithCheck(std::move(r));
}

std::vector<uint8_t> InquiryBootProgram::FrequencyReply() const {
  // Per clock kind the lowest and highest frequency, in 10 kHz units.
  const BoardModel& m = board_.Model();
  std::vector<uint8_t> r = {kReplyFrequency, 0, kClockKinds};
  for (size_t kind = 0; kind < kClockKinds; ++kind) {
    const auto lowest = m.frequency;
    // The product must fit in 16 bits. For a frequency of 1250 and multipliers 4 and 2 the highest
    // values are 5000 and 2500.
    const auto highest = static_cast<uint16_t>(m.frequency * m.multipliers[kind]);
    r.insert(r.end(), {High(lowest), Low(lowest), High(highest), Low(highest)});
  }
  // The size is filled in before the check byte is appended: the check has to cover it, and the
  // size does not count the check. Two kinds of four bytes and the kind count make 9.
  r[kLengthPosition] = static_cast<uint8_t>(r.size() - kFirstValue);
  return WithCheck(std::move(r));
}

std::vector<uint8_t> InquiryBootProgram::UserAreaReply() const {
  // The number of areas, then each area's start and last address.
  constexpr uint8_t kOneArea = 1;
  // The last address is inclusive: a 512 KiB flash reports 0x0007FFFF.
  const auto last = static_cast<uint32_t>(board_.Flash().size() - 1);
  std::vector<uint8_t> r = {kReplyUserArea, static_cast<uint8_t>(1 + 2 * kAddressBytes), kOneArea};
  AppendNumber(r, 0);
  AppendNumber(r, last);
  return WithCheck(std::move(r));
}

std::vector<uint8_t> InquiryBootProgram::SumCheckReply() const {
  const std::vector<uint8_t>& flash = board_.Flash();
  // This is a plain 32-bit sum of all flash bytes, erased ones included, so an erased 512 KiB
  // flash gives 0x07F80000.
  const uint32_t total = std::accumulate(flash.begin(), flash.end(), 0u);
  std::vector<uint8_t> r = {kReplySumCheck, static_cast<uint8_t>(kAddressBytes)};
  AppendNumber(r, total);
  return WithCheck(std::move(r));
}

void InquiryBootProgram::Receive(uint8_t byte) {
  switch (phase_) {
    case Phase::kMatching:
      if (matching_.HandshakeRequested(board_, byte)) {
        board_.Reply(Step::kHandshake, kInquiryHandshakeAnswer);
        board_.Note("handshake answered; waiting for commands");
        phase_ = Phase::kCommands;
      }
      return;
    case Phase::kRateConfirm:
      if (byte == kAck) {
        board_.Reply(Step::kRateConfirm, kAck);
        board_.Note("new bit rate confirmed");
        phase_ = Phase::kRateSet;
      } else {
        // The phase stays the same after a wrong byte, so a later 0x06 still confirms the rate.
        board_.Note("byte " + Hex(byte) + " instead of the 0x06 that confirms the new rate");
      }
      return;
    case Phase::kErasing:
      return;  // busy erasing: bytes now are lost
    case Phase::kCommands:
    case Phase::kRateSet:
    case Phase::kErased:
    case Phase::kProgramming:
      frame_.push_back(byte);
      if (FrameComplete()) {
        // The frame moves to its own buffer so that collecting can start afresh while the handler
        // still reads it. Swapping lets both buffers keep their storage from one frame to the
        // next.
        complete_.swap(frame_);
        frame_.clear();
        Command(complete_);
      }
      return;
  }
}

// Called after each byte, so frame_[0] exists and the exact comparisons cannot step over the end.
// The length does not depend on the phase: a command out of order is taken in whole and refused
// once, instead of its data bytes being read as commands.
bool InquiryBootProgram::FrameComplete() const {
  switch (frame_[0]) {
    case kCmdDeviceSelect:
    case kCmdClockSelect:
    case kCmdNewBitRate:
    case kCmdMemoryRead:
      // Command, length byte, the values, the check byte.
      return frame_.size() > kLengthPosition &&
             frame_.size() == kFirstValue + frame_[kLengthPosition] + 1u;
    // These frames carry no length byte. With 128-byte blocks a frame is 1 + 4 + 128 + 1 = 134
    // bytes, while the end address brings no data and completes the frame at 6.
    case kCmdProgram: {
      if (frame_.size() < 1 + kAddressBytes) return false;
      uint32_t address = 0;
      for (size_t i = 1; i <= kAddressBytes; ++i) address = address << kByteBits | frame_[i];
      const size_t data = address == kEndOfProgramming ? 0 : board_.Model().blockSize;
      return frame_.size() == 1 + kAddressBytes + data + 1;
    }
    default:
      return true;  // one-byte commands
  }
}

// A known command in the wrong phase breaks out of the switch to the sequence error at the bottom;
// a command nobody knows is refused in the default case with the bare error flag as its first
// byte.
void InquiryBootProgram::Command(const std::vector<uint8_t>& frame) {
  const uint8_t command = frame[0];
  const bool commandPhase = phase_ == Phase::kCommands || phase_ == Phase::kRateSet;
  if (commandPhase && Inquiry(command)) return;
  switch (command) {
    case kCmdDeviceSelect:
      if (phase_ == Phase::kCommands) return DeviceSelect(frame);
      break;
    case kCmdClockSelect:
      if (phase_ == Phase::kCommands) return ClockSelect(frame);
      break;
    case kCmdNewBitRate:
      // A new rate is accepted only before one has been set, and nothing returns to this phase, so
      // the rate is negotiated once per run of the program.
      if (phase_ == Phase::kCommands) return NewBitRate(frame);
      break;
    case kCmdErase:
      if (phase_ == Phase::kRateSet) return Erase();
      break;
    case kCmdProgramSelect:
      if (phase_ == Phase::kErased) {
        board_.Reply(Step::kProgramSelect, kAck);
        board_.Note("programming selected");
        // Block numbers start again with each selection, so a refusal fault counts from the first
        // frame after it.
        blockNumber_ = 0;
        phase_ = Phase::kProgramming;
        return;
      }
      break;
    case kCmdProgram:
      if (phase_ == Phase::kProgramming) return ProgramFrame(frame);
      break;
    case kCmdSumCheck:
      if (phase_ == Phase::kErased) {
        board_.Note("sum check of the user area");
        return ReplyWhenFree(Micros(0), Step::kSumCheck, SumCheckReply());
      }
      break;
    case kCmdMemoryRead:
      if (phase_ == Phase::kErased) return MemoryRead(frame);
      break;
    // Inquiries get here only after the erase; listing them makes the answer "out of order" rather
    // than "unknown command".
    case kCmdUserAreaInquiry:
    case kCmdDeviceInquiry:
    case kCmdClockInquiry:
    case kCmdMultiplierInquiry:
    case kCmdFrequencyInquiry:
      break;
    default:
      return Refuse(kErrorFlag, kErrorUnknownCommand, "unknown command " + Hex(command));
  }
  Refuse(static_cast<uint8_t>(command | kErrorFlag), kErrorSequence,
         "command " + Hex(command) + " out of order");
}

// Answers at once without the busy time, because no block can have been programmed in the phases
// that allow inquiries. False leaves the command untouched for the caller.
bool InquiryBootProgram::Inquiry(uint8_t command) {
  switch (command) {
    case kCmdDeviceInquiry:
      board_.Reply(Step::kDeviceInquiry, DeviceReply());
      return true;
    case kCmdClockInquiry:
      board_.Reply(Step::kClockInquiry, ClockReply());
      return true;
    case kCmdMultiplierInquiry:
      board_.Reply(Step::kMultiplierInquiry, MultiplierReply());
      return true;
    case kCmdFrequencyInquiry:
      board_.Reply(Step::kFrequencyInquiry, FrequencyReply());
      return true;
    case kCmdUserAreaInquiry:
      board_.Reply(Step::kUserAreaInquiry, UserAreaReply());
      return true;
    default:
      return false;
  }
}

void InquiryBootProgram::DeviceSelect(const std::vector<uint8_t>& frame) {
  const uint8_t error = static_cast<uint8_t>(kCmdDeviceSelect | kErrorFlag);
  if (Sum(frame) != 0) return Refuse(error, kErrorCheck, "device selection: check byte wrong");
  const auto code = ReportedCode();
  // The length is compared first, because a shorter frame would not hold the four code bytes that
  // std::equal reads.
  if (frame[kLengthPosition] != kDeviceCodeBytes ||
      !std::equal(code.begin(), code.end(), frame.begin() + kFirstValue)) {
    return Refuse(error, kErrorDeviceCode, "device selection: not this board's device code");
  }
  deviceSelected_ = true;
  board_.Reply(Step::kDeviceSelect, kAck);
  board_.Note("device selected");
}

void InquiryBootProgram::ClockSelect(const std::vector<uint8_t>& frame) {
  const uint8_t error = static_cast<uint8_t>(kCmdClockSelect | kErrorFlag);
  if (Sum(frame) != 0) return Refuse(error, kErrorCheck, "clock mode selection: check byte wrong");
  if (!deviceSelected_) return Refuse(error, kErrorSequence, "clock mode before device selection");
  // A frame of length 0 still has its check byte at the value's position, so reading that position
  // for the note stays inside the frame.
  if (frame[kLengthPosition] != 1 || frame[kFirstValue] != board_.Model().clockMode) {
    return Refuse(error, kErrorClockMode,
                  "clock mode " + Hex(frame[kFirstValue]) + " is not the board's");
  }
  clockSelected_ = true;
  board_.Reply(Step::kClockSelect, kAck);
  board_.Note("clock mode selected");
}

void InquiryBootProgram::NewBitRate(const std::vector<uint8_t>& frame) {
  const uint8_t error = static_cast<uint8_t>(kCmdNewBitRate | kErrorFlag);
  const BoardModel& m = board_.Model();
  if (Sum(frame) != 0) return Refuse(error, kErrorCheck, "new bit rate: check byte wrong");
  if (!clockSelected_) return Refuse(error, kErrorSequence, "new bit rate before clock mode");
  // The seven bytes are the rate (2), the frequency (2), the multiplier count (1) and the
  // multipliers (2). The fields below are read by fixed position and depend on this test.
  if (frame[kLengthPosition] != kNewRateLength) {
    return Refuse(error, kErrorBitRate, "new bit rate: wrong length");
  }
  const uint32_t rate =
      (static_cast<uint32_t>(frame[kRateHigh]) << kByteBits | frame[kRateLow]) * kRateUnit;
  const uint16_t frequency =
      static_cast<uint16_t>(frame[kFrequencyHigh] << kByteBits | frame[kFrequencyLow]);
  if (frequency != m.frequency) {
    return Refuse(error, kErrorFrequency,
                  "frequency " + std::to_string(frequency) + " is not the board's " +
                      std::to_string(m.frequency));
  }
  if (frame[kMultiplierCountAt] != kMultiplierCount ||
      frame[kFirstMultiplier] != m.multipliers[0] || frame[kSecondMultiplier] != m.multipliers[1]) {
    return Refuse(error, kErrorMultiplier, "multipliers are not the board's");
  }
  // The second multiplier belongs to the peripheral clock, which drives the divisor: 1250 units of
  // 10 kHz times 2 is 25 MHz.
  const double peripheral =
      static_cast<double>(frequency) * kFrequencyUnit * frame[kSecondMultiplier];
  const std::optional<SerialDivisor> d = DivisorFor(peripheral, rate);
  if (!d) {
    return Refuse(error, kErrorBitRate,
                  "new bit rate " + std::to_string(rate) + ": no divisor reaches it");
  }
  // The deviation is signed and relative to the requested rate. At 25 MHz, 38400 comes out 1.73 %
  // high and passes a tolerance of 3 %, while 115200 gets N=6, about 111607 bit/s, and is refused
  // at -3.12 %.
  const double off = (d->rate - rate) / rate * kPercent;
  char text[160];
  std::snprintf(text, sizeof text, "new bit rate %u: divisor n=%u N=%u gives %.1f bit/s (%+.2f %%)",
                rate, d->clockSelect, d->divisor, d->rate, off);
  if (std::abs(off) > m.rateTolerancePercent) {
    return Refuse(error, kErrorBitRate, std::string(text) + ", beyond the chip's tolerance");
  }
  // The acknowledgement is handed over before the rate changes, so it belongs to the old rate and
  // the confirming byte to the new one. The board then runs at the rate the divisor really gives,
  // rounded, not at the requested one.
  board_.Reply(Step::kNewRate, kAck);
  board_.Note(std::string(text) + ": accepted");
  board_.SetRate(static_cast<uint32_t>(std::lround(d->rate)));
  phase_ = Phase::kRateConfirm;
}

void InquiryBootProgram::Erase() {
  board_.Note("erasing the flash");
  // The phase changes before the timer is set, so bytes that arrive during the erase are dropped.
  // The timer sets the erased phase before it answers, so a command prompted by the answer finds
  // the board ready.
  phase_ = Phase::kErasing;
  board_.After(board_.EraseTime(), [this] {
    board_.EraseFlash();
    phase_ = Phase::kErased;
    board_.Reply(Step::kErase, kAck);
  });
}

void InquiryBootProgram::ProgramFrame(const std::vector<uint8_t>& frame) {
  const uint8_t error = static_cast<uint8_t>(kCmdProgram | kErrorFlag);
  uint32_t address = 0;
  for (size_t i = 1; i <= kAddressBytes; ++i) address = address << kByteBits | frame[i];
  if (address == kEndOfProgramming) {
    if (Sum(frame) != 0) return Refuse(error, kErrorCheck, "end frame: check byte wrong");
    board_.Note("programming ended after " + std::to_string(blockNumber_) + " blocks");
    phase_ = Phase::kErased;
    ReplyWhenFree(Micros(0), Step::kProgramEnd, {kAck});
    return;
  }
  // The number goes up before the checks, so refused frames count too and a block sent again gets
  // the next number.
  const uint32_t number = ++blockNumber_;
  const std::string block = "block " + std::to_string(number);
  const uint32_t size = board_.Model().blockSize;
  if (board_.IsRefused(number)) return Refuse(error, kErrorProgramming, block + " refused (fault)");
  if (Sum(frame) != 0) return Refuse(error, kErrorCheck, block + ": check byte wrong");
  if (address % size != 0) return Refuse(error, kErrorAddress, block + ": address not aligned");
  // The faults act after the check byte has passed: the block is acknowledged as usual, and the
  // damage shows only in a later sum check or memory read.
  const std::vector<uint8_t> data =
      AsLanded(address, std::span<const uint8_t>(frame).subspan(1 + kAddressBytes, size));
  if (std::string why = board_.ProgramFlash(address, data); !why.empty()) {
    // ProgramFlash gives only a text, so the start address decides which error code the host gets.
    const bool beyond = address >= board_.Flash().size();
    return Refuse(error, beyond ? kErrorAddress : kErrorProgramming, block + ": " + why);
  }
  char text[64];
  std::snprintf(text, sizeof text, " written at 0x%06X", address);
  board_.Note(block + text);
  // The data is in the flash already; only the answer waits for the programming time. Frames sent
  // ahead are therefore taken while earlier answers are still due.
  ReplyWhenFree(board_.Settings().programTime, Step::kProgram, {kAck});
}

std::vector<uint8_t> InquiryBootProgram::AsLanded(uint32_t address,
                                                  std::span<const uint8_t> data) const {
  std::vector<uint8_t> landed(data.begin(), data.end());
  const FaultSettings& f = board_.Faults();
  // The first comparison keeps the unsigned subtraction from wrapping for addresses below the
  // block.
  const auto inBlock = [&](uint32_t at) { return at >= address && at - address < landed.size(); };
  if (f.flipBit && inBlock(f.flipBit->address)) {
    landed[f.flipBit->address - address] ^= static_cast<uint8_t>(1u << f.flipBit->bit);
  }
  // Both bytes must lie in this block. With 128-byte blocks a swap at 0x17F would need 0x180 from
  // the next block, so nothing is swapped.
  if (f.swapBytes && inBlock(*f.swapBytes) && inBlock(*f.swapBytes + 1)) {
    std::swap(landed[*f.swapBytes - address], landed[*f.swapBytes + 1 - address]);
  }
  return landed;
}

void InquiryBootProgram::MemoryRead(const std::vector<uint8_t>& frame) {
  // 0x52, 0x09, the area, the start address, the size, the check byte.
  constexpr size_t kAreaAt = 2;
  constexpr size_t kStartAt = 3;
  constexpr size_t kSizeAt = kStartAt + kAddressBytes;
  constexpr uint8_t kReadFields = 1 + 2 * kAddressBytes;
  const uint8_t error = static_cast<uint8_t>(kCmdMemoryRead | kErrorFlag);
  if (Sum(frame) != 0) return Refuse(error, kErrorCheck, "memory read: check byte wrong");
  if (frame[kLengthPosition] != kReadFields) {
    return Refuse(error, kErrorSize, "memory read: wrong length");
  }
  const uint32_t start = NumberAt(frame, kStartAt);
  const uint32_t size = NumberAt(frame, kSizeAt);
  const uint64_t flash = board_.Flash().size();
  // This board has no user boot area: no address is in it.
  if (frame[kAreaAt] != kUserArea || start >= flash) {
    return Refuse(error, kErrorAddress, "memory read: address not in the area");
  }
  // The sum is taken in 64 bits: in 32 bits a start of 0x100 with a size of 0xFFFFFFFF would wrap
  // to 0xFF and pass.
  if (size == 0 || uint64_t{start} + size > flash) {
    return Refuse(error, kErrorSize, "memory read: size beyond the area");
  }
  // The size in this reply takes four bytes instead of one, so the reply is 1 + 4 + size + 1 bytes
  // long.
  std::vector<uint8_t> r = {kReplyMemoryRead};
  AppendNumber(r, size);
  const auto first = board_.Flash().begin() + start;
  r.insert(r.end(), first, first + size);
  char text[64];
  std::snprintf(text, sizeof text, "memory read of %u bytes at 0x%06X", size, start);
  board_.Note(text);
  ReplyWhenFree(Micros(0), Step::kMemoryRead, WithCheck(std::move(r)));
}

// Work is queued end to end: with 5 ms per block, frames complete at 0 and 2 ms are answered at 5
// and 10 ms, and one at 20 ms at 25 ms. Zero work still waits for what is pending, which keeps the
// end and read replies behind the block answers. The bytes are fixed now, not when they are sent.
void InquiryBootProgram::ReplyWhenFree(Micros work, Step step, std::vector<uint8_t> bytes) {
  busyUntil_ = std::max(busyUntil_, board_.Now()) + work;
  board_.After(busyUntil_ - board_.Now(),
               [this, step, bytes = std::move(bytes)] { board_.Reply(step, bytes); });
}

// The first argument is the first byte of the answer, with the error flag already in it. The
// refusal waits its turn behind earlier answers but adds no work, and it goes through Send, so the
// faults tied to a reply step do not touch it.
void InquiryBootProgram::Refuse(uint8_t command, uint8_t error, std::string_view why) {
  constexpr std::string_view kRefused = "refused: ";
  std::string note;
  note.reserve(kRefused.size() + why.size());
  note.append(kRefused).append(why);
  board_.Note(std::move(note));
  busyUntil_ = std::max(busyUntil_, board_.Now());
  board_.After(busyUntil_ - board_.Now(), [this, command, error] {
    board_.Send({command, error});
  });
}

}  // namespace tavo::sim
