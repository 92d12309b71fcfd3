#include "monitor/forms/monitor_look.h"

#include <QPalette>
#include <QWidget>

#include "platform/desk.h"

namespace tavo::monitor_look {

namespace {

// The frame that the profile's window sizes include: a border on each side
// and the caption bar above.
constexpr int kFrameBorder = 4;
constexpr int kCaptionHeight = 19;

}  // namespace

QRect ClientRect(const Rect& window) {
  return {window.left, window.top, window.width - 2 * kFrameBorder,
          window.height - kCaptionHeight - 2 * kFrameBorder};
}

QFont ToQFont(const FontSpec& design, const QFont& parent) {
  if (design.face.empty()) return parent;
  QFont font(Text(design.face));
  font.setPixelSize(design.pixelHeight);
  font.setBold(design.bold);
  return font;
}

void ApplyFont(QWidget& widget, const FontSpec& design) {
  if (design.face.empty()) return;
  widget.setFont(ToQFont(design, widget.font()));
  if (design.colour.windowText) return;
  QPalette palette = widget.palette();
  const QColor colour = QColor::fromRgb(design.colour.rgb);
  for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::ButtonText, QPalette::Text}) {
    palette.setColor(role, colour);
  }
  widget.setPalette(palette);
}

QString ToQtFilter(const std::string& filter) {
  const FileFilter parsed = ParseFileFilter(filter);
  QString patterns = Text(parsed.patterns);
  patterns.replace(';', ' ');
  const QString description = Text(parsed.description);
  // Qt reads the patterns from the parentheses at the end of the description.
  if (description.endsWith("(" + patterns + ")")) return description;
  return description + " (" + patterns + ")";
}

}  // namespace tavo::monitor_look
