// The board's and the session's queues: against a deque, through every mix
// of single and bulk takes, the compaction and the reuse of emptied room.
#include "sim/fifo.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <random>
#include <span>
#include <string>
#include <vector>

namespace tavo::sim {
namespace {

// Runs the same random steps on the queue and on a deque, then compares size, contents and last
// element after each step. The fixed seed makes a failing step number repeatable.
TEST(Fifo, KeepsOrderAndContentsAsADequeDoes) {
  std::mt19937 rng(7);
  Fifo<uint8_t> fifo;
  std::deque<uint8_t> model;
  uint8_t next = 0;
  for (int step = 0; step < 20000; ++step) {
    switch (rng() % 5) {
      case 0:
      case 1:
        fifo.push_back(next);
        model.push_back(next++);
        break;
      case 2: {
        std::vector<uint8_t> more(rng() % 40);
        for (uint8_t& b : more) b = next++;
        fifo.append(more);
        model.insert(model.end(), more.begin(), more.end());
        break;
      }
      case 3:
        if (!model.empty()) {
          ASSERT_EQ(fifo.front(), model.front()) << "step " << step;
          fifo.pop_front();
          model.pop_front();
        }
        break;
      default: {
        // Draws from 0 up to the whole size, so a take of nothing and one that empties the queue
        // can both come up.
        const size_t n = model.empty() ? 0 : rng() % (model.size() + 1);
        fifo.pop_front(n);
        model.erase(model.begin(), model.begin() + static_cast<std::ptrdiff_t>(n));
        break;
      }
    }
    ASSERT_EQ(fifo.size(), model.size()) << "step " << step;
    ASSERT_EQ(fifo.empty(), model.empty());
    const std::span<const uint8_t> view = fifo.view();
    ASSERT_TRUE(std::equal(view.begin(), view.end(), model.begin(), model.end()))
        << "step " << step;
    // Calling back() on an empty deque is undefined.
    if (!model.empty()) {
      ASSERT_EQ(fifo.back(), model.back());
    }
  }
}

TEST(Fifo, MovesWhatItHoldsAndClearsToEmpty) {
  Fifo<std::string> fifo;
  // Forty characters are too long for the usual small-string buffer, so each string owns heap
  // memory and a move that goes wrong can show.
  for (int i = 0; i < 100; ++i) fifo.push_back(std::string(40, static_cast<char>('a' + i % 26)));
  for (int i = 0; i < 60; ++i) {
    std::string taken = std::move(fifo.front());
    EXPECT_EQ(taken, std::string(40, static_cast<char>('a' + i % 26)));
    fifo.pop_front();
  }
  fifo.push_back("last");  // compacts: 60 taken of 100
  EXPECT_EQ(fifo.size(), 41u);
  // Number 60 is the oldest one left: 60 % 26 is 8, so it is a string of 'i'.
  EXPECT_EQ(fifo.front(), std::string(40, static_cast<char>('a' + 60 % 26)));
  EXPECT_EQ(fifo.back(), "last");
  fifo.clear();
  EXPECT_TRUE(fifo.empty());
  EXPECT_TRUE(fifo.view().empty());
}

}  // namespace
}  // namespace tavo::sim
