#include "shell/writer_session.h"

#include "bootproto/inquiry_write.h"
#include "kernelwrite/kernel_write.h"
#include "platform/program_folder.h"
#include "srec/image_tail.h"

namespace tavo {

namespace {

// A board of another chip: the chip to choose, where a profile knows its code.
WriteOutcome WithTheChipToChoose(WriteOutcome outcome, const CheckResult& checked) {
  if (!checked.answeredDeviceCheck) return outcome;
  for (const WriterProfile& other : AllProfiles()) {
    if (other.family == ProtocolFamily::kInquiry &&
        other.boot.expectedDeviceCheckByte == *checked.answeredDeviceCheck) {
      // --chip takes the deliverable's number.
      const size_t number = other.deliverable.find_first_of("0123456789");
      outcome.reason += "; use --chip " + other.deliverable.substr(number);
      return outcome;
    }
  }
  outcome.reason += ", a chip no profile writes";
  return outcome;
}

}  // namespace

WriteOutcome WriteButtonClick(WriterSession& s) {
  const WriterProfile& p = s.profile;
  switch (p.family) {
    case ProtocolFamily::kInquiry: {
      InquiryWrite write{s.link,
                         p.boot,
                         p.srec,
                         ParseFileFilter(p.window.openDialog.filter),
                         p.window.openDialog.readOnlyChecked,
                         s.programmingRate,
                         p.flashSize,
                         s.preparedImage,
                         {},
                         s.checks,
                         {},
                         {}};
      const WriteOutcome outcome = InquiryButton1Click(write);
      s.checked = write.checked;
      return WithTheChipToChoose(outcome, write.checked);
    }
    case ProtocolFamily::kKernelDownload: {
      KernelWrite write{s.link,
                        p.kernel,
                        p.srec,
                        ParseFileFilter(p.window.openDialog.filter),
                        p.window.openDialog.readOnlyChecked,
                        FindFileIgnoringCase(s.kernelPath),
                        p.flashSize,
                        s.preparedImage,
                        {}};
      return KernelButton1Click(write);
    }
  }
  return {OutcomeKind::kCancelled, WriteStep::kNone, 0, {}};
}

void EndIfOpeningWasFatal(WriterSession& s) {
  if (s.state.EndOfProgram) s.desk.EndProcess(0);
}

uint32_t ImageTailLength(const WriterProfile& profile) {
  return profile.family == ProtocolFamily::kInquiry ? profile.boot.tailLength
                                                    : kernel::kBlockLength;
}

ProgramImageResult PrepareProgramImage(const WriterProfile& profile, std::string_view text) {
  const uint32_t tail = ImageTailLength(profile);
  ProgramImageResult r = ReadProgramImage(text, profile.srec, tail, [] {});
  const std::string& tag = profile.family == ProtocolFamily::kInquiry ? profile.boot.imageTailTag
                                                                      : profile.kernel.imageTailTag;
  // The tail is tried only on an image that was read, so an earlier refusal keeps its own message.
  if (r.ok && !ImageTail(r.image, tag, tail)) {
    r.ok = false;
    r.message = "the image tail does not fit behind the image";
  }
  return r;
}

}  // namespace tavo
