// tavo1657, for the H8SX/1657 board at 35 MHz: the chip's boot program, which reports the
// clock mode to select and acknowledges the new bit rate.
#include "shell/profiles/board_facts.h"
#include "shell/profiles/profile_parts.h"

namespace tavo::profiles {

namespace {
// Builds one table of settings for a writer aimed at a single board, from a few board constants at
// the top and literals for the windows, serial link, record parsing, boot dialogue and monitor.
// The clock, family, device code, unit and bit rate go through the constexpr helpers, and their
// results land in the boot section, so compile-time checks cover the values placed there. The code
// opens no port and sends nothing: it returns data. The version text feeds both windows' notices
// as well as the version field, so one edit here changes all three.
constexpr const char* kVersion = "Ver1.2 2006.10";

// The board's facts; its frames and lengths follow from them.
constexpr uint32_t kBoardClockHz = 35'000'000;
// The family supplies both the multipliers 4 and 2 sent in the new-bit-rate frame and the divisor
// from board clock to input clock, so the two always change together. With a divisor of 4 the 35
// MHz board has an input clock of 8.75 MHz. The other family divides by 16, which would need
// 35,000,000 to be a multiple of 160,000; it is not (218.75), so choosing it here stops the build
// inside FrequencyField.
constexpr BootFamily kFamily = kH8sxBoot;
// A code the chip reports: the check of the selection depends on its sum alone.
constexpr DeviceCode kDeviceCode = {'S', 'I', 'M', 0x18};
// Bytes of data in one programming frame. The block size and the tail length take this number as
// it is, while the frame length adds the header and the check byte through ProgramFrameLength, so
// a change here moves all three in step. The 768 KB of flash divide evenly into it: 786,432 / 128
// = 6,144 units.
constexpr uint32_t kProgrammingUnit = 128;
// The rate in bits per second that the boot dialogue asks for, after a link that starts at 19200.
// The frame carries it in units of boot::kBitRateUnit in two bytes, and the integer division drops
// a remainder silently, so keep it a multiple of that unit and the quotient within 16 bits. The
// monitor's rate is a literal of its own further down, equal today, and does not follow a change
// made here.
constexpr uint32_t kNewBitRate = 38400;

// The values of the board's documentation, held against the computed ones.
static_assert(DeviceSelectionCheckByte(kDeviceCode) == 0xEB);
// One unit of the field is worth 4 x 10,000 = 40,000 Hz of board clock, so 35,000,000 / 40,000 =
// 875 = 0x036B. The same call fills the frequency field of the boot section, so a new clock or
// family has to be matched by a new expected value here before the file builds.
static_assert(FrequencyField(kFamily, kBoardClockHz) == 0x036B);
// Reading the bytes in order: command 0x3F, length 7, rate 38400 / 100 = 384 = 0x0180, frequency
// 0x036B, multiplier count 2, multipliers 4 and 2, check byte. The first nine bytes add up to
// 0x13D; the low byte 0x3D taken from 0x100 leaves 0xC3. The length counts the seven bytes between
// itself and the check byte. Comparing the whole frame catches a swapped byte pair, which the sum
// alone would miss.
static_assert(NewBitRateFrameOf(kFamily, kBoardClockHz, kNewBitRate) ==
              std::array<uint8_t, kNewBitRateFrameLength>{0x3F, 0x07, 0x01, 0x80, 0x03, 0x6B, 0x02,
                                                          0x04, 0x02, 0xC3});
}  // namespace

// AllProfiles calls this once, while it fills its static array, and the function name must stay
// Tavo plus the listed number because the macros there paste it together. FindProfile accepts the
// deliverable name in full or without its prefix, here "tavo1657" or "1657". Designated
// initialisers must follow the declaration order of the members, so new entries cannot go just
// anywhere. The line-control lists are sequences whose order matters: in each reset, DTR is
// cleared, a wait follows, and only then is DTR set again, which gives the pulse its length.
WriterProfile Tavo1657() {
  return {
      .deliverable = "tavo1657",
      .chip = "H8SX/1657",
      .boardClockHz = kBoardClockHz,
      .flashSize = 768 * 1024,  // H8SX/1657 hardware manual: 768 KB on-chip flash
      .family = ProtocolFamily::kInquiry,
      .window =
          {
              .caption = "M.Z.K",
              .rect = {260, 274, 282, 244},
              .background = kSilver,
              .font = {.face = kPGothic, .pixelHeight = 12, .colour = kWindowText},
              .scalesWithPixelDensity = false,
              .chipTitle =
                  {.rect = {19, 0, 234, 16},
                   .text = "H8SX1657 FLASH ROM WRITER ",
                   .font = {.face = kGothic, .pixelHeight = 16, .bold = true, .colour = kTeal},
                   .background = kSilver},
              .notice = {.rect = {14, 194, 246, 12},
                         .text = NoticeText(kVersion),
                         .font = {.face = kGothic, .pixelHeight = 12, .colour = kRed}},
              .versionText = kVersion,
              .statusLine = {.rect = {14, 22, 144, 12},
                             .text = kStatusLineBlank,
                             .font = {.face = kPGothic, .pixelHeight = 12, .colour = kRed},
                             .background = kWhite},
              .progressScale = {.rect = {8, 72, 258, 12},
                                .text = kProgressScale,
                                .font = {.face = kGothic, .pixelHeight = 12, .colour = kRed}},
              .clockLabel = {.rect = {168, 152, 58, 12},
                             .text = "35MHz専用",
                             .font = {.face = kPGothic, .pixelHeight = 12, .colour = kNavy}},
              .progressBar =
                  {
                      .rect = {16, 88, 241, 17},
                      .minimum = 0,
                      .maximum = 200,
                      .position = 0,
                  },
              .portGroup =
                  {
                      .rect = {16, 112, 137, 73},
                      .caption = "SIO SEL",
                      .radios = ComRadios({{{13, 16, 52, 17},
                                            {13, 32, 52, 17},
                                            {13, 48, 60, 17},
                                            {72, 16, 57, 14},
                                            {72, 32, 57, 17},
                                            {72, 48, 57, 17}}}),
                  },
              .writeButton = {.rect = {13, 38, 58, 27}, .caption = "FWRITE"},
              .soundBox = {.rect = {192, 40, 65, 17}, .caption = "SOUND", .checked = true},
              .viewButton = {.rect = {168, 120, 75, 25}, .caption = "VIEW"},
              .openDialog =
                  {
                      .filter = "MOTファイル(*.MOT,*.S)|*.MOT;*.S",
                      .readOnlyChecked = true,
                  },
              .focusOrder = {MainControl::kGroupBox1, MainControl::kButton1,
                             MainControl::kProgressBar1, MainControl::kCheckBox1,
                             MainControl::kButton2},
          },
      .parameterFileName = "tavo1657.par",
      .parameterFileMessage = "データファイルがありません",
      .parameterDefaults = "113",
      .link =
          {
              .startupBitRate = 19200,
              .bootEntryBitRate = 19200,
              .monitorBitRate = 38400,
              .openFailureWaitTicks = 20,
              .setQueueSizes = true,
              .openFailureAlwaysFatal = false,
              .resetPulseRtsClear = {line::ClearDtr, line::ClearRts, line::Wait(1), line::SetDtr,
                                     line::ClearRts},
              .resetPulseRtsSet = {line::SetRts, line::ClearDtr, line::Wait(2), line::SetDtr,
                                   line::ClearWriteInProgress},
              .endOfWriteReset = {line::SetRts, line::ClearDtr, line::Wait(2), line::SetDtr},
          },
      .srec =
          {
              .decodesS2 = true,
              .imageCapacity = 983040,
              .foldS3Addresses = false,
              .endMessageS7 = "S3ファイル解析完了",
              .endMessageS8 = "S2ファイル解析完了",
              .endMessageS9 = "S1ファイル解析完了",
              .usesKernelImage = false,
              .passThroughStopsAtS7 = false,
          },
      .boot =
          {
              .matchTries = 10,
              .matchByteWaitTicks = 1,
              .handshakeLimitTicks = 10,
              .stepLimitTicks = 10,
              .deviceInquiryMinCount = 16,
              .clockInquiryMinCount = 2,
              .inquiry22MinCount = 11,
              .inquiry23MinCount = 11,
              .expectedDeviceCheckByte = DeviceSelectionCheckByte(kDeviceCode),
              .newBitRate = kNewBitRate,
              .frequencyField = FrequencyField(kFamily, kBoardClockHz),
              .multipliers = kFamily.multipliers,
              .pauseAfterNewBitRateTicks = 0,
              .newBitRateNeedsAck = true,
              .eraseLimitTicks = 300,
              .wrongDeviceMessage = "H8SX1657ではありません",
              .blockSize = kProgrammingUnit,
              .frameLength = ProgramFrameLength(kProgrammingUnit),
              .tailLength = kProgrammingUnit,
              .replyLimitTicks = 10,
              .showFileSelectBeforeDialog = false,
              .imageTailTag = "TAV090201",
              .matchingMessage = "ビットレート合わせ",
              .matchedMessage = "応答ありました1",
              .noMatchMessage = "ＣＰＵボード応答ありません",
              .handshakeMessage = "ビットレート調整終了",
              .handshakeOkMessage = "応答ありました２",
              .noHandshakeMessage = "ＣＰＵ応答ありません",
              .deviceInquiry = {.ok = "応答ありました３", .fail = "ERR1 応答ありません"},
              .deviceSelection = {.ok = "応答ありました4", .fail = "ERR 応答ありません4"},
              .clockInquiry = {.ok = "応答ありました5", .fail = "ERR 応答ありません5"},
              .clockSelection = {.ok = "応答ありました6", .fail = "クロックモードＥＲＲ６"},
              .inquiry22 = {.ok = "応答ありました6", .fail = "ERR 応答ありません6"},
              .inquiry23 = {.ok = "応答ありました8", .fail = "ERR 応答ありません8"},
              .newBitRateSelection = {.ok = "応答ありました9", .fail = "新ビットレートERR9"},
              .bitRateConfirmation = {.ok = "応答ありました10", .fail = "新ビットレートERR10"},
              .eraseStartMessage = "内部ＲＯＭ消去中",
              .erase = {.ok = "内部ＲＯＭ消去しました", .fail = "消去ERR11"},
              .programSelection = {.ok = "ブートマット選択", .fail = "書き込み選択ERR12"},
              .fileSelectMessage = "書き込みファイル選択",
              .loadingMessage = "ファイル転送中です",
              .transferMessage = "ファイル転送－＞ＣＰＵボード",
              .frameOkMessage = "レスポンスＯＫ",
              .frameErrorMessage = "レスポンスERR",
              .frameTimeoutMessage = "TIME OUT Err1",
              .endTimeoutMessage = "TIME OUT Err3",
              .doneMessage = "書き込み正常終了",
              .endErrorMessage = "書き込みERR",
          },
      .monitor =
          {
              .caption = "SIO MONITOR & KEYBOARD",
              .rect = {553, 272, 512, 337},
              .font = {.face = kPGothic, .pixelHeight = 12, .colour = kBlue},
              .memo =
                  {
                      .rect = {160, 24, 329, 241},
                      .readOnly = false,
                      .font = {.face = kPGothic, .pixelHeight = 16, .colour = kBlack},
                      .verticalScrollBar = true,
                      .initialEmptyLines = 1,
                  },
              .keyGridOrigin = {8, 24},
              .digitBlockTop = 160,
              .keyFont = {.face = kPGothic, .pixelHeight = 16, .colour = kBlack},
              .smallLetterBox = {.rect = {72, 128, 81, 17}, .caption = "small letter"},
              .clearButton = {.rect = {160, 272, 75, 25}, .caption = "MON.CLR"},
              .noticeLabel = {.rect = {8, 280, 0, 0},
                              .text = NoticeText(kVersion),
                              .font = {.face = kPGothic, .pixelHeight = 12, .colour = kGreen}},
              .receiveDisplay = ReceiveDisplay::kLinePerTick,
              .viewReopensEveryTime = false,
              .resetButtons =
                  {
                      {
                          .name = "Button43",
                          .button =
                              {.rect = {392, 272, 97, 25},
                               .caption = "CPU_RESET",
                               .font = {.face = kPGothic, .pixelHeight = 16, .colour = kBlack}},
                          .refusedDuringWrite = true,
                          .press = {line::BeepAlways, line::SetRts, line::ClearDtr, line::Wait(2),
                                    line::SetDtr, line::ClearWriteInProgress},
                      },
                  },
          },
      .passThrough =
          {
              .loadingMessage = "ファイル転送中です",
              .doneMessage = "ファイル転送終了しました",
          },
  };
}

}  // namespace tavo::profiles
