// The six function keys of the monitor window: their byte strings are loaded
// from a function-key file (*.FKY) into a fixed store, parsed into a table of
// six 100-byte entries and sent with F1 to F6. Results show on the monitor's
// status label (Label3).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "monitor/monitor_profile.h"
#include "platform/desk.h"
#include "serial/link.h"

namespace tavo {

// An entry: "F", the key digit and ":" in bytes 0 to 2, then the values; an
// entry whose byte 0 is 0 is undefined.
using FKeyEntry = std::array<uint8_t, kFKeyEntryLength>;
using FunctionKeyTable = std::array<FKeyEntry, kFKeyCount>;

inline constexpr size_t kFKeyHeaderLength = 3;
inline constexpr size_t kFKeyMaxValues = kFKeyEntryLength - kFKeyHeaderLength;
// A file's characters that fit in the store: one more fails the load.
inline constexpr size_t kFKeyFileMaxCharacters = kFKeyFileStoreLength - 2;
// Stored behind a file's characters; a 0xFF byte in the file ends it as well.
inline constexpr uint8_t kFKeyEndMarker = 0xFF;
// A value 0 followed by this many zeros ends a key's string.
inline constexpr size_t kFKeyEndZeros = 9;

// All of it starts zeroed, as before the first "F. SET".
struct FKeyState {
  std::array<uint8_t, kFKeyFileStoreLength> FKeyFileStore{};
  FunctionKeyTable FKeyTable{};
  uint8_t SelectedFKey = 0;  // 1 to 6 while a key is sent
};

// What a file held that a key cannot hold as written.
struct FKeyNote {
  std::string text;      // "" when nothing; the first thing found otherwise
  bool refuses = false;  // more values than a key holds: the load keeps the old table
};

// Clears the table and reads every definition in `storeText`. Values past an
// entry's 97 are read and dropped, and refuse the load. A decimal above 255
// is taken modulo 256 and only noted, with its characters named in words.
// Looking ahead past the end of the text sees no character; an item that has
// to take one there gives no value and ends the parse.
FKeyNote ParseFKeyFile(std::string_view storeText, FunctionKeyTable& table);

// A decimal item's characters as a person reads them: "3", a line end and "F".
std::string CharactersInWords(std::string_view characters);

inline constexpr unsigned kFKeyLargestValue = 255;

// What SendFKey sends of a defined entry: its values from byte 3 on, up to a
// 0 that is followed by nine zeros. Positions past the entry count as zeros.
std::vector<uint8_t> FKeyBytes(const FKeyEntry& entry);

// The monitor window's function-key controls over the shared link.
struct FunctionKeyPanel {
  Link& link;
  const FunctionKeyProfile& profile;
  FKeyState& keys;
  std::function<void(const std::string&)> showStatus;
  // OpenDialog1 of the monitor window: the chosen path, or nullopt.
  std::function<std::optional<std::string>(const FileFilter&)> chooseFile;
};

// Asks for a file, beeps with SOUND, stores its characters (text mode, one at
// a time, pumping after each; a leading byte-order mark is no character) with
// the end marker and parses the file's characters. A file of more than 998
// characters fails and leaves the table as it was; so does one with more
// values than a key holds, with what is wrong on Label3. One with a decimal
// above 255 is installed, and Label3 says what that decimal was taken as.
// Behind the end marker the store is zeroed, so nothing of an earlier, longer
// file is parsed again.
void LoadFKeyFile(FunctionKeyPanel& panel);
// Sends the entry of SelectedFKey in one write, or reports it undefined.
void SendFKey(FunctionKeyPanel& panel);

// "F. SET" (Button49Click): LoadFKeyFile unless a write runs.
void FKeySetButtonClick(FunctionKeyPanel& panel);
// F1 to F6 (Button43Click to Button48Click), `key` 1 to 6: unless a write
// runs, shows the key's message on Label3 and sends it.
void FKeyButtonClick(FunctionKeyPanel& panel, uint8_t key);

}  // namespace tavo
