#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/comm/memory_port.h"
#include "shell/writer_profile.h"
#include "shell/writer_session.h"
#include "sim/board.h"
#include "sim/memory_attachment.h"
#include "srec/program_image.h"
#include "tests/support/test_desk.h"

namespace tavo::testing {
namespace {

namespace fs = std::filesystem;

class KernelWriteTest : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    profile = FindProfile(GetParam());
    ASSERT_NE(profile, nullptr);
    std::string error;
    board = sim::MakeBoard(profile->deliverable.substr(4), error);
    ASSERT_TRUE(board) << error;
    wire = std::make_unique<sim::MemoryAttachment>(*board, com1, clock);
    opener.Add("COM1", com1);
    session = std::make_unique<WriterSession>(*profile, desk, opener);
    desk.SetTickHandler([this] { TimerStep(session->state, {}); });
    session->kernelPath = std::string(TAVO_SIM_KERNELS_DIR) + "/" + profile->kernel.kernelFileName;
    dir = fs::temp_directory_path() / ("tavo-kw-" + std::to_string(getpid()));
    fs::create_directories(dir);
  }
  void TearDown() override { fs::remove_all(dir); }

  std::string WriteFile(const std::string& name, const std::string& text) {
    const fs::path path = dir / name;
    std::ofstream(path, std::ios::binary) << text;
    return path.string();
  }

  const WriterProfile* profile = nullptr;
  VirtualClock clock;
  TestDesk desk{clock};
  MemoryLine com1{clock};
  MemoryPortOpener opener;
  std::unique_ptr<sim::Board> board;
  std::unique_ptr<sim::MemoryAttachment> wire;
  std::unique_ptr<WriterSession> session;
  fs::path dir;
};

std::string S1Record(uint16_t address, const std::vector<uint8_t>& data) {
  std::vector<uint8_t> body{static_cast<uint8_t>(data.size() + 3),
                            static_cast<uint8_t>(address >> 8), static_cast<uint8_t>(address)};
  body.insert(body.end(), data.begin(), data.end());
  unsigned sum = 0;
  std::string text = "S1";
  char hex[3];
  for (uint8_t b : body) {
    std::snprintf(hex, sizeof hex, "%02X", b);
    text += hex;
    sum += b;
  }
  std::snprintf(hex, sizeof hex, "%02X", static_cast<uint8_t>(~sum));
  return text + hex + "\r\n";
}

TEST_P(KernelWriteTest, WholeWriteLeavesTheImageAndItsTailInFlash) {
  std::string text;
  std::vector<uint8_t> image;
  for (uint16_t a = 0; a < 300; a += 16) {
    std::vector<uint8_t> data(16);
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(a * 7 + i);
    text += S1Record(a, data);
    image.insert(image.end(), data.begin(), data.end());
  }
  text += "S9030000FC\r\n";
  const std::string path = WriteFile("prog.mot", text);
  desk.SetChooser([&](const FileFilter&, bool) { return path; });
  WriteButtonClick(*session);
  EXPECT_EQ(desk.Status(), profile->kernel.doneMessage) << board->LogText();
  ASSERT_GE(board->Flash().size(), image.size());
  EXPECT_TRUE(std::equal(image.begin(), image.end(), board->Flash().begin()));
  EXPECT_EQ(board->Flash()[image.size() + 5], 'T');
  EXPECT_FALSE(session->state.WriteInProgress);
}

INSTANTIATE_TEST_SUITE_P(Chips, KernelWriteTest,
                         ::testing::Values("tavo3672", "tavo3052", "tavo3048", "tavo7206"));

}  // namespace
}  // namespace tavo::testing
