// A test that lacks a tool, a package or a built program says so at run time:
// it is skipped with the reason, and where every test must run
// (TAVO_REQUIRE_ALL_TESTS=1, the README's test command) the skip is a failure.
// No test compiles itself out.
#pragma once

#include <gtest/gtest.h>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

#include <cstdlib>
#include <initializer_list>
#include <string>
#include <string_view>

namespace tavo::testing {

inline bool AllTestsRequired() {
  const char* v = std::getenv("TAVO_REQUIRE_ALL_TESTS");
  return v != nullptr && std::string_view(v) == "1";
}

// A path to a program that can be run; an empty path (a program this build
// does not make) is none.
inline bool IsProgram(const std::string& path) {
#ifdef _WIN32
  return !path.empty() && _access(path.c_str(), 0) == 0;
#else
  return !path.empty() && access(path.c_str(), X_OK) == 0;
#endif
}

inline bool ArePrograms(std::initializer_list<std::string> paths) {
  for (const std::string& path : paths) {
    if (!IsProgram(path)) return false;
  }
  return true;
}

}  // namespace tavo::testing

// In a test body or a fixture's SetUp: unless `condition` holds, skips the
// test with `why` (a string), or fails it where every test must run.
#define TAVO_SKIP_UNLESS(condition, why)                                       \
  do {                                                                         \
    if (!(condition)) {                                                        \
      if (::tavo::testing::AllTestsRequired()) {                               \
        GTEST_FAIL() << (why) << " (TAVO_REQUIRE_ALL_TESTS=1: nothing skips)"; \
      }                                                                        \
      GTEST_SKIP() << (why);                                                   \
    }                                                                          \
  } while (false)
