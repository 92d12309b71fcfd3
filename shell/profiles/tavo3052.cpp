// tavo3052, for the H8/3052 board at 25 MHz: a write kernel through the chip's boot program.
// The entry pulse is repeated while matching the bit rate. The H8 write-kernel base is this
// board's.
#include "shell/profiles/family_bases.h"

namespace tavo::profiles {

namespace {
constexpr BoardFacts kBoard{.number = "3052",
                            .chip = "H8/3052",
                            .boardClockHz = 25'000'000,
                            .flashSize = 512 * 1024,  // hardware manual: 512 KB on-chip flash
                            .version = "Ver1.6 2007.2"};
constexpr KernelFacts kRates =
    KernelFactsOf(kH8Kernel, kBoard, kKernelBootEntryBitRate, kKernelProgramBitRate);
}  // namespace

WriterProfile Tavo3052() { return WriteKernelH8Base(kBoard, kRates); }

}  // namespace tavo::profiles
