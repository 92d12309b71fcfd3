// The RFC 2217 client's receive side: whatever a server sends, cut into
// chunks where the input says, through the decoder, the negotiator and the
// COM port reply parser. The same stream fed in one piece must decode alike.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "platform/comm/telnet_codec.h"

using namespace tavo::rfc2217;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  // The first byte is the chunk length (1 to 16) for the cut feed.
  constexpr size_t kChunkChoices = 16;
  const size_t chunk = data[0] % kChunkChoices + 1;
  const std::span<const uint8_t> stream(data + 1, size - 1);

  TelnetDecoder whole;
  std::vector<uint8_t> wholeData;
  std::vector<TelnetEvent> wholeEvents;
  whole.Feed(stream, wholeData, wholeEvents);

  TelnetDecoder cut;
  std::vector<uint8_t> cutData;
  std::vector<TelnetEvent> cutEvents;
  for (size_t at = 0; at < stream.size(); at += chunk) {
    cut.Feed(stream.subspan(at, std::min(chunk, stream.size() - at)), cutData, cutEvents);
  }
  if (cutData != wholeData || cutEvents != wholeEvents) std::abort();

  TelnetNegotiator negotiator;
  (void)negotiator.Start();
  for (const TelnetEvent& e : wholeEvents) {
    if (e.payload.size() > TelnetDecoder::kMaxSubnegotiation) std::abort();
    if (e.dataPosition > wholeData.size()) std::abort();
    switch (e.kind) {
      case TelnetEvent::Kind::kNegotiation: {
        // An answer is one IAC verb option triple at most.
        constexpr size_t kNegotiationLength = 3;
        if (negotiator.Receive(e.code, e.option).size() > kNegotiationLength) std::abort();
        break;
      }
      case TelnetEvent::Kind::kSubnegotiation:
        (void)ParseComPortReply(e);
        break;
      case TelnetEvent::Kind::kCommand:
        break;
    }
  }
  return 0;
}
