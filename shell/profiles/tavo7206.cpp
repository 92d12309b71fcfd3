// tavo7206, for the SH7206 board at 200 MHz: a write kernel through the board's resident loader,
// which starts with RTS set at reset and takes the kernel as text.
#include "shell/profiles/profile_parts.h"

namespace tavo::profiles {

namespace {
// Configures a session that checks for an answering loader, hands it the kernel, programs external
// flash at a higher rate and then reopens the port at the monitor's rate. The level of RTS at
// reset decides what the board starts, and the link lists, the opening steps and the two monitor
// buttons all rely on that one rule. Bit-rate matching plays no part, so its limits are zero. The
// result is a self-contained value that the caller receives by copy or move, with no setup needed
// before the call.
constexpr const char* kVersion = "Ver1.3 2007.2";
}  // namespace

// RTS picks the program that runs after a reset. With RTS set while DTR is cleared and then set,
// the loader starts: afterOpening, resetPulseRtsSet and LOADER_RESET all use those steps. With RTS
// clear, the same pulse starts the user's program: resetPulseRtsClear, endOfWriteReset and
// USER_RESET. Swapping the level in endOfWriteReset would bring the board back in the loader after
// a successful write. RTS is given again after SetDtr so that the line stays at the chosen level.
// None of these lists clears the write-in-progress flag.
WriterProfile Tavo7206() {
  return {
      .deliverable = "tavo7206",
      .chip = "SH7206",
      .boardClockHz = 200'000'000,
      .flashSize = 2097152,  // the board's external flash: the image buffer's size
      .family = ProtocolFamily::kKernelDownload,
      .window =
          {
              .caption = "M.Z.K",
              .rect = {461, 365, 289, 277},
              .background = kSilver,
              .font = {.face = kPGothic, .pixelHeight = 12, .colour = kWindowText},
              .scalesWithPixelDensity = false,
              .chipTitle =
                  {.rect = {19, 0, 180, 16},
                   .text = "SH7206 FLASH WRITER ",
                   .font = {.face = kGothic, .pixelHeight = 16, .bold = true, .colour = kGreen},
                   .background = kSilver},
              .notice = {.rect = {14, 226, 240, 12},
                         .text = NoticeText(kVersion),
                         .font = {.face = kGothic, .pixelHeight = 12, .colour = kRed}},
              .versionText = kVersion,
              .statusLine = {.rect = {14, 22, 155, 12},
                             .text = kStatusLineBlank,
                             .font = {.face = kPGothic, .pixelHeight = 12, .colour = kRed},
                             .background = kWhite},
              .progressScale = {.rect = {8, 104, 258, 12},
                                .text = kProgressScale,
                                .font = {.face = kGothic, .pixelHeight = 12, .colour = kRed}},
              .clockLabel = {.rect = {160, 40, 96, 12},
                             .text = "CLOCK 200MHz専用",
                             .font = {.face = kGothic, .pixelHeight = 12, .colour = kRed}},
              .progressBar =
                  {
                      .rect = {16, 120, 241, 17},
                      .minimum = 0,
                      .maximum = 200,
                      .position = 0,
                  },
              .portGroup =
                  {
                      .rect = {16, 147, 137, 70},
                      .caption = "SIO SEL",
                      .radios = ComRadios({{{13, 13, 58, 20},
                                            {13, 32, 52, 14},
                                            {13, 48, 60, 14},
                                            {72, 13, 57, 17},
                                            {72, 32, 49, 14},
                                            {72, 48, 57, 14}}}),
                  },
              .writeButton = {.rect = {16, 38, 73, 27}, .caption = "ROM_WRITE"},
              .loadButton = ButtonSpec{.rect = {16, 72, 75, 25}, .caption = "RAM_WRITE"},
              .soundBox = {.rect = {176, 160, 65, 17}, .caption = "SOUND", .checked = true},
              .viewButton = {.rect = {176, 184, 75, 25}, .caption = "VIEW"},
              .openDialog =
                  {
                      .filter = "MOT,Sファイル(*.MOT, *.S)|*.MOT;*.S;*.MOT3;*.MOT2",
                      .readOnlyChecked = false,
                  },
              .focusOrder = {MainControl::kGroupBox1, MainControl::kButton1,
                             MainControl::kProgressBar1, MainControl::kCheckBox1,
                             MainControl::kButton2, MainControl::kButton3},
          },
      .parameterFileName = "tavo7206.par",
      .parameterFileMessage = "データファイルがありません",
      .parameterDefaults = "113",
      .link =
          {
              .startupBitRate = 38400,
              .bootEntryBitRate = 38400,
              .monitorBitRate = 38400,
              .openFailureWaitTicks = 30,
              .setQueueSizes = true,
              .openFailureAlwaysFatal = false,
              .resetPulseRtsClear = {line::ClearDtr, line::ClearRts, line::Wait(2), line::SetDtr,
                                     line::ClearRts},
              .resetPulseRtsSet = {line::ClearDtr, line::SetRts, line::Wait(2), line::SetDtr,
                                   line::SetRts},
              .endOfWriteReset = {line::ClearDtr, line::ClearRts, line::Wait(2), line::SetDtr,
                                  line::ClearRts},
          },
      .srec =
          {
              .decodesS2 = true,
              .imageCapacity = 2097152,
              .foldS3Addresses = true,
              .endMessageS7 = "S3ファイル解析完了",
              .endMessageS8 = "S2ファイル解析完了2006.10.7",
              .endMessageS9 = "S1ファイル解析完了",
              .usesKernelImage = false,
              .passThroughStopsAtS7 = false,
          },
      .kernel =
          {
              .entry = KernelEntry::kConnectionCheck,
              .afterOpening = {line::ClearDtr, line::SetRts, line::Wait(2), line::SetDtr,
                               line::SetRts},
              .maxMatchTries = 0,
              .matchTryLimitTicks = 0,
              .purgeBeforeEachMatchByte = false,
              .entryPulseBeforeOpening = false,
              .entryPulseAtRestart = false,
              .entryPulseDuringMatching = false,
              .handshakeLimitTicks = 0,
              .restartOnMissingHandshake = false,
              .maxHandshakeRestarts = 0,
              .connectionLimitTicks = 10,
              .transfer = KernelTransfer::kLoaderText,
              .kernelFileName = "wk7206.s",
              .echoLimitTicks = 0,
              .eraseLimitTicks = 200,
              .lastEchoEndsEraseWait = false,
              .kernelTextProgressMaximum = 1000,
              .eraseProgressMaximum = 80,
              .programBitRate = 115200,
              .programRateSetByKernelTransfer = true,
              .exitReopenBitRate = 38400,
              .exit = KernelExit::kReopenClearReset,
              .sizeFrameLimitTicks = 10,
              .blockReplyLimitTicks = 30,
              .beepOnFailureAndCancel = true,
              .imageTailTag = "TAV070220",
              .matchingMessage = "ビットレート合わせ",
              .matchedMessage = "応答ありました1",
              .noMatchMessage = "ＣＰＵボードから応答がありません",
              .handshakeMessage = "ビットレート調整終了",
              .handshakeOkMessage = "応答ありました２",
              .missingHandshakeMessage = "ERR 0x55 応答ありません",
              .connectionCheckMessage = "CPU接続確認",
              .connectionOkMessage = "応答ありました",
              .noConnectionMessage = "CPUの応答ありません",
              .kernelMissingMessage = "wk7206xファイルがありません",
              .kernelTooLargeMessage = "Kernel file too large (limit 65535 bytes)",
              .transferMessage = "ファイル転送－＞ＣＰＵボード",
              .echoTimeoutMessage = "",
              .erasingMessage = "FROM消去中",
              .eraseTimeoutMessage = "ファイルトランスエラー",
              .kernelAcceptedMessage = "書き込みファイル選択",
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
              .rect = {762, 364, 465, 314},
              .font = {.face = kPGothic, .pixelHeight = 12, .colour = kWindowText},
              .memo =
                  {
                      .rect = {168, 16, 273, 225},
                      .readOnly = false,
                      .font = {.face = kPGothic, .pixelHeight = 16, .colour = kBlack},
                      .verticalScrollBar = true,
                      .initialEmptyLines = 1,
                  },
              .keyGridOrigin = {16, 16},
              .digitBlockTop = 152,
              .keyFont = {.face = kPGothic, .pixelHeight = 16, .colour = kBlack},
              .smallLetterBox = {.rect = {80, 120, 81, 17}, .caption = "small letter"},
              .clearButton = {.rect = {176, 248, 65, 25}, .caption = "MON.CLR"},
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
                              {.rect = {256, 248, 97, 25},
                               .caption = "LOADER_RESET",
                               .font = {.face = kPGothic, .pixelHeight = 13, .colour = kBlack}},
                          .refusedDuringWrite = true,
                          .press = {line::BeepAlways, line::ClearDtr, line::SetRts, line::Wait(2),
                                    line::SetDtr, line::SetRts},
                      },
                      {
                          .name = "Button44",
                          .button = {.rect = {368, 248, 73, 25}, .caption = "USER_RESET"},
                          .refusedDuringWrite = true,
                          .press = {line::BeepAlways, line::ClearDtr, line::ClearRts, line::Wait(2),
                                    line::SetDtr, line::ClearRts},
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
