// tavo3052, for the H8/3052 board at 25 MHz: a write kernel through the chip's boot program.
// The entry pulse is repeated while matching the bit rate.
#include "shell/profiles/profile_parts.h"

namespace tavo::profiles {

namespace {
// Builds the full description of one board's writer as a single value: window layout, serial line
// steps, S-record handling, kernel download settings and serial monitor. No port is opened and no
// byte is sent here; the protocol is chosen through enumerators such as kBitRateMatching and
// kBootProgramBytes, and the line pulses are lists of steps in the order written. The sections
// depend on each other, so a change of bit rate, reset level or button usually touches more than
// one of them. No state is kept between calls, and each call returns a fresh profile.
constexpr const char* kVersion = "Ver1.6 2007.2";
}  // namespace

// The initializers are designated, so they must stay in the order in which the members are
// declared, and a member left out takes its default; functionKeys is left out of the monitor here.
// Rectangles read left, top, width, height: FWRITE starts at 13 and is 60 wide, so it ends at 73,
// seven short of EXT_RAM_WRITE at 80. The radio rectangles count from the corner of portGroup, not
// of the window: the lowest ends at 48 + 14 = 62, inside the group's height of 70. loadButton and
// kButton3 in focusOrder belong together.
WriterProfile Tavo3052() {
  return {
      .deliverable = "tavo3052",
      .chip = "H8/3052",
      .boardClockHz = 25'000'000,
      .flashSize = 512 * 1024,  // H8/3052 hardware manual: 512 KB on-chip flash
      .family = ProtocolFamily::kKernelDownload,
      .window =
          {
              .caption = "M.Z.K",
              .rect = {461, 365, 290, 246},
              .background = kSilver,
              .font = {.face = kPGothic, .pixelHeight = 12, .colour = kWindowText},
              .scalesWithPixelDensity = false,
              .chipTitle =
                  {.rect = {19, 0, 225, 16},
                   .text = "H8-3052 FLASH ROM WRITER ",
                   .font = {.face = kGothic, .pixelHeight = 16, .bold = true, .colour = kBlue},
                   .background = kSilver},
              .notice = {.rect = {14, 194, 240, 12},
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
              .clockLabel = {.rect = {160, 176, 90, 12},
                             .text = "CLOCK=25MHz専用",
                             .font = {.face = kGothic, .pixelHeight = 12, .colour = kBlue}},
              .progressBar =
                  {
                      .rect = {16, 88, 241, 17},
                      .minimum = 0,
                      .maximum = 200,
                      .position = 0,
                  },
              .portGroup =
                  {
                      .rect = {16, 115, 137, 70},
                      .caption = "SIO SEL",
                      .radios = ComRadios({{{13, 13, 58, 20},
                                            {13, 32, 52, 14},
                                            {13, 48, 60, 14},
                                            {72, 13, 57, 17},
                                            {72, 32, 49, 14},
                                            {72, 48, 57, 14}}}),
                  },
              .writeButton = {.rect = {13, 40, 60, 25}, .caption = "FWRITE"},
              .loadButton = ButtonSpec{.rect = {80, 40, 97, 25}, .caption = "EXT_RAM_WRITE"},
              .soundBox = {.rect = {176, 120, 65, 17}, .caption = "SOUND", .checked = true},
              .viewButton = {.rect = {176, 144, 75, 25}, .caption = "VIEW"},
              .openDialog =
                  {
                      .filter = "MOT,Sファイル(*.MOT,*.S)|*.MOT;*.S;*.MOT3;*.MOT2",
                      .readOnlyChecked = false,
                  },
              .focusOrder = {MainControl::kGroupBox1, MainControl::kButton1,
                             MainControl::kProgressBar1, MainControl::kCheckBox1,
                             MainControl::kButton2, MainControl::kButton3},
          },
      .parameterFileName = "tavo3052.par",
      .parameterFileMessage = "データファイルがありません",
      .parameterDefaults = "113",
      .link =
          {
              .startupBitRate = 38400,
              .bootEntryBitRate = 19200,
              .monitorBitRate = 38400,
              .openFailureWaitTicks = 30,
              .setQueueSizes = true,
              .openFailureAlwaysFatal = false,
              .resetPulseRtsClear = {line::ClearDtr, line::ClearRts, line::Wait(1), line::SetDtr,
                                     line::ClearRts},
              .resetPulseRtsSet = {line::SetRts, line::ClearDtr, line::Wait(2), line::SetDtr,
                                   line::ClearWriteInProgress},
              .endOfWriteReset = {line::SetRts, line::ClearDtr, line::Wait(2), line::SetDtr,
                                  line::ClearWriteInProgress},
          },
      .srec =
          {
              .decodesS2 = true,
              .imageCapacity = 983040,
              .foldS3Addresses = false,
              .endMessageS7 = "S3ファイル解析完了",
              .endMessageS8 = "S2ファイル解析完了",
              .endMessageS9 = "S1ファイル解析完了",
              .usesKernelImage = true,
              .passThroughStopsAtS7 = false,
          },
      .kernel =
          {
              .entry = KernelEntry::kBitRateMatching,
              .afterOpening = {line::ClearRts, line::BeepIfSound},
              .maxMatchTries = 40,
              .matchTryLimitTicks = 1,
              .purgeBeforeEachMatchByte = true,
              .entryPulseBeforeOpening = true,
              .entryPulseAtRestart = true,
              .entryPulseDuringMatching = true,
              .handshakeLimitTicks = 10,
              .restartOnMissingHandshake = true,
              .maxHandshakeRestarts = 10,
              .connectionLimitTicks = 0,
              .transfer = KernelTransfer::kBootProgramBytes,
              .kernelFileName = "wk3052.s",
              .echoLimitTicks = 10,
              .eraseLimitTicks = 300,
              .lastEchoEndsEraseWait = false,
              .kernelTextProgressMaximum = 0,
              .eraseProgressMaximum = 0,
              .programBitRate = 115200,
              .programRateSetByKernelTransfer = false,
              .exitReopenBitRate = 38400,
              .exit = KernelExit::kReopenClearReset,
              .sizeFrameLimitTicks = 10,
              .blockReplyLimitTicks = 100,
              .beepOnFailureAndCancel = false,
              .imageTailTag = "TAV070210",
              .matchingMessage = "ビットレート合わせ",
              .matchedMessage = "応答ありました1",
              .noMatchMessage = "ＣＰＵボードから応答がありません",
              .handshakeMessage = "ビットレート調整終了",
              .handshakeOkMessage = "応答ありました２",
              .missingHandshakeMessage = "ERR 0x55 応答ありません",
              .connectionCheckMessage = "CPU接続確認",
              .connectionOkMessage = "応答ありました",
              .noConnectionMessage = "CPUの応答ありません",
              .kernelMissingMessage = "wknnnnファイルがありません",
              .kernelTooLargeMessage = "Kernel file too large (limit 65535 bytes)",
              .transferMessage = "ファイル転送－＞ＣＰＵボード",
              .echoTimeoutMessage = "Err 2:Trans File Trans",
              .erasingMessage = "FROM消去中",
              .eraseTimeoutMessage = "Err 2:Trans File Trans",
              .kernelAcceptedMessage = "FROM Write File Select",
              .loadingMessage = "ファイル転送中です",
              .sizeOkMessage = "File Size SUM CK OK",
              .sizeNgMessage = "File Size SUM CK NG",
              .blockTimeoutMessage = "TIME OUT Err1",
              .blockOkMessage = "TRANS and WRITE OK",
              .blockErrorMessage = "TRANS or WRITE ERR",
              .doneMessage = "書き込み正常終了",
          },
      .monitor =
          {
              .caption = "SIO MONITOR & KEYBOARD",
              .rect = {760, 364, 434, 317},
              .font = {.face = kPGothic, .pixelHeight = 12, .colour = kWindowText},
              .memo =
                  {
                      .rect = {168, 16, 233, 225},
                      .readOnly = true,
                      .font = {.face = kPGothic, .pixelHeight = 16, .colour = kBlack},
                      .verticalScrollBar = true,
                      .initialEmptyLines = 1,
                  },
              .keyGridOrigin = {16, 16},
              .digitBlockTop = 152,
              .keyFont = {.face = kPGothic, .pixelHeight = 16, .colour = kBlack},
              .smallLetterBox = {.rect = {80, 120, 81, 17}, .caption = "small letter"},
              .clearButton = {.rect = {176, 248, 75, 25}, .caption = "MON.CLR"},
              .noticeLabel = {.rect = {8, 264, 0, 0},
                              .text = NoticeText(kVersion),
                              .font = {.face = kPGothic, .pixelHeight = 12, .colour = kRed}},
              .receiveDisplay = ReceiveDisplay::kLinePerTick,
              .viewReopensEveryTime = false,
              .resetButtons =
                  {
                      {
                          .name = "Button42",
                          .button =
                              {.rect = {320, 248, 89, 25},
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
