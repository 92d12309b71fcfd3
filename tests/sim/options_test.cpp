// Settings and faults by name, as tavo-sim's command line gives them.
#include <gtest/gtest.h>

#include "sim/settings.h"
#include "tests/sim/sim_host.h"
#include "tests/support/deliverables.h"

namespace tavo::sim::testing {
namespace {

// SetOption returns an empty string when it takes a value and an error text otherwise, so each
// call is checked first and then the field it should have changed.
TEST(SimOptions, TakeTheValuesTheyDocument) {
  std::string error;
  auto board = MakeBoard("1653", error);
  ASSERT_NE(board, nullptr);
  EXPECT_EQ(board->SetOption("erase-time", "2.5s"), "");
  EXPECT_EQ(board->Settings().eraseTime, 2500ms);
  // A zero duration needs no unit.
  EXPECT_EQ(board->SetOption("banner-delay", "0"), "");
  EXPECT_EQ(board->Settings().bannerDelay, 0ms);
  EXPECT_EQ(board->SetOption("program-time", "750us"), "");
  EXPECT_EQ(board->Settings().programTime, 750us);
  EXPECT_EQ(board->SetOption("pacing", "off"), "");
  EXPECT_FALSE(board->Settings().pacing);
  // One value can hold several faults, split at the comma: "erase:0x15" carries its own reply
  // byte, while "program" names none and leaves the optional empty.
  EXPECT_EQ(board->SetOption("wrong-reply", "erase:0x15,program"), "");
  // The size must be asserted, since the next lines index both entries.
  ASSERT_EQ(board->Faults().wrongReplies.size(), 2u);
  EXPECT_EQ(board->Faults().wrongReplies[0].value, 0x15);
  EXPECT_FALSE(board->Faults().wrongReplies[1].value.has_value());
  // Sizes may be hexadecimal, and the flash has its new size of 4096 bytes as soon as the call
  // returns.
  EXPECT_EQ(board->SetOption("flash-size", "0x1000"), "");
  EXPECT_EQ(board->Flash().size(), 0x1000u);
}

// One option setting that the named board must turn down; the board matters because some steps and
// faults are refused by board.
struct Refused {
  const char* board;
  const char* name;
  const char* value;
};

TEST(SimOptions, RefuseWhatDoesNotFitTheBoardOrTheOption) {
  const Refused cases[] = {
      {"1653", "erase-speed", "1s"},
      {"1653", "erase-time", "soon"},
      {"1653", "erase-time", "-1s"},
      {"1653", "match-count", "0"},
      {"1653", "refuse-block", "0"},
      {"1653", "drop-rx", "x"},
      {"1653", "pacing", "maybe"},
      {"1653", "silent-step", "kernel-echo"},
      {"3672", "silent-step", "device-inquiry"},
      {"7206", "wrong-reply", "match"},
      {"1653", "wrong-reply", "erase:0x100"},
      {"1653", "flash-size", "1000"},
      {"1653", "flash-size", "0x40000000"},
      {"3052", "wrong-device-code", "on"},
  };
  for (const Refused& c : cases) {
    std::string error;
    // A fresh board for each row keeps one case from affecting the next.
    auto board = MakeBoard(c.board, error);
    ASSERT_NE(board, nullptr);
    // EXPECT rather than ASSERT, so that one accepted value does not hide the rows after it.
    EXPECT_NE(board->SetOption(c.name, c.value), "") << c.board << " " << c.name << "=" << c.value;
  }
}

TEST(SimOptions, UnknownBoardsAreNamedWithTheKnownOnes) {
  std::string error;
  EXPECT_EQ(MakeBoard("no-such-board", error), nullptr);
  std::vector<std::string_view> ids;
  // Compares order as well as content, so a board added, dropped or moved in only one of the lists
  // fails here.
  for (const BoardModel* m : BoardModels()) ids.push_back(m->id);
  EXPECT_EQ(ids,
            std::vector<std::string_view>(kDeliverableNumbers.begin(), kDeliverableNumbers.end()))
      << "the boards are those of deliverables.txt, in order";
  for (const char* id : ::tavo::testing::DeliverableNumbers()) {
    EXPECT_NE(error.find(id), std::string::npos) << id;
    // A separate string, because `error` still holds the refusal text that later rounds search for
    // their ids.
    std::string e;
    auto board = MakeBoard(id, e);
    ASSERT_NE(board, nullptr) << id;
    EXPECT_EQ(board->Model().id, id);
    // A new board starts with erased flash, every byte 0xFF.
    EXPECT_TRUE(std::all_of(board->Flash().begin(), board->Flash().end(),
                            [](uint8_t b) { return b == 0xFF; }));
  }
}

}  // namespace
}  // namespace tavo::sim::testing
