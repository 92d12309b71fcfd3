// The per-deliverable constants of the serial link, part of WriterProfile.
#pragma once

#include <cstdint>

#include "serial/line_sequence.h"

namespace tavo {

inline constexpr uint32_t kQueueSizeBytes = 50000;

struct LinkProfile {
  uint32_t startupBitRate = 0;  // 0: no port opening at start-up
  uint32_t bootEntryBitRate = 19200;
  uint32_t monitorBitRate = 38400;
  uint32_t openFailureWaitTicks = 20;
  bool setQueueSizes = true;
  // true: every failed opening ends the program; false: only while
  // ExitOnOpenFailure is set (after a start-up opening).
  bool openFailureAlwaysFatal = false;

  // ResetPulseRtsClear: DTR pulsed clear with RTS clear, in this deliverable's
  // form and hold.
  LineSequence resetPulseRtsClear;
  // ResetPulseRtsSet: the form run by CPU_RESET, LOADER_RESET and the start of
  // the load button.
  LineSequence resetPulseRtsSet;
  // The closing sequence of a write (the end-of-write form of the reset).
  LineSequence endOfWriteReset;
};

}  // namespace tavo
