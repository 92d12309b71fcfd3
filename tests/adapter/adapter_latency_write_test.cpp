// Every deliverable writes its board through a USB bridge that holds each
// answer for the bridge's default 16 ms: none of the writers' waits is
// shorter than that, whatever the phase of the 100 ms tick. The cost shows
// as time, one timer's length for every answer waited for.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "generated/deliverable_list.h"
#include "tests/adapter/virtual_write.h"

namespace tavo::testing {
namespace {

constexpr size_t kImageBytes = 4096;
// The fewest answers a write of kImageBytes waits for: one a block of the
// largest block size.
constexpr int64_t kFewestAnswers = 4096 / 256;

class AdapterLatencyWrite : public ::testing::TestWithParam<size_t> {
 protected:
  void SetUp() override {
    program_ =
        std::filesystem::temp_directory_path() /
        ("tavo-adapter-" + std::to_string(::getpid()) + "-" + std::to_string(GetParam()) + ".mot");
    std::ofstream(program_, std::ios::binary) << S3Program(kImageBytes);
  }
  void TearDown() override { std::filesystem::remove(program_); }
  std::filesystem::path program_;
};

TEST_P(AdapterLatencyWrite, SucceedsWithTheBridgesDefaultTimer) {
  const WriterProfile& profile = AllProfiles()[GetParam()];
  VirtualWriteOptions direct;
  const VirtualWriteResult reference = WriteOnVirtualClock(profile, program_.string(), direct);
  ASSERT_TRUE(reference.done && reference.flashHoldsImage) << reference.status << reference.detail;
  for (const Micros firstTick : {1ms, 50ms, 99ms}) {
    VirtualWriteOptions bridged;
    bridged.board = {{"adapter-latency", "16ms"}};
    bridged.desk.firstTick = firstTick;
    const VirtualWriteResult r = WriteOnVirtualClock(profile, program_.string(), bridged);
    EXPECT_TRUE(r.done) << "tick phase " << firstTick.count() << " us: " << r.status << "\n"
                        << r.detail;
    EXPECT_TRUE(r.flashHoldsImage) << "tick phase " << firstTick.count() << " us";
    EXPECT_GE(r.elapsed - reference.elapsed, kFewestAnswers * 16ms)
        << "tick phase " << firstTick.count() << " us";
  }
}

INSTANTIATE_TEST_SUITE_P(Deliverables, AdapterLatencyWrite,
                         ::testing::Range<size_t>(0, kDeliverableNumbers.size()),
                         [](const auto& info) { return AllProfiles()[info.param].deliverable; });

}  // namespace
}  // namespace tavo::testing
