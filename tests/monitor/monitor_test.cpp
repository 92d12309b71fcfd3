/*
 * Plays the monitor's clicks and its receive step against simulated ports, then checks what
 * reached the line, the beeps and the shown text. Tests set the flags in `state` by hand to stand
 * for a write, load or reset under way, since these flags decide whether an action may touch the
 * port. Received bytes travel from a simulated board through the port's queue into `memo`, by a
 * direct call of the step or by the ticks of a wait. Events of the opening are cleared first
 * wherever a test expects an exact trace.
 */
#include "monitor/monitor.h"

#include <gtest/gtest.h>

#include <vector>

#include "tests/serial/link_fixture.h"

namespace tavo::testing {
namespace {

using Trace = std::vector<std::string>;
using Bytes = std::vector<uint8_t>;

// Differs from the 19200 at which several tests open a port, so the port's rate afterwards tells
// whether VIEW opened it again.
constexpr uint32_t kMonitorRate = 38400;

class MonitorTest : public LinkFixture {
 protected:
  MonitorTest() {
    profile.monitorBitRate = kMonitorRate;
    // Runs the step on ticks inside waits too. It reads `monitor` at each call, so a test can
    // change the profile between waits.
    monitorStep = [this] { MonitorReceiveStep(link, monitor, memo); };
  }

  void View() {
    ViewButtonClick(link, monitor, [this] { ++shown; });
  }

  int Openings() const {
    int n = 0;
    for (const LineEvent& e : com1.Events()) n += e.kind == LineEvent::Kind::kOpen;
    return n;
  }

  // Every write the host made, one entry a write.
  std::vector<Bytes> Writes() const {
    std::vector<Bytes> out;
    for (const LineEvent& e : com1.Events()) {
      if (e.kind == LineEvent::Kind::kWrite) out.push_back(e.bytes);
    }
    return out;
  }

  // Lets `ticks` timer ticks pass.
  void RunTicks(int ticks) { WaitTicks(link, static_cast<uint32_t>(ticks)); }

  MonitorProfile monitor;
  // Starts with one empty line, so the text is "\n" before anything arrives. Expected texts begin
  // with that line end until a test calls Clear.
  MonitorText memo{1};
  int shown = 0;
};

TEST_F(MonitorTest, ViewOpensTheMonitorPortOnceThenOnlyShows) {
  desk.SetCheckedCom(6);
  View();
  EXPECT_TRUE(state.MonitorPortReady);
  EXPECT_TRUE(com6.HostOpen());
  EXPECT_EQ(com6.HostSettings().BaudRate, kMonitorRate);
  EXPECT_EQ(desk.Beeps(), 1);
  EXPECT_EQ(shown, 1);
  com6.ClearEvents();
  View();
  EXPECT_TRUE(com6.Events().empty());
  EXPECT_EQ(desk.Beeps(), 2);
  EXPECT_EQ(shown, 2);
}

TEST_F(MonitorTest, NeitherTicksNorViewAfterAWriteChangeThePortsRate) {
  // The start-up opening's rate lasts until VIEW or a write changes it: a
  // load right after start-up streams at that rate.
  OpenPort(link, "COM1", 19200);
  com1.ClearEvents();
  RunTicks(20);
  EXPECT_TRUE(com1.Events().empty());
  // After a write (MonitorPortReady set) VIEW shows the port as the write left it.
  state.MonitorPortReady = true;
  // An opening by VIEW would leave the port at 38400, so the 19200 below shows that it was not
  // touched.
  View();
  RunTicks(5);
  EXPECT_TRUE(com1.Events().empty());
  EXPECT_EQ(com1.HostSettings().BaudRate, 19200u);
  EXPECT_EQ(shown, 1);
}

TEST_F(MonitorTest, ViewAfterALostConnectionSaysSoAndOpensThePortAgain) {
  View();
  com1.Cut("the adapter was unplugged");
  com1.ClearEvents();
  View();
  EXPECT_EQ(desk.Status(), "COM1 was lost (the adapter was unplugged); opened again");
  // The lost port is closed before the new opening, even though its connection is already gone.
  EXPECT_EQ(LineTrace(com1), (Trace{"close", "open"}));
  EXPECT_EQ(com1.HostSettings().BaudRate, kMonitorRate);
  // A working port is left as it is.
  com1.ClearEvents();
  View();
  EXPECT_TRUE(com1.Events().empty());
}

TEST_F(MonitorTest, ViewTriesAgainAPortThatDidNotOpenAndSaysWhyItStillDoesNot) {
  // A write whose opening failed: MonitorPortReady set, no port open.
  desk.SetCheckedCom(3);
  OpenPort(link, "COM3", 19200);
  state.MonitorPortReady = true;
  View();
  EXPECT_EQ(desk.Status(), "Cannot open COM3: no such port: COM3");
  EXPECT_EQ(desk.Beeps(), 1) << "VIEW's own beep only";
  EXPECT_EQ(shown, 1);
  // A failed try must not block the next one: the same click opens the port once one that exists
  // is checked.
  desk.SetCheckedCom(1);
  View();
  EXPECT_TRUE(com1.HostOpen());
  EXPECT_EQ(com1.HostSettings().BaudRate, kMonitorRate);
}

TEST_F(MonitorTest, ViewLeavesThePortOfARunningLoadOrResetAlone) {
  OpenPort(link, "COM1", 19200);
  com1.ClearEvents();
  // MonitorPortReady is still unset, so VIEW would otherwise open the port at 38400. LoadActive
  // alone holds it back, and below WriteHandlerActive does; the window is shown both times.
  state.LoadActive = true;
  View();
  EXPECT_TRUE(com1.Events().empty()) << "the load streams at the rate it found";
  state.LoadActive = false;
  // A write whose busy flag a reset button cleared: its port is its own.
  state.WriteHandlerActive = true;
  View();
  EXPECT_TRUE(com1.Events().empty());
  EXPECT_EQ(shown, 2);
}

TEST_F(MonitorTest, ViewThatReopensEveryTimeClosesAndOpensAtEachClick) {
  monitor.viewReopensEveryTime = true;
  // With this flag set, VIEW would normally leave a working port alone. The first click finds no
  // open port, so the trace starts with "open"; the second closes and opens again.
  state.MonitorPortReady = true;
  View();
  View();
  EXPECT_EQ(LineTrace(com1), (Trace{"open", "close", "open"}));
  EXPECT_EQ(com1.HostSettings().BaudRate, kMonitorRate);
  EXPECT_EQ(shown, 2);
}

TEST_F(MonitorTest, ViewDuringAWriteDoesNothingAndViewWithoutSoundIsSilent) {
  // The refusal must come before the choice between the two ways of opening, so both are tried.
  // The last pass leaves viewReopensEveryTime true for the silent click below.
  for (bool reopens : {false, true}) {
    monitor.viewReopensEveryTime = reopens;
    state.WriteInProgress = true;
    View();
    EXPECT_EQ(Openings(), 0);
    EXPECT_EQ(desk.Beeps(), 0);
    EXPECT_EQ(shown, 0);
    EXPECT_FALSE(state.MonitorPortReady);
  }
  state.WriteInProgress = false;
  desk.SetSound(false);
  View();
  EXPECT_EQ(desk.Beeps(), 0);
  EXPECT_EQ(shown, 1);
}

TEST(MonitorKeys, SendTheirBytesWithAndWithoutSmallLetter) {
  MonitorProfile profile;
  const auto keys = MonitorKeys(profile);
  Bytes plain;
  Bytes small;
  std::string captions;
  for (const MonitorKey& key : keys) {
    plain.push_back(MonitorKeyByte(key, false));
    small.push_back(MonitorKeyByte(key, true));
    captions += key.caption + " ";
  }
  const std::string letters = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  const std::string lower = "abcdefghijklmnopqrstuvwxyz";
  // These 15 keys send the same byte with and without small letters. With the 26 letters before
  // them they make 41 keys, hence Button41 at the end.
  const std::string rest = "0123456789/*-+\r";
  const std::string capitals = letters + rest;
  const std::string smalls = lower + rest;
  EXPECT_EQ(plain, Bytes(capitals.begin(), capitals.end()));
  EXPECT_EQ(small, Bytes(smalls.begin(), smalls.end()));
  EXPECT_EQ(
      captions,
      "A B C D E F G H I J K L M N O P Q R S T U V W X Y Z 0 1 2 3 4 5 6 7 8 9 / * - + Enter ");
  EXPECT_EQ(keys.front().name, "Button1");
  EXPECT_EQ(keys.back().name, "Button41");
}

TEST(MonitorKeys, SitOnTheGridFromTheOriginAndTheDigitBlock) {
  MonitorProfile profile;
  profile.keyGridOrigin = {8, 24};
  profile.digitBlockTop = 160;
  const auto keys = MonitorKeys(profile);
  struct Expected {
    size_t index;
    Rect rect;
  };
  // Keys are 25 wide but 24 apart, so neighbours overlap by one, and a row holds six. Z has index
  // 25, which is row 4, column 1: x = 8 + 24 = 32 and y = 24 + 4 * 24 = 120. From index 26 the
  // rows count from digitBlockTop instead. The signs start a new row although 6 to 9 fill only
  // four places, which leaves room for Enter, 24 + 25 = 49 on each side.
  for (const Expected& e : std::vector<Expected>{
           {0, {8, 24, 25, 25}},      // A
           {5, {128, 24, 25, 25}},    // F
           {6, {8, 48, 25, 25}},      // G
           {24, {8, 120, 25, 25}},    // Y
           {25, {32, 120, 25, 25}},   // Z
           {26, {8, 160, 25, 25}},    // 0
           {31, {128, 160, 25, 25}},  // 5
           {32, {8, 184, 25, 25}},    // 6
           {35, {80, 184, 25, 25}},   // 9
           {36, {8, 208, 25, 25}},    // /
           {39, {80, 208, 25, 25}},   // +
           {40, {104, 184, 49, 49}},  // Enter, over two by two keys
       }) {
    EXPECT_EQ(keys[e.index].rect, e.rect) << keys[e.index].caption;
  }
}

TEST_F(MonitorTest, AKeySendsOneByteWithTheSoundBeepButNothingDuringAWrite) {
  OpenPort(link, "COM1", kMonitorRate);
  const auto keys = MonitorKeys(monitor);
  uint8_t pendingKey = 0;
  MonitorKeyClick(link, keys[0], true, pendingKey);
  desk.SetSound(false);
  // Small letters are on here as well, yet Enter still sends 0x0D. Sound is off by now, so only
  // the first key beeped.
  MonitorKeyClick(link, keys[40], true, pendingKey);
  EXPECT_EQ(pendingKey, kEnterKeyByte);
  EXPECT_EQ(Writes(), (std::vector<Bytes>{{'a'}, {0x0D}}));
  EXPECT_EQ(desk.Beeps(), 1);

  // Sound is on again, so the missing beep below comes from the write and not from the sound
  // setting.
  desk.SetSound(true);
  state.WriteInProgress = true;
  SendMonitorKey(link, 'Q');
  EXPECT_EQ(Writes().size(), 2u);
  EXPECT_EQ(desk.Beeps(), 1);
}

TEST_F(MonitorTest, ReceiveStepShowsEachTickAsALineOrAsRunningText) {
  OpenPort(link, "COM1", kMonitorRate);
  BoardSendsAt(20ms, {'A', 'B'});
  BoardSendsAt(120ms, {'\r', '\n'});
  // "AB" becomes one line. The CR LF of a later tick is a line end of its own plus the one each
  // added line gets, hence two more. A tick without bytes adds nothing.
  RunTicks(3);
  EXPECT_EQ(memo.Text(), u"\nAB\n\n\n");

  monitor.receiveDisplay = ReceiveDisplay::kRunningText;
  memo.Clear();
  // The clock has moved on during the first wait, so these times count from now.
  BoardSendsAt(clock.Now() + 20ms, {'A', 'B'});
  BoardSendsAt(clock.Now() + 120ms, {'\r', '\n'});
  BoardSendsAt(clock.Now() + 220ms, {'C', 'D'});
  BoardSendsAt(clock.Now() + 320ms, {'E', 'F'});
  RunTicks(5);
  EXPECT_EQ(memo.Text(), u"AB\nCDEF");
}

TEST_F(MonitorTest, ReceiveStepShowsEveryByteQueuedInOrderWithoutTheZeros) {
  OpenPort(link, "COM1", kMonitorRate);
  com1.BoardSend({'A', 0x00, 'B'});
  MonitorReceiveStep(link, monitor, memo);
  EXPECT_EQ(memo.Text(), u"\nAB\n");

  // A tick's worth at 38400 bit/s and more: nothing is dropped.
  Bytes many;
  // The letters cycle, so a lost or swapped byte would show in the comparison. One step must empty
  // the whole queue.
  for (int i = 0; i < 1000; ++i) many.push_back(static_cast<uint8_t>('A' + i % 26));
  com1.BoardSend(many);
  memo.Clear();
  MonitorReceiveStep(link, monitor, memo);
  EXPECT_EQ(memo.Text(), std::u16string(many.begin(), many.end()) + u"\n");
  EXPECT_EQ(com1.HostQueuedCount(), 0u);

  // Zeros are dropped from the text, but a byte did arrive, so the step still adds its line.
  com1.BoardSend({0x00});
  memo.Clear();
  MonitorReceiveStep(link, monitor, memo);
  EXPECT_EQ(memo.Text(), u"\n");  // an empty line
}

TEST_F(MonitorTest, ReceiveStepLeavesThePortToARunningWriteAndToNoPort) {
  // Before any opening there is nothing to ask and nothing happens.
  MonitorReceiveStep(link, monitor, memo);
  EXPECT_EQ(memo.Text(), u"\n");

  OpenPort(link, "COM1", kMonitorRate);
  com1.BoardSend({'A'});
  state.WriteInProgress = true;
  MonitorReceiveStep(link, monitor, memo);
  // The byte stays queued for the write, which would miss its answer if the monitor took it.
  EXPECT_EQ(com1.HostQueuedCount(), 1u);
  EXPECT_EQ(memo.Text(), u"\n");
}

TEST_F(MonitorTest, ResetButtonRefusedDuringAWriteDoesNothing) {
  OpenPort(link, "COM1", kMonitorRate);
  com1.ClearEvents();
  ResetButtonSpec button;
  button.refusedDuringWrite = true;
  // The last step clears WriteInProgress, so finding the flag still set after a refused click
  // shows that the steps did not run to their end.
  button.press = {line::BeepAlways, line::SetRts, line::ClearDtr,
                  line::Wait(2),    line::SetDtr, line::ClearWriteInProgress};
  state.WriteInProgress = true;
  ResetButtonClick(link, button);
  EXPECT_TRUE(com1.Events().empty());
  EXPECT_EQ(desk.Beeps(), 0);
  EXPECT_TRUE(state.WriteInProgress);

  state.WriteInProgress = false;
  // BeepAlways ignores the sound setting, so one beep is expected even with sound off.
  desk.SetSound(false);
  ResetButtonClick(link, button);
  EXPECT_EQ(LineTrace(com1), (Trace{"RTS+", "DTR-", "DTR+"}));
  EXPECT_EQ(desk.Beeps(), 1);
}

TEST_F(MonitorTest, EveryResetButtonIsRefusedDuringALoad) {
  OpenPort(link, "COM1", kMonitorRate);
  com1.ClearEvents();
  // LoadActive refuses the click whatever refusedDuringWrite says.
  for (bool refusedDuringWrite : {false, true}) {
    ResetButtonSpec button;
    button.refusedDuringWrite = refusedDuringWrite;
    button.press = {line::BeepAlways, line::SetRts, line::ClearDtr, line::Wait(2), line::SetDtr};
    state.LoadActive = true;
    ResetButtonClick(link, button);
    EXPECT_TRUE(com1.Events().empty());
    EXPECT_EQ(desk.Beeps(), 0);
  }
}

TEST_F(MonitorTest, ResetButtonThatActsDuringAWriteHandsThePortToTheMonitor) {
  OpenPort(link, "COM1", kMonitorRate);
  com1.ClearEvents();
  ResetButtonSpec button;
  button.refusedDuringWrite = false;
  button.press = {line::BeepIfSound, line::SetRts, line::ClearDtr,
                  line::Wait(2),     line::SetDtr, line::ClearWriteInProgress};
  // A write waits; the reset is pressed inside its pump, and from then on the
  // monitor step of every tick reads the port alongside it.
  state.WriteInProgress = true;
  // The click runs inside one of the waits below and waits two ticks itself, so waits nest here.
  // The lambda holds `button` by reference, which must outlive them.
  desk.At(30ms, [&] { ResetButtonClick(link, button); });
  BoardSendsAt(400ms, {'h', 'i'});
  for (int wait = 0; wait < 5; ++wait) WaitTicks(link, 2);
  EXPECT_FALSE(state.WriteInProgress);
  EXPECT_EQ(LineTrace(com1), (Trace{"RTS+", "DTR-", "DTR+"}));
  EXPECT_EQ(desk.Beeps(), 1);
  // The step leaves the port alone while WriteInProgress is set, so this text appears only because
  // the reset cleared the flag before the bytes came.
  EXPECT_EQ(memo.Text(), u"\nhi\n");
}

}  // namespace
}  // namespace tavo::testing
