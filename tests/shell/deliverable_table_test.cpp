// Every profile held against the pinned table (tests/support/pinned_table.h):
// a slip in a profile (a rate, a limit, a message, a frame, a rect) fails here
// even where the tests of the write procedures read their expectations from
// the profile. Each section covers exactly the deliverables it is for, so a
// new profile without its rows fails as well.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "bootproto/bit_rate.h"
#include "shell/writer_profile.h"
#include "tests/support/deliverables.h"
#include "tests/support/pinned_table.h"

namespace tavo::testing {
namespace {

// Throws instead of returning null, so a pinned row without a profile fails its test with the name
// in the message and the callers can use the reference unchecked.
const WriterProfile& Profile(const std::string& deliverable) {
  const WriterProfile* p = FindProfile(deliverable);
  if (p == nullptr) throw std::runtime_error("no profile " + deliverable);
  return *p;
}

// Gives the names as a set, to be compared with Names() whatever the order of the rows.
std::set<std::string> OfFamily(ProtocolFamily family) {
  std::set<std::string> names;
  for (const WriterProfile& p : AllProfiles()) {
    if (p.family == family) names.insert(p.deliverable);
  }
  return names;
}

template <class Row>
std::set<std::string> Names(const std::vector<Row>& rows) {
  // The set folds repeated names, which kResetRows needs because a deliverable with several reset
  // buttons has several rows there. A row type only needs a deliverable member.
  std::set<std::string> names;
  for (const Row& r : rows) names.insert(r.deliverable);
  return names;
}

TEST(DeliverableTable, IdentitySerialSettingsTextsAndDialog) {
  ExpectCoversEveryDeliverable(Names(kShellRows), true);
  for (const ShellRow& r : kShellRows) {
    // Adds the deliverable's name to any failure in this round of the loop; without it a mismatch
    // would not say which row it came from.
    SCOPED_TRACE(r.deliverable);
    const WriterProfile& p = Profile(r.deliverable);
    EXPECT_EQ(p.chip, r.chip);
    EXPECT_EQ(p.boardClockHz, r.boardClockHz);
    EXPECT_EQ(p.family, r.family);
    EXPECT_EQ(p.parameterFileName, r.parameterFile);
    EXPECT_EQ(p.link.startupBitRate, r.startupBitRate);
    EXPECT_EQ(p.link.bootEntryBitRate, r.bootEntryBitRate);
    EXPECT_EQ(p.link.monitorBitRate, r.monitorBitRate);
    EXPECT_EQ(p.link.openFailureWaitTicks, r.openFailureWaitTicks);
    EXPECT_EQ(p.link.setQueueSizes, r.queueSizesSet);
    EXPECT_EQ(p.monitor.viewReopensEveryTime, r.viewReopensEveryTime);
    EXPECT_EQ(p.link.openFailureAlwaysFatal, r.openFailureAlwaysFatal);

    const WindowProfile& w = p.window;
    EXPECT_EQ(w.chipTitle.text, r.chipTitle);
    EXPECT_EQ(w.chipTitle.font.colour.rgb, r.titleColour);
    EXPECT_EQ(w.clockLabel.text, r.clockLabel);
    EXPECT_EQ(w.clockLabel.font.face, r.clockFace);
    EXPECT_EQ(w.clockLabel.font.colour.rgb, r.clockColour);
    EXPECT_EQ(w.versionText, r.versionText);
    // The notice is longer than the version text, so this asks only that it contains it, and
    // prints the whole notice on failure.
    EXPECT_NE(w.notice.text.find(r.versionText), std::string::npos) << w.notice.text;
    EXPECT_EQ(w.notice.font.colour.rgb, r.noticeColour);
    EXPECT_EQ(w.writeButton.caption, r.writeCaption);
    // Must be an ASSERT: the block below tests the row's optional but dereferences the profile's,
    // which is valid only when both agree.
    ASSERT_EQ(w.loadButton.has_value(), r.loadCaption.has_value());
    if (r.loadCaption) {
      EXPECT_EQ(w.loadButton->caption, *r.loadCaption);
    }
    EXPECT_EQ(w.openDialog.filter, r.filter);
    EXPECT_EQ(w.openDialog.readOnlyChecked, r.readOnlyChecked);
  }
}

TEST(DeliverableTable, MainWindowGeometry) {
  ExpectCoversEveryDeliverable(Names(kGeometryRows), true);
  for (const GeometryRow& r : kGeometryRows) {
    SCOPED_TRACE(r.deliverable);
    const WriterProfile& p = Profile(r.deliverable);
    const WindowProfile& w = p.window;
    EXPECT_EQ(w.rect, r.window);
    EXPECT_EQ(w.chipTitle.rect, r.label1);
    EXPECT_EQ(w.statusLine.rect, r.label3);
    EXPECT_EQ(w.writeButton.rect, r.button1);
    // Stops the test on a disagreement, as the next block reads the profile's button on the
    // strength of the row's.
    ASSERT_EQ(w.loadButton.has_value(), r.button3.has_value());
    if (r.button3) {
      EXPECT_EQ(w.loadButton->rect, *r.button3);
    }
    EXPECT_EQ(w.clockLabel.rect, r.label5);
    EXPECT_EQ(w.progressScale.rect, r.label4);
    EXPECT_EQ(w.progressBar.rect, r.progressBar1);
    EXPECT_EQ(w.portGroup.rect, r.groupBox1);
    EXPECT_EQ(w.soundBox.rect, r.checkBox1);
    EXPECT_EQ(w.viewButton.rect, r.button2);
    EXPECT_EQ(w.notice.rect, r.label2);
    // The radio buttons are pinned once per protocol family and not per row, so a deliverable with
    // its own radio layout would need a new table here.
    const std::vector<Rect>& radios = p.family == kKernel ? kKernelRadios : kInquiryRadios;
    for (size_t i = 0; i < kComPortCount; ++i) {
      // Index 0 is COM1, hence the i + 1 in the message.
      EXPECT_EQ(w.portGroup.radios[i].rect, radios[i]) << "COM" << i + 1;
    }
  }
}

TEST(DeliverableTable, SRecordReadingAndLoadButton) {
  ExpectCoversEveryDeliverable(Names(kSrecRows), true);
  for (const SrecRow& r : kSrecRows) {
    SCOPED_TRACE(r.deliverable);
    const WriterProfile& p = Profile(r.deliverable);
    EXPECT_EQ(p.srec.decodesS2, r.decodesS2);
    EXPECT_EQ(p.srec.imageCapacity, r.imageCapacity);
    EXPECT_EQ(p.srec.foldS3Addresses, r.foldS3Addresses);
    EXPECT_EQ(p.srec.usesKernelImage, r.usesKernelImage);
    // The S7 and S9 end messages are the same for all deliverables, so they are pinned here as
    // literals; the S8 message differs by row.
    EXPECT_EQ(p.srec.endMessageS7, "S3ファイル解析完了");
    EXPECT_EQ(p.srec.endMessageS9, "S1ファイル解析完了");
    // The S8 message is compared only where S2 records are decoded. In the other rows endMessageS8
    // is not checked, so a value there proves nothing.
    if (r.decodesS2) {
      EXPECT_EQ(p.srec.endMessageS8, r.endMessageS8);
    }
    // The setting governs the stream that the load button starts, so it is compared only for
    // deliverables that have the button.
    if (p.window.loadButton) {
      EXPECT_EQ(p.srec.passThroughStopsAtS7, r.passThroughStopsAtS7);
    }
  }
}

TEST(DeliverableTable, KernelDownloadWriting) {
  // Set equality works both ways: a kernel profile without a row fails, and so does a row whose
  // profile belongs to the other family.
  EXPECT_EQ(Names(kKernelRows), OfFamily(kKernel));
  for (const KernelRow& r : kKernelRows) {
    SCOPED_TRACE(r.deliverable);
    const KernelWriteProfile& k = Profile(r.deliverable).kernel;
    EXPECT_EQ(k.entry, r.entry);
    // These six fields are compared only for entry by bit rate matching. For another entry kind
    // the values in the row are not checked, so changing them there has no effect on the test.
    if (r.entry == KernelEntry::kBitRateMatching) {
      EXPECT_EQ(k.maxMatchTries, r.maxMatchTries);
      EXPECT_EQ(k.purgeBeforeEachMatchByte, r.purgeBeforeEachMatchByte);
      EXPECT_EQ(k.entryPulseBeforeOpening, r.entryPulseBeforeOpening);
      EXPECT_EQ(k.entryPulseAtRestart, r.entryPulseAtRestart);
      EXPECT_EQ(k.entryPulseDuringMatching, r.entryPulseDuringMatching);
      EXPECT_EQ(k.restartOnMissingHandshake, r.restartOnMissingHandshake);
    }
    EXPECT_EQ(k.programBitRate, r.programBitRate);
    EXPECT_EQ(k.programRateSetByKernelTransfer, r.programRateSetByKernelTransfer);
    EXPECT_EQ(k.exitReopenBitRate, r.exitReopenBitRate);
    EXPECT_EQ(k.kernelFileName, r.kernelFileName);
    EXPECT_EQ(k.kernelMissingMessage, r.kernelMissingMessage);
    EXPECT_EQ(k.eraseLimitTicks, r.eraseLimitTicks);
    EXPECT_EQ(k.eraseTimeoutMessage, r.eraseTimeoutMessage);
    EXPECT_EQ(k.blockReplyLimitTicks, r.blockReplyLimitTicks);
    EXPECT_EQ(k.beepOnFailureAndCancel, r.beepOnFailureAndCancel);
    EXPECT_EQ(k.imageTailTag, r.imageTailTag);
  }
}

TEST(DeliverableTable, InquiryProtocolWriting) {
  // As with the kernel rows, the names must be exactly those of the family, neither fewer nor
  // more.
  EXPECT_EQ(Names(kInquiryRows), OfFamily(kInquiry));
  for (const InquiryRow& r : kInquiryRows) {
    SCOPED_TRACE(r.deliverable);
    const BootProtoProfile& b = Profile(r.deliverable).boot;
    EXPECT_EQ(b.matchByteWaitTicks, r.matchByteWaitTicks);
    EXPECT_EQ(b.deviceInquiryMinCount, r.deviceInquiryMinCount);
    EXPECT_EQ(b.expectedDeviceCheckByte, r.expectedDeviceCheckByte);
    EXPECT_EQ(b.fixedClockMode, r.fixedClockMode);
    EXPECT_EQ(b.inquiry22MinCount, r.inquiry22MinCount);
    EXPECT_EQ(b.inquiry22.ok, r.inquiry22Ok);
    EXPECT_EQ(b.inquiry22.fail, r.inquiry22Fail);
    EXPECT_EQ(b.frequencyField, r.frequencyField);
    // The row counts the multipliers from 1 and the profile from 0, so multiplier1 belongs to
    // index 0. Swapping them would also change the frame built below.
    EXPECT_EQ(b.multipliers[0], r.multiplier1);
    EXPECT_EQ(b.multipliers[1], r.multiplier2);
    // One rate holds for the whole family, so it is a literal and not a column. It is checked
    // before the frame because the next line passes it to NewBitRateFrame.
    EXPECT_EQ(b.newBitRate, 38400u);
    EXPECT_EQ(NewBitRateFrame(b, b.newBitRate), r.newBitRateFrame);  // built from the fields above
    EXPECT_EQ(b.pauseAfterNewBitRateTicks, r.pauseAfterNewBitRateTicks);
    EXPECT_EQ(b.newBitRateNeedsAck, r.newBitRateNeedsAck);
    EXPECT_EQ(b.wrongDeviceMessage, r.wrongDeviceMessage);
    EXPECT_EQ(b.blockSize, r.blockSize);
    EXPECT_EQ(b.frameLength, r.frameLength);
    EXPECT_EQ(b.tailLength, r.tailLength);
    EXPECT_EQ(b.showFileSelectBeforeDialog, r.showFileSelectBeforeDialog);
  }
}

TEST(DeliverableTable, ModemLineSequences) {
  ExpectCoversEveryDeliverable(Names(kLineRows), true);
  for (const LineRow& r : kLineRows) {
    SCOPED_TRACE(r.deliverable);
    const LinkProfile& l = Profile(r.deliverable).link;
    EXPECT_EQ(l.resetPulseRtsClear, r.resetPulseRtsClear);
    EXPECT_EQ(l.resetPulseRtsSet, r.resetPulseRtsSet);
    EXPECT_EQ(l.endOfWriteReset, r.endOfWriteReset);
  }
}

TEST(DeliverableTable, MonitorWindow) {
  ExpectCoversEveryDeliverable(Names(kMonitorRows), true);
  for (const MonitorRow& r : kMonitorRows) {
    SCOPED_TRACE(r.deliverable);
    const MonitorProfile& m = Profile(r.deliverable).monitor;
    EXPECT_EQ(m.rect, r.window);
    EXPECT_EQ(m.font.face, kPGothic);
    EXPECT_EQ(m.font.pixelHeight, r.fontHeight);
    // A monitor font either takes the system's window text colour or has a colour of its own. A
    // row without fontColour means the first, so windowText must be the opposite of has_value().
    EXPECT_EQ(m.font.colour.windowText, !r.fontColour.has_value());
    if (r.fontColour) {
      EXPECT_EQ(m.font.colour.rgb, *r.fontColour);
    }
    EXPECT_EQ(m.memo.rect, r.memo);
    EXPECT_EQ(m.memo.readOnly, r.memoReadOnly);
    EXPECT_EQ(m.keyGridOrigin, r.keyGridOrigin);
    EXPECT_EQ(m.digitBlockTop, r.digitBlockTop);
    EXPECT_EQ(m.smallLetterBox.rect, r.smallLetterBox);
    EXPECT_EQ(m.clearButton.rect, r.clearButton);
    // Only the top left corner of the notice is pinned; its width and height are free. The extra
    // parentheses keep the comma inside the braces from splitting the macro's arguments.
    EXPECT_EQ((Point{m.noticeLabel.rect.left, m.noticeLabel.rect.top}), r.notice);
    EXPECT_EQ(m.noticeLabel.font.colour.rgb, r.noticeColour);
    // The row holds a plain bool here: the test pins whether there are function keys, not what
    // they contain.
    EXPECT_EQ(m.functionKeys.has_value(), r.functionKeys);
  }
}

TEST(DeliverableTable, ResetButtons) {
  ExpectCoversEveryDeliverable(Names(kResetRows), true);
  // Walks the profiles and not the rows, since a deliverable may have several reset rows that must
  // be compared together with its list of buttons.
  for (const WriterProfile& p : AllProfiles()) {
    SCOPED_TRACE(p.deliverable);
    // Keeps the rows in table order. The comparison below goes by index, so the rows of a
    // deliverable must stand in the same order as its buttons.
    std::vector<const ResetRow*> rows;
    for (const ResetRow& r : kResetRows) {
      if (r.deliverable == p.deliverable) rows.push_back(&r);
    }
    // An ASSERT because the loop indexes both lists with the same i; a missing button would
    // otherwise be read past the end.
    ASSERT_EQ(p.monitor.resetButtons.size(), rows.size());
    for (size_t i = 0; i < rows.size(); ++i) {
      const ResetRow& r = *rows[i];
      const ResetButtonSpec& b = p.monitor.resetButtons[i];
      EXPECT_EQ(b.name, r.name);
      EXPECT_EQ(b.button.caption, r.caption);
      EXPECT_EQ(b.button.rect, r.rect);
      EXPECT_EQ(b.refusedDuringWrite, r.refusedDuringWrite);
      // The beep comes first, in the H8/3672 form as part of its sequence.
      ASSERT_FALSE(b.press.empty());
      EXPECT_EQ(b.press.front(), r.beep) << r.caption;
      // Compares the steps after the first one. A press of a single beep would give an empty
      // sequence here, and begin() + 1 is valid because the press was found not to be empty.
      EXPECT_EQ(LineSequence(b.press.begin() + 1, b.press.end()), r.sequence) << r.caption;
    }
  }
}

}  // namespace
}  // namespace tavo::testing
