// deliverables.txt states each board's chip, clock, family and way of writing
// once more for the build, the packaging and the lists: every line is held to
// its profile here, so that two fields swapped there (or in a list made from
// it) fail the suite.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "shell/writer_profile.h"
#include "tests/support/text_files.h"

namespace tavo::testing {
namespace {

constexpr uint32_t kHzPerMhz = 1'000'000;

// The family a chip's name gives: "H8SX/1653" is H8SX, "H8/3052" H8, "SH7211" SH.
std::string FamilyOf(const std::string& chip) {
  for (const char* family : {"H8SX", "H8", "SH"}) {
    if (chip.starts_with(family)) return family;
  }
  return "";
}

std::vector<std::string> Fields(const std::string& line) {
  std::vector<std::string> out;
  std::istringstream in(line);
  for (std::string f; std::getline(in, f, '|');) out.push_back(f);
  return out;
}

TEST(DeliverablesFile, EveryLineStatesItsProfilesFacts) {
  const std::string text = ReadAll(std::filesystem::path(TAVO_SOURCE_DIR) / "deliverables.txt");
  std::istringstream in(text);
  size_t boards = 0;
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line.starts_with("#")) continue;
    SCOPED_TRACE(line);
    const std::vector<std::string> f = Fields(line);
    ASSERT_EQ(f.size(), 5u);
    const WriterProfile* p = FindProfile(f[0]);
    ASSERT_NE(p, nullptr);
    ++boards;
    EXPECT_EQ(f[1], p->chip);
    EXPECT_EQ(f[2], std::to_string(p->boardClockHz / kHzPerMhz) + " MHz");
    EXPECT_EQ(p->boardClockHz % kHzPerMhz, 0u) << "the file states whole MHz";
    EXPECT_EQ(f[3], FamilyOf(p->chip));
    EXPECT_EQ(f[4], p->family == ProtocolFamily::kInquiry ? "boot program" : "write kernel");
  }
  EXPECT_EQ(boards, AllProfiles().size());
}

}  // namespace
}  // namespace tavo::testing
