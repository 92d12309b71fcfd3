// The per-deliverable look and behaviour of the monitor window, part of
// WriterProfile.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "serial/line_sequence.h"
#include "window/window_look.h"

namespace tavo {

// The on-screen keyboard: 41 keys on a grid whose neighbours overlap by one pixel.
inline constexpr int kKeySize = 25;
inline constexpr int kKeyPitch = 24;
inline constexpr int kEnterKeySize = 49;  // the space of two by two keys

// The function keys' storage: the file's characters and six fixed entries.
inline constexpr size_t kFKeyFileStoreLength = 1000;
inline constexpr size_t kFKeyEntryLength = 100;
inline constexpr size_t kFKeyCount = 6;

enum class ReceiveDisplay : uint8_t {
  kLinePerTick,  // every tick with data adds one line
  kRunningText,  // text runs on across ticks, line ends normalised to CR LF
};

struct MemoSpec {
  Rect rect;
  bool readOnly = false;
  FontSpec font;
  bool verticalScrollBar = false;
  int initialEmptyLines = 0;
};

// A button that resets the board through the modem lines.
struct ResetButtonSpec {
  std::string name;  // the control's name in the window
  ButtonSpec button;
  bool refusedDuringWrite = false;  // does nothing while WriteInProgress is set
  // What one press runs, in order: its beep (always, or only with SOUND) and
  // the deliverable's reset sequence.
  LineSequence press;
};

struct FunctionKeySpec {
  std::string name;  // the control's name in the window
  ButtonSpec button;
  std::string sendingMessage;    // on the monitor's status label before sending
  std::string undefinedMessage;  // the key has no definition
};

struct FunctionKeyProfile {
  LabelSpec titleLabel;   // the extra heading of this monitor window
  LabelSpec statusLabel;  // Label3 of the monitor window
  std::array<FunctionKeySpec, kFKeyCount> keys;
  std::string setButtonName;
  ButtonSpec setButton;  // loads the function-key file
  std::string fileFilter;
  std::string loadedMessage;
  std::string loadFailedMessage;  // the file does not fit in the store
};

struct MonitorProfile {
  std::string caption;
  Rect rect;
  FontSpec font;
  MemoSpec memo;  // Memo1
  Point keyGridOrigin;
  int digitBlockTop = 0;
  FontSpec keyFont;
  ButtonSpec smallLetterBox;
  ButtonSpec clearButton;  // MON.CLR
  LabelSpec noticeLabel;   // the maker's notice
  ReceiveDisplay receiveDisplay = ReceiveDisplay::kLinePerTick;
  // true: VIEW reopens the port at every click; false: only while
  // MonitorPortReady is false.
  bool viewReopensEveryTime = false;
  std::vector<ResetButtonSpec> resetButtons;
  std::optional<FunctionKeyProfile> functionKeys;  // only where the window has them
};

}  // namespace tavo
