#include "srec/pass_through.h"

#include <array>

#include "srec/srec_text.h"
#include "srec/text_reader.h"

namespace tavo {

bool StreamPassThrough(std::string_view text, const SRecordProfile& profile,
                       const SendGroup& sendGroup, const std::function<void()>& pumpOnce,
                       const StreamStop& stop) {
  // A lone CR goes out as it stands: it already is the line end this file
  // uses, and the loader takes it so.
  TextReader reader(WithoutByteOrderMark(text));
  bool ended = false;
  while (!ended) {
    bool lineEnd = false;
    const uint8_t ch = reader.Next();
    if (ch == kRecordMark) {
      const uint8_t c = reader.Next();
      if (c == kTypeHeader) {
        // The loaders take no header: drop it up to the next record's mark.
        // A header with no record behind it ends the stream like any end of
        // file, with the 0xFF that the end reads as.
        uint8_t skipped = reader.Next();
        while (skipped != kRecordMark && skipped != kEndOfText) skipped = reader.Next();
        const std::array<uint8_t, 1> group = {skipped};
        sendGroup(group);
        ended = skipped == kEndOfText;
      } else if (c == kTypeEnd32 && profile.passThroughStopsAtS7) {
        // Here the load ends at the S7 record: its mark, its type and a CR,
        // and nothing of the file after them.
        const std::array<uint8_t, 3> group = {kRecordMark, kTypeEnd32, kCarriageReturn};
        sendGroup(group);
        ended = true;
      } else {
        const std::array<uint8_t, 2> group = {kRecordMark, c};
        sendGroup(group);
        ended = c == kEndOfText;
      }
    } else if (ch == kLineFeed) {
      const std::array<uint8_t, 2> group = {kCarriageReturn, kLineFeed};
      sendGroup(group);
      lineEnd = true;
    } else {
      const std::array<uint8_t, 1> group = {ch};
      sendGroup(group);
      ended = ch == kEndOfText;
    }
    pumpOnce();
    if (ended) break;
    if ((stop.now && stop.now()) || (lineEnd && stop.atLineEnd && stop.atLineEnd())) return false;
  }
  return true;
}

std::vector<uint8_t> PassThroughBytes(std::string_view text, const SRecordProfile& profile) {
  std::vector<uint8_t> bytes;
  StreamPassThrough(
      text, profile,
      [&bytes](std::span<const uint8_t> group) {
        bytes.insert(bytes.end(), group.begin(), group.end());
      },
      [] {});
  return bytes;
}

}  // namespace tavo
