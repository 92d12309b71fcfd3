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

// The height a label's text needs from its top (its ink: the text sits at
// the label's top); 0 for other controls.
int CaptionHeight(const QWidget& control);

// Sets the width to the larger of `designWidth` and CaptionWidth; a label
// also grows down to CaptionHeight, so that no text is cut.
void FitToCaption(QWidget& control, int designWidth);

// After every control of `window` has its place: a control that grew for its
// caption into the control to its right moves left into free room if there
// is some; a label that still runs into it wraps its words within the room
// left before it.
void KeepGrownControlsClear(QWidget& window);

// Moves a window (its frame included) inside the screen's available area,
// as far as it fits, so that no control lies off the screen or under a panel.
void KeepInsideScreen(QWidget& window);

}  // namespace tavo
