// The main window of every writer, laid out from the deliverable's profile.
// Its handlers are a few lines each that call the shell's plain functions;
// the write itself runs inside Button1Click and pumps this window's events.
#pragma once

#include <QWidget>
#include <array>
#include <memory>
#include <string>
#include <vector>

#include "platform/comm/system_opener.h"
#include "shell/forms/qt_desk.h"
#include "shell/pass_through_load.h"
#include "shell/writer_session.h"
#include "window/forms/monitor_hooks.h"

class QCheckBox;
class QGroupBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QTimer;

namespace tavo {

class FrameFit;

class TForm1 : public QWidget {
  Q_OBJECT

 public:
  // `executableDir`, ending in "/", is where the parameter file, the write
  // kernel and comports.conf are looked for: the program's own directory.
  TForm1(const WriterProfile& profile, const std::string& executableDir, QWidget* parent = nullptr);
  // The same window on another desk and port opener than the system's, so
  // that its clicks can run on a virtual clock against a simulated board.
  struct Services {
    Desk* desk = nullptr;
    PortOpener* opener = nullptr;
  };
  TForm1(const WriterProfile& profile, const std::string& executableDir, Services services,
         QWidget* parent = nullptr);
  ~TForm1() override;

  // What the monitor window gives the timer and VIEW; empty until it is wired.
  void SetMonitorHooks(MonitorHooks hooks) { hooks_ = std::move(hooks); }
  // A second folder to read the write kernel and comports.conf from, after
  // the program's own (the Windows fallback to %APPDATA%: beside the program).
  void AlsoReadFrom(const std::string& dir);
  // Moves the window (its frame's corner) where the monitor window makes room
  // on a small screen; the fit keeps it there.
  void MoveFrameTo(const QPoint& frameTopLeft);

  const WriterProfile& Profile() const { return profile_; }
  WriterSession& Session() { return *session_; }
  QtDesk& Desk() { return *desk_; }
  const std::string& ParameterPath() const { return parameterPath_; }
  // The device a COM button stands for now, as its tooltip shows it.
  QString ComPortToolTip(int button) const;

  // Handlers.
  void FormShow();
  void Button1Click();
  void Button2Click();
  void Button3Click();
  void RadioButton1Click();
  void RadioButton2Click();
  void RadioButton3Click();
  void RadioButton4Click();
  void RadioButton5Click();
  void RadioButton6Click();
  void CheckBox1Click();
  void Timer1Timer();

  // The controls, by their names in the form.
  QLabel* Label1 = nullptr;
  QLabel* label2 = nullptr;
  QLabel* Label3 = nullptr;
  QLabel* Label4 = nullptr;
  QLabel* Label5 = nullptr;
  QProgressBar* ProgressBar1 = nullptr;
  QGroupBox* GroupBox1 = nullptr;
  std::array<QRadioButton*, kComPortCount> RadioButtons{};  // RadioButton1 to RadioButton6
  QPushButton* Button1 = nullptr;
  QPushButton* Button2 = nullptr;
  QPushButton* Button3 = nullptr;  // only where the profile has the load button
  QCheckBox* CheckBox1 = nullptr;
  QTimer* Timer1 = nullptr;

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  bool event(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  class RestoringControls;

  void CreateControls();
  void SetFocusOrder();

  const WriterProfile& profile_;
  std::string parameterPath_;
  SystemPortOpener opener_;
  std::vector<std::string> readFolders_;  // where the write kernel is looked for
  std::unique_ptr<QtDesk> desk_;
  std::unique_ptr<WriterSession> session_;
  std::unique_ptr<PassThroughLoader> loader_;
  MonitorHooks hooks_;
  bool shown_ = false;
  std::unique_ptr<FrameFit> frameFit_;
};

}  // namespace tavo
