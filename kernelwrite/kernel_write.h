// Writing through a downloaded write kernel: boot-mode entry (bit-rate
// matching and the 0x55 handshake, or the SH7206 loader's connection check),
// the kernel transfer and the erase, then the user image in acknowledged
// 128-byte blocks. Plain functions over the session's state, the port and
// the desk, shared by the write button and the command-line writer.
#pragma once

#include <string>

#include "kernelwrite/kernel_profile.h"
#include "platform/desk.h"
#include "serial/link.h"
#include "serial/write_outcome.h"
#include "srec/program_image.h"
#include "srec/srec_profile.h"

namespace tavo {

struct KernelWrite {
  Link& link;
  const KernelWriteProfile& kernel;
  const SRecordProfile& srec;
  FileFilter filter;  // of the file-open dialog
  bool readOnlyChecked = false;
  std::string kernelPath;  // the write-kernel file, beside the executable
  uint32_t flashSize = 0;  // a larger image is refused; 0: no limit known
  // An image decoded (its tail placed) before the write, in place of the file
  // dialog and the reading; read only, so that many writes can share it.
  const ProgramImageResult* prepared = nullptr;
  // How the write ended; set by the stage that ends it.
  WriteOutcome outcome;
};

// How the write kernel's download ended.
enum class TransferResult : uint8_t { kOk, kFailed };

// The write button's handler. A press while a write runs is refused (a
// cancelled outcome at no step; the running write keeps its own).
WriteOutcome WriteWithKernel(KernelWrite& write);

// Loads the write kernel and waits for the erase; shows its own messages.
TransferResult TransferWriteKernel(KernelWrite& write);

// The file choice, the image, the size frame and the data blocks.
void TransferUserProgram(KernelWrite& write);

}  // namespace tavo
