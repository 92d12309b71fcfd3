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

#include "monitor/forms/monitor_look.h"
#include "shell/forms/control_size.h"

namespace tavo {

using namespace monitor_look;

namespace {

// The document's own paragraph break, where the text has "\n".
constexpr char16_t kParagraphSeparator = 0x2029;

QLabel* MakeLabel(QWidget* parent, const LabelSpec& design, const char* name) {
  auto* label = new QLabel(Text(design.text), parent);
  label->setObjectName(name);
  ApplyFont(*label, design.font);
  if (design.background) {
    QPalette palette = label->palette();
    palette.setColor(QPalette::Window, QColor::fromRgb(design.background->rgb));
    label->setPalette(palette);
    label->setAutoFillBackground(true);
  }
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

QPushButton* MakeButton(QWidget* parent, const ButtonSpec& design, const std::string& name) {
  auto* button = new QPushButton(Text(design.caption), parent);
  button->setObjectName(Text(name));
  ApplyFont(*button, design.font);
  button->setGeometry(ToQRect(design.rect));
  FitToCaption(*button, design.rect.width);
  return button;
}

// The smallest size that shows every control whole.
QSize ContentSize(const QWidget& window) {
  QRect all;
  for (const QWidget* child : window.findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
    if (!child->isWindow()) all |= child->geometry();
  }
  return {all.right() + 1, all.bottom() + 1};
}

}  // namespace

TForm2::TForm2(WriterSession& session, QWidget* parent)
    : QWidget(parent, Qt::Window),
      session_(session),
      profile_(session.profile.monitor),
      memoText_(profile_.memo.initialEmptyLines) {
  setObjectName("Form2");
  setWindowTitle(Text(profile_.caption));
  // Closing the main window ends the program even while this one is open.
  setAttribute(Qt::WA_QuitOnClose, false);
  ApplyFont(*this, profile_.font);
  // Until the window system tells the frame's size, the classic frame is assumed.
  setGeometry(ClientRect(profile_.rect));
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
  mirroring_ = true;
  Memo1->setPlainText(QString::fromStdU16String(memoText_.Text()));
  mirroring_ = false;
  memoText_.SetListener(this);
  connect(Memo1->document(), &QTextDocument::contentsChange, this, &TForm2::MemoEdited);

  BuildKeyboard();

  CheckBox1 = new QCheckBox(Text(profile_.smallLetterBox.caption), this);
  CheckBox1->setObjectName("CheckBox1");
  ApplyFont(*CheckBox1, profile_.smallLetterBox.font);
  CheckBox1->setGeometry(ToQRect(profile_.smallLetterBox.rect));
  FitToCaption(*CheckBox1, profile_.smallLetterBox.rect.width);
  CheckBox1->setChecked(false);

  QPushButton* clear = MakeButton(this, profile_.clearButton, "ClearButton");
  connect(clear, &QPushButton::clicked, this, &TForm2::ClearClick);

  MakeLabel(this, profile_.noticeLabel, "NoticeLabel");
  BuildResetButtons();
  BuildFunctionKeys();
  KeepGrownControlsClear(*this);
  setFixedSize(std::max(width(), ContentSize(*this).width()),
               std::max(height(), ContentSize(*this).height()));
}

TForm2::~TForm2() { memoText_.SetListener(nullptr); }

MonitorHooks TForm2::Hooks() {
  return {[this] { ReceiveStep(); }, [this] { View(); }};
}

void TForm2::View() {
  ViewButtonClick(session_.link, profile_, [this] {
    show();
    raise();
  });
}

void TForm2::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  FitFrameToProfile();
}

bool TForm2::event(QEvent* event) {
  // The frame's size is known only some time after the window is first shown.
  if (!frameFitted_ && (event->type() == QEvent::Move || event->type() == QEvent::Resize)) {
    FitFrameToProfile();
  }
  return QWidget::event(event);
}

void TForm2::FitFrameToProfile() {
  if (frameFitted_) return;
  const QWindow* window = windowHandle();
  if (window == nullptr) return;
  const QMargins frame = window->frameMargins();
  if (frame.isNull()) return;  // not known yet, or a window system without frames
  frameFitted_ = true;
  const Rect& r = profile_.rect;
  const QSize content = ContentSize(*this);
  setFixedSize(std::max(r.width - frame.left() - frame.right(), content.width()),
               std::max(r.height - frame.top() - frame.bottom(), content.height()));
  move(r.left, r.top);
  KeepInsideScreen(*this);
}

void TForm2::ReceiveStep() { MonitorReceiveStep(session_.link, profile_, memoText_); }

void TForm2::BuildKeyboard() {
  keys_ = MonitorKeys(profile_);
  for (size_t i = 0; i < keys_.size(); ++i) {
    const MonitorKey& key = keys_[i];
    QPushButton* button =
        MakeButton(this, {key.rect, key.caption, profile_.keyFont, false}, key.name);
    button->setFocusPolicy(Qt::NoFocus);
    connect(button, &QPushButton::clicked, this, [this, i] { KeyClick(i); });
  }
}

void TForm2::BuildResetButtons() {
  for (size_t i = 0; i < profile_.resetButtons.size(); ++i) {
    const ResetButtonSpec& design = profile_.resetButtons[i];
    QPushButton* button = MakeButton(this, design.button, design.name);
    connect(button, &QPushButton::clicked, this, [this, i] { ResetClick(i); });
  }
}

void TForm2::BuildFunctionKeys() {
  if (!profile_.functionKeys) return;
  const FunctionKeyProfile& f = *profile_.functionKeys;
  MakeLabel(this, f.titleLabel, "TitleLabel");
  Label3 = MakeLabel(this, f.statusLabel, "Label3");

  fkeyPanel_.emplace(
      FunctionKeyPanel{session_.link, f, fkeys_,
                       [this, width = f.statusLabel.rect.width](const std::string& text) {
                         Label3->setText(Text(text));
                         FitToCaption(*Label3, width);
                       },
                       [this](const FileFilter&) { return ChooseFKeyFile(); }});
  for (size_t i = 0; i < f.keys.size(); ++i) {
    QPushButton* button = MakeButton(this, f.keys[i].button, f.keys[i].name);
    const auto key = static_cast<uint8_t>(i + 1);
    connect(button, &QPushButton::clicked, this,
            [this, key] { FKeyButtonClick(*fkeyPanel_, key); });
  }
  QPushButton* set = MakeButton(this, f.setButton, f.setButtonName);
  connect(set, &QPushButton::clicked, this, [this] { FKeySetButtonClick(*fkeyPanel_); });
}

void TForm2::KeyClick(size_t index) {
  MonitorKeyClick(session_.link, keys_[index], CheckBox1->isChecked(), PendingKey);
}

void TForm2::ClearClick() { memoText_.Clear(); }

void TForm2::ResetClick(size_t index) {
  ResetButtonClick(session_.link, profile_.resetButtons[index]);
}

std::optional<std::string> TForm2::ChooseFKeyFile() {
  // A fresh dialog each time, in the folder of the last file chosen.
  QFileDialog OpenDialog1(this, QString(), fkeyFolder_,
                          ToQtFilter(profile_.functionKeys->fileFilter));
  OpenDialog1.setObjectName("OpenDialog1");
  OpenDialog1.setFileMode(QFileDialog::ExistingFile);
  OpenDialog1.setAcceptMode(QFileDialog::AcceptOpen);
  if (OpenDialog1.exec() != QDialog::Accepted) return std::nullopt;
  const QStringList files = OpenDialog1.selectedFiles();
  if (files.isEmpty()) return std::nullopt;
  fkeyFolder_ = QFileInfo(files.front()).absolutePath();
  return QFile::encodeName(files.front()).toStdString();
}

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
