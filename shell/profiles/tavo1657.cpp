// tavo1657, for the H8SX/1657 board at 35 MHz: the chip's boot program, which reports the
// clock mode to select and acknowledges the new bit rate.
#include "shell/profiles/family_bases.h"

namespace tavo::profiles {

namespace {
constexpr BoardFacts kBoard{.number = "1657",
                            .chip = "H8SX/1657",
                            .boardClockHz = 35'000'000,
                            .flashSize = 768 * 1024,  // hardware manual: 768 KB on-chip flash
                            .version = "Ver1.2 2006.10"};
// A code the chip reports: the check of the selection depends on its sum alone.
constexpr BootFacts kBoot = BootFactsOf(kH8sxBoot, kBoard, {'S', 'I', 'M', 0x18});

// The values of the board's documentation, held against the computed ones.
static_assert(DeviceSelectionCheckByte(kBoot.deviceCode) == 0xEB);
static_assert(kBoot.frequencyField == 0x036B);
static_assert(NewBitRateFrameOf(kBoot.family, kBoard.boardClockHz, kBoot.newBitRate) ==
              std::array<uint8_t, kNewBitRateFrameLength>{0x3F, 0x07, 0x01, 0x80, 0x03, 0x6B, 0x02,
                                                          0x04, 0x02, 0xC3});
}  // namespace

WriterProfile Tavo1657() {
  WriterProfile p = BootProgramBase(kBoard, kBoot);
  p.window.chipTitle.font.colour = kTeal;
  p.window.notice.font.colour = kRed;
  p.window.writeButton.rect = {13, 38, 58, 27};
  WithoutLoadButton(p.window);
  p.window.openDialog.filter = "MOTファイル(*.MOT,*.S)|*.MOT;*.S";
  p.srec.passThroughStopsAtS7 = false;
  BootProtoProfile& b = p.boot;
  b.matchByteWaitTicks = 1;
  b.inquiry22MinCount = 11;
  b.fixedClockMode.reset();  // the chip reports the mode to select
  b.pauseAfterNewBitRateTicks = 0;
  b.newBitRateNeedsAck = true;
  b.showFileSelectBeforeDialog = false;
  b.inquiry22 = {.ok = "応答ありました6", .fail = "ERR 応答ありません6"};
  return p;
}

}  // namespace tavo::profiles
