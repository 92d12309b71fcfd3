/*
 * Checks the Telnet layer of RFC 2217 without a socket: decoding, encoding, reading the server's
 * replies and negotiating options. TelnetDecoder takes a stream in chunks of any size and appends
 * plain data and events to two separate outputs; dataPosition ties them together by giving the
 * number of data bytes before an event. ParseComPortReply reads subnegotiation events, while
 * TelnetNegotiator takes the verb and option of negotiation events and returns the bytes to send
 * back. Decoder and negotiator keep state between calls, so each stream and each peer needs an
 * object of its own.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/comm/telnet_codec.h"

namespace tavo::rfc2217 {
namespace {

using Bytes = std::vector<uint8_t>;
using Kind = TelnetEvent::Kind;

// Both members gather over all Feed calls, so an event's position counts from the start of the
// stream, not of its chunk.
struct Decoded {
  Bytes data;
  std::vector<TelnetEvent> events;
};

// Feeds `input` cut at the given points into one decoder.
Decoded Decode(const Bytes& input, const std::vector<size_t>& cuts) {
  TelnetDecoder decoder;
  Decoded out;
  size_t from = 0;
  // The cuts must rise and stay within the input, because cut - from is unsigned. A cut at 0 or at
  // the end gives an empty chunk, and with no cuts the Feed after the loop takes everything.
  for (size_t cut : cuts) {
    decoder.Feed(std::span<const uint8_t>(input).subspan(from, cut - from), out.data, out.events);
    from = cut;
  }
  decoder.Feed(std::span<const uint8_t>(input).subspan(from), out.data, out.events);
  return out;
}

TelnetEvent Negotiation(uint8_t verb, uint8_t option, size_t at) {
  return {.kind = Kind::kNegotiation, .code = verb, .option = option, .dataPosition = at};
}

// The payload is what follows the option byte, with doubled IACs already reduced to one.
TelnetEvent Sub(Bytes payload, size_t at, bool truncated = false) {
  return {.kind = Kind::kSubnegotiation,
          .option = kComPortOption,
          .payload = std::move(payload),
          .truncated = truncated,
          .dataPosition = at};
}

struct DecodeCase {
  std::string name;
  Bytes input;
  Bytes data;
  std::vector<TelnetEvent> events;
};

std::vector<DecodeCase> DecodeCases() {
  // IAC SB COM-PORT-OPTION, a run longer than a subnegotiation may be, IAC SE
  // and one data byte. Made in place: an insert after the three bytes draws a
  // false out-of-bounds warning from gcc 12.
  Bytes oversized(3 + TelnetDecoder::kMaxSubnegotiation + 44, 0x55);
  // The three header bytes replace the first 0x55s, which leaves a payload 44 bytes over the
  // limit. The 0x66 after IAC SE shows whether the decoder finds its way back to plain data.
  oversized[0] = kIac;
  oversized[1] = kSb;
  oversized[2] = kComPortOption;
  for (const uint8_t b : {kIac, kSe, uint8_t{0x66}}) oversized.push_back(b);

  // IACs pair up from the left: in the baud-rate case five stand in a row, the first four give two
  // 0xFF bytes and the fifth belongs to SE. In the purge case position 1 says that 0x01 came
  // before the reply and 0x02 after it.
  return {
      {"plain data", {0x00, 0x41, 0xFE}, {0x00, 0x41, 0xFE}, {}},
      {"doubled IAC is one data byte", {0x41, kIac, kIac, 0x42}, {0x41, 0xFF, 0x42}, {}},
      {"three IAC pairs in a row", {kIac, kIac, kIac, kIac, kIac, kIac}, {0xFF, 0xFF, 0xFF}, {}},
      {"negotiation between data",
       {0x41, kIac, kWill, kEcho, 0x42},
       {0x41, 0x42},
       {Negotiation(kWill, kEcho, 1)}},
      {"baud-rate reply with doubled IAC in its value",
       {kIac, kSb, kComPortOption, 101, 0, 0, kIac, kIac, kIac, kIac, kIac, kSe},
       {},
       {Sub({101, 0, 0, 0xFF, 0xFF}, 0)}},
      {"purge reply splits the data where it was sent",
       {0x01, kIac, kSb, kComPortOption, 112, kPurgeReceive, kIac, kSe, 0x02},
       {0x01, 0x02},
       {Sub({112, kPurgeReceive}, 1)}},
      {"other commands are reported",
       {kIac, kNop, 0x05, kIac, kGoAhead},
       {0x05},
       {{.kind = Kind::kCommand, .code = kNop, .dataPosition = 0},
        {.kind = Kind::kCommand, .code = kGoAhead, .dataPosition = 1}}},
      {"stray SE is ignored", {kIac, kSe, 0x07}, {0x07}, {}},
      {"a command inside a subnegotiation ends it unreported",
       {kIac, kSb, kComPortOption, 105, kIac, kWill, kSuppressGoAhead, 0x09},
       {0x09},
       {Negotiation(kWill, kSuppressGoAhead, 0)}},
      {"oversized subnegotiation is cut and the stream goes on",
       oversized,
       {0x66},
       {Sub(Bytes(TelnetDecoder::kMaxSubnegotiation, 0x55), 0, true)}},
  };
}

TEST(Rfc2217Codec, DecodesWhereverTheChunksAreCut) {
  for (const DecodeCase& c : DecodeCases()) {
    SCOPED_TRACE(c.name);
    Decoded whole = Decode(c.input, {});
    EXPECT_EQ(whole.data, c.data);
    EXPECT_EQ(whole.events, c.events);
    // A cut may fall inside a sequence: {0x41, IAC, IAC, 0x42} cut at 2 parts the pair, so the
    // decoder has to remember the first IAC until the next Feed.
    for (size_t cut = 1; cut < c.input.size(); ++cut) {
      Decoded split = Decode(c.input, {cut});
      EXPECT_EQ(split.data, c.data) << "cut at " << cut;
      EXPECT_EQ(split.events, c.events) << "cut at " << cut;
    }
    std::vector<size_t> everyByte;
    for (size_t cut = 1; cut < c.input.size(); ++cut) everyByte.push_back(cut);
    Decoded bytewise = Decode(c.input, everyByte);
    EXPECT_EQ(bytewise.data, c.data);
    EXPECT_EQ(bytewise.events, c.events);
  }
}

TEST(Rfc2217Codec, EndlessSubnegotiationStaysBounded) {
  TelnetDecoder decoder;
  Bytes data;
  std::vector<TelnetEvent> events;
  const Bytes start = {kIac, kSb, kComPortOption};
  decoder.Feed(start, data, events);
  // 0x33 is not IAC, so nothing in these chunks can end the subnegotiation.
  const Bytes chunk(64 * 1024, 0x33);
  for (int i = 0; i < 64; ++i) decoder.Feed(chunk, data, events);  // 4 MiB, no SE
  EXPECT_TRUE(data.empty());
  EXPECT_TRUE(events.empty());
  // Only the end brings the event out, once and cut to the limit. 0x44 then arrives as data, so
  // the overlong run has not upset the decoder.
  const Bytes end = {kIac, kSe, 0x44};
  decoder.Feed(end, data, events);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_TRUE(events[0].truncated);
  EXPECT_EQ(events[0].payload.size(), TelnetDecoder::kMaxSubnegotiation);
  EXPECT_EQ(data, Bytes{0x44});
}

TEST(Rfc2217Codec, EncodesWithIacDoubled) {
  EXPECT_EQ(EncodeData(Bytes{0x01, 0xFF, 0x02, 0xFF, 0xFF}),
            (Bytes{0x01, kIac, kIac, 0x02, kIac, kIac, kIac, kIac}));
  // The rate goes out as four bytes, highest first: 115200 is 0x0001C200.
  EXPECT_EQ(EncodeSetBaudRate(115200),
            (Bytes{kIac, kSb, kComPortOption, kSetBaudRate, 0x00, 0x01, 0xC2, 0x00, kIac, kSe}));
  // Doubling applies inside a subnegotiation too: 65535 is 00 00 FF FF, and its last two bytes
  // become four.
  EXPECT_EQ(EncodeSetBaudRate(0xFFFF), (Bytes{kIac, kSb, kComPortOption, kSetBaudRate, 0x00, 0x00,
                                              kIac, kIac, kIac, kIac, kIac, kSe}));
  EXPECT_EQ(EncodeComPortCommand(kSetControl, kControlDtrOn),
            (Bytes{kIac, kSb, kComPortOption, kSetControl, kControlDtrOn, kIac, kSe}));
  EXPECT_EQ(EncodeNegotiation(kDont, kEcho), (Bytes{kIac, kDont, kEcho}));

  // Every byte value survives escaping and decoding, cut anywhere.
  Bytes all;
  for (int v = 0; v < 256; ++v) all.push_back(static_cast<uint8_t>(v));
  const Bytes wire = EncodeData(all);
  // Of the 256 values only 0xFF is doubled, which makes 257 bytes.
  EXPECT_EQ(wire.size(), all.size() + 1);
  for (size_t cut = 0; cut <= wire.size(); ++cut) {
    Decoded d = Decode(wire, {cut});
    ASSERT_EQ(d.data, all) << "cut at " << cut;
    ASSERT_TRUE(d.events.empty());
  }
}

TEST(Rfc2217Codec, ParsesServerReplies) {
  // The server answers under a code of its own, 101 here. The parser turns it back into the
  // client's command and leaves the remaining bytes as the value.
  auto reply = ParseComPortReply(Sub({101, 0x00, 0x01, 0xC2, 0x00}, 0));
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->command, kSetBaudRate);
  EXPECT_EQ(reply->value, (Bytes{0x00, 0x01, 0xC2, 0x00}));

  reply = ParseComPortReply(Sub({105, kControlDtrOff}, 0));
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->command, kSetControl);
  EXPECT_EQ(reply->value, Bytes{kControlDtrOff});

  // Each of these fails on one point: a client's code, no code at all, a truncated payload,
  // another option, or an event that is no subnegotiation. The truncated one is refused although
  // its bytes look complete.
  const TelnetEvent notReplies[] = {
      Sub({kSetBaudRate, 0, 0, 0, 0}, 0),  // a client command, not an answer
      Sub({}, 0),
      Sub({105, kControlDtrOn}, 0, /*truncated=*/true),
      {.kind = Kind::kSubnegotiation, .option = kBinary, .payload = {105, kControlDtrOn}},
      Negotiation(kWill, kComPortOption, 0),
  };
  for (const TelnetEvent& e : notReplies) EXPECT_FALSE(ParseComPortReply(e));
}

TEST(Rfc2217Negotiator, AnswersRequestsOnceAndRefusesUnknownOptions) {
  TelnetNegotiator n;
  // Binary and suppress-go-ahead are asked for in both directions, COM port control only for our
  // own side. That offer stays unsettled until the peer answers it.
  EXPECT_EQ(n.Start(),
            (Bytes{kIac, kWill, kBinary, kIac, kDo, kBinary, kIac, kWill, kSuppressGoAhead, kIac,
                   kDo, kSuppressGoAhead, kIac, kWill, kComPortOption}));
  EXPECT_FALSE(n.LocalSettled(kComPortOption));

  struct Step {
    uint8_t verb;
    uint8_t option;
    Bytes reply;
  };
  // The steps share one negotiator, so their order matters. A verb that answers our own request or
  // changes nothing gets no reply, which keeps two peers from confirming each other without end.
  const Step steps[] = {
      {kDo, kBinary, {}},                    // the answer to our WILL
      {kDo, kBinary, {}},                    // repeated: already in force
      {kWill, kBinary, {}},                  // the answer to our DO
      {kWill, kEcho, {kIac, kDont, kEcho}},  // we do not want the server to echo
      {kWill, kEcho, {kIac, kDont, kEcho}},  // each request gets its one answer
      {kDo, kEcho, {kIac, kWont, kEcho}},    // nor do we echo
      {kDont, kEcho, {}},                    // already off
      {kWill, kComPortOption, {kIac, kDo, kComPortOption}},
      {kDo, kComPortOption, {}},
      {kWont, kSuppressGoAhead, {}},             // our DO refused
      {kDont, kBinary, {kIac, kWont, kBinary}},  // leaving a mode in force is confirmed
      {kDont, kBinary, {}},
      {kDo, kBinary, {kIac, kWill, kBinary}},  // and it may be asked for again
      {kSb, kBinary, {}},                      // not a negotiation verb
  };
  for (const Step& s : steps) {
    EXPECT_EQ(n.Receive(s.verb, s.option), s.reply)
        << "verb " << int{s.verb} << " option " << int{s.option};
  }
  EXPECT_TRUE(n.LocalEnabled(kComPortOption));
  EXPECT_TRUE(n.LocalSettled(kComPortOption));
  EXPECT_FALSE(n.RemoteEnabled(kSuppressGoAhead));
  // The DONTs above ended only our own binary sending; the peer's direction is tracked separately
  // and stayed on.
  EXPECT_TRUE(n.RemoteEnabled(kBinary));
}

TEST(Rfc2217Negotiator, RefusedComPortOptionIsSettledButOff) {
  TelnetNegotiator n;
  n.Start();
  EXPECT_TRUE(n.Receive(kDont, kComPortOption).empty());
  // A refusal settles the option as well as a consent does, so code that waits for an answer must
  // then ask LocalEnabled which of the two it was.
  EXPECT_TRUE(n.LocalSettled(kComPortOption));
  EXPECT_FALSE(n.LocalEnabled(kComPortOption));
}

TEST(Rfc2217Negotiator, TwoPeersComeToRest) {
  TelnetNegotiator a;
  TelnetNegotiator b;
  TelnetDecoder fromA;
  TelnetDecoder fromB;
  // Both sides start at once, so their requests cross: the WILL BINARY of one serves as the answer
  // to the other's DO BINARY. By the steps tested above only WILL COM-PORT-OPTION draws a reply,
  // and that DO draws none, so two rounds should be enough.
  Bytes toB = a.Start();
  Bytes toA = b.Start();
  int rounds = 0;
  // The limit turns an endless exchange into a failure instead of a hang.
  while ((!toA.empty() || !toB.empty()) && rounds < 10) {
    ++rounds;
    Bytes data;
    std::vector<TelnetEvent> events;
    Bytes nextToA;
    Bytes nextToB;
    // Each decoder is named after the sender and follows that one direction over all rounds.
    fromA.Feed(toB, data, events);
    for (const TelnetEvent& e : events) {
      Bytes r = b.Receive(e.code, e.option);
      nextToA.insert(nextToA.end(), r.begin(), r.end());
    }
    // Without this, a's answers would include events meant for b.
    events.clear();
    fromB.Feed(toA, data, events);
    for (const TelnetEvent& e : events) {
      Bytes r = a.Receive(e.code, e.option);
      nextToB.insert(nextToB.end(), r.begin(), r.end());
    }
    EXPECT_TRUE(data.empty());
    // The replies are handed over only after both directions were delivered, so neither peer sees
    // an answer within the round that caused it.
    toA = std::move(nextToA);
    toB = std::move(nextToB);
  }
  EXPECT_TRUE(toA.empty() && toB.empty()) << "still negotiating after " << rounds << " rounds";
  for (uint8_t option : {kBinary, kSuppressGoAhead}) {
    EXPECT_TRUE(a.LocalEnabled(option) && a.RemoteEnabled(option));
    EXPECT_TRUE(b.LocalEnabled(option) && b.RemoteEnabled(option));
  }
  EXPECT_TRUE(a.LocalEnabled(kComPortOption) && b.RemoteEnabled(kComPortOption));
}

}  // namespace
}  // namespace tavo::rfc2217
