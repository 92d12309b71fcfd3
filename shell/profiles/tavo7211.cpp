// tavo7211, for the SH7211 board at 160 MHz: the chip's boot program, 256-byte blocks.
#include "shell/profiles/family_bases.h"

namespace tavo::profiles {

namespace {
constexpr BoardFacts kBoard{.number = "7211",
                            .chip = "SH7211",
                            .boardClockHz = 160'000'000,
                            .flashSize = 512 * 1024,  // hardware manual: 512 KB on-chip flash
                            .version = "Ver1.0 2008.5"};
// A code the chip reports: the check of the selection depends on its sum alone.
constexpr BootFacts kBoot = BootFactsOf(kShBoot, kBoard, {'S', 'I', 'M', 0xDC}, 256);

// The values of the board's documentation, held against the computed ones.
static_assert(DeviceSelectionCheckByte(kBoot.deviceCode) == 0x27);
static_assert(kBoot.frequencyField == 0x03E8);
static_assert(NewBitRateFrameOf(kBoot.family, kBoard.boardClockHz, kBoot.newBitRate) ==
              std::array<uint8_t, kNewBitRateFrameLength>{0x3F, 0x07, 0x01, 0x80, 0x03, 0xE8, 0x02,
                                                          0x04, 0x04, 0x44});
}  // namespace

WriterProfile Tavo7211() {
  WriterProfile p = BootProgramBase(kBoard, kBoot);
  p.window.chipTitle.rect = {19, 0, 216, 16};
  p.window.chipTitle.font.colour = kMaroon;
  p.window.notice.rect = {14, 194, 240, 12};
  p.window.clockLabel.rect = {168, 152, 64, 12};
  WithoutLoadButton(p.window);
  p.srec.passThroughStopsAtS7 = false;
  p.boot.deviceInquiryMinCount = 14;
  p.boot.inquiry22MinCount = 6;
  p.boot.fixedClockMode = 0x06;
  return p;
}

}  // namespace tavo::profiles
