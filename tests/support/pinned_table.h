// The tests' pinned table: every deliverable's constants written out a
// second time, apart from the profile files, as the board's documentation
// gives them. It is the one place where a board's facts are written for the
// tests: the profile tests hold every profile against it, and the tests of the
// writers and the simulated boards take their cases from it. Each section has
// a row for every deliverable of its kind (tools/add-board writes them for a
// new board); PinnedRow names a deliverable that has none.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "shell/writer_profile.h"

namespace tavo::testing {

using Bytes = std::vector<uint8_t>;

// Colours are written 0xRRGGBB, red in the high byte. A Windows COLORREF has red in the low byte,
// so kMaroon taken as one unconverted would come out as navy.
inline constexpr uint32_t kWhite = 0xFFFFFF;
inline constexpr uint32_t kGreen = 0x008000;
inline constexpr uint32_t kMaroon = 0x800000;
inline constexpr uint32_t kTeal = 0x008080;
inline constexpr uint32_t kBlue = 0x0000FF;
inline constexpr uint32_t kNavy = 0x000080;
inline constexpr uint32_t kRed = 0xFF0000;
inline constexpr uint32_t kBlack = 0x000000;

// The face names hold full-width letters and are part of the expected data. "MS" typed in ASCII
// would be a different string.
inline constexpr const char* kPGothic = "ＭＳ Ｐゴシック";
inline constexpr const char* kGothic = "ＭＳ ゴシック";

// ---- Identity, serial settings, main window texts, file dialog ----------------

struct ShellRow {
  // The key that PinnedRow searches for, with the "tavo" prefix. The sections list the boards in
  // different orders, so rows must be matched by this name and not by their index.
  std::string deliverable;
  std::string chip;
  uint32_t boardClockHz;
  ProtocolFamily family;
  // Not always named after the deliverable: the tavo1622 row has tavo1653.par, so the name can't
  // be built from the key.
  std::string parameterFile;
  uint32_t startupBitRate;  // 0: no start-up opening
  // Kept apart from the start-up and monitor rates because they differ by board: tavo3052 has
  // 38400 at start-up, 19200 for the boot entry and 38400 for the monitor.
  uint32_t bootEntryBitRate;
  uint32_t monitorBitRate;
  uint32_t openFailureWaitTicks;
  bool queueSizesSet;
  // Set for tavo3672 alone, as is openFailureAlwaysFatal. The bools stand side by side in a row,
  // so two of them swapped would still compile.
  bool viewReopensEveryTime;
  bool openFailureAlwaysFatal;
  // The blank at the end of each title is part of the text.
  std::string chipTitle;
  uint32_t titleColour;
  std::string clockLabel;
  std::string clockFace;
  uint32_t clockColour;
  std::string versionText;
  uint32_t noticeColour;
  std::string writeCaption;
  // None means that the board has no load button. The same boards, tavo3672, tavo7211 and
  // tavo1657, have no button3 in the geometry section, and the two must agree.
  std::optional<std::string> loadCaption;
  // A shown text and its patterns, parted by '|', with ';' between patterns. Blanks and the order
  // of the patterns differ between boards and are kept as they are.
  std::string filter;
  // True in the inquiry rows and false in the kernel-download rows.
  bool readOnlyChecked;
};

// Short names that keep a row of the table below narrow.
inline constexpr ProtocolFamily kKernel = ProtocolFamily::kKernelDownload;
inline constexpr ProtocolFamily kInquiry = ProtocolFamily::kInquiry;

// clang-format off
inline const std::vector<ShellRow> kShellRows = {
    {"tavo3672", "H8/3672", 16'000'000, kKernel, "tavo3672.par", 0, 19200, 38400, 20, true, true,
     true, "H8-3672 FLASH ROM WRITER ", kWhite, "CLOCK=16MHz専用", kGothic, kBlue, "Ver1.4 2007.2",
     kRed, "FWRITE", std::nullopt, "MOT,Sファイル(*.MOT, *.S)|*.MOT;*.S", false},
    {"tavo3052", "H8/3052", 25'000'000, kKernel, "tavo3052.par", 38400, 19200, 38400, 30, true,
     false, false, "H8-3052 FLASH ROM WRITER ", kBlue, "CLOCK=25MHz専用", kGothic, kBlue,
     "Ver1.6 2007.2", kRed, "FWRITE", "EXT_RAM_WRITE",
     "MOT,Sファイル(*.MOT,*.S)|*.MOT;*.S;*.MOT3;*.MOT2", false},
    {"tavo3048", "H8/3048ONE", 25'000'000, kKernel, "tavo3048.par", 19200, 19200, 38400, 30, false,
     false, false, "H8-3048ONE FLASH ROM WRITER ", kGreen, "CLOCK=25MHz専用", kGothic, kBlue,
     "Ver1.7 2007.2", kRed, "FWRITE", "EXT_RAM_WRITE",
     "MOT,Sファイル(*.MOT,*.S)|*.MOT;*.S;*.MOT3;*.MOT2", false},
    {"tavo7206", "SH7206", 200'000'000, kKernel, "tavo7206.par", 38400, 38400, 38400, 30, true,
     false, false, "SH7206 FLASH WRITER ", kGreen, "CLOCK 200MHz専用", kGothic, kRed, "Ver1.3 2007.2",
     kRed, "ROM_WRITE", "RAM_WRITE", "MOT,Sファイル(*.MOT, *.S)|*.MOT;*.S;*.MOT3;*.MOT2", false},
    {"tavo1622", "H8SX/1622", 50'000'000, kInquiry, "tavo1653.par", 19200, 19200, 38400, 20, true,
     false, false, "H8SX1622 FLASH ROM WRITER ", kGreen, "50MHz専用", kPGothic, kNavy,
     "Ver1.0 2009.2", kBlue, "FWRITE", "RAM_WRITE", "MOTファイル(*.MOT,*.S)|*.MOT*;*.S", true},
    {"tavo7211", "SH7211", 160'000'000, kInquiry, "tavo7211.par", 19200, 19200, 38400, 20, true,
     false, false, "SH7211 FLASH ROM WRITER ", kMaroon, "160MHz専用", kPGothic, kNavy,
     "Ver1.0 2008.5", kBlue, "FWRITE", std::nullopt, "MOTファイル(*.MOT,*.S)|*.MOT*;*.S", true},
    {"tavo1653", "H8SX/1653", 50'000'000, kInquiry, "tavo1653.par", 19200, 19200, 38400, 20, true,
     false, false, "H8SX1653 FLASH ROM WRITER ", kGreen, "50MHz専用", kPGothic, kNavy,
     "Ver1.1 2007.12", kBlue, "FWRITE", "RAM_WRITE", "MOTファイル(*.MOT,*.S)|*.MOT*;*.S", true},
    {"tavo1657", "H8SX/1657", 35'000'000, kInquiry, "tavo1657.par", 19200, 19200, 38400, 20, true,
     false, false, "H8SX1657 FLASH ROM WRITER ", kTeal, "35MHz専用", kPGothic, kNavy,
     "Ver1.2 2006.10", kRed, "FWRITE", std::nullopt, "MOTファイル(*.MOT,*.S)|*.MOT;*.S", true},
};
// clang-format on

// ---- Main window geometry -----------------------------------------------------

struct GeometryRow {
  // A Rect reads left, top, width, height: checkBox1 of tavo3672, {168, 120, 65, 17}, starts at
  // 168 and is 65 wide, since a right edge of 65 would lie left of its start.
  std::string deliverable;
  // The members follow the order of the values in the rows, not the order of the controls'
  // numbers. All are Rects, so a swapped pair compiles and shows up only as a wrong position.
  Rect window, label1, label3, button1;
  // None where the window has no load button. It still needs its std::nullopt in the row, or the
  // Rects behind it would move up by one member.
  std::optional<Rect> button3;
  Rect label5, label4, progressBar1, groupBox1, checkBox1, button2, label2;
};

// clang-format off
inline const std::vector<GeometryRow> kGeometryRows = {
    {"tavo3672", {234, 162, 287, 246}, {11, 0, 225, 16}, {14, 22, 144, 12}, {13, 38, 58, 27},
     std::nullopt, {160, 176, 90, 12}, {8, 72, 258, 12}, {16, 88, 241, 17}, {16, 115, 137, 70},
     {168, 120, 65, 17}, {168, 144, 75, 25}, {14, 194, 240, 12}},
    {"tavo3052", {461, 365, 290, 246}, {19, 0, 225, 16}, {14, 22, 144, 12}, {13, 40, 60, 25},
     Rect{80, 40, 97, 25}, {160, 176, 90, 12}, {8, 72, 258, 12}, {16, 88, 241, 17},
     {16, 115, 137, 70}, {176, 120, 65, 17}, {176, 144, 75, 25}, {14, 194, 240, 12}},
    {"tavo3048", {234, 162, 282, 244}, {11, 0, 252, 16}, {14, 22, 144, 12}, {13, 38, 58, 27},
     Rect{88, 40, 97, 25}, {160, 176, 90, 12}, {8, 72, 258, 12}, {16, 88, 241, 17},
     {16, 115, 137, 70}, {176, 120, 65, 17}, {176, 144, 75, 25}, {14, 194, 240, 12}},
    {"tavo7206", {461, 365, 289, 277}, {19, 0, 180, 16}, {14, 22, 155, 12}, {16, 38, 73, 27},
     Rect{16, 72, 75, 25}, {160, 40, 96, 12}, {8, 104, 258, 12}, {16, 120, 241, 17},
     {16, 147, 137, 70}, {176, 160, 65, 17}, {176, 184, 75, 25}, {14, 226, 240, 12}},
    {"tavo1622", {260, 274, 282, 244}, {19, 0, 234, 16}, {14, 22, 144, 12}, {13, 40, 60, 25},
     Rect{88, 40, 75, 25}, {168, 152, 58, 12}, {8, 72, 258, 12}, {16, 88, 241, 17},
     {16, 112, 137, 73}, {192, 40, 65, 17}, {168, 120, 75, 25}, {14, 194, 240, 12}},
    {"tavo7211", {260, 274, 282, 244}, {19, 0, 216, 16}, {14, 22, 144, 12}, {13, 40, 60, 25},
     std::nullopt, {168, 152, 64, 12}, {8, 72, 258, 12}, {16, 88, 241, 17}, {16, 112, 137, 73},
     {192, 40, 65, 17}, {168, 120, 75, 25}, {14, 194, 240, 12}},
    {"tavo1653", {260, 274, 282, 244}, {19, 0, 234, 16}, {14, 22, 144, 12}, {13, 40, 60, 25},
     Rect{88, 40, 75, 25}, {168, 152, 58, 12}, {8, 72, 258, 12}, {16, 88, 241, 17},
     {16, 112, 137, 73}, {192, 40, 65, 17}, {168, 120, 75, 25}, {14, 194, 246, 12}},
    {"tavo1657", {260, 274, 282, 244}, {19, 0, 234, 16}, {14, 22, 144, 12}, {13, 38, 58, 27},
     std::nullopt, {168, 152, 58, 12}, {8, 72, 258, 12}, {16, 88, 241, 17}, {16, 112, 137, 73},
     {192, 40, 65, 17}, {168, 120, 75, 25}, {14, 194, 246, 12}},
};
// clang-format on

// COM1 to COM6: left column, then right column.
inline const std::vector<Rect> kKernelRadios = {{13, 13, 58, 20}, {13, 32, 52, 14},
                                                {13, 48, 60, 14}, {72, 13, 57, 17},
                                                {72, 32, 49, 14}, {72, 48, 57, 14}};
// The order is that of kKernelRadios, COM1 to COM6, with the columns at 13 and 72 again. Only tops
// and sizes differ, so the two lists are easily mistaken for each other.
inline const std::vector<Rect> kInquiryRadios = {{13, 16, 52, 17}, {13, 32, 52, 17},
                                                 {13, 48, 60, 17}, {72, 16, 57, 14},
                                                 {72, 32, 57, 17}, {72, 48, 57, 17}};

// ---- S-record reading and the load button -------------------------------------

struct SrecRow {
  std::string deliverable;
  // False for tavo3672 alone, whose endMessageS8 is therefore empty.
  bool decodesS2;
  // In bytes: 983040 is 0xF0000, or 960 KiB, and the 2097152 of tavo7206 is 2 MiB.
  uint32_t imageCapacity;
  // Set for tavo7206 alone, the board with the larger image.
  bool foldS3Addresses;
  // Does not follow from the protocol family: tavo7206 is a kernel-download board, yet has false
  // here.
  bool usesKernelImage;
  std::string endMessageS8;   // where S8 is read
  // False has two readings. For tavo3052, tavo3048 and tavo7206 it describes a load button that
  // exists; for tavo3672, tavo1657 and tavo7211 there is no button and the value only fills the
  // row.
  bool passThroughStopsAtS7;  // where the load button exists
};

// clang-format off
inline const std::vector<SrecRow> kSrecRows = {
    {"tavo3672", false, 983040, false, true, "", false},
    {"tavo3052", true, 983040, false, true, "S2ファイル解析完了", false},
    {"tavo3048", true, 983040, false, true, "S2ファイル解析完了", false},
    {"tavo7206", true, 2097152, true, false, "S2ファイル解析完了2006.10.7", false},
    {"tavo1622", true, 983040, false, false, "S2ファイル解析完了", true},
    {"tavo1653", true, 983040, false, false, "S2ファイル解析完了", true},
    {"tavo1657", true, 983040, false, false, "S2ファイル解析完了", false},
    {"tavo7211", true, 983040, false, false, "S2ファイル解析完了", false},
};
// clang-format on

// ---- Kernel-download writing ----------------------------------------------------

struct KernelRow {
  // Only the kernel-download boards have a row here, so PinnedRow throws for an inquiry board such
  // as tavo1653.
  std::string deliverable;
  KernelEntry entry;
  // Goes with `entry`: the kBitRateMatching rows have 10 or 40, and the one kConnectionCheck row
  // has 0.
  uint8_t maxMatchTries;  // 0: no matching
  bool purgeBeforeEachMatchByte;
  // The three pulse flags are separate because boards mix them: tavo3048 has the pulse before
  // opening and during matching but not at a restart, while tavo3052 has all three.
  bool entryPulseBeforeOpening;
  bool entryPulseAtRestart;
  bool entryPulseDuringMatching;
  bool restartOnMissingHandshake;
  uint32_t programBitRate;
  // True for tavo7206 alone; its programBitRate is still filled in, with 115200.
  bool programRateSetByKernelTransfer;
  // Where it is not 0 it equals the board's monitorBitRate, 38400. Zero stands for "no reopening"
  // and is not a rate to open a line with.
  uint32_t exitReopenBitRate;  // 0: no reopening
  std::string kernelFileName;
  std::string kernelMissingMessage;
  // Counted in ticks, not milliseconds. At the test desk's tick of 100 ms, 300 ticks are 30
  // seconds and the 200 of tavo7206 are 20.
  uint32_t eraseLimitTicks;
  std::string eraseTimeoutMessage;
  // A limit for one block's reply, so it is shorter than the erase limit in every row: 100 against
  // 300, or 30 against 200.
  uint32_t blockReplyLimitTicks;
  bool beepOnFailureAndCancel;
  // Differs by board and not by date order of the rows: tavo3672 and tavo3048 share one tag,
  // tavo3052 has another.
  std::string imageTailTag;
};

// clang-format off
inline const std::vector<KernelRow> kKernelRows = {
    {"tavo3672", KernelEntry::kBitRateMatching, 10, false, false, false, false, false, 38400, false,
     0, "wk3672.s", "転送ファイルがありません", 300, "Err 2:Trans File Trans", 100, false, "TAV070215"},
    {"tavo3052", KernelEntry::kBitRateMatching, 40, true, true, true, true, true, 115200, false,
     38400, "wk3052.s", "wknnnnファイルがありません", 300, "Err 2:Trans File Trans", 100, false,
     "TAV070210"},
    {"tavo3048", KernelEntry::kBitRateMatching, 40, true, true, false, true, true, 115200, false,
     38400, "wk3048.s", "転送ファイルがありません", 300, "Err 2:Trans File Trans", 100, false,
     "TAV070215"},
    {"tavo7206", KernelEntry::kConnectionCheck, 0, false, false, false, false, false, 115200, true,
     38400, "wk7206.s", "wk7206xファイルがありません", 200, "ファイルトランスエラー", 30, true,
     "TAV070220"},
};
// clang-format on

// ---- Inquiry-protocol writing -------------------------------------------------------

struct InquiryRow {
  // Only the inquiry boards have a row here; the kernel-download boards are in kKernelRows.
  std::string deliverable;
  uint32_t matchByteWaitTicks;
  uint32_t deviceInquiryMinCount;
  uint8_t expectedDeviceCheckByte;
  // Optional because 0x00 is a real mode: tavo1622 and tavo1653 fix mode 0x00, while tavo1657 has
  // none and takes it from the reply. A plain 0 could not tell these apart.
  std::optional<uint8_t> fixedClockMode;  // none: from the clock-mode reply
  uint32_t inquiry22MinCount;
  std::string inquiry22Ok;
  std::string inquiry22Fail;
  // Appears again inside newBitRateFrame, high byte first: 0x04E2 is the pair 0x04, 0xE2 there.
  // The two multipliers follow it after a 0x02, so a change to any of them must be made in both
  // places.
  uint16_t frequencyField;
  uint8_t multiplier1;
  uint8_t multiplier2;
  // The whole frame as sent. The second byte counts the bytes between itself and the checksum,
  // here 7, and the last byte brings the sum of all to zero modulo 256. For tavo1653 the bytes
  // before it add up to 0x1B5, whose low byte 0xB5 needs 0x4B.
  Bytes newBitRateFrame;
  // Pairs with newBitRateNeedsAck: tavo1657 needs the ACK and pauses 0 ticks, the others pause 2
  // ticks and need none.
  uint32_t pauseAfterNewBitRateTicks;
  bool newBitRateNeedsAck;
  std::string wrongDeviceMessage;
  uint32_t blockSize;
  // Six more than blockSize in each row: 128 gives 134 and 256 gives 262. Change the two together.
  uint32_t frameLength;
  // Equal to blockSize in each row, but pinned as a value of its own.
  uint32_t tailLength;
  bool showFileSelectBeforeDialog;
};

// clang-format off
inline const std::vector<InquiryRow> kInquiryRows = {
    {"tavo1622", 2, 16, 0xE3, 0x00, 9, "応答ありました7", "ERR 応答ありません7", 0x04E2, 0x04, 0x02,
     {0x3F, 0x07, 0x01, 0x80, 0x04, 0xE2, 0x02, 0x04, 0x02, 0x4B}, 2, false, "H8SX1622ではありません", 128,
     134, 128, true},
    {"tavo1653", 2, 16, 0x00, 0x00, 9, "応答ありました7", "ERR 応答ありません7", 0x04E2, 0x04, 0x02,
     {0x3F, 0x07, 0x01, 0x80, 0x04, 0xE2, 0x02, 0x04, 0x02, 0x4B}, 2, false, "H8SX1653ではありません", 128,
     134, 128, true},
    {"tavo1657", 1, 16, 0xEB, std::nullopt, 11, "応答ありました6", "ERR 応答ありません6", 0x036B, 0x04, 0x02,
     {0x3F, 0x07, 0x01, 0x80, 0x03, 0x6B, 0x02, 0x04, 0x02, 0xC3}, 0, true, "H8SX1657ではありません", 128,
     134, 128, false},
    {"tavo7211", 2, 14, 0x27, 0x06, 6, "応答ありました7", "ERR 応答ありません7", 0x03E8, 0x04, 0x04,
     {0x3F, 0x07, 0x01, 0x80, 0x03, 0xE8, 0x02, 0x04, 0x04, 0x44}, 2, false, "SH7211ではありません", 256,
     262, 256, true},
};
// clang-format on

// ---- Modem-line sequences -----------------------------------------------------------

struct LineRow {
  // A sequence is pinned step by step, so the order and repeated steps count, such as a ClearRts
  // both before and after the wait.
  std::string deliverable;
  LineSequence resetPulseRtsClear;  // the boot entry's form
  LineSequence resetPulseRtsSet;    // CPU_RESET's, LOADER_RESET's
  // For the kernel-download boards tavo3052 and tavo3048 this is kPulseSet, which also clears the
  // write-in-progress state. The inquiry boards have kInquiryRunReset, the same line steps without
  // that last one.
  LineSequence endOfWriteReset;
};

// The steps read as in the table (before the desk's BeepIfSound of the same name).
using line::BeepAlways;
using line::BeepIfSound;
using line::ClearDtr;
using line::ClearRts;
using line::ClearWriteInProgress;
using line::HoldUntilNextTick;
using line::SetDtr;
using line::SetRts;
using line::Wait;

// The shared sequences stand above the tables that copy them, because these variables are
// initialised in the order of their definitions. This one differs from kPulseClear2 only in
// holding DTR cleared for one tick instead of two.
inline const LineSequence kPulseClear1 = {ClearDtr, ClearRts, Wait(1), SetDtr, ClearRts};
inline const LineSequence kPulseClear2 = {ClearDtr, ClearRts, Wait(2), SetDtr, ClearRts};
// RTS is set before DTR is cleared and stays set through the pulse; in the kPulseClear forms it is
// cleared throughout.
inline const LineSequence kPulseSet = {SetRts, ClearDtr, Wait(2), SetDtr, ClearWriteInProgress};
inline const LineSequence kInquiryRunReset = {SetRts, ClearDtr, Wait(2), SetDtr};

// clang-format off
inline const std::vector<LineRow> kLineRows = {
    {"tavo3672", {ClearRts, BeepIfSound, ClearDtr, Wait(2), SetDtr, ClearRts},
     {BeepIfSound, SetRts, ClearDtr, HoldUntilNextTick, SetRts, SetDtr, ClearWriteInProgress},
     {SetRts, ClearDtr, Wait(2), SetDtr, SetRts}},
    {"tavo3052", kPulseClear1, kPulseSet, kPulseSet},
    {"tavo3048", kPulseClear1, kPulseSet, kPulseSet},
    {"tavo7206", kPulseClear2, {ClearDtr, SetRts, Wait(2), SetDtr, SetRts}, kPulseClear2},
    {"tavo1622", kPulseClear1, kPulseSet, kInquiryRunReset},
    {"tavo1653", kPulseClear1, kPulseSet, kInquiryRunReset},
    {"tavo1657", kPulseClear1, kPulseSet, kInquiryRunReset},
    {"tavo7211", kPulseClear1, kPulseSet, kInquiryRunReset},
};
// clang-format on

// ---- Monitor window -------------------------------------------------------------------

struct MonitorRow {
  std::string deliverable;
  Rect window;
  int fontHeight;
  // None is not the same as black: tavo3672 pins kBlack, whatever the system's window-text colour
  // is, while tavo3052, tavo3048 and tavo7206 follow that colour.
  std::optional<uint32_t> fontColour;  // none: the window-text colour
  Rect memo;
  bool memoReadOnly;
  // The left and top of the key grid. digitBlockTop gives only a height, and in each row it lies
  // below both this origin and the top of smallLetterBox.
  Point keyGridOrigin;
  int digitBlockTop;
  Rect smallLetterBox;
  Rect clearButton;
  Point notice;
  uint32_t noticeColour;
  // True for tavo3672 alone.
  bool functionKeys;  // F1 to F6 and F. SET
};

// clang-format off
inline const std::vector<MonitorRow> kMonitorRows = {
    {"tavo3672", {531, 161, 439, 329}, 16, kBlack, {176, 16, 241, 241}, true, {16, 16}, 144,
     {72, 120, 89, 17}, {248, 264, 73, 25}, {8, 280}, kBlue, true},
    {"tavo1622", {552, 274, 473, 290}, 12, kBlue, {160, 24, 289, 153}, false, {8, 24}, 160,
     {72, 128, 81, 17}, {160, 200, 75, 25}, {8, 240}, kGreen, false},
    {"tavo1653", {553, 272, 512, 337}, 12, kBlue, {160, 24, 329, 241}, false, {8, 24}, 160,
     {72, 128, 81, 17}, {160, 272, 75, 25}, {8, 280}, kGreen, false},
    {"tavo1657", {553, 272, 512, 337}, 12, kBlue, {160, 24, 329, 241}, false, {8, 24}, 160,
     {72, 128, 81, 17}, {160, 272, 75, 25}, {8, 280}, kGreen, false},
    {"tavo7211", {553, 272, 512, 337}, 12, kBlue, {160, 24, 329, 241}, false, {8, 24}, 160,
     {72, 128, 81, 17}, {160, 272, 75, 25}, {8, 280}, kGreen, false},
    {"tavo3052", {760, 364, 434, 317}, 12, std::nullopt, {168, 16, 233, 225}, true, {16, 16}, 152,
     {80, 120, 81, 17}, {176, 248, 75, 25}, {8, 264}, kRed, false},
    {"tavo3048", {528, 161, 428, 297}, 12, std::nullopt, {176, 16, 233, 209}, true, {16, 16}, 152,
     {88, 120, 81, 17}, {176, 232, 75, 25}, {16, 248}, kBlue, false},
    {"tavo7206", {762, 364, 465, 314}, 12, std::nullopt, {168, 16, 273, 225}, false, {16, 16}, 152,
     {80, 120, 81, 17}, {176, 248, 65, 25}, {8, 264}, kRed, false},
};
// clang-format on

// ---- Reset buttons ----------------------------------------------------------------------

struct ResetRow {
  // Not unique in this section: tavo7206 has two rows, and PinnedRow would return only the first,
  // LOADER_RESET. Code that needs every button must loop over the rows and compare this name.
  std::string deliverable;
  std::string name;
  std::string caption;
  Rect rect;
  // False for tavo1622 alone, so its button is the one that is not refused while a write runs.
  bool refusedDuringWrite;
  // Held apart from `sequence`, although the line section's resetPulseRtsSet for tavo3672 has its
  // beep as the first step. Comparing the two needs the beep put in front or left out.
  LineStep beep;
  LineSequence sequence;  // after the beep
};

// clang-format off
inline const std::vector<ResetRow> kResetRows = {
    {"tavo3672", "Button42", "CPU_RESET", {328, 264, 89, 25}, true, BeepIfSound,
     {SetRts, ClearDtr, HoldUntilNextTick, SetRts, SetDtr, ClearWriteInProgress}},
    {"tavo1622", "Button43", "CPU_RESET", {352, 200, 97, 25}, false, BeepIfSound, kPulseSet},
    {"tavo1653", "Button43", "CPU_RESET", {392, 272, 97, 25}, true, BeepAlways, kPulseSet},
    {"tavo1657", "Button43", "CPU_RESET", {392, 272, 97, 25}, true, BeepAlways, kPulseSet},
    {"tavo7211", "Button43", "CPU_RESET", {392, 272, 97, 25}, true, BeepAlways, kPulseSet},
    {"tavo3052", "Button42", "CPU_RESET", {320, 248, 89, 25}, true, BeepAlways, kPulseSet},
    {"tavo3048", "Button43", "CPU_RESET", {320, 232, 91, 25}, true, BeepAlways, kPulseSet},
    {"tavo7206", "Button42", "LOADER_RESET", {256, 248, 97, 25}, true, BeepAlways,
     {ClearDtr, SetRts, Wait(2), SetDtr, SetRts}},
    {"tavo7206", "Button44", "USER_RESET", {368, 248, 73, 25}, true, BeepAlways, kPulseClear2},
};
// clang-format on

// The row of `deliverable` ("tavo1653" or "1653") in one section of the table.
template <class Row>
const Row& PinnedRow(const std::vector<Row>& rows, std::string_view deliverable,
                     std::string_view section) {
  // Brings both spellings to the one used in the rows, so "1653" and "tavo1653" find the same row.
  const std::string name = deliverable.starts_with("tavo") ? std::string(deliverable)
                                                           : "tavo" + std::string(deliverable);
  for (const Row& r : rows) {
    // Returns a reference into `rows`, so the vector must outlive its use. The table's own vectors
    // last for the whole program; a temporary one would leave the reference dangling.
    if (r.deliverable == name) return r;
  }
  // Throws instead of returning an empty row, whose zeros and false flags would pass for real
  // values. `section` serves only this message.
  throw std::out_of_range("the pinned table (tests/support/pinned_table.h) has no " +
                          std::string(section) + " row for " + name);
}

}  // namespace tavo::testing
