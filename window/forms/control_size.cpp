/*
 * Measures the room a caption needs, grows controls to it, and then settles the collisions that
 * this growth causes. FitToCaption marks each control it widened with a dynamic property, and
 * KeepGrownControlsClear later reads that mark, so fitting must come first and the controls must
 * already have their places. Keeping a window on the screen is a separate step that uses only the
 * window's frame.
 */
#include "window/forms/control_size.h"

#include <QAbstractButton>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <algorithm>
#include <vector>

namespace tavo {

int CaptionWidth(const QWidget& control) {
  if (const auto* label = qobject_cast<const QLabel*>(&control)) {
    return label->fontMetrics().horizontalAdvance(label->text());
  }
  if (const auto* button = qobject_cast<const QPushButton*>(&control)) {
    // The caption is centred inside the frame; a pixel to spare each side.
    const int frame = button->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, button);
    return button->fontMetrics().horizontalAdvance(button->text()) + 2 * (frame + 1);
  }
  // QPushButton is a QAbstractButton too, so it has to be tested before this broader case.
  if (const auto* button = qobject_cast<const QAbstractButton*>(&control)) {
    return button->sizeHint().width();  // indicator, spacing and caption
  }
  return 0;
}

namespace {

constexpr const char* kGrownProperty = "tavoGrownForCaption";

std::vector<QWidget*> Controls(QWidget& window) {
  std::vector<QWidget*> out;
  for (QWidget* child : window.findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
    if (!child->isWindow()) out.push_back(child);
  }
  return out;
}

// The nearest control that `control` runs into on its right.
QWidget* RunsInto(QWidget& control, const std::vector<QWidget*>& controls) {
  QWidget* nearest = nullptr;
  for (QWidget* other : controls) {
    // A control that starts at the same x does not count as lying to the right.
    if (other == &control || other->x() <= control.x()) continue;
    if (!other->geometry().intersects(control.geometry())) continue;
    if (nearest == nullptr || other->x() < nearest->x()) nearest = other;
  }
  return nearest;
}

bool Free(const QRect& place, const QWidget& control, const std::vector<QWidget*>& controls) {
  if (place.left() < 0) return false;
  return std::none_of(controls.begin(), controls.end(), [&](const QWidget* other) {
    return other != &control && other->geometry().intersects(place);
  });
}

}  // namespace

int CaptionHeight(const QWidget& control) {
  const auto* label = qobject_cast<const QLabel*>(&control);
  if (label == nullptr || label->text().trimmed().isEmpty()) return 0;
  if (label->wordWrap()) return label->heightForWidth(label->width());
  const QFontMetrics metrics = label->fontMetrics();
  // The ink's bottom is measured from the baseline and is inclusive: an ascent of 12 and a bottom
  // of 2 need 15 rows.
  return metrics.ascent() + metrics.tightBoundingRect(label->text()).bottom() + 1;
}

void FitToCaption(QWidget& control, int designWidth) {
  const int width = std::max(designWidth, CaptionWidth(control));
  control.setProperty(kGrownProperty, width > designWidth);
  control.resize(width, std::max(control.height(), CaptionHeight(control)));
}

void KeepGrownControlsClear(QWidget& window) {
  const std::vector<QWidget*> controls = Controls(window);
  // Moves take effect at once, so later controls are checked against the new places of earlier
  // ones.
  for (QWidget* control : controls) {
    if (!control->property(kGrownProperty).toBool()) continue;
    QWidget* neighbour = RunsInto(*control, controls);
    if (neighbour == nullptr) continue;
    // right() is the last column covered, hence the + 1: a control over 10 to 59 with a neighbour
    // at 55 overlaps by 5 and moves to 5 to 54.
    const int overlap = control->geometry().right() - neighbour->x() + 1;
    const QRect moved = control->geometry().translated(-overlap, 0);
    if (Free(moved, *control, controls)) {
      control->move(moved.topLeft());
      continue;
    }
    if (auto* label = qobject_cast<QLabel*>(control)) {
      label->setWordWrap(true);
      const int room = std::max(1, neighbour->x() - label->x() - 1);
      label->resize(room, std::max(label->height(), label->heightForWidth(room)));
    }
  }
}

void KeepInsideScreen(QWidget& window) {
  const QScreen* screen = window.screen();
  if (screen == nullptr) return;
  const QRect area = screen->availableGeometry();
  const QRect frame = window.frameGeometry();
  // The outer max wins when the frame is wider than the area, so the left edge stays visible and
  // the right one runs off.
  const int left = std::max(area.left(), std::min(frame.left(), area.right() + 1 - frame.width()));
  const int top = std::max(area.top(), std::min(frame.top(), area.bottom() + 1 - frame.height()));
  if (left != frame.left() || top != frame.top()) window.move(left, top);
}

}  // namespace tavo
