/*
 * Runs a page's window commands on the window that holds the calling web view. handle looks the
 * command up in a fixed table of member actions, finds the window by the caller's window label
 * through the application, and calls the action. Each action answers on success; when an action
 * returns false, handle answers with a generic failure text. Unknown commands return false and
 * leave the invocation unanswered.
 */
#include "platform/plugins/window_plugin.h"

#include "platform/plugins/plugin_args.h"

namespace tamvo::plugins {
namespace {

class WindowPlugin final : public Plugin {
 public:
  explicit WindowPlugin(ApplicationHandle app) : app_(std::move(app)) {}

  std::string name() const override { return "window"; }

  bool handle(std::string_view command, CommandInvocation invocation) override {
    using Action = bool (WindowPlugin::*)(Window&, const CommandInvocation&);
    // A static table built on the first call; only exact, case-sensitive names match, so "Close"
    // or "close " fall through.
    static const std::pair<std::string_view, Action> kActions[] = {
        {"close", &WindowPlugin::close},
        {"is_fullscreen", &WindowPlugin::is_fullscreen},
        {"minimize", &WindowPlugin::minimize},
        {"set_fullscreen", &WindowPlugin::set_fullscreen},
        {"start_dragging", &WindowPlugin::start_dragging},
        {"toggle_maximize", &WindowPlugin::toggle_maximize},
    };
    for (const auto& [name, action] : kActions) {
      if (name != command) continue;
      // The window is looked up only once the command is known, and a null application handle is
      // treated like a missing window.
      Window* window = app_ ? app_->get_webview_window(invocation.webview.window_label) : nullptr;
      if (!window) {
        invocation.resolver.reject("window not found");
      } else if (!(this->*action)(*window, invocation)) {
        invocation.resolver.reject("window command " + std::string(command) + " failed");
      }
      return true;
    }
    return false;
  }

 private:
  // Each action answers the call, or returns false when the window command failed.
  static bool done(bool ok, const CommandInvocation& invocation) {
    if (ok) invocation.resolver.resolve("null");
    return ok;
  }
  bool close(Window& w, const CommandInvocation& i) { return done(w.close(), i); }
  bool minimize(Window& w, const CommandInvocation& i) { return done(w.minimize(), i); }
  bool start_dragging(Window& w, const CommandInvocation& i) { return done(w.start_dragging(), i); }
  bool toggle_maximize(Window& w, const CommandInvocation& i) { return done(w.toggle_maximize(), i); }
  bool is_fullscreen(Window& w, const CommandInvocation& i) {
    auto state = w.is_fullscreen();
    // A nullopt from the window means the state could not be read, which becomes a failure; a
    // state that is read is sent as the JSON literal true or false.
    if (state) i.resolver.resolve(*state ? "true" : "false");
    return state.has_value();
  }
  bool set_fullscreen(Window& w, const CommandInvocation& i) {
    auto value = get_bool_arg(i, "value");
    if (!value) {
      i.resolver.reject(value.error());
      // An argument error is answered here and reported as handled, so handle adds no second
      // "failed" rejection and the window is never touched.
      return true;
    }
    return done(w.set_fullscreen(*value), i);
  }

  ApplicationHandle app_;
};

}  // namespace

std::unique_ptr<Plugin> make_window_plugin(ApplicationHandle app) {
  return std::make_unique<WindowPlugin>(std::move(app));
}

}  // namespace tamvo::plugins
