// Seeded writes of every deliverable against its simulated board on the
// virtual clock, each with random faults and timings from the board's
// switches; some at a chosen programming rate (tavo write --rate), some into
// several boards at once from one prepared image (tavo write with many
// ports). The boot-program chips' writes also run the checks tavo write
// asks for (--verify=sum, --verify=read, --skip-blank), some with a flash
// that lands a byte wrong where only such a check sees it, some into a flash
// that holds an old program until the erase. Whatever happens, a write ends
// within a bounded virtual time, leaves no write in progress, and reports
// success, by its status and by its outcome, only when the flash holds the
// image and its tail (blank units skipped or not) and the check asked for
// passed. A seed replays one run exactly:
//   TAVO_SOAK_SEED=N tavo_soak_tests
// TAVO_SOAK_RUNS sets the runs a deliverable (default kDefaultRuns); long
// soaks spread them over the machine's cores.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <numeric>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "bootproto/bit_rate.h"
#include "bootproto/write_checks.h"
#include "generated/deliverable_list.h"
#include "platform/comm/memory_port.h"
#include "shell/writer_profile.h"
#include "shell/writer_session.h"
#include "sim/board.h"
#include "sim/memory_attachment.h"
#include "sim/settings.h"
#include "srec/image_tail.h"
#include "srec/program_image.h"
#include "tests/support/scratch_folder.h"
#include "tests/support/srec_lines.h"
#include "tests/support/test_desk.h"

namespace tavo::testing {
namespace {

using Bytes = std::vector<uint8_t>;
using Options = std::vector<std::pair<std::string, std::string>>;

constexpr uint64_t kDefaultRuns = 1000;
// Runs a thread takes at the least before a soak spreads over more threads.
constexpr uint64_t kRunsAThread = 2000;
// Boards of a run into several at once: up to this many.
constexpr uint64_t kMostBoards = 4;
constexpr std::string_view kWriteDone = "書き込み正常終了";
// Longer than any write of these small images with the slowest timings and
// erase drawn below, and each of its waits running out.
constexpr Micros kLongestWrite = std::chrono::minutes(5);

std::optional<uint64_t> EnvNumber(const char* name) {
  const char* text = std::getenv(name);
  if (text == nullptr || *text == '\0') return std::nullopt;
  return std::strtoull(text, nullptr, 0);
}

// Thrown from the tick once a write has run past kLongestWrite.
struct RunTooLong {};

// ---- One random program -------------------------------------------------------

// Records of one data type at rising addresses, with gaps, and its end record.
std::string RandomProgram(std::mt19937_64& rng, const WriterProfile& profile) {
  std::vector<char> types = {'1', '3'};
  if (profile.srec.decodesS2) types.push_back('2');
  const char type = types[rng() % types.size()];
  std::string text = srec_lines::Header() + srec_lines::kCrLf;
  uint32_t address = static_cast<uint32_t>(rng() % 0x400);
  const int pieces = 1 + static_cast<int>(rng() % 3);
  for (int p = 0; p < pieces; ++p) {
    const size_t length = 1 + rng() % 700;
    for (size_t at = 0; at < length;) {
      const size_t n = std::min<size_t>(1 + rng() % 32, length - at);
      Bytes data(n);
      for (uint8_t& b : data) b = static_cast<uint8_t>(rng());
      text += srec_lines::Line(type, address, data);
      address += static_cast<uint32_t>(n);
      at += n;
    }
    address += static_cast<uint32_t>(rng() % 0x300);
  }
  return text + srec_lines::Line(srec_lines::EndTypeOf(type), 0);
}

// ---- Random faults ------------------------------------------------------------

std::string Ms(uint64_t ms) { return std::to_string(ms) + "ms"; }

Options RandomOptions(std::mt19937_64& rng, const sim::BoardModel& model) {
  Options options;
  const std::vector<sim::Step> steps = sim::StepsOf(model);
  auto step = [&] { return std::string(sim::StepName(steps[rng() % steps.size()])); };
  // Timings: usually the board's own, sometimes slow or fast.
  if (rng() % 3 == 0) options.emplace_back("match-count", std::to_string(1 + rng() % 6));
  if (rng() % 3 == 0) options.emplace_back("erase-time", Ms(rng() % 20000));
  if (rng() % 3 == 0) options.emplace_back("program-time", Ms(rng() % 200));
  if (rng() % 4 == 0) options.emplace_back("connect-delay", Ms(rng() % 3000));
  if (rng() % 4 == 0) options.emplace_back("banner-delay", Ms(rng() % 2000));
  if (rng() % 4 == 0) options.emplace_back("pacing", "off");
  // A USB bridge between board and host, at its default timer or in low-latency mode.
  if (rng() % 4 == 0) options.emplace_back("adapter-latency", rng() % 2 == 0 ? "16ms" : "1ms");
  // Faults: none in a fifth of the runs, else one to three.
  if (rng() % 5 == 0) return options;
  const uint64_t byteSpan = 3000;  // about the bytes of a write either way
  const int faults = 1 + static_cast<int>(rng() % 3);
  for (int f = 0; f < faults; ++f) {
    switch (rng() % 10) {
      case 0:
        options.emplace_back("silent-step", step());
        break;
      case 1:
        options.emplace_back("wrong-reply", step());
        break;
      case 2:
        options.emplace_back("slow-erase", Ms(rng() % 60000));
        break;
      case 3:
        options.emplace_back("refuse-block", std::to_string(1 + rng() % 8));
        break;
      case 4:
        options.emplace_back("drop-rx", std::to_string(1 + rng() % byteSpan));
        break;
      case 5:
        options.emplace_back("corrupt-rx", std::to_string(1 + rng() % byteSpan));
        break;
      case 6:
        options.emplace_back("drop-tx", std::to_string(1 + rng() % byteSpan));
        break;
      case 7:
        options.emplace_back("corrupt-tx", std::to_string(1 + rng() % byteSpan));
        break;
      case 8:
        options.emplace_back("disconnect-after", std::to_string(1 + rng() % byteSpan));
        break;
      default:
        // Only the boot programs that answer the device inquiry have a code.
        if (std::find(steps.begin(), steps.end(), sim::Step::kDeviceInquiry) != steps.end()) {
          options.emplace_back("wrong-device-code", "on");
        }
        break;
    }
  }
  return options;
}

// The checks tavo write may ask of a boot-program chip; none for the
// write-kernel chips, which refuse them.
WriteChecks RandomChecks(std::mt19937_64& rng, const WriterProfile& profile) {
  WriteChecks checks;
  if (profile.family != ProtocolFamily::kInquiry) return checks;
  switch (rng() % 4) {
    case 0:
      checks.verify = VerifyMode::kSum;
      break;
    case 1:
      checks.verify = VerifyMode::kRead;
      break;
    default:
      break;
  }
  checks.skipBlank = rng() % 3 == 0;
  return checks;
}

// Sometimes, when the write verifies, a fault that every frame's
// acknowledgement hides and only that check sees: a bit that lands inverted
// (the sum sees it) or, under a read-back, two bytes of a block that trade
// places (the sum stays). Somewhere in the `length` bytes the write sends.
Options VerifySeenFault(std::mt19937_64& rng, const sim::BoardModel& model,
                        const WriteChecks& checks, uint32_t length) {
  if (checks.verify == VerifyMode::kNone || length < 2 || rng() % 2 != 0) return {};
  uint32_t address = static_cast<uint32_t>(rng() % length);
  if (checks.verify == VerifyMode::kRead && rng() % 2 == 0) {
    // Both bytes in one block, as the board takes it.
    if (address % model.blockSize == model.blockSize - 1) --address;
    return {{"swap-bytes", std::to_string(address)}};
  }
  return {{"flip-bit", std::to_string(address) + ":" + std::to_string(rng() % 8)}};
}

// ---- One run ------------------------------------------------------------------

struct Outcome {
  bool ended = false;  // the write button's handler returned
  bool ok = false;     // its outcome, as tavo reports it
  bool tooLong = false;
  std::optional<int> processEnd;
  std::string status;
  bool doneShown = false;
  bool writeInProgress = false;
  bool flashHoldsImage = false;
  OutcomeKind kind = OutcomeKind::kCancelled;
  bool checkAsked = false;   // a verify was asked for
  bool checkPassed = false;  // the verify asked for is the one that passed
  uint32_t unitsSkipped = 0;
  std::string detail;
};

// What the flash must start with after a good write: the image and, up to
// the end of its last block, the tail.
Bytes ExpectedFlash(const WriterProfile& profile, const std::string& text) {
  const uint32_t tailLength = ImageTailLength(profile);
  ProgramImageResult read = ReadProgramImage(text, profile.srec, tailLength, [] {});
  if (!read.ok) return {};
  const std::string& tag = profile.family == ProtocolFamily::kInquiry ? profile.boot.imageTailTag
                                                                      : profile.kernel.imageTailTag;
  if (!ImageTail(read.image, tag, tailLength)) return {};
  const uint32_t count = read.image.count;
  const uint32_t sent = (count + tailLength - 1) / tailLength * tailLength;
  return Bytes(read.image.storage.begin(), read.image.storage.begin() + sent);
}

// The rates tavo write --rate may choose for the profile's chip, fastest
// first; empty for the kernel-download chips. Made once, before any thread.
const std::vector<ProgrammingRate>& ChosenRates(const WriterProfile& profile) {
  static const std::map<std::string, std::vector<ProgrammingRate>> rates = [] {
    std::map<std::string, std::vector<ProgrammingRate>> out;
    for (const WriterProfile& p : AllProfiles()) {
      auto& list = out[p.deliverable];
      if (p.family != ProtocolFamily::kInquiry) continue;
      for (const ChipRate& chip : GoodRates(p.boot)) {
        if (auto decided = DecideProgrammingRate(p.boot, chip.requested).rate) {
          list.push_back(*decided);
        }
      }
    }
    return out;
  }();
  return rates.at(profile.deliverable);
}

// One board's write: its own clock, desk, line and simulated board with
// random settings and faults. `prepared` is the image of a run of several
// boards, which writes no file and makes no start-up opening.
Outcome WriteOneBoard(std::mt19937_64& rng, const WriterProfile& profile,
                      const std::string& program, const Bytes& expected,
                      const std::filesystem::path& file, const ProgramImageResult* prepared,
                      const std::optional<ProgrammingRate>& rate, const WriteChecks& checks) {
  VirtualClock clock;
  TestDesk::Options deskOptions;
  deskOptions.firstTick = std::chrono::milliseconds(1 + rng() % 99);
  TestDesk desk(clock, deskOptions);
  MemoryLine com1(clock);
  MemoryPortOpener opener;
  opener.Add("COM1", com1);
  WriterSession session(profile, desk, opener);
  session.kernelPath = std::string(TAVO_SIM_KERNELS_DIR) + "/" + profile.kernel.kernelFileName;
  session.preparedImage = prepared;
  session.programmingRate = rate;
  session.checks = checks;

  std::string error;
  std::unique_ptr<sim::Board> board = sim::MakeBoard(profile.deliverable.substr(4), error);
  Outcome out;
  if (!board) {
    out.detail = error;
    return out;
  }
  Options options = RandomOptions(rng, board->Model());
  const uint32_t sent = static_cast<uint32_t>(expected.size());
  for (auto& fault : VerifySeenFault(rng, board->Model(), checks, sent)) {
    options.push_back(std::move(fault));
  }
  for (const auto& [name, value] : options) {
    const std::string refused = board->SetOption(name, value);
    if (!refused.empty()) {
      out.detail = name + "=" + value + ": " + refused;
      return out;
    }
    out.detail += name + "=" + value + " ";
  }
  // An old program in the flash: the units a write skips as blank must be
  // 0xFF after it all the same, by the erase.
  if (rng() % 3 == 0) {
    Bytes old(sent + rng() % 512);
    for (uint8_t& b : old) b = static_cast<uint8_t>(rng());
    board->LoadFlash(old);
    out.detail += "old-flash=" + std::to_string(old.size()) + " ";
  }
  sim::MemoryAttachment wire(*board, com1, clock);
  if (prepared == nullptr) {
    std::ofstream(file, std::ios::binary | std::ios::trunc) << program;
    desk.SetChooser([p = file.string()](const FileFilter&, bool) { return p; });
  } else {
    // As tavo's many-boards run: one board's port ends no other's write.
    session.state.ExitOnOpenFailure = false;
  }

  const Micros start = clock.Now();
  desk.SetTickHandler([&] {
    if (clock.Now() - start > kLongestWrite) throw RunTooLong{};
    TimerStep(session.state, {});
  });
  try {
    // The desktop program's start-up opening, where it makes one.
    if (prepared == nullptr && profile.link.startupBitRate != 0) {
      OpenSelectedPort(session.link, profile.link.startupBitRate);
      session.state.ExitOnOpenFailure = true;
    }
    const WriteOutcome outcome = WriteButtonClick(session);
    out.ok = outcome.Ok();
    out.kind = outcome.kind;
    EndIfOpeningWasFatal(session);
    out.ended = true;
  } catch (const RunTooLong&) {
    out.tooLong = true;
  } catch (const ProcessEnded& e) {
    out.processEnd = e.status;
  }
  desk.SetTickHandler({});

  out.status = desk.Status();
  const auto& history = desk.StatusHistory();
  out.doneShown = std::find(history.begin(), history.end(), kWriteDone) != history.end();
  out.writeInProgress = session.state.WriteInProgress;
  out.checkAsked = checks.verify != VerifyMode::kNone;
  out.checkPassed = session.checked.verified == checks.verify;
  out.unitsSkipped = session.checked.unitsSkipped;
  const std::vector<uint8_t>& flash = board->Flash();
  out.flashHoldsImage = !expected.empty() && expected.size() <= flash.size() &&
                        std::equal(expected.begin(), expected.end(), flash.begin());
  if ((out.doneShown || out.ok) && !out.flashHoldsImage) out.detail += "\n" + board->LogText();
  return out;
}

// One seed: one board, or several at once sharing one prepared image.
std::vector<Outcome> RunSeed(uint64_t seed, const std::filesystem::path& file) {
  const auto profiles = AllProfiles();
  const WriterProfile& profile = profiles[seed % profiles.size()];
  std::mt19937_64 rng(seed);
  const std::string program = RandomProgram(rng, profile);
  std::optional<ProgrammingRate> rate;
  const std::vector<ProgrammingRate>& rates = ChosenRates(profile);
  if (!rates.empty() && rng() % 3 == 0) rate = rates[rng() % rates.size()];
  const WriteChecks checks = RandomChecks(rng, profile);
  const uint64_t boards = rng() % 4 == 0 ? 2 + rng() % (kMostBoards - 1) : 1;
  const Bytes expected = ExpectedFlash(profile, program);
  std::string asked;
  if (checks.verify != VerifyMode::kNone) {
    asked += "--verify=" + std::string(VerifyModeName(checks.verify)) + " ";
  }
  if (checks.skipBlank) asked += "--skip-blank ";
  std::vector<Outcome> outcomes;
  if (boards == 1) {
    outcomes.push_back(WriteOneBoard(rng, profile, program, expected, file, nullptr, rate, checks));
    outcomes.back().detail = asked + outcomes.back().detail;
    return outcomes;
  }
  const ProgramImageResult image = PrepareProgramImage(profile, program);
  for (uint64_t b = 0; b < boards; ++b) {
    outcomes.push_back(WriteOneBoard(rng, profile, program, expected, file, &image, rate, checks));
    outcomes.back().detail = "board " + std::to_string(b + 1) + " of " + std::to_string(boards) +
                             ": " + asked + outcomes.back().detail;
  }
  return outcomes;
}

// What is wrong with a run's ending, or "".
std::string Problem(const Outcome& o) {
  if (o.tooLong) return "the write ran past " + std::to_string(kLongestWrite.count()) + " us";
  if (o.processEnd) return "the process was ended with " + std::to_string(*o.processEnd);
  if (!o.ended) return "the write did not end: " + o.detail;
  if (o.writeInProgress) return "WriteInProgress left set";
  if (o.doneShown && !o.flashHoldsImage) {
    return "success shown while the flash does not hold the image";
  }
  if (o.ok && !o.flashHoldsImage) return "success reported while the flash does not hold the image";
  if (o.ok && !o.checkPassed) return "success reported without the verify asked for passing";
  if (o.ok != o.doneShown) return "the outcome and the status disagree on success";
  return "";
}

// A final status for the tally: up to its first colon, its addresses and
// bit rates as N, so that like endings count together.
std::string Ending(const std::string& status) {
  constexpr size_t kHex32Length = 10;  // "0x" and eight digits
  const std::string text = status.substr(0, status.find(':'));
  auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
  std::string out;
  for (size_t at = 0; at < text.size();) {
    size_t end = at;
    if (text.compare(at, 2, "0x") == 0) {
      end = at + 2;
      while (end < text.size() && std::isxdigit(static_cast<unsigned char>(text[end]))) ++end;
      if (end - at != kHex32Length) end = at;
    } else if (isDigit(text[at]) && (at == 0 || text[at - 1] == ' ')) {
      while (end < text.size() && isDigit(text[end])) ++end;
      if (text.compare(end, 6, " bit/s") != 0) end = at;
    }
    if (end > at) {
      out += 'N';
      at = end;
    } else {
      out += text[at++];
    }
  }
  return out;
}

// ---- The soak -----------------------------------------------------------------

class FaultSoakTest : public ::testing::TestWithParam<size_t> {
 protected:
  void SetUp() override { dir_ = ::tavo::testing::NewScratchFolder("tavo-soak"); }
  void TearDown() override {
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }
  std::filesystem::path dir_;
};

// What a share of the seeds came to.
struct Tally {
  int successes = 0;
  int verified = 0;                    // successes that passed a verify
  int skippedBlank = 0;                // successes that skipped blank units
  int verifyFailures = 0;              // runs whose verify found the flash wrong
  std::map<std::string, int> endings;  // final status -> writes, printed for the record
  std::optional<uint64_t> failedSeed;
  std::string failure;
};

TEST_P(FaultSoakTest, EveryRunEndsAndReportsSuccessOnlyForAWrittenFlash) {
  const size_t deliverable = GetParam();
  const size_t count = AllProfiles().size();
  std::vector<uint64_t> seeds;
  if (const auto one = EnvNumber("TAVO_SOAK_SEED")) {
    if (*one % count != deliverable) GTEST_SKIP() << "seed of another deliverable";
    seeds.push_back(*one);
  } else {
    const uint64_t runs = EnvNumber("TAVO_SOAK_RUNS").value_or(kDefaultRuns);
    for (uint64_t i = 0; i < runs; ++i) seeds.push_back(i * count + deliverable);
  }
  ChosenRates(AllProfiles()[deliverable]);  // made before the threads share it

  const size_t threads = std::clamp<size_t>(seeds.size() / kRunsAThread, 1,
                                            std::max(1u, std::thread::hardware_concurrency()));
  std::vector<Tally> tallies(threads);
  std::atomic<bool> stop{false};  // one replayable seed is enough
  auto work = [&](size_t t) {
    Tally& tally = tallies[t];
    const auto file = dir_ / ("prog-" + std::to_string(t) + ".mot");
    for (size_t i = t; i < seeds.size() && !stop; i += threads) {
      for (const Outcome& o : RunSeed(seeds[i], file)) {
        const std::string problem = Problem(o);
        if (!problem.empty()) {
          tally.failedSeed = seeds[i];
          tally.failure = problem + "\n  options: " + o.detail + "\n  status: " + o.status;
          stop = true;
          return;
        }
        tally.successes += o.doneShown ? 1 : 0;
        tally.verified += o.ok && o.checkAsked ? 1 : 0;
        tally.skippedBlank += o.ok && o.unitsSkipped > 0 ? 1 : 0;
        tally.verifyFailures += o.kind == OutcomeKind::kVerifyFailed ? 1 : 0;
        ++tally.endings[o.tooLong ? "(too long)" : Ending(o.status)];
      }
    }
  };
  std::vector<std::thread> pool;
  for (size_t t = 1; t < threads; ++t) pool.emplace_back(work, t);
  work(0);
  for (std::thread& t : pool) t.join();

  Tally total;
  int& successes = total.successes;
  std::map<std::string, int> endings;
  for (const Tally& tally : tallies) {
    successes += tally.successes;
    total.verified += tally.verified;
    total.skippedBlank += tally.skippedBlank;
    total.verifyFailures += tally.verifyFailures;
    for (const auto& [status, n] : tally.endings) endings[status] += n;
    if (tally.failedSeed) {
      ADD_FAILURE() << tally.failure << "\nreplay: TAVO_SOAK_SEED=" << *tally.failedSeed << " "
                    << ::testing::internal::GetArgvs()[0];
    }
  }
  // The soak is worth nothing if no write ever gets through.
  if (seeds.size() >= 50) {
    EXPECT_GT(successes, 0);
  }
  // Nor are the checks, unless each of them runs: a verify passes, a write
  // skips blank units, a verify finds a byte landed wrong.
  const bool checksRun = AllProfiles()[deliverable].family == ProtocolFamily::kInquiry;
  if (checksRun && seeds.size() >= kDefaultRuns && !stop) {
    EXPECT_GT(total.verified, 0);
    EXPECT_GT(total.skippedBlank, 0);
    EXPECT_GT(total.verifyFailures, 0);
  }
  RecordProperty("successes", successes);
  std::ostringstream summary;
  for (const auto& [status, runs] : endings) summary << "  " << runs << " x " << status << "\n";
  std::printf("%zu runs of %s ended with:\n%s", seeds.size(),
              AllProfiles()[deliverable].deliverable.c_str(), summary.str().c_str());
  if (checksRun) {
    std::printf("  %d successes verified, %d skipped blank units, %d verifies found it wrong\n",
                total.verified, total.skippedBlank, total.verifyFailures);
  }
}

INSTANTIATE_TEST_SUITE_P(Soak, FaultSoakTest,
                         ::testing::Range<size_t>(0, kDeliverableNumbers.size()),
                         [](const auto& info) { return AllProfiles()[info.param].deliverable; });

}  // namespace
}  // namespace tavo::testing
