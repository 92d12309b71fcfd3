// The RFC 2217 port's line-time rule against a server that never reports its
// line empty, so every wait is the port's own estimate: a write returns only
// once its bytes are nearly on the far line, also a run of small writes; a
// change of the modem lines or the rate, and the closing, reach the server
// only after the written bytes have left it; and the frame counts the parity
// bit. Each case is a lower bound on a monotonic clock: a loaded machine only
// makes the waits longer.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "platform/comm/rfc2217_port.h"
#include "platform/comm/telnet_codec.h"

namespace tavo::testing {
namespace {

using namespace rfc2217;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using Bytes = std::vector<uint8_t>;

constexpr uint32_t kRate = 9600;
constexpr size_t kBytes = 200;
// 200 bytes of 8N1 at 9600 bit/s: 10 bits each.
constexpr auto kLineTime = std::chrono::microseconds(kBytes * 10 * 1'000'000 / kRate);

// A COM-port server in a thread on one end of a socket pair: agrees to the
// options, answers every SET command with its value, sends no line state,
// and notes when each modem-line command came.
class SilentLineServer {
 public:
  SilentLineServer() {
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return;
    client_ = pair[0];
    server_ = pair[1];
    thread_ = std::thread([this] { Serve(); });
  }
  ~SilentLineServer() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (server_ >= 0) ::close(server_);
  }
  // The client's end, for Rfc2217Port to own.
  int ClientSocket() const { return client_; }

  // When the first SET-CONTROL with `value` came, if it has.
  std::optional<Clock::time_point> ControlAt(uint8_t value) const {
    std::lock_guard lock(mutex_);
    for (const auto& [v, at] : controls_) {
      if (v == value) return at;
    }
    return std::nullopt;
  }
  std::optional<Clock::time_point> RateAt(uint32_t rate) const {
    std::lock_guard lock(mutex_);
    for (const auto& [r, at] : rates_) {
      if (r == rate) return at;
    }
    return std::nullopt;
  }
  // Waits for a SET-CONTROL with `value`, for long.
  std::optional<Clock::time_point> AwaitControl(uint8_t value) const {
    const auto deadline = Clock::now() + 30s;
    while (Clock::now() < deadline) {
      if (auto at = ControlAt(value)) return at;
      std::this_thread::sleep_for(1ms);
    }
    return std::nullopt;
  }

 private:
  void Serve() {
    TelnetNegotiator negotiator;
    TelnetDecoder decoder;
    Send(negotiator.Start());
    while (!stop_) {
      pollfd p{server_, POLLIN, 0};
      if (::poll(&p, 1, 10) <= 0) continue;
      uint8_t chunk[4096];
      const ssize_t n = ::recv(server_, chunk, sizeof chunk, 0);
      if (n <= 0) return;
      const auto arrived = Clock::now();
      Bytes data;
      std::vector<TelnetEvent> events;
      decoder.Feed(std::span<const uint8_t>(chunk, static_cast<size_t>(n)), data, events);
      for (const TelnetEvent& e : events) {
        if (e.kind == TelnetEvent::Kind::kNegotiation) Send(negotiator.Receive(e.code, e.option));
        if (e.kind != TelnetEvent::Kind::kSubnegotiation || e.payload.empty()) continue;
        const uint8_t command = e.payload[0];
        const Bytes value(e.payload.begin() + 1, e.payload.end());
        Note(command, value, arrived);
        Send(EncodeComPortCommand(static_cast<uint8_t>(command + kServerReplyOffset), value));
      }
    }
  }
  void Note(uint8_t command, const Bytes& value, Clock::time_point at) {
    std::lock_guard lock(mutex_);
    if (command == kSetControl && value.size() == 1) controls_.emplace_back(value[0], at);
    if (command == kSetBaudRate && value.size() == 4) {
      uint32_t rate = 0;
      for (uint8_t b : value) rate = rate << 8 | b;
      rates_.emplace_back(rate, at);
    }
  }
  void Send(const Bytes& bytes) {
    size_t sent = 0;
    while (sent < bytes.size()) {
      const ssize_t n = ::send(server_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) return;
      sent += static_cast<size_t>(n);
    }
  }

  int client_ = -1;
  int server_ = -1;
  std::atomic<bool> stop_{false};
  std::thread thread_;
  mutable std::mutex mutex_;
  std::vector<std::pair<uint8_t, Clock::time_point>> controls_;
  std::vector<std::pair<uint32_t, Clock::time_point>> rates_;
};

class Rfc2217LineTime : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_GE(server_.ClientSocket(), 0);
    port_ = std::make_unique<Rfc2217Port>(server_.ClientSocket());
    std::string error;
    ASSERT_TRUE(port_->Start(error)) << error;
    SetFrame(kRate, kNoParity);
  }
  void SetFrame(uint32_t rate, uint8_t parity) {
    PortSettings s;
    ASSERT_TRUE(port_->GetSettings(s));
    s.BaudRate = rate;
    s.Parity = parity;
    ASSERT_TRUE(port_->SetSettings(s));
  }

  SilentLineServer server_;
  std::unique_ptr<Rfc2217Port> port_;
};

TEST_F(Rfc2217LineTime, AWriteReturnsOnlyWhenItsBytesAreNearlyOnTheFarLine) {
  for (const size_t piece : {kBytes, size_t{3}, size_t{1}}) {
    SCOPED_TRACE("writes of " + std::to_string(piece) + " bytes");
    const auto start = Clock::now();
    for (size_t sent = 0; sent < kBytes; sent += piece) {
      ASSERT_TRUE(port_->Write(Bytes(std::min(piece, kBytes - sent), 0x55)));
    }
    EXPECT_GE(Clock::now() - start, kLineTime - Rfc2217Port::kWriteLead);
    // The line is quiet again before the next case.
    std::this_thread::sleep_for(kLineTime);
  }
}

// 8E1 is 11 bit times a byte.
TEST_F(Rfc2217LineTime, TheFrameCountsTheParityBit) {
  SetFrame(kRate, kEvenParity);
  const auto start = Clock::now();
  ASSERT_TRUE(port_->Write(Bytes(kBytes, 0x55)));
  EXPECT_GE(Clock::now() - start, kLineTime * 11 / 10 - Rfc2217Port::kWriteLead);
}

// A load's or a kernel text's last bytes followed at once by a reset, a rate
// change or the closing: the change comes to the server once they have left.
TEST_F(Rfc2217LineTime, ChangesAndTheClosingWaitForTheWrittenBytes) {
  const struct {
    const char* name;
    std::function<void(Rfc2217Port&)> change;
    std::function<std::optional<Clock::time_point>(const SilentLineServer&)> arrived;
  } cases[] = {
      {"DTR", [](Rfc2217Port& p) { p.SetDtr(false); },
       [](const SilentLineServer& s) { return s.AwaitControl(kControlDtrOff); }},
      {"RTS", [](Rfc2217Port& p) { p.SetRts(false); },
       [](const SilentLineServer& s) { return s.AwaitControl(kControlRtsOff); }},
      {"rate",
       [](Rfc2217Port& p) {
         PortSettings s;
         p.GetSettings(s);
         s.BaudRate = 19200;
         p.SetSettings(s);
       },
       [](const SilentLineServer& s) { return s.RateAt(19200); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SilentLineServer server;
    Rfc2217Port port(server.ClientSocket());
    std::string error;
    ASSERT_TRUE(port.Start(error)) << error;
    PortSettings s;
    port.GetSettings(s);
    s.BaudRate = kRate;
    ASSERT_TRUE(port.SetSettings(s));
    const auto start = Clock::now();
    ASSERT_TRUE(port.Write(Bytes(kBytes, 0x55)));
    c.change(port);
    const std::optional<Clock::time_point> at = c.arrived(server);
    ASSERT_TRUE(at.has_value());
    EXPECT_GE(*at - start, kLineTime + Rfc2217Port::kDrainMargin);
  }
  // The closing drops DTR once the bytes have left.
  const auto start = Clock::now();
  ASSERT_TRUE(port_->Write(Bytes(kBytes, 0x55)));
  port_.reset();
  const std::optional<Clock::time_point> at = server_.AwaitControl(kControlDtrOff);
  ASSERT_TRUE(at.has_value());
  EXPECT_GE(*at - start, kLineTime + Rfc2217Port::kDrainMargin);
}

}  // namespace
}  // namespace tavo::testing
