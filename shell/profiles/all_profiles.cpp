// The deliverables of deliverables.txt and the look-up by name. Each
// deliverable's facts and differences from its family's base live in its own
// file beside this one.
#include <array>
#include <string_view>

#include "generated/deliverable_list.h"
#include "shell/writer_profile.h"

namespace tavo {

namespace profiles {
#define TAVO_DECLARE_PROFILE(number) WriterProfile Tavo##number();
TAVO_FOR_EACH_DELIVERABLE(TAVO_DECLARE_PROFILE)
#undef TAVO_DECLARE_PROFILE
}  // namespace profiles

namespace {
constexpr const char* kDeliverablePrefix = "tavo";
}  // namespace

std::span<const WriterProfile> AllProfiles() {
  using namespace profiles;
#define TAVO_BUILD_PROFILE(number) Tavo##number(),
  static const std::array<WriterProfile, kDeliverableNumbers.size()> kProfiles = {
      TAVO_FOR_EACH_DELIVERABLE(TAVO_BUILD_PROFILE)};
#undef TAVO_BUILD_PROFILE
  return kProfiles;
}

const WriterProfile* FindProfile(std::string_view name) {
  const std::string_view prefix = kDeliverablePrefix;
  for (const WriterProfile& profile : AllProfiles()) {
    const std::string_view deliverable = profile.deliverable;
    if (name == deliverable) return &profile;
    if (deliverable.starts_with(prefix) && name == deliverable.substr(prefix.size())) {
      return &profile;
    }
  }
  return nullptr;
}

}  // namespace tavo
