// A readable name for a parameterised test's case in place of GoogleTest's
// dump of its bytes: the case's deliverable or chip, then its name or
// condition, where the struct has such fields. A test file takes it with
// `using ::tavo::testing::PrintTo;` beside its case structs, where
// GoogleTest's argument-dependent lookup finds it.
#pragma once

#include <ostream>
#include <string_view>

namespace tavo::testing {

namespace case_name {
template <class T>
concept HasDeliverable = requires(const T& c) {
  std::string_view(c.deliverable);
};
template <class T>
concept HasChip = requires(const T& c) {
  std::string_view(c.chip);
};
template <class T>
concept HasName = requires(const T& c) {
  std::string_view(c.name);
};
template <class T>
concept HasCondition = requires(const T& c) {
  std::string_view(c.condition);
};
template <class T>
concept Named = HasDeliverable<T> || HasChip<T> || HasName<T> || HasCondition<T>;
}  // namespace case_name

template <case_name::Named T>
void PrintTo(const T& c, std::ostream* os) {
  const char* gap = "";
  const auto put = [&](std::string_view part) {
    *os << gap << part;
    gap = " ";
  };
  if constexpr (case_name::HasDeliverable<T>) put(c.deliverable);
  if constexpr (case_name::HasChip<T>) put(c.chip);
  if constexpr (case_name::HasName<T>) put(c.name);
  if constexpr (case_name::HasCondition<T>) put(c.condition);
}

}  // namespace tavo::testing
