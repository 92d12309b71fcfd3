#include "shell/forms/tform1.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QGroupBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QWindow>
#include <algorithm>

#include "platform/program_folder.h"
#include "shell/parameter_file.h"
#include "window/forms/control_builder.h"
#include "window/forms/desktop_look.h"

namespace tavo {

// Setting a control runs its click handler when its state changes, exactly
// as a user's click does: the toggled signals are wired to the handlers.
class TForm1::RestoringControls : public SettingsControls {
 public:
  explicit RestoringControls(TForm1& form) : form_(form) {}
  void CheckComButton(int button) override {
    // Buttons count from 1 and the array from 0, so button 3 is element 2; a number out of range
    // throws from at(). A button that is already checked emits no toggled signal, so its handler
    // does not run.
    form_.RadioButtons.at(static_cast<size_t>(button - 1))->setChecked(true);
  }
  void SetSoundChecked(bool checked) override { form_.CheckBox1->setChecked(checked); }

 private:
  TForm1& form_;
};

TForm1::TForm1(const WriterProfile& profile, const std::string& executableDir, QWidget* parent)
    : TForm1(profile, executableDir, Services{}, parent) {}

TForm1::TForm1(const WriterProfile& profile, const std::string& executableDir, Services services,
               QWidget* parent)
    : QWidget(parent),
      profile_(profile),
      parameterPath_(ParameterFilePath(executableDir, profile)),
      opener_(executableDir),
      readFolders_{executableDir},
      frameFit_(std::make_unique<FrameFit>(*this, profile.window.rect, false)) {
  InstallFontSubstitutions();
  CreateControls();

  QtDesk::Controls controls;
  controls.statusLine = Label3;
  controls.progressBar = ProgressBar1;
  controls.soundBox = CheckBox1;
  controls.comButtons = RadioButtons;
  controls.timer = Timer1;
  controls.dialogParent = this;
  desk_ = std::make_unique<QtDesk>(controls);
  tavo::Desk& desk = services.desk != nullptr ? *services.desk : *desk_;
  PortOpener& opener = services.opener != nullptr ? *services.opener : opener_;
  session_ = std::make_unique<WriterSession>(profile_, desk, opener);
  session_->kernelPath = executableDir + profile_.kernel.kernelFileName;
  desk_->WatchPortHandle(&session_->port.handle);
  desk.SetTickHandler([this] { Timer1Timer(); });
  desk.SetStatus(profile_.window.statusLine.text);
  desk.SetProgressMax(profile_.window.progressBar.maximum);
  desk.SetProgressPosition(profile_.window.progressBar.position);
  loader_ = std::make_unique<PassThroughLoader>(*session_);
  Timer1->start();
}

TForm1::~TForm1() = default;

void TForm1::CreateControls() {
  const WindowProfile& w = profile_.window;
  setObjectName(QStringLiteral("Form1"));
  setWindowTitle(QString::fromStdString(w.caption));
  setFont(ToQFont(w.font, font()));
  QPalette palette = this->palette();
  palette.setColor(QPalette::Window, ToQColor(w.background));
  setPalette(palette);
  setAutoFillBackground(true);
  // The frame is fitted once the window system tells its size.
  move(w.rect.left, w.rect.top);
  resize(w.rect.width, w.rect.height);
  KeepInsideScreen(*this);

  Label1 = MakeLabel(this, "Label1", w.chipTitle);
  label2 = MakeLabel(this, "label2", w.notice);
  Label3 = MakeLabel(this, "Label3", w.statusLine);
  Label4 = MakeLabel(this, "Label4", w.progressScale);
  Label5 = MakeLabel(this, "Label5", w.clockLabel);

  ProgressBar1 = new QProgressBar(this);
  ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
  ProgressBar1->setTextVisible(false);
  ProgressBar1->setMinimum(w.progressBar.minimum);
  ProgressBar1->setGeometry(ToQRect(w.progressBar.rect));

  GroupBox1 = new QGroupBox(QString::fromStdString(w.portGroup.caption), this);
  GroupBox1->setObjectName(QStringLiteral("GroupBox1"));
  GroupBox1->setGeometry(ToQRect(w.portGroup.rect));
  static constexpr std::array<const char*, kComPortCount> kRadioNames = {
      "RadioButton1", "RadioButton2", "RadioButton3",
      "RadioButton4", "RadioButton5", "RadioButton6"};
  static constexpr std::array<void (TForm1::*)(), kComPortCount> kRadioHandlers = {
      &TForm1::RadioButton1Click, &TForm1::RadioButton2Click, &TForm1::RadioButton3Click,
      &TForm1::RadioButton4Click, &TForm1::RadioButton5Click, &TForm1::RadioButton6Click};
  for (size_t i = 0; i < kComPortCount; ++i) {
    const ButtonSpec& design = w.portGroup.radios[i];
    QRadioButton* radio = MakeButton<QRadioButton>(GroupBox1, kRadioNames[i], design);
    radio->setChecked(design.checked);
    radio->installEventFilter(this);
    const auto handler = kRadioHandlers[i];
    connect(radio, &QRadioButton::toggled, this, [this, handler](bool checked) {
      if (checked) (this->*handler)();
    });
    RadioButtons[i] = radio;
  }

  Button1 = MakeButton<QPushButton>(this, "Button1", w.writeButton);
  connect(Button1, &QPushButton::clicked, this, &TForm1::Button1Click);
  if (w.loadButton) {
    Button3 = MakeButton<QPushButton>(this, "Button3", *w.loadButton);
    connect(Button3, &QPushButton::clicked, this, &TForm1::Button3Click);
  }
  CheckBox1 = MakeButton<QCheckBox>(this, "CheckBox1", w.soundBox);
  CheckBox1->setChecked(w.soundBox.checked);
  connect(CheckBox1, &QCheckBox::toggled, this, &TForm1::CheckBox1Click);
  Button2 = MakeButton<QPushButton>(this, "Button2", w.viewButton);
  connect(Button2, &QPushButton::clicked, this, &TForm1::Button2Click);

  Timer1 = new QTimer(this);
  Timer1->setObjectName(QStringLiteral("Timer1"));
  Timer1->setInterval(static_cast<int>(kTickMillis));

  KeepGrownControlsClear(*this);
  // However the user sizes it, the window never clips its controls.
  setMinimumSize(ContentSize(*this));
  SetFocusOrder();
}

void TForm1::SetFocusOrder() {
  std::vector<QWidget*> order;
  for (MainControl control : profile_.window.focusOrder) {
    switch (control) {
      case MainControl::kGroupBox1:
        // The group box takes no focus itself; its buttons do.
        order.insert(order.end(), RadioButtons.begin(), RadioButtons.end());
        break;
      case MainControl::kButton1:
        order.push_back(Button1);
        break;
      case MainControl::kProgressBar1:
        // Kept in the list for its place; a progress bar takes no focus,
        // and Qt moves a widget that takes none out of a chain's run.
        if (ProgressBar1->focusPolicy() != Qt::NoFocus) order.push_back(ProgressBar1);
        break;
      case MainControl::kCheckBox1:
        order.push_back(CheckBox1);
        break;
      case MainControl::kButton2:
        order.push_back(Button2);
        break;
      case MainControl::kButton3:
        if (Button3 != nullptr) order.push_back(Button3);
        break;
    }
  }
  // Links each widget to the one before it. With GroupBox1 followed by Button1 the list holds six
  // radio buttons and Button1, which makes six links; a list of one or none makes no call.
  for (size_t i = 1; i < order.size(); ++i) setTabOrder(order[i - 1], order[i]);
}

QString TForm1::ComPortToolTip(int button) const {
  const std::string name = "COM" + std::to_string(button);
  const PortResolution where = opener_.Resolve(name);
  // Gives "COM3 = target (origin)" when the name resolves, and "COM3: error" when it does not, so
  // the hover also tells why a port can't be used.
  if (!where.ok) return QString::fromStdString(name + ": " + where.error);
  return QString::fromStdString(name + " = " + where.target + " (" + where.origin + ")");
}

void TForm1::MoveFrameTo(const QPoint& frameTopLeft) { frameFit_->MoveTo(frameTopLeft); }

void TForm1::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (shown_) return;
  // Set before FormShow, so a show event that arrives while it runs can't start it again. Hiding
  // and showing the window later does not restore the settings a second time.
  shown_ = true;
  FormShow();
  frameFit_->TryFit();
}

void TForm1::closeEvent(QCloseEvent* event) {
  // Closing the main window ends the program, whatever else is shown. A
  // write or a load that is running ends at its next wait by its own failure
  // path; the event loop then ends and the port is closed.
  session_->state.Closing = true;
  QWidget::closeEvent(event);
  QCoreApplication::quit();
}

bool TForm1::event(QEvent* event) {
  // The frame's size is known only some time after the window is shown.
  if (shown_ && (event->type() == QEvent::Move || event->type() == QEvent::Resize ||
                 event->type() == QEvent::Show)) {
    // Tried again at these events because the attempt in showEvent may come too early. Before the
    // first show, shown_ is false and the moves made by CreateControls cause no attempt.
    frameFit_->TryFit();
  }
  return QWidget::event(event);
}

bool TForm1::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::ToolTip) {
    // Read at every hover: the port map counts anew at every opening too.
    const auto found = std::find(RadioButtons.begin(), RadioButtons.end(), watched);
    if (found != RadioButtons.end()) {
      (*found)->setToolTip(ComPortToolTip(static_cast<int>(found - RadioButtons.begin()) + 1));
    }
  }
  // The event is not consumed here: it goes on to the radio button, which then shows the text just
  // set.
  return QWidget::eventFilter(watched, event);
}

void TForm1::FormShow() {
  RestoringControls controls(*this);
  RunFormShow(*session_, parameterPath_, controls);
  // Comes last because the opening only marks a fatal failure in the state; the program may end
  // once the work that opened the port has returned. The write and load handlers keep the same
  // order.
  EndIfOpeningWasFatal(*session_);
}

void TForm1::AlsoReadFrom(const std::string& dir) {
  readFolders_.push_back(dir);
  opener_.AlsoLookIn(dir);
}

void TForm1::Button1Click() {
  const std::string& kernel = profile_.kernel.kernelFileName;
  if (!kernel.empty()) session_->kernelPath = FindInFolders(readFolders_, kernel);
  const WriteOutcome outcome = WriteButtonClick(*session_);
  if (outcome.step == WriteStep::kKernelFile && outcome.kind == OutcomeKind::kFile) {
    // The program's message names the file; where it was looked for is
    // told beside it.
    Label3->setToolTip(
        QString::fromStdString(kernel + ": looked for in " + FolderList(readFolders_)));
  }
  EndIfOpeningWasFatal(*session_);
}

void TForm1::Button2Click() {
  // With no view hook set, the button does nothing.
  if (hooks_.view) hooks_.view();
}

void TForm1::Button3Click() {
  loader_->LoadProgram();
  EndIfOpeningWasFatal(*session_);
}

// Each handler adds only its button's number, counted from 1 as in CheckedComButton. Restoring the
// settings can come through here as well as a click.
void TForm1::RadioButton1Click() { ComButtonClicked(*session_, parameterPath_, 1); }
void TForm1::RadioButton2Click() { ComButtonClicked(*session_, parameterPath_, 2); }
void TForm1::RadioButton3Click() { ComButtonClicked(*session_, parameterPath_, 3); }
void TForm1::RadioButton4Click() { ComButtonClicked(*session_, parameterPath_, 4); }
void TForm1::RadioButton5Click() { ComButtonClicked(*session_, parameterPath_, 5); }
void TForm1::RadioButton6Click() { ComButtonClicked(*session_, parameterPath_, 6); }

void TForm1::CheckBox1Click() {
  // Runs after the box has changed, so isChecked() gives the new state.
  SoundBoxClicked(*session_, parameterPath_, CheckBox1->isChecked());
}

// Can run inside a pump started by a handler that is still waiting, so it works on the same state
// that handler is using.
void TForm1::Timer1Timer() { TimerStep(session_->state, hooks_.receiveStep); }

}  // namespace tavo
