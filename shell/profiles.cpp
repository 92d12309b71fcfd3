// The eight deliverables. Every value that differs between them lives here
// and nowhere else.
#include <array>
#include <string>
#include <utility>

#include "shell/writer_profile.h"

namespace tavo {

namespace {

// Builds the eight writer profiles as plain values and finds one by name. Each Tavo function
// starts from Writer, which sets what all share, then fills the window, link, S-record, monitor
// and kernel or boot parts through builders that layer on one another, such as Kernel, H8Kernel
// and H83052FamilyKernel. A builder returns a whole part, so it has to be assigned before that
// part's single members are changed, or the changes are lost. The same order holds where a kernel
// sequence is copied from the link. AllProfiles keeps the finished values in one static array, and
// FindProfile hands out pointers into it.
constexpr Colour kWhite{0xFFFFFF};
constexpr Colour kSilver{0xC0C0C0};
constexpr Colour kBlack{0x000000};
constexpr Colour kGreen{0x008000};
constexpr Colour kMaroon{0x800000};
constexpr Colour kTeal{0x008080};
constexpr Colour kBlue{0x0000FF};
constexpr Colour kNavy{0x000080};
constexpr Colour kRed{0xFF0000};
// The number is 0, as in kBlack; only the flag beside it tells the two apart, so they are not
// interchangeable.
constexpr Colour kWindowText{0, true};

// The letters in both face names are full-width characters. Retyped in ASCII they would be
// different strings and name a different face.
constexpr const char* kPGothic = "ＭＳ Ｐゴシック";
constexpr const char* kGothic = "ＭＳ ゴシック";

constexpr const char* kMakersNotice = "tavo writers";
constexpr const char* kDeliverablePrefix = "tavo";

constexpr uint32_t kRate19200 = 19200;
constexpr uint32_t kRate38400 = 38400;
constexpr uint32_t kRate115200 = 115200;

// The parameters are not in the order of FontSpec's members: bold comes last here so that it can
// default to false, and is put back before the colour in the result.
FontSpec Font(const char* face, int pixelHeight, Colour colour, bool bold = false) {
  return {face, pixelHeight, bold, colour};
}

// A control in its parent window's font.
ButtonSpec Button(Rect rect, std::string caption) { return {rect, std::move(caption), {}, false}; }

// ---- Modem-line sequences --------------------------------------------------

LineSequence PulseRtsClear(uint8_t holdTicks) {
  // RTS is already clear for the whole hold, so the closing ClearRts only confirms it after DTR
  // rises. The busy flag is not touched, which lets this pulse run inside a write.
  return {line::ClearDtr, line::ClearRts, line::Wait(holdTicks), line::SetDtr, line::ClearRts};
}

// RTS is set before DTR drops and stays set, so the board sees it through the whole 2-tick hold.
// The last step clears the busy flag, so this sequence belongs after a write's work and not at its
// start.
LineSequence PulseRtsSet() {
  return {line::SetRts, line::ClearDtr, line::Wait(2), line::SetDtr, line::ClearWriteInProgress};
}

// The inquiry writers' closing reset: the handler clears the busy flag itself.
LineSequence RunResetRtsSet() {
  // The same line movements as PulseRtsSet without its last step, so the busy flag survives the
  // pulse.
  return {line::SetRts, line::ClearDtr, line::Wait(2), line::SetDtr};
}

// The H8/3672 board starts its boot program with RTS clear at reset; the beep
// belongs to the start of every H8 write.
LineSequence H83672BootReset() {
  // RTS is cleared and the beep given before DTR drops, so neither falls inside the 2-tick hold.
  return {line::ClearRts, line::BeepIfSound, line::ClearDtr,
          line::Wait(2),  line::SetDtr,      line::ClearRts};
}

// The hold ends at the next tick and not after a counted Wait(2), so it is shorter than in the
// other pulses. The busy flag is cleared only after DTR is set again. The beep is part of the
// sequence, so a button that uses it needs no Then around it.
LineSequence H83672CpuReset() {
  return {line::BeepIfSound,         line::SetRts, line::ClearDtr,
          line::HoldUntilNextTick,   line::SetRts, line::SetDtr,
          line::ClearWriteInProgress};
}

// The reset that ends a tavo3672 write: silent, and unlike H83672CpuReset it leaves the busy flag
// as it is. RTS is set on both sides of the hold.
LineSequence H83672RunReset() {
  return {line::SetRts, line::ClearDtr, line::Wait(2), line::SetDtr, line::SetRts};
}

// The SH7206 board starts its loader with RTS set at reset.
LineSequence Sh7206LoaderReset() {
  // DTR drops first here, unlike in PulseRtsSet, but RTS is set before the hold starts and so is
  // set when DTR rises. The busy flag stays as it is.
  return {line::ClearDtr, line::SetRts, line::Wait(2), line::SetDtr, line::SetRts};
}

// Gives a link without its three reset sequences, which the caller has to assign afterwards. A
// startupBitRate of 0 means that RestoreParameters opens no port at start-up. The two closing
// bools are easy to swap: first the queue sizes, then whether a failed opening is always fatal.
LinkProfile Link(uint32_t startupBitRate, uint32_t bootEntryBitRate, uint32_t openFailureWaitTicks,
                 bool setQueueSizes, bool openFailureAlwaysFatal) {
  LinkProfile link;
  link.startupBitRate = startupBitRate;
  link.bootEntryBitRate = bootEntryBitRate;
  // Not a parameter, because all eight use the same monitor rate. PassThroughLoader also opens the
  // port at this rate when none is open.
  link.monitorBitRate = kRate38400;
  link.openFailureWaitTicks = openFailureWaitTicks;
  link.setQueueSizes = setQueueSizes;
  link.openFailureAlwaysFatal = openFailureAlwaysFatal;
  return link;
}

// ---- S-record readers ------------------------------------------------------

SRecordProfile Srec() {
  SRecordProfile srec;
  srec.decodesS2 = true;
  // 983040 bytes are 960 KB, 15 times 65536, which is more than the largest on-chip flash here,
  // the 768 KB of tavo1657. Tavo7206 replaces it for its 2 MB external flash.
  srec.imageCapacity = 983040;
  srec.foldS3Addresses = false;
  // The end record's number and the data record's number run in opposite directions: S7 closes a
  // file of S3 records, S8 one of S2 and S9 one of S1. That is why the message for S7 speaks of
  // S3.
  srec.endMessageS7 = "S3ファイル解析完了";
  srec.endMessageS8 = "S2ファイル解析完了";
  srec.endMessageS9 = "S1ファイル解析完了";
  srec.usesKernelImage = false;
  srec.passThroughStopsAtS7 = false;
  return srec;
}

// ---- Main window -----------------------------------------------------------

struct MainLook {
  // Filled by position in each Tavo function. Many neighbours are plain strings, so a member added
  // or moved here shifts the texts without a compile error unless all eight lists change with it.
  const char* chipTitle;
  Colour titleColour;
  const char* clockLabel;
  const char* clockFace;
  Colour clockColour;
  const char* versionText;
  Colour noticeColour;
  const char* writeCaption;
  const char* loadCaption;  // nullptr: no load button
  const char* filter;
  // Ends up as the file dialog's initial read-only choice. The four inquiry writers set it, the
  // four kernel-download writers do not.
  bool readOnlyChecked;
};

// Also filled by position, and the order is not that of the control numbers: label5 comes before
// label4, and label2 is last. Each Rect is left, top, width, height.
struct MainGeometry {
  Rect window;
  Rect label1;
  Rect label3;
  Rect button1;
  Rect button3;  // unused without a load button
  Rect label5;
  Rect label4;
  Rect progressBar1;
  Rect groupBox1;
  Rect checkBox1;
  Rect button2;
  Rect label2;
};

// COM1 to COM6 in two columns of three.
using RadioRects = std::array<Rect, kComPortCount>;

// The index gives the port: entries 0 to 2 are COM1 to COM3 in the left column, 3 to 5 are COM4 to
// COM6 in the right one. Positions count from the group box's corner. The last button ends at 72 +
// 57 = 129 across and 48 + 14 = 62 down, inside the box's 137 by 70.
const RadioRects kKernelRadios = {{{13, 13, 58, 20},
                                   {13, 32, 52, 14},
                                   {13, 48, 60, 14},
                                   {72, 13, 57, 17},
                                   {72, 32, 49, 14},
                                   {72, 48, 57, 14}}};

// The inquiry windows have a group box 73 high, so the taller buttons still fit: the bottom row
// ends at 48 + 17 = 65.
const RadioRects kInquiryRadios = {{{13, 16, 52, 17},
                                    {13, 32, 52, 17},
                                    {13, 48, 60, 17},
                                    {72, 16, 57, 14},
                                    {72, 32, 57, 17},
                                    {72, 48, 57, 17}}};

// Both the main window and the monitor window take their notice from here, so one version text per
// deliverable keeps the two in step. The text must not be null.
std::string NoticeText(const char* versionText) {
  return std::string(kMakersNotice) + " " + versionText;
}

// Joins the texts and colours of `look` with the places of `at`. Everything is copied, so a
// geometry has to be adjusted before this call; changing it later has no effect on the window.
WindowProfile MainWindow(const MainLook& look, const MainGeometry& at, const RadioRects& radios) {
  WindowProfile w;
  w.caption = "M.Z.K";
  w.rect = at.window;
  w.background = kSilver;
  w.font = Font(kPGothic, 12, kWindowText);
  w.scalesWithPixelDensity = false;

  w.chipTitle = {at.label1, look.chipTitle, Font(kGothic, 16, look.titleColour, true), kSilver};
  w.notice = {at.label2, NoticeText(look.versionText), Font(kGothic, 12, look.noticeColour), {}};
  w.versionText = look.versionText;
  w.statusLine = {at.label3, std::string(36, ' '), Font(kPGothic, 12, kRed), kWhite};
  // The spaces place the marks over the bar. The text has 2 + 18 + 3 + 16 + 4 = 43 characters, and
  // in this fixed-pitch face at 12 pixels each is 6 wide, giving 258, the label's exact width.
  // "50%" then starts at 8 + 20 * 6 = 128 and is centred at 137, the middle of a bar that runs
  // from 16 to 257. Another face or size needs another count of spaces.
  w.progressScale = {at.label4,
                     "0%" + std::string(18, ' ') + "50%" + std::string(16, ' ') + "100%",
                     Font(kGothic, 12, kRed),
                     {}};
  w.clockLabel = {at.label5, look.clockLabel, Font(look.clockFace, 12, look.clockColour), {}};
  w.progressBar = {at.progressBar1, 0, 200, 0};

  w.portGroup.rect = at.groupBox1;
  w.portGroup.caption = "SIO SEL";
  // Only COM1 starts checked. This has to agree with the first digit of parameterDefaults, since
  // RunFormShow writes the defaults to a new file without setting any control.
  for (size_t i = 0; i < kComPortCount; ++i) {
    w.portGroup.radios[i] = {radios[i], "COM" + std::to_string(i + 1), Font(kPGothic, 12, kBlack),
                             i == 0};
  }

  w.writeButton = Button(at.button1, look.writeCaption);
  if (look.loadCaption != nullptr) w.loadButton = Button(at.button3, look.loadCaption);
  w.soundBox = Button(at.checkBox1, "SOUND");
  // Button leaves a control unchecked, so the box is checked here. It matches the second digit of
  // parameterDefaults, '1', for the same reason as COM1 above.
  w.soundBox.checked = true;
  w.viewButton = Button(at.button2, "VIEW");
  w.openDialog = {look.filter, look.readOnlyChecked};

  w.focusOrder = {MainControl::kGroupBox1, MainControl::kButton1, MainControl::kProgressBar1,
                  MainControl::kCheckBox1, MainControl::kButton2};
  // Added only when the button exists, so that the focus order never names a control the window
  // lacks. It comes last, although the button stands beside the write button.
  if (w.loadButton) w.focusOrder.push_back(MainControl::kButton3);
  return w;
}

// ---- Monitor window --------------------------------------------------------

struct MonitorGeometry {
  // Filled by position like MainGeometry. The notice is a Point because its size is left open;
  // Monitor gives it a width and height of 0.
  Rect window;
  FontSpec font;
  Rect memo;
  // True for the three H8 kernel-download writers, false for tavo7206 and the inquiry writers.
  bool memoReadOnly;
  Point keyGridOrigin;
  int digitBlockTop;
  Rect smallLetterBox;
  Rect clearButton;
  Point notice;
  Colour noticeColour;
};

// Sets what the monitor windows share. The reset buttons are left to the caller, and so are the
// function keys, which only tavo3672 has. The two settings before the return are defaults that a
// caller may replace afterwards.
MonitorProfile Monitor(const MonitorGeometry& at, const char* versionText) {
  MonitorProfile m;
  m.caption = "SIO MONITOR & KEYBOARD";
  m.rect = at.window;
  m.font = at.font;
  m.memo = {at.memo, at.memoReadOnly, Font(kPGothic, 16, kBlack), true, 1};
  m.keyGridOrigin = at.keyGridOrigin;
  m.digitBlockTop = at.digitBlockTop;
  m.keyFont = Font(kPGothic, 16, kBlack);
  m.smallLetterBox = Button(at.smallLetterBox, "small letter");
  m.clearButton = Button(at.clearButton, "MON.CLR");
  // The face and height come from the window's font, so only the colour differs; a window font of
  // 16 pixels gives a notice of 16 pixels too. Bold is not carried over.
  m.noticeLabel = {{at.notice.left, at.notice.top, 0, 0},
                   NoticeText(versionText),
                   Font(at.font.face.c_str(), at.font.pixelHeight, at.noticeColour),
                   {}};
  m.receiveDisplay = ReceiveDisplay::kLinePerTick;
  m.viewReopensEveryTime = false;
  return m;
}

// Puts one step in front of a copy of `rest`, which itself stays unchanged. Then(line::BeepAlways,
// PulseRtsSet()) gives 1 + 5 = 6 steps, with the beep before any line moves. This lets a button
// beep while the link's own sequence stays silent.
LineSequence Then(LineStep first, const LineSequence& rest) {
  LineSequence press{first};
  press.insert(press.end(), rest.begin(), rest.end());
  return press;
}

// The caption and font are fixed here; tavo7206 spells its buttons out because it has two with
// other captions. `press` is taken by value so that a temporary sequence can be moved into the
// result.
ResetButtonSpec CpuReset(const char* name, Rect rect, bool refusedDuringWrite, LineSequence press) {
  return {name,
          {rect, "CPU_RESET", Font(kPGothic, 16, kBlack), false},
          refusedDuringWrite,
          std::move(press)};
}

FunctionKeyProfile H83672FunctionKeys() {
  // Sized by kFKeyCount, with six texts in each list. A larger count would leave null pointers at
  // the end of both lists, so they have to grow together.
  static constexpr std::array<const char*, kFKeyCount> kSending = {
      "Ｆ1データ出力",  "Ｆ２データ出力", "Ｆ３データ出力",
      "Ｆ４データ出力", "Ｆ５データ出力", "Ｆ６データ出力"};
  static constexpr std::array<const char*, kFKeyCount> kUndefined = {
      "Ｆ1データがありません",  "Ｆ２データがありません", "Ｆ３データがありません",
      "Ｆ４データがありません", "Ｆ５データがありません", "Ｆ６データがありません"};
  constexpr int kFirstKeyLeft = 16;
  constexpr int kKeyTop = 224;
  // The six keys take the names Button43 to Button48. Button49 is the F. SET button and Button42
  // the reset button, so the range cannot move without a clash.
  constexpr int kFirstKeyButton = 43;

  FunctionKeyProfile f;
  f.titleLabel = {{216, 0, 0, 0}, "SIO MONITOR", {}, {}};
  f.statusLabel = {{16, 256, 145, 17}, "", Font(kPGothic, 12, kRed), kWhite};
  // The name, place, caption and both messages all come from the same index. For i = 2 that is
  // Button45 at 16 + 2 * kKeyPitch, captioned "F3", with the third text of each list.
  for (size_t i = 0; i < kFKeyCount; ++i) {
    const int offset = static_cast<int>(i);
    f.keys[i] = {"Button" + std::to_string(kFirstKeyButton + offset),
                 Button({kFirstKeyLeft + offset * kKeyPitch, kKeyTop, kKeySize, kKeySize},
                        "F" + std::to_string(i + 1)),
                 kSending[i], kUndefined[i]};
  }
  f.setButtonName = "Button49";
  f.setButton = Button({184, 264, 57, 25}, "F. SET");
  f.fileFilter = "Fキーファイル(*.FKY)|*.FKY";
  f.loadedMessage = "Ｆキーファイル読み込みました";
  f.loadFailedMessage = "Ｆキーファイル読み込み失敗";
  return f;
}

// The large font goes to tavo3672, the blue one to the inquiry writers and the plain one to the
// other three. The choice also sets the face and height of the monitor's notice.
FontSpec MonitorFontLarge() { return Font(kPGothic, 16, kBlack); }
FontSpec MonitorFontBlue() { return Font(kPGothic, 12, kBlue); }
FontSpec MonitorFontPlain() { return Font(kPGothic, 12, kWindowText); }

// ---- Kernel-download writing -----------------------------------------------

KernelWriteProfile Kernel() {
  // Holds the texts and the one limit that both kinds of kernel transfer share. The entry and
  // transfer kinds are not chosen here, so each user has to set them, as H8Kernel and Tavo7206 do.
  KernelWriteProfile k;
  k.sizeFrameLimitTicks = 10;

  k.matchingMessage = "ビットレート合わせ";
  k.matchedMessage = "応答ありました1";
  k.noMatchMessage = "ＣＰＵボードから応答がありません";
  k.handshakeMessage = "ビットレート調整終了";
  k.handshakeOkMessage = "応答ありました２";
  k.missingHandshakeMessage = "ERR 0x55 応答ありません";
  k.connectionCheckMessage = "CPU接続確認";
  k.connectionOkMessage = "応答ありました";
  k.noConnectionMessage = "CPUの応答ありません";

  // 65535 is the largest 16-bit number. It is only wording here: changing the text does not change
  // a limit.
  k.kernelTooLargeMessage = "Kernel file too large (limit 65535 bytes)";
  k.transferMessage = "ファイル転送－＞ＣＰＵボード";
  k.erasingMessage = "FROM消去中";

  k.loadingMessage = "ファイル転送中です";
  k.sizeOkMessage = "File Size SUM CK OK";
  k.sizeNgMessage = "File Size SUM CK NG";
  k.blockTimeoutMessage = "TIME OUT Err1";
  k.blockOkMessage = "TRANS and WRITE OK";
  k.blockErrorMessage = "TRANS or WRITE ERR";
  k.doneMessage = "書き込み正常終了";
  return k;
}

// The H8 boot programs: matching, handshake, decoded kernel bytes echoed one by one.
KernelWriteProfile H8Kernel() {
  KernelWriteProfile k = Kernel();
  k.entry = KernelEntry::kBitRateMatching;
  // One tick for each matching byte, so the number of tries decides how long matching lasts: about
  // 10 ticks with tavo3672's 10 tries, about 40 with the 40 of the H8/3052 family.
  k.matchTryLimitTicks = 1;
  k.handshakeLimitTicks = 10;
  k.transfer = KernelTransfer::kBootProgramBytes;
  k.echoLimitTicks = 10;
  k.echoTimeoutMessage = "Err 2:Trans File Trans";
  k.eraseLimitTicks = 300;
  // The same text as for a missing echo, so the status line alone does not tell which of the two
  // steps timed out.
  k.eraseTimeoutMessage = "Err 2:Trans File Trans";
  k.kernelAcceptedMessage = "FROM Write File Select";
  k.programRateSetByKernelTransfer = false;
  k.blockReplyLimitTicks = 100;
  k.beepOnFailureAndCancel = false;
  return k;
}

// The H8/3052 and H8/3048ONE boards: the entry pulse is repeated while matching.
KernelWriteProfile H83052FamilyKernel() {
  // Changes H8Kernel for two boards. Whether the pulse is repeated at a restart, the kernel's file
  // name, its missing-file message and the tail tag differ between the two and are left to the
  // caller.
  KernelWriteProfile k = H8Kernel();
  // No DTR pulse here, because entryPulseBeforeOpening already asks for one. Tavo3672 does it the
  // other way round: no pulse before opening and a full one after it.
  k.afterOpening = {line::ClearRts, line::BeepIfSound};
  k.maxMatchTries = 40;
  k.purgeBeforeEachMatchByte = true;
  k.entryPulseBeforeOpening = true;
  k.entryPulseDuringMatching = true;
  k.restartOnMissingHandshake = true;
  k.maxHandshakeRestarts = 10;
  k.lastEchoEndsEraseWait = false;
  k.programBitRate = kRate115200;
  // The blocks go out at 115200, and the port is reopened at 38400, the same rate as Link's
  // monitorBitRate.
  k.exitReopenBitRate = kRate38400;
  k.exit = KernelExit::kReopenClearReset;
  return k;
}

// ---- Inquiry-protocol writing ----------------------------------------------

BootProtoProfile Boot() {
  // Holds what the inquiry boards share. The wait after a matching byte, the clock values, the
  // block size, the expected check byte and the wrong-device message are not set here, so a new
  // board has to supply them.
  BootProtoProfile b;
  b.matchTries = 10;
  b.handshakeLimitTicks = 10;
  b.stepLimitTicks = 10;
  b.clockInquiryMinCount = 2;
  b.inquiry23MinCount = 11;
  b.newBitRate = kRate38400;
  b.eraseLimitTicks = 300;
  b.replyLimitTicks = 10;
  b.imageTailTag = "TAV090201";

  b.matchingMessage = "ビットレート合わせ";
  b.matchedMessage = "応答ありました1";
  b.noMatchMessage = "ＣＰＵボード応答ありません";
  b.handshakeMessage = "ビットレート調整終了";
  b.handshakeOkMessage = "応答ありました２";
  b.noHandshakeMessage = "ＣＰＵ応答ありません";

  // Each pair is the text for a good answer followed by the text for a missing or wrong one. The
  // numbers in the texts follow the order of the steps.
  b.deviceInquiry = {"応答ありました３", "ERR1 応答ありません"};
  b.deviceSelection = {"応答ありました4", "ERR 応答ありません4"};
  b.clockInquiry = {"応答ありました5", "ERR 応答ありません5"};
  b.clockSelection = {"応答ありました6", "クロックモードＥＲＲ６"};
  b.inquiry22 = {"応答ありました7", "ERR 応答ありません7"};
  b.inquiry23 = {"応答ありました8", "ERR 応答ありません8"};
  b.newBitRateSelection = {"応答ありました9", "新ビットレートERR9"};
  b.bitRateConfirmation = {"応答ありました10", "新ビットレートERR10"};
  b.eraseStartMessage = "内部ＲＯＭ消去中";
  b.erase = {"内部ＲＯＭ消去しました", "消去ERR11"};
  b.programSelection = {"ブートマット選択", "書き込み選択ERR12"};

  b.fileSelectMessage = "書き込みファイル選択";
  b.loadingMessage = "ファイル転送中です";
  b.transferMessage = "ファイル転送－＞ＣＰＵボード";
  b.frameOkMessage = "レスポンスＯＫ";
  b.frameErrorMessage = "レスポンスERR";
  b.frameTimeoutMessage = "TIME OUT Err1";
  b.endTimeoutMessage = "TIME OUT Err3";
  b.doneMessage = "書き込み正常終了";
  b.endErrorMessage = "書き込みERR";
  return b;
}

// Keeps three lengths in agreement: a frame is the header, one block and the check, and the tail
// is as long as a block. Setting blockSize alone would leave frames of the old length.
void SetBlocks(BootProtoProfile& b, uint32_t blockSize) {
  b.blockSize = blockSize;
  b.frameLength = boot::kProgramHeaderLength + blockSize + boot::kCheckLength;
  b.tailLength = blockSize;
}

// The H8SX/1622 and H8SX/1653 boards: 12.5 MHz crystal, same boot program.
BootProtoProfile H8sx50MhzBoot() {
  BootProtoProfile b = Boot();
  b.matchByteWaitTicks = 2;
  b.deviceInquiryMinCount = 16;
  // Mode 0 is a real choice, not an absent one: the member is optional, and tavo1657 empties it
  // with reset().
  b.fixedClockMode = 0x00;
  b.inquiry22MinCount = 9;
  // 0x04E2 is 1250, the 12.5 MHz crystal in hundredths of a MHz. Times the first multiplier, 4, it
  // gives 50 MHz, the boardClockHz of both deliverables, so the field, the multipliers and the
  // clock have to change together.
  b.frequencyField = 0x04E2;
  b.multipliers = {0x04, 0x02};
  // Goes with the next line: the boards that need no acknowledgement get a pause of 2 ticks, while
  // tavo1657 needs the acknowledgement and has no pause.
  b.pauseAfterNewBitRateTicks = 2;
  b.newBitRateNeedsAck = false;
  SetBlocks(b, 128);
  b.showFileSelectBeforeDialog = true;
  return b;
}

// ---- Shared by all -----------------------------------------------------------

WriterProfile Writer(const char* deliverable, const char* chip, uint32_t boardClockHz,
                     ProtocolFamily family, const char* parameterFileName) {
  // Sets only the shared values and the identity. The window, link, monitor and the kernel or boot
  // part are still to be filled, and `family` has to agree with which of those two the caller
  // fills.
  WriterProfile p;
  p.deliverable = deliverable;
  p.chip = chip;
  p.boardClockHz = boardClockHz;
  p.family = family;
  p.parameterFileName = parameterFileName;
  // Shown on the status line by ShowSaveFailure when the parameter file cannot be written or
  // created.
  p.parameterFileMessage = "データファイルがありません";
  // One character per byte of the parameter file: COM1, sound on, and '3' as the spare digit.
  // RunFormShow reads positions 0 to 2 with at(), so a shorter text would throw when a new file is
  // made.
  p.parameterDefaults = "113";
  p.srec = Srec();
  p.passThrough = {"ファイル転送中です", "ファイル転送終了しました"};
  return p;
}

// ---- The eight -------------------------------------------------------------

WriterProfile Tavo3672() {
  // The most individual of the eight: it has its own reset sequences and function keys, no load
  // button and no opening at start-up.
  WriterProfile p =
      Writer("tavo3672", "H8/3672", 16'000'000, ProtocolFamily::kKernelDownload, "tavo3672.par");
  p.flashSize = 32 * 1024;  // H8/3672 hardware manual: 32 KB on-chip flash
  const MainLook look{"H8-3672 FLASH ROM WRITER ",
                      kWhite,
                      "CLOCK=16MHz専用",
                      kGothic,
                      kBlue,
                      "Ver1.4 2007.2",
                      kRed,
                      "FWRITE",
                      nullptr,
                      "MOT,Sファイル(*.MOT, *.S)|*.MOT;*.S",
                      false};
  // The empty fifth entry is the load button's place, unused because the look gives no load
  // caption.
  const MainGeometry at{{234, 162, 287, 246},
                        {11, 0, 225, 16},
                        {14, 22, 144, 12},
                        {13, 38, 58, 27},
                        {},
                        {160, 176, 90, 12},
                        {8, 72, 258, 12},
                        {16, 88, 241, 17},
                        {16, 115, 137, 70},
                        {168, 120, 65, 17},
                        {168, 144, 75, 25},
                        {14, 194, 240, 12}};
  p.window = MainWindow(look, at, kKernelRadios);

  // The rate of 0 turns off the opening at start-up. This is the only deliverable for which a
  // failed opening is always fatal.
  p.link = Link(0, kRate19200, 20, true, true);
  p.link.resetPulseRtsClear = H83672BootReset();
  p.link.resetPulseRtsSet = H83672CpuReset();
  p.link.endOfWriteReset = H83672RunReset();

  p.srec.decodesS2 = false;
  p.srec.usesKernelImage = true;

  // `k` refers to the kernel part inside `p`, so the lines below change the profile itself and
  // nothing has to be copied back.
  KernelWriteProfile& k = p.kernel = H8Kernel();
  // A copy, so the link's sequence has to be assigned first; placed above that assignment, this
  // line would copy an empty one.
  k.afterOpening = p.link.resetPulseRtsClear;
  k.maxMatchTries = 10;
  k.purgeBeforeEachMatchByte = false;
  k.entryPulseBeforeOpening = false;
  k.entryPulseAtRestart = false;
  k.entryPulseDuringMatching = false;
  k.restartOnMissingHandshake = false;
  k.maxHandshakeRestarts = 0;
  // Looked for in the program's own directory, the same place as the parameter file.
  k.kernelFileName = "wk3672.s";
  k.kernelMissingMessage = "転送ファイルがありません";
  k.lastEchoEndsEraseWait = true;
  k.programBitRate = kRate38400;
  // No rate to reopen at, since this exit resets the board instead of reopening the port.
  k.exitReopenBitRate = 0;
  k.exit = KernelExit::kResetAfterKernelThenClear;
  k.imageTailTag = "TAV070215";

  p.monitor = Monitor({{531, 161, 439, 329},
                       MonitorFontLarge(),
                       {176, 16, 241, 241},
                       true,
                       {16, 16},
                       144,
                       {72, 120, 89, 17},
                       {248, 264, 73, 25},
                       {8, 280},
                       kBlue},
                      look.versionText);
  // Replaces Monitor's default, so it has to follow that call. No other deliverable sets it.
  p.monitor.viewReopensEveryTime = true;
  // Its reset form carries the button's beep.
  p.monitor.resetButtons = {
      CpuReset("Button42", {328, 264, 89, 25}, true, p.link.resetPulseRtsSet)};
  p.monitor.functionKeys = H83672FunctionKeys();
  return p;
}

// Uses the H8/3052 family's kernel settings with a load button. The port is opened at start-up at
// 38400, while the write enters the boot program at 19200.
WriterProfile Tavo3052() {
  WriterProfile p =
      Writer("tavo3052", "H8/3052", 25'000'000, ProtocolFamily::kKernelDownload, "tavo3052.par");
  p.flashSize = 512 * 1024;  // H8/3052 hardware manual: 512 KB on-chip flash
  const MainLook look{"H8-3052 FLASH ROM WRITER ",
                      kBlue,
                      "CLOCK=25MHz専用",
                      kGothic,
                      kBlue,
                      "Ver1.6 2007.2",
                      kRed,
                      "FWRITE",
                      "EXT_RAM_WRITE",
                      "MOT,Sファイル(*.MOT,*.S)|*.MOT;*.S;*.MOT3;*.MOT2",
                      false};
  const MainGeometry at{{461, 365, 290, 246}, {19, 0, 225, 16},   {14, 22, 144, 12},
                        {13, 40, 60, 25},     {80, 40, 97, 25},   {160, 176, 90, 12},
                        {8, 72, 258, 12},     {16, 88, 241, 17},  {16, 115, 137, 70},
                        {176, 120, 65, 17},   {176, 144, 75, 25}, {14, 194, 240, 12}};
  p.window = MainWindow(look, at, kKernelRadios);

  p.link = Link(kRate38400, kRate19200, 30, true, false);
  p.link.resetPulseRtsClear = PulseRtsClear(1);
  p.link.resetPulseRtsSet = PulseRtsSet();
  p.link.endOfWriteReset = PulseRtsSet();

  p.srec.usesKernelImage = true;

  KernelWriteProfile& k = p.kernel = H83052FamilyKernel();
  // One of the values the family builder leaves open; tavo3048 sets it to false.
  k.entryPulseAtRestart = true;
  k.kernelFileName = "wk3052.s";
  k.kernelMissingMessage = "wknnnnファイルがありません";
  k.imageTailTag = "TAV070210";

  p.monitor = Monitor({{760, 364, 434, 317},
                       MonitorFontPlain(),
                       {168, 16, 233, 225},
                       true,
                       {16, 16},
                       152,
                       {80, 120, 81, 17},
                       {176, 248, 75, 25},
                       {8, 264},
                       kRed},
                      look.versionText);
  // This beep sounds whatever the SOUND box says. It is added only to the button, so the same
  // pulse at the end of a write stays silent.
  p.monitor.resetButtons = {
      CpuReset("Button42", {320, 248, 89, 25}, true, Then(line::BeepAlways, PulseRtsSet()))};
  return p;
}

// Close to tavo3052, but it opens at 19200 at start-up, repeats no entry pulse at a restart and is
// the only one that leaves the queue sizes alone.
WriterProfile Tavo3048() {
  WriterProfile p =
      Writer("tavo3048", "H8/3048ONE", 25'000'000, ProtocolFamily::kKernelDownload, "tavo3048.par");
  p.flashSize = 128 * 1024;  // H8/3048ONE hardware manual: 128 KB on-chip flash
  const MainLook look{"H8-3048ONE FLASH ROM WRITER ",
                      kGreen,
                      "CLOCK=25MHz専用",
                      kGothic,
                      kBlue,
                      "Ver1.7 2007.2",
                      kRed,
                      "FWRITE",
                      "EXT_RAM_WRITE",
                      "MOT,Sファイル(*.MOT,*.S)|*.MOT;*.S;*.MOT3;*.MOT2",
                      false};
  const MainGeometry at{{234, 162, 282, 244}, {11, 0, 252, 16},   {14, 22, 144, 12},
                        {13, 38, 58, 27},     {88, 40, 97, 25},   {160, 176, 90, 12},
                        {8, 72, 258, 12},     {16, 88, 241, 17},  {16, 115, 137, 70},
                        {176, 120, 65, 17},   {176, 144, 75, 25}, {14, 194, 240, 12}};
  p.window = MainWindow(look, at, kKernelRadios);

  p.link = Link(kRate19200, kRate19200, 30, false, false);
  p.link.resetPulseRtsClear = PulseRtsClear(1);
  p.link.resetPulseRtsSet = PulseRtsSet();
  p.link.endOfWriteReset = PulseRtsSet();

  p.srec.usesKernelImage = true;

  KernelWriteProfile& k = p.kernel = H83052FamilyKernel();
  k.entryPulseAtRestart = false;
  k.kernelFileName = "wk3048.s";
  k.kernelMissingMessage = "転送ファイルがありません";
  k.imageTailTag = "TAV070215";

  p.monitor = Monitor({{528, 161, 428, 297},
                       MonitorFontPlain(),
                       {176, 16, 233, 209},
                       true,
                       {16, 16},
                       152,
                       {88, 120, 81, 17},
                       {176, 232, 75, 25},
                       {16, 248},
                       kBlue},
                      look.versionText);
  p.monitor.resetButtons = {
      CpuReset("Button43", {320, 232, 91, 25}, true, Then(line::BeepAlways, PulseRtsSet()))};
  return p;
}

// The only kernel-download writer that does not build on H8Kernel. It checks for an answering
// loader instead of matching bit rates, and sends its kernel as text.
WriterProfile Tavo7206() {
  WriterProfile p =
      Writer("tavo7206", "SH7206", 200'000'000, ProtocolFamily::kKernelDownload, "tavo7206.par");
  // 2097152 bytes are 2 MB. The same number is set as imageCapacity below, and the two have to
  // stay equal.
  p.flashSize = 2097152;  // the board's external flash: the image buffer's size
  const MainLook look{"SH7206 FLASH WRITER ",
                      kGreen,
                      "CLOCK 200MHz専用",
                      kGothic,
                      kRed,
                      "Ver1.3 2007.2",
                      kRed,
                      "ROM_WRITE",
                      "RAM_WRITE",
                      "MOT,Sファイル(*.MOT, *.S)|*.MOT;*.S;*.MOT3;*.MOT2",
                      false};
  const MainGeometry at{{461, 365, 289, 277}, {19, 0, 180, 16},   {14, 22, 155, 12},
                        {16, 38, 73, 27},     {16, 72, 75, 25},   {160, 40, 96, 12},
                        {8, 104, 258, 12},    {16, 120, 241, 17}, {16, 147, 137, 70},
                        {176, 160, 65, 17},   {176, 184, 75, 25}, {14, 226, 240, 12}};
  p.window = MainWindow(look, at, kKernelRadios);

  // The write opens the port at the loader's rate, which is the monitor rate.
  p.link = Link(kRate38400, kRate38400, 30, true, false);
  // The two pulses have distinct jobs on this board: with RTS set it starts its loader, with RTS
  // clear the user's program. So the end of a write uses the clear pulse, and the LOADER_RESET and
  // USER_RESET buttons further down take one each.
  p.link.resetPulseRtsClear = PulseRtsClear(2);
  p.link.resetPulseRtsSet = Sh7206LoaderReset();
  p.link.endOfWriteReset = PulseRtsClear(2);

  p.srec.imageCapacity = 2097152;
  p.srec.foldS3Addresses = true;
  p.srec.endMessageS8 = "S2ファイル解析完了2006.10.7";

  KernelWriteProfile& k = p.kernel = Kernel();
  k.entry = KernelEntry::kConnectionCheck;
  // Copied from the link, so it has to stay below the link's assignments. It puts the board into
  // its loader right after the port is opened, before the connection check.
  k.afterOpening = p.link.resetPulseRtsSet;
  k.connectionLimitTicks = 10;
  k.transfer = KernelTransfer::kLoaderText;
  k.kernelFileName = "wk7206.s";
  k.kernelMissingMessage = "wk7206xファイルがありません";
  k.eraseLimitTicks = 200;
  k.eraseTimeoutMessage = "ファイルトランスエラー";
  k.kernelAcceptedMessage = "書き込みファイル選択";
  k.lastEchoEndsEraseWait = false;
  k.kernelTextProgressMaximum = 1000;
  k.eraseProgressMaximum = 80;
  k.programBitRate = kRate115200;
  k.programRateSetByKernelTransfer = true;
  k.exitReopenBitRate = kRate38400;
  k.exit = KernelExit::kReopenClearReset;
  k.blockReplyLimitTicks = 30;
  k.beepOnFailureAndCancel = true;
  k.imageTailTag = "TAV070220";

  p.monitor = Monitor({{762, 364, 465, 314},
                       MonitorFontPlain(),
                       {168, 16, 273, 225},
                       false,
                       {16, 16},
                       152,
                       {80, 120, 81, 17},
                       {176, 248, 65, 25},
                       {8, 264},
                       kRed},
                      look.versionText);
  p.monitor.resetButtons = {
      {"Button42",
       {{256, 248, 97, 25}, "LOADER_RESET", Font(kPGothic, 13, kBlack), false},
       true,
       Then(line::BeepAlways, p.link.resetPulseRtsSet)},
      {"Button44",
       {{368, 248, 73, 25}, "USER_RESET", {}, false},
       true,
       Then(line::BeepAlways, p.link.resetPulseRtsClear)},
  };
  return p;
}

// The four inquiry deliverables share the rest of their link and their reader.
void InquiryLink(WriterProfile& p) {
  // Replaces the whole link, so anything set on p.link before this call is lost.
  p.link = Link(kRate19200, kRate19200, 20, true, false);
  p.link.resetPulseRtsClear = PulseRtsClear(1);
  p.link.resetPulseRtsSet = PulseRtsSet();
  p.link.endOfWriteReset = RunResetRtsSet();
}

// Tavo1622 uses this layout unchanged; the other three copy it and move single controls. It holds
// a place for the load button even though tavo1657 and tavo7211 have none.
const MainGeometry kInquiryGeometryBase{
    {260, 274, 282, 244}, {19, 0, 234, 16},   {14, 22, 144, 12},  {13, 40, 60, 25},
    {88, 40, 75, 25},     {168, 152, 58, 12}, {8, 72, 258, 12},   {16, 88, 241, 17},
    {16, 112, 137, 73},   {192, 40, 65, 17},  {168, 120, 75, 25}, {14, 194, 240, 12}};

// The H8SX/1653, H8SX/1657 and SH7211 monitor windows are one layout.
MonitorGeometry InquiryMonitorGeometry() {
  return {{553, 272, 512, 337},
          MonitorFontBlue(),
          {160, 24, 329, 241},
          false,
          {8, 24},
          160,
          {72, 128, 81, 17},
          {160, 272, 75, 25},
          {8, 280},
          kGreen};
}

// Shares its parameter file with tavo1653, so a COM or SOUND choice made in one is restored in the
// other.
WriterProfile Tavo1622() {
  WriterProfile p =
      Writer("tavo1622", "H8SX/1622", 50'000'000, ProtocolFamily::kInquiry, "tavo1653.par");
  p.flashSize = 512 * 1024;  // H8SX/1622 hardware manual: 512 KB on-chip flash
  // The pattern *.MOT* also matches endings such as .MOT2 and .MOT3, which the kernel-download
  // writers list one by one.
  const MainLook look{"H8SX1622 FLASH ROM WRITER ",
                      kGreen,
                      "50MHz専用",
                      kPGothic,
                      kNavy,
                      "Ver1.0 2009.2",
                      kBlue,
                      "FWRITE",
                      "RAM_WRITE",
                      "MOTファイル(*.MOT,*.S)|*.MOT*;*.S",
                      true};
  p.window = MainWindow(look, kInquiryGeometryBase, kInquiryRadios);
  InquiryLink(p);
  // Set only for tavo1622 and tavo1653, the two inquiry writers with a load button.
  p.srec.passThroughStopsAtS7 = true;

  BootProtoProfile& b = p.boot = H8sx50MhzBoot();
  b.expectedDeviceCheckByte = 0xE3;
  b.wrongDeviceMessage = "H8SX1622ではありません";

  p.monitor = Monitor({{552, 274, 473, 290},
                       MonitorFontBlue(),
                       {160, 24, 289, 153},
                       false,
                       {8, 24},
                       160,
                       {72, 128, 81, 17},
                       {160, 200, 75, 25},
                       {8, 240},
                       kGreen},
                      look.versionText);
  // Only this deliverable shows received data as running text; the others keep Monitor's default
  // of a line per tick.
  p.monitor.receiveDisplay = ReceiveDisplay::kRunningText;
  p.monitor.resetButtons = {
      CpuReset("Button43", {352, 200, 97, 25}, false, Then(line::BeepIfSound, PulseRtsSet()))};
  return p;
}

// The same boot settings as tavo1622 apart from the expected check byte and the wrong-device
// message, but with the shared monitor layout and a wider notice.
WriterProfile Tavo1653() {
  WriterProfile p =
      Writer("tavo1653", "H8SX/1653", 50'000'000, ProtocolFamily::kInquiry, "tavo1653.par");
  p.flashSize = 512 * 1024;  // H8SX/1653 hardware manual: 512 KB on-chip flash
  const MainLook look{"H8SX1653 FLASH ROM WRITER ",
                      kGreen,
                      "50MHz専用",
                      kPGothic,
                      kNavy,
                      "Ver1.1 2007.12",
                      kBlue,
                      "FWRITE",
                      "RAM_WRITE",
                      "MOTファイル(*.MOT,*.S)|*.MOT*;*.S",
                      true};
  MainGeometry at = kInquiryGeometryBase;
  // Widens the notice from 240 to 246. The change is made on a copy, so the shared layout stays as
  // it is for the others.
  at.label2 = {14, 194, 246, 12};
  p.window = MainWindow(look, at, kInquiryRadios);
  InquiryLink(p);
  p.srec.passThroughStopsAtS7 = true;

  BootProtoProfile& b = p.boot = H8sx50MhzBoot();
  b.expectedDeviceCheckByte = 0x00;
  b.wrongDeviceMessage = "H8SX1653ではありません";

  p.monitor = Monitor(InquiryMonitorGeometry(), look.versionText);
  p.monitor.resetButtons = {
      CpuReset("Button43", {392, 272, 97, 25}, true, Then(line::BeepAlways, PulseRtsSet()))};
  return p;
}

// Builds on Boot directly, because its clock, acknowledgement and inquiry counts differ from those
// of the two 50 MHz boards.
WriterProfile Tavo1657() {
  WriterProfile p =
      Writer("tavo1657", "H8SX/1657", 35'000'000, ProtocolFamily::kInquiry, "tavo1657.par");
  p.flashSize = 768 * 1024;  // H8SX/1657 hardware manual: 768 KB on-chip flash
  const MainLook look{"H8SX1657 FLASH ROM WRITER ",
                      kTeal,
                      "35MHz専用",
                      kPGothic,
                      kNavy,
                      "Ver1.2 2006.10",
                      kRed,
                      "FWRITE",
                      nullptr,
                      "MOTファイル(*.MOT,*.S)|*.MOT;*.S",
                      true};
  MainGeometry at = kInquiryGeometryBase;
  at.button1 = {13, 38, 58, 27};
  at.label2 = {14, 194, 246, 12};
  p.window = MainWindow(look, at, kInquiryRadios);
  InquiryLink(p);

  BootProtoProfile& b = p.boot = Boot();
  b.matchByteWaitTicks = 1;
  b.deviceInquiryMinCount = 16;
  b.expectedDeviceCheckByte = 0xEB;
  // Leaves the clock mode empty instead of fixing one, as the other three boards do.
  b.fixedClockMode.reset();
  b.inquiry22MinCount = 11;
  // Replaces both texts from Boot, which carry the number 7, with ones numbered 6, the number of
  // the clock selection on the other boards.
  b.inquiry22 = {"応答ありました6", "ERR 応答ありません6"};
  // 0x036B is 875, or 8.75 MHz in hundredths. Times 4 this gives the 35 MHz of boardClockHz.
  b.frequencyField = 0x036B;
  b.multipliers = {0x04, 0x02};
  b.pauseAfterNewBitRateTicks = 0;
  b.newBitRateNeedsAck = true;
  b.wrongDeviceMessage = "H8SX1657ではありません";
  SetBlocks(b, 128);
  b.showFileSelectBeforeDialog = false;

  p.monitor = Monitor(InquiryMonitorGeometry(), look.versionText);
  p.monitor.resetButtons = {
      CpuReset("Button43", {392, 272, 97, 25}, true, Then(line::BeepAlways, PulseRtsSet()))};
  return p;
}

// Like tavo1657 it has no load button, but it fixes a clock mode and needs no acknowledgement of
// the new bit rate.
WriterProfile Tavo7211() {
  WriterProfile p =
      Writer("tavo7211", "SH7211", 160'000'000, ProtocolFamily::kInquiry, "tavo7211.par");
  p.flashSize = 512 * 1024;  // SH7211 hardware manual: 512 KB on-chip flash
  const MainLook look{"SH7211 FLASH ROM WRITER ",
                      kMaroon,
                      "160MHz専用",
                      kPGothic,
                      kNavy,
                      "Ver1.0 2008.5",
                      kBlue,
                      "FWRITE",
                      nullptr,
                      "MOTファイル(*.MOT,*.S)|*.MOT*;*.S",
                      true};
  MainGeometry at = kInquiryGeometryBase;
  at.label1 = {19, 0, 216, 16};
  at.label5 = {168, 152, 64, 12};
  p.window = MainWindow(look, at, kInquiryRadios);
  InquiryLink(p);

  BootProtoProfile& b = p.boot = Boot();
  b.matchByteWaitTicks = 2;
  b.deviceInquiryMinCount = 14;
  b.expectedDeviceCheckByte = 0x27;
  b.fixedClockMode = 0x06;
  b.inquiry22MinCount = 6;
  b.frequencyField = 0x03E8;
  b.multipliers = {0x04, 0x04};
  b.pauseAfterNewBitRateTicks = 2;
  b.newBitRateNeedsAck = false;
  b.wrongDeviceMessage = "SH7211ではありません";
  // Twice the block of the H8SX boards; SetBlocks lengthens the frame and the tail to match.
  SetBlocks(b, 256);
  b.showFileSelectBeforeDialog = true;

  p.monitor = Monitor(InquiryMonitorGeometry(), look.versionText);
  p.monitor.resetButtons = {
      CpuReset("Button43", {392, 272, 97, 25}, true, Then(line::BeepAlways, PulseRtsSet()))};
  return p;
}

}  // namespace

// The array is built on the first call and lives until the program ends. TForm1 keeps a reference
// to its profile, so the entries must not be temporaries. When a deliverable is added, the array's
// size has to be raised with the list.
std::span<const WriterProfile> AllProfiles() {
  static const std::array<WriterProfile, 8> kProfiles = {Tavo3672(), Tavo3052(), Tavo3048(),
                                                         Tavo7206(), Tavo1622(), Tavo1653(),
                                                         Tavo1657(), Tavo7211()};
  return kProfiles;
}

// Accepts the full name or the part after the prefix: "tavo1653" and "1653" give the same profile.
// The comparison is exact and respects case. Any other name, an empty one included, gives null, so
// the caller has to check.
const WriterProfile* FindProfile(std::string_view name) {
  const std::string_view prefix = kDeliverablePrefix;
  for (const WriterProfile& profile : AllProfiles()) {
    const std::string_view deliverable = profile.deliverable;
    if (name == deliverable) return &profile;
    // The prefix is tested first because substr throws when its start lies beyond the end of the
    // text.
    if (deliverable.starts_with(prefix) && name == deliverable.substr(prefix.size())) {
      return &profile;
    }
  }
  return nullptr;
}

}  // namespace tavo
