// A board served over RFC 2217 (Telnet COM Port Control) on the real clock:
// tavo-sim's network side. One client at a time, any number in a row; a
// connection is an opened port (DTR and RTS raised), its end a closed one.
// Every SET command is answered with the value in force. Further clients
// wait in the listen queue until the one connected leaves.
//
// As a real server in front of a UART: the host's bytes queue on the
// server's paced line, and a setting or modem-line change takes effect when
// it arrives; bytes still queued then go out at the new rate (stream-order
// keeps the gentler order of the stream instead). net-delay and net-jitter
// hold back what crosses the network, either way, in order.
#pragma once

#include <deque>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "platform/comm/telnet_codec.h"
#include "platform/net/socket.h"
#include "platform/virtual_clock.h"
#include "sim/board.h"

namespace tavo::sim {

class Rfc2217Server {
 public:
  Rfc2217Server(Board& board, const Clock& clock);
  ~Rfc2217Server();
  Rfc2217Server(const Rfc2217Server&) = delete;
  Rfc2217Server& operator=(const Rfc2217Server&) = delete;

  // "127.0.0.1:0", "[::1]:4001", "localhost:4001"; port 0 takes any free port.
  bool Listen(std::string_view address, std::string& error);
  // rfc2217://ADDRESS:PORT of the bound socket.
  const std::string& Url() const { return url_; }
  bool ListensOnLoopback() const { return loopback_; }

  // Called after every connection has ended.
  void SetOnDisconnect(std::function<void()> handler) { onDisconnect_ = std::move(handler); }
  // Serves until `wake` turns readable and `onWake` returns false.
  void Run(net::Socket wake, const std::function<bool()>& onWake);

 private:
  void Accept();
  // A connection while one is served: told so and closed.
  void RefuseBusy();
  // Takes what the client has sent, its end included, before a second
  // connection is judged: one that closed and came straight back is no second.
  void ReadClientToTheEnd();
  void CloseClient(std::string_view why);
  void ReadClient();
  // What the client sent, once it has crossed the network.
  void Arrived(std::span<const uint8_t> bytes);
  void HostBytes(Micros now, std::span<const uint8_t> bytes);
  // Starts on the wire every queued byte whose turn came by `now`.
  void FeedLine(Micros now);
  bool RealServerLine() const;
  // One way across the network, jitter included.
  Micros OneWay();
  // Moves what has crossed the network by `now` on: into the decoder, or
  // into the socket's queue.
  void ReleaseInbound(Micros now);
  void ReleaseOutbound(Micros now);
  std::optional<Micros> NextWake() const;
  bool LineEmpty(Micros now) const;
  // Reports the transmitter empty once the line has gone quiet, if asked to.
  void ReportLineState(Micros now);
  size_t PendingOut() const;
  // Sends what the socket takes now; false when the connection failed.
  bool SendPending();
  void Flush();
  void Event(const rfc2217::TelnetEvent& event);
  void ComPort(uint8_t command, std::span<const uint8_t> value);
  void Answer(uint8_t command, std::span<const uint8_t> value);
  void Answer(uint8_t command, uint8_t value);
  void Queue(std::span<const uint8_t> bytes);
  // Into the client's way: at once, or after the network's delay.
  void Outbound(Micros producedAt, std::span<const uint8_t> escaped);

  struct Delayed {
    Micros releaseAt;
    std::vector<uint8_t> bytes;
  };

  Board& board_;
  const Clock& clock_;
  net::Socket listenFd_ = net::kNoSocket;
  net::Socket clientFd_ = net::kNoSocket;
  std::string url_;
  bool loopback_ = false;
  std::function<void()> onDisconnect_;
  bool cut_ = false;  // the board's cable was cut: drop the client

  rfc2217::TelnetDecoder decoder_;
  rfc2217::TelnetNegotiator negotiator_;
  std::vector<uint8_t> out_;  // to the client, not yet taken by the socket
  size_t outSent_ = 0;
  std::deque<Delayed> inbound_;   // from the client, still crossing the network
  std::deque<Delayed> outbound_;  // to the client, still crossing the network
  size_t outboundBytes_ = 0;
  size_t inboundBytes_ = 0;
  bool closing_ = false;  // the client closed; what it sent before still crosses
  std::mt19937 jitter_{1};

  // The server's UART toward the board: bytes not yet started, and when the
  // one on the wire ends.
  std::deque<uint8_t> lineQueue_;
  Micros lineFreeAt_{0};
  // NOTIFY-LINESTATE: what the client asked to hear of, and whether bytes
  // were on the line since the last report of it going empty.
  uint8_t lineStateMask_ = 0;
  bool lineBusy_ = false;

  // The port as the client has set it.
  PortSettings settings_{};
  uint8_t outboundFlow_ = rfc2217::kControlNoFlow;
  uint8_t inboundFlow_ = 0;
  bool breakOn_ = false;
  bool dtr_ = true;
  bool rts_ = true;
};

}  // namespace tavo::sim
