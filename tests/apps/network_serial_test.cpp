// The RFC 2217 port against tavo-sim acting as a real serial server: a change
// takes effect when it arrives, so the client's line-time rule decides whether
// the bytes before it reach the board at their rate. Then the eight writers
// over a network with latency and jitter.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/comm/rfc2217_port.h"
#include "tests/support/child_process.h"
#include "tests/support/deliverables.h"
#include "tests/support/pinned_table.h"
#include "tests/support/scratch_folder.h"

namespace tavo::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Bytes = std::vector<uint8_t>;

constexpr uint8_t kLoaderGreeting = 0x56;
constexpr uint8_t kErased = 0xAA;

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

Bytes Text(std::string_view s) { return {s.begin(), s.end()}; }

// `lines` S1 records of 16 bytes and the S9 end, as a pass-through load sends them.
std::string LoadText(int lines) {
  std::string text;
  auto record = [&text](const char* type, const Bytes& body) {
    unsigned sum = body.size() + 1;
    std::string line = type;
    char hex[3];
    std::snprintf(hex, sizeof hex, "%02X", static_cast<unsigned>(body.size() + 1));
    line += hex;
    for (uint8_t b : body) {
      std::snprintf(hex, sizeof hex, "%02X", b);
      line += hex;
      sum += b;
    }
    std::snprintf(hex, sizeof hex, "%02X", ~sum & 0xFFu);
    text += line + hex + "\r\n";
  };
  for (int i = 0; i < lines; ++i) {
    const unsigned address = 0x1000 + i * 16;
    Bytes body = {static_cast<uint8_t>(address >> 8), static_cast<uint8_t>(address)};
    for (int k = 0; k < 16; ++k) body.push_back(static_cast<uint8_t>(i * 16 + k));
    record("S1", body);
  }
  record("S9", {0x00, 0x00});
  return text;
}

class NetworkSerialTest : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = NewScratchFolder("tavo-net"); }
  void TearDown() override {
    StopSim();
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }

  // tavo-sim with its log in the test's folder; the URL it listens on.
  std::string StartSim(const std::string& board, std::vector<std::string> options) {
    std::vector<std::string> argv = {TAVO_SIM_EXE, "--board", board, "--verbose"};
    argv.insert(argv.end(), options.begin(), options.end());
    sim_ = std::make_unique<ChildProcess>(argv, SimLog().string());
    EXPECT_TRUE(sim_->Started());
    const auto url = sim_->ReadLine(10s);
    EXPECT_TRUE(url.has_value()) << ReadFile(SimLog());
    return url.value_or("");
  }
  // Ends tavo-sim; its log is complete afterwards.
  void StopSim() {
    if (!sim_) return;
    sim_->Signal(SIGTERM);
    sim_->Wait(10s);
    sim_.reset();
  }
  fs::path SimLog() const { return dir_ / "sim.log"; }

  std::unique_ptr<CommPort> Open(const std::string& url, bool lineTimeRule) {
    std::string error;
    auto port = OpenRfc2217Port(url, error);
    EXPECT_NE(port, nullptr) << error;
    if (port) static_cast<Rfc2217Port&>(*port).SetLineTimeRule(lineTimeRule);
    return port;
  }

  static void SetRate(CommPort& port, uint32_t rate) {
    PortSettings s;
    port.GetSettings(s);
    s.BaudRate = rate;
    EXPECT_TRUE(port.SetSettings(s));
  }

  // Waits up to `limit` for `byte` among what comes in.
  static bool AwaitByte(CommPort& port, uint8_t byte, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
      if (!port.WaitForData(0, 100ms)) continue;
      Bytes got(256);
      uint32_t n = 0;
      port.Read(got, n);
      got.resize(n);
      if (std::find(got.begin(), got.end(), byte) != got.end()) return true;
    }
    return false;
  }

  fs::path dir_;
  std::unique_ptr<ChildProcess> sim_;
};

// The SH7206 board's kernel text at 38400 bit/s and the switch to 115200 that
// follows it: what tavo7206 does.
struct KernelTextCase {
  const char* name;
  bool lineTimeRule;
  bool streamOrder;
  bool kernelRuns;
};

void PrintTo(const KernelTextCase& c, std::ostream* os) { *os << c.name; }

class KernelTextTest : public NetworkSerialTest,
                       public ::testing::WithParamInterface<KernelTextCase> {};

TEST_P(KernelTextTest, RateChangeAfterTheTextKeepsOrGarblesIt) {
  const KernelTextCase& c = GetParam();
  std::vector<std::string> options = {"--erase-time", "200ms"};
  if (c.streamOrder) options.push_back("--stream-order");
  const std::string url = StartSim("7206", options);
  ASSERT_FALSE(url.empty());
  auto port = Open(url, c.lineTimeRule);
  ASSERT_NE(port, nullptr);
  SetRate(*port, 38400);
  port->SetDtr(false);
  port->SetRts(true);
  std::this_thread::sleep_for(200ms);
  port->SetDtr(true);
  ASSERT_TRUE(AwaitByte(*port, kLoaderGreeting, 5000ms)) << ReadFile(SimLog());

  std::string text = ReadFile(fs::path(TAVO_SIM_KERNELS_DIR) / "wk7206.s");
  for (size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', at + 2)) {
    text.replace(at, 1, "\r\n");
  }
  ASSERT_TRUE(port->Write(Text(text)));
  SetRate(*port, 115200);
  port->SetRts(false);
  EXPECT_EQ(AwaitByte(*port, kErased, 3000ms), c.kernelRuns);
  port.reset();
  StopSim();
  const std::string log = ReadFile(SimLog());
  EXPECT_EQ(log.find("running the write kernel") != std::string::npos, c.kernelRuns) << log;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, KernelTextTest,
    ::testing::Values(KernelTextCase{"WithTheLineTimeRule", true, false, true},
                      // A client that sends the change at once garbles the text's end on a
                      // real server; only a server that keeps the stream's order forgives it.
                      KernelTextCase{"WithoutTheRule", false, false, false},
                      KernelTextCase{"WithoutTheRuleOnAStreamOrderServer", false, true, true}),
    [](const auto& info) { return std::string(info.param.name); });

// A pass-through load ends with the end of its last write; a reset right
// after it cuts the load unless the write returned only once its bytes had
// left.
class LoadEndTest : public NetworkSerialTest, public ::testing::WithParamInterface<bool> {};

TEST_P(LoadEndTest, ResetAfterTheLastWriteFindsTheLoadComplete) {
  const bool lineTimeRule = GetParam();
  const std::string url = StartSim("1653", {"--banner-delay", "10ms"});
  ASSERT_FALSE(url.empty());
  auto port = Open(url, lineTimeRule);
  ASSERT_NE(port, nullptr);
  SetRate(*port, 38400);
  ASSERT_TRUE(port->WaitForData(20, 5s)) << "no banner\n" << ReadFile(SimLog());

  constexpr int kLines = 40;
  const std::string text = LoadText(kLines);
  // In the small groups a load sends.
  for (size_t at = 0; at < text.size(); at += 3) {
    ASSERT_TRUE(port->Write(Text(std::string_view(text).substr(at, 3))));
  }
  port->SetRts(true);
  port->SetDtr(false);
  port.reset();
  StopSim();
  const std::string log = ReadFile(SimLog());
  const bool complete =
      log.find("pass-through load ended by") != std::string::npos &&
      log.find(std::to_string(kLines + 1) + " records, " + std::to_string(kLines * 16) +
               " data bytes, 0 bad lines") != std::string::npos;
  EXPECT_EQ(complete, lineTimeRule) << log;
}

INSTANTIATE_TEST_SUITE_P(Rule, LoadEndTest, ::testing::Bool(), [](const auto& info) {
  return std::string(info.param ? "WithTheLineTimeRule" : "WithoutTheRule");
});

TEST_F(NetworkSerialTest, PurgeDropsWhatIsStillCrossingTheNetwork) {
  const std::string url = StartSim("1653", {"--banner-delay", "10ms", "--net-delay", "60ms"});
  ASSERT_FALSE(url.empty());
  auto port = Open(url, true);
  ASSERT_NE(port, nullptr);
  SetRate(*port, 38400);
  ASSERT_TRUE(port->WaitForData(20, 5s)) << "no banner\n" << ReadFile(SimLog());
  std::this_thread::sleep_for(200ms);
  ASSERT_TRUE(port->PurgeReceive());

  // The user program's echo of 'A' leaves the board about 30 ms after the
  // write and reaches us about 30 ms later: the purge at 45 ms is on its way
  // while the echo comes, and its acknowledgement comes behind the echo.
  ASSERT_TRUE(port->Write(Text("A")));
  std::this_thread::sleep_for(45ms);
  ASSERT_TRUE(port->PurgeReceive());
  EXPECT_TRUE(static_cast<Rfc2217Port&>(*port).LastCallAcknowledged());
  EXPECT_FALSE(port->WaitForData(0, 300ms)) << "the echo came after the purge";

  ASSERT_TRUE(port->Write(Text("B")));
  ASSERT_TRUE(port->WaitForData(0, 5s));
  Bytes got(8);
  uint32_t n = 0;
  ASSERT_TRUE(port->Read(got, n));
  got.resize(n);
  EXPECT_EQ(got, Text("B"));
}

TEST_F(NetworkSerialTest, ServerReportOfAnEmptyLineEndsTheWaitBeforeAChange) {
  const std::string url = StartSim("1653", {"--banner-delay", "1s"});
  ASSERT_FALSE(url.empty());
  auto port = Open(url, true);
  ASSERT_NE(port, nullptr);
  SetRate(*port, 38400);
  auto& rfc = static_cast<Rfc2217Port&>(*port);
  EXPECT_EQ(rfc.WaitsEndedByTheServer(), 0u);
  ASSERT_TRUE(port->Write(Bytes(100, 0x41)));
  SetRate(*port, 19200);
  EXPECT_EQ(rfc.WaitsEndedByTheServer(), 1u);
  // Nothing written since: the next change does not wait at all.
  SetRate(*port, 38400);
  EXPECT_EQ(rfc.WaitsEndedByTheServer(), 1u);
  port.reset();
  StopSim();
  // All 100 went at 38400: the user program echoed them as sent.
  EXPECT_EQ(ReadFile(SimLog()).find("garbled"), std::string::npos) << ReadFile(SimLog());
}

TEST_F(NetworkSerialTest, RefusedRateFailsTheChangeAndTheWrites) {
  const std::string url = StartSim("1653", {"--refuse-rate", "57600"});
  ASSERT_FALSE(url.empty());
  auto port = Open(url, true);
  ASSERT_NE(port, nullptr);
  SetRate(*port, 38400);
  PortSettings s;
  ASSERT_TRUE(port->GetSettings(s));
  s.BaudRate = 57600;
  EXPECT_FALSE(port->SetSettings(s));
  ASSERT_TRUE(port->GetSettings(s));
  EXPECT_EQ(s.BaudRate, 38400u) << "the rate the line runs at";
  EXPECT_FALSE(port->Write(Text("A"))) << "nothing goes out at a rate the line does not run at";
  EXPECT_EQ(port->Problem(), url + " refused 57600 bit/s and runs the line at 38400 bit/s");
  SetRate(*port, 38400);
  EXPECT_TRUE(port->Write(Text("A")));
}

TEST_F(NetworkSerialTest, WriterSaysWhichRateTheServerRefused) {
  const std::string url = StartSim("1653", {"--erase-time", "200ms", "--refuse-rate", "38400"});
  ASSERT_FALSE(url.empty());
  ChildProcess write({TAVO_CLI_EXE, "write", "--chip", "1653", "--port", url,
                      std::string(TAVO_EXAMPLES_DIR) + "/hello_s1.mot"},
                     (dir_ / "write.err").string());
  ASSERT_TRUE(write.Started());
  const std::string said = write.ReadAll(60s);
  EXPECT_EQ(write.Wait(10s), 1) << said;
  EXPECT_NE(ReadFile(dir_ / "write.err").find("refused 38400 bit/s and runs the line at 19200"),
            std::string::npos)
      << ReadFile(dir_ / "write.err");
}

// Every writer through a network with a 30 ms round trip that varies by
// 10 ms either way.
class SlowNetworkWriteTest : public NetworkSerialTest,
                             public ::testing::WithParamInterface<const char*> {};

TEST_P(SlowNetworkWriteTest, WriteSucceeds) {
  const std::string chip = GetParam();
  const std::string url =
      StartSim(chip, {"--erase-time", "200ms", "--net-delay", "30ms", "--net-jitter", "10ms"});
  ASSERT_FALSE(url.empty());
  std::vector<std::string> argv = {TAVO_CLI_EXE, "write", "--chip", chip, "--port", url};
  for (const KernelRow& k : kKernelRows) {
    if (k.deliverable == "tavo" + chip) {
      argv.insert(argv.end(),
                  {"--kernel", std::string(TAVO_SIM_KERNELS_DIR) + "/" + k.kernelFileName});
    }
  }
  argv.push_back(std::string(TAVO_EXAMPLES_DIR) + "/hello_s1.mot");
  ChildProcess write(argv, (dir_ / "write.err").string());
  ASSERT_TRUE(write.Started());
  const std::string said = write.ReadAll(240s);
  const std::optional<int> status = write.Wait(10s);
  ASSERT_TRUE(status.has_value()) << "tavo write did not end\n" << said;
  EXPECT_EQ(*status, 0) << said << ReadFile(dir_ / "write.err");
  EXPECT_NE(said.find("書き込み正常終了"), std::string::npos) << said;
}

INSTANTIATE_TEST_SUITE_P(Chips, SlowNetworkWriteTest, ::testing::ValuesIn(DeliverableNumbers()),
                         [](const auto& info) { return std::string("tavo") + info.param; });

}  // namespace
}  // namespace tavo::testing
