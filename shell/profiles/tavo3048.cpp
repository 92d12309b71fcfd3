// tavo3048, for the H8/3048ONE board at 25 MHz: a write kernel through the chip's boot program.
// The entry pulse is repeated while matching the bit rate, but not at a restart.
#include "shell/profiles/family_bases.h"

namespace tavo::profiles {

namespace {
constexpr BoardFacts kBoard{.number = "3048",
                            .chip = "H8/3048ONE",
                            .boardClockHz = 25'000'000,
                            .flashSize = 128 * 1024,  // hardware manual: 128 KB on-chip flash
                            .version = "Ver1.7 2007.2"};
constexpr KernelFacts kRates =
    KernelFactsOf(kH8Kernel, kBoard, kKernelBootEntryBitRate, kKernelProgramBitRate);
}  // namespace

WriterProfile Tavo3048() {
  WriterProfile p = WriteKernelH8Base(kBoard, kRates);
  p.window.rect = {234, 162, 282, 244};
  p.window.chipTitle.rect = {11, 0, 252, 16};
  p.window.chipTitle.font.colour = kGreen;
  p.window.writeButton.rect = {13, 38, 58, 27};
  p.window.loadButton->rect = {88, 40, 97, 25};
  p.link.startupBitRate = 19200;
  p.link.setQueueSizes = false;
  p.kernel.entryPulseAtRestart = false;
  p.kernel.imageTailTag = "TAV070215";
  p.kernel.kernelMissingMessage = "転送ファイルがありません";
  p.monitor.rect = {528, 161, 428, 297};
  p.monitor.memo.rect = {176, 16, 233, 209};
  p.monitor.smallLetterBox.rect = {88, 120, 81, 17};
  p.monitor.clearButton.rect = {176, 232, 75, 25};
  p.monitor.noticeLabel.rect = {16, 248, 0, 0};
  p.monitor.noticeLabel.font.colour = kBlue;
  p.monitor.resetButtons[0].name = "Button43";
  p.monitor.resetButtons[0].button.rect = {320, 232, 91, 25};
  return p;
}

}  // namespace tavo::profiles
