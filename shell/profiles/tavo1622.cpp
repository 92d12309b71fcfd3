// tavo1622, for the H8SX/1622 board at 50 MHz (12.5 MHz crystal): the chip's boot program.
// It shares the H8SX/1653's boot program and parameter file.
#include "shell/profiles/family_bases.h"

namespace tavo::profiles {

namespace {
constexpr BoardFacts kBoard{.number = "1622",
                            .chip = "H8SX/1622",
                            .boardClockHz = 50'000'000,
                            .flashSize = 512 * 1024,  // hardware manual: 512 KB on-chip flash
                            .version = "Ver1.0 2009.2"};
// A code the chip reports: the check of the selection depends on its sum alone.
constexpr BootFacts kBoot = BootFactsOf(kH8sxBoot, kBoard, {'S', 'I', 'M', 0x20});

// The values of the board's documentation, held against the computed ones.
static_assert(DeviceSelectionCheckByte(kBoot.deviceCode) == 0xE3);
static_assert(kBoot.frequencyField == 0x04E2);
static_assert(NewBitRateFrameOf(kBoot.family, kBoard.boardClockHz, kBoot.newBitRate) ==
              std::array<uint8_t, kNewBitRateFrameLength>{0x3F, 0x07, 0x01, 0x80, 0x04, 0xE2, 0x02,
                                                          0x04, 0x02, 0x4B});
}  // namespace

WriterProfile Tavo1622() {
  WriterProfile p = BootProgramBase(kBoard, kBoot);
  p.window.notice.rect = {14, 194, 240, 12};
  p.parameterFileName = "tavo1653.par";
  MonitorProfile& m = p.monitor;
  m.rect = {552, 274, 473, 290};
  m.memo.rect = {160, 24, 289, 153};
  m.clearButton.rect = {160, 200, 75, 25};
  m.noticeLabel.rect = {8, 240, 0, 0};
  m.receiveDisplay = ReceiveDisplay::kRunningText;
  m.resetButtons[0].button.rect = {352, 200, 97, 25};
  m.resetButtons[0].refusedDuringWrite = false;
  m.resetButtons[0].press[0] = line::BeepIfSound;
  return p;
}

}  // namespace tavo::profiles
