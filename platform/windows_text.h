// Windows' UTF-16 and the UTF-8 that the rest of the program speaks, and the
// system's words for an error code. Built for Windows only.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tavo {

std::wstring WideFromUtf8(std::string_view text);
std::string Utf8FromWide(std::wstring_view text);
// "The system cannot find the file specified (Windows error 2)": the code is
// kept so that advice can tell the causes apart in any language of Windows.
std::string WindowsErrorText(uint32_t code);
// The marker WindowsErrorText puts at the end, for matching.
std::string WindowsErrorMark(uint32_t code);

}  // namespace tavo
