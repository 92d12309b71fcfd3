// tavo1653, for the H8SX/1653 board at 50 MHz (12.5 MHz crystal): the chip's boot program.
// The boot-program base is this board's.
#include "shell/profiles/family_bases.h"

namespace tavo::profiles {

namespace {
constexpr BoardFacts kBoard{.number = "1653",
                            .chip = "H8SX/1653",
                            .boardClockHz = 50'000'000,
                            .flashSize = 512 * 1024,  // hardware manual: 512 KB on-chip flash
                            .version = "Ver1.1 2007.12"};
// A code the chip reports: the check of the selection depends on its sum alone.
constexpr BootFacts kBoot = BootFactsOf(kH8sxBoot, kBoard, {'S', 'I', 'M', 0x03});

// The values of the board's documentation, held against the computed ones.
static_assert(DeviceSelectionCheckByte(kBoot.deviceCode) == 0x00);
static_assert(kBoot.frequencyField == 0x04E2);
static_assert(NewBitRateFrameOf(kBoot.family, kBoard.boardClockHz, kBoot.newBitRate) ==
              std::array<uint8_t, kNewBitRateFrameLength>{0x3F, 0x07, 0x01, 0x80, 0x04, 0xE2, 0x02,
                                                          0x04, 0x02, 0x4B});
}  // namespace

WriterProfile Tavo1653() { return BootProgramBase(kBoard, kBoot); }

}  // namespace tavo::profiles
