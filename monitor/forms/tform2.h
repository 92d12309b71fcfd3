// The monitor window, "SIO MONITOR & KEYBOARD": Memo1 with what the board
// sent, the on-screen keyboard, MON.CLR, the reset buttons and, where the
// deliverable has them, the function keys. Created hidden; closing it only
// hides it. Its handlers forward to the monitor operations.
#pragma once

#include <QPoint>
#include <QString>
#include <QWidget>
#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "monitor/function_keys.h"
#include "monitor/monitor.h"
#include "monitor/monitor_keys.h"
#include "monitor/monitor_text.h"
#include "shell/writer_session.h"
#include "window/forms/monitor_hooks.h"

class QCheckBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QShowEvent;

namespace tavo {

class FrameFit;

class TForm2 : public QWidget, private MonitorText::Listener {
  Q_OBJECT

 public:
  explicit TForm2(WriterSession& session, QWidget* parent = nullptr);
  ~TForm2() override;

  // What the main window calls: the receive step of its timer and VIEW.
  MonitorHooks Hooks();

  void View();         // what VIEW (Button2Click) of the main window runs
  void ReceiveStep();  // the monitor step of the 100 ms timer

  const MonitorText& Memo1Text() const { return memoText_; }
  // Where the screen has room, the window is first placed clear of `main`,
  // or at least of the controls given (its status line, write and VIEW
  // buttons); `moveMain` moves the main window when it must make room too.
  void KeepClearOf(const QWidget& main, std::vector<const QWidget*> controls,
                   std::function<void(const QPoint&)> moveMain);

 protected:
  void showEvent(QShowEvent* event) override;
  bool event(QEvent* event) override;

 private:
  void BuildKeyboard();
  void BuildResetButtons();
  void BuildFunctionKeys();

  void ShowOnLabel3(const std::string& text, const Rect& design);
  void KeyClick(size_t index);  // Button1Click to Button41Click
  void ClearClick();            // MON.CLR
  void ResetClick(size_t index);
  std::optional<std::string> ChooseFKeyFile();
  void MemoEdited(int position, int removed, int added);

  // MonitorText::Listener: Memo1 follows the text.
  void Appended(std::u16string_view text) override;
  void TrimmedFront(size_t count) override;
  void Cleared() override;
  void ScrollToEnd();

  WriterSession& session_;
  const MonitorProfile& profile_;
  MonitorText memoText_;
  bool mirroring_ = false;  // Memo1 is being changed from the text, not by the user
  std::unique_ptr<FrameFit> frameFit_;

  QPlainTextEdit* Memo1 = nullptr;
  std::array<MonitorKey, kMonitorKeyCount> keys_;
  QCheckBox* CheckBox1 = nullptr;  // "small letter"
  QLabel* Label3 = nullptr;        // the function keys' messages
  QString fkeyFolder_;             // where the function-key file dialog opens
  uint8_t PendingKey = 0;

  // What a long note on Label3 moved down, from where; the window's height
  // before a note made it grow.
  std::vector<std::pair<QWidget*, QPoint>> movedForNote_;
  std::optional<int> heightBeforeNote_;

  FKeyState fkeys_;
  std::optional<FunctionKeyPanel> fkeyPanel_;
};

}  // namespace tavo
