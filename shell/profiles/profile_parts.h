// What the deliverables' profile files share: the named colours and fonts of
// their windows and the few texts that every window builds the same way.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "shell/writer_profile.h"

namespace tavo::profiles {

inline constexpr Colour kWhite{0xFFFFFF};
inline constexpr Colour kSilver{0xC0C0C0};
inline constexpr Colour kBlack{0x000000};
inline constexpr Colour kGreen{0x008000};
inline constexpr Colour kMaroon{0x800000};
inline constexpr Colour kTeal{0x008080};
inline constexpr Colour kBlue{0x0000FF};
inline constexpr Colour kNavy{0x000080};
inline constexpr Colour kRed{0xFF0000};
inline constexpr Colour kWindowText{0, true};

inline constexpr const char* kPGothic = "ＭＳ Ｐゴシック";
inline constexpr const char* kGothic = "ＭＳ ゴシック";

inline constexpr const char* kMakersNotice = "tavo writers";

// The status line starts as 36 blanks, which give it its width.
inline constexpr const char* kStatusLineBlank = "                                    ";
static_assert(std::string_view(kStatusLineBlank).size() == 36);

// The scale over the progress bar.
inline constexpr const char* kProgressScale = "0%                  50%                100%";
static_assert(std::string_view(kProgressScale).size() == 2 + 18 + 3 + 16 + 4);

// The maker's notice of the main and the monitor window.
inline std::string NoticeText(const char* versionText) {
  return std::string(kMakersNotice) + " " + versionText;
}

// COM1 to COM6 in two columns of three, COM1 checked, in the group box's font.
inline std::array<ButtonSpec, kComPortCount> ComRadios(
    const std::array<Rect, kComPortCount>& rects) {
  std::array<ButtonSpec, kComPortCount> radios;
  for (size_t i = 0; i < kComPortCount; ++i) {
    radios[i] = {.rect = rects[i],
                 .caption = "COM" + std::to_string(i + 1),
                 .font = {.face = kPGothic, .pixelHeight = 12, .colour = kBlack},
                 .checked = i == 0};
  }
  return radios;
}

}  // namespace tavo::profiles
