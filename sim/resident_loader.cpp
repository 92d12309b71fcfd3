#include "sim/resident_loader.h"

#include <vector>

#include "sim/boot_h8.h"
#include "sim/sim_kernel.h"
#include "sim/user_program.h"

namespace tavo::sim {

void ResidentLoader::Start() {
  board_.SetRate(board_.Model().bootRate);
  board_.After(board_.Settings().connectDelay,
               [this] { board_.Reply(Step::kConnect, kLoaderGreeting); });
}

void ResidentLoader::Receive(uint8_t byte) {
  switch (phase_) {
    case Phase::kLoading:
      // Nothing but the report is sent back: the host switches its rate right
      // after the kernel text, and stray bytes would reach it garbled.
      if (loader_.Feed(byte) == SRecordLoader::Taken::kEnded) LoadEnded();
      return;
    case Phase::kErasing:
      return;  // busy erasing: bytes now are lost
    case Phase::kKernelRuns:
      kernel_.Receive(byte);
      return;
  }
}

void ResidentLoader::LoadEnded() {
  const LoadRecord& load = board_.LastLoad();
  board_.Note("load ended by " + load.endedBy + ": " + std::to_string(load.records) + " records, " +
              std::to_string(load.dataBytes) + " data bytes, " + std::to_string(load.badLines) +
              " bad lines");
  for (const std::string& p : load.problems) board_.Note("  " + p);
  // Held here: the chip's name is a view into these bytes.
  const std::vector<uint8_t> data = load.Data();
  const bool kernel = IsSimulationKernel(data);
  const std::string_view chip = SimulationKernelChip(data);
  if (load.badLines == 0 && kernel && chip != board_.Model().chip) {
    // Another chip's code runs astray on this one: nothing answers again.
    board_.Note("write kernel not run: it is the simulation kernel for " + std::string(chip) +
                ", not for " + std::string(board_.Model().chip));
    phase_ = Phase::kErasing;  // never ends: what comes now is lost until a reset
    return;
  }
  if (load.badLines == 0 && kernel) {
    board_.Note("running the write kernel; erasing the flash");
    board_.SetRate(board_.Model().kernelRate);
    phase_ = Phase::kErasing;
    board_.After(board_.EraseTime(), [this] {
      board_.EraseFlash();
      board_.Reply(Step::kErase, kErasedAnswer);
      kernel_.Start();
      phase_ = Phase::kKernelRuns;
    });
    return;
  }
  if (kernel || IsSimulationKernel(load.header)) {
    // The host has moved to the kernel's rate by now and would read a report
    // as noise that may look like an answer; a real loader fails silently too.
    board_.Note("write kernel not run: the load has bad lines");
    return;
  }
  const std::string report = LoadReportLine(load);
  board_.Reply(Step::kLoadReport, std::vector<uint8_t>(report.begin(), report.end()));
}

}  // namespace tavo::sim
