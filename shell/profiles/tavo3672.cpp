// tavo3672, for the H8/3672 board at 16 MHz: a write kernel through the chip's boot program.
// Its boot reset, CPU_RESET and run reset are its own; it opens no port at start-up.
#include "shell/profiles/profile_parts.h"

namespace tavo::profiles {

namespace {
// Describes a board whose write session resets once after the port is opened, then matches the bit
// rate, sends the kernel as bytes and programs the chip. It is pure data, returned by value. Its
// link steps, kernel settings and monitor buttons have to agree on the RTS level and on when the
// write-in-progress flag is cleared. The monitor also carries a block of function keys, with their
// own status label, messages and key file filter, so a layout change there has to leave room for
// that extra row.
constexpr const char* kVersion = "Ver1.4 2007.2";
}  // namespace

// The clock and the chip are each stated more than once: boardClockHz holds 16'000'000 while
// clockLabel spells out 16MHz as text, and the chip number recurs in chip, chipTitle, the
// parameter file name and the kernel file name. Nothing derives one from another, so they must be
// edited together. There is no loadButton here, and focusOrder accordingly stops at kButton2;
// adding the button means adding kButton3 as well. loadButton and its entry are optional in this
// sense, while writeButton and viewButton are given in each profile.
WriterProfile Tavo3672() {
  return {
      .deliverable = "tavo3672",
      .chip = "H8/3672",
      .boardClockHz = 16'000'000,
      .flashSize = 32 * 1024,  // H8/3672 hardware manual: 32 KB on-chip flash
      .family = ProtocolFamily::kKernelDownload,
      .window =
          {
              .caption = "M.Z.K",
              .rect = {234, 162, 287, 246},
              .background = kSilver,
              .font = {.face = kPGothic, .pixelHeight = 12, .colour = kWindowText},
              .scalesWithPixelDensity = false,
              .chipTitle =
                  {.rect = {11, 0, 225, 16},
                   .text = "H8-3672 FLASH ROM WRITER ",
                   .font = {.face = kGothic, .pixelHeight = 16, .bold = true, .colour = kWhite},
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
                             .text = "CLOCK=16MHz専用",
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
              .writeButton = {.rect = {13, 38, 58, 27}, .caption = "FWRITE"},
              .soundBox = {.rect = {168, 120, 65, 17}, .caption = "SOUND", .checked = true},
              .viewButton = {.rect = {168, 144, 75, 25}, .caption = "VIEW"},
              .openDialog =
                  {
                      .filter = "MOT,Sファイル(*.MOT, *.S)|*.MOT;*.S",
                      .readOnlyChecked = false,
                  },
              .focusOrder = {MainControl::kGroupBox1, MainControl::kButton1,
                             MainControl::kProgressBar1, MainControl::kCheckBox1,
                             MainControl::kButton2},
          },
      .parameterFileName = "tavo3672.par",
      .parameterFileMessage = "データファイルがありません",
      .parameterDefaults = "113",
      .link =
          {
              .startupBitRate = 0,
              .bootEntryBitRate = 19200,
              .monitorBitRate = 38400,
              .openFailureWaitTicks = 20,
              .setQueueSizes = true,
              .openFailureAlwaysFatal = true,
              .resetPulseRtsClear = {line::ClearRts, line::BeepIfSound, line::ClearDtr,
                                     line::Wait(2), line::SetDtr, line::ClearRts},
              .resetPulseRtsSet = {line::BeepIfSound, line::SetRts, line::ClearDtr,
                                   line::HoldUntilNextTick, line::SetRts, line::SetDtr,
                                   line::ClearWriteInProgress},
              .endOfWriteReset = {line::SetRts, line::ClearDtr, line::Wait(2), line::SetDtr,
                                  line::SetRts},
          },
      .srec =
          {
              .decodesS2 = false,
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
              .afterOpening = {line::ClearRts, line::BeepIfSound, line::ClearDtr, line::Wait(2),
                               line::SetDtr, line::ClearRts},
              .maxMatchTries = 10,
              .matchTryLimitTicks = 1,
              .purgeBeforeEachMatchByte = false,
              .entryPulseBeforeOpening = false,
              .entryPulseAtRestart = false,
              .entryPulseDuringMatching = false,
              .handshakeLimitTicks = 10,
              .restartOnMissingHandshake = false,
              .maxHandshakeRestarts = 0,
              .connectionLimitTicks = 0,
              .transfer = KernelTransfer::kBootProgramBytes,
              .kernelFileName = "wk3672.s",
              .echoLimitTicks = 10,
              .eraseLimitTicks = 300,
              .lastEchoEndsEraseWait = true,
              .kernelTextProgressMaximum = 0,
              .eraseProgressMaximum = 0,
              .programBitRate = 38400,
              .programRateSetByKernelTransfer = false,
              .exitReopenBitRate = 0,
              .exit = KernelExit::kResetAfterKernelThenClear,
              .sizeFrameLimitTicks = 10,
              .blockReplyLimitTicks = 100,
              .beepOnFailureAndCancel = false,
              .imageTailTag = "TAV070215",
              .matchingMessage = "ビットレート合わせ",
              .matchedMessage = "応答ありました1",
              .noMatchMessage = "ＣＰＵボードから応答がありません",
              .handshakeMessage = "ビットレート調整終了",
              .handshakeOkMessage = "応答ありました２",
              .missingHandshakeMessage = "ERR 0x55 応答ありません",
              .connectionCheckMessage = "CPU接続確認",
              .connectionOkMessage = "応答ありました",
              .noConnectionMessage = "CPUの応答ありません",
              .kernelMissingMessage = "転送ファイルがありません",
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
              .rect = {531, 161, 439, 329},
              .font = {.face = kPGothic, .pixelHeight = 16, .colour = kBlack},
              .memo =
                  {
                      .rect = {176, 16, 241, 241},
                      .readOnly = true,
                      .font = {.face = kPGothic, .pixelHeight = 16, .colour = kBlack},
                      .verticalScrollBar = true,
                      .initialEmptyLines = 1,
                  },
              .keyGridOrigin = {16, 16},
              .digitBlockTop = 144,
              .keyFont = {.face = kPGothic, .pixelHeight = 16, .colour = kBlack},
              .smallLetterBox = {.rect = {72, 120, 89, 17}, .caption = "small letter"},
              .clearButton = {.rect = {248, 264, 73, 25}, .caption = "MON.CLR"},
              .noticeLabel = {.rect = {8, 280, 0, 0},
                              .text = NoticeText(kVersion),
                              .font = {.face = kPGothic, .pixelHeight = 16, .colour = kBlue}},
              .receiveDisplay = ReceiveDisplay::kLinePerTick,
              .viewReopensEveryTime = true,
              .resetButtons =
                  {
                      {
                          .name = "Button42",
                          .button =
                              {.rect = {328, 264, 89, 25},
                               .caption = "CPU_RESET",
                               .font = {.face = kPGothic, .pixelHeight = 16, .colour = kBlack}},
                          .refusedDuringWrite = true,
                          .press = {line::BeepIfSound, line::SetRts, line::ClearDtr,
                                    line::HoldUntilNextTick, line::SetRts, line::SetDtr,
                                    line::ClearWriteInProgress},
                      },
                  },
              .functionKeys =
                  FunctionKeyProfile{
                      .titleLabel = {.rect = {216, 0, 0, 0}, .text = "SIO MONITOR"},
                      .statusLabel = {.rect = {16, 256, 145, 17},
                                      .text = "",
                                      .font = {.face = kPGothic, .pixelHeight = 12, .colour = kRed},
                                      .background = kWhite},
                      .keys =
                          {
                              {
                                  {
                                      .name = "Button43",
                                      .button = {.rect = {16, 224, 25, 25}, .caption = "F1"},
                                      .sendingMessage = "Ｆ1データ出力",
                                      .undefinedMessage = "Ｆ1データがありません",
                                  },
                                  {
                                      .name = "Button44",
                                      .button = {.rect = {40, 224, 25, 25}, .caption = "F2"},
                                      .sendingMessage = "Ｆ２データ出力",
                                      .undefinedMessage = "Ｆ２データがありません",
                                  },
                                  {
                                      .name = "Button45",
                                      .button = {.rect = {64, 224, 25, 25}, .caption = "F3"},
                                      .sendingMessage = "Ｆ３データ出力",
                                      .undefinedMessage = "Ｆ３データがありません",
                                  },
                                  {
                                      .name = "Button46",
                                      .button = {.rect = {88, 224, 25, 25}, .caption = "F4"},
                                      .sendingMessage = "Ｆ４データ出力",
                                      .undefinedMessage = "Ｆ４データがありません",
                                  },
                                  {
                                      .name = "Button47",
                                      .button = {.rect = {112, 224, 25, 25}, .caption = "F5"},
                                      .sendingMessage = "Ｆ５データ出力",
                                      .undefinedMessage = "Ｆ５データがありません",
                                  },
                                  {
                                      .name = "Button48",
                                      .button = {.rect = {136, 224, 25, 25}, .caption = "F6"},
                                      .sendingMessage = "Ｆ６データ出力",
                                      .undefinedMessage = "Ｆ６データがありません",
                                  },
                              }},
                      .setButtonName = "Button49",
                      .setButton = {.rect = {184, 264, 57, 25}, .caption = "F. SET"},
                      .fileFilter = "Fキーファイル(*.FKY)|*.FKY",
                      .loadedMessage = "Ｆキーファイル読み込みました",
                      .loadFailedMessage = "Ｆキーファイル読み込み失敗",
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
