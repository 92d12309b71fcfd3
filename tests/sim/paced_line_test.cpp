// tavo-sim's paced line toward the board, driven through its connection's
// state machine on the virtual clock: a byte that arrives on a quiet line is
// handed to the board at once, and a byte already on the wire when a rate
// change arrives reaches the board at the old rate, while the bytes behind
// it go at the new one. The user program's echo shows what reached the board
// and when: it answers each byte it reads, one frame after reading it.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/comm/telnet_codec.h"
#include "platform/virtual_clock.h"
#include "sim/board.h"
#include "sim/line_model.h"
#include "sim/rfc2217_session.h"

namespace tavo::sim::testing {
namespace {

using namespace std::chrono_literals;
using namespace rfc2217;
using Bytes = std::vector<uint8_t>;

constexpr uint32_t kUserRate = 38400;  // the 1653 user program's rate

class PacedLine : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    board_ = MakeBoard("1653", error);
    ASSERT_NE(board_, nullptr) << error;
    ASSERT_EQ(board_->SetOption("banner-delay", "3600s"), "");
    session_ = std::make_unique<Rfc2217Session>(*board_, clock_);
    session_->Open();
    TelnetNegotiator client;
    Send(client.Start());
    Send(EncodeSetBaudRate(kUserRate));
    RunUntil(clock_.Now() + 10ms);  // the board runs; the line is quiet
    Received();                     // the answers so far
  }

  void Send(const Bytes& bytes) { session_->Received(bytes); }
  // As the server's loop does: every wake up to `until`, then `until` itself.
  void RunUntil(Micros until) {
    for (;;) {
      const std::optional<Micros> next = session_->NextWake();
      if (!next || *next >= until) break;
      clock_.AdvanceTo(std::max(*next, clock_.Now()));
      session_->Step();
    }
    clock_.AdvanceTo(until);
    session_->Step();
  }
  // The data bytes the client has been sent since the last call.
  Bytes Received() {
    Bytes data;
    std::vector<TelnetEvent> events;
    decoder_.Feed(session_->Output(), data, events);
    session_->Sent(session_->Output().size());
    return data;
  }

  VirtualClock clock_;
  std::unique_ptr<Board> board_;
  std::unique_ptr<Rfc2217Session> session_;
  TelnetDecoder decoder_;
};

// The byte takes one frame to the board, the echo one frame back.
TEST_F(PacedLine, AByteOnAQuietLineGoesToTheBoardAtOnce) {
  const Micros frame = FrameTime(kUserRate);
  for (int i = 0; i < 3; ++i) {
    const Micros sent = clock_.Now();
    Send(EncodeData(Bytes{'A'}));
    RunUntil(sent + 2 * frame - 1us);
    EXPECT_TRUE(Received().empty()) << "echo " << i << " before the byte could be read";
    RunUntil(sent + 2 * frame);
    EXPECT_EQ(Received(), Bytes{'A'}) << "echo " << i;
    RunUntil(clock_.Now() + 7 * frame);  // quiet again, at no particular phase
  }
}

// "ABC" at 38400, then 19200 while 'B' is on the wire: 'A' and 'B' are
// read, 'C' is garbled and dropped. The echoes come back at the board's 38400
// to a port at 19200, so they arrive as other bytes: what counts is how many.
TEST_F(PacedLine, AByteStartedBeforeARateChangeArrivesAtTheOldRate) {
  const Micros frame = FrameTime(kUserRate);
  const Micros sent = clock_.Now();
  Send(EncodeData(Bytes{'A', 'B', 'C'}));
  RunUntil(sent + frame / 2);
  // The change comes between two wakes of the server, as a client's bytes do.
  clock_.AdvanceTo(sent + frame + frame / 2);
  Send(EncodeSetBaudRate(kUserRate / 2));
  RunUntil(clock_.Now() + 20ms);
  EXPECT_EQ(Received().size(), 2u) << board_->LogText();
  EXPECT_NE(board_->LogText().find("host sends at 19200 bit/s, board listens at 38400"),
            std::string::npos)
      << board_->LogText();
}

}  // namespace
}  // namespace tavo::sim::testing
