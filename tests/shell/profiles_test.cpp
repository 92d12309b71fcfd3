/*
 * Checks that the profiles agree with themselves and with each other, where the pinned table only
 * compares single values. Most tests walk AllProfiles() or one protocol family and test rules that
 * link several fields: frame lengths and check bytes, line sequences, window layout, texts.
 * RunLines() plays a line sequence on a small model of DTR and RTS, so that the reset tests judge
 * its effect and not its exact steps. Get() fetches single deliverables for the differences that
 * are wanted.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <numeric>
#include <set>
#include <string>
#include <vector>

#include "shell/writer_profile.h"
#include "tests/support/deliverables.h"
#include "tests/support/pinned_table.h"

namespace tavo::testing {
namespace {

using Bytes = std::vector<uint8_t>;

uint8_t Sum(const Bytes& bytes) {
  // The start value 0u makes the addition run in unsigned int, and the cast then keeps the low
  // eight bits, which is the sum modulo 256.
  return static_cast<uint8_t>(std::accumulate(bytes.begin(), bytes.end(), 0u));
}

// Appends the byte that makes the frame's sum 0 modulo 256.
Bytes WithCheck(Bytes frame) {
  // A sum of 0x4C gives 0xB4. A sum of 0 gives 0x100, which the cast turns into 0, so that case
  // needs no special handling.
  frame.push_back(static_cast<uint8_t>(0x100 - Sum(frame)));
  return frame;
}

// Throws for an unknown name, which fails the test with that name in the message. Both "3672" and
// "tavo3672" work, as FindProfile accepts either.
const WriterProfile& Get(std::string_view name) {
  const WriterProfile* profile = FindProfile(name);
  if (profile == nullptr) throw std::runtime_error("no profile " + std::string(name));
  return *profile;
}

std::vector<const WriterProfile*> OfFamily(ProtocolFamily family) {
  std::vector<const WriterProfile*> out;
  for (const WriterProfile& p : AllProfiles()) {
    // Points into AllProfiles() and copies nothing; the pointers hold because that storage is
    // built once.
    if (p.family == family) out.push_back(&p);
  }
  return out;
}

TEST(ProfilesTest, EveryDeliverableIsThereOnceAndIsFoundByNameOrNumber) {
  std::vector<std::string> names;
  for (const WriterProfile& p : AllProfiles()) names.push_back(p.deliverable);
  // Comparing vectors covers order and number too, so a missing, doubled or misplaced profile
  // fails.
  EXPECT_EQ(names, DeliverableNames()) << "the profiles are those of deliverables.txt, in order";

  for (const WriterProfile& p : AllProfiles()) {
    // Compares addresses: the lookup must return the stored profile, not an equal copy.
    EXPECT_EQ(FindProfile(p.deliverable), &p);
    // Cuts off the four letters "tavo", so "tavo1653" is looked up as "1653".
    EXPECT_EQ(FindProfile(p.deliverable.substr(4)), &p) << p.deliverable;
  }
  EXPECT_EQ(FindProfile("tavo9999"), nullptr);
  EXPECT_EQ(FindProfile(""), nullptr);
  // The prefix without a number must not match, nor a name with something after the number.
  EXPECT_EQ(FindProfile("tavo"), nullptr);
  EXPECT_EQ(FindProfile("tavo1653.par"), nullptr);
  EXPECT_EQ(AllProfiles().data(), AllProfiles().data()) << "built once";
}

TEST(ProfilesTest, FamiliesFillTheirOwnSection) {
  const auto kernels = OfFamily(ProtocolFamily::kKernelDownload);
  const auto inquiries = OfFamily(ProtocolFamily::kInquiry);
  ASSERT_FALSE(kernels.empty());
  ASSERT_FALSE(inquiries.empty());
  // The two counts add up to the whole, so no profile belongs to a third family that these tests
  // would pass over.
  EXPECT_EQ(kernels.size() + inquiries.size(), AllProfiles().size());
  for (const WriterProfile* p : kernels) {
    SCOPED_TRACE(p->deliverable);
    // The kernel file is named after the chip: wk3672.s for tavo3672.
    EXPECT_EQ(p->kernel.kernelFileName, "wk" + p->deliverable.substr(4) + ".s");
    // A block size of 0 marks the inquiry section as unused; the other family must have a size
    // there.
    EXPECT_EQ(p->boot.blockSize, 0u);
    // Only the H8 boot programs take the kernel as decoded bytes.
    EXPECT_EQ(p->srec.usesKernelImage, p->kernel.transfer == KernelTransfer::kBootProgramBytes);
    EXPECT_EQ(p->kernel.entry == KernelEntry::kBitRateMatching,
              p->kernel.transfer == KernelTransfer::kBootProgramBytes);
    EXPECT_FALSE(p->kernel.afterOpening.empty());
  }
  for (const WriterProfile* p : inquiries) {
    SCOPED_TRACE(p->deliverable);
    EXPECT_TRUE(p->kernel.kernelFileName.empty());
    EXPECT_FALSE(p->srec.usesKernelImage);
    EXPECT_NE(p->boot.blockSize, 0u);
  }
}

TEST(ProfilesTest, InquiryFramesAgreeWithTheirFields) {
  for (const WriterProfile* p : OfFamily(ProtocolFamily::kInquiry)) {
    SCOPED_TRACE(p->deliverable);
    const BootProtoProfile& b = p->boot;

    // The pinned table gives the check byte; the device codes the chips
    // report sum to the byte that, with the fixed 0x10 0x04 in front, gives it.
    const InquiryRow& row = PinnedRow(kInquiryRows, p->deliverable, "inquiry");
    const auto codeSum = static_cast<uint8_t>(
        0x100 - boot::kCmdDeviceSelect - boot::kDeviceCodeLength - row.expectedDeviceCheckByte);
    // One byte carries the sum of the device code, since the check byte depends only on the total.
    // For a check byte of 0x20 codeSum is 0xCC: 0x10 + 0x04 + 0xCC is 0xE0, and WithCheck adds
    // 0x20 again.
    const Bytes selection = WithCheck({boot::kCmdDeviceSelect, boot::kDeviceCodeLength, codeSum});
    EXPECT_EQ(b.expectedDeviceCheckByte, selection.back());

    // Only some chips have a fixed clock mode; without one there is no frame to build.
    if (b.fixedClockMode) {
      const Bytes clock =
          WithCheck({boot::kCmdClockSelect, boot::kClockModeLength, *b.fixedClockMode});
      // Command, length, mode and check byte.
      EXPECT_EQ(clock.size(), 4u);
      EXPECT_EQ(Sum(clock), 0);
    }

    // One command byte, a four-byte address, the data and the check byte: 134 bytes for a block of
    // 128 and 262 for one of 256.
    EXPECT_EQ(b.frameLength, 1 + 4 + b.blockSize + 1);
    EXPECT_EQ(b.tailLength, b.blockSize);
    EXPECT_TRUE(b.blockSize == 128 || b.blockSize == 256);
  }
  // The end frame's check byte is the one the boot program expects.
  EXPECT_EQ(WithCheck({boot::kCmdProgram, 0xFF, 0xFF, 0xFF, 0xFF}).back(), 0xB4);
}

bool IsTag(const std::string& tag) {
  // Three capital letters and six digits. The length is tested first, and && stops there on a
  // mismatch, so begin() + 3 is not formed on a shorter string.
  return tag.size() == 9 &&
         std::all_of(tag.begin(), tag.begin() + 3, [](char c) { return c >= 'A' && c <= 'Z'; }) &&
         std::all_of(tag.begin() + 3, tag.end(), [](char c) { return c >= '0' && c <= '9'; });
}

TEST(ProfilesTest, ImageTailTags) {
  std::set<std::string> letters;
  for (const WriterProfile* p : OfFamily(ProtocolFamily::kKernelDownload)) {
    EXPECT_TRUE(IsTag(p->kernel.imageTailTag)) << p->deliverable;
    letters.insert(p->kernel.imageTailTag.substr(0, 3));
  }
  EXPECT_EQ(letters.size(), 1u) << "the same letters in the four";
  // tavo3672 and tavo3048 share a whole tag; the other two differ from it and from each other,
  // though only in the digits, as the letters are the same.
  EXPECT_EQ(Get("3672").kernel.imageTailTag, Get("3048").kernel.imageTailTag);
  EXPECT_NE(Get("3672").kernel.imageTailTag, Get("3052").kernel.imageTailTag);
  EXPECT_NE(Get("3672").kernel.imageTailTag, Get("7206").kernel.imageTailTag);
  EXPECT_NE(Get("3052").kernel.imageTailTag, Get("7206").kernel.imageTailTag);

  std::set<std::string> inquiryTags;
  for (const WriterProfile* p : OfFamily(ProtocolFamily::kInquiry)) {
    EXPECT_TRUE(IsTag(p->boot.imageTailTag)) << p->deliverable;
    inquiryTags.insert(p->boot.imageTailTag);
  }
  // Unlike the kernel family, all inquiry deliverables share one complete tag.
  EXPECT_EQ(inquiryTags.size(), 1u);
}

// The DTR and RTS levels a sequence leaves, and how often DTR went from clear
// to set (each such edge resets the board).
struct LineResult {
  // Both lines start out set, so a sequence must clear DTR before setting it counts as a reset.
  bool dtr = true;
  bool rts = true;
  int resets = 0;
  int beeps = 0;
  bool clearsWriteFlag = false;
};

LineResult RunLines(const LineSequence& steps) {
  LineResult r;
  for (const LineStep& step : steps) {
    switch (step.op) {
      case LineOp::kSetDtr:
        // Only the step from clear to set counts: clear, set gives one reset, while a second set
        // in a row adds none.
        if (!r.dtr) ++r.resets;
        r.dtr = true;
        break;
      case LineOp::kClearDtr:
        r.dtr = false;
        break;
      case LineOp::kSetRts:
        r.rts = true;
        break;
      case LineOp::kClearRts:
        r.rts = false;
        break;
      // Both kinds of beep count alike, as the model knows nothing of the sound box.
      case LineOp::kBeepIfSound:
      case LineOp::kBeepAlways:
        ++r.beeps;
        break;
      case LineOp::kClearWriteInProgress:
        r.clearsWriteFlag = true;
        break;
      // Waiting changes no level. The switch has no default, so a compiler that warns about
      // unhandled enumerators will point here when a LineOp is added.
      case LineOp::kWaitTicks:
      case LineOp::kHoldUntilNextTick:
        break;
    }
  }
  return r;
}

TEST(ProfilesTest, ResetSequencesPulseOnceAndLeaveTheLinesAsTheBoardNeeds) {
  for (const WriterProfile& p : AllProfiles()) {
    SCOPED_TRACE(p.deliverable);
    // The two pulses differ in the RTS level they leave behind; DTR must end set in both, or the
    // board would stay in reset.
    const LineResult clear = RunLines(p.link.resetPulseRtsClear);
    EXPECT_EQ(clear.resets, 1);
    EXPECT_TRUE(clear.dtr);
    EXPECT_FALSE(clear.rts);

    const LineResult set = RunLines(p.link.resetPulseRtsSet);
    EXPECT_EQ(set.resets, 1);
    EXPECT_TRUE(set.dtr);
    EXPECT_TRUE(set.rts);

    const LineResult end = RunLines(p.link.endOfWriteReset);
    EXPECT_EQ(end.resets, 1);
    EXPECT_TRUE(end.dtr);
    EXPECT_EQ(end.beeps, 0);
  }
  // The SH7206 board runs the user's program with RTS clear; its loader
  // reset is the only one that leaves the busy flag alone.
  EXPECT_FALSE(RunLines(Get("7206").link.endOfWriteReset).rts);
  EXPECT_FALSE(RunLines(Get("7206").link.resetPulseRtsSet).clearsWriteFlag);
  EXPECT_TRUE(RunLines(Get("3052").link.resetPulseRtsSet).clearsWriteFlag);
}

TEST(ProfilesTest, EveryResetButtonBeepsOnceAndRunsAReset) {
  for (const WriterProfile& p : AllProfiles()) {
    SCOPED_TRACE(p.deliverable);
    ASSERT_FALSE(p.monitor.resetButtons.empty());
    for (const ResetButtonSpec& button : p.monitor.resetButtons) {
      const LineResult press = RunLines(button.press);
      EXPECT_EQ(press.beeps, 1) << button.button.caption;
      EXPECT_EQ(press.resets, 1) << button.button.caption;
      // The press is the deliverable's own reset with the beep in front.
      const LineSequence& pulse = press.rts ? p.link.resetPulseRtsSet : p.link.resetPulseRtsClear;
      // Needed before the comparison below, which takes its length from pulse alone and would run
      // past the front of a shorter press.
      ASSERT_GE(button.press.size(), pulse.size());
      // Compares from the back, so the press must end with the whole pulse while the steps before
      // it, such as the beep, are left free.
      EXPECT_TRUE(std::equal(pulse.rbegin(), pulse.rend(), button.press.rbegin()));
    }
  }
  EXPECT_EQ(Get("7206").monitor.resetButtons.size(), 2u);
  const auto firstBeep = [](const WriterProfile& p) {
    for (const LineStep& step : p.monitor.resetButtons.front().press) {
      if (step.op == LineOp::kBeepIfSound || step.op == LineOp::kBeepAlways) return step.op;
    }
    // Means that no beep was found; it differs from both beep kinds, so the comparisons below
    // would fail.
    return LineOp::kWaitTicks;
  };
  // Only these two are silent with SOUND unticked.
  EXPECT_EQ(firstBeep(Get("3672")), LineOp::kBeepIfSound);
  EXPECT_EQ(firstBeep(Get("1622")), LineOp::kBeepIfSound);
  EXPECT_EQ(firstBeep(Get("1653")), LineOp::kBeepAlways);
}

TEST(ProfilesTest, MainWindowTextsAndButtons) {
  for (const WriterProfile& p : AllProfiles()) {
    SCOPED_TRACE(p.deliverable);
    const std::string& title = p.window.chipTitle.text;
    // Guards the look at the last but one character. The title must end in exactly one space.
    ASSERT_GE(title.size(), 2u);
    EXPECT_EQ(title.back(), ' ');
    EXPECT_NE(title[title.size() - 2], ' ');

    EXPECT_EQ(p.window.loadButton.has_value(),
              PinnedRow(kShellRows, p.deliverable, "shell").loadCaption.has_value());
    // Button 3 is last in the focus order exactly when the deliverable has a load button.
    EXPECT_EQ(p.window.focusOrder.back() == MainControl::kButton3, p.window.loadButton.has_value());
    // A stream that stops at S7 needs the load button that starts it.
    EXPECT_TRUE(!p.srec.passThroughStopsAtS7 || p.window.loadButton.has_value());

    EXPECT_THAT(p.window.notice.text, ::testing::EndsWith(" " + p.window.versionText));
    EXPECT_EQ(p.window.statusLine.text, std::string(36, ' '));
    // The first and the last '|' are the same one, so the filter holds a single description and
    // pattern pair. A filter without any '|' would pass as well.
    EXPECT_EQ(p.window.openDialog.filter.find('|'), p.window.openDialog.filter.rfind('|'));
    // One default for each of port, sound and spare.
    EXPECT_EQ(p.parameterDefaults.size(), 3u);
  }
  EXPECT_EQ(Get("tavo1622").parameterFileName, "tavo1653.par");
  EXPECT_EQ(Get("tavo1653").parameterFileName, "tavo1653.par");
  EXPECT_EQ(Get("tavo3672").parameterFileName, "tavo3672.par");
}

TEST(ProfilesTest, MainWindowGeometry) {
  for (const WriterProfile& p : AllProfiles()) {
    SCOPED_TRACE(p.deliverable);
    const WindowProfile& w = p.window;
    EXPECT_EQ(w.rect, PinnedRow(kGeometryRows, p.deliverable, "geometry").window);

    // Every control lies inside the window, every radio button inside its group.
    std::vector<Rect> controls = {w.chipTitle.rect,     w.notice.rect,      w.statusLine.rect,
                                  w.progressScale.rect, w.clockLabel.rect,  w.progressBar.rect,
                                  w.portGroup.rect,     w.writeButton.rect, w.soundBox.rect,
                                  w.viewButton.rect};
    if (w.loadButton) controls.push_back(w.loadButton->rect);
    // The controls' coordinates count from the window's own corner, so the limits are its width
    // and height and not its position on the screen.
    for (const Rect& r : controls) {
      EXPECT_GE(r.left, 0);
      EXPECT_GE(r.top, 0);
      EXPECT_LE(r.Right(), w.rect.width);
      EXPECT_LE(r.Bottom(), w.rect.height);
    }
    for (size_t i = 0; i < kComPortCount; ++i) {
      const ButtonSpec& radio = w.portGroup.radios[i];
      EXPECT_EQ(radio.caption, "COM" + std::to_string(i + 1));
      // A radio button's position counts from the corner of its group, so it is held against the
      // group's size.
      EXPECT_LE(radio.rect.Right(), w.portGroup.rect.width);
      EXPECT_LE(radio.rect.Bottom(), w.portGroup.rect.height);
      // COM1 alone starts out checked.
      EXPECT_EQ(radio.checked, i == 0);
      // Two columns of three.
      EXPECT_EQ(radio.rect.left, w.portGroup.radios[i < 3 ? 0 : 3].rect.left);
      // Index 4, which is COM5, takes its left edge from index 3 and its top from index 1.
      EXPECT_EQ(radio.rect.top, w.portGroup.radios[i % 3].rect.top);
    }
  }
}

TEST(ProfilesTest, MonitorWindowLayout) {
  for (const WriterProfile& p : AllProfiles()) {
    SCOPED_TRACE(p.deliverable);
    const MonitorProfile& m = p.monitor;
    // The keyboard's last row and the Enter key stay inside the window.
    const int keysRight = m.keyGridOrigin.left + 5 * kKeyPitch + kKeySize;
    // The digit block has three rows, so the last one starts two pitches below its top.
    const int keysBottom = m.digitBlockTop + 2 * kKeyPitch + kKeySize;
    EXPECT_LE(keysRight, m.memo.rect.left);
    EXPECT_LE(keysBottom, m.rect.height);
    // Five rows of letter keys stand above the digits; the fifth starts four pitches down and must
    // end before the digit block begins.
    EXPECT_LT(m.keyGridOrigin.top + 4 * kKeyPitch + kKeySize, m.digitBlockTop);
    EXPECT_LE(m.memo.rect.Right(), m.rect.width);
    for (const ResetButtonSpec& button : m.resetButtons) {
      EXPECT_LE(button.button.rect.Right(), m.rect.width) << button.button.caption;
    }
    // Function keys come only with a monitor window that reopens every time, and each such window
    // has them.
    EXPECT_EQ(m.functionKeys.has_value(), m.viewReopensEveryTime);
  }
  // The three deliverables that share one monitor layout.
  const MonitorProfile& a = Get("1653").monitor;
  // Both are compared with tavo1653, so a change to its layout has to be made in all three
  // profiles.
  for (const char* other : {"1657", "7211"}) {
    const MonitorProfile& b = Get(other).monitor;
    EXPECT_EQ(b.rect, a.rect) << other;
    EXPECT_EQ(b.memo.rect, a.memo.rect) << other;
    EXPECT_EQ(b.clearButton.rect, a.clearButton.rect) << other;
  }
  const FunctionKeyProfile& keys = *Get("3672").monitor.functionKeys;
  for (size_t i = 0; i < kFKeyCount; ++i) {
    // Key index 0 is F1.
    EXPECT_EQ(keys.keys[i].button.caption, "F" + std::to_string(i + 1));
    EXPECT_THAT(keys.keys[i].sendingMessage, ::testing::EndsWith("データ出力"));
    EXPECT_THAT(keys.keys[i].undefinedMessage, ::testing::EndsWith("データがありません"));
  }
}

}  // namespace
}  // namespace tavo::testing
