// A serial port on another machine, reached through a serial server that
// speaks Telnet COM Port Control (RFC 2217). Names look like
// rfc2217://host:port, with IPv6 addresses in brackets.
//
// The line-time rule. RFC 2217 has no drain command, and a server applies a
// rate, frame or modem-line change the moment the command arrives, while the
// bytes sent before it may still be queued toward its UART. So the port keeps
// an estimate of when the far UART has sent everything written: each write
// adds its bytes' frame time at the rate and frame in force, counted from the
// later of the moment it was sent and the previous estimate. A write returns
// once that moment has come (less kWriteLead, so that a stream of small
// writes keeps the far line busy), as a synchronous write on a local port
// does; a change ordered after data (rate, data size, parity, stop bits, DTR,
// RTS) and the closing first wait until that moment plus kDrainMargin, which
// covers the network's jitter and the server's own delay. Network latency
// cancels out: a command travels behind the data on one TCP stream. Every
// wait is bounded by the line time of what was written plus the margin. A
// server that reports the transmit shift register empty (NOTIFY-LINESTATE)
// ends a change's wait early: the port asks for those reports, sends a
// SET-LINESTATE-MASK behind the data as a marker, and takes only a report
// that follows the marker's answer, which the server sent after it had the
// data.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/comm/comm_port.h"
#include "platform/comm/receive_queue.h"
#include "platform/comm/telnet_codec.h"
#include "platform/net/socket.h"

namespace tavo {

struct Rfc2217Address {
  std::string host;  // without brackets
  uint16_t port = 0;

  friend bool operator==(const Rfc2217Address&, const Rfc2217Address&) = default;
};

// Nothing, with the reason in `error`, when `url` is not rfc2217://host:port.
std::optional<Rfc2217Address> ParseRfc2217Url(std::string_view url, std::string& error);

// What an opening's error says of a server that took the connection and
// closed it before agreeing on COM port control: it serves someone else.
inline constexpr std::string_view kAnotherWriterHasIt = "another writer has the board";

// Connects, negotiates and raises DTR and RTS. nullptr on failure, with the
// reason (the operating system's where there is one) in `error`.
std::unique_ptr<CommPort> OpenRfc2217Port(std::string_view url, std::string& error);

class Rfc2217Port : public CommPort {
 public:
  // Takes a connected socket; OpenRfc2217Port does the rest.
  explicit Rfc2217Port(net::Socket socket);
  ~Rfc2217Port() override;
  Rfc2217Port(const Rfc2217Port&) = delete;
  Rfc2217Port& operator=(const Rfc2217Port&) = delete;

  // Negotiates the Telnet options and puts the lines and flow control into the
  // state a freshly opened port has. False, with a reason, when the server
  // will not do COM port control.
  bool Start(std::string& error);

  bool GetSettings(PortSettings& out) override;
  bool SetSettings(const PortSettings& settings) override;
  bool SetQueueSizes(uint32_t inBytes, uint32_t outBytes) override;
  bool PurgeReceive() override;
  bool QueuedCount(uint32_t& count) override;
  bool Read(std::span<uint8_t> buffer, uint32_t& got) override;
  bool Write(std::span<const uint8_t> bytes) override;
  bool SetDtr(bool on) override;
  bool SetRts(bool on) override;
  bool WaitForData(uint32_t moreThan, std::chrono::microseconds timeout) override;
  // The socket on POSIX systems; on Windows, where a socket is no
  // descriptor, an event that input or the connection's end sets and every
  // read of the socket resets (WSAEventSelect).
#ifdef _WIN32
  InputReadiness Readiness() const override { return InputReadiness::Event(readEvent_); }
#else
  InputReadiness Readiness() const override { return InputReadiness::Descriptor(socket_); }
#endif
  PortError LastError() const override { return error_; }
  // The last rate the server refused or changed; while the line does not
  // run at the rate asked for, writes are refused.
  std::string Problem() const override { return problem_; }
  // The port's name in what Problem() says.
  void SetName(std::string name) { name_ = std::move(name); }

  // The last NOTIFY-MODEMSTATE the server sent (rfc2217::kModemCts ...).
  std::optional<uint8_t> ModemState() const { return modemState_; }
  // Whether the server acknowledged every command of the last call that
  // waits for acknowledgements (settings, purge); false when it stayed
  // silent and the call went on without. Modem-line changes do not wait.
  bool LastCallAcknowledged() const { return lastAcknowledged_; }
  // Calls that waited out their time-out for an acknowledgement.
  uint64_t UnansweredWaits() const { return unansweredWaits_; }
  // Waits of the line-time rule that the server's report ended early.
  uint64_t WaitsEndedByTheServer() const { return waitsEndedByTheServer_; }
  bool Connected() const { return !broken_; }
  // Off: writes return as soon as TCP has the bytes and changes go out at
  // once, as a client without the line-time rule does (for tests that show
  // what such a client does to a board behind a real server).
  void SetLineTimeRule(bool on) { lineTimeRule_ = on; }

  // How far before its estimated end on the far line a write returns.
  static constexpr std::chrono::microseconds kWriteLead{1000};
  // Added to the estimate before a change goes out.
  static constexpr std::chrono::milliseconds kDrainMargin{20};

 private:
  // What an acknowledgement answers. DTR and RTS are apart because their
  // replies are told apart by value.
  enum class Ack : uint8_t {
    kBaudRate,
    kDataSize,
    kParity,
    kStopSize,
    kFlow,
    kDtr,
    kRts,
    kPurge,
    kLineStateMask,
    kCount
  };
  static constexpr size_t kAckCount = static_cast<size_t>(Ack::kCount);
  struct Expected {
    Ack ack;
    uint64_t countBefore;
  };

  // Sends `bytes`, then any negotiation answers that came in meanwhile.
  bool SendRaw(std::span<const uint8_t> bytes);
  bool SendAll(std::span<const uint8_t> bytes);
  // Reads what the socket holds without blocking, at most `limit` bytes.
  bool Drain(size_t limit);
  bool DrainAll();
  void HandleEvent(const rfc2217::TelnetEvent& event);
  void HandleReply(const rfc2217::ComPortReply& reply);
  void Enqueue(std::span<const uint8_t> data);
  // Sends `commands` in one piece and waits for their acknowledgements.
  bool Exchange(std::span<const uint8_t> commands, std::span<const Ack> acks);
  bool SetModemLine(uint8_t value);
  bool Exchange(std::span<const uint8_t> commands, std::span<const Ack> acks,
                std::chrono::milliseconds timeout);
  bool AwaitAcks(std::span<const Expected> expected, std::chrono::milliseconds timeout);
  void Silence(Ack ack, bool silent);
  bool PollReadable(std::chrono::steady_clock::time_point deadline);
  // Frame time of `bytes` bytes at the settings in force.
  std::chrono::nanoseconds LineTime(size_t bytes) const;
  // Reads what comes in until `until`; false when the connection failed.
  bool WaitUntil(std::chrono::steady_clock::time_point until);
  // The line-time rule's wait before a change.
  bool LetWrittenBytesLeave();
  void MarkBroken(const std::string& reason);

  net::Socket socket_ = net::kNoSocket;
  int quietWriter_ = -1;       // keeps the stand-in for a closed socket quiet
  void* readEvent_ = nullptr;  // Windows: the WSAEVENT of Readiness()
  bool broken_ = false;
  PortError error_;
  rfc2217::TelnetDecoder decoder_;
  rfc2217::TelnetNegotiator negotiator_;
  ReceiveQueue received_;
  std::vector<uint8_t> chunkData_;
  std::vector<rfc2217::TelnetEvent> chunkEvents_;
  std::vector<uint8_t> pendingReplies_;
  PortSettings settings_{9600, 8, kNoParity, kOneStopBit, false, false};

  std::array<uint64_t, kAckCount> ackCounts_{};
  // The value of each kind's last acknowledgement (the rate for kBaudRate).
  std::array<uint32_t, kAckCount> ackValues_{};
  // Kinds this server did not acknowledge in time: not waited for again until
  // an acknowledgement of that kind shows up.
  std::array<bool, kAckCount> silent_{};
  bool purgePending_ = false;
  bool lastAcknowledged_ = true;
  uint64_t unansweredWaits_ = 0;
  uint64_t waitsEndedByTheServer_ = 0;
  // NOTIFY-LINESTATE reports with the transmitter empty, counted, and the
  // count when the last marker was answered.
  uint64_t emptyReports_ = 0;
  uint64_t emptyReportsAtMarker_ = 0;
  uint64_t markerAnswers_ = 0;
  uint64_t markersSent_ = 0;
  bool lineTimeRule_ = true;
  std::string name_ = "the server";
  std::string problem_;
  bool rateRefused_ = false;
  // When the far UART has sent everything written, by the estimate above.
  std::chrono::steady_clock::time_point lineFreeAt_{};
  std::optional<uint8_t> modemState_;
};

}  // namespace tavo
