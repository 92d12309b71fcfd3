// The parameter-file load at start-up of every deliverable on any file
// contents, fed as text: the digits read, the restored controls, the saves
// their click handlers make and the start-up opening of a port that is not
// there.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/comm/memory_port.h"
#include "platform/desk.h"
#include "platform/port_map.h"
#include "serial/link.h"
#include "shell/parameter_file.h"
#include "shell/writer_profile.h"
#include "shell/writer_session.h"

namespace {

// A desk on which every pump is one timer tick, so that waits end.
class TickingDesk : public tavo::Desk {
 public:
  void PumpMessages(tavo::PumpWake) override {
    if (tick_) tick_();
  }
  void SetTickHandler(std::function<void()> handler) override { tick_ = std::move(handler); }
  void SetStatus(std::string_view text) override { status_ = text; }
  std::string Status() const override { return status_; }
  void SetProgressMax(int32_t max) override { max_ = max; }
  void SetProgressPosition(int32_t position) override { position_ = position; }
  int32_t ProgressPosition() const override { return position_; }
  int32_t ProgressMax() const override { return max_; }
  bool SoundChecked() const override { return false; }
  void Beep() override {}
  std::optional<std::string> ChooseFile(const tavo::FileFilter&, bool) override { return {}; }
  int CheckedComButton() const override { return 1; }
  [[noreturn]] void EndProcess(int) override { std::abort(); }  // not at start-up

 private:
  std::function<void()> tick_;
  std::string status_;
  int32_t max_ = 0;
  int32_t position_ = 0;
};

class Controls : public tavo::SettingsControls {
 public:
  explicit Controls(tavo::WriterSession& session, const std::string& path)
      : session_(session), path_(path) {}
  void CheckComButton(int button) override {
    if (button < 1 || button > tavo::kComCount) std::abort();
    tavo::ComButtonClicked(session_, path_, button);
  }
  void SetSoundChecked(bool checked) override { tavo::SoundBoxClicked(session_, path_, checked); }

 private:
  tavo::WriterSession& session_;
  const std::string& path_;
};

// The saves go nowhere: what they write is the state's digits, not input.
constexpr const char* kSaveTo = "/dev/null";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const tavo::ParameterBytes bytes =
      tavo::ParseParameterBytes(std::string_view(reinterpret_cast<const char*>(data), size));
  const std::string path = kSaveTo;
  for (const tavo::WriterProfile& profile : tavo::AllProfiles()) {
    TickingDesk desk;
    tavo::MemoryPortOpener opener;  // no port: every opening fails
    tavo::WriterSession session(profile, desk, opener);
    desk.SetTickHandler([&session] { tavo::TimerStep(session.state, {}); });
    Controls controls(session, path);
    session.state.WriteInProgress = true;  // as at start-up
    tavo::RestoreParameters(session, bytes, controls);
    if (session.state.PortDigit != bytes[0]) std::abort();  // kept as read, saved as read
  }
  return 0;
}
