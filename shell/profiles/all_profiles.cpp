// The list of deliverables and the look-up by name. Each deliverable's
// constants live in its own file beside this one.
#include <array>
#include <string_view>

#include "shell/writer_profile.h"

namespace tavo {

namespace profiles {
WriterProfile Tavo3672();
WriterProfile Tavo3052();
WriterProfile Tavo3048();
WriterProfile Tavo7206();
WriterProfile Tavo1622();
WriterProfile Tavo1653();
WriterProfile Tavo1657();
WriterProfile Tavo7211();
}  // namespace profiles

namespace {
constexpr const char* kDeliverablePrefix = "tavo";
}  // namespace

std::span<const WriterProfile> AllProfiles() {
  using namespace profiles;
  static const std::array<WriterProfile, 8> kProfiles = {Tavo3672(), Tavo3052(), Tavo3048(),
                                                         Tavo7206(), Tavo1622(), Tavo1653(),
                                                         Tavo1657(), Tavo7211()};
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
