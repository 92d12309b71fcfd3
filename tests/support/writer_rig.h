// The writers' test rig: one deliverable's session on the virtual clock, its
// COM1 an in-memory line, and at the line's other end the simulated board or
// nothing (for a board that the test plays itself). The desk keeps what the
// user saw with its virtual time and lets a test act the moment a status
// appears; the rig reads back the host's writes and line changes.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <numeric>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/comm/memory_port.h"
#include "shell/writer_profile.h"
#include "shell/writer_session.h"
#include "sim/board.h"
#include "sim/memory_attachment.h"
#include "tests/support/line_trace.h"
#include "tests/support/scratch_folder.h"
#include "tests/support/srec_lines.h"
#include "tests/support/test_desk.h"

namespace tavo::testing {

using Bytes = std::vector<uint8_t>;

inline uint8_t Sum8(std::span<const uint8_t> bytes) {
  return static_cast<uint8_t>(std::accumulate(bytes.begin(), bytes.end(), 0u));
}

// The block behind every image: five 0xFF, the tag, 0xFF to the block's end.
inline Bytes TailBlock(std::string_view tag, uint32_t blockSize = 128) {
  constexpr size_t kTagOffset = 5;
  Bytes tail(blockSize, 0xFF);
  std::copy(tag.begin(), tag.end(), tail.begin() + kTagOffset);
  return tail;
}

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
    statusTimes.push_back(Now());
    if (onStatus) onStatus(text);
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
  // When `text` was first shown; -1 s when never.
  Micros TimeOf(std::string_view text) const {
    const Shown* s = First(text);
    return s == nullptr ? Micros(-1'000'000) : s->time;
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
  std::vector<Micros> statusTimes;
  std::vector<int32_t> positions;
  // Called as each status is shown, inside the write: a test's hand on the
  // line at that moment.
  std::function<void(std::string_view)> onStatus;
};

class WriterRig {
 public:
  enum class Peer { kSimulatedBoard, kNone };

  WriterRig(std::string_view deliverable, Peer peer) : profile(Find(deliverable)) {
    if (peer == Peer::kSimulatedBoard) Simulate();
    opener.Add("COM1", com1);
    session = std::make_unique<WriterSession>(profile, desk, opener);
    desk.SetTickHandler([this] { TimerStep(session->state, {}); });
    if (profile.family == ProtocolFamily::kKernelDownload) {
      session->kernelPath = std::string(TAVO_SIM_KERNELS_DIR) + "/" + profile.kernel.kernelFileName;
    }
    dir = NewScratchFolder("tavo-rig");
  }
  ~WriterRig() {
    wire.reset();
    com1.SetObserver(nullptr);
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
  }
  WriterRig(const WriterRig&) = delete;
  WriterRig& operator=(const WriterRig&) = delete;

  // The simulated board on COM1 with `options` set by name.
  sim::Board& Simulate(const std::vector<std::pair<std::string, std::string>>& options = {}) {
    std::string error;
    wire.reset();
    board = sim::MakeBoard(profile.deliverable.substr(4), error);
    if (!board) throw std::runtime_error(error);
    for (const auto& [name, value] : options) SetOption(name, value);
    wire = std::make_unique<sim::MemoryAttachment>(*board, com1, clock);
    return *board;
  }
  void SetOption(std::string_view name, std::string_view value) {
    EXPECT_EQ(board->SetOption(name, value), "") << name << "=" << value;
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

  // The write button.
  void Write() {
    WriteButtonClick(*session);
    EndIfOpeningWasFatal(*session);
  }
  void Press() { Write(); }

  std::string File(const std::string& name, const std::string& text) {
    const std::filesystem::path path = dir / name;
    std::ofstream(path, std::ios::binary) << text;
    return path.string();
  }
  std::string WriteFile(const std::string& name, const std::string& text) {
    return File(name, text);
  }
  // The file dialog answers with `path`; none: the user cancels.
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

 private:
  static const WriterProfile& Find(std::string_view deliverable) {
    const WriterProfile* p = FindProfile(deliverable);
    if (p == nullptr) throw std::invalid_argument("no profile " + std::string(deliverable));
    return *p;
  }
};

}  // namespace tavo::testing
