// Every window as its profile lays it out, rendered to a PNG under the build
// directory so that a person can look at it.
#include <QCheckBox>
#include <QCoreApplication>
#include <QDir>
#include <QFontInfo>
#include <QFontMetrics>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHelpEvent>
#include <QIcon>
#include <QImage>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <vector>

#include "shell/forms/tform1.h"
#include "srec/flash_fit.h"
#include "tests/forms/form_test_support.h"
#include "tests/forms/layout_faults.h"
#include "window/forms/control_size.h"

namespace tavo::testing {
namespace {

// QRect takes position then size, in the same order as Rect. Its right() and bottom() name the
// last pixel inside, so left 10 with width 100 gives right() 109, not 110.
QRect ToQRect(const Rect& r) { return {r.left, r.top, r.width, r.height}; }
// The OR sets the alpha byte to opaque and leaves the three colour bytes as they are, in Qt's
// 0xAARRGGBB order: 0x0000FF becomes 0xFF0000FF, opaque blue.
QColor ToQColor(const Colour& c) { return QColor::fromRgb(0xFF000000u | c.rgb); }

// The tests receive these addresses after the function has returned, so what AllProfiles() ranges
// over must outlive the test run.
std::vector<const WriterProfile*> Profiles() {
  std::vector<const WriterProfile*> all;
  for (const WriterProfile& p : AllProfiles()) all.push_back(&p);
  return all;
}

// GoogleTest builds a fresh fixture for each test and profile. The scratch directory starts empty,
// so the window comes up without a parameter file or port map, and the initial states checked
// below are those of such a start. The form is shown in the constructor because visibility and
// frame geometry mean something once it is on the screen.
class MainWindowLayoutTest : public ::testing::TestWithParam<const WriterProfile*> {
 protected:
  MainWindowLayoutTest() : profile(*GetParam()), form(profile, dir.Slash()) { form.show(); }

  // The search goes down through nested children, so it also finds the radio buttons inside
  // GroupBox1. The result is null when the name is missing or belongs to a widget of another type;
  // callers check for that before using it.
  template <typename W>
  W* Control(const char* name) {
    return form.findChild<W*>(QString::fromLatin1(name));
  }

  // The order of these members matters: form is initialised from profile and dir, so it comes
  // last. It is also destroyed first, while its directory still exists.
  const WriterProfile& profile;
  ScratchDir dir;
  TForm1 form;
};

TEST_P(MainWindowLayoutTest, EveryControlSitsWhereTheProfileSays) {
  const WindowProfile& w = profile.window;
  EXPECT_EQ(form.windowTitle(), "M.Z.K");
  // The frame is part of the profile's size.
  EXPECT_EQ(form.frameGeometry(), ToQRect(w.rect));

  struct Placed {
    const char* name;
    const Rect& rect;
  };
  const Placed placed[] = {
      {"Label1", w.chipTitle.rect},    {"label2", w.notice.rect},
      {"Label3", w.statusLine.rect},   {"Label4", w.progressScale.rect},
      {"Label5", w.clockLabel.rect},   {"ProgressBar1", w.progressBar.rect},
      {"GroupBox1", w.portGroup.rect}, {"Button1", w.writeButton.rect},
      {"CheckBox1", w.soundBox.rect},  {"Button2", w.viewButton.rect},
  };
  for (const Placed& p : placed) {
    QWidget* control = Control<QWidget>(p.name);
    ASSERT_NE(control, nullptr) << p.name;
    EXPECT_EQ(control->parentWidget(), &form) << p.name;
    // The form is the parent, so geometry() and the profile's rectangle share the form's
    // coordinates. Growth moves the right and bottom edges alone: a design width of 80 with a
    // caption needing 95 gives 95 at the same left and top.
    QRect expected = ToQRect(p.rect);
    // Controls grow to the right where the stand-in font needs more room for
    // a caption than the design gave.
    expected.setWidth(std::max(p.rect.width, CaptionWidth(*control)));
    expected.setHeight(std::max(p.rect.height, CaptionHeight(*control)));
    EXPECT_EQ(control->geometry(), expected) << p.name;
    EXPECT_TRUE(control->isVisible()) << p.name;
  }
  QPushButton* button3 = Control<QPushButton>("Button3");
  // The button must exist exactly when the profile describes one. Stopping here on a mismatch also
  // keeps the lines below from dereferencing an empty optional.
  ASSERT_EQ(button3 != nullptr, w.loadButton.has_value());
  if (button3 != nullptr) {
    QRect expected = ToQRect(w.loadButton->rect);
    expected.setWidth(std::max(expected.width(), CaptionWidth(*button3)));
    EXPECT_EQ(button3->geometry(), expected);
    EXPECT_EQ(button3->text().toStdString(), w.loadButton->caption);
  }
  // The array counts from 0 and the names from 1: i = 0 is RadioButton1 with the caption COM1, the
  // one checked at start.
  for (size_t i = 0; i < kComPortCount; ++i) {
    const std::string name = "RadioButton" + std::to_string(i + 1);
    QRadioButton* radio = Control<QRadioButton>(name.c_str());
    ASSERT_NE(radio, nullptr) << name;
    EXPECT_EQ(radio->parentWidget(), form.GroupBox1) << name;
    QRect expected = ToQRect(w.portGroup.radios[i].rect);
    expected.setWidth(std::max(expected.width(), CaptionWidth(*radio)));
    EXPECT_EQ(radio->geometry(), expected) << name;
    // The radio's geometry is relative to the group box, so its right edge is compared with the
    // box's width and not with the box's own position in the form.
    EXPECT_LE(radio->geometry().right(), form.GroupBox1->width()) << name;
    EXPECT_EQ(radio->text().toStdString(), "COM" + std::to_string(i + 1));
    EXPECT_EQ(radio->isChecked(), i == 0) << name;
  }
}

TEST_P(MainWindowLayoutTest, TextsColoursAndInitialStates) {
  const WindowProfile& w = profile.window;
  EXPECT_EQ(form.Label1->text().toStdString(), w.chipTitle.text);
  EXPECT_EQ(form.label2->text().toStdString(), w.notice.text);
  EXPECT_NE(w.notice.text.find(w.versionText), std::string::npos);
  EXPECT_EQ(form.Label3->text().toStdString(), std::string(36, ' '));
  // The scale is one string whose blanks place the figures: 2 + 18 + 3 + 16 + 4 = 43 characters.
  EXPECT_EQ(form.Label4->text().toStdString(),
            "0%" + std::string(18, ' ') + "50%" + std::string(16, ' ') + "100%");
  EXPECT_EQ(form.Label5->text().toStdString(), w.clockLabel.text);
  EXPECT_EQ(form.Button1->text().toStdString(), w.writeButton.caption);
  EXPECT_EQ(form.Button2->text(), "VIEW");
  EXPECT_EQ(form.CheckBox1->text(), "SOUND");
  EXPECT_TRUE(form.CheckBox1->isChecked());
  EXPECT_EQ(form.GroupBox1->title(), "SIO SEL");
  EXPECT_EQ(form.ProgressBar1->minimum(), 0);
  EXPECT_EQ(form.ProgressBar1->maximum(), 200);
  EXPECT_EQ(form.ProgressBar1->value(), 0);
  EXPECT_EQ(form.Desk().ProgressMax(), 200);
  EXPECT_TRUE(form.Timer1->isActive());
  EXPECT_EQ(form.Timer1->interval(), 100);

  EXPECT_EQ(form.palette().color(QPalette::Window), QColor(0xC0, 0xC0, 0xC0));
  EXPECT_EQ(form.Label1->palette().color(QPalette::WindowText), ToQColor(w.chipTitle.font.colour));
  EXPECT_EQ(form.label2->palette().color(QPalette::WindowText), ToQColor(w.notice.font.colour));
  EXPECT_EQ(form.Label3->palette().color(QPalette::WindowText), QColor(Qt::red));
  EXPECT_EQ(form.Label3->palette().color(QPalette::Window), QColor(Qt::white));
  // Qt paints a child label's Window colour only with this flag on, so the white above depends on
  // it. It also makes Drawn() count the label's whole rectangle, not just its text, when overlaps
  // are looked for.
  EXPECT_TRUE(form.Label3->autoFillBackground());
  EXPECT_EQ(form.Label4->palette().color(QPalette::WindowText), QColor(Qt::red));
  EXPECT_EQ(form.Label5->palette().color(QPalette::WindowText), ToQColor(w.clockLabel.font.colour));
}

TEST_P(MainWindowLayoutTest, JapaneseTextsUseTheStandInFontsAndEveryCharacterIsInThem) {
  const WindowProfile& w = profile.window;
  struct Typed {
    QWidget* control;
    const FontSpec& font;
  };
  const Typed typed[] = {{form.Label1, w.chipTitle.font},  {form.label2, w.notice.font},
                         {form.Label3, w.statusLine.font}, {form.Label4, w.progressScale.font},
                         {form.Label5, w.clockLabel.font}, {&form, w.font}};
  for (const Typed& t : typed) {
    const QFontInfo info(t.control->font());
    const char* standIn =
        t.font.face == kFixedGothic ? kFixedGothicStandIn : kProportionalGothicStandIn;
    EXPECT_EQ(info.family().toStdString(), standIn) << t.control->objectName().toStdString();
    EXPECT_EQ(t.control->font().pixelSize(), t.font.pixelHeight);
    EXPECT_EQ(t.control->font().bold(), t.font.bold);
  }
  // The status messages are drawn in Label3's font: every character of the
  // Japanese ones must be in it, not a missing-glyph box.
  const QFontMetrics status(form.Label3->font());
  for (const std::string& text :
       {w.clockLabel.text, profile.parameterFileMessage, profile.passThrough.loadingMessage,
        std::string(kOpenFailureMessage)}) {
    const QString shown = QString::fromStdString(text);
    for (QChar c : shown) EXPECT_TRUE(status.inFont(c)) << text;
  }
  // With a ratio of 1, the profile's pixel sizes are also screen pixels, which the picture test
  // relies on when it reads the image by widget coordinates.
  EXPECT_EQ(form.devicePixelRatioF(), 1.0);
}

TEST_P(MainWindowLayoutTest, FocusRunsThroughTheControlsInTheFormsOrder) {
  std::vector<QWidget*> expected(form.RadioButtons.begin(), form.RadioButtons.end());
  for (QWidget* w : {static_cast<QWidget*>(form.Button1), static_cast<QWidget*>(form.ProgressBar1),
                     static_cast<QWidget*>(form.CheckBox1), static_cast<QWidget*>(form.Button2)}) {
    expected.push_back(w);
  }
  if (form.Button3 != nullptr) expected.push_back(form.Button3);

  // A progress bar takes no focus; tabbing passes it by.
  EXPECT_EQ(form.ProgressBar1->focusPolicy(), Qt::NoFocus);
  // Qt's focus chain also holds widgets that take no focus. The walk below collects what is in
  // this list, so taking the bar out first drops it from both sides of the comparison.
  std::erase(expected, form.ProgressBar1);
  std::vector<QWidget*> chain;
  // The chain is a ring, so the walk ends when it comes back to the form. Labels and other widgets
  // outside the list are skipped; a control that is missing or out of order makes the vectors
  // differ.
  for (QWidget* w = form.nextInFocusChain(); w != &form; w = w->nextInFocusChain()) {
    if (std::find(expected.begin(), expected.end(), w) != expected.end()) chain.push_back(w);
  }
  EXPECT_EQ(chain, expected);
}

TEST_P(MainWindowLayoutTest, NoControlCoversOrCutsAnotherAndTheWindowIsOnTheScreen) {
  // Comparing with an empty list, rather than testing for emptiness, makes a failure print the
  // faults by name.
  EXPECT_EQ(LayoutFaults(form), std::vector<std::string>{});
  // The longest fixed message of the status line stays inside the window.
  form.Desk().SetStatus(kOpenFailureMessage);
  EXPECT_EQ(LayoutFaults(form), std::vector<std::string>{});
  EXPECT_EQ(form.Label3->text(), QString::fromUtf8(kOpenFailureMessage));
  // A program too large for the flash keeps both figures on the line.
  const std::string tooLarge = FlashFitMessage(2097152, 1048576);
  form.Desk().SetStatus(tooLarge);
  EXPECT_EQ(LayoutFaults(form), std::vector<std::string>{});
  EXPECT_EQ(form.Label3->text().toStdString(), tooLarge);
  // So does one that names a long file: its ends show, the tooltip has it whole.
  const std::string named = "Cannot read " + std::string(120, 'x') + ".mot: Permission denied";
  form.Desk().SetStatus(named);
  EXPECT_EQ(LayoutFaults(form), std::vector<std::string>{});
  EXPECT_TRUE(form.Label3->text().endsWith("denied"));
  EXPECT_EQ(form.Label3->toolTip().toStdString(), named);
  // Shortening touches the label alone: Status() still returns all 155 characters.
  EXPECT_EQ(form.Desk().Status(), named);
}

TEST_P(MainWindowLayoutTest, RendersToAPicture) {
  // Events still pending from show() are handled before the picture is taken.
  QCoreApplication::processEvents();
  const QImage image = form.grab().toImage();
  EXPECT_EQ(image.size(), form.size());
  // The clock label's text is drawn in its colour: pixels nearer to that
  // colour than to the silver behind it.
  const QRect clock = form.Label5->geometry();
  const QColor ink = ToQColor(profile.window.clockLabel.font.colour);
  const QColor silver(0xC0, 0xC0, 0xC0);
  // This is the sum of the differences per channel. With black ink, a smoothed pixel of (90, 90,
  // 90) is 270 from the ink and 306 from silver, so it counts; (96, 96, 96) is 288 from both and
  // does not.
  auto distance = [](QColor a, QColor b) {
    return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) +
           std::abs(a.blue() - b.blue());
  };
  int inked = 0;
  for (int y = clock.top(); y <= clock.bottom(); ++y) {
    for (int x = clock.left(); x <= clock.right(); ++x) {
      const QColor pixel = image.pixelColor(x, y);
      inked += distance(pixel, ink) < distance(pixel, silver);
    }
  }
  EXPECT_GT(inked, 30);
  const QString out = QCoreApplication::applicationDirPath() + "/windows";
  ASSERT_TRUE(QDir().mkpath(out));
  // The deliverable's name keeps the profiles' pictures apart; a later run replaces them.
  const QString file = out + "/" + QString::fromStdString(profile.deliverable) + ".png";
  EXPECT_TRUE(image.save(file)) << file.toStdString();
}

// The deliverable becomes part of the test's name, so it must be unique and made of characters
// GoogleTest accepts there.
INSTANTIATE_TEST_SUITE_P(AllDeliverables, MainWindowLayoutTest, ::testing::ValuesIn(Profiles()),
                         [](const auto& info) { return info.param->deliverable; });

// Eight programs share the caption "M.Z.K": each names itself to the
// desktop by its menu entry, window class and icon.
TEST(ProgramNameTest, EachProgramNamesItsDesktopEntryClassAndIcon) {
  // An icon theme as the installation leaves one: an icon named after each program.
  ScratchDir icons;
  // ScratchDir::Write opens a file but creates no directories, so the tree has to exist first.
  fs::create_directories(icons / "hicolor/48x48/apps");
  icons.Write("hicolor/index.theme",
              "[Icon Theme]\nName=hicolor\nDirectories=48x48/apps\n\n"
              "[48x48/apps]\nSize=48\nType=Fixed\n");
  QImage square(48, 48, QImage::Format_ARGB32);
  square.fill(Qt::blue);
  for (const WriterProfile& p : AllProfiles()) {
    ASSERT_TRUE(square.save(QString::fromStdString(
        (icons / ("hicolor/48x48/apps/" + p.deliverable + ".png")).string())));
  }
  QIcon::setThemeSearchPaths({QString::fromStdString(icons.Path().string())});
  QIcon::setThemeName("hicolor");
  for (const WriterProfile& p : AllProfiles()) {
    NameProgramToTheDesktop(p.deliverable);
    EXPECT_EQ(QGuiApplication::desktopFileName().toStdString(), p.deliverable);
    EXPECT_EQ(QCoreApplication::applicationName().toStdString(), p.deliverable);
    // An icon taken from a theme carries the name it was found under, which is why a picture for
    // each program was saved above.
    EXPECT_EQ(QGuiApplication::windowIcon().name().toStdString(), p.deliverable);
  }
}

// A COM button's tooltip tells the device the port map gives it now.
TEST(ComButtonToolTipTest, ShowsWhatThePortMapResolvesAtEveryHover) {
  ScratchDir dir;
  dir.Write("comports.conf", "COM2 = rfc2217://127.0.0.1:4001\n");
  TForm1 form(*FindProfile("tavo1657"), dir.Slash());
  form.show();
  QRadioButton* com2 = form.RadioButtons[1];
  // sendEvent returns after the event has been handled, so the tooltip read next is the one this
  // hover produced.
  auto hover = [com2] {
    QHelpEvent help(QEvent::ToolTip, QPoint(2, 2), com2->mapToGlobal(QPoint(2, 2)));
    QCoreApplication::sendEvent(com2, &help);
    return com2->toolTip().toStdString();
  };
  EXPECT_EQ(hover(),
            "COM2 = rfc2217://127.0.0.1:4001 (" + (dir / "comports.conf").string() + ":1)");
  dir.Write("comports.conf", "COM2 = /dev/ttyUSB7\n");
  EXPECT_EQ(hover(), "COM2 = /dev/ttyUSB7 (" + (dir / "comports.conf").string() + ":1)");
  // Without the "=" the line is no valid entry, and the tooltip must say what was expected.
  dir.Write("comports.conf", "COM2 /dev/ttyUSB7\n");
  EXPECT_NE(hover().find("expected 'COMn = device'"), std::string::npos);
}

}  // namespace
}  // namespace tavo::testing

// RunWindowTests creates the QApplication before the tests run; widgets, fonts and
// applicationDirPath() all need it.
int main(int argc, char** argv) { return tavo::testing::RunWindowTests(argc, argv); }
