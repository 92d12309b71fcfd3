#include "monitor/forms/tform2.h"

#include <QCheckBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTextCursor>
#include <QTextDocument>
#include <QWindow>
#include <algorithm>

#include "window/forms/control_builder.h"

namespace tavo {

namespace {

// The document's own paragraph break, where the text has "\n".
constexpr char16_t kParagraphSeparator = 0x2029;

}  // namespace

TForm2::TForm2(WriterSession& session, QWidget* parent)
    : QWidget(parent, Qt::Window),
      session_(session),
      profile_(session.profile.monitor),
      memoText_(profile_.memo.initialEmptyLines),
      frameFit_(std::make_unique<FrameFit>(*this, profile_.rect, true)) {
  setObjectName("Form2");
  setWindowTitle(ToQString(profile_.caption));
  // Closing the main window ends the program even while this one is open.
  setAttribute(Qt::WA_QuitOnClose, false);
  ApplyFont(*this, profile_.font);
  // Until the window system tells the frame's size, the classic frame is assumed.
  setGeometry(ClassicClientRect(profile_.rect));
  KeepInsideScreen(*this);

  Memo1 = new QPlainTextEdit(this);
  Memo1->setObjectName("Memo1");
  ApplyFont(*Memo1, profile_.memo.font);
  Memo1->setGeometry(ToQRect(profile_.memo.rect));
  Memo1->setReadOnly(profile_.memo.readOnly);
  Memo1->setVerticalScrollBarPolicy(profile_.memo.verticalScrollBar ? Qt::ScrollBarAlwaysOn
                                                                    : Qt::ScrollBarAsNeeded);
  Memo1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  Memo1->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  // Received text is not the user's to undo, and an undo stack would keep it all.
  Memo1->setUndoRedoEnabled(false);
  // Memo1 is filled before the listener and the contentsChange slot are attached, so both copies
  // start equal and neither reports the initial lines to the other.
  mirroring_ = true;
  Memo1->setPlainText(QString::fromStdU16String(memoText_.Text()));
  mirroring_ = false;
  memoText_.SetListener(this);
  connect(Memo1->document(), &QTextDocument::contentsChange, this, &TForm2::MemoEdited);

  BuildKeyboard();

  CheckBox1 = MakeButton<QCheckBox>(this, "CheckBox1", profile_.smallLetterBox);
  CheckBox1->setChecked(false);

  auto* clear = MakeButton<QPushButton>(this, "ClearButton", profile_.clearButton);
  connect(clear, &QPushButton::clicked, this, &TForm2::ClearClick);

  MakeLabel(this, "NoticeLabel", profile_.noticeLabel);
  BuildResetButtons();
  BuildFunctionKeys();
  // This has to follow the building of all controls, since it and ContentSize work on the children
  // present. The window is then fixed at the larger of its own and its content's size: 400 wide
  // with content reaching 430 becomes 430.
  KeepGrownControlsClear(*this);
  setFixedSize(std::max(width(), ContentSize(*this).width()),
               std::max(height(), ContentSize(*this).height()));
}

// Detaches first, so that memoText_ cannot call back into a window that is being taken apart.
TForm2::~TForm2() { memoText_.SetListener(nullptr); }

// Both hooks capture this window, so they must not be called after it is destroyed.
MonitorHooks TForm2::Hooks() {
  return {[this] { ReceiveStep(); }, [this] { View(); }};
}

void TForm2::View() {
  ViewButtonClick(session_.link, profile_, [this] {
    show();
    raise();
  });
  EndIfOpeningWasFatal(session_);
}

void TForm2::KeepClearOf(const QWidget& main, std::vector<const QWidget*> controls,
                         std::function<void(const QPoint&)> moveMain) {
  frameFit_->KeepClearOf(main, std::move(controls), std::move(moveMain));
}

void TForm2::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  frameFit_->TryFit();
}

bool TForm2::event(QEvent* event) {
  // The frame's size is known only some time after the window is first shown.
  if (event->type() == QEvent::Move || event->type() == QEvent::Resize) frameFit_->TryFit();
  return QWidget::event(event);
}

void TForm2::ReceiveStep() { MonitorReceiveStep(session_.link, profile_, memoText_); }

void TForm2::BuildKeyboard() {
  keys_ = MonitorKeys(profile_);
  for (size_t i = 0; i < keys_.size(); ++i) {
    const MonitorKey& key = keys_[i];
    auto* button =
        MakeButton<QPushButton>(this, key.name, {key.rect, key.caption, profile_.keyFont, false});
    // Without focus on click, a key leaves the keyboard focus where it was, for example in Memo1.
    button->setFocusPolicy(Qt::NoFocus);
    // The click carries an index into keys_, not a copy of the key, so keys_ must keep its order
    // and size while the buttons exist.
    connect(button, &QPushButton::clicked, this, [this, i] { KeyClick(i); });
  }
}

void TForm2::BuildResetButtons() {
  for (size_t i = 0; i < profile_.resetButtons.size(); ++i) {
    const ResetButtonSpec& design = profile_.resetButtons[i];
    auto* button = MakeButton<QPushButton>(this, design.name, design.button);
    connect(button, &QPushButton::clicked, this, [this, i] { ResetClick(i); });
  }
}

void TForm2::BuildFunctionKeys() {
  if (!profile_.functionKeys) return;
  const FunctionKeyProfile& f = *profile_.functionKeys;
  MakeLabel(this, "TitleLabel", f.titleLabel);
  Label3 = MakeLabel(this, "Label3", f.statusLabel);

  fkeyPanel_.emplace(FunctionKeyPanel{
      session_.link, f, fkeys_,
      [this, design = f.statusLabel.rect](const std::string& text) { ShowOnLabel3(text, design); },
      [this](const FileFilter&) { return ChooseFKeyFile(); }});
  for (size_t i = 0; i < f.keys.size(); ++i) {
    auto* button = MakeButton<QPushButton>(this, f.keys[i].name, f.keys[i].button);
    const auto key = static_cast<uint8_t>(i + 1);
    connect(button, &QPushButton::clicked, this,
            [this, key] { FKeyButtonClick(*fkeyPanel_, key); });
  }
  auto* set = MakeButton<QPushButton>(this, f.setButtonName, f.setButton);
  connect(set, &QPushButton::clicked, this, [this] { FKeySetButtonClick(*fkeyPanel_); });
}

void TForm2::ShowOnLabel3(const std::string& text, const Rect& design) {
  // A long note wraps beside "F. SET"; a control it would then cover (the
  // maker's line) moves down below it and the window grows to hold it, so
  // that both stay readable. The whole note is the tooltip as well.
  for (const auto& [control, place] : movedForNote_) control->move(place);
  movedForNote_.clear();
  Label3->setWordWrap(false);
  Label3->setText(ToQString(text));
  Label3->setGeometry(ToQRect(design));
  FitToCaption(*Label3, design.width);
  const bool grown = Label3->width() > design.width;
  KeepGrownControlsClear(*this);
  const int room = width() - Label3->x();
  if (Label3->width() > room) {
    Label3->setWordWrap(true);
    Label3->resize(room, Label3->heightForWidth(room));
  }
  const QRect note = Label3->geometry();
  for (QWidget* child : findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
    if (child == Label3 || child->isWindow() || !child->geometry().intersects(note)) continue;
    movedForNote_.emplace_back(child, child->pos());
    child->move(child->x(), note.bottom() + 1);
  }
  if (!heightBeforeNote_) heightBeforeNote_ = height();
  const int needed = std::max(*heightBeforeNote_, ContentSize(*this).height());
  if (needed != height()) {
    setFixedSize(width(), needed);
    KeepInsideScreen(*this);
  }
  Label3->setToolTip(grown ? ToQString(text) : QString());
  Label3->raise();
}

void TForm2::KeyClick(size_t index) {
  MonitorKeyClick(session_.link, keys_[index], CheckBox1->isChecked(), PendingKey);
}

void TForm2::ClearClick() { memoText_.Clear(); }

void TForm2::ResetClick(size_t index) {
  ResetButtonClick(session_.link, profile_.resetButtons[index]);
}

// Gives nullopt when the dialog is cancelled or returns no file, and the remembered folder then
// stays as it was. The path comes back in the encoding the system uses for file names.
std::optional<std::string> TForm2::ChooseFKeyFile() {
  // A fresh dialog each time, in the folder of the last file chosen, as the
  // program-file dialog is.
  const std::unique_ptr<QFileDialog> OpenDialog1 =
      MakeOpenDialog(this, ParseFileFilter(profile_.functionKeys->fileFilter), false, fkeyFolder_);
  if (OpenDialog1->exec() != QDialog::Accepted) return std::nullopt;
  const QStringList files = OpenDialog1->selectedFiles();
  if (files.isEmpty()) return std::nullopt;
  fkeyFolder_ = QFileInfo(files.front()).absolutePath();
  return QFile::encodeName(files.front()).toStdString();
}

// Turns the document's change report into the same edit on memoText_. Typing "ab" over three
// characters selected at 5 arrives as position 5, removed 3, added 2; the cursor picks up the new
// text from 5 to 7. Both sides count UTF-16 units, and the separator is replaced one for one, so
// positions agree.
void TForm2::MemoEdited(int position, int removed, int added) {
  if (mirroring_) return;
  QTextCursor cursor(Memo1->document());
  cursor.setPosition(position);
  cursor.setPosition(position + added, QTextCursor::KeepAnchor);
  QString typed = cursor.selectedText();
  typed.replace(QChar(kParagraphSeparator), QChar('\n'));
  memoText_.Edited(static_cast<size_t>(position), static_cast<size_t>(removed),
                   typed.toStdU16String());
  // The document reports some edits wider than they were; the text then
  // takes Memo1's whole text so that later trims still match it.
  const QString whole = Memo1->toPlainText();
  if (static_cast<size_t>(whole.size()) != memoText_.Text().size()) {
    memoText_.Edited(0, memoText_.Text().size(), whole.toStdU16String());
  }
}

void TForm2::Appended(std::u16string_view text) {
  // The insertion raises contentsChange at once; without the flag MemoEdited would add the same
  // text to memoText_ a second time. Editing through a cursor of its own also works when Memo1 is
  // read-only and does not overwrite the user's selection.
  mirroring_ = true;
  QTextCursor cursor(Memo1->document());
  cursor.movePosition(QTextCursor::End);
  cursor.insertText(QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size())));
  mirroring_ = false;
  ScrollToEnd();
}

void TForm2::TrimmedFront(size_t count) {
  mirroring_ = true;
  QTextCursor cursor(Memo1->document());
  // A new cursor starts at 0, so keeping the anchor selects the first count characters: 3 on
  // "abcdef" leaves "def".
  cursor.setPosition(static_cast<int>(count), QTextCursor::KeepAnchor);
  cursor.removeSelectedText();
  mirroring_ = false;
  ScrollToEnd();
}

void TForm2::Cleared() {
  mirroring_ = true;
  Memo1->clear();
  mirroring_ = false;
}

void TForm2::ScrollToEnd() {
  QScrollBar* bar = Memo1->verticalScrollBar();
  bar->setValue(bar->maximum());
}

}  // namespace tavo
