// The per-deliverable constants of kernel-download writing, part of
// WriterProfile: boot-mode entry, the write-kernel transfer and the program
// transfer to the running kernel.
#pragma once

#include <cstdint>
#include <string>

#include "serial/line_sequence.h"

namespace tavo {

namespace kernel {

// Bytes on the wire.
inline constexpr uint8_t kMatchByte = 0x00;       // bit-rate matching; the boot program echoes it
inline constexpr uint8_t kHandshakeByte = 0x55;   // after matching
inline constexpr uint8_t kHandshakeReply = 0xAA;  // the boot program is ready for the kernel
inline constexpr uint8_t kErasedReply = 0xAA;     // the flash is erased, the kernel runs
inline constexpr uint8_t kLoaderReady = 0x56;     // "V": the SH7206 board's loader after reset
inline constexpr uint8_t kBlockWritten = 0x77;    // "w": the kernel wrote the block
inline constexpr uint8_t kCr = 0x0D;
inline constexpr uint8_t kLf = 0x0A;

// Frames.
inline constexpr uint32_t kBlockLength = 128;                   // data bytes per block
inline constexpr uint32_t kDataBlockLength = kBlockLength + 1;  // and their 8-bit sum
inline constexpr uint32_t kSizeFrameLength = 4;       // n as 3 bytes, high first, and their sum
inline constexpr uint32_t kKernelSizeLimit = 0xFFFF;  // the boot program's 16-bit size field

// Receive buffers.
inline constexpr uint32_t kEchoBufferLength = 20;
inline constexpr uint32_t kReplyBufferLength = 20;
inline constexpr uint32_t kConnectionCheckWindow = 50;  // the loader's banner is longer

// The matching loop pulses the reset again after this many timed-out tries
// in a row, since a board that missed the first pulse never answers.
inline constexpr uint8_t kPulseCounterLimit = 3;  // pulse when the counter exceeds it

// The progress bar counts in 16 bits.
inline constexpr uint32_t kProgressMaximum = 0xFFFF;
inline constexpr uint32_t kProgressAdvanceLimit = 65407;  // no advance at or above it

}  // namespace kernel

enum class KernelEntry : uint8_t {
  kBitRateMatching,  // 0x00 tries, then the 0x55 handshake (the H8 boot program)
  kConnectionCheck,  // the loader reset alone, then 0x56 (the SH7206 board's loader)
};

enum class KernelTransfer : uint8_t {
  kBootProgramBytes,  // decoded S3 bytes, a 16-bit size first, every byte echoed
  kLoaderText,        // the kernel file's text with CR LF line ends
};

enum class KernelExit : uint8_t {
  // The run reset only after an accepted kernel, then the busy flag is cleared;
  // the port stays as the write left it.
  kResetAfterKernelThenClear,
  // On every exit: reopen at exitReopenBitRate, clear the busy flag, run reset.
  kReopenClearReset,
};

struct KernelWriteProfile {
  // Boot-mode entry.
  KernelEntry entry = KernelEntry::kBitRateMatching;
  // Right after the boot-entry opening: the clear RTS and beep of every entry,
  // or the whole boot reset where the board needs it there.
  LineSequence afterOpening;
  uint8_t maxMatchTries = 0;
  uint32_t matchTryLimitTicks = 0;
  bool purgeBeforeEachMatchByte = false;  // false: once, before the first
  bool entryPulseBeforeOpening = false;   // ResetPulseRtsClear on the port open before
  bool entryPulseAtRestart = false;
  bool entryPulseDuringMatching = false;  // on an unmatched read and every few time-outs
  uint32_t handshakeLimitTicks = 0;
  // No 0xAA after 0x55: matching starts again (else the write ends).
  bool restartOnMissingHandshake = false;
  // Restarts before giving up with missingHandshakeMessage, so that a board
  // that echoes the matching byte but never answers 0x55 cannot hold the
  // window in the loop for ever. 0 where there is no restart.
  uint32_t maxHandshakeRestarts = 0;
  uint32_t connectionLimitTicks = 0;

  // Write-kernel transfer.
  KernelTransfer transfer = KernelTransfer::kBootProgramBytes;
  std::string kernelFileName;  // beside the executable
  // A board that stops echoing would otherwise hold the transfer for ever.
  uint32_t echoLimitTicks = 0;
  uint32_t eraseLimitTicks = 0;
  // 0xAA among the bytes of the last echo read already ends the erase wait.
  bool lastEchoEndsEraseWait = false;
  uint32_t kernelTextProgressMaximum = 0;       // kLoaderText: characters are counted up to it
  uint32_t eraseProgressMaximum = 0;            // kLoaderText: the erase wait counts ticks
  uint32_t programBitRate = 0;                  // of the program transfer
  bool programRateSetByKernelTransfer = false;  // else the write handler sets it after the kernel
  uint32_t exitReopenBitRate = 0;               // kReopenClearReset only
  KernelExit exit = KernelExit::kResetAfterKernelThenClear;

  // Program transfer.
  uint32_t sizeFrameLimitTicks = 0;
  uint32_t blockReplyLimitTicks = 0;
  // Beep also on every failure and when no file is chosen (not when the file
  // cannot be opened); else only on success.
  bool beepOnFailureAndCancel = false;
  std::string imageTailTag;

  // Status messages of the entry.
  std::string matchingMessage;
  std::string matchedMessage;
  std::string noMatchMessage;
  std::string handshakeMessage;
  std::string handshakeOkMessage;
  std::string missingHandshakeMessage;
  std::string connectionCheckMessage;
  std::string connectionOkMessage;
  std::string noConnectionMessage;

  // Status messages of the write-kernel transfer.
  std::string kernelMissingMessage;
  std::string kernelTooLargeMessage;  // more bytes than the 16-bit size field announces
  std::string transferMessage;
  std::string echoTimeoutMessage;
  std::string erasingMessage;
  std::string eraseTimeoutMessage;
  std::string kernelAcceptedMessage;  // also the prompt for the file choice

  // Status messages of the program transfer.
  std::string loadingMessage;
  std::string sizeOkMessage;
  std::string sizeNgMessage;
  std::string blockTimeoutMessage;
  std::string blockOkMessage;
  std::string blockErrorMessage;
  std::string doneMessage;
};

}  // namespace tavo
