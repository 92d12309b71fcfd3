#include "window/forms/control_builder.h"

#include <QFileDialog>
#include <QLabel>
#include <QPalette>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <algorithm>
#include <optional>

#include "platform/program_folder.h"
#include "window/forms/window_place.h"

namespace tavo {

namespace {

// The classic frame: a border on each side and the caption bar above.
constexpr int kFrameBorder = 4;
constexpr int kCaptionHeight = 19;
constexpr QRgb kOpaque = 0xFF000000u;

}  // namespace

QColor ToQColor(const Colour& colour) { return QColor::fromRgb(kOpaque | colour.rgb); }

QFont ToQFont(const FontSpec& design, const QFont& inherited) {
  if (design.face.empty()) return inherited;
  QFont font(ToQString(design.face));
  font.setPixelSize(design.pixelHeight);
  font.setBold(design.bold);
  return font;
}

void ApplyFont(QWidget& widget, const FontSpec& design) {
  if (design.face.empty()) return;
  widget.setFont(ToQFont(design, widget.font()));
  if (design.colour.windowText) return;
  QPalette palette = widget.palette();
  for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::ButtonText, QPalette::Text}) {
    palette.setColor(role, ToQColor(design.colour));
  }
  widget.setPalette(palette);
}

QLabel* MakeLabel(QWidget* parent, const std::string& name, const LabelSpec& design) {
  auto* label = new QLabel(parent);
  label->setObjectName(ToQString(name));
  label->setTextFormat(Qt::PlainText);
  label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  ApplyFont(*label, design.font);
  if (design.background) {
    QPalette palette = label->palette();
    palette.setColor(QPalette::Window, ToQColor(*design.background));
    label->setPalette(palette);
    label->setAutoFillBackground(true);
  }
  label->setText(ToQString(design.text));
  if (design.rect.width > 0 && design.rect.height > 0) {
    label->setGeometry(ToQRect(design.rect));
    FitToCaption(*label, design.rect.width);
  } else {
    label->move(design.rect.left, design.rect.top);
    label->adjustSize();
    FitToCaption(*label, 0);  // sized by its text: may run into its neighbour
  }
  return label;
}

QSize ContentSize(const QWidget& window) {
  QRect extent;
  for (const QWidget* child : window.findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
    if (!child->isWindow()) extent |= child->geometry();
  }
  return {extent.right() + 1, extent.bottom() + 1};
}

QRect ClassicClientRect(const Rect& window) {
  return {window.left, window.top, window.width - 2 * kFrameBorder,
          window.height - kCaptionHeight - 2 * kFrameBorder};
}

void FrameFit::TryFit() {
  if (moving_) return;  // an event raised by the fit's own move
  switch (state_) {
    case State::kWaitingForFrame:
      Fit();
      break;
    case State::kConfirming:
      Confirm();
      break;
    case State::kDone:
      break;
  }
}

void FrameFit::Fit() {
  const QWindow* handle = window_.windowHandle();
  if (handle == nullptr) return;
  const QMargins frame = handle->frameMargins();
  if (frame.isNull()) return;  // not known yet, or a window system without frames
  state_ = State::kConfirming;
  moving_ = true;
  const QSize content = ContentSize(window_);
  const QSize client(std::max(profile_.width - frame.left() - frame.right(), content.width()),
                     std::max(profile_.height - frame.top() - frame.bottom(), content.height()));
  if (fixedSize_) {
    window_.setFixedSize(client);
  } else {
    window_.resize(client);
  }
  window_.move(profile_.left, profile_.top);
  KeepInsideScreen(window_);
  if (other_ != nullptr && other_->isVisible()) {
    QRect controls;
    for (const QWidget* control : otherControls_) {
      controls |= QRect(control->mapToGlobal(QPoint(0, 0)), control->size());
    }
    const QScreen* screen = window_.screen();
    const std::optional<WindowPlaces> places =
        screen == nullptr ? std::nullopt
                          : PlaceClearOf(screen->availableGeometry(), window_.frameGeometry(),
                                         other_->frameGeometry(), controls);
    if (places) {
      window_.move(places->window);
      if (places->other != other_->frameGeometry().topLeft()) moveOther_(places->other);
    }
  }
  wanted_ = window_.frameGeometry().topLeft();
  moving_ = false;
  // The window manager answers within moments; later moves are the user's.
  constexpr int kConfirmMillis = 1000;
  QTimer::singleShot(kConfirmMillis, &window_, [this] { state_ = State::kDone; });
}

void FrameFit::MoveTo(const QPoint& frameTopLeft) {
  moving_ = true;
  window_.move(frameTopLeft);
  moving_ = false;
  wanted_ = window_.frameGeometry().topLeft();
}

void FrameFit::Confirm() {
  // Enough for a window manager's answers to the fit's two moves.
  constexpr int kMostCorrections = 3;
  if (window_.frameGeometry().topLeft() == wanted_ || corrections_ >= kMostCorrections) {
    state_ = State::kDone;
    return;
  }
  ++corrections_;
  moving_ = true;
  window_.move(wanted_);
  moving_ = false;
}

QString QtNameFilter(const FileFilter& filter) {
  QString patterns = ToQString(filter.patterns);
  patterns.replace(QLatin1Char(';'), QLatin1Char(' '));
  const QString description = ToQString(filter.description);
  // Qt reads the patterns from the parentheses at the end of the description.
  if (description.endsWith(QStringLiteral("(") + patterns + QStringLiteral(")"))) {
    return description;
  }
  return description + QStringLiteral(" (") + patterns + QStringLiteral(")");
}

std::unique_ptr<QFileDialog> MakeOpenDialog(QWidget* parent, const FileFilter& filter,
                                            bool readOnlyChecked, const QString& directory) {
  auto dialog = std::make_unique<QFileDialog>(parent);
  dialog->setObjectName(QStringLiteral("OpenDialog1"));
  dialog->setAcceptMode(QFileDialog::AcceptOpen);
  dialog->setFileMode(QFileDialog::ExistingFile);
  // Where file names keep their case, Qt's own dialog is the one that
  // matches the patterns whatever the case of a name, so that "prog.mot" is
  // offered as well as "PROG.MOT"; desktop dialogs may not. Where names
  // ignore case (Windows) the system's own dialog matches so too, and brings
  // the user's places, shortcuts and network folders.
  if (!kFileNamesIgnoreCase) {
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setFilter(dialog->filter() & ~QDir::CaseSensitive);
  }
  dialog->setOption(QFileDialog::ReadOnly, readOnlyChecked);
  dialog->setNameFilter(QtNameFilter(filter));
  if (!directory.isEmpty()) dialog->setDirectory(directory);
  return dialog;
}

}  // namespace tavo
