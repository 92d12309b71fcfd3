// Wires a board to the board end of an in-memory line on the virtual clock:
// every host action on the line reaches the board with its virtual time, and
// the board advances with the clock. This takes the line's observer; the
// line's event trace stays as it is for the test to read.
//
//   VirtualClock clock;
//   MemoryLine com1(clock);
//   std::string error;
//   auto board = sim::MakeBoard("1653", error);
//   sim::MemoryAttachment wire(*board, com1, clock);
//   board->SetOption("erase-time", "29s");
//   ... the writer opens com1 and writes ...
//   EXPECT_EQ(board->Flash()[0], 0x12) << board->LogText();
#pragma once

#include "platform/comm/memory_port.h"
#include "platform/virtual_clock.h"
#include "sim/board.h"

namespace tavo::sim {

class MemoryAttachment {
 public:
  MemoryAttachment(Board& board, MemoryLine& line, VirtualClock& clock);
  ~MemoryAttachment();
  MemoryAttachment(const MemoryAttachment&) = delete;
  MemoryAttachment& operator=(const MemoryAttachment&) = delete;

 private:
  void OnEvent(const LineEvent& event);

  Board& board_;
  MemoryLine& line_;
  VirtualClock& clock_;
  int stepper_ = 0;
};

}  // namespace tavo::sim
