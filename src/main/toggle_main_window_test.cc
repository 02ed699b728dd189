/*
 * Drives toggle_main_window through a FakeApplication and a FakeWindow that append each call to
 * one shared CallLog, so every test checks the exact queries and commands in order. Each case sets
 * what the visible, minimised, focused and full-screen queries answer, with nullopt standing for a
 * failed query, and what the commands report.
 */
#include "main/toggle_main_window.h"

#include <gtest/gtest.h>

#include "main/fake_window_test_util.h"

namespace tamvo::shell {
namespace {

using testing::CallLog;
using testing::FakeApplication;
using testing::FakeWindow;

// The bring-back sequence for a window that starts outside full screen: is_fullscreen is asked
// after show, and set_fullscreen and focus follow.
const CallLog kShowSteps = {"show_application", "unminimize", "show", "is_fullscreen", "set_fullscreen(true)",
                            "focus"};

// Puts the window lookup first and the steps that follow the queries last. For example,
// with_lookup({"is_visible"}, hide) gives get_webview_window(main), is_visible, hide_application.
CallLog with_lookup(CallLog queries, const CallLog& then) {
  queries.insert(queries.begin(), "get_webview_window(main)");
  queries.insert(queries.end(), then.begin(), then.end());
  return queries;
}

TEST(ToggleMainWindow, DecidesFromTheQueriesInOrder) {
  using B = std::optional<bool>;
  const B no = false, yes = true, fails = std::nullopt;
  struct Case {
    const char* name;
    B visible, minimized, focused;
    CallLog expected;
  };
  const CallLog hide = {"hide_application"};
  // The queries stop at the first answer that rules out hiding. A visible query that says no or
  // fails ends after is_visible, and a yes from is_minimized skips is_focused. A failed
  // is_minimized counts as no, so is_focused decides.
  const Case cases[] = {
      {"in front and in use", yes, no, yes, with_lookup({"is_visible", "is_minimized", "is_focused"}, hide)},
      {"hidden", no, no, yes, with_lookup({"is_visible"}, kShowSteps)},
      {"visible query fails", fails, no, yes, with_lookup({"is_visible"}, kShowSteps)},
      {"minimised", yes, yes, yes, with_lookup({"is_visible", "is_minimized"}, kShowSteps)},
      {"minimised query fails: focus decides, hide", yes, fails, yes,
       with_lookup({"is_visible", "is_minimized", "is_focused"}, hide)},
      {"minimised query fails: focus decides, show", yes, fails, no,
       with_lookup({"is_visible", "is_minimized", "is_focused"}, kShowSteps)},
      {"another application active", yes, no, no,
       with_lookup({"is_visible", "is_minimized", "is_focused"}, kShowSteps)},
      {"focused query fails", yes, no, fails,
       with_lookup({"is_visible", "is_minimized", "is_focused"}, kShowSteps)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CallLog log;
    FakeWindow window(log);
    FakeApplication app(log);
    app.window = &window;
    window.visible = c.visible;
    window.minimized = c.minimized;
    window.focused = c.focused;
    // Kept false so that the show steps include set_fullscreen(true), as kShowSteps expects.
    window.fullscreen = false;
    toggle_main_window(app, ShortcutPhase::Pressed);
    EXPECT_EQ(log, c.expected);
  }
}

TEST(ToggleMainWindow, ShowRoadEntersFullScreenUnlessAlreadyThere) {
  const struct {
    const char* name;
    std::optional<bool> fullscreen;
    bool enters;
  } cases[] = {
      {"not in full screen", false, true},
      {"already in full screen", true, false},
      {"full-screen query fails", std::nullopt, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CallLog log;
    FakeWindow window(log);
    FakeApplication app(log);
    app.window = &window;
    // The window is hidden, so every case takes the bring-back path. A failed full-screen query
    // counts as not in full screen, so the window enters it.
    window.visible = false;
    window.fullscreen = c.fullscreen;
    toggle_main_window(app, ShortcutPhase::Pressed);
    CallLog expected = {"get_webview_window(main)", "is_visible", "show_application", "unminimize", "show",
                        "is_fullscreen"};
    if (c.enters) expected.push_back("set_fullscreen(true)");
    expected.push_back("focus");
    EXPECT_EQ(log, expected);
  }
}

TEST(ToggleMainWindow, EveryShowStepRunsWhenTheOnesBeforeFail) {
  CallLog log;
  FakeWindow window(log);
  FakeApplication app(log);
  app.window = &window;
  app.show_result = false;
  window.visible = std::nullopt;
  window.fullscreen = std::nullopt;
  // Every command reports failure, yet the log still holds all of them, in order.
  for (const char* command : {"unminimize", "show", "set_fullscreen(true)", "focus"}) {
    window.command_results[command] = false;
  }
  toggle_main_window(app, ShortcutPhase::Pressed);
  EXPECT_EQ(log, with_lookup({"is_visible"}, kShowSteps));
}

TEST(ToggleMainWindow, ReleaseAndMissingWindowDoNothing) {
  {
    CallLog log;
    FakeWindow window(log);
    FakeApplication app(log);
    app.window = &window;
    window.visible = true;
    window.minimized = false;
    window.focused = true;
    toggle_main_window(app, ShortcutPhase::Released);
    EXPECT_TRUE(log.empty());
  }
  {
    CallLog log;
    FakeApplication app(log);
    // No window is given to the fake application, and the log shows that nothing follows the
    // lookup.
    toggle_main_window(app, ShortcutPhase::Pressed);
    EXPECT_EQ(log, (CallLog{"get_webview_window(main)"}));
  }
}

}  // namespace
}  // namespace tamvo::shell
