#include "window/forms/window_place.h"

#include <algorithm>
#include <vector>

namespace tavo {

namespace {

int Moved(const QRect& from, const QPoint& to) { return (to - from.topLeft()).manhattanLength(); }

// Beside `keep` on each of its four sides, the other way unchanged, where
// that lies inside `area`.
std::vector<QPoint> Beside(const QRect& area, const QRect& window, const QRect& keep) {
  std::vector<QPoint> out;
  for (const QPoint side :
       {QPoint(keep.right() + 1, window.top()), QPoint(keep.left() - window.width(), window.top()),
        QPoint(window.left(), keep.bottom() + 1),
        QPoint(window.left(), keep.top() - window.height())}) {
    if (area.contains(QRect(side, window.size()))) out.push_back(side);
  }
  return out;
}

// `window` against one edge of the screen and `other` moved the least way
// to leave its controls clear of it, for each of the four edges.
std::vector<WindowPlaces> BothMoved(const QRect& area, const QRect& window, const QRect& other,
                                    const QRect& controls) {
  const QPoint inside = controls.topLeft() - other.topLeft();
  std::vector<WindowPlaces> out;
  const auto add = [&](QPoint w, QPoint o) {
    if (area.contains(QRect(w, window.size())) && area.contains(QRect(o, other.size()))) {
      out.push_back({w, o});
    }
  };
  const QPoint w = window.topLeft();
  const QPoint o = other.topLeft();
  const int above = area.top();
  add({w.x(), above}, {o.x(), std::max(o.y(), above + window.height() - inside.y())});
  const int below = area.bottom() + 1 - window.height();
  add({w.x(), below}, {o.x(), std::min(o.y(), below - inside.y() - controls.height())});
  const int left = area.left();
  add({left, w.y()}, {std::max(o.x(), left + window.width() - inside.x()), o.y()});
  const int right = area.right() + 1 - window.width();
  add({right, w.y()}, {std::min(o.x(), right - inside.x() - controls.width()), o.y()});
  return out;
}

}  // namespace

std::optional<WindowPlaces> PlaceClearOf(const QRect& area, const QRect& window, const QRect& other,
                                         const QRect& controls) {
  if (!window.intersects(controls)) return std::nullopt;
  const auto nearest = [&window](const std::vector<QPoint>& places) -> std::optional<QPoint> {
    if (places.empty()) return std::nullopt;
    return *std::min_element(places.begin(), places.end(), [&](QPoint a, QPoint b) {
      return Moved(window, a) < Moved(window, b);
    });
  };
  for (const QRect& keep : {other, controls}) {
    if (const auto place = nearest(Beside(area, window, keep))) {
      return WindowPlaces{*place, other.topLeft()};
    }
  }
  const std::vector<WindowPlaces> both = BothMoved(area, window, other, controls);
  if (both.empty()) return std::nullopt;
  return *std::min_element(both.begin(), both.end(), [&](const auto& a, const auto& b) {
    return Moved(window, a.window) + Moved(other, a.other) <
           Moved(window, b.window) + Moved(other, b.other);
  });
}

}  // namespace tavo
