#include "shell/parameter_file.h"

#include <cstdio>
#include <memory>

#include "platform/file_bytes.h"
#include "srec/text_reader.h"

namespace tavo {

namespace {

// Enough raw bytes for three characters even when each is a CR LF pair.
constexpr size_t kRawReadLength = 2 * kParameterFileLength;

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// Created or truncated; nothing when it cannot be opened for writing.
File OpenForWriting(const std::string& path) { return File(std::fopen(path.c_str(), "wb")); }

// False when a byte did not reach the file.
bool WriteDigitsAndClose(File file, const SessionState& state) {
  const std::array<uint8_t, kParameterFileLength> digits = {state.PortDigit, state.SoundDigit,
                                                            state.SpareDigit};
  const bool written = std::fwrite(digits.data(), 1, digits.size(), file.get()) == digits.size();
  return std::fclose(file.release()) == 0 && written;
}

void ShowSaveFailure(WriterSession& s) { s.desk.SetStatus(s.profile.parameterFileMessage); }

bool IsPortDigit(uint8_t digit) { return digit >= '1' && digit <= '0' + kComPortCount; }

}  // namespace

std::string ProgramFolderName(const WriterProfile& profile) {
  const std::string& file = profile.parameterFileName;
  const size_t dot = file.rfind('.');
  return dot == std::string::npos || dot == 0 ? file : file.substr(0, dot);
}

std::string ParameterFilePath(std::string_view executableDir, const WriterProfile& profile) {
  return std::string(executableDir) + profile.parameterFileName;
}

std::optional<ParameterBytes> ReadParameterBytes(const std::string& path) {
  File file(std::fopen(path.c_str(), "rb"));
  if (!file) return std::nullopt;
  if (!OpensAsFile(file.get())) return std::nullopt;
  std::array<char, kRawReadLength> raw{};
  const size_t got = std::fread(raw.data(), 1, raw.size(), file.get());
  return ParseParameterBytes(std::string_view(raw.data(), got));
}

ParameterBytes ParseParameterBytes(std::string_view raw) {
  TextReader reader(raw.substr(0, kRawReadLength));
  ParameterBytes bytes{};
  for (uint8_t& byte : bytes) byte = reader.Next();
  return bytes;
}

void RestoreParameters(WriterSession& s, const ParameterBytes& bytes, SettingsControls& controls) {
  SessionState& state = s.state;
  state.PortDigit = bytes[0];
  state.SoundDigit = bytes[1];
  state.SpareDigit = bytes[2];
  // Each of these saves again through its click handler when it changes
  // a control; any other port digit leaves the form's choice in force.
  if (IsPortDigit(state.PortDigit)) controls.CheckComButton(state.PortDigit - '0');
  controls.SetSoundChecked(state.SoundDigit == '1');
  const uint32_t startupRate = s.profile.link.startupBitRate;
  if (startupRate != 0) {
    // The remembered port may be gone: only later openings end the program.
    state.ExitOnOpenFailure = false;
    OpenSelectedPort(s.link, startupRate);
    state.ExitOnOpenFailure = true;
  }
}

void SaveParameterFile(WriterSession& s, const std::string& path) {
  File file = OpenForWriting(path);
  if (!file || !WriteDigitsAndClose(std::move(file), s.state)) ShowSaveFailure(s);
}

void ComButtonClicked(WriterSession& s, const std::string& path, int button) {
  s.state.PortDigit = static_cast<uint8_t>('0' + button);
  SaveParameterFile(s, path);
}

void SoundBoxClicked(WriterSession& s, const std::string& path, bool checked) {
  s.state.SoundDigit = checked ? '1' : '0';
  SaveParameterFile(s, path);
}

void RunFormShow(WriterSession& s, const std::string& path, SettingsControls& controls) {
  SessionState& state = s.state;
  state.WriteInProgress = true;
  state.MonitorPortReady = false;

  if (const std::optional<ParameterBytes> bytes = ReadParameterBytes(path)) {
    RestoreParameters(s, *bytes, controls);
  } else if (File file = OpenForWriting(path)) {
    // A new file holds the defaults, which are the form's initial choices,
    // so no control changes and no start-up opening follows.
    const std::string& defaults = s.profile.parameterDefaults;
    state.PortDigit = static_cast<uint8_t>(defaults.at(0));
    state.SoundDigit = static_cast<uint8_t>(defaults.at(1));
    state.SpareDigit = static_cast<uint8_t>(defaults.at(2));
    if (!WriteDigitsAndClose(std::move(file), state)) ShowSaveFailure(s);
  } else {
    ShowSaveFailure(s);
  }

  state.WriteInProgress = false;
}

}  // namespace tavo
