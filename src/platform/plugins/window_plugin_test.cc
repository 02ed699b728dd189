/*
 * Tests the window plugin against a FakeApp whose only window is labelled "main" and a FakeWindow
 * that logs each command and can be made to fail. call builds an invocation from the given window
 * label, captures the resolver's answer and reports whether handle claimed the command. The tests
 * check each command's answer and log entry, the refusal texts for bad arguments, missing windows
 * and failing windows, and that other names are not handled.
 */
#include "platform/plugins/window_plugin.h"

#include <gtest/gtest.h>

#include <optional>

namespace tamvo::plugins {
namespace {

using nlohmann::json;

// A window that records the commands it gets; `fail` makes every command fail.
class FakeWindow : public Window {
 public:
  // One entry per command received; the tests clear it before each case.
  std::vector<std::string> log;
  // When set, the command methods return false and is_fullscreen returns nullopt.
  bool fail = false;
  bool fullscreen = false;

  std::string label() const override { return "main"; }
  std::optional<bool> is_visible() override { return true; }
  std::optional<bool> is_minimized() override { return false; }
  std::optional<bool> is_focused() override { return true; }
  // Logs even when failing, so a test can see that the call reached the window.
  std::optional<bool> is_fullscreen() override {
    log.push_back("is_fullscreen");
    if (fail) return std::nullopt;
    return fullscreen;
  }
  std::optional<PhysicalSize> outer_size() override { return PhysicalSize{}; }
  Expected<std::optional<MonitorInfo>> current_monitor() override { return std::optional<MonitorInfo>{}; }
  bool show() override { return rec("show"); }
  bool hide() override { return rec("hide"); }
  bool minimize() override { return rec("minimize"); }
  bool unminimize() override { return rec("unminimize"); }
  bool maximize() override { return rec("maximize"); }
  bool toggle_maximize() override { return rec("toggle_maximize"); }
  // Keeps the state, so a following is_fullscreen answers what was set.
  bool set_fullscreen(bool on) override {
    fullscreen = on;
    return rec(on ? "set_fullscreen:true" : "set_fullscreen:false");
  }
  bool focus() override { return rec("focus"); }
  bool close() override { return rec("close"); }
  bool start_dragging() override { return rec("start_dragging"); }
  bool hide_title_button(TitleButton) override { return true; }

 private:
  // Records the command and reports success unless fail is set.
  bool rec(std::string what) {
    log.push_back(std::move(what));
    return !fail;
  }
};

class FakeApp : public Application {
 public:
  FakeWindow main;
  std::string asked;
  bool emit_event_to_pages(std::string_view, const std::string&) override { return true; }
  bool emit_event_to_listeners(std::string_view, const std::string&) override { return true; }
  // Runs the work at once, on the calling thread.
  bool post_to_main_thread(std::function<void()> work) override {
    work();
    return true;
  }
  // Remembers the label asked for, so tests can check which window the plugin chose; any label
  // other than "main" finds no window.
  Window* get_webview_window(std::string_view label) override {
    asked = std::string(label);
    return label == "main" ? &main : nullptr;
  }
  bool hide_application() override { return true; }
  bool show_application() override { return true; }
  bool with_webview(std::uint64_t, std::function<void(NativeWebview&)>) override { return false; }
};

struct Answer {
  bool ok;
  std::string body;
};

std::optional<Answer> call(Plugin& plugin, std::string command, json args, std::string window = "main",
                           bool* known = nullptr) {
  std::optional<Answer> answer;
  CommandInvocation inv;
  inv.command = command;
  // The window label given here is what the plugin looks up.
  inv.webview = CallingWebview{1, window, window, true};
  inv.body = std::move(args);
  inv.resolver = InvocationResolver([&](bool ok, std::string b) { answer = Answer{ok, std::move(b)}; });
  const bool handled = plugin.handle(command, std::move(inv));
  if (known) *known = handled;
  return answer;
}

TEST(WindowPlugin, CommandsActOnTheCallersWindow) {
  auto app = std::make_shared<FakeApp>();
  auto plugin = make_window_plugin(app);
  struct Case {
    std::string command;
    json args;
    std::string answer;
    std::string logged;
  };
  // Order matters: each is_fullscreen reads the state set by the set_fullscreen just before it,
  // giving "true" and then "false".
  const Case cases[] = {
      {"close", json::object(), "null", "close"},
      {"minimize", json::object(), "null", "minimize"},
      {"toggle_maximize", json::object(), "null", "toggle_maximize"},
      {"start_dragging", json::object(), "null", "start_dragging"},
      {"set_fullscreen", json{{"value", true}}, "null", "set_fullscreen:true"},
      {"is_fullscreen", json::object(), "true", "is_fullscreen"},
      {"set_fullscreen", json{{"value", false}}, "null", "set_fullscreen:false"},
      {"is_fullscreen", json::object(), "false", "is_fullscreen"},
  };
  for (const auto& c : cases) {
    app->main.log.clear();
    auto answer = call(*plugin, c.command, c.args);
    ASSERT_TRUE(answer.has_value()) << c.command;
    EXPECT_TRUE(answer->ok) << c.command << ": " << answer->body;
    EXPECT_EQ(answer->body, c.answer) << c.command;
    // Each command must reach the window exactly once.
    EXPECT_EQ(app->main.log, std::vector<std::string>{c.logged}) << c.command;
  }
  // `asked` holds the last label requested, showing that the lookup used the caller's window.
  EXPECT_EQ(app->asked, "main");
}

TEST(WindowPlugin, FailuresAndBadArguments) {
  auto app = std::make_shared<FakeApp>();
  auto plugin = make_window_plugin(app);
  struct Case {
    std::string command;
    json args;
    std::string window;
    bool fail;
    std::string error;
  };
  const Case cases[] = {
      {"set_fullscreen", json::object(), "main", false,
       "invalid args `value` for command `set_fullscreen`: command set_fullscreen missing required key value"},
      {"set_fullscreen", json{{"value", "yes"}}, "main", false,
       "invalid args `value` for command `set_fullscreen`: invalid type: string \"yes\", expected a boolean"},
      {"set_fullscreen", json{{"value", 1}}, "main", false,
       "invalid args `value` for command `set_fullscreen`: invalid type: integer `1`, expected a boolean"},
      {"close", json::object(), "other", false, "window not found"},
      {"minimize", json::object(), "main", true, "window command minimize failed"},
      {"is_fullscreen", json::object(), "main", true, "window command is_fullscreen failed"},
  };
  for (const auto& c : cases) {
    app->main.fail = c.fail;
    app->main.log.clear();
    auto answer = call(*plugin, c.command, c.args, c.window);
    ASSERT_TRUE(answer.has_value()) << c.error;
    EXPECT_FALSE(answer->ok);
    EXPECT_EQ(answer->body, c.error);
  }
  app->main.fail = false;
  app->main.log.clear();
  // null is not a boolean, so the call is refused and set_fullscreen never reaches the window.
  call(*plugin, "set_fullscreen", json{{"value", nullptr}});
  EXPECT_TRUE(app->main.log.empty());
}

TEST(WindowPlugin, KnowsOnlyItsSixCommands) {
  auto app = std::make_shared<FakeApp>();
  auto plugin = make_window_plugin(app);
  // "maximize" is a Window method but not a plugin command; the other names check exact matching
  // on case, trailing space and an empty name.
  for (const char* other : {"maximize", "title", "Close", "close ", "set_fullscreen_on_monitor", ""}) {
    bool known = true;
    EXPECT_FALSE(call(*plugin, other, json::object(), "main", &known).has_value()) << other;
    EXPECT_FALSE(known) << other;
  }
  // No window method ran for any unknown name.
  EXPECT_TRUE(app->main.log.empty());
  EXPECT_EQ(plugin->name(), "window");
}

}  // namespace
}  // namespace tamvo::plugins
