// tavo write through ser2net, as users run it, in front of a pty whose other
// end is a simulated board: one whole program for one chip of each family.
//
// A pty has no modem lines, so the writer's reset steps reach nobody (ser2net
// does not acknowledge them and the writer goes on); the board is put into
// its boot program by the test instead. What this shows: the data, the rate
// changes with the line-time rule and the purges pass ser2net as the writer
// needs. What it cannot show: the reset pulses, and a UART's line time on
// ser2net's side (a pty takes bytes at once; the board paces them itself).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/virtual_clock.h"
#include "sim/board.h"
#include "tests/sim/sim_host.h"
#include "tests/support/child_process.h"
#include "tests/support/scratch_folder.h"
#include "tests/support/skip_unless.h"

namespace tavo::sim::testing {
namespace {

using ::tavo::testing::ChildProcess;

namespace fs = std::filesystem;
using std::chrono::milliseconds;

constexpr int kBridgeSleepMs = 1;

uint32_t RateOf(const termios& t) {
  struct Code {
    speed_t code;
    uint32_t rate;
  };
  constexpr Code kCodes[] = {{B9600, 9600},   {B19200, 19200},   {B38400, 38400},
                             {B57600, 57600}, {B115200, 115200}, {B230400, 230400}};
  for (const Code& c : kCodes) {
    if (cfgetospeed(&t) == c.code) return c.rate;
  }
  return 0;
}

// A board on the master side of a pty, on the real clock. The rate is what
// ser2net last set on the slave side.
class PtyBoard {
 public:
  explicit PtyBoard(std::string_view id) {
    std::string error;
    board_ = MakeBoard(id, error);
    EXPECT_NE(board_, nullptr) << error;
    EXPECT_EQ(board_->SetOption("erase-time", "200ms"), "");
    EXPECT_EQ(openpty(&master_, &slave_, nullptr, nullptr, nullptr), 0);
    termios raw{};
    tcgetattr(slave_, &raw);
    cfmakeraw(&raw);
    tcsetattr(slave_, TCSANOW, &raw);
    fcntl(master_, F_SETFL, O_NONBLOCK);
    board_->ConnectHost({.deliver =
                             [this](std::span<const uint8_t> bytes) {
                               [[maybe_unused]] ssize_t n =
                                   ::write(master_, bytes.data(), bytes.size());
                             },
                         .disconnect = [] {}});
  }
  ~PtyBoard() {
    Stop();
    board_->ConnectHost({});
    ::close(master_);
    ::close(slave_);
  }

  std::string Device() const { return ttyname(slave_); }

  // Opens the board's side at once in the program that writing needs.
  void Start() {
    thread_ = std::thread([this] { Run(); });
  }
  void Stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }
  const Board& board() const { return *board_; }

 private:
  PortSettings Settings() const {
    termios t{};
    tcgetattr(slave_, &t);
    PortSettings s{RateOf(t), 8, kNoParity, kOneStopBit, false, false};
    if ((t.c_cflag & CSIZE) != CS8) s.ByteSize = 7;
    if ((t.c_cflag & PARENB) != 0) s.Parity = kEvenParity;
    if ((t.c_cflag & CSTOPB) != 0) s.StopBits = kTwoStopBits;
    return s;
  }

  void Run() {
    SteadyClock clock;
    const Micros start = clock.Now();
    auto now = [&] { return clock.Now() - start; };
    PortSettings settings = Settings();
    board_->HostOpened(now(), settings);
    // Without modem lines: the level that starts the board's writing
    // program at a reset, then the reset.
    const bool rtsSetWrites = board_->Model().rtsSetStarts != Program::kUserProgram;
    board_->HostRts(now(), rtsSetWrites);
    board_->HostDtr(now(), false);
    board_->HostDtr(now(), true);
    while (!stop_) {
      if (PortSettings s = Settings(); s != settings) {
        settings = s;
        board_->HostSettings(now(), settings);
      }
      uint8_t buffer[4096];
      const ssize_t n = ::read(master_, buffer, sizeof buffer);
      if (n > 0) board_->HostWrote(now(), std::span(buffer, static_cast<size_t>(n)));
      board_->Advance(now());
      pollfd p{master_, POLLIN, 0};
      ::poll(&p, 1, kBridgeSleepMs);
    }
  }

  std::unique_ptr<Board> board_;
  int master_ = -1;
  int slave_ = -1;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

uint16_t FreeTcpPort() {
  const int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof a;
  uint16_t port = 0;
  if (bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
      getsockname(s, reinterpret_cast<sockaddr*>(&a), &length) == 0) {
    port = ntohs(a.sin_port);
  }
  ::close(s);
  return port;
}

bool Accepts(uint16_t port) {
  const int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(port);
  const bool ok = connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  ::close(s);
  return ok;
}

struct FamilyCase {
  const char* chip;
  const char* file;
};

void PrintTo(const FamilyCase& c, std::ostream* os) { *os << c.chip << " " << c.file; }

class Ser2netWriteTest : public ::testing::TestWithParam<FamilyCase> {};

TEST_P(Ser2netWriteTest, WholeProgramLandsInFlash) {
  const std::string ser2net = TAVO_SER2NET;
  TAVO_SKIP_UNLESS(::tavo::testing::IsProgram(ser2net), "ser2net missing (package ser2net)");
  const FamilyCase& c = GetParam();
  const fs::path dir = ::tavo::testing::NewScratchFolder("tavo-ser2net-" + std::string(c.chip));
  PtyBoard pty(c.chip);
  const uint16_t port = FreeTcpPort();
  {
    std::ofstream config(dir / "ser2net.yaml");
    config << "connection: &board\n"
           << "  accepter: telnet(rfc2217),tcp,127.0.0.1," << port << "\n"
           << "  options:\n"
           << "    kickolduser: true\n"
           << "    chardelay: false\n"
           << "  connector: serialdev," << pty.Device() << ",9600n81,local\n";
  }
  ChildProcess server({ser2net, "-n", "-u", "-c", (dir / "ser2net.yaml").string(), "-P",
                       (dir / "ser2net.pid").string()},
                      (dir / "ser2net.log").string());
  ASSERT_TRUE(server.Started());
  bool up = false;
  for (int i = 0; i < 100 && !up; ++i) {
    std::this_thread::sleep_for(milliseconds(50));
    up = Accepts(port);
  }
  ASSERT_TRUE(up) << ReadFile(dir / "ser2net.log");
  // The probe's connection has ended before the board is reset into its
  // writing program.
  std::this_thread::sleep_for(milliseconds(200));
  pty.Start();

  const std::string program = std::string(TAVO_EXAMPLES_DIR) + "/" + c.file;
  std::vector<std::string> argv = {TAVO_CLI_EXE, "write",
                                   "--chip",     c.chip,
                                   "--port",     "rfc2217://127.0.0.1:" + std::to_string(port)};
  if (std::string(c.chip) != "1653") {
    argv.insert(argv.end(),
                {"--kernel", (KernelDir() / ("wk" + std::string(c.chip) + ".s")).string()});
  }
  argv.push_back(program);
  ChildProcess write(argv, (dir / "write.err").string());
  ASSERT_TRUE(write.Started());
  const std::string said = write.ReadAll(milliseconds(120000));
  EXPECT_EQ(write.Wait(milliseconds(10000)), 0) << said << ReadFile(dir / "write.err");
  pty.Stop();
  EXPECT_NE(said.find("書き込み正常終了"), std::string::npos) << said << pty.board().LogText();

  ChildProcess decode(
      {TAVO_CLI_EXE, "decode", "--chip", c.chip, program, "-o", (dir / "image.bin").string()},
      (dir / "decode.err").string());
  decode.ReadAll(milliseconds(30000));
  ASSERT_EQ(decode.Wait(milliseconds(30000)), 0);
  const std::string image = ReadFile(dir / "image.bin");
  ASSERT_FALSE(image.empty());
  const std::vector<uint8_t>& flash = pty.board().Flash();
  ASSERT_GE(flash.size(), image.size());
  EXPECT_TRUE(std::equal(image.begin(), image.end(), flash.begin(), [](char a, uint8_t b) {
    return static_cast<uint8_t>(a) == b;
  })) << "the flash does not begin with the image";
  server.Signal(SIGTERM);
  server.Wait(milliseconds(5000));
  fs::remove_all(dir);
}

// Sampled: one board a way of writing, since the network server carries the
// bytes the same for every board of a way.
INSTANTIATE_TEST_SUITE_P(SampledWays, Ser2netWriteTest,
                         ::testing::Values(FamilyCase{"3052", "large_s2.mot"},
                                           FamilyCase{"1653", "large_s2.mot"}),
                         [](const auto& info) { return std::string("tavo") + info.param.chip; });

}  // namespace
}  // namespace tavo::sim::testing
