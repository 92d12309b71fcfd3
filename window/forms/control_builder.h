// The controls of both windows built from their look: fonts, colours and
// places as Qt takes them, labels and buttons grown for their captions, a
// window fitted to its profile's size, and the file-open dialog both windows
// show.
#pragma once

#include <QColor>
#include <QFont>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/desk.h"
#include "window/forms/control_size.h"
#include "window/window_look.h"

class QFileDialog;
class QLabel;
class QWidget;

namespace tavo {

// A profile text (UTF-8) as Qt shows it.
inline QString ToQString(const std::string& text) { return QString::fromStdString(text); }
inline QRect ToQRect(const Rect& r) { return {r.left, r.top, r.width, r.height}; }
QColor ToQColor(const Colour& colour);

// Fonts are sized in pixels, so the windows keep their layout whatever the
// screen's pixel density. A design without a face is the inherited font.
QFont ToQFont(const FontSpec& design, const QFont& inherited);

// Sets the widget's font and its text colour; a design without a face keeps
// the parent's font and colour, a window-text colour the desktop's own.
void ApplyFont(QWidget& widget, const FontSpec& design);

// A label at its place, grown for its caption; a place without a size makes
// a label sized by its text.
QLabel* MakeLabel(QWidget* parent, const std::string& name, const LabelSpec& design);

// A push button, check box or radio button at its place, grown for its caption.
template <typename Button>
Button* MakeButton(QWidget* parent, const std::string& name, const ButtonSpec& design) {
  auto* button = new Button(ToQString(design.caption), parent);
  button->setObjectName(ToQString(name));
  ApplyFont(*button, design.font);
  button->setGeometry(ToQRect(design.rect));
  FitToCaption(*button, design.rect.width);
  return button;
}

// The extent of a window's controls, which its client area never shrinks below.
QSize ContentSize(const QWidget& window);

// The client area of a window whose profile size includes the classic frame,
// until the window system tells the real one.
QRect ClassicClientRect(const Rect& window);

// Sizes a shown window once so that its frame has the profile's size (never
// smaller than its controls) and puts it at the profile's place inside the
// screen. The frame's size is known only some time after the window is shown,
// so the window asks again at its show, move and resize events; the fit's own
// moves raise such events too, and a window manager may answer them with
// moves of its own, so the fit counts as made before it moves anything and
// never runs inside itself. Until the window system reports the window where
// the fit put it, a stale report of an older place is answered by moving it
// there again, a few times and for a moment at most; later moves are the user's.
class FrameFit {
 public:
  FrameFit(QWidget& window, const Rect& profile, bool fixedSize)
      : window_(window), profile_(profile), fixedSize_(fixedSize) {}
  void TryFit();
  bool Fitted() const { return state_ != State::kWaitingForFrame; }
  // Another window the fit places this one clear of, where the screen has
  // room: all of it, else at least the controls given (PlaceClearOf);
  // `moveOther` moves that window when it must make room too.
  void KeepClearOf(const QWidget& other, std::vector<const QWidget*> controls,
                   std::function<void(const QPoint&)> moveOther) {
    other_ = &other;
    otherControls_ = std::move(controls);
    moveOther_ = std::move(moveOther);
  }
  // A move the program makes: the fit keeps the window there from now on.
  void MoveTo(const QPoint& frameTopLeft);

 private:
  enum class State { kWaitingForFrame, kConfirming, kDone };
  void Fit();
  void Confirm();

  QWidget& window_;
  Rect profile_;
  bool fixedSize_;
  State state_ = State::kWaitingForFrame;
  bool moving_ = false;
  QPoint wanted_;
  int corrections_ = 0;
  const QWidget* other_ = nullptr;
  std::vector<const QWidget*> otherControls_;
  std::function<void(const QPoint&)> moveOther_;
};

// "description|*.MOT;*.S" as Qt writes a name filter: "description (*.MOT *.S)".
QString QtNameFilter(const FileFilter& filter);

// The file-open dialog of both windows, matching the patterns whatever the
// case of a name ("prog.mot" as well as "PROG.MOT"): Qt's own where file
// names keep their case, the system's where they do not (Windows); starting
// in `directory` when one is given.
std::unique_ptr<QFileDialog> MakeOpenDialog(QWidget* parent, const FileFilter& filter,
                                            bool readOnlyChecked, const QString& directory);

}  // namespace tavo
