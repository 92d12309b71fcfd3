/*
 * Builds Telnet frames for outgoing bytes and COM port commands, cuts the incoming stream into
 * data and events, and answers option requests. Outgoing data, command codes and values all pass
 * through AppendEscaped. On the way in, Feed steps a state machine byte by byte and keeps its
 * state between calls; its negotiation events carry the verb and option that
 * TelnetNegotiator::Receive takes, its subnegotiation events suit ParseComPortReply. Decoder and
 * negotiator share no state, and the negotiator only returns bytes, so passing events on and
 * sending the answers is left to the caller.
 */
#include "platform/comm/telnet_codec.h"

namespace tavo::rfc2217 {

namespace {

constexpr int kBitsPerByte = 8;
constexpr size_t kBaudRateBytes = 4;
// A COM port command or reply: its code and a value of up to four bytes.
constexpr size_t kTypicalSubnegotiation = 8;

}  // namespace

// Keeps what `out` already holds. `bytes` must not view `out` itself, since push_back may move its
// storage. 41 FF 42 becomes 41 FF FF 42.
void AppendEscaped(std::span<const uint8_t> bytes, std::vector<uint8_t>& out) {
  for (uint8_t b : bytes) {
    out.push_back(b);
    if (b == kIac) out.push_back(kIac);
  }
}

std::vector<uint8_t> EncodeData(std::span<const uint8_t> bytes) {
  std::vector<uint8_t> out;
  out.reserve(bytes.size());
  AppendEscaped(bytes, out);
  return out;
}

std::vector<uint8_t> EncodeNegotiation(uint8_t verb, uint8_t option) {
  return {kIac, verb, option};
}

void AppendComPortCommand(uint8_t command, std::span<const uint8_t> value,
                          std::vector<uint8_t>& out) {
  // The framing bytes go in raw and only the command and value are escaped: a value byte FF
  // followed by the closing IAC would otherwise read as an escaped pair and hide the end.
  out.insert(out.end(), {kIac, kSb, kComPortOption});
  const uint8_t commandByte[] = {command};
  AppendEscaped(commandByte, out);
  AppendEscaped(value, out);
  out.push_back(kIac);
  out.push_back(kSe);
}

std::vector<uint8_t> EncodeComPortCommand(uint8_t command, std::span<const uint8_t> value) {
  // IAC SB option, the command and the value (each byte perhaps doubled), IAC SE.
  constexpr size_t kFraming = 5;
  std::vector<uint8_t> out;
  // The worst case, so appending does not reallocate: a four-byte value gives 5 + 2 * (1 + 4) =
  // 15.
  out.reserve(kFraming + 2 * (1 + value.size()));
  AppendComPortCommand(command, value, out);
  return out;
}

std::vector<uint8_t> EncodeComPortCommand(uint8_t command, uint8_t value) {
  const uint8_t bytes[] = {value};
  return EncodeComPortCommand(command, bytes);
}

std::vector<uint8_t> EncodeSetBaudRate(uint32_t baudRate) {
  std::array<uint8_t, kBaudRateBytes> value{};
  for (size_t i = 0; i < kBaudRateBytes; ++i) {
    // Shifts of 24, 16, 8 and 0 bits: 9600 is 0x2580 and becomes 00 00 25 80.
    value[i] = static_cast<uint8_t>(baudRate >> (kBitsPerByte * (kBaudRateBytes - 1 - i)));
  }
  return EncodeComPortCommand(kSetBaudRate, value);
}

void TelnetDecoder::EndSubnegotiation(std::vector<TelnetEvent>& events, size_t dataPosition) {
  sub_.dataPosition = dataPosition;
  events.push_back(std::move(sub_));
  // A move need not reset the option or the truncated flag, so a fresh event clears them.
  sub_ = TelnetEvent{};
}

// Appends without clearing, so dataPosition counts from the start of `data`, including bytes there
// before this call.
void TelnetDecoder::Feed(std::span<const uint8_t> chunk, std::vector<uint8_t>& data,
                         std::vector<TelnetEvent>& events) {
  size_t i = 0;
  while (i < chunk.size()) {
    const uint8_t b = chunk[i];
    switch (state_) {
      case State::kData:
        if (b == kIac) {
          state_ = State::kIac;
        } else {
          data.push_back(b);
        }
        break;
      case State::kIac:
        // The default after any command; only a verb or SB below overrides it, as more bytes must
        // follow those.
        state_ = State::kData;
        if (b == kIac) {
          data.push_back(kIac);
        } else if (b == kWill || b == kWont || b == kDo || b == kDont) {
          verb_ = b;
          state_ = State::kVerb;
        } else if (b == kSb) {
          sub_ = TelnetEvent{.kind = TelnetEvent::Kind::kSubnegotiation};
          // Room for a COM port command at once, not grown byte by byte.
          sub_.payload.reserve(kTypicalSubnegotiation);
          state_ = State::kSbOption;
        } else if (b != kSe) {  // a stray SE ends nothing
          events.push_back(
              {.kind = TelnetEvent::Kind::kCommand, .code = b, .dataPosition = data.size()});
        }
        break;
      case State::kVerb:
        events.push_back({.kind = TelnetEvent::Kind::kNegotiation,
                          .code = verb_,
                          .option = b,
                          .dataPosition = data.size()});
        state_ = State::kData;
        break;
      case State::kSbOption:
        sub_.option = b;
        state_ = State::kSbData;
        break;
      case State::kSbData:
        if (b == kIac) {
          state_ = State::kSbIac;
        } else if (sub_.payload.size() < kMaxSubnegotiation) {
          sub_.payload.push_back(b);
        } else {
          // Excess bytes are dropped but still scanned, so the closing IAC SE is found and the
          // event is delivered, marked as cut.
          sub_.truncated = true;
        }
        break;
      case State::kSbIac:
        if (b == kIac) {
          // A doubled IAC counts as one byte towards the limit.
          if (sub_.payload.size() < kMaxSubnegotiation) {
            sub_.payload.push_back(kIac);
          } else {
            sub_.truncated = true;
          }
          state_ = State::kSbData;
        } else if (b == kSe) {
          EndSubnegotiation(events, data.size());
          state_ = State::kData;
        } else {
          // A command inside a subnegotiation means its SE was lost: drop the
          // broken subnegotiation and take the command as it stands, so the
          // data stream does not stay swallowed.
          sub_ = TelnetEvent{};
          state_ = State::kIac;
          // Skips the increment below. In IAC SB 44 107 IAC DO 0, the DO is read again as a verb
          // and yields a negotiation for option 0.
          continue;  // the same byte again, now after a plain IAC
        }
        break;
    }
    ++i;
  }
}

std::optional<ComPortReply> ParseComPortReply(const TelnetEvent& event) {
  // The empty check must precede payload[0]. Payload 101 00 00 25 80 gives command 1 and a
  // four-byte value; the value may also be empty, so its length needs checking before use.
  if (event.kind != TelnetEvent::Kind::kSubnegotiation || event.option != kComPortOption ||
      event.truncated || event.payload.empty() || event.payload[0] < kServerReplyOffset) {
    return std::nullopt;
  }
  return ComPortReply{
      .command = static_cast<uint8_t>(event.payload[0] - kServerReplyOffset),
      .value = std::vector<uint8_t>(event.payload.begin() + 1, event.payload.end())};
}

bool TelnetNegotiator::Supported(uint8_t option) {
  return option == kBinary || option == kSuppressGoAhead || option == kComPortOption;
}

std::vector<uint8_t> TelnetNegotiator::Start() {
  constexpr size_t kRequests = 5;
  constexpr size_t kRequestLength = 3;  // IAC verb option
  std::vector<uint8_t> out;
  out.reserve(kRequests * kRequestLength);
  auto ask = [&out](std::array<State, 256>& side, uint8_t verb, uint8_t option) {
    // Skips options already requested or in force, so a repeated call asks again only for those
    // refused or switched off.
    if (side[option] != State::kNo) return;
    side[option] = State::kWantYes;
    out.insert(out.end(), {kIac, verb, option});
  };
  ask(local_, kWill, kBinary);
  ask(remote_, kDo, kBinary);
  ask(local_, kWill, kSuppressGoAhead);
  ask(remote_, kDo, kSuppressGoAhead);
  ask(local_, kWill, kComPortOption);
  return out;
}

std::vector<uint8_t> TelnetNegotiator::Receive(uint8_t verb, uint8_t option) {
  const bool positive = verb == kWill || verb == kDo;
  if (!positive && verb != kWont && verb != kDont) return {};
  // WILL/WONT speak of what the peer does, DO/DONT of what we do.
  const bool aboutPeer = verb == kWill || verb == kWont;
  State& state = aboutPeer ? remote_[option] : local_[option];
  const uint8_t yes = aboutPeer ? kDo : kWill;
  const uint8_t no = aboutPeer ? kDont : kWont;

  if (positive) {
    switch (state) {
      case State::kNo:
        // The state stays kNo, so each repeated request is refused anew: WILL 1 is answered with
        // DONT 1.
        if (!Supported(option)) return EncodeNegotiation(no, option);
        state = State::kYes;
        return EncodeNegotiation(yes, option);
      case State::kWantYes:  // the answer to our request
        state = State::kYes;
        return {};
      case State::kYes:  // already in force: answering would start a loop
        return {};
    }
  } else {
    switch (state) {
      case State::kYes:
        // Changed before confirming, so a second WONT or DONT finds kNo and gets no answer.
        state = State::kNo;
        return EncodeNegotiation(no, option);
      case State::kWantYes:  // our request refused
      case State::kNo:
        state = State::kNo;
        return {};
    }
  }
  return {};
}

}  // namespace tavo::rfc2217
