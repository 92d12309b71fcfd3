/*
 * Converts between UTF-8 and UTF-16 and puts Windows error codes into words. Each conversion calls
 * the system twice, first for the length and then to fill a string of that size. WindowsErrorText
 * passes the system's message through Utf8FromWide and appends WindowsErrorMark, so the two agree
 * on the marker.
 */
#include <windows.h>

#include "platform/windows_text.h"

namespace tavo {

std::wstring WideFromUtf8(std::string_view text) {
  // The system call rejects a length of 0, so empty text is answered here.
  if (text.empty()) return {};
  const int n =
      MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring out(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
  return out;
}

std::string Utf8FromWide(std::wstring_view text) {
  if (text.empty()) return {};
  const int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr,
                                    0, nullptr, nullptr);
  std::string out(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n,
                      nullptr, nullptr);
  return out;
}

std::string WindowsErrorMark(uint32_t code) {
  return "(Windows error " + std::to_string(code) + ")";
}

std::string WindowsErrorText(uint32_t code) {
  // With ALLOCATE_BUFFER the system stores the address of its own buffer here, hence the cast
  // below.
  wchar_t* text = nullptr;
  const DWORD n = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::string words = n > 0 ? Utf8FromWide(std::wstring_view(text, n)) : "";
  // Freed only after the words are copied; if no message was found the pointer is still null,
  // which LocalFree accepts.
  LocalFree(text);
  while (!words.empty() && (words.back() == '\n' || words.back() == '\r' || words.back() == ' ' ||
                            words.back() == '.')) {
    words.pop_back();
  }
  return (words.empty() ? "error" : words) + " " + WindowsErrorMark(code);
}

}  // namespace tavo
