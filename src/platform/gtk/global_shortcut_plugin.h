#pragma once
// The "global-shortcut" plugin: system-wide key combinations, grabbed on the
// X11 root window; every press and release of one reaches the plugin's handler
// on the main thread.

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "core/application.h"
#include "core/plugin.h"
#include "platform/gtk/accelerator.h"

namespace tamvo::gtk {

class KeyGrab;

/// The phase of a shortcut event.
enum class ShortcutPhase { Pressed, Released };

/// The plugin-wide handler: the application, the shortcut's text and the phase.
using ShortcutHandler = std::function<void(Application& app, std::string_view shortcut, ShortcutPhase phase)>;

/// The plugin's state: its table of registered shortcuts.
class GlobalShortcuts {
 public:
  explicit GlobalShortcuts(ShortcutHandler handler);
  ~GlobalShortcuts();

  /// Grabs the combination with the system (on the main thread, waited for) and records it under `text`.
  Expected<bool> register_shortcut(const Accelerator& accelerator, std::string text);
  /// Whether a shortcut of that text is recorded.
  bool is_registered(std::string_view text) const;
  /// Releases the grab of a recorded shortcut; false when none is recorded under that text.
  bool unregister(std::string_view text);

  /// Delivers a key event of the root window to the handler; true when it was one of ours. Main thread.
  bool on_key_event(bool press, unsigned keycode, unsigned state);

  void set_app(ApplicationHandle app);

 private:
  struct Entry {
    std::string text;
    std::unique_ptr<KeyGrab> grab;
    bool held = false;  // pressed and not yet released: later presses are key repeats
  };
  Expected<bool> grab_on_main_thread(const Accelerator& accelerator, std::string text);
  void install_filter();

  ShortcutHandler handler_;
  ApplicationHandle app_;
  mutable std::mutex mutex_;
  std::vector<Entry> entries_;
  bool filter_installed_ = false;
};

class GlobalShortcutPlugin final : public Plugin {
 public:
  explicit GlobalShortcutPlugin(ShortcutHandler handler);

  std::string name() const override { return "global-shortcut"; }
  Expected<bool> initialize(const nlohmann::json& settings, ApplicationHandle app) override;
  /// The page commands of this plugin are not offered: every call is refused.
  bool handle(std::string_view command, CommandInvocation invocation) override;

  /// The plugin's state; lives as long as the plugin's owner keeps it.
  std::shared_ptr<GlobalShortcuts> state() const { return state_; }

 private:
  std::shared_ptr<GlobalShortcuts> state_;
};

}  // namespace tamvo::gtk
