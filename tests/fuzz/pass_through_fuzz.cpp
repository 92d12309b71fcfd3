// The load button's stream of any file, under every deliverable's settings:
// the first byte picks the profile. The stream must end, in units of at most
// kPassThroughMaxGroup bytes, and agree with PassThroughBytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "shell/writer_profile.h"
#include "srec/pass_through.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const auto profiles = tavo::AllProfiles();
  const tavo::SRecordProfile& profile = profiles[data[0] % profiles.size()].srec;
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  std::vector<uint8_t> streamed;
  size_t pumps = 0;
  tavo::StreamPassThrough(
      text, profile,
      [&](std::span<const uint8_t> group) {
        if (group.size() > tavo::kPassThroughMaxGroup) std::abort();
        streamed.insert(streamed.end(), group.begin(), group.end());
      },
      [&] { ++pumps; });
  if (streamed != tavo::PassThroughBytes(text, profile)) std::abort();
  return 0;
}
