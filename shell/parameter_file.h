// The three-byte parameter file beside the executable: the checked COM
// button, the SOUND box and a spare digit that is carried through unchanged.
// Read once when the main window is first shown, written on every COM or
// SOUND click.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "shell/writer_session.h"

namespace tavo {

inline constexpr size_t kParameterFileLength = 3;

using ParameterBytes = std::array<uint8_t, kParameterFileLength>;

// The main window's controls as start-up restores them. Setting a control
// whose state changes runs its click handler, exactly as a user's click does,
// so that restoring saves the file again.
class SettingsControls {
 public:
  virtual ~SettingsControls() = default;
  virtual void CheckComButton(int button) = 0;  // 1 to 6
  virtual void SetSoundChecked(bool checked) = 0;
};

// `executableDir` ends in "/".
std::string ParameterFilePath(std::string_view executableDir, const WriterProfile& profile);
// The name of an installed program's own folder: that of its parameter file
// without ".par", so that programs that share a parameter file ("tavo1653.par"
// for tavo1622 and tavo1653) share their remembered settings there too.
std::string ProgramFolderName(const WriterProfile& profile);

// The first three characters of a file's raw bytes as text-mode input gives
// them, each missing one as the end-of-file character 0xFF.
ParameterBytes ParseParameterBytes(std::string_view raw);

// ParseParameterBytes of the file's start; nothing when the file cannot be
// opened for reading (a directory cannot).
std::optional<ParameterBytes> ReadParameterBytes(const std::string& path);

// Writes PortDigit, SoundDigit and SpareDigit as they are; the profile's
// message on the status line when the file cannot be written.
void SaveParameterFile(WriterSession& session, const std::string& path);

// RadioButton1Click to RadioButton6Click: remembers COM1 to COM6 and saves.
// The open port is left alone: the choice counts at the next opening.
void ComButtonClicked(WriterSession& session, const std::string& path, int button);
// CheckBox1Click.
void SoundBoxClicked(WriterSession& session, const std::string& path, bool checked);

// FormShow's restore of a file that was read: the digits, the controls they
// check, and the start-up opening where the profile has one.
void RestoreParameters(WriterSession& session, const ParameterBytes& bytes,
                       SettingsControls& controls);

// FormShow: restores the controls from the file, or creates it with the
// defaults, and after a restore makes the start-up opening where the profile
// has one. The busy flag is held throughout so that the timer's monitor step
// stays off.
void RunFormShow(WriterSession& session, const std::string& path, SettingsControls& controls);

}  // namespace tavo
