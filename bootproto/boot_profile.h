// The per-deliverable constants of inquiry-protocol writing, part of
// WriterProfile: boot-mode entry, the negotiation with the chip's boot
// program, erasure and programming of the user image.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tavo {

namespace boot {

// Bit-rate matching and handshake.
inline constexpr uint8_t kMatchByte = 0x00;
inline constexpr uint8_t kHandshakeByte = 0x55;
inline constexpr uint8_t kHandshakeReply = 0xE6;

// Commands and their replies.
inline constexpr uint8_t kCmdDeviceInquiry = 0x20;
inline constexpr uint8_t kDeviceInquiryReply = 0x30;
inline constexpr uint8_t kCmdDeviceSelect = 0x10;
inline constexpr uint8_t kCmdClockInquiry = 0x21;
inline constexpr uint8_t kClockInquiryReply = 0x31;
inline constexpr uint8_t kCmdClockSelect = 0x11;
inline constexpr uint8_t kCmdInquiry22 = 0x22;
inline constexpr uint8_t kInquiry22Reply = 0x32;
inline constexpr uint8_t kCmdInquiry23 = 0x23;
inline constexpr uint8_t kInquiry23Reply = 0x33;
inline constexpr uint8_t kCmdNewBitRate = 0x3F;
inline constexpr uint8_t kCmdErase = 0x40;
inline constexpr uint8_t kCmdProgramSelect = 0x43;
inline constexpr uint8_t kCmdProgram = 0x50;
inline constexpr uint8_t kAck = 0x06;  // also the host's bit-rate confirmation

// The checks of a verified write (tavo only): the user area's extent before
// the erase, and after the end frame its sum and memory reads.
inline constexpr uint8_t kCmdUserAreaInquiry = 0x25;
inline constexpr uint8_t kUserAreaInquiryReply = 0x35;
inline constexpr uint8_t kCmdSumCheck = 0x4B;
inline constexpr uint8_t kSumCheckReply = 0x5B;
inline constexpr uint8_t kSumCheckLength = 4;  // the size byte of the sum-check reply
inline constexpr uint8_t kCmdMemoryRead = 0x52;
inline constexpr uint8_t kMemoryReadReply = 0x52;
inline constexpr uint8_t kMemoryReadLength = 9;  // area, start address, size
inline constexpr uint8_t kUserBootArea = 0x00;
inline constexpr uint8_t kUserArea = 0x01;

// A refusal: the command with its top bit set, then the chip's code.
inline constexpr uint8_t kProgramError = 0xD0;
inline constexpr uint8_t kMemoryReadError = 0xD2;
inline constexpr uint8_t kErrorSum = 0x11;
inline constexpr uint8_t kErrorAddress = 0x2A;
inline constexpr uint8_t kErrorSize = 0x2B;
inline constexpr uint8_t kErrorProgramming = 0x53;

// Frame fields.
inline constexpr uint8_t kDeviceCodeLength = 4;  // the size byte of the device selection
inline constexpr uint8_t kDeviceCodeOffset = 4;  // after the 0x30 of the inquiry reply
inline constexpr uint8_t kClockModeLength = 1;   // the size byte of the clock selection
inline constexpr uint8_t kClockModeOffset = 2;   // after the 0x31 of the clock-mode reply
inline constexpr uint8_t kNewBitRateLength = 7;  // bytes between the size byte and the check
inline constexpr uint8_t kMultiplierCount = 2;
inline constexpr uint32_t kBitRateUnit = 100;        // the new rate goes as bit/s / 100
inline constexpr uint32_t kEndAddress = 0xFFFFFFFF;  // the address of the end frame
inline constexpr uint32_t kProgramHeaderLength = 5;  // 0x50 and the 4-byte address
inline constexpr uint32_t kCheckLength = 1;

// Buffers.
inline constexpr uint32_t kSendAreaLength = 20;
inline constexpr uint32_t kEntryReceiveLength = 20;
inline constexpr uint32_t kNegotiationReceiveLength = 200;
inline constexpr uint32_t kReplyReceiveLength = 20;

// The progress bar counts in 16 bits.
inline constexpr uint32_t kProgressMaximum = 0xFFFF;
inline constexpr uint32_t kProgressAdvanceLimit = 0xFF7F;  // no advance at or above it

}  // namespace boot

// The messages of one exchange: its success, and its time-out.
struct StepMessages {
  std::string ok;
  std::string fail;
};

struct BootProtoProfile {
  // Bit-rate matching and handshake.
  uint8_t matchTries = 0;
  uint32_t matchByteWaitTicks = 0;
  uint32_t handshakeLimitTicks = 0;

  // Negotiation. Each wait reads only when more than its minimum count is queued.
  uint32_t stepLimitTicks = 0;
  uint32_t deviceInquiryMinCount = 0;
  uint32_t clockInquiryMinCount = 0;
  uint32_t inquiry22MinCount = 0;
  uint32_t inquiry23MinCount = 0;
  // Check byte of the device selection frame for this deliverable's device
  // code; any other code is another chip.
  uint8_t expectedDeviceCheckByte = 0;
  // none: the chip reports the mode to select in its clock-mode reply.
  std::optional<uint8_t> fixedClockMode;
  // The new-bit-rate frame is built from these three (bootproto/bit_rate.h).
  uint32_t newBitRate = 0;      // bit/s, after the new-bit-rate selection
  uint16_t frequencyField = 0;  // the board's input clock in units of 10 kHz
  // The system-clock and the peripheral-clock multiplier of the input clock.
  std::array<uint8_t, boot::kMultiplierCount> multipliers{};
  uint32_t pauseAfterNewBitRateTicks = 0;
  // true: the reply must hold 0x06; false: any byte counts as the reply.
  bool newBitRateNeedsAck = false;
  uint32_t eraseLimitTicks = 0;
  std::string wrongDeviceMessage;

  // Programming.
  uint32_t blockSize = 0;
  uint32_t frameLength = 0;
  uint32_t tailLength = 0;
  uint32_t replyLimitTicks = 0;
  bool showFileSelectBeforeDialog = false;
  std::string imageTailTag;

  // Status messages of the entry.
  std::string matchingMessage;
  std::string matchedMessage;
  std::string noMatchMessage;
  std::string handshakeMessage;
  std::string handshakeOkMessage;
  std::string noHandshakeMessage;

  // Status messages of the negotiation, step by step.
  StepMessages deviceInquiry;
  StepMessages deviceSelection;
  StepMessages clockInquiry;
  StepMessages clockSelection;
  StepMessages inquiry22;
  StepMessages inquiry23;
  StepMessages newBitRateSelection;
  StepMessages bitRateConfirmation;
  std::string eraseStartMessage;
  StepMessages erase;
  StepMessages programSelection;

  // Status messages of programming.
  std::string fileSelectMessage;
  std::string loadingMessage;
  std::string transferMessage;
  std::string frameOkMessage;
  std::string frameErrorMessage;
  std::string frameTimeoutMessage;
  std::string endTimeoutMessage;
  std::string doneMessage;
  std::string endErrorMessage;
};

}  // namespace tavo
