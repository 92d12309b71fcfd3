// One of the four kernel-download writers on the virtual clock (the writer
// rig of tests/support), with the simulated board attached by Simulate() or a
// board that the test scripts itself, for replies the simulated board never
// gives.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "tests/support/srec_lines.h"
#include "tests/support/writer_rig.h"

namespace tavo::testing {

using srec_lines::KernelText;
using srec_lines::Line;
using srec_lines::MakeProgram;
using srec_lines::Program;
using srec_lines::Run;

// A deterministic run of bytes with every value in it.
inline Bytes Pattern(size_t size, uint8_t seed = 1) {
  Bytes b(size);
  for (size_t i = 0; i < size; ++i) b[i] = static_cast<uint8_t>(seed + i * 7 + (i >> 8));
  return b;
}

class KernelWriteRig : public WriterRig {
 public:
  explicit KernelWriteRig(std::string_view deliverable) : WriterRig(deliverable, Peer::kNone) {}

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
