// tavo-sim's network side on whatever a client sends, one connection a run to
// a simulated board picked by the first byte. The connection's state machine
// is driven directly on a virtual clock: the client's bytes come in pieces
// with time passing between them, then its end. The session must answer
// within bounds and end the connection once the client has closed.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>

#include "generated/deliverable_list.h"
#include "platform/virtual_clock.h"
#include "sim/board.h"
#include "sim/board_model.h"
#include "sim/rfc2217_session.h"

namespace {

constexpr const auto& kBoards = tavo::kDeliverableNumbers;
// The second byte cuts the rest into pieces of 1 to 64 bytes.
constexpr size_t kPieceSizes = 64;
// After every so many pieces the pieces double: the connection's start is
// still cut finely, and a long input costs turns in proportion to the
// logarithm of its length rather than to the length.
constexpr size_t kPiecesBeforeDoubling = 32;
// Virtual time a turn takes when nothing is due sooner.
constexpr tavo::Micros kIdleTurn = std::chrono::milliseconds(100);
// Turns that the board may take to answer the last piece.
constexpr int kTurnsAfterLast = 8;
// What the session may hold for the client at any time: far less than this.
constexpr size_t kMostOutput = 1 << 20;

// The connection is under test, not the flash: a small one keeps the
// banner's checksum and the leak checker's scans of the heap short.
constexpr uint32_t kFlashSize = 512;

// The boards' models with the small flash, made once.
const tavo::sim::BoardModel& ModelFor(size_t index) {
  static const std::array<tavo::sim::BoardModel, kBoards.size()> models = [] {
    std::array<tavo::sim::BoardModel, kBoards.size()> out{};
    for (size_t i = 0; i < kBoards.size(); ++i) {
      const tavo::sim::BoardModel* model = tavo::sim::FindBoardModel(kBoards[i]);
      if (model == nullptr) std::abort();
      out[i] = *model;
      out[i].flashSize = kFlashSize;
    }
    return out;
  }();
  return models[index];
}

// A fresh board a run: what one run leaves behind cannot hide a leak of the
// next, and the leak checker only looks when a run's heap does not balance.
struct Served {
  explicit Served(const tavo::sim::BoardModel& model) : board(model), session(board, clock) {}
  tavo::VirtualClock clock;
  tavo::sim::Board board;
  tavo::sim::Rfc2217Session session;
};

// One turn of the server's loop: time moves to the next wake, the session
// steps and the client takes everything it was sent.
void Turn(Served& s) {
  const tavo::Micros now = s.clock.Now();
  tavo::Micros next = now + kIdleTurn;
  if (auto wake = s.session.NextWake(); wake && *wake < next) next = std::max(*wake, now);
  s.clock.AdvanceTo(next);
  s.session.Step();
  const size_t pending = s.session.Output().size();
  if (pending > kMostOutput) std::abort();
  s.session.Sent(pending);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  Served s(ModelFor(data[0] % kBoards.size()));
  tavo::sim::Rfc2217Session& session = s.session;
  size_t pieceSize = data[1] % kPieceSizes + 1;
  const std::span<const uint8_t> input(data + 2, size - 2);

  session.Open();
  size_t pieces = 0;
  for (size_t at = 0; at < input.size() && !session.CloseReason(); at += pieceSize) {
    if (pieces > 0 && pieces % kPiecesBeforeDoubling == 0) pieceSize *= 2;
    ++pieces;
    session.Received(input.subspan(at, std::min(pieceSize, input.size() - at)));
    Turn(s);
  }
  for (int i = 0; i < kTurnsAfterLast && !session.CloseReason(); ++i) Turn(s);
  session.ClientEnded();
  // Everything the client sent has crossed the network within a few more
  // wakes; then the connection must end.
  for (int i = 0; i < kTurnsAfterLast && !session.CloseReason(); ++i) Turn(s);
  const auto why = session.CloseReason();
  if (!why) std::abort();
  session.ReleaseAllOutput();
  session.Sent(session.Output().size());
  session.Closed(*why);
  if (session.IsOpen()) std::abort();
  return 0;
}
