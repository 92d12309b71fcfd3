// One of the four kernel-download writers on the virtual clock: its session,
// COM1 as an in-memory line, and at the line's other end either the simulated
// board or a board that the test scripts itself, for replies the simulated
// board never gives.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <numeric>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/comm/memory_port.h"
#include "shell/writer_profile.h"
#include "shell/writer_session.h"
#include "sim/board.h"
#include "sim/memory_attachment.h"
#include "tests/support/line_trace.h"
#include "tests/support/test_desk.h"

namespace tavo::testing {

using Bytes = std::vector<uint8_t>;

inline uint8_t Sum8(std::span<const uint8_t> bytes) {
  return static_cast<uint8_t>(std::accumulate(bytes.begin(), bytes.end(), 0u));
}

// A deterministic run of bytes with every value in it.
inline Bytes Pattern(size_t size, uint8_t seed = 1) {
  Bytes b(size);
  for (size_t i = 0; i < size; ++i) b[i] = static_cast<uint8_t>(seed + i * 7 + (i >> 8));
  return b;
}

// ---- S-record text ---------------------------------------------------------

// Address bytes of a record type: S0, S1, S9 two; S2, S8 three; S3, S7 four.
inline int AddressWidth(char type) {
  if (type == '0' || type == '1' || type == '9') return 2;
  if (type == '2' || type == '8') return 3;
  return 4;
}

inline char EndTypeOf(char dataType) { return dataType == '1' ? '9' : dataType == '2' ? '8' : '7'; }

// One record with a right checksum and a CR LF line end.
inline std::string Record(char type, uint32_t address, std::span<const uint8_t> data = {}) {
  const int width = AddressWidth(type);
  Bytes body{static_cast<uint8_t>(width + data.size() + 1)};
  for (int i = width - 1; i >= 0; --i) body.push_back(static_cast<uint8_t>(address >> (8 * i)));
  body.insert(body.end(), data.begin(), data.end());
  body.push_back(static_cast<uint8_t>(~Sum8(body)));
  std::string text = std::string("S") + type;
  char hex[3];
  for (uint8_t b : body) {
    std::snprintf(hex, sizeof hex, "%02X", b);
    text += hex;
  }
  return text + "\r\n";
}

struct Run {
  uint32_t address;
  Bytes data;
};

struct Program {
  std::string text;
  Bytes image;  // what the writer sends: from the first address on, gaps 0xFF
};

// Data records of `type` ('1', '2' or '3'), `perRecord` bytes each, for runs
// in ascending order, and the matching end record.
inline Program MakeProgram(char type, const std::vector<Run>& runs, size_t perRecord = 16) {
  Program p;
  const uint32_t first = runs.front().address;
  for (const Run& run : runs) {
    for (size_t at = 0; at < run.data.size(); at += perRecord) {
      const size_t length = std::min(perRecord, run.data.size() - at);
      p.text += Record(type, run.address + static_cast<uint32_t>(at),
                       std::span(run.data).subspan(at, length));
    }
    p.image.resize(run.address - first, 0xFF);
    p.image.insert(p.image.end(), run.data.begin(), run.data.end());
  }
  p.text += Record(EndTypeOf(type), 0);
  return p;
}

// A write-kernel file: S3 records of `data`, then S7.
inline std::string KernelText(const Bytes& data, uint32_t address = 0xFFE000) {
  constexpr size_t kPerRecord = 32;
  std::string text;
  for (size_t at = 0; at < data.size(); at += kPerRecord) {
    const size_t length = std::min(kPerRecord, data.size() - at);
    text += Record('3', address + static_cast<uint32_t>(at), std::span(data).subspan(at, length));
  }
  return text + Record('7', 0);
}

// The block behind every image: five 0xFF, the tag, 0xFF to 128 bytes.
inline Bytes TailBlock(std::string_view tag) {
  Bytes tail(128, 0xFF);
  std::copy(tag.begin(), tag.end(), tail.begin() + 5);
  return tail;
}

// ---- The desk ----------------------------------------------------------------

// The test desk, also keeping when each status was shown and what the
// progress bar showed with it, and every progress position set.
class RecordingDesk : public TestDesk {
 public:
  struct Shown {
    Micros time;
    int ticks;
    std::string text;
    int32_t position;
    int32_t maximum;
  };

  using TestDesk::TestDesk;

  void SetStatus(std::string_view text) override {
    TestDesk::SetStatus(text);
    shown.push_back({Now(), Ticks(), std::string(text), ProgressPosition(), ProgressMax()});
  }
  void SetProgressPosition(int32_t position) override {
    positions.push_back(position);
    TestDesk::SetProgressPosition(position);
  }

  // The first showing of `text`, or nullptr.
  const Shown* First(std::string_view text) const {
    auto it =
        std::find_if(shown.begin(), shown.end(), [&](const Shown& s) { return s.text == text; });
    return it == shown.end() ? nullptr : &*it;
  }
  // The statuses in order, a repeated one once.
  std::vector<std::string> Statuses() const {
    std::vector<std::string> out;
    for (const Shown& s : shown) {
      if (out.empty() || out.back() != s.text) out.push_back(s.text);
    }
    return out;
  }

  std::vector<Shown> shown;
  std::vector<int32_t> positions;
};

// ---- The rig -----------------------------------------------------------------

class KernelWriteRig {
 public:
  explicit KernelWriteRig(std::string_view deliverable) : profile(*FindProfile(deliverable)) {
    static std::atomic<int> serial{0};
    opener.Add("COM1", com1);
    session = std::make_unique<WriterSession>(profile, desk, opener);
    desk.SetTickHandler([this] { TimerStep(session->state, {}); });
    session->kernelPath = std::string(TAVO_SIM_KERNELS_DIR) + "/" + profile.kernel.kernelFileName;
    dir = std::filesystem::temp_directory_path() /
          ("tavo-kw-" + std::to_string(getpid()) + "-" + std::to_string(serial++));
    std::filesystem::create_directories(dir);
  }
  ~KernelWriteRig() {
    wire.reset();
    com1.SetObserver(nullptr);
    std::filesystem::remove_all(dir);
  }
  KernelWriteRig(const KernelWriteRig&) = delete;
  KernelWriteRig& operator=(const KernelWriteRig&) = delete;

  // The simulated board on COM1 with `options` set by name.
  sim::Board& Simulate(const std::vector<std::pair<std::string, std::string>>& options = {}) {
    std::string error;
    board = sim::MakeBoard(profile.deliverable.substr(4), error);
    EXPECT_TRUE(board) << error;
    for (const auto& [name, value] : options) {
      EXPECT_EQ(board->SetOption(name, value), "") << name << "=" << value;
    }
    wire = std::make_unique<sim::MemoryAttachment>(*board, com1, clock);
    return *board;
  }

  // What the desktop program has done before its first write: the start-up
  // opening where the profile makes one, after which a failed opening is
  // fatal. The trace starts after it.
  void StartUp() {
    if (profile.link.startupBitRate != 0) {
      OpenSelectedPort(session->link, profile.link.startupBitRate);
      session->state.ExitOnOpenFailure = true;
    }
    com1.ClearEvents();
  }

  void Write() { WriteButtonClick(*session); }

  std::string File(const std::string& name, const std::string& text) {
    const std::filesystem::path path = dir / name;
    std::ofstream(path, std::ios::binary) << text;
    return path.string();
  }
  void Choose(std::optional<std::string> path) {
    desk.SetChooser([path](const FileFilter&, bool) { return path; });
  }
  // The program file the dialog will give.
  void ChooseProgram(const std::string& text) { Choose(File("prog.mot", text)); }
  void UseKernel(const std::string& text) { session->kernelPath = File("wk.s", text); }

  // Openings, closings, line changes and rates ("@19200") in order.
  std::vector<std::string> Trace() const { return LineTrace(com1, kLines | kRates); }
  std::vector<std::string> TraceTail(size_t n) const {
    const std::vector<std::string> all = Trace();
    return {all.end() - static_cast<std::ptrdiff_t>(std::min(n, all.size())), all.end()};
  }
  // Every write of the host, in order.
  std::vector<Bytes> Writes() const {
    std::vector<Bytes> out;
    for (const LineEvent& e : com1.Events()) {
      if (e.kind == LineEvent::Kind::kWrite) out.push_back(e.bytes);
    }
    return out;
  }
  size_t CountWrites(const Bytes& bytes) const {
    const std::vector<Bytes> all = Writes();
    return static_cast<size_t>(std::count(all.begin(), all.end(), bytes));
  }
  // The data blocks sent, each 128 bytes and their sum.
  std::vector<Bytes> Blocks() const {
    std::vector<Bytes> out;
    for (Bytes& w : Writes()) {
      if (w.size() == 129) out.push_back(std::move(w));
    }
    return out;
  }
  // Writes after the first 0x55, the handshake byte.
  std::vector<Bytes> WritesAfterHandshake() const {
    const std::vector<Bytes> all = Writes();
    auto handshake = std::find(all.begin(), all.end(), Bytes{0x55});
    return {handshake == all.end() ? all.end() : handshake + 1, all.end()};
  }
  std::string Log() const { return board ? board->LogText() : std::string(); }

  const WriterProfile& profile;
  VirtualClock clock;
  RecordingDesk desk{clock};
  MemoryLine com1{clock};
  MemoryPortOpener opener;
  std::unique_ptr<sim::Board> board;
  std::unique_ptr<sim::MemoryAttachment> wire;
  std::unique_ptr<WriterSession> session;
  std::filesystem::path dir;
};

// ---- A scripted H8 board -------------------------------------------------------

// The H8 boot program and the write kernel as the host relies on them,
// answering at once, with the knobs the edge cases turn. It has no line or
// reset model: DTR and RTS change nothing and every byte is taken as it
// comes.
class ScriptedH8Board {
 public:
  ScriptedH8Board(MemoryLine& line, RecordingDesk& desk) : line_(line), desk_(desk) {
    line_.SetObserver([this](const LineEvent& e) {
      if (e.kind != LineEvent::Kind::kWrite) return;
      line_.BoardTakeReceived();
      for (uint8_t b : e.bytes) Take(b);
    });
  }
  ~ScriptedH8Board() { line_.SetObserver(nullptr); }
  ScriptedH8Board(const ScriptedH8Board&) = delete;
  ScriptedH8Board& operator=(const ScriptedH8Board&) = delete;

  void Send(const Bytes& bytes) { line_.BoardSend(bytes); }
  // Sends `bytes` once `delay` has passed (inside the host's next pump then).
  void SendAfter(Micros delay, Bytes bytes) {
    desk_.At(desk_.Now() + delay, [this, bytes] { Send(bytes); });
  }

  // Knobs.
  Bytes matchReply{0x00};           // to every 0x00 before the handshake
  Bytes handshakeReply{0xAA};       // to 0x55; the download follows only one with 0xAA
  std::optional<size_t> echoes;     // kernel bytes echoed before it falls silent; all if unset
  bool erasedWithLastEcho = false;  // 0xAA sent together with the last echo
  Micros eraseTime = std::chrono::milliseconds(50);  // else 0xAA this long after it
  std::function<void()> onKernelLoaded;              // right after the last kernel byte
  // Answers data block `number` (from 1); by default 0x77 at once.
  std::function<void(uint32_t number)> onBlock = [this](uint32_t) { Send({0x77}); };

  // What happened.
  int zeros = 0;
  int handshakes = 0;
  Bytes kernel;
  int ticksAtLastKernelByte = -1;  // the desk's tick count when the last one came
  std::vector<Bytes> sizeFrames;
  std::vector<Bytes> blocks;

 private:
  enum class Phase : uint8_t { kMatching, kSizeHigh, kSizeLow, kKernel, kErasing, kSize, kBlocks };

  void Take(uint8_t b) {
    switch (phase_) {
      case Phase::kMatching:
        if (b == 0x00) {
          ++zeros;
          Send(matchReply);
        } else if (b == 0x55) {
          ++handshakes;
          Send(handshakeReply);
          // Only a boot program that has answered 0xAA takes the kernel.
          const bool ready =
              std::find(handshakeReply.begin(), handshakeReply.end(), 0xAA) != handshakeReply.end();
          if (ready) phase_ = Phase::kSizeHigh;
        }
        return;
      case Phase::kSizeHigh:
        Send({b});
        kernelSize_ = static_cast<size_t>(b) << 8;
        phase_ = Phase::kSizeLow;
        return;
      case Phase::kSizeLow:
        Send({b});
        kernelSize_ |= b;
        phase_ = Phase::kKernel;
        return;
      case Phase::kKernel: {
        kernel.push_back(b);
        ticksAtLastKernelByte = desk_.Ticks();
        const bool last = kernel.size() == kernelSize_;
        if (!echoes || kernel.size() <= *echoes) {
          Send(last && erasedWithLastEcho ? Bytes{b, 0xAA} : Bytes{b});
        }
        if (last && onKernelLoaded) onKernelLoaded();
        if (last && erasedWithLastEcho) {
          phase_ = Phase::kSize;
        } else if (last) {
          phase_ = Phase::kErasing;
          desk_.At(desk_.Now() + eraseTime, [this] {
            Send({0xAA});
            phase_ = Phase::kSize;
          });
        }
        return;
      }
      case Phase::kErasing:
        return;  // busy erasing: bytes now are lost
      case Phase::kSize:
        frame_.push_back(b);
        if (frame_.size() == 4) {
          Send({Sum8(std::span(frame_).first(3))});
          sizeFrames.push_back(frame_);
          frame_.clear();
          phase_ = Phase::kBlocks;
        }
        return;
      case Phase::kBlocks:
        frame_.push_back(b);
        if (frame_.size() == 129) {
          blocks.push_back(frame_);
          frame_.clear();
          onBlock(static_cast<uint32_t>(blocks.size()));
        }
        return;
    }
  }

  MemoryLine& line_;
  RecordingDesk& desk_;
  Phase phase_ = Phase::kMatching;
  size_t kernelSize_ = 0;
  Bytes frame_;
};

}  // namespace tavo::testing
