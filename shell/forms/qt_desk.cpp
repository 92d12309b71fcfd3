#include "shell/forms/qt_desk.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QCheckBox>
#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontMetrics>
#include <QLabel>
#include <QProgressBar>
#include <QRadioButton>
#include <QSocketNotifier>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "window/forms/control_builder.h"

#ifdef Q_OS_WIN
#include <windows.h>
#endif

namespace tavo {

namespace {

std::function<TickSchedule::Duration()> SteadyClockSinceNow() {
  const auto epoch = std::chrono::steady_clock::now();
  return [epoch] {
    return std::chrono::duration_cast<TickSchedule::Duration>(std::chrono::steady_clock::now() -
                                                              epoch);
  };
}

}  // namespace

// The tick's period is the timer's interval as the window set it.
QtDesk::QtDesk(const Controls& controls)
    : controls_(controls),
      schedule_((controls.clock ? controls.clock() : TickSchedule::Duration(0)) +
                    std::chrono::milliseconds(controls.timer->interval()),
                std::chrono::milliseconds(controls.timer->interval())) {
  if (!controls_.clock) controls_.clock = SteadyClockSinceNow();
  statusWidth_ = controls_.statusLine->width();
  controls_.timer->setTimerType(Qt::PreciseTimer);
  // Each tick arms the next from the schedule.
  controls_.timer->setSingleShot(true);
  connect(controls_.timer, &QTimer::timeout, this, &QtDesk::Tick);
}

QtDesk::~QtDesk() = default;

void QtDesk::Tick() {
  // Qt delivers the ticks missed while a call blocked as one but keeps its
  // own phase, and a repeating timer's late ticks stay late: the schedule
  // decides when the next falls instead.
  const TickSchedule::Duration now = controls_.clock();
  const bool due = schedule_.Take(now, waitingSince_.value_or(now));
  ArmTimer(now);
  if (!due) return;
  ++ticks_;
  if (tick_) tick_();
  emit Ticked();
}

void QtDesk::ArmTimer(TickSchedule::Duration now) {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(schedule_.Next() - now);
  controls_.timer->start(std::max<int>(0, static_cast<int>(left.count())));
}

bool QtDesk::Watchable(const InputReadiness& readiness) {
#ifdef Q_OS_WIN
  if (readiness.kind == InputReadiness::Kind::kEventHandle) return true;
#endif
  return readiness.kind == InputReadiness::Kind::kDescriptor;
}

void QtDesk::ArmNotifier(const InputReadiness& readiness) {
  // An event object is waited on by WaitForEvents itself.
  if (readiness.kind != InputReadiness::Kind::kDescriptor) return;
  const int descriptor = static_cast<int>(readiness.handle);
  if (!notifier_ || notifier_->socket() != descriptor) {
    notifier_ = std::make_unique<QSocketNotifier>(descriptor, QSocketNotifier::Read);
    notifier_->setEnabled(false);
    connect(notifier_.get(), &QSocketNotifier::activated, this, [this] {
      portWoke_ = true;
      // One wake a pump: left enabled while bytes sit unread, a
      // level-triggered notifier would fire on every pass of the loop.
      notifier_->setEnabled(false);
    });
  }
  notifier_->setEnabled(true);
}

void QtDesk::DisarmNotifier() {
  if (notifier_) notifier_->setEnabled(false);
}

void QtDesk::WaitForEvents(const InputReadiness& readiness) {
#ifdef Q_OS_WIN
  if (readiness.kind == InputReadiness::Kind::kEventHandle) {
    // The port's event beside the thread's message queue in one wait of the
    // system, the wait Qt's own loop makes: no helper thread stands between
    // the event and this one.
    QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance();
    if (dispatcher->processEvents(QEventLoop::AllEvents)) return;
    auto* event = reinterpret_cast<HANDLE>(readiness.handle);
    portWoke_ = MsgWaitForMultipleObjectsEx(1, &event, INFINITE, QS_ALLINPUT,
                                            MWMO_INPUTAVAILABLE) == WAIT_OBJECT_0;
    dispatcher->processEvents(QEventLoop::AllEvents);
    return;
  }
#endif
  static_cast<void>(readiness);
  QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

void QtDesk::PumpMessages(PumpWake wake) {
  // A tick due before this pump began fell due while a call kept the thread
  // busy. After an inner pump the outer one counts as busy too: the handler
  // that ran the inner one may block before it returns.
  struct Waiting {
    QtDesk& desk;
    ~Waiting() { desk.waitingSince_.reset(); }
  } waiting{*this};
  waitingSince_ = controls_.clock();
  // A pump run by a handler inside another pump: the outer one has woken.
  DisarmNotifier();
  if (wake.kind == PumpWake::Kind::kNone) {
    QCoreApplication::processEvents();
    return;
  }
  CommPort* port = nullptr;
  if (wake.kind == PumpWake::Kind::kPortBytes && handle_ != nullptr &&
      handle_->Port() == wake.port) {
    port = wake.port;
  }
  const InputReadiness readiness = port != nullptr ? port->Readiness() : InputReadiness{};
  const uint64_t ticksBefore = ticks_;
  if (port != nullptr && !Watchable(readiness)) {
    PollPort(*port, wake.moreThan, ticksBefore);
    return;
  }
  portWoke_ = false;
  if (port != nullptr) ArmNotifier(readiness);
  WaitForEvents(readiness);
  DisarmNotifier();
  if (!portWoke_ || handle_ == nullptr || handle_->Port() != port) return;
  // A device that has gone stays readable for good while its calls fail:
  // rather than wake at once on every pump, wait for the tick.
  uint32_t queued = 0;
  if (!port->QueuedCount(queued)) {
    while (ticks_ == ticksBefore) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  }
}

void QtDesk::PollPort(CommPort& port, uint32_t moreThan, uint64_t ticksBefore) {
  while (ticks_ == ticksBefore) {
    QCoreApplication::processEvents();
    // A handler run meanwhile may have closed or replaced the port.
    if (ticks_ != ticksBefore || handle_ == nullptr || handle_->Port() != &port) return;
    const auto asked = std::chrono::steady_clock::now();
    if (port.WaitForData(moreThan, kPollSlice)) return;
    // A port that answers at once without waiting (one that has gone, or
    // one in memory) would make this loop spin: wait for the next event.
    if (std::chrono::steady_clock::now() - asked < kPollSlice / 2) {
      QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
  }
}

void QtDesk::SetStatus(std::string_view text) {
  status_ = std::string(text);
  QLabel& line = *controls_.statusLine;
  const QString whole = QString::fromStdString(status_);
  line.setText(whole);
  FitToCaption(line, statusWidth_);
  // A message wider than the window (a long file name in it) keeps both its
  // ends on the line and shows whole as the tooltip.
  const QWidget* window = line.parentWidget();
  const int room = window != nullptr ? window->width() - line.x() : line.width();
  if (line.width() > room && room > 0) {
    line.setText(line.fontMetrics().elidedText(whole, Qt::ElideMiddle, room));
    line.resize(room, line.height());
    line.setToolTip(whole);
  } else {
    line.setToolTip(QString());
  }
}

void QtDesk::ShowReason(std::string_view reason) {
  QLabel& line = *controls_.statusLine;
  QWidget* window = line.parentWidget();
  if (window == nullptr) return;
  auto* shown = window->findChild<QLabel*>(QStringLiteral("ReasonLabel"));
  if (shown == nullptr) {
    shown = new QLabel(window);
    shown->setObjectName(QStringLiteral("ReasonLabel"));
    shown->setTextFormat(Qt::PlainText);
    shown->setFont(line.font());
    shown->setPalette(line.palette());
    shown->setAutoFillBackground(true);
    shown->setWordWrap(true);
  }
  const int width = std::max(1, window->width() - line.x());
  shown->setText(QString::fromUtf8(reason.data(), static_cast<qsizetype>(reason.size())));
  shown->setGeometry(line.x(), line.y() + line.height(), width, shown->heightForWidth(width));
  shown->show();
  shown->raise();
}

void QtDesk::SetProgressMax(int32_t max) {
  max_ = max;
  position_ = std::clamp(position_, 0, std::max(max_, 0));
  ShowProgress();
}

void QtDesk::SetProgressPosition(int32_t position) {
  position_ = std::clamp(position, 0, std::max(max_, 0));
  ShowProgress();
}

void QtDesk::ShowProgress() {
  // An empty range draws an empty bar here, not Qt's busy indicator.
  controls_.progressBar->setRange(0, std::max(max_, 1));
  controls_.progressBar->setValue(position_);
}

bool QtDesk::SoundChecked() const { return controls_.soundBox->isChecked(); }

void QtDesk::Beep() { QApplication::beep(); }

std::unique_ptr<QFileDialog> QtDesk::MakeFileDialog(const FileFilter& filter,
                                                    bool readOnlyChecked) const {
  return MakeOpenDialog(controls_.dialogParent, filter, readOnlyChecked, lastDirectory_);
}

std::optional<std::string> QtDesk::ChooseFile(const FileFilter& filter, bool readOnlyChecked) {
  DisarmNotifier();
  if (chooser_) return chooser_(filter, readOnlyChecked);
  const std::unique_ptr<QFileDialog> dialog = MakeFileDialog(filter, readOnlyChecked);
  if (dialog->exec() != QDialog::Accepted) return std::nullopt;
  const QStringList files = dialog->selectedFiles();
  if (files.isEmpty()) return std::nullopt;
  lastDirectory_ = QFileInfo(files.first()).absolutePath();
  return QFile::encodeName(files.first()).toStdString();
}

int QtDesk::CheckedComButton() const {
  for (size_t i = 0; i < controls_.comButtons.size(); ++i) {
    if (controls_.comButtons[i]->isChecked()) return static_cast<int>(i) + 1;
  }
  return 0;
}

void QtDesk::EndProcess(int status) {
  // No destructors: the windows and the event loop are still on the stack.
  std::fflush(nullptr);
  std::_Exit(status);
}

}  // namespace tavo
