// The deliverables of deliverables.txt as the tests' case lists, so that a new
// board is in every list that loops over the boards, and a hand-written table
// that misses it fails.
#pragma once

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "generated/deliverable_list.h"

namespace tavo::testing {

// "3672", ... as C strings, for ::testing::ValuesIn.
inline std::vector<const char*> DeliverableNumbers() {
  std::vector<const char*> out;
  for (std::string_view n : kDeliverableNumbers) out.push_back(n.data());
  return out;
}

// "tavo3672", ...
inline std::vector<std::string> DeliverableNames() {
  std::vector<std::string> out;
  for (std::string_view n : kDeliverableNumbers) out.push_back("tavo" + std::string(n));
  return out;
}

// A table keyed by number or by name covers every deliverable and nothing else.
inline void ExpectCoversEveryDeliverable(const std::set<std::string>& keys, bool byName) {
  std::set<std::string> expected;
  for (std::string_view n : kDeliverableNumbers) {
    expected.insert(byName ? "tavo" + std::string(n) : std::string(n));
  }
  EXPECT_EQ(keys, expected) << "a table of the tests misses a deliverable or names another";
}

}  // namespace tavo::testing
