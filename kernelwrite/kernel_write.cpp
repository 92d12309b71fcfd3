#include "kernelwrite/kernel_write.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <numeric>
#include <vector>

#include "platform/file_bytes.h"
#include "srec/flash_fit.h"
#include "srec/image_tail.h"
#include "srec/kernel_image.h"
#include "srec/program_file.h"
#include "srec/program_image.h"
#include "srec/text_reader.h"

namespace tavo {

namespace {

using namespace kernel;

// Records why the write ends here: a silence is told apart from a lost port.
void EndAt(KernelWrite& w, WriteStep step, OutcomeKind kind, uint32_t block = 0) {
  w.outcome = PortFailure(w.link.port.handle, step, kind, block);
}

uint8_t Sum8(std::span<const uint8_t> bytes) {
  return static_cast<uint8_t>(std::accumulate(bytes.begin(), bytes.end(), 0u));
}

// Bit-rate matching and the 0x55 handshake; false has shown its message.
bool MatchAndHandshake(KernelWrite& w) {
  Link& link = w.link;
  const KernelWriteProfile& k = w.kernel;
  std::array<uint8_t, kEchoBufferLength> receive{};
  // A board that keeps answering the matching byte but never 0x55 would hold
  // the write in this loop for ever.
  for (uint32_t restarts = 0;; ++restarts) {
    if (k.entryPulseAtRestart) ResetPulseRtsClear(link);
    uint8_t pulseCounter = 0;
    ByteWaitHooks hooks;
    // An answer without 0x00 means the chip is not matching yet: pulse again.
    if (k.entryPulseDuringMatching)
      hooks.afterUnmatchedRead = [&link] { ResetPulseRtsClear(link); };
    bool matched = false;
    // A closed window ends the matching at its first wait, pulses and all.
    for (uint8_t tries = 0; tries < k.maxMatchTries && !matched && !link.state.Closing;) {
      if (k.purgeBeforeEachMatchByte) DiscardInput(link);
      SendByte(link, kMatchByte);
      matched =
          WaitForByte(link, kMatchByte, k.matchTryLimitTicks, receive, 0, kReceiveWindow, hooks)
              .found;
      if (matched) break;
      ++tries;
      if (k.entryPulseDuringMatching && ++pulseCounter > kPulseCounterLimit) {
        pulseCounter = 0;
        ResetPulseRtsClear(link);
      }
    }
    if (!matched) {
      EndAt(w, WriteStep::kBitRateMatching, OutcomeKind::kTimeout);
      link.desk.SetStatus(k.noMatchMessage);
      return false;
    }
    link.desk.SetStatus(k.matchedMessage);
    link.desk.SetStatus(k.handshakeMessage);
    // No purge: bytes left from matching are searched with the answer.
    SendByte(link, kHandshakeByte);
    if (WaitForByte(link, kHandshakeReply, k.handshakeLimitTicks, receive).found) {
      link.desk.SetStatus(k.handshakeOkMessage);
      return true;
    }
    if (!k.restartOnMissingHandshake || restarts >= k.maxHandshakeRestarts) {
      EndAt(w, WriteStep::kHandshake, OutcomeKind::kTimeout);
      BeepIfSound(link.desk);
      link.desk.SetStatus(k.missingHandshakeMessage);
      return false;
    }
  }
}

bool ConnectionCheck(KernelWrite& w) {
  Link& link = w.link;
  std::array<uint8_t, kConnectionCheckWindow> receive{};
  if (WaitForByte(link, kLoaderReady, w.kernel.connectionLimitTicks, receive, 0,
                  kConnectionCheckWindow)
          .found) {
    link.desk.SetStatus(w.kernel.connectionOkMessage);
    return true;
  }
  EndAt(w, WriteStep::kConnectionCheck, OutcomeKind::kTimeout);
  BeepIfSound(link.desk);
  link.desk.SetStatus(w.kernel.noConnectionMessage);
  return false;
}

TransferResult Failed(KernelWrite& w, const std::string& message, bool beep, WriteStep step,
                      OutcomeKind kind) {
  EndAt(w, step, kind);
  if (beep) BeepIfSound(w.link.desk);
  w.link.desk.SetStatus(message);
  return TransferResult::kFailed;
}

std::string FileError() { return std::strerror(errno); }

// The boot program's download: a 16-bit size, then every byte echoed.
TransferResult SendKernelBytes(KernelWrite& w) {
  Link& link = w.link;
  Desk& desk = link.desk;
  const KernelWriteProfile& k = w.kernel;
  desk.SetProgressPosition(0);
  const std::optional<std::string> text = ReadFileBytes(w.kernelPath);
  if (!text) {
    const std::string reason = FileError();
    Failed(w, k.kernelMissingMessage, false, WriteStep::kKernelFile, OutcomeKind::kFile);
    w.outcome.reason = reason;
    return TransferResult::kFailed;
  }
  const KernelImageResult image = ReadKernelImage(*text, [&desk] { desk.PumpMessages(); });
  desk.SetStatus(image.message);
  if (!image.ok) {
    EndAt(w, WriteStep::kKernelFile, OutcomeKind::kFile);
    w.outcome.reason = image.message;
    return TransferResult::kFailed;
  }
  if (image.bytes.size() > kKernelSizeLimit) {
    return Failed(w, k.kernelTooLargeMessage, false, WriteStep::kKernelFile, OutcomeKind::kFile);
  }

  const auto n = static_cast<uint32_t>(image.bytes.size());
  const std::array<uint8_t, 2> size{static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n)};
  Send(link, size);
  desk.SetProgressMax(static_cast<int32_t>(n));
  desk.SetStatus(k.transferMessage);
  // The echoes of the size bytes are consumed by these reads, so the host
  // runs up to two echoes ahead of the boot program.
  std::array<uint8_t, kEchoBufferLength> echo{};
  uint32_t lastRead = 0;
  for (uint8_t byte : image.bytes) {
    SendByte(link, byte);
    link.state.TickCountdown = k.echoLimitTicks;
    echo.fill(0);
    const ReplyWaitResult r = WaitForReply(link, QueuedCount(link), echo);
    if (!r.received) {
      return Failed(w, k.echoTimeoutMessage, true, WriteStep::kKernelTransfer,
                    OutcomeKind::kTimeout);
    }
    lastRead = r.count;
    desk.SetProgressPosition(desk.ProgressPosition() + 1);
  }
  desk.SetStatus(k.erasingMessage);
  const auto last = std::span(echo).first(lastRead);
  const bool erasedInLastEcho =
      k.lastEchoEndsEraseWait && std::find(last.begin(), last.end(), kErasedReply) != last.end();
  if (!erasedInLastEcho) {
    std::array<uint8_t, kEchoBufferLength> receive{};
    if (!WaitForByte(link, kErasedReply, k.eraseLimitTicks, receive).found) {
      return Failed(w, k.eraseTimeoutMessage, true, WriteStep::kErase, OutcomeKind::kTimeout);
    }
  }
  BeepIfSound(desk);
  desk.SetStatus(k.kernelAcceptedMessage);
  return TransferResult::kOk;
}

// The board loader's download: the file's text with CR LF line ends, then the
// erase at the program rate, the bar counting ticks.
TransferResult SendKernelText(KernelWrite& w) {
  Link& link = w.link;
  Desk& desk = link.desk;
  const KernelWriteProfile& k = w.kernel;
  desk.SetProgressPosition(0);
  TransferResult result = TransferResult::kOk;
  if (const std::optional<std::string> text = ReadFileBytes(w.kernelPath); !text) {
    const std::string reason = FileError();
    result = Failed(w, k.kernelMissingMessage, false, WriteStep::kKernelFile, OutcomeKind::kFile);
    w.outcome.reason = reason;
  } else {
    desk.SetProgressMax(static_cast<int32_t>(k.kernelTextProgressMaximum));
    desk.SetStatus(k.transferMessage);
    TextReader reader(*text);
    for (uint8_t c = reader.Next(); !reader.PastEnd(); c = reader.Next()) {
      if (c == kLf) {
        const std::array<uint8_t, 2> crlf{kCr, kLf};
        Send(link, crlf);
      } else {
        SendByte(link, c);
        desk.SetProgressPosition(desk.ProgressPosition() + 1);
      }
      desk.PumpMessages();
    }
    desk.SetStatus(k.erasingMessage);
    SetPortBitRate(link, k.programBitRate);
    link.port.handle.SetRts(false);
    desk.SetProgressMax(static_cast<int32_t>(k.eraseProgressMaximum));
    desk.SetProgressPosition(0);
    uint32_t lastLook = k.eraseLimitTicks;  // the wait arms the countdown with it
    ByteWaitHooks hooks;
    hooks.afterPoll = [&] {
      if (link.state.TickCountdown != lastLook) {
        lastLook = link.state.TickCountdown;
        desk.SetProgressPosition(desk.ProgressPosition() + 1);
      }
    };
    std::array<uint8_t, kEchoBufferLength> receive{};
    if (!WaitForByte(link, kErasedReply, k.eraseLimitTicks, receive, 0, kReceiveWindow, hooks)
             .found) {
      result = Failed(w, k.eraseTimeoutMessage, true, WriteStep::kErase, OutcomeKind::kTimeout);
    }
  }
  link.port.handle.SetRts(false);
  if (result == TransferResult::kOk) {
    BeepIfSound(desk);
    desk.SetStatus(k.kernelAcceptedMessage);
  }
  return result;
}

}  // namespace

TransferResult TransferWriteKernel(KernelWrite& w) {
  return w.kernel.transfer == KernelTransfer::kLoaderText ? SendKernelText(w) : SendKernelBytes(w);
}

namespace {

// The end beep of the program transfer: on success, and where the profile
// says so also on a failure or a cancelled choice.
void EndBeep(KernelWrite& w, bool success) {
  if (success || w.kernel.beepOnFailureAndCancel) BeepIfSound(w.link.desk);
}

// The chosen or prepared program file, decoded; false (the write ended) when
// there is none to send.
bool TakeImage(KernelWrite& w, ProgramFile& file) {
  const KernelWriteProfile& k = w.kernel;
  file = TakeProgramFile(w.link.desk, {.filter = w.filter,
                                       .readOnlyChecked = w.readOnlyChecked,
                                       .srec = w.srec,
                                       .tailLength = kBlockLength,
                                       .tailTag = k.imageTailTag,
                                       .flashSize = w.flashSize,
                                       .prepared = w.prepared,
                                       .loadingMessage = k.loadingMessage});
  if (file.end == ProgramFileEnd::kReady) return true;
  const bool cancelled = file.end == ProgramFileEnd::kCancelled;
  EndAt(w, WriteStep::kProgramFile, cancelled ? OutcomeKind::kCancelled : OutcomeKind::kFile);
  if (!cancelled) w.outcome.reason = file.reason;
  return false;
}

// The size frame: n as three bytes, high first, and their sum, which the
// kernel echoes.
bool SendSizeFrame(KernelWrite& w, uint32_t n) {
  Link& link = w.link;
  const KernelWriteProfile& k = w.kernel;
  std::array<uint8_t, kSizeFrameLength> sizeFrame{
      static_cast<uint8_t>(n >> 16), static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n), 0};
  sizeFrame.back() = Sum8(std::span(sizeFrame).first(kSizeFrameLength - 1));
  DiscardInput(link);
  Send(link, sizeFrame);
  std::array<uint8_t, kReplyBufferLength> reply{};
  if (!WaitForByte(link, sizeFrame.back(), k.sizeFrameLimitTicks, reply).found) {
    EndAt(w, WriteStep::kSizeFrame, OutcomeKind::kTimeout);
    link.desk.SetStatus(k.sizeNgMessage);
    return false;
  }
  link.desk.SetStatus(k.sizeOkMessage);
  return true;
}

// Every block of the image and its sum, each answered by the kernel; the
// bar advances a block at a time.
bool SendBlocks(KernelWrite& w, const SRecordImage& image) {
  Link& link = w.link;
  Desk& desk = link.desk;
  const KernelWriteProfile& k = w.kernel;
  const uint32_t n = image.count;
  uint32_t divisor = 1;
  if (n <= kProgressMaximum) {
    desk.SetProgressMax(static_cast<int32_t>(n));
  } else {
    desk.SetProgressMax(static_cast<int32_t>(kProgressMaximum));
    divisor = n / kProgressMaximum;
  }
  desk.SetStatus(k.transferMessage);
  desk.SetProgressPosition(0);
  DiscardInput(link);
  std::array<uint8_t, kDataBlockLength> block{};
  std::array<uint8_t, kReplyBufferLength> reply{};
  for (uint32_t p = 0; p < n; p += kBlockLength) {
    // Past n the bytes come from the tail.
    std::copy_n(image.storage.begin() + p, kBlockLength, block.begin());
    block.back() = Sum8(std::span(block).first(kBlockLength));
    link.state.TickCountdown = k.blockReplyLimitTicks;
    const uint32_t queued = QueuedCount(link);  // before the send: a late reply counts
    reply.fill(0);
    Send(link, block);
    const ReplyWaitResult r = WaitForReply(link, queued, reply);
    const uint32_t blockNumber = p / kBlockLength + 1;
    if (!r.received) {
      EndAt(w, WriteStep::kDataBlocks, OutcomeKind::kTimeout, blockNumber);
      desk.SetStatus(k.blockTimeoutMessage);
      return false;
    }
    if (reply[0] != kBlockWritten) {
      EndAt(w, WriteStep::kDataBlocks, OutcomeKind::kRefused, blockNumber);
      desk.SetStatus(k.blockErrorMessage);
      return false;
    }
    desk.SetStatus(k.blockOkMessage);
    if (static_cast<uint16_t>(desk.ProgressPosition()) < kProgressAdvanceLimit) {
      desk.SetProgressPosition(desk.ProgressPosition() +
                               static_cast<int32_t>(kBlockLength / divisor));
    }
  }
  return true;
}

}  // namespace

void TransferUserProgram(KernelWrite& w) {
  ProgramFile file;
  const bool sent =
      TakeImage(w, file) && SendSizeFrame(w, file.Image().count) && SendBlocks(w, file.Image());
  if (sent) {
    w.outcome = {};
    w.link.desk.SetStatus(w.kernel.doneMessage);
  }
  // A file that cannot be read gets no beep, not even where failures beep.
  if (file.end != ProgramFileEnd::kUnreadable) EndBeep(w, sent);
}

namespace {

// The end of a write at a fatal opening: the program ends with it.
WriteOutcome EndOfProgram(KernelWrite& w) {
  w.outcome = {OutcomeKind::kPortLost, WriteStep::kOpen, 0, kPortWouldNotReopen};
  return w.outcome;
}

}  // namespace

WriteOutcome WriteWithKernel(KernelWrite& w) {
  SessionState& state = w.link.state;
  if (state.LineOperationRunning()) return {OutcomeKind::kCancelled, WriteStep::kNone, 0, {}};
  WriteHandlerScope running(state);
  // Until a stage says otherwise, the write ended before its last step.
  w.outcome = WriteOutcome{OutcomeKind::kCancelled, WriteStep::kOpen, 0, {}};
  Link& link = w.link;
  const KernelWriteProfile& k = w.kernel;
  state.WriteInProgress = true;
  state.MonitorPortReady = true;  // the write leaves the port at the monitor rate

  // A port that did not open ends the write at once, saying so: nothing is
  // sent, no line is changed and no time-out is waited out on a dead handle.
  auto openFailed = [&] {
    if (state.EndOfProgram) return EndOfProgram(w);
    ReportOpenFailure(link);
    state.WriteInProgress = false;
    w.outcome = PortFailure(link.port.handle, WriteStep::kOpen, OutcomeKind::kTimeout);
    return w.outcome;
  };
  bool entered = false;
  if (k.entry == KernelEntry::kConnectionCheck) {
    BeepIfSound(link.desk);
    link.desk.SetStatus(k.connectionCheckMessage);
    if (!OpenSelectedPort(link, link.profile.bootEntryBitRate)) return openFailed();
    RunLineSequence(link, k.afterOpening);
    entered = ConnectionCheck(w);
  } else {
    if (k.entryPulseBeforeOpening) ResetPulseRtsClear(link);  // on the port open before
    if (!OpenSelectedPort(link, link.profile.bootEntryBitRate)) return openFailed();
    RunLineSequence(link, k.afterOpening);
    if (!k.purgeBeforeEachMatchByte) DiscardInput(link);
    link.desk.SetStatus(k.matchingMessage);
    entered = MatchAndHandshake(w);
  }

  if (entered && TransferWriteKernel(w) == TransferResult::kOk) {
    if (!k.programRateSetByKernelTransfer) {
      SetPortBitRate(link, k.programBitRate);
      link.port.handle.SetRts(false);
    }
    TransferUserProgram(w);
    if (k.exit == KernelExit::kResetAfterKernelThenClear) {
      RunLineSequence(link, link.profile.endOfWriteReset);
    }
  }

  if (k.exit == KernelExit::kReopenClearReset) {
    if (!OpenSelectedPort(link, k.exitReopenBitRate) && state.EndOfProgram) return EndOfProgram(w);
    state.WriteInProgress = false;
    RunLineSequence(link, link.profile.endOfWriteReset);
  }
  state.WriteInProgress = false;
  return w.outcome;
}

}  // namespace tavo
