// The monitor window of every deliverable laid out from its profile, and
// rendered to build/tests/forms/monitor_windows/<deliverable>.png.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>

#include "tests/forms/layout_faults.h"
#include "tests/forms/monitor_window_rig.h"
#include "window/forms/control_builder.h"

namespace tavo::testing {
namespace {

// The four-number QRect constructor takes a width and a height, not a second corner, so the
// profile's fields go in unchanged.
QRect Q(const Rect& r) { return {r.left, r.top, r.width, r.height}; }

// A control keeps its top and covers at least its designed place; where its
// caption needs more it grows to the right, and moves left into free room
// when it would run into its neighbour.
void ExpectPlaced(const QWidget* control, const Rect& r) {
  // A failed ASSERT in a void helper returns from the helper only; the calling test goes on with
  // its next check.
  ASSERT_NE(control, nullptr);
  const std::string name = control->objectName().toStdString();
  EXPECT_EQ(control->y(), r.top) << name;
  EXPECT_LE(control->x(), r.left) << name;
  // With the top fixed, extra height for a tall caption can only go downwards.
  EXPECT_EQ(control->height(), std::max(r.height, CaptionHeight(*control))) << name;
  // Only the right edge is bounded from below, so moving left does not excuse a narrow control:
  // one designed at left 16 and 145 wide must still reach 161, and from x = 10 that takes a width
  // of 151.
  EXPECT_GE(control->x() + control->width(), r.left + r.width) << name;
  // A control that kept its designed width had nothing to make room for, so it must not have
  // moved.
  if (control->width() == r.width) {
    EXPECT_EQ(control->x(), r.left) << name;
  }
}

// The window's place: the profile's, moved inside the screen's available area.
QPoint OnScreen(const QWidget& window, const Rect& r) {
  const QRect area = window.screen()->availableGeometry();
  // QRect::right() is left + width - 1, hence the + 1 to get the edge itself. On an area 800 wide
  // from 0, a frame 600 wide may start at 200 at most, so a profile left of 300 becomes 200. The
  // max comes last, so a window larger than the area starts at its left or top edge instead of off
  // screen.
  return {
      std::max(area.left(), std::min(r.left, area.right() + 1 - window.frameGeometry().width())),
      std::max(area.top(), std::min(r.top, area.bottom() + 1 - window.frameGeometry().height()))};
}

// Each test gets a window of its own, built for the deliverable named by the parameter. Members
// are initialised in the order they are declared, so profile has to stay ahead of m and rig, which
// both read it.
class MonitorWindowLayout : public ::testing::TestWithParam<std::string> {
 protected:
  const WriterProfile& profile = *FindProfile(GetParam());
  const MonitorProfile& m = profile.monitor;
  MonitorWindowRig rig{profile};
};

TEST_P(MonitorWindowLayout, FollowsTheProfile) {
  TForm2& form = *rig.form;
  EXPECT_TRUE(form.isHidden());
  EXPECT_EQ(form.windowTitle(), "SIO MONITOR & KEYBOARD");
  EXPECT_EQ(form.pos(), OnScreen(form, m.rect));
  // Offscreen there is no frame: the classic one is taken off the profile's size.
  EXPECT_GE(form.width(), ClassicClientRect(m.rect).width());
  EXPECT_GE(form.height(), ClassicClientRect(m.rect).height());
  EXPECT_EQ(form.font().pixelSize(), m.font.pixelHeight);

  auto* memo = rig.Find<QPlainTextEdit>("Memo1");
  ASSERT_NE(memo, nullptr);
  EXPECT_EQ(memo->geometry(), Q(m.memo.rect));
  EXPECT_EQ(memo->isReadOnly(), m.memo.readOnly);
  EXPECT_EQ(memo->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
  EXPECT_EQ(memo->font().pixelSize(), 16);
  // Received text is appended after this newline, so the first characters appear on the second
  // line.
  EXPECT_EQ(memo->toPlainText(), "\n");  // one empty line

  const auto keys = MonitorKeys(m);
  for (const MonitorKey& key : keys) {
    auto* button = rig.Find<QPushButton>(key.name);
    ASSERT_NE(button, nullptr) << key.name;
    EXPECT_EQ(button->geometry(), Q(key.rect)) << key.name;
    EXPECT_EQ(button->text().toStdString(), key.caption);
    EXPECT_EQ(button->font().pixelSize(), 16);
  }
  // The grid's corners, from the origin and the digit block.
  const Point o = m.keyGridOrigin;
  // Offsets are multiples of 24 while a key is 25 wide, so neighbouring keys share one line of
  // pixels. Button26 sits one column across and four rows down: 24 and 4 * 24 = 96.
  EXPECT_EQ(rig.Find<QPushButton>("Button26")->geometry(), QRect(o.left + 24, o.top + 96, 25, 25));
  EXPECT_EQ(rig.Find<QPushButton>("Button36")->geometry(),
            QRect(o.left + 72, m.digitBlockTop + 24, 25, 25));
  // The digit block takes its columns from the key grid's left edge but its rows from its own top.
  // Enter covers two columns and two rows: 2 * 24 + 1 = 49.
  EXPECT_EQ(rig.Find<QPushButton>("Button41")->geometry(),
            QRect(o.left + 96, m.digitBlockTop + 24, 49, 49));
  EXPECT_EQ(rig.Find<QPushButton>("Button41")->text(), "Enter");

  auto* small = rig.Find<QCheckBox>("CheckBox1");
  ASSERT_NE(small, nullptr);
  ExpectPlaced(small, m.smallLetterBox.rect);
  EXPECT_EQ(small->text(), "small letter");
  EXPECT_FALSE(small->isChecked());
  ExpectPlaced(rig.Find<QPushButton>("ClearButton"), m.clearButton.rect);
  EXPECT_EQ(rig.Find<QPushButton>("ClearButton")->text(), "MON.CLR");

  auto* notice = rig.Find<QLabel>("NoticeLabel");
  ASSERT_NE(notice, nullptr);
  // Sized by its text; moved left, or wrapped, only where it would run into
  // the button beside it.
  EXPECT_EQ(notice->y(), m.noticeLabel.rect.top);
  EXPECT_LE(notice->x(), m.noticeLabel.rect.left);
  EXPECT_EQ(notice->text().toStdString(), m.noticeLabel.text);
  // QColor::rgb() carries the alpha in its top byte; the mask leaves the three colour bytes that
  // the profile holds.
  EXPECT_EQ(notice->palette().color(QPalette::WindowText).rgb() & 0xFFFFFF,
            m.noticeLabel.font.colour.rgb);

  for (const ResetButtonSpec& reset : m.resetButtons) {
    auto* button = rig.Find<QPushButton>(reset.name);
    ASSERT_NE(button, nullptr) << reset.name;
    ExpectPlaced(button, reset.button.rect);
    EXPECT_EQ(button->text().toStdString(), reset.button.caption);
    // A reset button with no font face in its profile is expected in the window's own font height.
    const int height =
        reset.button.font.face.empty() ? m.font.pixelHeight : reset.button.font.pixelHeight;
    EXPECT_EQ(button->font().pixelSize(), height);
  }

  const bool hasKeys = m.functionKeys.has_value();
  // These two labels must be absent, not merely hidden, where the profile has no function keys.
  EXPECT_EQ(rig.Find<QLabel>("Label3") != nullptr, hasKeys);
  EXPECT_EQ(rig.Find<QLabel>("TitleLabel") != nullptr, hasKeys);
  if (!hasKeys) return;
  const FunctionKeyProfile& f = *m.functionKeys;
  EXPECT_EQ(rig.Find<QLabel>("TitleLabel")->text(), "SIO MONITOR");
  EXPECT_EQ(rig.Find<QLabel>("TitleLabel")->pos(), QPoint(216, 0));
  auto* label3 = rig.Find<QLabel>("Label3");
  ExpectPlaced(label3, {16, 256, 145, 17});
  EXPECT_EQ(label3->palette().color(QPalette::WindowText), QColor(Qt::red));
  EXPECT_EQ(label3->palette().color(QPalette::Window), QColor(Qt::white));
  EXPECT_TRUE(label3->autoFillBackground());
  // Captions count from 1 and the index from 0: i = 2 is F3, at 16 + 24 * 2 = 64.
  for (size_t i = 0; i < f.keys.size(); ++i) {
    auto* button = rig.Find<QPushButton>(f.keys[i].name);
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->text(), QString("F%1").arg(i + 1));
    EXPECT_EQ(button->geometry(), QRect(16 + 24 * static_cast<int>(i), 224, 25, 25));
  }
  EXPECT_EQ(rig.Find<QPushButton>("Button49")->text(), "F. SET");
  ExpectPlaced(rig.Find<QPushButton>("Button49"), {184, 264, 57, 25});
}

TEST_P(MonitorWindowLayout, EveryControlFitsInsideTheWindow) {
  const QRect client(QPoint(0, 0), rig.form->size());
  // Only direct children have a geometry in the form's coordinates; a nested widget's is relative
  // to its own parent.
  for (QWidget* child : rig.form->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
    if (child->isWindow()) continue;  // the file dialog
    EXPECT_TRUE(client.contains(child->geometry())) << child->objectName().toStdString();
  }
}

TEST_P(MonitorWindowLayout, NoControlCoversOrCutsAnotherAndTheWindowIsOnTheScreen) {
  rig.form->show();
  // The keys of the on-screen keyboard share their edges by design.
  std::vector<std::string> keyNames;
  for (const MonitorKey& key : MonitorKeys(m)) keyNames.push_back(key.name);
  if (m.functionKeys) {
    for (const FunctionKeySpec& key : m.functionKeys->keys) keyNames.push_back(key.name);
  }
  const auto isKey = [&keyNames](const QWidget& w) {
    return std::find(keyNames.begin(), keyNames.end(), NameOf(w)) != keyNames.end();
  };
  // Both widgets must be keys and the overlap at most one pixel in one direction. Keys 25 wide and
  // 24 apart share a strip of 1 by 25 and pass; an overlap of 2 by 2 does not.
  const auto keysOfOneGrid = [&isKey](const QWidget& a, const QWidget& b) {
    const QRect shared = a.geometry().intersected(b.geometry());
    return isKey(a) && isKey(b) && (shared.width() <= 1 || shared.height() <= 1);
  };
  EXPECT_EQ(LayoutFaults(*rig.form, keysOfOneGrid), std::vector<std::string>{});
}

TEST_P(MonitorWindowLayout, ClosingOnlyHidesAndKeepsTheText) {
  rig.form->show();
  OpenPort(rig.session.link, "COM1", 38400);
  rig.com1.BoardSend({'h', 'i'});
  // The step is called directly, so the text arrives without waiting for a tick.
  rig.hooks.receiveStep();
  EXPECT_TRUE(rig.form->close());
  EXPECT_TRUE(rig.form->isHidden());
  // VIEW also opens the port, and some deliverables reopen it every time; the text must outlive
  // that too.
  rig.hooks.view();
  EXPECT_TRUE(rig.form->isVisible());
  EXPECT_TRUE(rig.Find<QPlainTextEdit>("Memo1")->toPlainText().contains("hi"));
}

TEST_P(MonitorWindowLayout, RendersToAPicture) {
  rig.form->show();
  const QPixmap picture = rig.form->grab();
  // QPixmap::size() counts device pixels and the form's size does not, so the two agree at a
  // device pixel ratio of 1.
  EXPECT_EQ(picture.size(), rig.form->size());
  const QString dir = QCoreApplication::applicationDirPath() + "/monitor_windows";
  ASSERT_TRUE(QDir().mkpath(dir));
  const QString path = dir + "/" + QString::fromStdString(GetParam()) + ".png";
  ASSERT_TRUE(picture.save(path));
  // Not a blank image: the keys and Memo1 are drawn.
  const QImage image = picture.toImage();
  // An offset of 12 is the middle of a 25-pixel key. On a blank picture both points would have the
  // same colour.
  EXPECT_NE(image.pixel(Q(m.memo.rect).center()),
            image.pixel(m.keyGridOrigin.left + 12, m.keyGridOrigin.top + 12));
}

// The name generator puts the deliverable into the test's name, so a failure says which window it
// came from. Such names must be unique and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Deliverables, MonitorWindowLayout, ::testing::ValuesIn(DeliverableNames()),
                         [](const auto& info) { return info.param; });

}  // namespace
}  // namespace tavo::testing

int main(int argc, char** argv) { return tavo::testing::RunMonitorWindowTests(argc, argv); }
