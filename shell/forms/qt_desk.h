// The desk of the desktop programs: Qt's event loop as the message pump, the
// main window's status line, progress bar, SOUND box and COM buttons, the
// system beep and the file-open dialog.
#pragma once

#include <QObject>
#include <QString>
#include <array>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/comm/port_handle.h"
#include "platform/desk.h"
#include "platform/tick_schedule.h"
#include "shell/writer_profile.h"

class QCheckBox;
class QFileDialog;
class QLabel;
class QProgressBar;
class QRadioButton;
class QSocketNotifier;
class QTimer;
class QWidget;

namespace tavo {

class QtDesk : public QObject, public Desk {
  Q_OBJECT

 public:
  struct Controls {
    QLabel* statusLine = nullptr;
    QProgressBar* progressBar = nullptr;
    QCheckBox* soundBox = nullptr;
    std::array<QRadioButton*, kComPortCount> comButtons{};
    QTimer* timer = nullptr;  // the 100 ms tick
    QWidget* dialogParent = nullptr;
    // Time since the desk began; the monotonic clock unless a test gives one.
    std::function<TickSchedule::Duration()> clock;
  };
  using Chooser = std::function<std::optional<std::string>(const FileFilter&, bool readOnly)>;

  explicit QtDesk(const Controls& controls);
  ~QtDesk() override;

  // The handle whose port a waiting pump may watch. A pump only touches the
  // port it was given while that is still the open one, since a handler run
  // inside the pump may have replaced it.
  void WatchPortHandle(PortHandle* handle) { handle_ = handle; }
  // Puts another choice in the dialog's place (tests).
  void SetChooser(Chooser chooser) { chooser_ = std::move(chooser); }
  // The dialog as ChooseFile shows it, starting in the last file's directory.
  std::unique_ptr<QFileDialog> MakeFileDialog(const FileFilter& filter, bool readOnlyChecked) const;

  // What one pump waits for: pending events, else the next event of any kind
  // (the tick, window input, port input when the wake asks for it).
  void PumpMessages(PumpWake wake) override;
  void SetTickHandler(std::function<void()> handler) override { tick_ = std::move(handler); }

  // The status line grows to show a message longer than its first width.
  void SetStatus(std::string_view text) override;
  std::string Status() const override { return status_; }
  // Position and maximum behave as the progress control the writers were made
  // for: the position is kept within 0 and the maximum.
  void SetProgressMax(int32_t max) override;
  void SetProgressPosition(int32_t position) override;
  int32_t ProgressPosition() const override { return position_; }
  int32_t ProgressMax() const override { return max_; }

  bool SoundChecked() const override;
  void Beep() override;
  std::optional<std::string> ChooseFile(const FileFilter& filter, bool readOnlyChecked) override;
  // On a line of its own right below the status line, over what lies there:
  // the program ends a few seconds later.
  void ShowReason(std::string_view reason) override;
  int CheckedComButton() const override;
  [[noreturn]] void EndProcess(int status) override;

 signals:
  // After each tick's handler has run. The timer may also go off early, to
  // be armed again for the rest of the period: only this counts ticks.
  void Ticked();

 private:
  void Tick();
  // Arms the one-shot timer for the schedule's next tick.
  void ArmTimer(TickSchedule::Duration now);
  // A port with nothing a notifier can watch (a Windows COM port) is asked
  // in short slices between passes of the event loop: its own wait wakes as
  // soon as input comes, and window input waits one slice at most.
  static constexpr std::chrono::milliseconds kPollSlice{5};
  void PollPort(CommPort& port, uint32_t moreThan, uint64_t ticksBefore);
  // Whether a pump can sleep on what Readiness() gave: a descriptor (through
  // a notifier of the event loop), or on Windows an event object.
  static bool Watchable(const InputReadiness& readiness);
  void ArmNotifier(const InputReadiness& readiness);
  // One pump's sleep: until the next event of the loop, or on Windows also
  // until the port's event object is set.
  void WaitForEvents(const InputReadiness& readiness);
  void DisarmNotifier();
  void ShowProgress();

  Controls controls_;
  int statusWidth_ = 0;  // the status line's width as designed
  PortHandle* handle_ = nullptr;
  Chooser chooser_;
  std::function<void()> tick_;
  TickSchedule schedule_;
  std::optional<TickSchedule::Duration> waitingSince_;  // when the current pump began
  uint64_t ticks_ = 0;
  std::unique_ptr<QSocketNotifier> notifier_;
  bool portWoke_ = false;
  std::string status_;
  int32_t max_ = 0;
  int32_t position_ = 0;
  QString lastDirectory_;
};

}  // namespace tavo
