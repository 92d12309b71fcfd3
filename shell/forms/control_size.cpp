#include "shell/forms/control_size.h"

#include <QAbstractButton>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <algorithm>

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
  if (const auto* button = qobject_cast<const QAbstractButton*>(&control)) {
    return button->sizeHint().width();  // indicator, spacing and caption
  }
  return 0;
}

void FitToCaption(QWidget& control, int designWidth) {
  control.resize(std::max(designWidth, CaptionWidth(control)), control.height());
}

}  // namespace tavo
