/*
 * Gathers the board models into one static table, searched in order by exact id.
 */
#include <array>

#include "sim/board_model.h"

namespace tavo::sim {

std::span<const BoardModel* const> BoardModels() {
#define TAVO_BOARD_MODEL(number) &Board##number(),
  // The list must fill the array: a shortfall would leave null entries for FindBoardModel to
  // dereference.
  static const std::array<const BoardModel*, kDeliverableNumbers.size()> kModels = {
      TAVO_FOR_EACH_DELIVERABLE(TAVO_BOARD_MODEL)};
#undef TAVO_BOARD_MODEL
  return kModels;
}

const BoardModel* FindBoardModel(std::string_view id) {
  for (const BoardModel* m : BoardModels()) {
    if (m->id == id) return m;
  }
  return nullptr;
}

}  // namespace tavo::sim
