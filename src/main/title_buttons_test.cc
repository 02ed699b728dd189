/*
 * Checks the title-button helpers against a FakeWindow that adds each call it receives to a shared
 * CallLog, so each test compares the exact calls and their order. The fake can be told which
 * buttons are missing and what the monitor and outer-size queries answer.
 */
#include "main/title_buttons.h"

#include <gtest/gtest.h>

#include "main/fake_window_test_util.h"

namespace tamvo::shell {
namespace {

using testing::CallLog;
using testing::FakeWindow;

TEST(HideTitleButtons, HidesCloseMinimizeZoomInOrderSkippingMissing) {
  {
    CallLog log;
    FakeWindow window(log);
    hide_title_buttons(window);
    EXPECT_EQ(log, (CallLog{"hide_title_button(Close)", "hide_title_button(Minimize)", "hide_title_button(Zoom)"}));
  }
  {
    CallLog log;
    FakeWindow window(log);
    // A missing button still gets its call, which is logged with "missing", and Zoom after it is
    // still hidden.
    window.has_button[TitleButton::Close] = false;
    window.has_button[TitleButton::Minimize] = false;
    hide_title_buttons(window);
    EXPECT_EQ(log, (CallLog{"hide_title_button(Close) missing", "hide_title_button(Minimize) missing",
                            "hide_title_button(Zoom)"}));
  }
}

TEST(RehideTitleButtons, OnlyAfterResizeFocusAndThemeChange) {
  const struct {
    WindowEvent event;
    bool rehides;
  } cases[] = {
      {WindowEvent::Resized, true},
      {WindowEvent::Moved, false},
      {WindowEvent::CloseRequested, false},
      {WindowEvent::Destroyed, false},
      {WindowEvent::Focused, true},
      {WindowEvent::ScaleFactorChanged, false},
      {WindowEvent::DragDrop, false},
      {WindowEvent::ThemeChanged, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.event));
    CallLog log;
    FakeWindow window(log);
    rehide_title_buttons(window, c.event);
    // Rehiding makes one call per button, so the log has three entries. An event that does not
    // rehide leaves the log empty.
    EXPECT_EQ(log.size(), c.rehides ? 3u : 0u);
  }
}

TEST(WindowExceedsWorkArea, StrictlyWiderOrTaller) {
  const struct {
    PhysicalSize outer, work_area;
    bool exceeds;
  } cases[] = {
      {{1280, 800}, {1280, 800}, false},
      {{1281, 800}, {1280, 800}, true},
      {{1280, 801}, {1280, 800}, true},
      {{1279, 799}, {1280, 800}, false},
      {{2560, 1600}, {1920, 1050}, true},
      {{2560, 700}, {1920, 1050}, true},   // wider only
      {{1280, 1600}, {1920, 1050}, true},  // taller only
      {{0, 0}, {0, 0}, false},
      {{1, 0}, {0, 0}, true},
      {{0xFFFFFFFFu, 1}, {0xFFFFFFFEu, 1}, true},
  };
  // The cases sit one pixel either side of each edge: equal sizes never exceed, and one more in
  // either dimension does. The last case works near the largest 32-bit value, where only
  // comparison and no arithmetic takes place.
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.outer.width) + "x" + std::to_string(c.outer.height));
    EXPECT_EQ(window_exceeds_work_area(c.outer, c.work_area), c.exceeds);
  }
}

MonitorInfo monitor_with_work_area(std::uint32_t width, std::uint32_t height) {
  MonitorInfo monitor;
  monitor.name = "screen";
  // The full size is 30 taller than the work area, so a case can only pass if the work area, not
  // the full size, is what gets compared.
  monitor.size = {width, height + 30};
  monitor.work_area_size = {width, height};
  return monitor;
}

TEST(WindowNeedsMaximizing, AsksBothAndNeedsBothAnswers) {
  struct Case {
    const char* name;
    Expected<std::optional<MonitorInfo>> monitor;
    std::optional<PhysicalSize> outer;
    bool maximise;
  };
  // In "larger", a 1280x800 outer size against a 1024x670 work area exceeds it both ways, so the
  // window is maximised. "monitor query fails" holds an Error, and "no monitor" holds an empty
  // optional.
  const Case cases[] = {
      {"larger", std::optional(monitor_with_work_area(1024, 670)), PhysicalSize{1280, 800}, true},
      {"equal", std::optional(monitor_with_work_area(1280, 800)), PhysicalSize{1280, 800}, false},
      {"smaller", std::optional(monitor_with_work_area(1920, 1050)), PhysicalSize{1280, 800}, false},
      {"no monitor", std::optional<MonitorInfo>(), PhysicalSize{1280, 800}, false},
      {"monitor query fails", Error{"gone"}, PhysicalSize{1280, 800}, false},
      {"size query fails", std::optional(monitor_with_work_area(1024, 670)), std::nullopt, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CallLog log;
    FakeWindow window(log);
    window.monitor = c.monitor;
    window.outer = c.outer;
    EXPECT_EQ(window_needs_maximizing(window), c.maximise);
    // Both queries are logged in every case, even when the first answer already rules out
    // maximising.
    EXPECT_EQ(log, (CallLog{"current_monitor", "outer_size"}));
  }
}

}  // namespace
}  // namespace tamvo::shell
