/*
 * Decodes one S-record file for a chip and writes the resulting image to the -o path, with no
 * board involved. Usage errors come first, then the check of the two paths, then the program
 * itself. The output is written only after all of these pass, so a refused program does not
 * replace an earlier image.
 */
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "apps/tavo/commands.h"
#include "apps/tavo/help_texts.h"
#include "apps/tavo/placement_warnings.h"
#include "apps/tavo/pre_write_checks.h"
#include "platform/exit_status.h"
#include "platform/file_bytes.h"
#include "shell/writer_profile.h"

namespace tavo {

int DecodeCommand(const Arguments& a) {
  if (a.help) return PrintHelp(kDecodeHelp);
  const WriterProfile* profile = FindProfile(a.chip);
  if (!profile)
    return UsageError(a.chip.empty() ? "--chip is required" : "unknown chip " + a.chip, "decode");
  if (a.files.size() != 1) return UsageError("name one S-record file", "decode");
  if (a.output.empty()) return UsageError("-o IMAGE is required", "decode");
  if (const std::string same = CheckDecodeOutput(a.files[0], a.output); !same.empty()) {
    std::fprintf(stderr, "tavo: %s\n", same.c_str());
    return kExitFailed;
  }
  const ProgramCheck check = CheckProgramFile(*profile, a.files[0]);
  if (!check.readError.empty()) {
    std::fprintf(stderr, "tavo: %s\n", check.readError.c_str());
    return kExitFailed;
  }
  const ProgramImageResult& r = check.decoded;
  std::printf("%s\n", r.message.c_str());
  if (!r.ok) return kExitFailed;
  PrintPlacementWarnings(a.files[0], r);
  // The placement warnings are already out by now, so a program that decodes but fails the flash
  // check shows both.
  if (!check.flashError.empty()) {
    std::printf("%s\n", check.flashError.c_str());
    return kExitFailed;
  }
  const std::string written = WriteFileBytes(
      a.output,
      std::string_view(reinterpret_cast<const char*>(r.image.storage.data()), r.image.count));
  if (!written.empty()) {
    std::fprintf(stderr, "tavo: cannot write %s: %s\n", a.output.c_str(), written.c_str());
    return kExitFailed;
  }
  std::printf("%u bytes\n", r.image.count);
  // The process ends here: giving the file's text and the image back page
  // by page would only cost time.
  std::fflush(stdout);
  // _Exit does not flush stdio buffers; without the fflush before it, lines printed to a
  // redirected stdout could be lost.
  std::_Exit(kExitOk);
}

}  // namespace tavo
