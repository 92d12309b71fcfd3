// The stand-in fonts draw some captions a little wider than the fonts the
// windows were designed with. A control keeps the place and size it was
// given unless its caption needs more width: it then grows to the right, so
// that no caption is cut.
#pragma once

class QWidget;

namespace tavo {

// The width a label, button, check box or radio button needs to show its
// whole caption; 0 for other controls.
int CaptionWidth(const QWidget& control);

// Sets the width to the larger of `designWidth` and CaptionWidth.
void FitToCaption(QWidget& control, int designWidth);

}  // namespace tavo
