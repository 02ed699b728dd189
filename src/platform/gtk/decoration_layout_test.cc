/*
 * Tests the title-bar layout helpers: building a layout string from the allowed buttons, and
 * removing one named button from a layout wherever it stands. Layout items are separated by
 * commas, and a single colon splits the two sides. The colon always survives, so a layout with
 * every button removed is ":".
 */
#include "platform/gtk/decoration_layout.h"

#include <gtest/gtest.h>

namespace tamvo::gtk {
namespace {

TEST(DecorationLayout, InitialLayoutHoldsTheAllowedButtons) {
  EXPECT_EQ(initial_decoration_layout(true, true, true), ":minimize,maximize,close");
  EXPECT_EQ(initial_decoration_layout(false, true, true), ":maximize,close");
  EXPECT_EQ(initial_decoration_layout(true, false, false), ":minimize");
  EXPECT_EQ(initial_decoration_layout(false, false, false), ":");
}

TEST(DecorationLayout, RemovesOneButtonWhereverItStands) {
  struct Case {
    std::string_view layout;
    TitleButton button;
    std::optional<std::string> expected;
  };
  // Each case gives an input layout, the button to remove, and the result. The result is nullopt
  // when the button is not in the layout. As the third case shows, Zoom is written "maximize".
  // Emptying one side leaves that side blank but keeps the colon, as "menu:close" becoming "menu:"
  // shows.
  const Case cases[] = {
      {":minimize,maximize,close", TitleButton::Close, ":minimize,maximize"},
      {":minimize,maximize", TitleButton::Minimize, ":maximize"},
      {":maximize", TitleButton::Zoom, ":"},
      {"close,menu:minimize", TitleButton::Close, "menu:minimize"},
      {"menu:close", TitleButton::Close, "menu:"},
      {":", TitleButton::Close, std::nullopt},
      {":minimize,maximize", TitleButton::Close, std::nullopt},
      {"", TitleButton::Zoom, std::nullopt},
      // Names are whole items: "closer" is not "close".
      {":closer", TitleButton::Close, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(remove_layout_button(c.layout, c.button), c.expected) << c.layout;
  }
}

// Removes Close, then Minimize, then Zoom from the full layout. Each step must succeed, the result
// must be ":", and one more removal must report that there is nothing to remove.
TEST(DecorationLayout, RemovingEveryButtonInOrderLeavesAnEmptyLayout) {
  std::string layout = initial_decoration_layout(true, true, true);
  for (TitleButton b : {TitleButton::Close, TitleButton::Minimize, TitleButton::Zoom}) {
    auto next = remove_layout_button(layout, b);
    ASSERT_TRUE(next) << layout;
    layout = *next;
  }
  EXPECT_EQ(layout, ":");
  EXPECT_FALSE(remove_layout_button(layout, TitleButton::Close));
}

}  // namespace
}  // namespace tamvo::gtk
