// The Telnet (RFC 854) and COM Port Control (RFC 2217) byte layer, without a
// socket: escaping of outgoing bytes, an incremental decoder for what the
// server sends, and option negotiation. Everything here is bounded by
// construction, so a peer cannot make it grow memory or loop.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace tavo::rfc2217 {

// Telnet commands (RFC 854).
inline constexpr uint8_t kIac = 0xFF;
inline constexpr uint8_t kDont = 0xFE;
inline constexpr uint8_t kDo = 0xFD;
inline constexpr uint8_t kWont = 0xFC;
inline constexpr uint8_t kWill = 0xFB;
inline constexpr uint8_t kSb = 0xFA;
inline constexpr uint8_t kGoAhead = 0xF9;
inline constexpr uint8_t kNop = 0xF1;
inline constexpr uint8_t kSe = 0xF0;

// Telnet options.
inline constexpr uint8_t kBinary = 0;
inline constexpr uint8_t kEcho = 1;
inline constexpr uint8_t kSuppressGoAhead = 3;
inline constexpr uint8_t kComPortOption = 44;

// COM port commands, client to server. The server answers with the same code
// plus kServerReplyOffset.
inline constexpr uint8_t kSetBaudRate = 1;
inline constexpr uint8_t kSetDataSize = 2;
inline constexpr uint8_t kSetParity = 3;
inline constexpr uint8_t kSetStopSize = 4;
inline constexpr uint8_t kSetControl = 5;
inline constexpr uint8_t kNotifyLineState = 6;
inline constexpr uint8_t kNotifyModemState = 7;
inline constexpr uint8_t kFlowControlSuspend = 8;
inline constexpr uint8_t kFlowControlResume = 9;
inline constexpr uint8_t kSetLineStateMask = 10;
inline constexpr uint8_t kSetModemStateMask = 11;
inline constexpr uint8_t kPurgeData = 12;
inline constexpr uint8_t kServerReplyOffset = 100;

// SET-PARITY values.
inline constexpr uint8_t kParityNone = 1;
inline constexpr uint8_t kParityOdd = 2;
inline constexpr uint8_t kParityEven = 3;
inline constexpr uint8_t kParityMark = 4;
inline constexpr uint8_t kParitySpace = 5;

// SET-STOPSIZE values.
inline constexpr uint8_t kStopSizeOne = 1;
inline constexpr uint8_t kStopSizeTwo = 2;
inline constexpr uint8_t kStopSizeOneAndHalf = 3;

// SET-CONTROL values. Replies fall in the same groups: 0..3 outbound flow
// control, 4..6 break, 7..9 DTR, 10..12 RTS, 13..19 inbound flow control.
inline constexpr uint8_t kControlRequestFlow = 0;
inline constexpr uint8_t kControlNoFlow = 1;
inline constexpr uint8_t kControlXonXoffFlow = 2;
inline constexpr uint8_t kControlHardwareFlow = 3;
inline constexpr uint8_t kControlRequestBreak = 4;
inline constexpr uint8_t kControlRequestDtr = 7;
inline constexpr uint8_t kControlDtrOn = 8;
inline constexpr uint8_t kControlDtrOff = 9;
inline constexpr uint8_t kControlRequestRts = 10;
inline constexpr uint8_t kControlRtsOn = 11;
inline constexpr uint8_t kControlRtsOff = 12;
inline constexpr uint8_t kControlInboundFlowFirst = 13;

// PURGE-DATA values.
inline constexpr uint8_t kPurgeReceive = 1;
inline constexpr uint8_t kPurgeTransmit = 2;
inline constexpr uint8_t kPurgeBoth = 3;

// NOTIFY-LINESTATE bits.
inline constexpr uint8_t kLineTransmitterEmpty = 0x40;  // transmit shift register empty

// NOTIFY-MODEMSTATE bits.
inline constexpr uint8_t kModemCts = 0x10;
inline constexpr uint8_t kModemDsr = 0x20;
inline constexpr uint8_t kModemRi = 0x40;
inline constexpr uint8_t kModemCd = 0x80;

// Appends `bytes` to `out` with every IAC doubled.
void AppendEscaped(std::span<const uint8_t> bytes, std::vector<uint8_t>& out);
std::vector<uint8_t> EncodeData(std::span<const uint8_t> bytes);
// IAC verb option.
std::vector<uint8_t> EncodeNegotiation(uint8_t verb, uint8_t option);
// IAC SB COM-PORT-OPTION command value... IAC SE, the value escaped.
std::vector<uint8_t> EncodeComPortCommand(uint8_t command, std::span<const uint8_t> value);
// The same, appended to `out`.
void AppendComPortCommand(uint8_t command, std::span<const uint8_t> value,
                          std::vector<uint8_t>& out);
std::vector<uint8_t> EncodeComPortCommand(uint8_t command, uint8_t value);
// SET-BAUDRATE carries the rate as four bytes, most significant first.
std::vector<uint8_t> EncodeSetBaudRate(uint32_t baudRate);

struct TelnetEvent {
  enum class Kind : uint8_t { kNegotiation, kSubnegotiation, kCommand };
  Kind kind = Kind::kCommand;
  // kNegotiation: WILL, WONT, DO or DONT. kCommand: the command byte.
  uint8_t code = 0;
  // kNegotiation and kSubnegotiation: the option.
  uint8_t option = 0;
  // kSubnegotiation: the unescaped bytes after the option.
  std::vector<uint8_t> payload{};
  // The subnegotiation was longer than the decoder keeps; payload holds its
  // start only.
  bool truncated = false;
  // Position in the data output at which the event sat in the stream, so a
  // consumer can tell data sent before an acknowledgement from data after it.
  size_t dataPosition = 0;

  friend bool operator==(const TelnetEvent&, const TelnetEvent&) = default;
};

// Splits the server's stream into data bytes and Telnet events. Chunks may be
// cut anywhere, also inside an IAC pair or a subnegotiation.
class TelnetDecoder {
 public:
  // COM port subnegotiations are a few bytes long; a signature text is the
  // longest thing a server sends.
  static constexpr size_t kMaxSubnegotiation = 256;

  // Appends data bytes to `data` and events to `events`.
  void Feed(std::span<const uint8_t> chunk, std::vector<uint8_t>& data,
            std::vector<TelnetEvent>& events);

 private:
  enum class State : uint8_t { kData, kIac, kVerb, kSbOption, kSbData, kSbIac };
  void EndSubnegotiation(std::vector<TelnetEvent>& events, size_t dataPosition);

  State state_ = State::kData;
  uint8_t verb_ = 0;
  TelnetEvent sub_;
};

// A server's answer inside a COM-PORT-OPTION subnegotiation.
struct ComPortReply {
  uint8_t command = 0;  // the client command it answers (reply code minus the offset)
  std::vector<uint8_t> value;
};
// The reply an event carries; nothing for other options, client-side codes,
// truncated or empty subnegotiations.
std::optional<ComPortReply> ParseComPortReply(const TelnetEvent& event);

// Option negotiation after RFC 1143 ("Q method" without the queue bit): a
// request for a state that is already in force is not answered, and only a
// request gets an answer, so two peers never loop. We offer and accept
// BINARY, SUPPRESS-GO-AHEAD and COM-PORT-OPTION and refuse everything else.
class TelnetNegotiator {
 public:
  // Our opening requests: WILL and DO BINARY and SUPPRESS-GO-AHEAD, WILL
  // COM-PORT-OPTION.
  std::vector<uint8_t> Start();
  // The answer to a received WILL, WONT, DO or DONT; empty when none is due.
  std::vector<uint8_t> Receive(uint8_t verb, uint8_t option);

  // We perform the option (the peer said DO).
  bool LocalEnabled(uint8_t option) const { return local_[option] == State::kYes; }
  // The peer performs the option (it said WILL).
  bool RemoteEnabled(uint8_t option) const { return remote_[option] == State::kYes; }
  // The peer has answered our WILL for the option, either way.
  bool LocalSettled(uint8_t option) const { return local_[option] != State::kWantYes; }

 private:
  enum class State : uint8_t { kNo, kYes, kWantYes };
  static bool Supported(uint8_t option);

  std::array<State, 256> local_{};
  std::array<State, 256> remote_{};
};

}  // namespace tavo::rfc2217
