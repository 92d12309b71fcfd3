// The write kernels shipped for simulation (sim/kernels/wkNNNN.s) carry this
// text at the start of their data, so that a loader can tell them from a
// program loaded into RAM.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace tavo::sim {

inline constexpr std::string_view kSimulationKernelMark = "TAVO-SIM WRITE KERNEL";

inline bool IsSimulationKernel(std::span<const uint8_t> data) {
  return data.size() >= kSimulationKernelMark.size() &&
         std::string_view(reinterpret_cast<const char*>(data.data()),
                          kSimulationKernelMark.size()) == kSimulationKernelMark;
}

// The chip a simulation kernel was built for: its mark is followed by " FOR ",
// the chip ("H8/3052") and " - ". "" when the data names none.
inline std::string_view SimulationKernelChip(std::span<const uint8_t> data) {
  constexpr std::string_view kFor = " FOR ";
  constexpr std::string_view kEnd = " - ";
  if (!IsSimulationKernel(data)) return {};
  const std::string_view text(reinterpret_cast<const char*>(data.data()), data.size());
  const std::string_view rest = text.substr(kSimulationKernelMark.size());
  if (!rest.starts_with(kFor)) return {};
  const std::string_view chip = rest.substr(kFor.size());
  const size_t end = chip.find(kEnd);
  return end == std::string_view::npos ? std::string_view{} : chip.substr(0, end);
}

}  // namespace tavo::sim
