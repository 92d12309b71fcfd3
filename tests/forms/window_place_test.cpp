// Where the monitor window opens beside the main window on a small screen.
#include "window/forms/window_place.h"

#include "tests/forms/form_test_support.h"

namespace tavo::testing {
namespace {

struct PlaceCase {
  const char* what;
  QRect window, other;
  std::optional<WindowPlaces> expected;
};

// A main window of 290x250 whose controls lie 14..244 across and 40..170
// down; a monitor window of 440x340.
QRect Controls(const QRect& other) { return {other.topLeft() + QPoint(14, 40), QSize(231, 131)}; }

void ExpectPlaces(const QRect& area, const PlaceCase& c) {
  const std::optional<WindowPlaces> got = PlaceClearOf(area, c.window, c.other, Controls(c.other));
  ASSERT_EQ(got.has_value(), c.expected.has_value()) << c.what;
  if (!got) return;
  EXPECT_EQ(got->window, c.expected->window) << c.what;
  EXPECT_EQ(got->other, c.expected->other) << c.what;
}

TEST(WindowPlaceTest, MovesTheLeastWayToLeaveTheMainWindowOrItsControlsInView) {
  const QSize monitor(440, 340);
  const QSize main(290, 250);
  for (const PlaceCase& c : {
           PlaceCase{"clear already", {{500, 0}, monitor}, {{0, 250}, main}, {}},
           PlaceCase{"clear of the controls, over the main window's edge",
                     {{300, 0}, monitor},
                     {{0, 200}, main},
                     {}},
           PlaceCase{"beside the whole main window",
                     {{200, 100}, monitor},
                     {{0, 250}, main},
                     WindowPlaces{{290, 100}, {0, 250}}},
       }) {
    ExpectPlaces({0, 0, 800, 600}, c);
  }
  // Too narrow for the two side by side and too low for them stacked.
  ExpectPlaces({0, 0, 700, 500}, {"beside the controls",
                                  {{100, 160}, monitor},
                                  {{0, 100}, main},
                                  WindowPlaces{{245, 160}, {0, 100}}});
  // Room only when the main window moves too: up, under the monitor's
  // place, the least way of the four.
  ExpectPlaces({0, 0, 800, 600}, {"both moved",
                                  {{280, 260}, monitor},
                                  {{260, 274}, main},
                                  WindowPlaces{{280, 260}, {260, 89}}});
}

TEST(WindowPlaceTest, StaysWhereItIsWhenTheScreenHasNoRoomForBoth) {
  const QRect other({0, 0}, QSize(290, 250));
  EXPECT_FALSE(PlaceClearOf({0, 0, 500, 400}, {{0, 0}, QSize(440, 340)}, other, Controls(other)));
}

}  // namespace
}  // namespace tavo::testing

int main(int argc, char** argv) { return tavo::testing::RunWindowTests(argc, argv); }
