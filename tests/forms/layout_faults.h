// What a person would see wrong in a window as it is laid out: a control
// that runs out of its window or group box, a caption cut by its control,
// two controls over each other, a window that does not fit the screen.
#pragma once

#include <QAbstractButton>
#include <QGroupBox>
#include <QLabel>
#include <QScreen>
#include <QWidget>
#include <functional>
#include <string>
#include <vector>

#include "window/forms/control_size.h"

namespace tavo::testing {

// Pairs of controls whose overlap the design asks for (the on-screen keys
// share their edge with their neighbours).
using DesignedOverlap = std::function<bool(const QWidget&, const QWidget&)>;

inline std::string NameOf(const QWidget& w) { return w.objectName().toStdString(); }

// The height a caption's ink needs from the control's top: a label's text
// sits at its top, and a label that wraps needs its lines' height.
inline int InkHeight(const QWidget& control) {
  if (qobject_cast<const QLabel*>(&control) != nullptr) return CaptionHeight(control);
  return control.fontMetrics().height();
}

inline void CaptionFaults(const QWidget& control, std::vector<std::string>& faults) {
  const auto* label = qobject_cast<const QLabel*>(&control);
  const auto* button = qobject_cast<const QAbstractButton*>(&control);
  if (label == nullptr && button == nullptr) return;
  const QString text = label != nullptr ? label->text() : button->text();
  if (text.trimmed().isEmpty()) return;
  const int textHeight = InkHeight(control);
  const bool wraps = label != nullptr && label->wordWrap();
  if (!wraps && CaptionWidth(control) > control.width()) {
    faults.push_back(NameOf(control) + " cut at its right");
  }
  if (textHeight > control.height()) {
    faults.push_back(NameOf(control) + " cut at its top or bottom: text " +
                     std::to_string(textHeight) + " px, control " +
                     std::to_string(control.height()) + " px");
  }
}

// Where a control draws: a label without a background only its text.
inline QRect Drawn(const QWidget& control) {
  const auto* label = qobject_cast<const QLabel*>(&control);
  if (label == nullptr || label->autoFillBackground() || label->wordWrap()) {
    return control.geometry();
  }
  const QRect ink(0, 0, CaptionWidth(control), InkHeight(control));
  return ink.translated(control.pos());
}

inline std::vector<std::string> LayoutFaults(const QWidget& window,
                                             const DesignedOverlap& designed = {}) {
  std::vector<std::string> faults;
  std::vector<const QWidget*> controls;
  for (const QWidget* child : window.findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
    if (!child->isWindow() && child->isVisibleTo(&window)) controls.push_back(child);
  }
  for (const QWidget* c : controls) {
    if (!window.rect().contains(c->geometry()))
      faults.push_back(NameOf(*c) + " runs out of the window");
    CaptionFaults(*c, faults);
    if (const auto* group = qobject_cast<const QGroupBox*>(c)) {
      for (const QWidget* inside : group->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (!group->rect().contains(inside->geometry())) {
          faults.push_back(NameOf(*inside) + " runs out of " + NameOf(*group));
        }
        CaptionFaults(*inside, faults);
      }
    }
  }
  for (size_t i = 0; i < controls.size(); ++i) {
    for (size_t j = i + 1; j < controls.size(); ++j) {
      const QWidget& a = *controls[i];
      const QWidget& b = *controls[j];
      if (!Drawn(a).intersects(Drawn(b))) continue;
      if (designed && (designed(a, b) || designed(b, a))) continue;
      faults.push_back(NameOf(a) + " and " + NameOf(b) + " cover each other");
    }
  }
  if (const QScreen* screen = window.screen()) {
    if (!screen->availableGeometry().contains(window.frameGeometry())) {
      faults.push_back("the window runs out of the screen's available area");
    }
  }
  return faults;
}

}  // namespace tavo::testing
