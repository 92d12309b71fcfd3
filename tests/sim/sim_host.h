// A scripted host for the simulator's tests: the host end of an in-memory
// line used as a port, a board attached to its other end, and waits that
// jump the virtual clock straight to the board's next event, so every time
// a test reads is exact.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <numeric>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/comm/memory_port.h"
#include "platform/virtual_clock.h"
#include "sim/board.h"
#include "sim/memory_attachment.h"
#include "sim/srecord_loader.h"

namespace tavo::sim::testing {

using namespace std::chrono_literals;
using Bytes = std::vector<uint8_t>;

inline Bytes Text(std::string_view s) { return {s.begin(), s.end()}; }

inline uint8_t Sum8(const Bytes& b) {
  return static_cast<uint8_t>(std::accumulate(b.begin(), b.end(), 0u));
}

// The frame with the check byte that makes its sum 0.
inline Bytes Checked(Bytes b) {
  b.push_back(static_cast<uint8_t>(-Sum8(b)));
  return b;
}

inline std::filesystem::path KernelDir() {
  return std::filesystem::path(TAVO_TEST_DATA_DIR).parent_path().parent_path() / "sim" / "kernels";
}

inline std::string ReadFile(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The data bytes of a kernel file's S3 records, in file order.
inline Bytes KernelBytes(std::string_view id) {
  Bytes out;
  std::istringstream lines(ReadFile(KernelDir() / ("wk" + std::string(id) + ".s")));
  std::string line;
  while (std::getline(lines, line)) {
    std::string error;
    auto r = ParseSRecord(line, error);
    if (r && r->type == '3') out.insert(out.end(), r->data.begin(), r->data.end());
  }
  return out;
}

// A deterministic image of `size` bytes.
inline Bytes Image(size_t size, uint8_t seed = 1) {
  Bytes b(size);
  for (size_t i = 0; i < size; ++i) b[i] = static_cast<uint8_t>(seed + i * 7 + (i >> 8));
  return b;
}

class SimHost {
 public:
  explicit SimHost(std::string_view boardId) {
    std::string error;
    board = MakeBoard(boardId, error);
    EXPECT_NE(board, nullptr) << error;
    wire.emplace(*board, line, clock);
  }

  // A setting or fault by name; the test fails if the board refuses it.
  void Set(std::string_view name, std::string_view value) {
    EXPECT_EQ(board->SetOption(name, value), "") << name << "=" << value;
  }

  void Open(uint32_t rate) {
    std::string error;
    port = line.OpenHost(error);
    ASSERT_NE(port, nullptr) << error;
    SetRate(rate);
  }
  void Close() { port.reset(); }
  void SetRate(uint32_t rate) {
    PortSettings s;
    port->GetSettings(s);
    s.BaudRate = rate;
    s.ByteSize = 8;
    s.Parity = kNoParity;
    s.StopBits = kOneStopBit;
    port->SetSettings(s);
  }
  void Dtr(bool on) { port->SetDtr(on); }
  void Rts(bool on) { port->SetRts(on); }
  // A DTR pulse with RTS held at `rtsSet`, as the writers' line sequences give.
  void ResetInto(bool rtsSet) {
    Dtr(false);
    Rts(rtsSet);
    Wait(100ms);
    Dtr(true);
  }

  void Send(const Bytes& bytes) { port->Write(bytes); }
  void Send(std::string_view text) { Send(Text(text)); }

  Micros Now() const { return clock.Now(); }
  void Wait(Micros d) {
    RunUntil(clock.Now() + d, [] { return false; });
  }

  size_t Queued() const { return line.HostQueuedCount(); }
  // Everything queued now.
  Bytes Take() {
    Bytes b(line.HostQueuedCount());
    uint32_t got = 0;
    port->Read(b, got);
    b.resize(got);
    return b;
  }
  // Waits up to `limit` until at least `count` bytes are queued and then
  // until the line has been quiet for 5 ms, so the whole answer is there;
  // takes all. Fewer bytes when the limit passes.
  Bytes Await(size_t count, Micros limit = 1s) {
    RunUntil(clock.Now() + limit, [&] { return line.HostQueuedCount() >= count; });
    if (line.HostQueuedCount() >= count && count > 0) {
      size_t seen = 0;
      while (line.HostQueuedCount() != seen) {
        seen = line.HostQueuedCount();
        Wait(5ms);
      }
    }
    return Take();
  }
  // The time at which `count` bytes are queued, the bytes left in the queue;
  // nullopt when the limit passes first.
  std::optional<Micros> AwaitArrival(size_t count, Micros limit = 1s) {
    RunUntil(clock.Now() + limit, [&] { return line.HostQueuedCount() >= count; });
    if (line.HostQueuedCount() < count) return std::nullopt;
    return clock.Now();
  }
  // Waits for one exact answer of `expected.size()` bytes.
  void Expect(const Bytes& expected, Micros limit = 1s) {
    EXPECT_EQ(Await(expected.size(), limit), expected) << board->LogText();
  }
  void Exchange(const Bytes& sent, const Bytes& expected, Micros limit = 1s) {
    Send(sent);
    Expect(expected, limit);
  }

  // The host's side of the bit-rate matching: 0x00 one at a time, 100 ms for
  // each answer; true when it came.
  bool Match(int tries = 10) {
    for (int i = 0; i < tries; ++i) {
      Send(Bytes{0x00});
      if (!Await(1, 100ms).empty()) return true;
    }
    return false;
  }

  VirtualClock clock;
  MemoryLine line{clock};
  std::unique_ptr<Board> board;
  std::optional<MemoryAttachment> wire;
  std::unique_ptr<CommPort> port;

 private:
  template <typename Done>
  void RunUntil(Micros deadline, Done done) {
    while (!done() && clock.Now() < deadline) {
      auto next = board->NextEvent();
      if (next && *next <= clock.Now()) {
        clock.AdvanceTo(clock.Now());  // due now: written with pacing off
      } else {
        clock.AdvanceTo(next && *next < deadline ? *next : deadline);
      }
    }
  }
};

}  // namespace tavo::sim::testing
