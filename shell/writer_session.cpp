#include "shell/writer_session.h"

#include "bootproto/inquiry_write.h"
#include "kernelwrite/kernel_write.h"
#include "platform/program_folder.h"

namespace tavo {

void WriteButtonClick(WriterSession& s) {
  const WriterProfile& p = s.profile;
  switch (p.family) {
    case ProtocolFamily::kInquiry: {
      InquiryWrite write{s.link, p.boot, p.srec, ParseFileFilter(p.window.openDialog.filter),
                         p.window.openDialog.readOnlyChecked};
      InquiryButton1Click(write);
      return;
    }
    case ProtocolFamily::kKernelDownload: {
      KernelWrite write{s.link,
                        p.kernel,
                        p.srec,
                        ParseFileFilter(p.window.openDialog.filter),
                        p.window.openDialog.readOnlyChecked,
                        FindFileIgnoringCase(s.kernelPath)};
      KernelButton1Click(write);
      return;
    }
  }
}

uint32_t ImageTailLength(const WriterProfile& profile) {
  return profile.family == ProtocolFamily::kInquiry ? profile.boot.tailLength
                                                    : kernel::kBlockLength;
}

}  // namespace tavo
