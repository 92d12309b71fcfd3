// The loader resident on the SH7206 board, started by a reset with RTS set.
// It greets the host with 0x56, takes S-record text at 38400 bit/s with CR LF
// line ends into RAM and, at the end record, runs what it loaded: the
// simulation write kernel moves the board to 115200 bit/s, erases the flash
// and sends 0xAA; any other program is reported with a line of text.
#pragma once

#include "sim/board.h"
#include "sim/srecord_loader.h"
#include "sim/write_kernel.h"

namespace tavo::sim {

inline constexpr uint8_t kLoaderGreeting = 0x56;  // "V"

class ResidentLoader : public BoardProgram {
 public:
  explicit ResidentLoader(Board& board)
      : BoardProgram(board), loader_(board.LoadStore()), kernel_(board) {}
  void Start() override;
  void Receive(uint8_t byte) override;

 private:
  void LoadEnded();

  enum class Phase : uint8_t { kLoading, kErasing, kKernelRuns };
  Phase phase_ = Phase::kLoading;
  SRecordLoader loader_;
  WriteKernel kernel_;
};

}  // namespace tavo::sim
