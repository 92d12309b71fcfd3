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

}  // namespace tavo::sim
