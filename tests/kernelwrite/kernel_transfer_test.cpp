// The write-kernel transfer: the kernel files the H8 writers refuse before
// sending anything, the 16-bit size, a board that stops echoing, the erase
// wait after the last echo, and tavo7206's kernel text.
#include <gtest/gtest.h>

#include <sstream>

#include "tests/kernelwrite/kernel_write_rig.h"
#include "tests/support/case_name.h"

namespace tavo::testing {
namespace {

using ::tavo::testing::PrintTo;  // case names, not byte dumps

using namespace std::chrono_literals;

struct RefusedKernel {
  const char* deliverable;
  const char* name;
  bool header;  // an S0 record first; else no S7 at the end
};

class RefusedKernelTest : public ::testing::TestWithParam<RefusedKernel> {};

TEST_P(RefusedKernelTest, NothingIsSentAfterTheHandshake) {
  const RefusedKernel& c = GetParam();
  KernelWriteRig rig(c.deliverable);
  rig.Simulate();
  rig.StartUp();
  const std::string records = KernelText(Pattern(100));
  if (c.header) {
    rig.UseKernel(Line('0', 0, Bytes{'w', 'k'}) + records);
  } else {
    rig.UseKernel(records.substr(0, records.rfind("S7")));
  }
  rig.Write();

  EXPECT_EQ(rig.desk.Status(), "S3ファイルではありません");
  EXPECT_NE(rig.desk.First("応答ありました２"), nullptr);
  EXPECT_TRUE(rig.WritesAfterHandshake().empty());
  EXPECT_TRUE(rig.board->KernelReceived().empty());
  EXPECT_EQ(rig.desk.Beeps(), 1);
}

INSTANTIATE_TEST_SUITE_P(Files, RefusedKernelTest,
                         ::testing::Values(RefusedKernel{"tavo3672", "Header", true},
                                           RefusedKernel{"tavo3672", "NoEnd", false},
                                           RefusedKernel{"tavo3052", "Header", true},
                                           RefusedKernel{"tavo3052", "NoEnd", false},
                                           RefusedKernel{"tavo3048", "Header", true},
                                           RefusedKernel{"tavo3048", "NoEnd", false}),
                         [](const auto& info) {
                           return std::string(info.param.deliverable) + "_" + info.param.name;
                         });

// The boot program is told the size in 16 bits: 65535 bytes go out, one
// more is refused before anything is sent.
TEST(KernelSizeTest, SixteenBitsAnnounceTheLargestKernel) {
  {
    KernelWriteRig rig("tavo3672");
    rig.Simulate({{"erase-time", "100ms"}});
    const Bytes kernel = Pattern(65535);
    rig.UseKernel(KernelText(kernel));
    rig.Choose(std::nullopt);
    rig.Write();
    EXPECT_EQ(rig.desk.Status(), "FROM Write File Select") << rig.Log();
    const std::vector<Bytes> after = rig.WritesAfterHandshake();
    ASSERT_FALSE(after.empty());
    EXPECT_EQ(after.front(), (Bytes{0xFF, 0xFF}));
    EXPECT_EQ(rig.board->KernelReceived(), kernel);
    EXPECT_EQ(rig.desk.ProgressMax(), 65535);
  }
  {
    KernelWriteRig rig("tavo3672");
    rig.Simulate();
    rig.UseKernel(KernelText(Pattern(65536)));
    rig.Write();
    EXPECT_EQ(rig.desk.Status(), "Kernel file too large (limit 65535 bytes)");
    EXPECT_TRUE(rig.WritesAfterHandshake().empty());
    EXPECT_EQ(rig.desk.Beeps(), 1);
  }
}

// A board that stops echoing ends the write after the echo limit, counted
// from the byte that got no echo.
TEST(EchoTest, BoardThatStopsEchoingEndsTheWrite) {
  KernelWriteRig rig("tavo3052");
  ScriptedH8Board board(rig.com1, rig.desk);
  board.echoes = 50;
  rig.StartUp();
  rig.UseKernel(KernelText(Pattern(200)));
  rig.Write();

  EXPECT_EQ(rig.desk.Status(), "Err 2:Trans File Trans");
  EXPECT_EQ(rig.desk.Beeps(), 2);
  ASSERT_EQ(board.kernel.size(), 51u);  // the host waits for the 51st echo
  EXPECT_EQ(rig.desk.ProgressPosition(), 50);
  const RecordingDesk::Shown* failed = rig.desk.First("Err 2:Trans File Trans");
  ASSERT_NE(failed, nullptr);
  EXPECT_EQ(failed->ticks - board.ticksAtLastKernelByte,
            static_cast<int>(rig.profile.kernel.echoLimitTicks));
  EXPECT_EQ(rig.profile.kernel.echoLimitTicks, 10u);
  EXPECT_EQ(rig.TraceTail(4), (std::vector<std::string>{"@38400", "RTS+", "DTR-", "DTR+"}));
}

// 0xAA read together with the last echo: tavo3672 looks at that read and
// goes on at once; tavo3052 has consumed it with the echo and waits for
// another 0xAA, until its erase limit.
struct LastEcho {
  const char* deliverable;
  std::optional<Micros> anotherAfter;  // a second 0xAA this long after the first
  const char* status;
  Micros atLeast;  // from "FROM消去中" to the status
  Micros atMost;
};

class LastEchoTest : public ::testing::TestWithParam<LastEcho> {};

TEST_P(LastEchoTest, ErasedReplyInTheLastEchoRead) {
  const LastEcho& c = GetParam();
  KernelWriteRig rig(c.deliverable);
  ScriptedH8Board board(rig.com1, rig.desk);
  board.erasedWithLastEcho = true;
  if (c.anotherAfter) {
    board.onKernelLoaded = [&board, after = *c.anotherAfter] { board.SendAfter(after, {0xAA}); };
  }
  rig.StartUp();
  rig.Choose(std::nullopt);
  rig.Write();

  EXPECT_EQ(rig.desk.Status(), c.status);
  const RecordingDesk::Shown* erasing = rig.desk.First("FROM消去中");
  const RecordingDesk::Shown* ended = rig.desk.First(c.status);
  ASSERT_NE(erasing, nullptr);
  ASSERT_NE(ended, nullptr);
  const Micros waited = ended->time - erasing->time;
  EXPECT_GE(waited, c.atLeast);
  EXPECT_LE(waited, c.atMost);
}

// Sampled: tavo3672 takes the erase's end from the last echo, tavo3052 waits
// for it (the two ways a write-kernel board ends the erase wait).
INSTANTIATE_TEST_SUITE_P(
    SampledEraseEnds, LastEchoTest,
    ::testing::Values(LastEcho{"tavo3672", std::nullopt, "FROM Write File Select", 0ms, 0ms},
                      // 300 ticks armed between two ticks: 299 periods and a part of one
                      // (a pump lets at most 1 ms pass).
                      LastEcho{"tavo3052", std::nullopt, "Err 2:Trans File Trans", 29'900ms,
                               30'001ms},
                      LastEcho{"tavo3052", 5s, "FROM Write File Select", 5s, 5'001ms}),
    [](const auto& info) {
      return std::string(info.param.deliverable) + (info.param.anotherAfter ? "_LaterReply" : "");
    });

// tavo7206 sends the kernel file's text as it reads it in text mode, every
// line end as CR LF, at the loader's rate; then it moves to 115200 bit/s,
// clears RTS, and the bar counts the ticks of the erase.
TEST(KernelTextTest, GoesOutWithCrLfThenThePortMovesTo115200) {
  std::ifstream in(std::string(TAVO_SIM_KERNELS_DIR) + "/wk7206.s", std::ios::binary);
  std::stringstream file;
  file << in.rdbuf();
  std::string lf;
  for (char ch : file.str()) {
    if (ch != '\r') lf += ch;
  }
  std::string crlf;
  for (char ch : lf) crlf += ch == '\n' ? std::string("\r\n") : std::string(1, ch);
  const auto characters = static_cast<int32_t>(lf.size() - std::count(lf.begin(), lf.end(), '\n'));

  for (const std::string* text : {&lf, &crlf}) {
    SCOPED_TRACE(text == &lf ? "LF line ends" : "CR LF line ends");
    KernelWriteRig rig("tavo7206");
    rig.Simulate({{"erase-time", "2s"}});
    rig.StartUp();
    rig.UseKernel(*text);
    rig.ChooseProgram(MakeProgram('3', {{0, Pattern(200)}}).text);
    rig.Write();
    EXPECT_EQ(rig.desk.Status(), "書き込み正常終了") << rig.Log();

    // What went out between the loader's answer and the rate change.
    std::string sent;
    bool after = false;
    for (const LineEvent& e : rig.com1.Events()) {
      if (e.kind == LineEvent::Kind::kSettings && e.settings.BaudRate == 115200) break;
      if (e.kind == LineEvent::Kind::kSettings) {
        EXPECT_EQ(e.settings.BaudRate, 38400u);
      }
      if (e.kind == LineEvent::Kind::kRts) after = true;  // the loader reset's last step
      if (e.kind == LineEvent::Kind::kWrite && after) sent.append(e.bytes.begin(), e.bytes.end());
    }
    EXPECT_EQ(sent, crlf);

    const RecordingDesk::Shown* erasing = rig.desk.First("FROM消去中");
    const RecordingDesk::Shown* accepted = rig.desk.First("書き込みファイル選択");
    ASSERT_NE(erasing, nullptr);
    ASSERT_NE(accepted, nullptr);
    EXPECT_EQ(erasing->maximum, 1000);
    EXPECT_EQ(erasing->position, characters);
    EXPECT_EQ(accepted->maximum, 80);
    EXPECT_EQ(accepted->position, accepted->ticks - erasing->ticks);
    EXPECT_GE(accepted->position, 19);
    const std::vector<std::string> trace = rig.Trace();
    const auto rate = std::find(trace.begin(), trace.end(), "@115200");
    ASSERT_NE(rate, trace.end());
    EXPECT_EQ(*(rate + 1), "RTS-");
  }
}

}  // namespace
}  // namespace tavo::testing
