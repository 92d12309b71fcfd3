// A link wired to in-memory lines COM1 and COM6 on the virtual clock.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "platform/comm/memory_port.h"
#include "serial/link.h"
#include "tests/support/line_trace.h"
#include "tests/support/test_desk.h"

namespace tavo::testing {

class LinkFixture : public ::testing::Test {
 protected:
  explicit LinkFixture(TestDesk::Options options = {}) : desk(clock, options) {
    opener.Add("COM1", com1);
    opener.Add("COM6", com6);
    desk.SetTickHandler([this] { TimerStep(state, monitorStep); });
  }

  // Bytes the board sends at virtual time `when`.
  void BoardSendsAt(Micros when, std::vector<uint8_t> bytes, MemoryLine* line = nullptr) {
    MemoryLine* target = line ? line : &com1;
    desk.At(when, [target, bytes] { target->BoardSend(bytes); });
  }

  VirtualClock clock;
  TestDesk desk{clock};
  MemoryLine com1{clock};
  MemoryLine com6{clock};
  MemoryPortOpener opener;
  SharedPort port{opener};
  SessionState state;
  LinkProfile profile;
  Link link{state, desk, port, profile};
  std::function<void()> monitorStep;
};

}  // namespace tavo::testing
