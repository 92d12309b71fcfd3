// The monitor window of every deliverable at work on an in-memory line: VIEW,
// the keys, the receive step, MON.CLR, the reset buttons and the function keys.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QFileDialog>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <fstream>

#include "platform/program_folder.h"
#include "tests/forms/monitor_window_rig.h"
#include "tests/support/pinned_table.h"

namespace tavo::testing {
namespace {

using Bytes = std::vector<uint8_t>;
using Trace = std::vector<std::string>;

// Runs once for each deliverable name. The members are built in the order they stand: the rig's
// session needs the profile, and the memo can only be looked up once the rig has made the form.
class MonitorWindow : public ::testing::TestWithParam<std::string> {
 protected:
  const WriterProfile& profile = *FindProfile(GetParam());
  MonitorWindowRig rig{profile};
  QPlainTextEdit* memo = rig.Find<QPlainTextEdit>("Memo1");
};

TEST_P(MonitorWindow, ViewOpensThePortAsTheDeliverableDoes) {
  // With a write under way VIEW must change nothing: the port stays unopened, no beep sounds and
  // the window stays hidden.
  rig.session.state.WriteInProgress = true;
  rig.hooks.view();
  EXPECT_TRUE(rig.com1.Events().empty());
  EXPECT_EQ(rig.desk.Beeps(), 0);
  EXPECT_TRUE(rig.form->isHidden());

  rig.session.state.WriteInProgress = false;
  rig.desk.SetSound(false);
  rig.hooks.view();
  rig.hooks.view();
  EXPECT_TRUE(rig.form->isVisible());
  EXPECT_EQ(rig.desk.Beeps(), 0);
  EXPECT_EQ(rig.com1.HostSettings().BaudRate, 38400u);
  const Trace once{"open"};
  const Trace every{"open", "close", "open"};
  // Two accepted presses of VIEW leave "open" where the second finds the port already open and
  // keeps it, or "open", "close", "open" where the pinned row says that each press reopens it.
  const bool reopens = PinnedRow(kShellRows, GetParam(), "shell").viewReopensEveryTime;
  EXPECT_EQ(LineTrace(rig.com1), reopens ? every : once);
}

TEST_P(MonitorWindow, KeysSendTheirBytesAndSmallLetterChangesOnlyLetters) {
  rig.hooks.view();
  rig.desk.SetSound(false);
  for (const char* key : {"Button1", "Button26", "Button27", "Button40", "Button41"})
    rig.Click(key);
  // Small letters turn 'A' (0x41) into 'a' (0x61). The digit, the sign and the carriage return
  // must come out the same in both rounds.
  rig.Find<QCheckBox>("CheckBox1")->setChecked(true);
  for (const char* key : {"Button1", "Button26", "Button27", "Button40", "Button41"})
    rig.Click(key);
  EXPECT_EQ(
      rig.Writes(),
      (std::vector<Bytes>{{'A'}, {'Z'}, {'0'}, {'+'}, {0x0D}, {'a'}, {'z'}, {'0'}, {'+'}, {0x0D}}));
  EXPECT_EQ(rig.desk.Beeps(), 1);  // VIEW's, with SOUND still ticked

  rig.desk.SetSound(true);
  rig.Click("Button2");
  EXPECT_EQ(rig.desk.Beeps(), 2);
  rig.session.state.WriteInProgress = true;
  rig.Click("Button3");
  // Ten writes from the two rounds and one from Button2 make 11; Button3, pressed during a write,
  // adds neither a write nor a beep.
  EXPECT_EQ(rig.Writes().size(), 11u);
  EXPECT_EQ(rig.desk.Beeps(), 2);
}

TEST_P(MonitorWindow, ShowsWhatArrivesTickByTick) {
  rig.hooks.view();
  rig.desk.At(rig.clock.Now() + 20ms, [this] { rig.com1.BoardSend({'A', 'B'}); });
  rig.desk.At(rig.clock.Now() + 120ms, [this] { rig.com1.BoardSend({'\r', '\n'}); });
  rig.desk.At(rig.clock.Now() + 220ms, [this] { rig.com1.BoardSend({'C', 'D'}); });
  rig.desk.At(rig.clock.Now() + 320ms, [this] { rig.com1.BoardSend({'E', 0x00, 'F'}); });
  // The four sends fall into different ticks of 100 ms. After the line break that stands before
  // any input, the line-per-tick display adds "AB\n", "\r\n" shown as one break plus the tick's
  // own, "CD\n" and "EF\n". Running text adds only what came: "AB", a break, "CD", "EF".
  rig.RunTicks(5);
  // tavo1622 runs the text on; the others start a line at every tick.
  const bool running = profile.monitor.receiveDisplay == ReceiveDisplay::kRunningText;
  // A zero byte is left out; what follows it still shows.
  EXPECT_EQ(memo->toPlainText(), running ? "\nAB\nCDEF" : "\nAB\n\n\nCD\nEF\n");
  // The form keeps its own copy of Memo1's text, which has to match the widget character for
  // character.
  EXPECT_EQ(memo->toPlainText().toStdU16String(), rig.form->Memo1Text().Text());
}

TEST_P(MonitorWindow, ABurstFasterThanATickShowsEveryLetterInOrder) {
  rig.hooks.view();
  // 1000 letters in one go: at 38400 bit/s some 384 arrive each tick.
  std::vector<uint8_t> burst;
  for (int i = 0; i < 1000; ++i) burst.push_back(static_cast<uint8_t>('A' + i % 26));
  rig.desk.At(rig.clock.Now() + 20ms, [this, burst] { rig.com1.BoardSend(burst); });
  // At 384 letters a tick the 1000 letters need about 260 ms, so they spread over several ticks
  // and five ticks leave room for the last of them.
  rig.RunTicks(5);
  QString letters = memo->toPlainText();
  // Where the line breaks fall depends on the tick and on the deliverable's display, so only the
  // letters and their order are compared.
  letters.remove('\n');
  EXPECT_EQ(letters.toStdString(), std::string(burst.begin(), burst.end()));
}

TEST_P(MonitorWindow, MonClrEmptiesMemo1EvenDuringAWrite) {
  rig.hooks.view();
  rig.com1.BoardSend({'A', 'B'});
  rig.hooks.receiveStep();
  // MON.CLR is not refused during a write as the keys are, and it must leave the write's flag as
  // it found it.
  rig.session.state.WriteInProgress = true;
  rig.Click("ClearButton");
  EXPECT_EQ(memo->toPlainText(), "");
  EXPECT_TRUE(rig.session.state.WriteInProgress);
  rig.session.state.WriteInProgress = false;
  rig.com1.BoardSend({'C'});
  // Clearing also removes the line break that stood before the first input, so the text now begins
  // with the "C" itself.
  rig.hooks.receiveStep();
  EXPECT_EQ(memo->toPlainText(),
            profile.monitor.receiveDisplay == ReceiveDisplay::kRunningText ? "C" : "C\n");
}

TEST_P(MonitorWindow, Memo1KeepsTheNewestTextWithinItsCapacity) {
  rig.hooks.view();
  // Typed text, where Memo1 takes it, stays in step with the trims.
  if (!memo->isReadOnly()) {
    memo->setFocus();
    // Typing at the very start makes "typed" the oldest text, so it has to be the first to go when
    // Memo1 is trimmed.
    memo->moveCursor(QTextCursor::Start);
    QTest::keyClicks(memo, "typed");
  }
  std::string line(40, 'x');
  // Each step adds at least 41 characters, so capacity / 40 steps already come to about the
  // capacity, and the 500 more push it well past, whatever the constant is.
  const int ticks = static_cast<int>(kMemo1Capacity / line.size()) + 500;
  for (int i = 0; i < ticks; ++i) {
    // The step's number in front makes the lines differ, so the check below can tell the newest
    // line from the older ones.
    const std::string tick = std::to_string(i) + line;
    rig.com1.BoardSend(std::vector<uint8_t>(tick.begin(), tick.end()));
    rig.hooks.receiveStep();
  }
  const QString shown = memo->toPlainText();
  EXPECT_LE(static_cast<size_t>(shown.size()), kMemo1Capacity);
  // If the form's copy had missed the typed letters, the trims would cut the two texts at
  // different places and they would part here.
  EXPECT_EQ(shown.toStdU16String(), rig.form->Memo1Text().Text());
  EXPECT_TRUE(shown.contains(QString::number(ticks - 1) + QString::fromStdString(line)));
  EXPECT_FALSE(shown.contains("typed"));
  EXPECT_EQ(memo->verticalScrollBar()->value(), memo->verticalScrollBar()->maximum());
}

INSTANTIATE_TEST_SUITE_P(Deliverables, MonitorWindow, ::testing::ValuesIn(DeliverableNames()),
                         [](const auto& info) { return info.param; });

// What pressing a reset button does, from the reset controls' table.
struct ResetCase {
  std::string deliverable;
  std::string button;
  // A refused press has no effect at all: no line moves, no beep sounds and the write's flag stays
  // up.
  bool refusedDuringWrite;
  bool beepsWithoutSound;
  // Holds repeated settings as well as changes: "RTS+" can appear twice with no "RTS-" between.
  Trace trace;
  Micros dtrLow;  // from the press at a tick phase of 50 ms
  // Compared only in rows whose press is not refused; in the others the test has put the flag down
  // itself before the press that counts.
  bool clearsWriteInProgress;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// ResetCase; a failure then names the deliverable and button.
void PrintTo(const ResetCase& c, std::ostream* os) { *os << c.deliverable << " " << c.button; }

class ResetButton : public ::testing::TestWithParam<ResetCase> {};

const Trace kRtsSetPulse{"RTS+", "DTR-", "DTR+"};

TEST_P(ResetButton, RefusesBeepsAndDrivesTheLines) {
  const ResetCase& c = GetParam();
  MonitorWindowRig rig(*FindProfile(c.deliverable));
  rig.hooks.view();
  rig.desk.SetSound(false);
  const int beepsBefore = rig.desk.Beeps();

  // Pressed during a write.
  rig.session.state.WriteInProgress = true;
  // Drops the port opening that VIEW caused, so the trace compared below holds nothing but the
  // button's own work.
  rig.com1.ClearEvents();
  rig.Click(c.button);
  // A refused press is repeated with the flag down. Either way exactly one press has taken effect
  // when the trace, the beep and the pulse are checked.
  if (c.refusedDuringWrite) {
    EXPECT_TRUE(rig.com1.Events().empty());
    EXPECT_EQ(rig.desk.Beeps(), beepsBefore);
    EXPECT_TRUE(rig.session.state.WriteInProgress);
    rig.session.state.WriteInProgress = false;
    rig.com1.ClearEvents();
    rig.Click(c.button);
  }
  EXPECT_EQ(LineTrace(rig.com1), c.trace);
  EXPECT_EQ(rig.desk.Beeps() - beepsBefore, c.beepsWithoutSound ? 1 : 0);
  if (c.refusedDuringWrite) {
    EXPECT_FALSE(rig.session.state.WriteInProgress);
  } else {
    EXPECT_EQ(rig.session.state.WriteInProgress, !c.clearsWriteInProgress);
  }
  // The width of the DTR pulse, from the falling edge to the rising one after it. The traces in
  // the table hold one of each, so nothing is overwritten.
  Micros low{0};
  Micros lowFrom{0};
  for (const LineEvent& e : rig.com1.Events()) {
    if (e.kind != LineEvent::Kind::kDtr) continue;
    if (!e.level) lowFrom = e.time;
    if (e.level) low = e.time - lowFrom;
  }
  EXPECT_EQ(low, c.dtrLow);
}

// Half-way through a tick of 100 ms, the next tick is 50 ms away and the one after it 150 ms: the
// two pulse widths in the table.
INSTANTIATE_TEST_SUITE_P(
    Table, ResetButton,
    ::testing::Values(
        ResetCase{
            "tavo3672", "Button42", true, false, {"RTS+", "DTR-", "RTS+", "DTR+"}, 50ms, true},
        ResetCase{"tavo1622", "Button43", false, false, kRtsSetPulse, 150ms, true},
        ResetCase{"tavo1653", "Button43", true, true, kRtsSetPulse, 150ms, true},
        ResetCase{"tavo1657", "Button43", true, true, kRtsSetPulse, 150ms, true},
        ResetCase{"tavo7211", "Button43", true, true, kRtsSetPulse, 150ms, true},
        ResetCase{"tavo3052", "Button42", true, true, kRtsSetPulse, 150ms, true},
        ResetCase{"tavo3048", "Button43", true, true, kRtsSetPulse, 150ms, true},
        ResetCase{
            "tavo7206", "Button42", true, true, {"DTR-", "RTS+", "DTR+", "RTS+"}, 150ms, false},
        ResetCase{
            "tavo7206", "Button44", true, true, {"DTR-", "RTS-", "DTR+", "RTS-"}, 150ms, false}),
    [](const auto& info) { return info.param.deliverable + info.param.button; });

TEST(ResetButtonEnds, UserResetLeavesRtsClearAndLoaderResetBothSet) {
  MonitorWindowRig rig(*FindProfile("tavo7206"));
  rig.hooks.view();
  // Button44 goes first so that RTS is clear when Button42 is pressed; the last check then shows
  // that Button42 sets it.
  rig.Click("Button44");
  EXPECT_TRUE(rig.com1.Dtr());
  EXPECT_FALSE(rig.com1.Rts());
  rig.Click("Button42");
  EXPECT_TRUE(rig.com1.Dtr());
  EXPECT_TRUE(rig.com1.Rts());
}

// tavo3672's function keys, through the window and its own file dialog.
class FunctionKeyWindow : public ::testing::Test {
 protected:
  // VIEW has to run before a test raises the write flag, since it does nothing during a write. It
  // may beep, so tests that count beeps take their own starting value.
  FunctionKeyWindow() {
    rig.hooks.view();
    rig.com1.ClearEvents();
  }

  // Runs even when an ASSERT has left the test early, so the key files do not pile up in the
  // temporary directory.
  ~FunctionKeyWindow() override {
    for (const QString& path : made_) QFile::remove(path);
  }

  // Picks `bytes` as a file in the dialog that the next "F. SET" opens.
  void PickFileOf(const std::string& bytes) {
    // The process id keeps test programs running side by side apart, and the count of files made
    // so far keeps two picks in one test apart.
    const QString name =
        QString("tform2_%1_%2.FKY").arg(QCoreApplication::applicationPid()).arg(made_.size());
    const QString path = QDir(QDir::tempPath()).filePath(name);
    // Binary mode keeps "\r\n" and "\n" exactly as the test wrote them. The unnamed stream closes
    // at the end of the statement, so the file is complete before a dialog opens.
    std::ofstream(path.toStdString(), std::ios::binary) << bytes;
    made_.push_back(path);
    // The click on "F. SET" does not return while the dialog is open, so the answer is queued
    // beforehand and run by the dialog's own event loop. Call this before the click, once for each
    // dialog.
    QTimer::singleShot(0, [this, path] {
      auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
      ASSERT_NE(dialog, nullptr);
      filters_ = dialog->nameFilters();
      ownDialog_ = dialog->testOption(QFileDialog::DontUseNativeDialog);
      caseSensitive_ = (dialog->filter() & QDir::CaseSensitive) != 0;
      dialog->selectFile(path);
      // QFileDialog keeps accept() protected; through the QDialog base it is public, and being
      // virtual it still runs the file dialog's version.
      static_cast<QDialog*>(dialog)->accept();
    });
  }

  QString Label3() const { return rig.Find<QLabel>("Label3")->text(); }

  // The note on Label3 is whole (wrapped where it is long) and covers neither
  // the maker's line nor "F. SET"; every control is inside the window.
  void ExpectNoteAndMakersLineReadable() {
    const QLabel* label = rig.Find<QLabel>("Label3");
    const QLabel* notice = rig.Find<QLabel>("NoticeLabel");
    const QFontMetrics metrics(label->font());
    // The height of 10000 leaves only the width to limit the text. Without word wrap the text is
    // measured on one line, so a note that is too long shows up as too wide.
    const QRect text = metrics.boundingRect(QRect(0, 0, label->width(), 10000),
                                            label->wordWrap() ? Qt::TextWordWrap : 0, Label3());
    EXPECT_LE(text.width(), label->width()) << "the note runs past its label";
    EXPECT_LE(text.height(), label->height()) << "the note is cut";
    EXPECT_FALSE(label->geometry().intersects(notice->geometry()))
        << "the note covers the maker's line";
    EXPECT_FALSE(label->geometry().intersects(rig.Find<QPushButton>("Button49")->geometry()));
    const QRect inside(QPoint(0, 0), rig.form->size());
    for (QWidget* child : rig.form->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
      // A child that is a window of its own has its geometry in screen coordinates, not in those
      // of this form.
      if (child->isWindow()) continue;
      EXPECT_TRUE(inside.contains(child->geometry())) << child->objectName().toStdString();
    }
  }

  MonitorWindowRig rig{*FindProfile("tavo3672")};
  QStringList filters_;
  bool ownDialog_ = false;
  // Starts at the value the test rejects, so the check cannot pass unless the queued answer really
  // looked at the dialog.
  bool caseSensitive_ = true;
  QStringList made_;
};

// The function-key dialog behaves as the program-file dialog does, matching
// "*.FKY" whatever the case of a name ("keys.fky" is offered too): Qt's own
// where names keep their case, the system's where they do not.
TEST_F(FunctionKeyWindow, FSetDialogMatchesNamesWhateverTheirCase) {
  PickFileOf("F1:'A'\n");
  rig.Click("Button49");
  EXPECT_EQ(ownDialog_, !kFileNamesIgnoreCase);
  if (ownDialog_) {
    EXPECT_FALSE(caseSensitive_);
  }
}

TEST_F(FunctionKeyWindow, UndefinedKeysSayWhichAndSendNothing) {
  const char* const messages[] = {"Ｆ1データがありません",  "Ｆ２データがありません",
                                  "Ｆ３データがありません", "Ｆ４データがありません",
                                  "Ｆ５データがありません", "Ｆ６データがありません"};
  const int beeps = rig.desk.Beeps();
  for (int key = 0; key < 6; ++key) {
    // Button43 to Button48 are the keys F1 to F6, so key 0 is Button43 and key 5 is Button48.
    rig.Click("Button" + std::to_string(43 + key));
    EXPECT_EQ(Label3(), QString::fromUtf8(messages[key]));
  }
  // A key without data still beeps, once a press.
  EXPECT_EQ(rig.desk.Beeps() - beeps, 6);
  EXPECT_TRUE(rig.Writes().empty());
}

TEST_F(FunctionKeyWindow, LoadsAFileAndSendsItsKeys) {
  PickFileOf("F1:'A','T',$0D\r\nF2:13,10,255\r\nF6:5,0,000\r\n");
  rig.Click("Button49");
  EXPECT_EQ(filters_, QStringList{"Fキーファイル(*.FKY)"});
  EXPECT_EQ(Label3(), "Ｆキーファイル読み込みました");
  rig.Click("Button43");
  EXPECT_EQ(Label3(), "Ｆ1データ出力");
  rig.Click("Button44");
  EXPECT_EQ(Label3(), "Ｆ２データ出力");
  rig.Click("Button48");
  EXPECT_EQ(Label3(), "Ｆ６データ出力");
  rig.Click("Button45");
  EXPECT_EQ(Label3(), "Ｆ３データがありません");
  // Quoted letters, "$" hexadecimal and plain decimals all become bytes. Of F6's "5,0,000" only
  // the 5 goes out, and undefined F3 adds no write.
  EXPECT_EQ(rig.Writes(), (std::vector<Bytes>{{'A', 'T', 0x0D}, {13, 10, 255}, {5}}));
}

TEST_F(FunctionKeyWindow, ADecimalAbove255IsInstalledAndTheNoteStaysInsideTheWindow) {
  const int heightBefore = rig.form->height();
  PickFileOf("F1:1,2,3\nF2:'B'\n");  // the last decimal takes the line end and "F"
  rig.Click("Button49");
  EXPECT_TRUE(Label3().startsWith("Ｆキーファイル読み込みました")) << Label3().toStdString();
  EXPECT_TRUE(Label3().contains("a line end")) << Label3().toStdString();
  EXPECT_FALSE(Label3().contains("\\x")) << Label3().toStdString();
  ExpectNoteAndMakersLineReadable();
  rig.Click("Button43");
  // By their low four bits '3', the line end (0x0A) and 'F' (0x46) count as 3, 10 and 6: 3 * 100 +
  // 10 * 10 + 6 = 406, and 406 - 256 = 150.
  EXPECT_EQ(rig.Writes(), (std::vector<Bytes>{{1, 2, 150}}));
  // A short message puts the maker's line and the window back.
  rig.Click("Button45");
  EXPECT_EQ(rig.Find<QLabel>("NoticeLabel")->y(), rig.session.profile.monitor.noticeLabel.rect.top);
  EXPECT_EQ(rig.form->height(), heightBefore);
  ExpectNoteAndMakersLineReadable();
}

TEST_F(FunctionKeyWindow, TooLongFileFailsAndKeepsTheKeys) {
  PickFileOf("F1:'A'\n");
  rig.Click("Button49");
  // The file has 7 + 999 = 1006 bytes. Its F1 entry is well formed, so F1 still sending 'A' shows
  // that a failed load replaces nothing.
  PickFileOf("F1:'B'\n" + std::string(999, ' '));
  rig.Click("Button49");
  EXPECT_EQ(Label3(), "Ｆキーファイル読み込み失敗");
  rig.Click("Button43");
  EXPECT_EQ(rig.Writes(), (std::vector<Bytes>{{'A'}}));
}

TEST_F(FunctionKeyWindow, KeysAndFSetDoNothingDuringAWrite) {
  rig.session.state.WriteInProgress = true;
  const int beeps = rig.desk.Beeps();
  rig.Click("Button43");
  rig.Click("Button49");  // no dialog opens: the test would hang on it
  EXPECT_EQ(Label3(), "");
  EXPECT_EQ(rig.desk.Beeps(), beeps);
  EXPECT_TRUE(rig.Writes().empty());
}

}  // namespace
}  // namespace tavo::testing

// The QApplication made in there must outlive the tests, as each of them builds widgets.
int main(int argc, char** argv) { return tavo::testing::RunMonitorWindowTests(argc, argv); }
