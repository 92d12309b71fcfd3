// One client's connection to a board served over RFC 2217 (Telnet COM Port
// Control), without the sockets: what the client sends goes in, what the
// board and the port answer comes out, and time moves on the clock it was
// given. Rfc2217Server puts it behind a listening socket; a test or a fuzz
// harness drives it directly on a virtual clock.
//
// As a real server in front of a UART: the host's bytes queue on the
// server's paced line, and a setting or modem-line change takes effect when
// it arrives; bytes still queued then go out at the new rate (stream-order
// keeps the gentler order of the stream instead). net-delay and net-jitter
// hold back what crosses the network, either way, in order.
#pragma once

#include <optional>
#include <random>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/comm/telnet_codec.h"
#include "platform/virtual_clock.h"
#include "sim/board.h"
#include "sim/fifo.h"

namespace tavo::sim {

class Rfc2217Session {
 public:
  Rfc2217Session(Board& board, const Clock& clock);
  ~Rfc2217Session();
  Rfc2217Session(const Rfc2217Session&) = delete;
  Rfc2217Session& operator=(const Rfc2217Session&) = delete;

  // A client connected: a freshly opened port (DTR and RTS raised) and the
  // server's side of the negotiation queued to it.
  void Open();
  bool IsOpen() const { return open_; }
  // What the client sent, as the socket read it; it crosses the network first.
  void Received(std::span<const uint8_t> bytes);
  // The client closed its side; what it sent before still crosses.
  void ClientEnded();
  // Everything due by the clock's now: the network, the line, the board and
  // the line-state report.
  void Step();
  // When Step has something to do next, if anything.
  std::optional<Micros> NextWake() const;
  // Whether the server should read more of the client: false while much is
  // still on its way to the board or to the client, and once it has closed.
  bool WantsInput() const;

  // The bytes for the client that the socket has not taken yet.
  std::span<const uint8_t> Output() const;
  // The socket took the first `n` bytes of Output().
  void Sent(size_t n);

  // Why the connection should end now: the client closed and everything it
  // sent has crossed, or the board's cable was cut. Nothing while it stays.
  std::optional<std::string> CloseReason() const;
  // Before the socket closes: what is still crossing toward the client goes
  // into Output(), for a last send.
  void ReleaseAllOutput();
  // The connection has ended: the port is closed for the board.
  void Closed(std::string_view why);

 private:
  struct Delayed {
    Micros releaseAt;
    std::vector<uint8_t> bytes;
  };

  // What the client sent, once it has crossed the network.
  void Arrived(std::span<const uint8_t> bytes);
  void HostBytes(Micros now, std::span<const uint8_t> bytes);
  // Starts on the wire every queued byte whose turn came by `now`.
  void FeedLine(Micros now);
  bool RealServerLine() const;
  // One way across the network, jitter included.
  Micros OneWay();
  // Moves what has crossed the network by `now` on: into the decoder, or
  // into the client's output.
  void ReleaseInbound(Micros now);
  void ReleaseOutbound(Micros now);
  bool LineEmpty(Micros now) const;
  // Reports the transmitter empty once the line has gone quiet, if asked to.
  void ReportLineState(Micros now);
  size_t PendingOut() const;
  void Event(const rfc2217::TelnetEvent& event);

  // One COM-PORT-OPTION command of the client: each is answered with the
  // value in force afterwards.
  void ComPort(uint8_t command, std::span<const uint8_t> value);
  void SetBaudRate(Micros now, std::span<const uint8_t> value);
  void SetDataSize(Micros now, uint8_t value);
  void SetParity(Micros now, uint8_t value);
  void SetStopSize(Micros now, uint8_t value);
  void SetControl(Micros now, uint8_t value);
  void SetLineStateMask(Micros now, std::span<const uint8_t> value);
  void Purge(Micros now, uint8_t value);

  void Answer(uint8_t command, std::span<const uint8_t> value);
  void Answer(uint8_t command, uint8_t value);
  void Queue(std::span<const uint8_t> bytes);
  // Into the client's way: at once, or after the network's delay.
  void Outbound(Micros producedAt, std::span<const uint8_t> escaped);

  Board& board_;
  const Clock& clock_;
  bool open_ = false;
  bool cut_ = false;  // the board's cable was cut: drop the client

  rfc2217::TelnetDecoder decoder_;
  rfc2217::TelnetNegotiator negotiator_;
  // Arrived's decoded data and events, kept to spare an allocation a chunk.
  std::vector<uint8_t> arrivedData_;
  std::vector<rfc2217::TelnetEvent> arrivedEvents_;
  // The board's bytes escaped for the client, and the run FeedLine hands the
  // board: kept to spare an allocation a byte.
  std::vector<uint8_t> escaped_;
  std::vector<uint8_t> lineRun_;
  std::vector<uint8_t> out_;  // to the client, not yet taken by the socket
  size_t outSent_ = 0;
  Fifo<Delayed> inbound_;   // from the client, still crossing the network
  Fifo<Delayed> outbound_;  // to the client, still crossing the network
  size_t outboundBytes_ = 0;
  size_t inboundBytes_ = 0;
  bool closing_ = false;  // the client closed; what it sent before still crosses
  // Made when jitter is first drawn: seeding costs more than a session
  // without jitter does in all.
  std::optional<std::mt19937> jitter_;

  // The server's UART toward the board: bytes not yet started, and when the
  // one on the wire ends.
  Fifo<uint8_t> lineQueue_;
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
