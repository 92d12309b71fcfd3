// The look the windows were drawn for. They ask for the fonts they were drawn
// with, which Windows has under their English names where its Japanese fonts
// are installed; elsewhere the IPA Gothic fonts stand in for them with the
// same proportions: the proportional face for the proportional one, the
// fixed-pitch face for the fixed-pitch one. A Windows without either gets
// the Japanese interface font that Windows 10 and 11 show Japanese text
// with. Their controls are sized in pixels for the classic desktop's
// metrics, which Qt's "Windows" style keeps.
#pragma once

#include <string>

namespace tavo {

inline constexpr const char* kProportionalGothic = "ＭＳ Ｐゴシック";
inline constexpr const char* kFixedGothic = "ＭＳ ゴシック";
inline constexpr const char* kProportionalGothicStandIn = "IPAPGothic";
inline constexpr const char* kFixedGothicStandIn = "IPAGothic";
inline constexpr const char* kProportionalGothicEnglish = "MS PGothic";
inline constexpr const char* kFixedGothicEnglish = "MS Gothic";
inline constexpr const char* kJapaneseInterfaceFont = "Yu Gothic UI";

inline constexpr const char* kDesktopStyle = "Windows";

// Maps the two faces to their stand-ins, in that order; safe to call more than once.
void InstallFontSubstitutions();

// The font substitutions and the style, for the whole application.
void ApplyDesktopLook();

// Names the running program to the desktop as the deliverable it is: its
// application name (the window class), its desktop file (the installed
// menu entry "NAME.desktop") and its icon (the installed "NAME" icon), so
// that eight programs whose windows share one caption can be told apart in
// a taskbar or window switcher.
void NameProgramToTheDesktop(const std::string& deliverable);

}  // namespace tavo
