// The profile's look as Qt takes it: fonts, colours, rectangles.
#pragma once

#include <QColor>
#include <QFont>
#include <QRect>
#include <QString>
#include <string>

#include "monitor/monitor_profile.h"

class QWidget;

namespace tavo::monitor_look {

// A profile text (UTF-8) as Qt shows it.
inline QString Text(const std::string& text) { return QString::fromStdString(text); }

inline QRect ToQRect(const Rect& r) { return {r.left, r.top, r.width, r.height}; }

// The client area of a window whose profile size includes its frame.
QRect ClientRect(const Rect& window);

// `design` over `parent`: a design without a face keeps the parent's font.
QFont ToQFont(const FontSpec& design, const QFont& parent);

// Sets the widget's font and its text colour (a window-text colour keeps the
// desktop's own).
void ApplyFont(QWidget& widget, const FontSpec& design);

// "description|pattern;pattern" as a Qt file-dialog filter.
QString ToQtFilter(const std::string& filter);

}  // namespace tavo::monitor_look
