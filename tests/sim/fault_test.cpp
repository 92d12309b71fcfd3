// Every fault switch, each shown where a writer meets it.
#include <gtest/gtest.h>

#include <functional>

#include "tests/sim/sim_host.h"

namespace tavo::sim::testing {
namespace {

// Where a case starts from, each reached with the right answers.
enum class Stage {
  kBootReset,    // boot program just reset, host at the boot rate
  kMatched,      // bit rate matched
  kHandshaken,   // 0x55 answered
  kKernelRuns,   // H8 write kernel waiting for the size frame
  kKernelSized,  // size frame for 3 blocks answered
  kProgramming,  // inquiry boot program after 0x43
  kLoaderReset,  // SH7206 resident loader just reset
};

// Walks the board along one path and returns at the wanted stage, leaving the host at the bit rate
// used there. The stage has to fit the board's family: an inquiry board asked for kKernelRuns ends
// up in programming, and a kernel board asked for kProgramming gets its size frame answered. A
// failed ASSERT in here leaves only this function, so the calling test carries on. An erase-time
// set before the call is overwritten.
void Reach(SimHost& host, Stage stage) {
  const BoardModel& m = host.board->Model();
  host.Set("erase-time", "10ms");
  host.Open(m.bootRate);
  if (stage == Stage::kLoaderReset) {
    host.ResetInto(true);
    return;
  }
  host.ResetInto(false);
  if (stage == Stage::kBootReset) return;
  ASSERT_TRUE(host.Match());
  if (stage == Stage::kMatched) return;
  const bool inquiry = m.family == Family::kInquiry;
  host.Exchange({0x55}, {static_cast<uint8_t>(inquiry ? 0xE6 : 0xAA)});
  if (stage == Stage::kHandshaken) return;
  if (inquiry) {
    const auto& c = m.deviceCode;
    host.Exchange(Checked({0x10, 0x04, c[0], c[1], c[2], c[3]}), {0x06});
    host.Exchange(Checked({0x11, 0x01, m.clockMode}), {0x06});
    // 0x07 counts the bytes up to the check byte. 0x0180 is 384, the new rate in hundreds of
    // bit/s, hence the 38400 below; 0x02 counts the multipliers.
    host.Exchange(
        Checked({0x3F, 0x07, 0x01, 0x80, static_cast<uint8_t>(m.frequency >> 8),
                 static_cast<uint8_t>(m.frequency), 0x02, m.multipliers[0], m.multipliers[1]}),
        {0x06});
    // The 0x06 above still came at the old rate; the next exchange confirms the new one.
    host.SetRate(38400);
    host.Exchange({0x06}, {0x06});
    host.Exchange({0x40}, {0x06});
    host.Exchange({0x43}, {0x06});
    return;
  }
  // Announces a kernel of 0x0001 bytes, high byte first, then sends its single byte 0x5A. The 0xAA
  // after the erase still comes at the boot rate.
  host.Exchange({0x00}, {0x00});
  host.Exchange({0x01}, {0x01});
  host.Exchange({0x5A}, {0x5A});
  host.Expect({0xAA});
  host.SetRate(m.kernelRate);
  if (stage == Stage::kKernelRuns) return;
  // 0x0180 is 384 bytes, three blocks of 128; the last byte is the sum, 0x01 + 0x80 = 0x81, and
  // comes back as the answer.
  host.Exchange({0x00, 0x01, 0x80, 0x81}, {0x81});
}

// A block for the write kernel: 128 data bytes and their plain sum. Inquiry frames differ, as
// their check byte brings the total to zero.
Bytes Block(uint8_t seed = 3) {
  Bytes b = Image(128, seed);
  b.push_back(Sum8(b));
  return b;
}

// The frame has no length field, so size must be what the board takes at once: the cases use 256
// for the 7211 and 128 for the 1622 and 1657. Address 128 gives 50 00 00 00 80, then data and
// check byte, 134 bytes in all for 128 of data.
Bytes InquiryFrame(uint32_t address, size_t size, uint8_t seed = 3) {
  Bytes f = {0x50, static_cast<uint8_t>(address >> 24), static_cast<uint8_t>(address >> 16),
             static_cast<uint8_t>(address >> 8), static_cast<uint8_t>(address)};
  Bytes data = Image(size, seed);
  f.insert(f.end(), data.begin(), data.end());
  return Checked(f);
}

// Faults that change one answer: the board is brought to a stage, the host
// sends, and the answer (nothing, for a silent step) is what it gets.
struct AnswerCase {
  // Becomes part of the gtest name, so it must be unique and made of letters, digits or
  // underscores.
  const char* name;
  const char* board;
  const char* fault;
  const char* value;
  Stage stage;
  Bytes sent;
  Bytes answer;
};

void PrintTo(const AnswerCase& c, std::ostream* os) { *os << c.name; }

class SimAnswerFault : public ::testing::TestWithParam<AnswerCase> {};

TEST_P(SimAnswerFault, ChangesTheAnswerAtItsStep) {
  const AnswerCase& c = GetParam();
  SimHost host(c.board);
  // Set before Reach, since the loader's connect step follows from the reset alone, with nothing
  // sent.
  ASSERT_EQ(host.board->SetOption(c.fault, c.value), "");
  Reach(host, c.stage);
  host.Send(c.sent);
  // A silent case expects no bytes but still asks for one, so a byte that does come fails the
  // comparison.
  EXPECT_EQ(host.Await(std::max<size_t>(c.answer.size(), 1), 2s), c.answer)
      << host.board->LogText();
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Faults, SimAnswerFault,
    ::testing::Values(
        AnswerCase{"SilentMatch", "3672", "silent-step", "match", Stage::kBootReset,
                   {0x00, 0x00, 0x00}, {}},
        AnswerCase{"SilentHandshake", "3052", "silent-step", "handshake", Stage::kMatched,
                   {0x55}, {}},
        AnswerCase{"SilentKernelEcho", "3048", "silent-step", "kernel-echo", Stage::kHandshaken,
                   {0x00}, {}},
        AnswerCase{"SilentSize", "3672", "silent-step", "size", Stage::kKernelRuns,
                   {0x00, 0x01, 0x80, 0x81}, {}},
        AnswerCase{"SilentDeviceInquiry", "1653", "silent-step", "clock-inquiry,device-inquiry",
                   Stage::kHandshaken, {0x20}, {}},
        AnswerCase{"SilentProgram", "7211", "silent-step", "program", Stage::kProgramming,
                   InquiryFrame(0, 256), {}},
        AnswerCase{"SilentConnect", "7206", "silent-step", "connect", Stage::kLoaderReset,
                   {}, {}},
        AnswerCase{"WrongHandshakeByte", "1622", "wrong-reply", "handshake:0x12",
                   Stage::kMatched, {0x55}, {0x12}},
        AnswerCase{"WrongBlockAnswer", "3052", "wrong-reply", "block", Stage::kKernelSized,
                   Block(), {0x88}},
        AnswerCase{"WrongProgramAnswer", "1657", "wrong-reply", "program:0x15",
                   Stage::kProgramming, InquiryFrame(0, 128), {0x15}},
        AnswerCase{"RefusedKernelBlock", "3048", "refuse-block", "1", Stage::kKernelSized,
                   Block(), {0x45}},
        AnswerCase{"RefusedProgramFrame", "1622", "refuse-block", "1", Stage::kProgramming,
                   InquiryFrame(0, 128), {0xD0, 0x53}}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

TEST(SimFaults, ARefusedBlockIsNotWrittenAndTheOthersAre) {
  SimHost host("1657");
  host.Set("refuse-block", "2");
  Reach(host, Stage::kProgramming);
  host.Exchange(InquiryFrame(0, 128, 1), {0x06});
  host.Send(InquiryFrame(128, 128, 2));
  // Takes both bytes of the refusal, so the second is not left over for the next Exchange.
  EXPECT_EQ(host.Await(2).at(0), 0xD0);
  host.Exchange(InquiryFrame(256, 128, 3), {0x06});
  const auto& flash = host.board->Flash();
  EXPECT_EQ(flash[0], Image(1, 1)[0]);
  // 0xFF is the erased state; the refused frame does not shift the next one, which carries its own
  // address.
  EXPECT_EQ(flash[128], 0xFF);
  EXPECT_EQ(flash[256], Image(1, 3)[0]);
}

TEST(SimFaults, ASlowEraseOutlastsTheHostsThirtySeconds) {
  SimHost host("1653");
  // Stops before the erase and sends the rest by hand, since Reach would expect the answer to 0x40
  // without the long wait.
  Reach(host, Stage::kHandshaken);
  ASSERT_EQ(host.board->SetOption("slow-erase", "31s"), "");
  host.Exchange(Checked({0x10, 0x04, 'S', 'I', 'M', 0x03}), {0x06});
  host.Exchange(Checked({0x11, 0x01, 0x00}), {0x06});
  host.Exchange({0x3F, 0x07, 0x01, 0x80, 0x04, 0xE2, 0x02, 0x04, 0x02, 0x4B}, {0x06});
  host.SetRate(38400);
  host.Exchange({0x06}, {0x06});
  host.Send(Bytes{0x40});
  EXPECT_TRUE(host.Await(1, 30s).empty());
  // Silence for 30 s and an answer within 2 s more bracket the 31 s erase.
  host.Expect({0x06}, 2s);
}

// Byte positions count what one side sent since the host opened the port.
TEST(SimFaults, DropAndCorruptHitTheByteAtTheirPosition) {
  {  // 1653: 00 00 55 20: the inquiry is the 4th byte from the host
    SimHost host("1653");
    host.Set("drop-rx", "4");
    Reach(host, Stage::kHandshaken);
    host.Send(Bytes{0x20});
    EXPECT_TRUE(host.Await(1).empty());
    host.Send(Bytes{0x20});
    EXPECT_EQ(host.Await(17).size(), 17u) << "the fault fires once";
  }
  {  // 3672: 00 00 55, two size bytes, then the kernel: its first byte is the 6th
    SimHost host("3672");
    host.Set("corrupt-rx", "6");
    Reach(host, Stage::kHandshaken);
    host.Exchange({0x00}, {0x00});
    host.Exchange({0x02}, {0x02});
    // Corruption inverts the byte, 0x41 to 0xBE, and the board echoes and stores what it received.
    host.Exchange({0x41}, {0xBE});
    host.Exchange({0x42}, {0x42});
    EXPECT_EQ(host.board->KernelReceived(), (Bytes{0xBE, 0x42}));
  }
  {  // 1622: 00, E6, then the device reply from the 3rd byte the board sends
    SimHost host("1622");
    host.Set("drop-tx", "5");
    host.Set("corrupt-tx", "2");
    // Stops before the handshake, because Reach expects 0xE6 there and corrupt-tx turns that 2nd
    // byte into its inverse, 0x19.
    Reach(host, Stage::kMatched);
    host.Exchange({0x55}, {0x19});
    host.Send(Bytes{0x20});
    Bytes reply = host.Await(16);
    ASSERT_EQ(reply.size(), 16u) << "17 bytes less the one lost";
    EXPECT_EQ(reply[0], 0x30);
    EXPECT_EQ(reply[1], 0x0E);
    EXPECT_EQ(reply[2], 0x0C) << "the device count, 3rd byte of the reply, was lost";
  }
}

TEST(SimFaults, ADisconnectCutsTheLineUntilTheHostOpensThePortAgain) {
  SimHost host("1653");
  bool dropped = false;
  // This connection has to hand the board's bytes to the line itself, or the host would receive
  // nothing.
  host.board->ConnectHost({.deliver = [&](std::span<const uint8_t> b) { host.line.BoardSend(b); },
                           .disconnect = [&] { dropped = true; }});
  host.Set("disconnect-after", "3");
  Reach(host, Stage::kMatched);
  host.Send(Bytes{0x55});  // the 3rd byte: it arrives, its answer does not get out
  EXPECT_TRUE(host.Await(1).empty());
  EXPECT_TRUE(dropped);
  host.Send(Bytes{0x55});
  EXPECT_TRUE(host.Await(1).empty());
  EXPECT_EQ(host.board->Running(), Program::kHeld);

  host.Close();
  host.Open(19200);
  host.ResetInto(false);
  EXPECT_TRUE(host.Match());
  // 0x55 is again the 3rd byte since opening, yet it is answered: the fault does not fire a second
  // time.
  host.Exchange({0x55}, {0xE6});
}

TEST(SimFaults, AWrongDeviceCodeSumsToAnotherChip) {
  SimHost host("1622");
  host.Set("wrong-device-code", "on");
  Reach(host, Stage::kHandshaken);
  host.Send(Bytes{0x20});
  Bytes reply = host.Await(17);
  ASSERT_EQ(reply.size(), 17u);
  // The device code is bytes 4 to 7 of the reply.
  EXPECT_NE(Sum8(Bytes(reply.begin() + 4, reply.begin() + 8)), 0x09);
  // The check byte covers the changed code, so only the code itself gives the fault away.
  EXPECT_EQ(Sum8(reply), 0) << "the reply itself stays well formed";
}

}  // namespace
}  // namespace tavo::sim::testing
