// The simulation write kernels shipped in sim/kernels/: the record types,
// order and sizes the writers read, and the mark the boards know them by.
#include <gtest/gtest.h>

#include "sim/sim_kernel.h"
#include "tests/sim/sim_host.h"
#include "tests/support/pinned_table.h"

namespace tavo::sim::testing {
namespace {

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) out.push_back(line);
  return out;
}

TEST(SimKernelFiles, H8KernelsAreS3RecordsEndingWithS7) {
  for (const ::tavo::testing::KernelRow& k : ::tavo::testing::kKernelRows) {
    if (k.entry != KernelEntry::kBitRateMatching) continue;  // the H8 boot programs' kernels
    const std::string id = k.deliverable.substr(4);
    const auto lines = Lines(ReadFile(KernelDir() / k.kernelFileName));
    ASSERT_GE(lines.size(), 2u) << id;
    size_t data = 0;
    for (size_t i = 0; i < lines.size(); ++i) {
      std::string error;
      auto r = ParseSRecord(lines[i], error);
      ASSERT_TRUE(r.has_value()) << id << " line " << i + 1 << ": " << error;
      EXPECT_EQ(r->type, i + 1 == lines.size() ? '7' : '3') << id << " line " << i + 1;
      data += r->data.size();
    }
    EXPECT_LE(data, 65535u) << id;
    const Bytes bytes = KernelBytes(id);
    EXPECT_TRUE(IsSimulationKernel(bytes)) << id;
    // The board runs only a kernel built for its own chip.
    const BoardModel* model = FindBoardModel(id);
    ASSERT_NE(model, nullptr) << id;
    EXPECT_EQ(SimulationKernelChip(bytes), model->chip) << id;
    // Its own echo must not end the host's wait for the erase.
    EXPECT_EQ(std::count(bytes.end() - 20, bytes.end(), 0xAA), 0) << id;
  }
}

TEST(SimKernelFiles, TheSh7206KernelSaysWhatItIsInItsHeader) {
  const auto lines = Lines(ReadFile(KernelDir() / "wk7206.s"));
  ASSERT_GE(lines.size(), 3u);
  std::string error;
  auto header = ParseSRecord(lines.front(), error);
  ASSERT_TRUE(header.has_value()) << error;
  ASSERT_EQ(header->type, '0');
  const std::string text(header->data.begin(), header->data.end());
  EXPECT_NE(text.find("SIMULATION"), std::string::npos) << text;
  for (size_t i = 1; i < lines.size(); ++i) {
    auto r = ParseSRecord(lines[i], error);
    ASSERT_TRUE(r.has_value()) << "line " << i + 1 << ": " << error;
    EXPECT_EQ(r->type, i + 1 == lines.size() ? '7' : '3');
  }
  EXPECT_TRUE(IsSimulationKernel(KernelBytes("7206")));
}

}  // namespace
}  // namespace tavo::sim::testing
