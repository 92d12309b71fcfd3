// The program in flash, started by a reset into normal running. After a
// settable delay it prints one banner line with the number of programmed
// bytes and the CRC-32 of the whole flash, so the monitor window shows
// whether a write landed; then it echoes what it receives. On the boards that
// take a pass-through load it also takes S-record text into RAM and reports
// each load with a line of its own.
#pragma once

#include <optional>
#include <string>

#include "sim/board.h"
#include "sim/srecord_loader.h"

namespace tavo::sim {

// "TAVO-SIM H8SX/1653: 1234 BYTES PROGRAMMED, CRC32 1A2B3C4D" CR LF
std::string BannerLine(const Board& board);
// "LOADED 12 RECORDS, 345 BYTES" (", 2 BAD LINES") CR LF
std::string LoadReportLine(const LoadRecord& load);

class UserProgram : public BoardProgram {
 public:
  explicit UserProgram(Board& board);
  void Start() override;
  void Receive(uint8_t byte) override;

 private:
  std::optional<SRecordLoader> loader_;
};

}  // namespace tavo::sim
