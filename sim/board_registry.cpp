#include <array>

#include "sim/board_model.h"

namespace tavo::sim {

std::span<const BoardModel* const> BoardModels() {
  static const std::array<const BoardModel*, 8> kModels = {
      &Board3672(), &Board3052(), &Board3048(), &Board7206(),
      &Board1622(), &Board1653(), &Board1657(), &Board7211(),
  };
  return kModels;
}

const BoardModel* FindBoardModel(std::string_view id) {
  for (const BoardModel* m : BoardModels()) {
    if (m->id == id) return m;
  }
  return nullptr;
}

}  // namespace tavo::sim
