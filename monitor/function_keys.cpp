#include "monitor/function_keys.h"

#include <algorithm>

#include "platform/file_bytes.h"
#include "platform/shown_text.h"
#include "srec/hex_digit.h"
#include "srec/text_reader.h"

namespace tavo {

namespace {

constexpr uint8_t kDefinitionStart = 'F';
constexpr uint8_t kKeySeparator = ':';
constexpr uint8_t kItemSeparator = ',';
constexpr uint8_t kHexPrefix = '$';
constexpr uint8_t kHexSuffix = 'H';
constexpr uint8_t kQuote = '\'';
constexpr uint8_t kFirstKeyDigit = '1';
constexpr uint8_t kLastKeyDigit = '6';
constexpr uint8_t kDecimalDigitMask = 0x0F;
constexpr unsigned kHexBase = 16;
constexpr unsigned kDecimalBase = 10;
constexpr uint8_t kSpace = ' ';
constexpr uint8_t kDelete = 0x7F;

// The store read from the front; looking ahead never moves.
class StoreReader {
 public:
  explicit StoreReader(std::string_view text) : text_(text) {}

  // Returns false at the end and leaves `c` as it was, so the result has to be tested before `c`
  // is used.
  bool Take(uint8_t& c) {
    if (position_ >= text_.size()) return false;
    c = static_cast<uint8_t>(text_[position_++]);
    return true;
  }
  // Whether the character `ahead` places after the next one to take is `c`;
  // past the end there is no character.
  bool NextIs(size_t ahead, uint8_t c) const {
    const size_t at = position_ + ahead;
    return at < text_.size() && static_cast<uint8_t>(text_[at]) == c;
  }

 private:
  std::string_view text_;
  size_t position_ = 0;
};

enum class ItemEnd : uint8_t { kNextItem, kListEnd, kParseEnd };

struct Item {
  std::optional<uint8_t> value;
  // A default Item means that the text ran out: no value and nothing more to parse. The bare {}
  // returned by Terminated and ParseItem stands for this.
  ItemEnd end = ItemEnd::kParseEnd;
  std::string tooLarge;  // the decimal's characters when it is above 255
};

uint8_t HexPair(uint8_t high, uint8_t low) {
  return static_cast<uint8_t>(HexDigitValue(high) * kHexBase + HexDigitValue(low));
}

// Keeps the low four bits without checking for a digit: "7" (0x37) gives 7, a line feed (0x0A)
// gives 10.
unsigned DecimalDigit(uint8_t c) { return c & kDecimalDigitMask; }

// Consumes the item's terminator: "," continues the list, anything else ends it.
Item Terminated(StoreReader& in, uint8_t value) {
  uint8_t terminator = 0;
  if (!in.Take(terminator)) return {};
  return {value, terminator == kItemSeparator ? ItemEnd::kNextItem : ItemEnd::kListEnd, {}};
}

// One item whose first character has been taken.
Item ParseItem(StoreReader& in, uint8_t first) {
  if (first == kHexPrefix) {
    uint8_t high = 0;
    uint8_t low = 0;
    if (!in.Take(high) || !in.Take(low)) return {};
    uint8_t suffix = 0;
    // The suffix is optional after "$": $41 and $41H both give 4 * 16 + 1 = 65. It has to be taken
    // here, or Terminated would see the "H" as the end of the list.
    if (in.NextIs(0, kHexSuffix)) in.Take(suffix);
    return Terminated(in, HexPair(high, low));
  }
  if (first == kQuote) {
    uint8_t character = 0;
    uint8_t closing = 0;
    if (!in.Take(character) || !in.Take(closing)) return {};
    // Without the closing quote the item has no value and the list stops; values read before it
    // stay in the entry.
    if (closing != kQuote) return {std::nullopt, ItemEnd::kListEnd, {}};
    return Terminated(in, character);
  }
  // Hex without "$", known by an "H" two places after the first character. This test has to come
  // before the decimal one, which would read 41H as 4 * 100 + 1 * 10 + 8 = 418.
  if (in.NextIs(1, kHexSuffix)) {
    uint8_t low = 0;
    uint8_t suffix = 0;
    if (!in.Take(low) || !in.Take(suffix)) return {};
    return Terminated(in, HexPair(first, low));
  }
  // A decimal of one, two or three characters, told apart by where the next
  // "," is; a third character is taken whatever it is.
  unsigned value = DecimalDigit(first);
  std::string characters(1, static_cast<char>(first));
  if (!in.NextIs(0, kItemSeparator)) {
    uint8_t second = 0;
    // Looked up before Take moves the position; afterwards the same offset would point one
    // character further.
    const bool twoDigits = in.NextIs(1, kItemSeparator);
    if (!in.Take(second)) return {};
    value = value * kDecimalBase + DecimalDigit(second);
    characters += static_cast<char>(second);
    if (!twoDigits) {
      uint8_t third = 0;
      if (!in.Take(third)) return {};
      value = value * kDecimalBase + DecimalDigit(third);
      characters += static_cast<char>(third);
    }
  }
  // 300 becomes 300 - 256 = 44 here. The test below uses the unreduced `value`, since the byte no
  // longer shows the overflow.
  Item item = Terminated(in, static_cast<uint8_t>(value));
  if (value > kFKeyLargestValue) item.tooLarge = std::move(characters);
  return item;
}

}  // namespace

// Spaces, line feeds and unprintable bytes are spelled out because they would be invisible on the
// label; a carriage return reads "the byte 13".
std::string CharactersInWords(std::string_view characters) {
  std::vector<std::string> words;
  for (const char c : characters) {
    const auto byte = static_cast<uint8_t>(c);
    if (byte == kLineFeed) {
      words.emplace_back("a line end");
    } else if (byte == kSpace) {
      words.emplace_back("a space");
    } else if (byte > kSpace && byte < kDelete) {
      words.push_back("\"" + std::string(1, c) + "\"");
    } else {
      words.push_back("the byte " + std::to_string(byte));
    }
  }
  std::string out;
  for (size_t i = 0; i < words.size(); ++i) {
    // Gives "a and b" for two words and "a, b and c" for three.
    if (i > 0) out += i + 1 == words.size() ? " and " : ", ";
    out += words[i];
  }
  return out;
}

FKeyNote ParseFKeyFile(std::string_view storeText, FunctionKeyTable& table) {
  for (FKeyEntry& entry : table) entry.fill(0);
  FKeyNote problem;
  // A refusal outweighs a note: the user must learn why nothing was loaded.
  // The text is made only when it is kept: a file may hold thousands of
  // values above 255, and only the first of them is told.
  auto note = [&problem](bool refuses, const auto& text) {
    if (problem.text.empty() || (refuses && !problem.refuses)) problem = {text(), refuses};
  };
  StoreReader in(storeText);
  uint8_t c = 0;
  while (in.Take(c)) {
    if (c != kDefinitionStart) continue;
    uint8_t digit = 0;
    if (!in.Take(digit)) return problem;
    // Only "1" to "6" name a key; any other definition is read and dropped.
    FKeyEntry* entry = nullptr;
    if (digit >= kFirstKeyDigit && digit <= kLastKeyDigit) {
      entry = &table[digit - kFirstKeyDigit];
      (*entry)[0] = kDefinitionStart;
      (*entry)[1] = digit;
      (*entry)[2] = kKeySeparator;
    }
    const auto key = [digit] { return "F" + std::string(1, static_cast<char>(digit)); };
    uint8_t separator = 0;
    // Anything but ":" here ends the whole parse, so definitions further on are not read.
    if (!in.Take(separator) || separator != kKeySeparator) return problem;
    size_t write = kFKeyHeaderLength;
    auto countValues = [&] {
      // `write` stands one past the last value: 97 values bring it to 100, the entry's size, and
      // pass; 98 bring it to 101 and refuse the load.
      if (entry && write > entry->size()) {
        note(true, [&] {
          return key() + ": " + std::to_string(write - kFKeyHeaderLength) +
                 " values, a key holds " + std::to_string(kFKeyMaxValues);
        });
      }
    };
    // The values of a key outside "1" to "6" are parsed too; otherwise the outer loop would take
    // the "F" in a value like $F0 for the start of a definition.
    while (true) {
      uint8_t first = 0;
      if (!in.Take(first)) break;
      const Item item = ParseItem(in, first);
      if (item.end == ItemEnd::kParseEnd) break;
      if (entry && !item.tooLarge.empty() && item.value) {
        note(false, [&] {
          return key() + ": " + CharactersInWords(item.tooLarge) + " taken as " +
                 std::to_string(*item.value);
        });
      }
      if (item.value) {
        if (entry && write < entry->size()) (*entry)[write] = *item.value;
        // Counted even when the value no longer fits, so that countValues can report the real
        // number.
        ++write;
      }
      if (item.end == ItemEnd::kListEnd) break;
    }
    countValues();
  }
  return problem;
}

std::vector<uint8_t> FKeyBytes(const FKeyEntry& entry) {
  std::vector<uint8_t> bytes;
  for (size_t i = kFKeyHeaderLength; i < entry.size(); ++i) {
    if (entry[i] == 0) {
      // Near the end fewer than nine positions are left to test. A 0 in the last byte has none
      // behind it, so it counts as the end and is not sent.
      const size_t last = std::min(i + kFKeyEndZeros, entry.size() - 1);
      // A 0 with another value among the next nine is data: the bytes 41 00 42 followed only by
      // zeros are all sent, and the loop stops at the fourth position.
      const bool ends = std::all_of(entry.begin() + static_cast<ptrdiff_t>(i) + 1,
                                    entry.begin() + static_cast<ptrdiff_t>(last) + 1,
                                    [](uint8_t b) { return b == 0; });
      if (ends) break;
    }
    bytes.push_back(entry[i]);
  }
  return bytes;
}

void LoadFKeyFile(FunctionKeyPanel& panel) {
  const std::optional<std::string> path =
      panel.chooseFile ? panel.chooseFile(ParseFileFilter(panel.profile.fileFilter)) : std::nullopt;
  if (!path) return;
  BeepIfSound(panel.link.desk);
  const std::optional<std::string> bytes = ReadFileBytes(*path);
  if (!bytes) return;
  std::string_view characters = *bytes;
  // Files saved by Windows editors start with a byte-order mark.
  constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
  if (characters.starts_with(kByteOrderMark)) characters.remove_prefix(kByteOrderMark.size());

  auto& store = panel.keys.FKeyFileStore;
  TextReader file(characters);
  size_t stored = 0;
  while (true) {
    const uint8_t c = file.Next();
    store[stored++] = c;
    panel.link.desk.PumpMessages();
    if (c == kFKeyEndMarker) break;
    if (stored > kFKeyFileMaxCharacters) {
      if (panel.showStatus) panel.showStatus(panel.profile.loadFailedMessage);
      return;
    }
  }
  std::fill(store.begin() + static_cast<ptrdiff_t>(stored), store.end(), uint8_t{0});
  // Only the file's characters: the end marker behind them was never read
  // from the file, so no value may be made of it.
  FunctionKeyTable table{};
  const FKeyNote problem = ParseFKeyFile(
      std::string_view(reinterpret_cast<const char*>(store.data()), stored - 1), table);
  if (problem.refuses) {
    if (panel.showStatus) panel.showStatus(problem.text);
    return;
  }
  panel.keys.FKeyTable = table;
  if (panel.showStatus) {
    panel.showStatus(problem.text.empty() ? panel.profile.loadedMessage
                                          : panel.profile.loadedMessage + " " + problem.text);
  }
}

void SendFKey(FunctionKeyPanel& panel) {
  BeepIfSound(panel.link.desk);
  const uint8_t key = panel.keys.SelectedFKey;
  if (key < 1 || key > kFKeyCount) return;
  const FKeyEntry& entry = panel.keys.FKeyTable[key - 1];
  if (entry[0] == 0) {
    if (panel.showStatus) panel.showStatus(panel.profile.keys[key - 1].undefinedMessage);
    return;
  }
  const std::vector<uint8_t> bytes = FKeyBytes(entry);
  if (!bytes.empty()) panel.link.port.handle.Write(bytes);
}

void FKeySetButtonClick(FunctionKeyPanel& panel) {
  if (panel.link.state.WriteInProgress) return;
  LoadFKeyFile(panel);
}

void FKeyButtonClick(FunctionKeyPanel& panel, uint8_t key) {
  if (panel.link.state.WriteInProgress) return;
  if (key < 1 || key > kFKeyCount) return;
  if (panel.showStatus) panel.showStatus(panel.profile.keys[key - 1].sendingMessage);
  panel.keys.SelectedFKey = key;
  SendFKey(panel);
}

}  // namespace tavo
