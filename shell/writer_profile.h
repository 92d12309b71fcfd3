// The constants of one deliverable, fixed at build time: which chip it
// serves, how its windows look, and every constant of its serial link, its
// readers and its write procedure. Code that differs between deliverables
// reads these fields; nothing tests a deliverable's name.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "bootproto/boot_profile.h"
#include "kernelwrite/kernel_profile.h"
#include "monitor/monitor_profile.h"
#include "serial/link_profile.h"
#include "srec/srec_profile.h"

namespace tavo {

// What the write button runs.
enum class ProtocolFamily : uint8_t {
  kKernelDownload,  // kernel: a write kernel is loaded first, then fed the image
  kInquiry,         // boot: the chip's boot program is programmed directly
};

// The main window's controls that take the keyboard focus.
enum class MainControl : uint8_t {
  kGroupBox1,
  kButton1,
  kProgressBar1,
  kCheckBox1,
  kButton2,
  kButton3,
};

inline constexpr size_t kComPortCount = 6;

struct ProgressSpec {
  Rect rect;
  int minimum = 0;
  int maximum = 0;
  int position = 0;
};

// GroupBox1 and the COM radio buttons inside it.
struct PortGroupSpec {
  Rect rect;
  std::string caption;
  std::array<ButtonSpec, kComPortCount> radios;  // COM1 to COM6, rects in the group box
};

struct FileDialogSpec {
  std::string filter;  // description "|" patterns separated by ";"
  bool readOnlyChecked = false;
};

struct WindowProfile {
  std::string caption;
  Rect rect;
  Colour background;
  FontSpec font;
  bool scalesWithPixelDensity = false;

  LabelSpec chipTitle;  // Label1, ChipTitle
  LabelSpec notice;     // label2: the maker's notice and versionText
  std::string versionText;
  LabelSpec statusLine;     // Label3, StatusLine
  LabelSpec progressScale;  // Label4, over the progress bar
  LabelSpec clockLabel;     // Label5, ClockLabel
  ProgressSpec progressBar;
  PortGroupSpec portGroup;
  ButtonSpec writeButton;                // Button1
  std::optional<ButtonSpec> loadButton;  // Button3, only where the deliverable has it
  ButtonSpec soundBox;                   // CheckBox1
  ButtonSpec viewButton;                 // Button2
  FileDialogSpec openDialog;             // OpenDialog1
  std::vector<MainControl> focusOrder;   // existing controls only
};

// The load button's stream to a loader on the board.
struct PassThroughProfile {
  std::string loadingMessage;
  std::string doneMessage;
};

struct WriterProfile {
  std::string deliverable;  // the program's file name
  std::string chip;
  uint32_t boardClockHz = 0;  // the one board clock the deliverable is for
  uint32_t flashSize = 0;     // bytes of flash a program may fill
  ProtocolFamily family = ProtocolFamily::kKernelDownload;
  WindowProfile window;
  std::string parameterFileName;     // beside the executable
  std::string parameterFileMessage;  // the file can be neither read nor written
  std::string parameterDefaults;     // PortDigit, SoundDigit, SpareDigit of a new file
  LinkProfile link;
  SRecordProfile srec;
  KernelWriteProfile kernel;  // family kKernelDownload
  BootProtoProfile boot;      // family kInquiry
  MonitorProfile monitor;
  PassThroughProfile passThrough;  // where window.loadButton exists
};

// The deliverables of deliverables.txt, built once.
std::span<const WriterProfile> AllProfiles();

// The profile of a deliverable by its name, "tavo1653", or by its number,
// "1653"; nullptr when there is none.
const WriterProfile* FindProfile(std::string_view name);

}  // namespace tavo
