// What every board's profile starts from: the look of the windows, the
// parameter file, the line sequences and the file reading of the H8
// write-kernel boards, which the other bases change where they differ.
#include "shell/profiles/family_bases.h"

namespace tavo::profiles {

WriterProfile SharedBase(const BoardFacts& board) {
  const std::string program = "tavo" + std::string(board.number);
  return {
      .deliverable = program,
      .chip = board.chip,
      .boardClockHz = board.boardClockHz,
      .flashSize = board.flashSize,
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
                   .text = "",
                   .font = {.face = kGothic, .pixelHeight = 16, .bold = true, .colour = kBlue},
                   .background = kSilver},
              .notice = {.rect = {14, 194, 240, 12},
                         .text = NoticeText(board.version),
                         .font = {.face = kGothic, .pixelHeight = 12, .colour = kRed}},
              .versionText = board.version,
              .statusLine = {.rect = {14, 22, 144, 12},
                             .text = kStatusLineBlank,
                             .font = {.face = kPGothic, .pixelHeight = 12, .colour = kRed},
                             .background = kWhite},
              .progressScale = {.rect = {8, 72, 258, 12},
                                .text = kProgressScale,
                                .font = {.face = kGothic, .pixelHeight = 12, .colour = kRed}},
              .clockLabel = {.rect = {160, 176, 90, 12},
                             .text = "",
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
      .parameterFileName = program + ".par",
      .parameterFileMessage = "データファイルがありません",
      .parameterDefaults = "113",
      .link =
          {
              .startupBitRate = 38400,
              .bootEntryBitRate = kKernelBootEntryBitRate,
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
                              .text = NoticeText(board.version),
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
