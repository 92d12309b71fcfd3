// ReadProgramImage under every deliverable's reader settings: the first byte
// picks the profile, the rest is the program file.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "shell/writer_profile.h"
#include "shell/writer_session.h"
#include "srec/image_tail.h"
#include "srec/program_image.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const auto profiles = tavo::AllProfiles();
  const tavo::WriterProfile& profile = profiles[data[0] % profiles.size()];
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  const uint32_t tailLength = tavo::ImageTailLength(profile);
  tavo::ProgramImageResult result = tavo::ReadProgramImage(text, profile.srec, tailLength, [] {});
  if (!result.ok) {
    if (result.image.count != 0) std::abort();
    return 0;
  }
  // The promise the writers rely on: the image and one tail block fit in
  // the storage.
  if (result.image.count + tailLength > result.image.storage.size()) std::abort();
  const std::string& tag = profile.family == tavo::ProtocolFamily::kInquiry
                               ? profile.boot.imageTailTag
                               : profile.kernel.imageTailTag;
  if (!tavo::ImageTail(result.image, tag, tailLength)) std::abort();
  return 0;
}
