// The RFC 2217 client against two third-party serial servers started on
// 127.0.0.1 by the tests: pyserial's example server on a loop:// port, and
// ser2net in front of a pty that the test holds the master of.
#include "platform/comm/rfc2217_port.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/comm/telnet_codec.h"
#include "tests/support/child_process.h"
#include "tests/support/scratch_folder.h"
#include "tests/support/skip_unless.h"

namespace tavo {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using ::tavo::testing::ChildProcess;
using ::tavo::testing::Command;
using ::tavo::testing::NewScratchFolder;
using Bytes = std::vector<uint8_t>;

// Generous bounds for a loaded machine; they only keep a broken build from hanging.
constexpr auto kDataTimeout = 5s;
constexpr auto kServerStartTimeout = 10s;

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

uint16_t FreeTcpPort() {
  int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  uint16_t port = 0;
  if (bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
      getsockname(s, reinterpret_cast<sockaddr*>(&a), &len) == 0) {
    port = ntohs(a.sin_port);
  }
  close(s);
  return port;
}

// A listening socket on 127.0.0.1:port, seen in the kernel's table so that
// the check does not take the server's one connection.
bool Listening(uint16_t port) {
  char local[32];
  std::snprintf(local, sizeof local, "0100007F:%04X", port);
  std::ifstream in("/proc/net/tcp");
  std::string line;
  std::getline(in, line);  // header
  constexpr std::string_view kListenState = "0A";
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string slot, localAddress, remoteAddress, state;
    fields >> slot >> localAddress >> remoteAddress >> state;
    if (localAddress == local && state == kListenState) return true;
  }
  return false;
}

Bytes AllByteValues() {
  Bytes bytes;
  for (int v = 0; v < 256; ++v) bytes.push_back(static_cast<uint8_t>(v));
  // Runs that look like Telnet commands once an IAC is lost or added.
  bytes.insert(bytes.end(), {0xFF, 0xFF, 0xFF, rfc2217::kSb, 0xFF, rfc2217::kSe, 0xFF, 0x0D, 0x00});
  return bytes;
}

// Waits for `n` bytes on the port and reads them.
Bytes ReadPort(CommPort& port, size_t n) {
  port.WaitForData(static_cast<uint32_t>(n - 1), kDataTimeout);
  Bytes out(n + 16);
  uint32_t got = 0;
  port.Read(out, got);
  out.resize(got);
  return out;
}

class ServerProcess {
 public:
  ~ServerProcess() { Stop(); }

  // In a process group of its own, its output in `log`.
  bool Start(const std::vector<std::string>& argv, const fs::path& log) {
    Command c(argv);
    c.logFile = log.string();
    c.ownGroup = true;
    child_.emplace(c);
    return child_->Started();
  }

  bool Running() { return child_ && child_->Running(); }

  bool WaitListening(uint16_t port) {
    const auto deadline = std::chrono::steady_clock::now() + kServerStartTimeout;
    while (std::chrono::steady_clock::now() < deadline) {
      if (!Running()) return false;
      if (Listening(port)) return true;
      std::this_thread::sleep_for(20ms);
    }
    return false;
  }

  // The whole process group, first politely.
  void Stop() {
    if (!child_) return;
    child_->Signal(SIGTERM);
    if (!child_->Wait(2s)) child_->Kill();
    child_.reset();
  }

 private:
  std::optional<ChildProcess> child_;
};

// Starts a server on a free port, retrying when another process took the
// port between our pick and the server's bind.
class ServerFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = NewScratchFolder("tavo-rfc2217");
    ASSERT_FALSE(dir_.empty());
  }

  void TearDown() override {
    server_.Stop();
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }

  // `argvFor` builds the command line for a port.
  template <typename ArgvFor>
  bool StartServer(ArgvFor argvFor) {
    for (int attempt = 0; attempt < 3; ++attempt) {
      port_ = FreeTcpPort();
      if (!server_.Start(argvFor(port_), Log())) return false;
      if (server_.WaitListening(port_)) return true;
      server_.Stop();
    }
    return false;
  }

  std::unique_ptr<CommPort> Open() {
    std::string error;
    auto port = OpenRfc2217Port(Url(), error);
    EXPECT_NE(port, nullptr) << error << "\nserver log:\n" << ReadFile(Log());
    return port;
  }

  Rfc2217Port& Rfc(CommPort& port) { return static_cast<Rfc2217Port&>(port); }
  std::string Url() const { return "rfc2217://127.0.0.1:" + std::to_string(port_); }
  fs::path Log() const { return dir_ / "server.log"; }

  fs::path dir_;
  ServerProcess server_;
  uint16_t port_ = 0;
};

// ---------------------------------------------------------------------------
// pyserial's example server on loop://: what we send comes back, and it shows
// DTR and RTS as DSR and CTS.

constexpr const char* kPyserialExamples = "/usr/share/doc/python3-serial/examples/";

// Copies the example into the test's directory with its bind address on the
// loopback interface, then runs the copy as a script.
constexpr const char* kServeWrapper = R"py(import gzip, runpy, sys
source_path, copy_path = sys.argv[1], sys.argv[2]
opener = gzip.open if source_path.endswith('.gz') else open
with opener(source_path, 'rt') as f:
    source = f.read()
patched = source.replace("srv.bind(('', args.localport))", "srv.bind(('127.0.0.1', args.localport))")
if patched == source:
    sys.exit('bind line not found in ' + source_path)
with open(copy_path, 'w') as f:
    f.write(patched)
sys.argv = [copy_path] + sys.argv[3:]
runpy.run_path(copy_path, run_name='__main__')
)py";

class Rfc2217PyserialTest : public ServerFixture {
 protected:
  void SetUp() override {
    ServerFixture::SetUp();
    const std::string python = TAVO_SYSTEM_PYTHON;
    TAVO_SKIP_UNLESS(::tavo::testing::IsProgram(python), "no system python3 (package python3)");
    const std::string probe = python + " -c 'import serial.rfc2217' >/dev/null 2>&1";
    TAVO_SKIP_UNLESS(std::system(probe.c_str()) == 0, "pyserial missing (package python3-serial)");
    fs::path example = fs::path(kPyserialExamples) / "rfc2217_server.py";
    if (!fs::exists(example)) example += ".gz";
    TAVO_SKIP_UNLESS(fs::exists(example),
                     "no rfc2217_server.py in " + std::string(kPyserialExamples));

    const fs::path wrapper = dir_ / "serve.py";
    std::ofstream(wrapper) << kServeWrapper;
    const bool started = StartServer([&](uint16_t port) {
      return std::vector<std::string>{python,
                                      "-u",
                                      wrapper.string(),
                                      example.string(),
                                      (dir_ / "rfc2217_server.py").string(),
                                      "-p",
                                      std::to_string(port),
                                      "loop://"};
    });
    ASSERT_TRUE(started) << "server did not start:\n" << ReadFile(Log());
  }

  // Pumps the port until the server's modem-state report has `want` among
  // DSR and CTS. It polls its port once a second.
  bool AwaitModemState(CommPort& port, uint8_t want) {
    constexpr uint8_t kMask = rfc2217::kModemDsr | rfc2217::kModemCts;
    for (int i = 0; i < 50; ++i) {
      auto state = Rfc(port).ModemState();
      if (state && (*state & kMask) == want) return true;
      port.WaitForData(std::numeric_limits<uint32_t>::max(), 100ms);
    }
    return false;
  }
};

TEST_F(Rfc2217PyserialTest, EveryByteValueComesBack) {
  auto port = Open();
  ASSERT_NE(port, nullptr);
  PortSettings s;
  ASSERT_TRUE(port->GetSettings(s));
  EXPECT_EQ(s, (PortSettings{9600, 8, kNoParity, kOneStopBit, false, false}));
  s.BaudRate = 115200;
  ASSERT_TRUE(port->SetSettings(s));

  const Bytes sent = AllByteValues();
  ASSERT_TRUE(port->Write(sent));
  ASSERT_TRUE(port->WaitForData(static_cast<uint32_t>(sent.size() - 1), kDataTimeout));
  uint32_t queued = 0;
  ASSERT_TRUE(port->QueuedCount(queued));
  EXPECT_EQ(queued, sent.size());

  // A short read takes the front and leaves the rest queued.
  Bytes front(100);
  uint32_t got = 0;
  ASSERT_TRUE(port->Read(front, got));
  ASSERT_EQ(got, front.size());
  Bytes back = ReadPort(*port, sent.size() - front.size());
  front.insert(front.end(), back.begin(), back.end());
  EXPECT_EQ(front, sent);
  ASSERT_TRUE(port->QueuedCount(queued));
  EXPECT_EQ(queued, 0u);
}

TEST_F(Rfc2217PyserialTest, SettingsAreAcknowledgedAndKeepQueuedBytes) {
  auto port = Open();
  ASSERT_NE(port, nullptr);
  const Bytes early = {0x11, 0x22, 0x33};
  ASSERT_TRUE(port->Write(early));
  ASSERT_TRUE(port->WaitForData(static_cast<uint32_t>(early.size() - 1), kDataTimeout));

  const PortSettings cases[] = {
      {19200, 8, kNoParity, kOneStopBit, false, false},
      {38400, 7, kEvenParity, kTwoStopBits, false, false},
      {57600, 8, kOddParity, kOneStopBit, false, false},
      {115200, 8, kMarkParity, kOne5StopBits, false, false},
      {115200, 8, kSpaceParity, kOneStopBit, false, false},
      {38400, 8, kNoParity, kOneStopBit, false, false},
  };
  for (const PortSettings& s : cases) {
    SCOPED_TRACE(s.BaudRate);
    EXPECT_TRUE(port->SetSettings(s));
    EXPECT_TRUE(Rfc(*port).LastCallAcknowledged());
    PortSettings now;
    ASSERT_TRUE(port->GetSettings(now));
    EXPECT_EQ(now, s);
  }
  // A rate change is not a purge.
  EXPECT_EQ(ReadPort(*port, early.size()), early);

  // What no port can do is refused before it reaches the server.
  const PortSettings refused[] = {
      {0, 8, kNoParity, kOneStopBit, false, false},
      {9600, 9, kNoParity, kOneStopBit, false, false},
      {9600, 8, kSpaceParity + 1, kOneStopBit, false, false},
      {9600, 8, kNoParity, kTwoStopBits + 1, false, false},
  };
  for (const PortSettings& s : refused) EXPECT_FALSE(port->SetSettings(s));
  PortSettings now;
  ASSERT_TRUE(port->GetSettings(now));
  EXPECT_EQ(now, cases[std::size(cases) - 1]);
}

TEST_F(Rfc2217PyserialTest, DtrAndRtsReachTheServer) {
  auto port = Open();
  ASSERT_NE(port, nullptr);
  // Opening raised both.
  EXPECT_TRUE(AwaitModemState(*port, rfc2217::kModemDsr | rfc2217::kModemCts));

  EXPECT_TRUE(port->SetDtr(false));
  EXPECT_TRUE(port->SetRts(true));
  EXPECT_TRUE(AwaitModemState(*port, rfc2217::kModemCts));

  EXPECT_TRUE(port->SetDtr(true));
  EXPECT_TRUE(port->SetRts(false));
  EXPECT_TRUE(AwaitModemState(*port, rfc2217::kModemDsr));
  EXPECT_EQ(Rfc(*port).UnansweredWaits(), 0u);
}

TEST_F(Rfc2217PyserialTest, PurgeDropsQueuedAndInFlightBytes) {
  auto port = Open();
  ASSERT_NE(port, nullptr);
  const Bytes stale = {0x01, 0x02, 0x03, 0xFF};
  ASSERT_TRUE(port->Write(stale));
  ASSERT_TRUE(port->WaitForData(static_cast<uint32_t>(stale.size() - 1), kDataTimeout));
  // More that reaches the socket but is not taken out of it before the purge.
  ASSERT_TRUE(port->Write(stale));
  pollfd p{.fd = port->EventDescriptor(), .events = POLLIN, .revents = 0};
  ASSERT_EQ(poll(&p, 1, 5000), 1);
  std::this_thread::sleep_for(100ms);

  ASSERT_TRUE(port->PurgeReceive());
  EXPECT_TRUE(Rfc(*port).LastCallAcknowledged());
  uint32_t queued = 1;
  ASSERT_TRUE(port->QueuedCount(queued));
  EXPECT_EQ(queued, 0u);

  const Bytes fresh = {0x0A, 0x0B};
  ASSERT_TRUE(port->Write(fresh));
  EXPECT_EQ(ReadPort(*port, fresh.size()), fresh);
}

TEST_F(Rfc2217PyserialTest, WaitForDataSleepsWhileTooFewBytesAreQueued) {
  auto port = Open();
  ASSERT_NE(port, nullptr);
  const Bytes three = {0x41, 0x42, 0x43};
  ASSERT_TRUE(port->Write(three));
  ASSERT_TRUE(port->WaitForData(2, kDataTimeout));

  rusage before{};
  getrusage(RUSAGE_THREAD, &before);
  EXPECT_FALSE(port->WaitForData(3, 500ms));  // three queued are not "more than three"
  rusage after{};
  getrusage(RUSAGE_THREAD, &after);
  auto cpu = [](const rusage& u) {
    return std::chrono::seconds(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           std::chrono::microseconds(u.ru_utime.tv_usec + u.ru_stime.tv_usec);
  };
  // A wait that spins burns about its whole length in processor time.
  EXPECT_LT(cpu(after) - cpu(before), 200ms);

  uint32_t queued = 0;
  ASSERT_TRUE(port->QueuedCount(queued));
  EXPECT_EQ(queued, three.size());
}

TEST_F(Rfc2217PyserialTest, OpensByHostName) {
  std::string error;
  auto port = OpenRfc2217Port("rfc2217://localhost:" + std::to_string(port_), error);
  ASSERT_NE(port, nullptr) << error;
  const Bytes hello = {'h', 'i'};
  ASSERT_TRUE(port->Write(hello));
  EXPECT_EQ(ReadPort(*port, hello.size()), hello);
}

TEST_F(Rfc2217PyserialTest, ServerGoneMakesEveryCallFail) {
  auto port = Open();
  ASSERT_NE(port, nullptr);
  server_.Stop();

  EXPECT_FALSE(port->WaitForData(0, kDataTimeout));  // ends at the close, not the time-out
  uint32_t queued = 0;
  EXPECT_FALSE(port->QueuedCount(queued));
  Bytes buffer(8);
  uint32_t got = 0;
  EXPECT_FALSE(port->Read(buffer, got));
  EXPECT_FALSE(port->Write(Bytes{0x55}));
  EXPECT_FALSE(port->SetDtr(true));
  EXPECT_FALSE(port->SetRts(false));
  EXPECT_FALSE(port->SetSettings(PortSettings{9600, 8, kNoParity, kOneStopBit, false, false}));
  EXPECT_FALSE(port->PurgeReceive());
  PortSettings s;
  EXPECT_FALSE(port->GetSettings(s));
  EXPECT_FALSE(Rfc(*port).Connected());
  // The writer can tell a lost connection from a silent board, and why.
  EXPECT_TRUE(port->LastError().lost);
  EXPECT_FALSE(port->LastError().reason.empty());
  // An event loop watching the port is not woken over and over by the close.
  pollfd p{.fd = port->EventDescriptor(), .events = POLLIN, .revents = 0};
  EXPECT_EQ(poll(&p, 1, 0), 0);
  port.reset();  // closing a dead connection neither hangs nor crashes
}

// ---------------------------------------------------------------------------
// ser2net in front of a pty. A pty has no modem lines, and ser2net then never
// acknowledges DTR and RTS.

class Rfc2217Ser2netTest : public ServerFixture {
 protected:
  void SetUp() override {
    ServerFixture::SetUp();
    const std::string ser2net = TAVO_SER2NET;
    TAVO_SKIP_UNLESS(::tavo::testing::IsProgram(ser2net), "ser2net missing (package ser2net)");
    ASSERT_EQ(openpty(&master_, &slave_, nullptr, nullptr, nullptr), 0) << std::strerror(errno);
    termios raw{};
    ASSERT_EQ(tcgetattr(slave_, &raw), 0);
    cfmakeraw(&raw);
    ASSERT_EQ(tcsetattr(slave_, TCSANOW, &raw), 0);
    const std::string device = ttyname(slave_);

    const fs::path config = dir_ / "ser2net.yaml";
    const bool started = StartServer([&](uint16_t port) {
      std::ofstream(config) << "connection: &board\n"
                            << "  accepter: telnet(rfc2217),tcp,127.0.0.1," << port << "\n"
                            << "  connector: serialdev," << device << ",9600n81,local\n";
      return std::vector<std::string>{
          ser2net, "-n", "-u", "-c", config.string(), "-P", (dir_ / "ser2net.pid").string()};
    });
    ASSERT_TRUE(started) << "ser2net did not start:\n" << ReadFile(Log());
  }

  void TearDown() override {
    ServerFixture::TearDown();
    if (master_ >= 0) close(master_);
    if (slave_ >= 0) close(slave_);
  }

  // What ser2net passed on to the device, `n` bytes or what came in time.
  Bytes ReadMaster(size_t n) {
    Bytes out;
    const auto deadline = std::chrono::steady_clock::now() + kDataTimeout;
    while (out.size() < n && std::chrono::steady_clock::now() < deadline) {
      pollfd p{.fd = master_, .events = POLLIN, .revents = 0};
      if (poll(&p, 1, 100) != 1) continue;
      uint8_t buffer[512];
      ssize_t got = read(master_, buffer, sizeof buffer);
      if (got <= 0) break;
      out.insert(out.end(), buffer, buffer + got);
    }
    return out;
  }

  void WriteMaster(const Bytes& bytes) {
    ASSERT_EQ(write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }

  int master_ = -1;
  int slave_ = -1;
};

TEST_F(Rfc2217Ser2netTest, EveryByteValueBothWays) {
  auto port = Open();
  ASSERT_NE(port, nullptr);
  ASSERT_TRUE(port->SetSettings(PortSettings{115200, 8, kNoParity, kOneStopBit, false, false}));

  const Bytes sent = AllByteValues();
  ASSERT_TRUE(port->Write(sent));
  EXPECT_EQ(ReadMaster(sent.size()), sent);

  WriteMaster(sent);
  EXPECT_EQ(ReadPort(*port, sent.size()), sent);
}

TEST_F(Rfc2217Ser2netTest, SettingsReachTheDevice) {
  auto port = Open();
  ASSERT_NE(port, nullptr);
  struct Case {
    PortSettings settings;
    speed_t speed;
    bool twoStopBits;
  };
  const Case cases[] = {
      {{19200, 8, kNoParity, kOneStopBit, false, false}, B19200, false},
      {{38400, 8, kNoParity, kTwoStopBits, false, false}, B38400, true},
      {{115200, 8, kNoParity, kOneStopBit, false, false}, B115200, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.settings.BaudRate);
    EXPECT_TRUE(port->SetSettings(c.settings));
    EXPECT_TRUE(Rfc(*port).LastCallAcknowledged());
    // The acknowledgement comes after ser2net has set the device.
    termios t{};
    ASSERT_EQ(tcgetattr(slave_, &t), 0);
    EXPECT_EQ(cfgetospeed(&t), c.speed);
    EXPECT_EQ((t.c_cflag & CSTOPB) != 0, c.twoStopBits);
  }
}

TEST_F(Rfc2217Ser2netTest, ModemLinesWithoutAcknowledgementDoNotHang) {
  auto port = Open();
  ASSERT_NE(port, nullptr);
  // Neither the opening nor a line change waits for the answers that never
  // come, so a hold after a change lasts its ticks from the change on.
  EXPECT_EQ(Rfc(*port).UnansweredWaits(), 0u);
  for (bool on : {false, true, false, true}) {
    EXPECT_TRUE(port->SetDtr(on));
    EXPECT_TRUE(port->SetRts(on));
  }
  EXPECT_EQ(Rfc(*port).UnansweredWaits(), 0u);
  // The connection is still in step after the unanswered commands.
  const Bytes ping = {0x5A, 0xFF};
  ASSERT_TRUE(port->Write(ping));
  EXPECT_EQ(ReadMaster(ping.size()), ping);
  EXPECT_TRUE(port->SetSettings(PortSettings{38400, 8, kNoParity, kOneStopBit, false, false}));
  EXPECT_TRUE(Rfc(*port).LastCallAcknowledged());
}

TEST_F(Rfc2217Ser2netTest, PurgeDropsWhatTheBoardSentBefore) {
  auto port = Open();
  ASSERT_NE(port, nullptr);
  const Bytes stale = {0x01, 0xFF, 0x03};
  WriteMaster(stale);
  ASSERT_TRUE(port->WaitForData(static_cast<uint32_t>(stale.size() - 1), kDataTimeout));
  WriteMaster(stale);
  pollfd p{.fd = port->EventDescriptor(), .events = POLLIN, .revents = 0};
  ASSERT_EQ(poll(&p, 1, 5000), 1);
  std::this_thread::sleep_for(100ms);

  ASSERT_TRUE(port->PurgeReceive());
  EXPECT_TRUE(Rfc(*port).LastCallAcknowledged());
  uint32_t queued = 1;
  ASSERT_TRUE(port->QueuedCount(queued));
  EXPECT_EQ(queued, 0u);

  const Bytes fresh = {0x0A, 0x0B, 0x0C};
  WriteMaster(fresh);
  EXPECT_EQ(ReadPort(*port, fresh.size()), fresh);
}

TEST_F(Rfc2217Ser2netTest, EventDescriptorWakesOnNewInputOnly) {
  auto port = Open();
  ASSERT_NE(port, nullptr);
  uint32_t queued = 0;
  ASSERT_TRUE(port->QueuedCount(queued));
  pollfd p{.fd = port->EventDescriptor(), .events = POLLIN, .revents = 0};
  EXPECT_EQ(poll(&p, 1, 0), 0);

  WriteMaster({0x42});
  EXPECT_EQ(poll(&p, 1, 5000), 1);
  ASSERT_TRUE(port->WaitForData(0, kDataTimeout));
  ASSERT_TRUE(port->QueuedCount(queued));
  EXPECT_EQ(queued, 1u);
  EXPECT_EQ(poll(&p, 1, 0), 0);
}

// ---------------------------------------------------------------------------
// Names and peers that cannot be opened.

TEST(Rfc2217Url, ParsesHostsAndRejectsMalformedNames) {
  struct Good {
    const char* url;
    Rfc2217Address address;
  };
  const Good good[] = {
      {"rfc2217://127.0.0.1:4001", {"127.0.0.1", 4001}},
      {"rfc2217://[::1]:2217", {"::1", 2217}},
      {"rfc2217://[fe80::1%eth0]:1", {"fe80::1%eth0", 1}},
      {"rfc2217://board-host.example:65535", {"board-host.example", 65535}},
  };
  for (const Good& g : good) {
    std::string error;
    auto a = ParseRfc2217Url(g.url, error);
    ASSERT_TRUE(a) << g.url << ": " << error;
    EXPECT_EQ(*a, g.address) << g.url;
  }
  const char* bad[] = {
      "rfc2217://",          "rfc2217://host",       "rfc2217://host:",     "rfc2217://:4001",
      "rfc2217://host:0",    "rfc2217://host:65536", "rfc2217://host:40x1", "rfc2217://::1:4001",
      "rfc2217://[::1]4001", "rfc2217://[::1:4001",  "tcp://host:4001",     "/dev/ttyUSB0"};
  for (const char* url : bad) {
    std::string error;
    EXPECT_FALSE(ParseRfc2217Url(url, error)) << url;
    EXPECT_NE(error.find(url), std::string::npos) << error;
    EXPECT_EQ(OpenRfc2217Port(url, error), nullptr) << url;
  }
}

TEST(Rfc2217Open, FailureNamesThePeerAndTheReason) {
  const std::string freePort = std::to_string(FreeTcpPort());
  struct Case {
    std::string url;
    std::vector<std::string> mentions;
  };
  const Case cases[] = {
      {"rfc2217://127.0.0.1:" + freePort, {"127.0.0.1:" + freePort, std::strerror(ECONNREFUSED)}},
      {"rfc2217://[::1]:" + freePort, {"[::1]:" + freePort}},
      {"rfc2217://no-such-board.invalid:4001", {"cannot resolve no-such-board.invalid"}},
      // TEST-NET-1: never routed, so either unreachable at once or our time-out.
      {"rfc2217://192.0.2.1:4001", {"cannot connect to 192.0.2.1:4001"}},
  };
  for (const Case& c : cases) {
    std::string error;
    EXPECT_EQ(OpenRfc2217Port(c.url, error), nullptr) << c.url;
    for (const std::string& m : c.mentions) {
      EXPECT_NE(error.find(m), std::string::npos) << c.url << ": " << error;
    }
  }
}

// A peer on a real socket that sends a fixed greeting and then either closes
// or keeps the connection open without a word more.
class ScriptedPeer {
 public:
  ScriptedPeer(Bytes greeting, bool closeAfter)
      : greeting_(std::move(greeting)), closeAfter_(closeAfter) {
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    listen(listener_, 1);
    getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this] { Serve(); });
  }
  ~ScriptedPeer() {
    stop_ = true;
    thread_.join();
    close(listener_);
  }
  std::string Url() const { return "rfc2217://127.0.0.1:" + std::to_string(port_); }

 private:
  void Serve() {
    pollfd p{.fd = listener_, .events = POLLIN, .revents = 0};
    for (int i = 0; i < 200 && !stop_; ++i) {
      if (poll(&p, 1, 50) == 1) break;
    }
    if (stop_) return;
    int c = accept(listener_, nullptr, nullptr);
    if (c < 0) return;
    send(c, greeting_.data(), greeting_.size(), MSG_NOSIGNAL);
    while (!closeAfter_ && !stop_) {
      pollfd q{.fd = c, .events = POLLIN, .revents = 0};
      if (poll(&q, 1, 50) != 1) continue;
      uint8_t sink[256];
      if (recv(c, sink, sizeof sink, 0) <= 0) break;
    }
    close(c);
  }

  Bytes greeting_;
  bool closeAfter_;
  int listener_ = -1;
  uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

TEST(Rfc2217Open, PeerWithoutComPortControlIsRefused) {
  using namespace rfc2217;
  struct Case {
    const char* name;
    Bytes greeting;
    bool closeAfter;
    const char* mentions;
  };
  const Case cases[] = {
      {"refuses the option",
       {kIac, kDont, kComPortOption, kIac, kWont, kBinary},
       false,
       "does not offer RFC 2217"},
      {"never answers", {}, false, "does not offer RFC 2217"},
      {"hangs up", {}, true, "the server closed the connection before agreeing"},
      {"hangs up at once", {}, true, "(another writer has the board, or it is no RFC 2217"},
      // A busy server says so before it hangs up.
      {"says it is busy and hangs up",
       {'b', 'u', 's', 'y', '\r', '\n'},
       true,
       "the server closed the connection: \"busy\" (another writer has the board)"},
  };
  for (const Case& c : cases) {
    ScriptedPeer peer(c.greeting, c.closeAfter);
    std::string error;
    EXPECT_EQ(OpenRfc2217Port(peer.Url(), error), nullptr) << c.name;
    EXPECT_NE(error.find(c.mentions), std::string::npos) << c.name << ": " << error;
  }
}

TEST(Rfc2217Open, ServerThatAnswersNothingCostsOneShortWait) {
  using namespace rfc2217;
  // It agrees to COM port control and then acknowledges no command at all.
  ScriptedPeer peer({kIac, kDo, kComPortOption}, false);
  std::string error;
  auto port = OpenRfc2217Port(peer.Url(), error);
  ASSERT_NE(port, nullptr) << error;
  auto& rfc = static_cast<Rfc2217Port&>(*port);
  EXPECT_EQ(rfc.UnansweredWaits(), 1u);
  EXPECT_TRUE(port->SetSettings(PortSettings{115200, 8, kNoParity, kOneStopBit, false, false}));
  EXPECT_TRUE(port->SetDtr(false));
  EXPECT_TRUE(port->SetRts(true));
  EXPECT_TRUE(port->PurgeReceive());
  EXPECT_EQ(rfc.UnansweredWaits(), 1u) << "later calls do not wait again";
}

}  // namespace
}  // namespace tavo
