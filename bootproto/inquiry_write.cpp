#include "bootproto/inquiry_write.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <numeric>
#include <vector>

#include "bootproto/check_frames.h"
#include "bootproto/verified_write.h"
#include "platform/file_bytes.h"
#include "srec/flash_fit.h"
#include "srec/image_tail.h"
#include "srec/program_file.h"
#include "srec/program_image.h"

namespace tavo {

namespace {

using boot::kAck;

constexpr int kAddressBytes = 4;
constexpr int kBitsPerByte = 8;

// Makes the frame's sum 0 modulo 256.
uint8_t CheckByte(std::span<const uint8_t> bytes) {
  const unsigned sum = std::accumulate(bytes.begin(), bytes.end(), 0u);
  return static_cast<uint8_t>(0x100 - (sum & 0xFF));
}

void AppendCheckByte(std::vector<uint8_t>& frame) { frame.push_back(CheckByte(frame)); }

void ClearRts(Link& link) { link.port.handle.SetRts(false); }

// Records why the write ends here: a silence is told apart from a lost port.
void EndAt(InquiryWrite& w, WriteStep step, OutcomeKind kind, uint32_t block = 0) {
  w.outcome = PortFailure(w.link.port.handle, step, kind, block);
}

bool TakeImage(InquiryWrite& w);

class Negotiation {
 public:
  explicit Negotiation(InquiryWrite& write) : w_(write), link_(write.link) {}

  NegotiationResult Run() {
    const BootProtoProfile& p = w_.boot;
    // Supported-device inquiry: the device code stands 4 to 7 places after 0x30.
    auto inquiry = Exchange({boot::kCmdDeviceInquiry}, boot::kDeviceInquiryReply, p.stepLimitTicks,
                            p.deviceInquiryMinCount, p.deviceInquiry, WriteStep::kDeviceInquiry);
    if (!inquiry) return NegotiationResult::kFailed;
    const size_t j = *inquiry + boot::kDeviceCodeOffset;
    std::vector<uint8_t> select{boot::kCmdDeviceSelect, boot::kDeviceCodeLength};
    select.insert(select.end(), receive_.begin() + static_cast<std::ptrdiff_t>(j),
                  receive_.begin() + static_cast<std::ptrdiff_t>(j + boot::kDeviceCodeLength));
    AppendCheckByte(select);
    // Another chip's code gives another check byte: stop before sending
    // anything, naming the chip the board says it is.
    if (select.back() != p.expectedDeviceCheckByte) {
      EndAt(w_, WriteStep::kDeviceSelection, OutcomeKind::kWrongChip);
      if (w_.outcome.kind == OutcomeKind::kWrongChip) {
        w_.outcome.reason = "the board answers as " + AnsweredDevice(*inquiry);
        w_.checked.answeredDeviceCheck = select.back();
      }
      link_.desk.SetStatus(p.wrongDeviceMessage);
      return NegotiationResult::kFailed;
    }
    if (!Exchange(select, kAck, p.stepLimitTicks, 0, p.deviceSelection,
                  WriteStep::kDeviceSelection)) {
      return NegotiationResult::kFailed;
    }

    auto clock = Exchange({boot::kCmdClockInquiry}, boot::kClockInquiryReply, p.stepLimitTicks,
                          p.clockInquiryMinCount, p.clockInquiry, WriteStep::kClockInquiry);
    if (!clock) return NegotiationResult::kFailed;
    const uint8_t mode =
        p.fixedClockMode ? *p.fixedClockMode : receive_[*clock + boot::kClockModeOffset];
    std::vector<uint8_t> clockSelect{boot::kCmdClockSelect, boot::kClockModeLength, mode};
    AppendCheckByte(clockSelect);
    if (!Exchange(clockSelect, kAck, p.stepLimitTicks, 0, p.clockSelection,
                  WriteStep::kClockSelection)) {
      return NegotiationResult::kFailed;
    }

    if (!Exchange({boot::kCmdInquiry22}, boot::kInquiry22Reply, p.stepLimitTicks,
                  p.inquiry22MinCount, p.inquiry22, WriteStep::kMultiplierInquiry) ||
        !Exchange({boot::kCmdInquiry23}, boot::kInquiry23Reply, p.stepLimitTicks,
                  p.inquiry23MinCount, p.inquiry23, WriteStep::kFrequencyInquiry)) {
      return NegotiationResult::kFailed;
    }

    if (!(w_.rate ? ChosenBitRate(*w_.rate) : NewBitRate())) return NegotiationResult::kFailed;
    // The board has moved; follow it without reopening or purging.
    SetPortBitRate(link_, w_.rate ? w_.rate->hostRate : p.newBitRate);
    ClearRts(link_);
    if (!Exchange({kAck}, kAck, p.stepLimitTicks, 0, p.bitRateConfirmation,
                  WriteStep::kBitRateConfirmation)) {
      if (w_.rate) {
        link_.desk.SetStatus("no confirmation at " + std::to_string(w_.rate->hostRate) +
                             " bit/s: the port may not produce that rate; nothing was erased");
      }
      return NegotiationResult::kFailed;
    }

    // Asked before the erase, so that a chip that does not answer it, or an
    // image larger than its user area, loses nothing.
    if (w_.checks.verify != VerifyMode::kNone && (!InquireUserArea(w_) || !TakeImageEarly())) {
      return NegotiationResult::kFailed;
    }

    // The boot program answers the erase only when the whole flash is erased.
    link_.desk.SetStatus(p.eraseStartMessage);
    if (!Exchange({boot::kCmdErase}, kAck, p.eraseLimitTicks, 0, p.erase, WriteStep::kErase) ||
        !Exchange({boot::kCmdProgramSelect}, kAck, p.stepLimitTicks, 0, p.programSelection,
                  WriteStep::kProgramSelection)) {
      return NegotiationResult::kFailed;
    }
    return NegotiationResult::kOk;
  }

 private:
  // Purge, send, wait for `expected` among the first 20 bytes of a read. A
  // reply holding another byte is not an error by itself: the step ends by
  // its time-out.
  std::optional<size_t> Exchange(std::vector<uint8_t> command, uint8_t expected,
                                 uint32_t limitTicks, uint32_t minCount,
                                 const StepMessages& messages, WriteStep step) {
    DiscardInput(link_);
    Send(link_, command);
    const ByteWaitResult r = WaitForByte(link_, expected, limitTicks, receive_, minCount);
    if (!r.found) return Fail(messages, step);
    link_.desk.SetStatus(messages.ok);
    return r.position;
  }

  bool NewBitRate() {
    const BootProtoProfile& p = w_.boot;
    DiscardInput(link_);
    Send(link_, NewBitRateFrame(p, p.newBitRate));
    bool answered = false;
    if (p.newBitRateNeedsAck) {
      answered = WaitForByte(link_, kAck, p.stepLimitTicks, receive_).found;
    } else {
      // The boot program needs a moment before it answers at the old rate;
      // whatever byte comes then is the answer.
      WaitTicks(link_, p.pauseAfterNewBitRateTicks);
      link_.state.TickCountdown = p.stepLimitTicks;
      std::fill_n(receive_.begin(), kReceiveWindow, uint8_t{0});
      answered = WaitForReply(link_, QueuedCount(link_), receive_).received;
    }
    if (!answered) return Fail(p.newBitRateSelection, WriteStep::kNewBitRate).has_value();
    link_.desk.SetStatus(p.newBitRateSelection.ok);
    return true;
  }

  // A rate asked for on the command line: only 0x06 is the chip's consent,
  // since the chip may refuse it; anything else ends the write before the erase.
  bool ChosenBitRate(const ProgrammingRate& rate) {
    const BootProtoProfile& p = w_.boot;
    DiscardInput(link_);
    Send(link_, NewBitRateFrame(p, rate.requested));
    WaitTicks(link_, p.pauseAfterNewBitRateTicks);
    link_.state.TickCountdown = p.stepLimitTicks;
    std::fill_n(receive_.begin(), kReceiveWindow, uint8_t{0});
    const ReplyWaitResult r = WaitForReply(link_, QueuedCount(link_), receive_);
    if (r.received && receive_[0] == kAck) {
      link_.desk.SetStatus(p.newBitRateSelection.ok);
      return true;
    }
    Fail(p.newBitRateSelection, WriteStep::kNewBitRate);
    std::string why = "no answer to the new bit rate of " + std::to_string(rate.requested) +
                      " bit/s; nothing was erased";
    if (r.received) {
      why = "the chip refused " + std::to_string(rate.requested) + " bit/s (it answered " +
            HexByte(receive_[0]) + ", not 0x06); nothing was erased";
      w_.outcome.kind = OutcomeKind::kRefused;
    }
    w_.outcome.reason = why;
    link_.desk.SetStatus(why);
    return false;
  }

  // The first device of the device inquiry's reply at `at` (its 0x30): its
  // product name as the chip gives it, or its code where the name is not text.
  std::string AnsweredDevice(size_t at) const {
    const size_t code = at + boot::kDeviceCodeOffset;
    const size_t characters = receive_[code - 1];
    std::string name;
    for (size_t i = code + boot::kDeviceCodeLength; i < code + characters && i < receive_.size();
         ++i) {
      const auto c = static_cast<char>(receive_[i]);
      if (c < ' ' || c > '~') {
        name.clear();
        break;
      }
      name += c;
    }
    if (!name.empty()) return name;
    std::string text = "device code";
    for (size_t i = code; i < code + boot::kDeviceCodeLength; ++i) {
      text += ' ';
      text += HexByte(receive_[i]);
    }
    return text;
  }

  bool TakeImageEarly() {
    if (TakeImage(w_)) return true;
    if (w_.file.end == ProgramFileEnd::kRefused) w_.outcome.reason += "; nothing was erased";
    BeepIfSound(link_.desk);
    link_.desk.SetStatus(w_.outcome.reason);
    return false;
  }

  std::optional<size_t> Fail(const StepMessages& messages, WriteStep step) {
    EndAt(w_, step, OutcomeKind::kTimeout);
    BeepIfSound(link_.desk);
    link_.desk.SetStatus(messages.fail);
    return std::nullopt;
  }

  InquiryWrite& w_;
  Link& link_;
  std::array<uint8_t, boot::kNegotiationReceiveLength> receive_{};
};

// Matching and the 0x55 handshake at the entry rate; false has shown its message.
bool EnterBootMode(InquiryWrite& w) {
  Link& link = w.link;
  const BootProtoProfile& p = w.boot;
  std::array<uint8_t, boot::kEntryReceiveLength> receive{};
  bool matched = false;
  for (uint8_t attempt = 0; attempt < p.matchTries && !matched; ++attempt) {
    SendByte(link, boot::kMatchByte);
    // Zeroed positions make any reply shorter than the window count as 0x00.
    matched = WaitForByte(link, boot::kMatchByte, p.matchByteWaitTicks, receive).found;
  }
  if (!matched) {
    EndAt(w, WriteStep::kBitRateMatching, OutcomeKind::kTimeout);
    link.desk.SetStatus(p.noMatchMessage);
    return false;
  }
  link.desk.SetStatus(p.matchedMessage);
  // No purge: bytes left from matching are searched with the handshake reply.
  link.desk.SetStatus(p.handshakeMessage);
  SendByte(link, boot::kHandshakeByte);
  if (!WaitForByte(link, boot::kHandshakeReply, p.handshakeLimitTicks, receive).found) {
    EndAt(w, WriteStep::kHandshake, OutcomeKind::kTimeout);
    BeepIfSound(link.desk);
    link.desk.SetStatus(p.noHandshakeMessage);
    return false;
  }
  link.desk.SetStatus(p.handshakeOkMessage);
  return true;
}

// A programming frame: 0x50, the block's offset as address, the block, check byte.
std::vector<uint8_t> ProgramFrame(uint32_t address, std::span<const uint8_t> block) {
  std::vector<uint8_t> frame;
  frame.reserve(boot::kProgramHeaderLength + block.size() + boot::kCheckLength);
  frame.push_back(boot::kCmdProgram);
  // The address goes high byte first.
  for (int i = kAddressBytes - 1; i >= 0; --i) {
    frame.push_back(static_cast<uint8_t>(address >> (i * kBitsPerByte)));
  }
  frame.insert(frame.end(), block.begin(), block.end());
  AppendCheckByte(frame);
  return frame;
}

// Sends one frame and waits for any reply; the first byte decides.
enum class FrameReply { kAck, kOther, kTimeout };

struct FrameResult {
  FrameReply kind = FrameReply::kTimeout;
  std::string refusal;  // the chip's refusal in words, when kOther
};

FrameResult SendFrame(InquiryWrite& w, std::span<const uint8_t> frame) {
  Link& link = w.link;
  std::array<uint8_t, boot::kReplyReceiveLength> reply{};
  Send(link, frame);
  link.state.TickCountdown = w.boot.replyLimitTicks;
  ReplyWaitResult r = WaitForReply(link, QueuedCount(link), reply);
  if (!r.received) return {};
  if (reply[0] == kAck) return {FrameReply::kAck, {}};
  // A refusal's code follows its first byte at once: worth the wait to name it.
  if (w.checks.nameRefusals && r.count == 1 && reply[0] == boot::kProgramError) {
    const ReplyWaitResult code =
        WaitForReply(link, QueuedCount(link), std::span<uint8_t>(reply).subspan(1));
    r.count += code.count;
  }
  return {FrameReply::kOther, ChipRefusalText(std::span<const uint8_t>(reply).first(r.count))};
}

// The image to write: the one decoded beforehand, or the file the dialog
// gives, read, decoded, held to the flash (the chip's own size when it was
// asked) and its tail placed. False: the write has ended (the outcome says why).
bool TakeImage(InquiryWrite& w) {
  ProgramFile& file = w.file;
  if (file.end == ProgramFileEnd::kReady) return true;  // taken before the erase
  const BootProtoProfile& p = w.boot;
  Desk& desk = w.link.desk;
  if (p.showFileSelectBeforeDialog) desk.SetStatus(p.fileSelectMessage);
  file = TakeProgramFile(desk, {.filter = w.filter,
                                .readOnlyChecked = w.readOnlyChecked,
                                .srec = w.srec,
                                .tailLength = p.tailLength,
                                .tailTag = p.imageTailTag,
                                .flashSize = w.flashSize,
                                .prepared = w.prepared,
                                .loadingMessage = p.loadingMessage});
  if (file.end == ProgramFileEnd::kReady) return true;
  const bool cancelled = file.end == ProgramFileEnd::kCancelled;
  EndAt(w, WriteStep::kProgramFile, cancelled ? OutcomeKind::kCancelled : OutcomeKind::kFile);
  if (!cancelled) w.outcome.reason = file.reason;
  return false;
}

// The bar counts `length` bytes in at most 16 bits; returns the divisor of a
// block's step.
uint32_t StartProgress(Desk& desk, uint32_t length) {
  uint32_t divisor = 1;
  if (length <= boot::kProgressMaximum) {
    desk.SetProgressMax(static_cast<int32_t>(length));
  } else {
    desk.SetProgressMax(static_cast<int32_t>(boot::kProgressMaximum));
    divisor = length / boot::kProgressMaximum;
  }
  desk.SetProgressPosition(0);
  return divisor;
}

// One programming frame a unit, each at its own address; false has ended the write.
bool SendUnits(InquiryWrite& w, std::span<const uint8_t> storage, std::span<const uint32_t> offsets,
               uint32_t divisor) {
  Desk& desk = w.link.desk;
  const BootProtoProfile& p = w.boot;
  uint32_t blockNumber = 0;
  for (const uint32_t offset : offsets) {
    ++blockNumber;
    const FrameResult r = SendFrame(w, ProgramFrame(offset, storage.subspan(offset, p.blockSize)));
    switch (r.kind) {
      case FrameReply::kTimeout:
        EndAt(w, WriteStep::kDataBlocks, OutcomeKind::kTimeout, blockNumber);
        desk.SetStatus(p.frameTimeoutMessage);
        return false;
      case FrameReply::kOther:
        EndAt(w, WriteStep::kDataBlocks, OutcomeKind::kRefused, blockNumber);
        w.outcome.reason = r.refusal;
        desk.SetStatus(p.frameErrorMessage);
        return false;
      case FrameReply::kAck:
        desk.SetStatus(p.frameOkMessage);
        if (static_cast<uint32_t>(desk.ProgressPosition()) < boot::kProgressAdvanceLimit) {
          desk.SetProgressPosition(desk.ProgressPosition() +
                                   static_cast<int32_t>(p.blockSize / divisor));
        }
        break;
    }
  }
  return true;
}

// The end frame; false has ended the write.
bool SendEndFrame(InquiryWrite& w) {
  Desk& desk = w.link.desk;
  const FrameResult r = SendFrame(w, ProgramFrame(boot::kEndAddress, {}));
  switch (r.kind) {
    case FrameReply::kTimeout:
      EndAt(w, WriteStep::kEndFrame, OutcomeKind::kTimeout);
      desk.SetStatus(w.boot.endTimeoutMessage);
      return false;
    case FrameReply::kOther:
      EndAt(w, WriteStep::kEndFrame, OutcomeKind::kRefused);
      w.outcome.reason = r.refusal;
      desk.SetStatus(w.boot.endErrorMessage);
      return false;
    case FrameReply::kAck:
      return true;
  }
  return false;
}

}  // namespace

NegotiationResult NegotiateBootProgram(InquiryWrite& write) { return Negotiation(write).Run(); }

void ProgramUserImage(InquiryWrite& w) {
  Desk& desk = w.link.desk;
  const BootProtoProfile& p = w.boot;
  if (!TakeImage(w)) return;
  const SRecordImage& image = w.file.Image();
  const std::vector<uint32_t> offsets =
      UnitsToSend(image.storage, image.count, p.blockSize, w.checks.skipBlank);
  w.checked.unitsSent = static_cast<uint32_t>(offsets.size());
  w.checked.unitsSkipped = (image.count + p.blockSize - 1) / p.blockSize - w.checked.unitsSent;
  // Without skipping, the bar counts the image; with it, what is sent.
  const uint32_t progressLength =
      w.checks.skipBlank ? w.checked.unitsSent * p.blockSize : image.count;
  const uint32_t divisor = StartProgress(desk, progressLength);
  desk.SetStatus(p.transferMessage);
  // Only once: a stale byte later is taken as the next frame's reply.
  DiscardInput(w.link);
  if (!SendUnits(w, image.storage, offsets, divisor) || !SendEndFrame(w)) return;
  if (w.checks.skipBlank) {
    desk.SetStatus(std::to_string(w.checked.unitsSent) + " units sent, " +
                   std::to_string(w.checked.unitsSkipped) +
                   " units all 0xFF skipped (the erase left them so)");
  }
  if (!VerifyWrite(w, image.storage, offsets)) return;
  w.outcome = {};
  desk.SetStatus(p.doneMessage);
  BeepIfSound(desk);
}

WriteOutcome WriteThroughBootProgram(InquiryWrite& w) {
  SessionState& state = w.link.state;
  if (state.LineOperationRunning()) return {OutcomeKind::kCancelled, WriteStep::kNone, 0, {}};
  WriteHandlerScope running(state);
  // Until a stage says otherwise, the write ended before its last step.
  w.outcome = WriteOutcome{OutcomeKind::kCancelled, WriteStep::kOpen, 0, {}};
  w.file = {};
  Link& link = w.link;
  state.WriteInProgress = true;
  state.MonitorPortReady = true;  // VIEW keeps the port the write leaves
  ResetPulseRtsClear(link);       // on whatever port is open now
  if (!OpenSelectedPort(link, link.profile.bootEntryBitRate)) {
    if (state.EndOfProgram) {
      w.outcome = {OutcomeKind::kPortLost, WriteStep::kOpen, 0, kPortWouldNotReopen};
      return w.outcome;
    }
    // Said at once: nothing is sent and no time-out is waited out on a dead handle.
    ReportOpenFailure(link);
    state.WriteInProgress = false;
    w.outcome = PortFailure(link.port.handle, WriteStep::kOpen, OutcomeKind::kTimeout);
    return w.outcome;
  }
  BeepIfSound(link.desk);
  ClearRts(link);
  link.desk.SetStatus(w.boot.matchingMessage);
  ResetPulseRtsClear(link);
  if (EnterBootMode(w) && NegotiateBootProgram(w) == NegotiationResult::kOk) {
    ProgramUserImage(w);
    RunLineSequence(link, link.profile.endOfWriteReset);
  }
  // VIEW keeps the port a write leaves: one that stopped before its rate
  // switch leaves it at the rate a finished one does, not at the entry rate.
  const uint32_t finishedRate = w.rate ? w.rate->hostRate : w.boot.newBitRate;
  if (link.port.settings.BaudRate != finishedRate) SetPortBitRate(link, finishedRate);
  state.WriteInProgress = false;
  return w.outcome;
}

}  // namespace tavo
