// The H8 boards through their whole exchange: matching, handshake, the
// byte-wise kernel download with its echoes, the erase, then the write
// kernel's size frame and blocks.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "sim/sim_kernel.h"
#include "tests/sim/sim_host.h"
#include "tests/support/pinned_table.h"

namespace tavo::sim::testing {
namespace {

struct H8Case {
  std::string id;
  uint32_t kernelRate;
};

void PrintTo(const H8Case& c, std::ostream* os) { *os << c.id; }

class SimH8KernelDownload : public ::testing::TestWithParam<H8Case> {
 protected:
  SimH8KernelDownload() : host(GetParam().id) {}

  // Reset into the boot program, match, handshake, download the kernel and
  // wait for the erase; returns when 0xAA arrived (or the wait gave up).
  void LoadKernel(const Bytes& kernel) {
    host.Open(19200);
    host.ResetInto(false);
    ASSERT_TRUE(host.Match()) << host.board->LogText();
    host.Exchange({0x55}, {0xAA});
    const auto size = static_cast<uint16_t>(kernel.size());
    host.Exchange({static_cast<uint8_t>(size >> 8)}, {static_cast<uint8_t>(size >> 8)});
    host.Exchange({static_cast<uint8_t>(size & 0xFF)}, {static_cast<uint8_t>(size & 0xFF)});
    for (size_t i = 0; i < kernel.size(); ++i) {
      host.Send({kernel[i]});
      ASSERT_EQ(host.Await(1), Bytes{kernel[i]}) << "echo of kernel byte " << i;
    }
    kernelSent = host.Now();
  }

  // One block of 128 bytes with its sum; returns the kernel's answer.
  Bytes SendBlock(const Bytes& data, bool goodSum = true) {
    Bytes frame = data;
    frame.push_back(static_cast<uint8_t>(Sum8(data) + (goodSum ? 0 : 1)));
    host.Send(frame);
    return host.Await(1, 10s);
  }

  SimHost host;
  Micros kernelSent{0};
};

TEST_P(SimH8KernelDownload, WritesTheImageBlockByBlockAfterTheKernelAndTheErase) {
  host.Set("erase-time", "2s");
  const Bytes kernel = KernelBytes(GetParam().id);
  ASSERT_FALSE(kernel.empty());
  LoadKernel(kernel);
  EXPECT_EQ(host.board->KernelReceived(), kernel);

  // 0xAA comes once the erase is over, not before.
  EXPECT_TRUE(host.Await(1, 1900ms).empty());
  host.Expect({0xAA}, 200ms);
  EXPECT_GE(host.Now() - kernelSent, 2s);

  host.SetRate(GetParam().kernelRate);
  host.Rts(false);
  const Bytes image = Image(300);  // two whole blocks and a partial one
  host.Exchange({0x00, 0x01, 0x2C, 0x2D}, {0x2D});
  Bytes tail(128, 0xFF);
  std::copy(image.begin() + 256, image.end(), tail.begin());
  EXPECT_EQ(SendBlock(Bytes(image.begin(), image.begin() + 128)), Bytes{0x77});
  EXPECT_EQ(SendBlock(Bytes(image.begin() + 128, image.begin() + 256)), Bytes{0x77});
  EXPECT_EQ(SendBlock(tail), Bytes{0x77});

  const auto& flash = host.board->Flash();
  EXPECT_TRUE(std::equal(image.begin(), image.end(), flash.begin()));
  EXPECT_TRUE(std::all_of(flash.begin() + 300, flash.end(), [](uint8_t b) { return b == 0xFF; }));
}

TEST_P(SimH8KernelDownload, RefusesABlockWhoseSumIsWrongAndLeavesItUnwritten) {
  host.Set("erase-time", "100ms");
  LoadKernel(KernelBytes(GetParam().id));
  host.Expect({0xAA});
  host.SetRate(GetParam().kernelRate);
  host.Exchange({0x00, 0x01, 0x00, 0x01}, {0x01});
  const Bytes answer = SendBlock(Image(128), false);
  ASSERT_EQ(answer.size(), 1u);
  EXPECT_NE(answer[0], 0x77);
  EXPECT_EQ(host.board->ProgrammedBytes(), 0u);
  // The next block is taken as block 2.
  EXPECT_EQ(SendBlock(Image(128, 9)), Bytes{0x77});
  EXPECT_EQ(host.board->Flash()[128], Image(128, 9)[0]);
}

TEST_P(SimH8KernelDownload, AcceptsAnyKernelBytesAndErasesAProgrammedFlash) {
  host.Set("erase-time", "100ms");
  host.board->LoadFlash(Bytes(64, 0x12));
  const Bytes strange = {0x01, 0xFF, 0x00, 0xAA, 0x55};
  LoadKernel(strange);
  host.Expect({0xAA});
  EXPECT_EQ(host.board->KernelReceived(), strange);
  EXPECT_FALSE(IsSimulationKernel(strange));
  EXPECT_EQ(host.board->ProgrammedBytes(), 0u);
}

TEST_P(SimH8KernelDownload, HoldsItsAnswerUntilTheSetNumberOfZeroBytes) {
  host.Set("match-count", "4");
  host.Open(19200);
  host.ResetInto(false);
  for (int i = 0; i < 3; ++i) {
    host.Send(Bytes{0x00});
    EXPECT_TRUE(host.Await(1, 100ms).empty()) << "answered after " << i + 1;
  }
  host.Exchange({0x00}, {0x00});
  // A 0x00 sent before the host saw the answer is answered too.
  host.Exchange({0x00}, {0x00});
  host.Exchange({0x55}, {0xAA});
}

// The boards of the pinned table whose boot program takes the kernel byte by byte.
std::vector<H8Case> H8Cases() {
  std::vector<H8Case> cases;
  for (const ::tavo::testing::KernelRow& r : ::tavo::testing::kKernelRows) {
    if (r.entry == KernelEntry::kBitRateMatching) {
      cases.push_back({r.deliverable.substr(4), r.programBitRate});
    }
  }
  return cases;
}

// A new board of the byte-wise kernel download without its row here fails.
TEST(SimH8KernelDownloadTable, HasEveryH8KernelBoard) {
  std::set<std::string> ids;
  std::set<std::string> boards;
  for (const H8Case& c : H8Cases()) ids.insert(c.id);
  for (const BoardModel* m : BoardModels()) {
    if (m->family == Family::kKernelDownload) boards.insert(std::string(m->id));
  }
  EXPECT_EQ(ids, boards);
}

INSTANTIATE_TEST_SUITE_P(Boards, SimH8KernelDownload, ::testing::ValuesIn(H8Cases()),
                         [](const auto& info) { return std::string(info.param.id); });

}  // namespace
}  // namespace tavo::sim::testing
