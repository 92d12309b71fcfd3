// The time a whole write takes through a USB bridge with a given latency
// timer, on the virtual clock: the writer's own code against its simulated
// board, every byte paced at its rate, every answer held by the bridge model.
// Usage: tavo_adapter_bench CHIP LATENCY BYTES
//   prints one JSON object: chip, latency, bytes, blocks, seconds, status.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "tests/adapter/virtual_write.h"

namespace tavo::testing {
namespace {

int Main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: tavo_adapter_bench CHIP LATENCY BYTES\n");
    return 2;
  }
  const std::string chip = argv[1];
  const std::string latency = argv[2];
  const WriterProfile* profile = FindProfile(chip);
  if (profile == nullptr) {
    std::fprintf(stderr, "tavo_adapter_bench: unknown chip %s\n", chip.c_str());
    return 2;
  }
  // The image and its tail must fit the writer's capacity.
  const uint32_t tail = ImageTailLength(*profile);
  const size_t asked = std::strtoull(argv[3], nullptr, 0);
  const size_t bytes = std::min<size_t>(asked, profile->srec.imageCapacity - tail);
  const std::filesystem::path program =
      std::filesystem::temp_directory_path() /
      ("tavo-adapter-bench-" + std::to_string(::getpid()) + ".mot");
  std::ofstream(program, std::ios::binary) << S3Program(bytes);

  VirtualWriteOptions options;
  // A flash that takes the image on every board; the real chips have less.
  constexpr uint32_t kBenchFlash = 2 * 1024 * 1024;
  options.board = {{"adapter-latency", latency}, {"flash-size", std::to_string(kBenchFlash)}};
  // Fine steps, so that the pump's stepping adds nothing worth counting to a wait.
  options.desk.waitStep = std::chrono::microseconds(20);
  // The writer's flash limit is the enlarged board's, as the line is what is measured.
  WriterProfile enlarged = *profile;
  enlarged.flashSize = kBenchFlash;
  const VirtualWriteResult r = WriteOnVirtualClock(enlarged, program.string(), options);
  std::filesystem::remove(program);
  const size_t blocks = (bytes + tail - 1) / tail;
  std::printf(
      "{\"chip\": \"%s\", \"latency\": \"%s\", \"bytes\": %zu, \"blocks\": %zu, "
      "\"seconds\": %.3f, \"ok\": %s}\n",
      chip.c_str(), latency.c_str(), bytes, blocks, static_cast<double>(r.elapsed.count()) / 1e6,
      r.done && r.flashHoldsImage ? "true" : "false");
  if (!r.done || !r.flashHoldsImage) {
    std::fprintf(stderr, "%s\n%s\n", r.status.c_str(), r.detail.c_str());
    return 1;
  }
  return 0;
}

}  // namespace
}  // namespace tavo::testing

int main(int argc, char** argv) { return tavo::testing::Main(argc, argv); }
