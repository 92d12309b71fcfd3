// Where a second window opens beside the first on a screen too small for
// both at their own places: clear of the first one's frame if the screen has
// room, else clear at least of the controls a user must see (the status line
// and the buttons), moving the first window too only when that is the one way.
#pragma once

#include <QPoint>
#include <QRect>
#include <optional>

namespace tavo {

struct WindowPlaces {
  QPoint window;  // the top-left corners of the two frames
  QPoint other;
};

// `window` and `other` are the frames as they are; `controls` lies inside
// `other`. Nothing when `window` already covers none of `controls`, or when
// `area` has no room for both.
std::optional<WindowPlaces> PlaceClearOf(const QRect& area, const QRect& window, const QRect& other,
                                         const QRect& controls);

}  // namespace tavo
