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

#include "monitor/forms/monitor_look.h"
#include "tests/forms/monitor_window_rig.h"

namespace tavo::testing {
namespace {

QRect Q(const Rect& r) { return {r.left, r.top, r.width, r.height}; }

// A control keeps its place, height and at least its width; it grows to the
// right only where its caption needs more.
void ExpectPlaced(const QWidget* control, const Rect& r) {
  ASSERT_NE(control, nullptr);
  const std::string name = control->objectName().toStdString();
  EXPECT_EQ(control->pos(), QPoint(r.left, r.top)) << name;
  EXPECT_EQ(control->height(), r.height) << name;
  EXPECT_GE(control->width(), r.width) << name;
}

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
  EXPECT_EQ(form.pos(), QPoint(m.rect.left, m.rect.top));
  // Offscreen there is no frame: the classic one is taken off the profile's size.
  EXPECT_GE(form.width(), monitor_look::ClientRect(m.rect).width());
  EXPECT_GE(form.height(), monitor_look::ClientRect(m.rect).height());
  EXPECT_EQ(form.font().pixelSize(), m.font.pixelHeight);

  auto* memo = rig.Find<QPlainTextEdit>("Memo1");
  ASSERT_NE(memo, nullptr);
  EXPECT_EQ(memo->geometry(), Q(m.memo.rect));
  EXPECT_EQ(memo->isReadOnly(), m.memo.readOnly);
  EXPECT_EQ(memo->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
  EXPECT_EQ(memo->font().pixelSize(), 16);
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
  EXPECT_EQ(rig.Find<QPushButton>("Button26")->geometry(), QRect(o.left + 24, o.top + 96, 25, 25));
  EXPECT_EQ(rig.Find<QPushButton>("Button36")->geometry(),
            QRect(o.left + 72, m.digitBlockTop + 24, 25, 25));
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
  EXPECT_EQ(notice->pos(), QPoint(m.noticeLabel.rect.left, m.noticeLabel.rect.top));
  EXPECT_EQ(notice->text().toStdString(), m.noticeLabel.text);
  EXPECT_EQ(notice->palette().color(QPalette::WindowText).rgb() & 0xFFFFFF,
            m.noticeLabel.font.colour.rgb);

  for (const ResetButtonSpec& reset : m.resetButtons) {
    auto* button = rig.Find<QPushButton>(reset.name);
    ASSERT_NE(button, nullptr) << reset.name;
    ExpectPlaced(button, reset.button.rect);
    EXPECT_EQ(button->text().toStdString(), reset.button.caption);
    const int height =
        reset.button.font.face.empty() ? m.font.pixelHeight : reset.button.font.pixelHeight;
    EXPECT_EQ(button->font().pixelSize(), height);
  }

  const bool hasKeys = m.functionKeys.has_value();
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
  for (QWidget* child : rig.form->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
    if (child->isWindow()) continue;  // the file dialog
    EXPECT_TRUE(client.contains(child->geometry())) << child->objectName().toStdString();
  }
}

TEST_P(MonitorWindowLayout, ClosingOnlyHidesAndKeepsTheText) {
  rig.form->show();
  OpenPort(rig.session.link, "COM1", 38400);
  rig.com1.BoardSend({'h', 'i'});
  rig.hooks.receiveStep();
  EXPECT_TRUE(rig.form->close());
  EXPECT_TRUE(rig.form->isHidden());
  rig.hooks.view();
  EXPECT_TRUE(rig.form->isVisible());
  EXPECT_TRUE(rig.Find<QPlainTextEdit>("Memo1")->toPlainText().contains("hi"));
}

TEST_P(MonitorWindowLayout, RendersToAPicture) {
  rig.form->show();
  const QPixmap picture = rig.form->grab();
  EXPECT_EQ(picture.size(), rig.form->size());
  const QString dir = QCoreApplication::applicationDirPath() + "/monitor_windows";
  ASSERT_TRUE(QDir().mkpath(dir));
  const QString path = dir + "/" + QString::fromStdString(GetParam()) + ".png";
  ASSERT_TRUE(picture.save(path));
  // Not a blank image: the keys and Memo1 are drawn.
  const QImage image = picture.toImage();
  EXPECT_NE(image.pixel(Q(m.memo.rect).center()),
            image.pixel(m.keyGridOrigin.left + 12, m.keyGridOrigin.top + 12));
}

INSTANTIATE_TEST_SUITE_P(Deliverables, MonitorWindowLayout, ::testing::ValuesIn(DeliverableNames()),
                         [](const auto& info) { return info.param; });

}  // namespace
}  // namespace tavo::testing

int main(int argc, char** argv) { return tavo::testing::RunMonitorWindowTests(argc, argv); }
