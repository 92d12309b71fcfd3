/*
 * Checks a write against the chip's own answers, with one routine that sends a frame and collects
 * the reply within a limit. The user-area inquiry runs before the erase and leaves the areas in
 * the write's state, where the later sum check takes them for its own total. After programming,
 * the sums are compared first, and in read mode the programmed ranges are then read back piece by
 * piece. A failed check sets the outcome and the status line in one shared function and returns
 * false, which each caller passes on.
 */
#include "bootproto/verified_write.h"

#include <algorithm>
#include <array>
#include <limits>
#include <string>
#include <vector>

#include "bootproto/check_frames.h"

namespace tavo {

namespace {

// Summing a large user area takes the chip a moment.
constexpr uint32_t kSumCheckLimitTicks = 50;
// Bytes asked for by one memory read: the frame and reply around them cost
// about 1 %, and a lost reply costs little to notice.
constexpr uint32_t kReadChunk = 1024;
constexpr size_t kReceiveChunk = 256;
constexpr size_t kOneByteSize = 1;
constexpr size_t kFourByteSize = 4;
constexpr uint8_t kErrorFlag = 0x80;
constexpr uint32_t kBitsOnTheWire = 10;  // a byte with its start and stop bit
constexpr uint32_t kTicksPerSecond = 1000 / kTickMillis;

// When `complete` is false, `bytes` holds whatever arrived before the limit, possibly nothing.
struct Received {
  bool complete = false;
  std::vector<uint8_t> bytes;
};

// Sends `frame`, then collects one whole reply (ReplyLength) within
// `limitTicks`.
Received Exchange(Link& link, std::span<const uint8_t> frame, uint8_t replyCode, size_t sizeBytes,
                  uint32_t limitTicks) {
  // A refusal comes back as the command code with its top bit set: command 0x52 would be refused
  // with 0xD2.
  const auto errorCode = static_cast<uint8_t>(frame[0] | kErrorFlag);
  // Bytes left from an earlier exchange would be taken for the start of this reply, so they go
  // before the frame is sent.
  DiscardInput(link);
  Send(link, frame);
  // Set once and not renewed as bytes arrive, so the limit covers the whole reply; long replies
  // need a longer limit from the caller.
  link.state.TickCountdown = limitTicks;
  Received r;
  std::array<uint8_t, kReceiveChunk> chunk{};
  while (true) {
    // No length means that too few bytes are in to tell; collecting goes on until it is known and
    // reached.
    const std::optional<size_t> length = ReplyLength(r.bytes, replyCode, errorCode, sizeBytes);
    if (length && r.bytes.size() >= *length) {
      r.bytes.resize(*length);
      r.complete = true;
      return r;
    }
    const uint32_t queued = std::min<uint32_t>(QueuedCount(link), kReceiveChunk);
    if (queued > 0) {
      const uint32_t kept = ReadQueued(link, queued, chunk);
      r.bytes.insert(r.bytes.end(), chunk.begin(), chunk.begin() + kept);
      // With nothing kept, control falls through to the time-out check, so this path cannot loop
      // past the limit.
      if (kept > 0) continue;
    }
    // Looked at only after the queue was read, so a reply already queued when the time runs out
    // still counts.
    if (link.state.TickCountdown == 0) return r;
    link.desk.PumpMessages(PumpWake::PortBytes(link.port.handle.Port(), 0));
  }
}

// Ends the write at `step`: the status line says `why`, the outcome keeps it.
bool EndWith(InquiryWrite& w, WriteStep step, OutcomeKind kind, const std::string& why) {
  w.outcome = PortFailure(w.link.port.handle, step, kind);
  // A lost port keeps its own reason.
  if (w.outcome.kind == kind) w.outcome.reason = why;
  BeepIfSound(w.link.desk);
  w.link.desk.SetStatus(why);
  return false;
}

// The failure of an exchange that did not give its value.
// `after` is said behind the reason.
bool ExchangeFailed(InquiryWrite& w, WriteStep step, const Received& r, const std::string& what,
                    const std::string& parseWhy, const std::string& after = "") {
  if (!r.complete) {
    return EndWith(w, step, OutcomeKind::kTimeout, "no answer to the " + what + after);
  }
  // Two bytes with the flag set are the chip's refusal; any other complete reply was received but
  // failed its parsing, and `parseWhy` tells how.
  if (!r.bytes.empty() && (r.bytes[0] & kErrorFlag) != 0 && r.bytes.size() == 2) {
    return EndWith(w, step, OutcomeKind::kRefused, what + ": " + ChipRefusalText(r.bytes) + after);
  }
  return EndWith(w, step, OutcomeKind::kRefused, what + ": " + parseWhy + after);
}

uint32_t ProgrammingRateOf(const InquiryWrite& w) {
  return w.rate ? w.rate->hostRate : w.boot.newBitRate;
}

// The time-out of a memory read of `size` bytes: the step's own limit and
// the reply's time on the wire.
uint32_t ReadLimitTicks(const InquiryWrite& w, uint32_t size) {
  // For 1024 data bytes this is 1030 bytes or 10300 bits, about 89 ms at 115200 bit/s. The
  // division drops the fraction, which the one added tick covers.
  const uint64_t bits = (uint64_t{size} + kFourByteSize + 2) * kBitsOnTheWire;
  // A rate of 0 would divide by zero below.
  const uint32_t rate = std::max<uint32_t>(ProgrammingRateOf(w), 1);
  return w.boot.stepLimitTicks + static_cast<uint32_t>(bits * kTicksPerSecond / rate) + 1;
}

bool CheckSum(InquiryWrite& w, std::span<const uint8_t> storage,
              std::span<const uint32_t> offsets) {
  const Received r =
      Exchange(w.link, SumCheckFrame(), boot::kSumCheckReply, kOneByteSize, kSumCheckLimitTicks);
  std::string why;
  const std::optional<uint32_t> chip = r.complete ? ParseSumCheckReply(r.bytes, why) : std::nullopt;
  if (!chip) return ExchangeFailed(w, WriteStep::kSumCheck, r, "sum check", why);
  // The areas come from InquireUserArea, which must have run earlier in the same write.
  const uint32_t own = ExpectedUserAreaSum(storage, offsets, w.boot.blockSize, w.checked.areas);
  if (*chip != own) {
    return EndWith(
        w, WriteStep::kSumCheck, OutcomeKind::kVerifyFailed,
        "verify failed: the chip's sum is " + HexWord(*chip) + ", the writer's " + HexWord(own));
  }
  w.link.desk.SetStatus("the chip's sum " + HexWord(*chip) + " matches the writer's " +
                        HexWord(own));
  return true;
}

// One memory read of `size` bytes at `address`, compared with the image.
bool ReadAndCompare(InquiryWrite& w, std::span<const uint8_t> storage, uint32_t address,
                    uint32_t size) {
  const Received r = Exchange(w.link, MemoryReadFrame(boot::kUserArea, address, size),
                              boot::kMemoryReadReply, kFourByteSize, ReadLimitTicks(w, size));
  std::string why;
  const auto data = r.complete ? ParseMemoryReadReply(r.bytes, size, why) : std::nullopt;
  if (!data)
    return ExchangeFailed(w, WriteStep::kReadBack, r, "memory read at " + HexWord(address), why);
  // The chip address serves directly as the index into `storage`, which must therefore reach to
  // address + size.
  const auto expected = storage.subspan(address, size);
  const auto [chip, image] = std::mismatch(data->begin(), data->end(), expected.begin());
  if (chip == data->end()) return true;
  // A first difference at index 5 of a read at 0x400 is reported as 0x405.
  const auto at = static_cast<uint32_t>(address + (chip - data->begin()));
  return EndWith(w, WriteStep::kReadBack, OutcomeKind::kVerifyFailed,
                 "verify failed: at " + HexWord(at) + " the chip holds " + HexByte(*chip) +
                     ", the image " + HexByte(*image));
}

// Every programmed byte read back, consecutive units in one run of reads.
bool ReadBack(InquiryWrite& w, std::span<const uint8_t> storage,
              std::span<const uint32_t> offsets) {
  const uint32_t unit = w.boot.blockSize;
  uint64_t compared = 0;
  for (size_t i = 0; i < offsets.size();) {
    // Finds the end of a run of adjoining units, which relies on ascending offsets. With 128-byte
    // units, offsets 0, 128 and 512 give one run from 0 to 256 and another from 512 to 640; the
    // skipped gap is not read.
    size_t j = i + 1;
    while (j < offsets.size() && offsets[j] == offsets[j - 1] + unit) ++j;
    const uint32_t end = offsets[j - 1] + unit;
    for (uint32_t address = offsets[i]; address < end; address += kReadChunk) {
      // The last read of a run is cut to what remains: 2560 bytes are read as 1024, 1024 and 512.
      const uint32_t size = std::min(kReadChunk, end - address);
      if (!ReadAndCompare(w, storage, address, size)) return false;
      compared += size;
    }
    i = j;
  }
  w.link.desk.SetStatus("read back " + std::to_string(compared) +
                        " programmed bytes: each is the image's");
  return true;
}

}  // namespace

bool InquireUserArea(InquiryWrite& w) {
  const Received r = Exchange(w.link, UserAreaInquiryFrame(), boot::kUserAreaInquiryReply,
                              kOneByteSize, w.boot.stepLimitTicks);
  std::string why;
  auto areas = r.complete ? ParseUserAreaReply(r.bytes, why) : std::nullopt;
  if (!areas) {
    return ExchangeFailed(w, WriteStep::kUserAreaInquiry, r, "user-area inquiry", why,
                          "; nothing was erased");
  }
  w.checked.areas = std::move(*areas);
  const uint64_t size = TotalSize(w.checked.areas);
  // Taking the front and back needs at least one area in the parsed reply.
  const UserArea& first = w.checked.areas.front();
  const UserArea& last = w.checked.areas.back();
  std::string text = "the chip's user area: " + HexWord(first.start) + " to " + HexWord(last.last) +
                     " (" + std::to_string(size) + " bytes";
  if (w.checked.areas.size() > 1)
    text += " in " + std::to_string(w.checked.areas.size()) + " areas";
  w.link.desk.SetStatus(text + ")");
  // A differing size is only reported and does not end the write; 0 means there is no size to
  // compare with.
  if (w.flashSize != 0 && size != w.flashSize) {
    w.link.desk.SetStatus("the chip's user area is " + std::to_string(size) +
                          " bytes, not the profile's " + std::to_string(w.flashSize) +
                          ": the chip's size is used");
  }
  // A total of 0x100000000 becomes 0xFFFFFFFF; a plain cast would wrap it to 0, which stands for
  // no known limit.
  w.flashSize =
      static_cast<uint32_t>(std::min<uint64_t>(size, std::numeric_limits<uint32_t>::max()));
  return true;
}

bool VerifyWrite(InquiryWrite& w, std::span<const uint8_t> storage,
                 std::span<const uint32_t> offsets) {
  if (w.checks.verify == VerifyMode::kNone) return true;
  if (!CheckSum(w, storage, offsets)) return false;
  if (w.checks.verify == VerifyMode::kRead && !ReadBack(w, storage, offsets)) return false;
  // Set only after the checks asked for have passed, so a failed one leaves the field as it was.
  w.checked.verified = w.checks.verify;
  return true;
}

}  // namespace tavo
