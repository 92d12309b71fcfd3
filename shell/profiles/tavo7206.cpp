// tavo7206, for the SH7206 board at 200 MHz: a write kernel through the board's resident loader,
// which starts with RTS set at reset and takes the kernel as text. The SH write-kernel base is
// this board's.
#include "shell/profiles/family_bases.h"

namespace tavo::profiles {

namespace {
constexpr BoardFacts kBoard{.number = "7206",
                            .chip = "SH7206",
                            .boardClockHz = 200'000'000,
                            .flashSize = 2097152,  // the board's external flash: the image buffer
                            .version = "Ver1.3 2007.2"};
constexpr KernelFacts kRates = KernelFactsOf(kShKernel, kBoard, kLoaderBitRate, 115200);
}  // namespace

WriterProfile Tavo7206() { return WriteKernelShBase(kBoard, kRates); }

}  // namespace tavo::profiles
