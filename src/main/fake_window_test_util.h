#pragma once
// A scripted window and application for the shell's tests: each query answers
// what the test set (empty = the query fails), each command answers `true`
// unless told otherwise, and every call is written to one shared log.

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/application.h"
#include "core/window.h"

namespace tamvo::shell::testing {

using CallLog = std::vector<std::string>;

class FakeWindow : public Window {
 public:
  explicit FakeWindow(CallLog& log, std::string label = "main") : log_(log), label_(std::move(label)) {}

  std::optional<bool> visible, minimized, focused, fullscreen;
  std::optional<PhysicalSize> outer;
  Expected<std::optional<MonitorInfo>> monitor = Error{"no monitor query set"};
  std::map<std::string, bool> command_results;  // by command name; missing = true
  std::map<TitleButton, bool> has_button{{TitleButton::Close, true}, {TitleButton::Minimize, true},
                                          {TitleButton::Zoom, true}};

  std::string label() const override { return label_; }
  std::optional<bool> is_visible() override { return query("is_visible", visible); }
  std::optional<bool> is_minimized() override { return query("is_minimized", minimized); }
  std::optional<bool> is_focused() override { return query("is_focused", focused); }
  std::optional<bool> is_fullscreen() override { return query("is_fullscreen", fullscreen); }
  std::optional<PhysicalSize> outer_size() override {
    log_.push_back("outer_size");
    return outer;
  }
  Expected<std::optional<MonitorInfo>> current_monitor() override {
    log_.push_back("current_monitor");
    return monitor;
  }
  bool show() override { return command("show"); }
  bool hide() override { return command("hide"); }
  bool minimize() override { return command("minimize"); }
  bool unminimize() override { return command("unminimize"); }
  bool maximize() override { return command("maximize"); }
  bool toggle_maximize() override { return command("toggle_maximize"); }
  bool set_fullscreen(bool on) override { return command(on ? "set_fullscreen(true)" : "set_fullscreen(false)"); }
  bool focus() override { return command("focus"); }
  bool close() override { return command("close"); }
  bool start_dragging() override { return command("start_dragging"); }
  bool hide_title_button(TitleButton button) override {
    static const char* const names[] = {"Close", "Minimize", "Zoom"};
    bool present = has_button[button];
    log_.push_back(std::string("hide_title_button(") + names[static_cast<int>(button)] + ")" +
                   (present ? "" : " missing"));
    return present;
  }

 private:
  std::optional<bool> query(const char* name, const std::optional<bool>& answer) {
    log_.push_back(name);
    return answer;
  }
  bool command(const std::string& name) {
    log_.push_back(name);
    auto it = command_results.find(name);
    return it == command_results.end() || it->second;
  }

  CallLog& log_;
  std::string label_;
};

class FakeApplication : public Application {
 public:
  explicit FakeApplication(CallLog& log) : log_(log) {}

  Window* window = nullptr;  // what a look-up of any label finds
  bool hide_result = true, show_result = true;

  bool emit_event_to_pages(std::string_view, const std::string&) override { return false; }
  bool emit_event_to_listeners(std::string_view, const std::string&) override { return false; }
  bool post_to_main_thread(std::function<void()> work) override {
    work();
    return true;
  }
  Window* get_webview_window(std::string_view label) override {
    log_.push_back("get_webview_window(" + std::string(label) + ")");
    return window;
  }
  bool hide_application() override {
    log_.push_back("hide_application");
    return hide_result;
  }
  bool show_application() override {
    log_.push_back("show_application");
    return show_result;
  }
  bool with_webview(std::uint64_t, std::function<void(NativeWebview&)>) override { return false; }

 private:
  CallLog& log_;
};

}  // namespace tamvo::shell::testing
