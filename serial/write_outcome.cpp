/*
 * Turns the result of a write or load into text and refines the cause of a time-out. PortFailure
 * builds the outcome from the port's own error state, and DescribeOutcome joins the two name
 * tables, the block number and the reason into one line.
 */
#include "serial/write_outcome.h"

namespace tavo {

// Without a default case, compilers can warn when a new enumerator has no name here; a value
// outside the enumeration falls through to "unknown".
std::string_view OutcomeKindName(OutcomeKind kind) {
  switch (kind) {
    case OutcomeKind::kSuccess:
      return "success";
    case OutcomeKind::kTimeout:
      return "time-out";
    case OutcomeKind::kRefused:
      return "refused";
    case OutcomeKind::kWrongChip:
      return "wrong chip";
    case OutcomeKind::kFile:
      return "file";
    case OutcomeKind::kPortLost:
      return "port lost";
    case OutcomeKind::kCancelled:
      return "cancelled";
    case OutcomeKind::kNotOpened:
      return "port not opened";
    case OutcomeKind::kVerifyFailed:
      return "verify failed";
    case OutcomeKind::kInUse:
      return "in use by another writer";
  }
  return "unknown";
}

std::string_view WriteStepName(WriteStep step) {
  switch (step) {
    case WriteStep::kNone:
      // Empty, as there is no step to name; DescribeOutcome leaves out the " at " part in that
      // case.
      return "";
    case WriteStep::kOpen:
      return "port opening";
    case WriteStep::kBitRateMatching:
      return "bit-rate matching";
    case WriteStep::kHandshake:
      return "handshake";
    case WriteStep::kConnectionCheck:
      return "connection check";
    case WriteStep::kKernelFile:
      return "write-kernel file";
    case WriteStep::kKernelTransfer:
      return "write-kernel transfer";
    case WriteStep::kErase:
      return "erase";
    case WriteStep::kProgramFile:
      return "program file";
    case WriteStep::kSizeFrame:
      return "size frame";
    case WriteStep::kDeviceInquiry:
      return "device inquiry";
    case WriteStep::kDeviceSelection:
      return "device selection";
    case WriteStep::kClockInquiry:
      return "clock inquiry";
    case WriteStep::kClockSelection:
      return "clock selection";
    case WriteStep::kMultiplierInquiry:
      return "multiplier inquiry";
    case WriteStep::kFrequencyInquiry:
      return "frequency inquiry";
    case WriteStep::kNewBitRate:
      return "new bit rate";
    case WriteStep::kBitRateConfirmation:
      return "bit-rate confirmation";
    case WriteStep::kProgramSelection:
      return "programming selection";
    case WriteStep::kDataBlocks:
      // Singular because DescribeOutcome puts the block number after it, as in "data block 12".
      return "data block";
    case WriteStep::kEndFrame:
      return "end frame";
    case WriteStep::kLoad:
      return "load";
    case WriteStep::kUserAreaInquiry:
      return "user-area inquiry";
    case WriteStep::kSumCheck:
      return "sum check";
    case WriteStep::kReadBack:
      return "read-back";
  }
  return "unknown";
}

// Each part appears only if it is set: a plain success gives just "success", and a block number
// without a step is not shown.
std::string DescribeOutcome(const WriteOutcome& o) {
  std::string text(OutcomeKindName(o.kind));
  if (o.step != WriteStep::kNone) {
    text += " at ";
    text += WriteStepName(o.step);
    if (o.block != 0) text += " " + std::to_string(o.block);
  }
  if (!o.reason.empty()) text += ": " + o.reason;
  return text;
}

WriteOutcome PortFailure(const PortHandle& port, WriteStep step, OutcomeKind kind, uint32_t block) {
  WriteOutcome o{kind, step, block, {}};
  // Only a silence is open to another explanation. Any other kind stands as the caller gave it,
  // with no reason added, whatever state the port is in.
  if (kind != OutcomeKind::kTimeout) return o;
  // Tested first, since an invalid handle has its reason in LastError, while an open port's comes
  // from PortLastError.
  if (!port.IsValid()) {
    o.kind = OutcomeKind::kNotOpened;
    o.reason = port.LastError();
    return o;
  }
  const PortError error = port.PortLastError();
  // An error that does not mean the port is gone leaves the outcome a time-out with an empty
  // reason.
  if (error.lost) {
    o.kind = OutcomeKind::kPortLost;
    o.reason = error.reason;
  }
  return o;
}

}  // namespace tavo
