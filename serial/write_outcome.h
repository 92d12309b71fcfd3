// How a write or a load ended, as a value: success, or the step it stopped at
// and the kind of failure. The status line still shows the profile's message;
// callers decide on this instead of comparing that text.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/comm/port_handle.h"

namespace tavo {

enum class OutcomeKind : uint8_t {
  kSuccess,
  kTimeout,    // the board did not answer in time
  kRefused,    // the board answered, but not with what the step needs
  kWrongChip,  // the board's chip is another than the one chosen: no retry can mend it
  kFile,       // a file could not be read or was not usable
  kPortLost,   // the device or the network connection went away
  kCancelled,  // no file chosen, or the run was stopped
  kNotOpened,  // the port could not be opened
  // Every frame was taken, but the chip's sum or memory differs from the image.
  kVerifyFailed,
  // Another writer holds the port (a locked device, a busy network server):
  // waiting would only write over that writer's board once it is done.
  kInUse,
};

enum class WriteStep : uint8_t {
  kNone,
  kOpen,
  kBitRateMatching,
  kHandshake,
  kConnectionCheck,
  kKernelFile,
  kKernelTransfer,
  kErase,
  kProgramFile,
  kSizeFrame,
  kDeviceInquiry,
  kDeviceSelection,
  kClockInquiry,
  kClockSelection,
  kMultiplierInquiry,
  kFrequencyInquiry,
  kNewBitRate,
  kBitRateConfirmation,
  kProgramSelection,
  kDataBlocks,
  kEndFrame,
  kLoad,
  kUserAreaInquiry,
  kSumCheck,
  kReadBack,
};

struct WriteOutcome {
  OutcomeKind kind = OutcomeKind::kSuccess;
  WriteStep step = WriteStep::kNone;
  uint32_t block = 0;  // the block that failed, counted from 1; 0 when none
  std::string reason;  // the port's or the file's, when there is one

  bool Ok() const { return kind == OutcomeKind::kSuccess; }
  friend bool operator==(const WriteOutcome&, const WriteOutcome&) = default;
};

// Short English names, as a report or a log line shows them ("time-out",
// "bit-rate matching").
std::string_view OutcomeKindName(OutcomeKind kind);
std::string_view WriteStepName(WriteStep step);
// One line: "time-out at handshake", "port lost at data block 12: reason".
std::string DescribeOutcome(const WriteOutcome& outcome);

// A failure of `kind` at `step`. A silence on a port that never opened, or
// whose device or connection is gone, is told as that, with its reason.
WriteOutcome PortFailure(const PortHandle& port, WriteStep step, OutcomeKind kind,
                         uint32_t block = 0);

}  // namespace tavo
