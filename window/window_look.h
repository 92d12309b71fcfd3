// The look of a window's controls as a profile gives it: colours, places,
// fonts, labels and buttons. Plain data, shared by the main window and the
// monitor window; window/forms/ turns it into Qt widgets.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace tavo {

// A colour as 0xRRGGBB, or the desktop's own window-text colour.
struct Colour {
  uint32_t rgb = 0;
  bool windowText = false;

  friend bool operator==(const Colour&, const Colour&) = default;
};

struct Point {
  int left = 0;
  int top = 0;

  friend bool operator==(const Point&, const Point&) = default;
};

// Left and top in the parent's client area (screen coordinates for a window,
// whose width and height then include its frame).
struct Rect {
  int left = 0;
  int top = 0;
  int width = 0;
  int height = 0;

  int Right() const { return left + width; }
  int Bottom() const { return top + height; }
  friend bool operator==(const Rect&, const Rect&) = default;
};

struct FontSpec {
  std::string face;
  int pixelHeight = 0;
  bool bold = false;
  Colour colour;

  friend bool operator==(const FontSpec&, const FontSpec&) = default;
};

// A label. A width and height of 0 mean the label sizes itself to its text.
struct LabelSpec {
  Rect rect;
  std::string text;
  FontSpec font;
  std::optional<Colour> background;  // none: the parent's background shows
};

// A button, a check box or a radio button. A font without a face is the
// parent window's font.
struct ButtonSpec {
  Rect rect;
  std::string caption;
  FontSpec font;
  bool checked = false;  // check boxes and radio buttons
};

}  // namespace tavo
