#include "sim/board.h"

#include <algorithm>

#include "sim/boot_h8.h"
#include "sim/boot_inquiry.h"
#include "sim/line_model.h"
#include "sim/resident_loader.h"
#include "sim/user_program.h"

namespace tavo::sim {

namespace {

constexpr uint8_t kInvertAll = 0xFF;
}  // namespace

std::string_view ProgramName(Program program) {
  switch (program) {
    case Program::kHeld:
      return "held in reset";
    case Program::kBootProgram:
      return "on-chip boot program";
    case Program::kUserProgram:
      return "user program";
    case Program::kResidentLoader:
      return "resident loader";
  }
  return "?";
}

Board::Board(const BoardModel& model)
    : model_(model), settings_(BoardSettings::For(model)), flash_(model.flashSize) {}

Board::~Board() = default;

std::string Board::SetOption(std::string_view name, std::string_view value) {
  std::string error = ApplyOption(model_, settings_, faults_, name, value);
  if (error.empty()) {
    ResizeFlashIfChanged();
    Note("set " + std::string(name) + "=" + std::string(value));
  }
  return error;
}

void Board::ResizeFlashIfChanged() { flash_.Resize(settings_.flashSize); }

void Board::Note(std::string text) { log_.Add(now_, std::move(text)); }

// --- Host side -------------------------------------------------------------

void Board::HostOpened(Micros now, const PortSettings& settings) {
  // Events due by now must run under the old port state before it is changed; the other host calls
  // begin the same way for this reason.
  Advance(now);
  hostOpen_ = true;
  cableCut_ = false;
  cutAt_.reset();
  hostSettings_ = settings;
  // The byte numbers of the faults count from the opening of the port, so both counters start
  // again. The Fired flags are not touched here, so a fault that has already struck stays spent.
  fromHostCount_ = 0;
  toHostCount_ = 0;
  toBoard_.clear();
  toBoardFree_ = now_;
  adapter_.Clear();
  dtr_ = true;
  rts_ = true;
  Note("host opened the port at " + std::to_string(settings.BaudRate) + " bit/s (DTR, RTS set)");
  ResetAt(true);
}

void Board::HostClosed(Micros now) {
  Advance(now);
  if (!hostOpen_) return;
  hostOpen_ = false;
  dtr_ = false;
  rts_ = false;
  toBoard_.clear();
  adapter_.Clear();
  cutAt_.reset();
  Note("host closed the port");
  if (!cableCut_) Hold("port closed");
  cableCut_ = false;
}

void Board::HostDtr(Micros now, bool on) {
  Advance(now);
  if (!hostOpen_ || cableCut_) return;
  // Only a change of DTR acts: setting it when it is already set restarts nothing. The rise
  // samples RTS at that moment to choose the program, so the host has to put RTS in place first.
  const bool edge = on && !dtr_;
  const bool drop = !on && dtr_;
  dtr_ = on;
  if (edge) {
    Note(std::string("DTR set with RTS ") + (rts_ ? "set" : "clear"));
    ResetAt(rts_);
  } else if (drop) {
    Note("DTR clear");
    Hold("DTR clear");
  }
}

void Board::HostRts(Micros now, bool on) {
  Advance(now);
  if (!hostOpen_ || cableCut_ || on == rts_) return;
  rts_ = on;
  Note(std::string("RTS ") + (on ? "set" : "clear"));
}

void Board::HostSettings(Micros now, const PortSettings& settings) {
  Advance(now);
  if (settings == hostSettings_) return;
  hostSettings_ = settings;
  Note("host port at " + std::to_string(settings.BaudRate) + " bit/s" +
       (IsEightNoneOne(settings) ? "" : ", not 8N1"));
}

void Board::HostWrote(Micros now, std::span<const uint8_t> bytes) {
  Advance(now);
  if (!hostOpen_ || cableCut_) return;
  const bool formatOk = IsEightNoneOne(hostSettings_);
  const Micros frame = FrameTime(hostSettings_.BaudRate);
  for (uint8_t byte : bytes) {
    if (cableCut_ || cutAt_) break;  // nothing more passes the cut
    ++fromHostCount_;
    Micros at = now_;
    // Frames follow one another without overlap. With a frame time of 100 and an idle line, three
    // bytes written at 1000 arrive at 1100, 1200 and 1300; a byte written at 1150 then arrives at
    // 1400. Without pacing they are all due at once, and the sequence number keeps their order.
    if (settings_.pacing) {
      at = std::max(now_, toBoardFree_) + frame;
      toBoardFree_ = at;
    }
    bool lost = false;
    uint8_t value = byte;
    if (faults_.dropFromHost && !dropFromHostFired_ && fromHostCount_ == *faults_.dropFromHost) {
      dropFromHostFired_ = true;
      lost = true;
      Note("fault drop-rx: byte " + std::to_string(fromHostCount_) + " from the host lost");
    }
    if (faults_.corruptFromHost && !corruptFromHostFired_ &&
        fromHostCount_ == *faults_.corruptFromHost) {
      corruptFromHostFired_ = true;
      value ^= kInvertAll;
      Note("fault corrupt-rx: byte " + std::to_string(fromHostCount_) + " from the host corrupted");
    }
    // The byte takes the rate and format of this moment along, so a later change of the host's
    // settings does not garble what is already on its way. A lost byte is not queued, but with
    // pacing it has still used up its frame time.
    if (!lost) toBoard_.push_back({at, nextSeq_++, value, hostSettings_.BaudRate, formatOk});
    if (faults_.disconnectAfter && !disconnectFired_ &&
        fromHostCount_ >= *faults_.disconnectAfter) {
      disconnectFired_ = true;
      cutAt_ = at;  // right after the K-th byte has arrived
      // Taken after the byte's own number, so at the same instant the byte is delivered first and
      // the cut follows.
      cutSeq_ = nextSeq_++;
    }
  }
}

void Board::HostPurged(Micros now, bool /*receive*/, bool transmit) {
  // The receive side is the host's own queue; what is still on the wire
  // toward the host arrives after the purge, as on a real line.
  Advance(now);
  if (transmit && !toBoard_.empty()) {
    Note("host purged " + std::to_string(toBoard_.size()) + " bytes not yet sent");
    toBoard_.clear();
    // The line is free again; otherwise the next write would wait for frames that were dropped.
    toBoardFree_ = now_;
  }
}

// --- Event loop ------------------------------------------------------------

Board::Due Board::Earliest() const {
  // Only the front of each byte queue is compared, while the timers are searched in full because
  // their delays differ. At equal times the lower sequence number wins, so of two events at 500
  // the one numbered first runs first.
  Due due;
  auto consider = [&due](Source s, Micros t, uint64_t q, size_t timer = 0) {
    if (due.source == Source::kNone || t < due.at || (t == due.at && q < due.seq)) {
      due = {s, t, q, timer};
    }
  };
  if (!toHost_.empty()) consider(Source::kToHost, toHost_.front().at, toHost_.front().seq);
  if (!toBoard_.empty()) consider(Source::kToBoard, toBoard_.front().at, toBoard_.front().seq);
  if (const auto at = adapter_.Due()) consider(Source::kAdapter, *at, adapter_.DueSeq());
  for (size_t i = 0; i < timers_.size(); ++i) {
    consider(Source::kTimer, timers_[i].at, timers_[i].seq, i);
  }
  if (cutAt_) consider(Source::kCut, *cutAt_, cutSeq_);
  return due;
}

std::optional<Micros> Board::NextEvent() const {
  const Due due = Earliest();
  if (due.source == Source::kNone) return std::nullopt;
  return due.at;
}

void Board::Advance(Micros now) {
  while (true) {
    const Due due = Earliest();
    const Source source = due.source;
    const Micros at = due.at;
    const size_t timerIndex = due.timerIndex;
    if (source == Source::kNone || at > now) break;
    now_ = std::max(now_, at);
    switch (source) {
      case Source::kToHost: {
        WireByte b = toHost_.front();
        toHost_.pop_front();
        DeliverToHost(b);
        break;
      }
      case Source::kToBoard: {
        WireByte b = toBoard_.front();
        toBoard_.pop_front();
        DeliverToBoard(b);
        break;
      }
      case Source::kAdapter:
        ReleaseAdapter();
        break;
      case Source::kTimer: {
        // The action is moved out and its entry erased before it runs. It may call After, which
        // can move the storage of timers_, and a function still running inside that storage would
        // be pulled from under itself.
        auto action = std::move(timers_[timerIndex].action);
        timers_.erase(timers_.begin() + static_cast<std::ptrdiff_t>(timerIndex));
        action();
        break;
      }
      case Source::kCut:
        // Cleared first, or Earliest would return the same cut in each round and the loop would
        // not end.
        cutAt_.reset();
        CutCable();
        break;
      case Source::kNone:
        break;
    }
  }
  now_ = std::max(now_, now);
}

void Board::DeliverToBoard(const WireByte& b) {
  if (!program_) {
    if (heldDrops_++ == 0) Note("bytes from the host lost: the board is held in reset");
    return;
  }
  const uint8_t value = Received(b.value, {b.rate, b.formatOk}, {rate_, true});
  if (value != b.value) {
    // The UART flags such a frame with a framing error, and the programs on
    // these boards drop what they read with one.
    // Compared before the note is built: a long garbled run costs no text a byte.
    const Garble garble{b.rate, b.formatOk, rate_};
    if (garble != lastGarble_) {
      constexpr size_t kNoteRoom = 128;
      std::string note;
      note.reserve(kNoteRoom);
      note.append("host sends at ").append(std::to_string(b.rate)).append(" bit/s");
      if (!b.formatOk) note.append(" (not 8N1)");
      note.append(", board listens at ").append(std::to_string(rate_));
      note.append(": bytes garbled, dropped with framing errors");
      Note(std::move(note));
      lastGarble_ = garble;
    }
    return;
  }
  // A good byte ends the garbled run, so the same mismatch is noted again if it comes back.
  lastGarble_.reset();
  program_->Receive(value);
}

void Board::DeliverToHost(const WireByte& b) {
  if (!hostOpen_ || cableCut_) return;
  const uint8_t value =
      Received(b.value, {b.rate, true}, {hostSettings_.BaudRate, IsEightNoneOne(hostSettings_)});
  // The bridge's UART read the byte with the host's settings of this moment;
  // the bridge then holds it until its packet goes.
  if (settings_.adapterLatency > Micros::zero() || adapter_.Held() > 0) {
    if (adapter_.Hold(now_, settings_.adapterLatency, nextSeq_++, value)) ReleaseAdapter();
    return;
  }
  if (link_.deliver) link_.deliver(std::span<const uint8_t>(&value, 1));
}

void Board::ReleaseAdapter() {
  const std::vector<uint8_t> packet = adapter_.Release();
  if (hostOpen_ && !cableCut_ && link_.deliver && !packet.empty()) link_.deliver(packet);
}

void Board::CutCable() {
  Note("fault disconnect-after: the cable is cut after " +
       std::to_string(*faults_.disconnectAfter) + " bytes from the host");
  cableCut_ = true;
  toBoard_.clear();
  toHost_.clear();
  adapter_.Clear();
  Hold("cable cut");
  // Called last, when the queues are empty and the board is held, so the callback meets a settled
  // state. hostOpen_ is still true after a cut; it is cableCut_ that blocks traffic until the host
  // closes or reopens the port.
  if (link_.disconnect) link_.disconnect();
}

// --- Reset -----------------------------------------------------------------

void Board::ResetAt(bool rtsSet) {
  // Pending actions go before the program does, as they may refer to it. Bytes still on their way
  // to the host are lost with the reset.
  timers_.clear();
  toHost_.clear();
  toHostFree_ = now_;
  program_.reset();
  heldDrops_ = 0;
  ResizeFlashIfChanged();
  running_ = rtsSet ? model_.rtsSetStarts : model_.rtsClearStarts;
  Note(std::string("reset with RTS ") + (rtsSet ? "set" : "clear") + ": " +
       std::string(ProgramName(running_)) + " starts");
  program_ = MakeProgram(running_);
  // Start comes after the assignment because Send drops everything while program_ is empty, and a
  // program may want to send from Start.
  if (program_) program_->Start();
}

void Board::Hold(std::string_view why) {
  timers_.clear();
  toHost_.clear();
  toHostFree_ = now_;
  // With no program, DeliverToBoard drops what arrives and Send sends nothing until the next
  // ResetAt.
  program_.reset();
  running_ = Program::kHeld;
  Note("held in reset (" + std::string(why) + ")");
}

std::unique_ptr<BoardProgram> Board::MakeProgram(Program program) {
  switch (program) {
    case Program::kHeld:
      return nullptr;
    case Program::kUserProgram:
      return std::make_unique<UserProgram>(*this);
    case Program::kResidentLoader:
      return std::make_unique<ResidentLoader>(*this);
    case Program::kBootProgram:
      if (model_.family == Family::kInquiry) return std::make_unique<InquiryBootProgram>(*this);
      return std::make_unique<H8BootProgram>(*this);
  }
  return nullptr;
}

// --- For the programs ------------------------------------------------------

void Board::SetRate(uint32_t rate) {
  if (rate == rate_) return;
  rate_ = rate;
  Note("board at " + std::to_string(rate) + " bit/s");
}

void Board::Send(std::span<const uint8_t> bytes) {
  if (!program_ || cableCut_) return;
  const Micros frame = FrameTime(rate_);
  for (uint8_t byte : bytes) {
    ++toHostCount_;
    Micros at = now_;
    if (settings_.pacing) {
      at = std::max(now_, toHostFree_) + frame;
      toHostFree_ = at;
    }
    if (faults_.dropToHost && !dropToHostFired_ && toHostCount_ == *faults_.dropToHost) {
      dropToHostFired_ = true;
      Note("fault drop-tx: byte " + std::to_string(toHostCount_) + " to the host lost");
      continue;
    }
    uint8_t value = byte;
    if (faults_.corruptToHost && !corruptToHostFired_ && toHostCount_ == *faults_.corruptToHost) {
      corruptToHostFired_ = true;
      value ^= kInvertAll;
      Note("fault corrupt-tx: byte " + std::to_string(toHostCount_) + " to the host corrupted");
    }
    toHost_.push_back({at, nextSeq_++, value, rate_, true});
  }
}

void Board::Reply(Step step, std::vector<uint8_t> bytes) { ReplyWith(step, bytes); }

void Board::Reply(Step step, uint8_t byte) {
  uint8_t bytes[] = {byte};
  ReplyWith(step, bytes);
}

void Board::ReplyWith(Step step, std::span<uint8_t> bytes) {
  const auto& silent = faults_.silentSteps;
  if (std::find(silent.begin(), silent.end(), step) != silent.end()) {
    Note("fault silent-step: no answer at " + std::string(StepName(step)));
    return;
  }
  for (const WrongReply& w : faults_.wrongReplies) {
    if (w.step != step || bytes.empty()) continue;
    const uint8_t right = bytes[0];
    // Only the first byte is changed; a checksum further back is left as it was. With no value
    // given the bits are inverted, so 0x06 goes out as 0xF9.
    bytes[0] = w.value.value_or(static_cast<uint8_t>(right ^ kInvertAll));
    char text[64];
    std::snprintf(text, sizeof text, "fault wrong-reply: 0x%02X instead of 0x%02X at ", bytes[0],
                  right);
    Note(text + std::string(StepName(step)));
  }
  Send(bytes);
}

void Board::After(Micros delay, std::function<void()> action) {
  // A sane host waits for each answer, so a few timers are ever pending; a
  // host that floods a busy board overruns it instead of growing memory.
  constexpr size_t kMostPendingWork = 1024;
  // With 1024 actions waiting, a new one is dropped and not queued. The note appears once and can
  // appear again only after another action has been accepted.
  if (timers_.size() >= kMostPendingWork) {
    if (!overrun_) Note("overrun: the host sends faster than the board works; work dropped");
    overrun_ = true;
    return;
  }
  overrun_ = false;
  timers_.push_back({now_ + delay, nextSeq_++, std::move(action)});
}

Micros Board::EraseTime() const { return faults_.slowErase.value_or(settings_.eraseTime); }

bool Board::IsRefused(uint32_t block) const {
  return faults_.refuseBlock && *faults_.refuseBlock == block;
}

void Board::EraseFlash() {
  ResizeFlashIfChanged();
  flash_.Erase();
  Note("flash erased");
}

std::string Board::ProgramFlash(uint32_t address, std::span<const uint8_t> data) {
  return flash_.Program(address, data);
}

void Board::LoadFlash(std::span<const uint8_t> bytes) {
  ResizeFlashIfChanged();
  flash_.Load(bytes);
}

std::unique_ptr<Board> MakeBoard(std::string_view id, std::string& error) {
  const BoardModel* model = FindBoardModel(id);
  if (model == nullptr) {
    error = "no board '" + std::string(id) + "'; the boards are:";
    for (const BoardModel* m : BoardModels()) error += " " + std::string(m->id);
    return nullptr;
  }
  return std::make_unique<Board>(*model);
}

}  // namespace tavo::sim
