// The on-chip boot program of the inquiry boards: bit-rate matching,
// the 0x55 handshake, the inquiry and selection commands, the new bit rate,
// the erase, programming selection and the 0x50 programming frames. Every
// multi-byte command and reply ends with a check byte that makes its sum 0.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "sim/bit_rate_matching.h"
#include "sim/board.h"

namespace tavo::sim {

inline constexpr uint8_t kInquiryHandshakeAnswer = 0xE6;
inline constexpr uint8_t kAck = 0x06;

inline constexpr uint8_t kCmdDeviceSelect = 0x10;
inline constexpr uint8_t kCmdClockSelect = 0x11;
inline constexpr uint8_t kCmdDeviceInquiry = 0x20;
inline constexpr uint8_t kCmdClockInquiry = 0x21;
inline constexpr uint8_t kCmdMultiplierInquiry = 0x22;
inline constexpr uint8_t kCmdFrequencyInquiry = 0x23;
inline constexpr uint8_t kCmdNewBitRate = 0x3F;
inline constexpr uint8_t kCmdErase = 0x40;
inline constexpr uint8_t kCmdProgramSelect = 0x43;
inline constexpr uint8_t kCmdProgram = 0x50;
inline constexpr uint8_t kCmdUserAreaInquiry = 0x25;
inline constexpr uint8_t kCmdSumCheck = 0x4B;
inline constexpr uint8_t kCmdMemoryRead = 0x52;

inline constexpr uint8_t kReplyDevice = 0x30;
inline constexpr uint8_t kReplyClock = 0x31;
inline constexpr uint8_t kReplyMultiplier = 0x32;
inline constexpr uint8_t kReplyFrequency = 0x33;
inline constexpr uint8_t kReplyUserArea = 0x35;
inline constexpr uint8_t kReplySumCheck = 0x5B;
inline constexpr uint8_t kReplyMemoryRead = 0x52;

// A refusal is the command with the top bit set, then one of these.
inline constexpr uint8_t kErrorFlag = 0x80;
inline constexpr uint8_t kErrorCheck = 0x11;
inline constexpr uint8_t kErrorDeviceCode = 0x21;
inline constexpr uint8_t kErrorClockMode = 0x22;
inline constexpr uint8_t kErrorBitRate = 0x24;
inline constexpr uint8_t kErrorFrequency = 0x25;
inline constexpr uint8_t kErrorMultiplier = 0x26;
inline constexpr uint8_t kErrorSequence = 0x27;
inline constexpr uint8_t kErrorUnknownCommand = 0x29;
inline constexpr uint8_t kErrorAddress = 0x2A;
inline constexpr uint8_t kErrorSize = 0x2B;
inline constexpr uint8_t kErrorProgramming = 0x53;

inline constexpr uint32_t kEndOfProgramming = 0xFFFFFFFF;  // address of the end frame
inline constexpr uint32_t kRateUnit = 100;                 // the rate field counts 100 bit/s
inline constexpr uint32_t kFrequencyUnit = 10'000;         // the frequency field counts 10 kHz

inline constexpr uint8_t kUserBootArea = 0x00;  // the memory read's areas
inline constexpr uint8_t kUserArea = 0x01;

// The asynchronous-mode divisor the chip's serial interface sets for a rate:
// N = Pphi / (32 * 4^n * B) - 1 rounded, for the smallest clock select n
// whose N fits 0..255; the chip then runs at Pphi / (32 * 4^n * (N + 1)).
struct SerialDivisor {
  uint8_t clockSelect = 0;
  uint8_t divisor = 0;
  double rate = 0;
};
std::optional<SerialDivisor> DivisorFor(double peripheralHz, uint32_t rate);

// The frame that adds `check` so that all of it sums to 0.
std::vector<uint8_t> WithCheck(std::vector<uint8_t> bytes);

class InquiryBootProgram : public BoardProgram {
 public:
  explicit InquiryBootProgram(Board& board) : BoardProgram(board) {}
  void Start() override;
  void Receive(uint8_t byte) override;

  // The replies, as the board sends them.
  std::vector<uint8_t> DeviceReply() const;
  std::vector<uint8_t> ClockReply() const;
  std::vector<uint8_t> MultiplierReply() const;
  std::vector<uint8_t> FrequencyReply() const;
  std::vector<uint8_t> UserAreaReply() const;  // one area: the whole flash
  std::vector<uint8_t> SumCheckReply() const;

 private:
  bool FrameComplete() const;
  void Command(const std::vector<uint8_t>& frame);
  bool Inquiry(uint8_t command);
  void DeviceSelect(const std::vector<uint8_t>& frame);
  void ClockSelect(const std::vector<uint8_t>& frame);
  void NewBitRate(const std::vector<uint8_t>& frame);
  void Erase();
  void ProgramFrame(const std::vector<uint8_t>& frame);
  void MemoryRead(const std::vector<uint8_t>& frame);
  // The block at `address` as it lands, the faults that alter it applied.
  std::vector<uint8_t> AsLanded(uint32_t address, std::span<const uint8_t> data) const;
  void Refuse(uint8_t command, uint8_t error, std::string_view why);
  void ReplyWhenFree(Micros work, Step step, std::vector<uint8_t> bytes);
  std::array<uint8_t, 4> ReportedCode() const;

  enum class Phase : uint8_t {
    kMatching,     // up to the handshake
    kCommands,     // inquiries and selections at the boot rate
    kRateConfirm,  // at the new rate, waiting for 0x06
    kRateSet,      // waiting for the erase
    kErasing,
    kErased,       // waiting for programming selection, the sum check or a memory read
    kProgramming,  // 0x50 frames
  };
  Phase phase_ = Phase::kMatching;
  BitRateMatching matching_;
  bool deviceSelected_ = false;
  bool clockSelected_ = false;
  std::vector<uint8_t> frame_;
  // The frame being answered; swapped with frame_ so both keep their room.
  std::vector<uint8_t> complete_;
  uint32_t blockNumber_ = 0;
  Micros busyUntil_{0};
};

}  // namespace tavo::sim
