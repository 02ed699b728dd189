/*
 * Runs as the setup hook in three steps. It opens the first configured window with navigation,
 * new-window and process-end handlers, registers a global-shortcut plugin whose key toggles the
 * main window, and starts the printer watcher. A failure to build the window returns before the
 * plugin is registered, and a failure to register the plugin returns before the watcher starts. An
 * unparsable shortcut, a refused registration and a watcher thread that does not start are not
 * returned as errors.
 */
#include "main/setup_app.h"

#include <cstdio>
#include <memory>
#include <string>

#include "config/host_settings.h"
#include "core/task_runtime.h"
#include "core/thread.h"
#include "main/navigation_policy.h"
#include "main/reload_rule.h"
#include "main/system_opener.h"
#include "main/title_buttons.h"
#include "main/toggle_main_window.h"
#include "platform/gtk/accelerator.h"
#include "platform/gtk/app.h"
#include "platform/gtk/global_shortcut_plugin.h"
#include "platform/gtk/main_thread.h"
#include "platform/gtk/page_window.h"
#include "platform/gtk/window_builder.h"
#include "printing/commands.h"
#include "printing/printer_watcher.h"

namespace tamvo::shell {
namespace {

// Held as a constant so that the handlers below can use it without capturing anything.
constexpr OwnDomains kOwnDomains{config::PUBLIC_SITE_DOMAIN, config::PRODUCT_DOMAIN};

Expected<bool> open_main_window(gtk::App& app, const config::WindowSettings& settings) {
  auto builder = gtk::window_builder_from_config(app, settings);
  if (!builder) return Error{builder.error()};
  builder->set_navigation_handler(
      [](const ParsedUrl& url) { return allow_navigation(url, kOwnDomains, open_externally); });
  builder->set_new_window_handler([](const ParsedUrl& url) {
    return decide_new_window(url, kOwnDomains, open_externally) == NewWindowDecision::Allow
               ? gtk::NewWindowResponse::Allow
               : gtk::NewWindowResponse::Deny;
  });
  builder->set_process_ended_handler(
      [rule = std::make_shared<ReloadRule>(), label = settings.label](const std::string& reason) {
        const bool again = rule->may_reload(ReloadRule::Clock::now());
        const std::string line = reload_notice(label, reason, again) + "\n";
        // Flushed at once so the notice appears even when standard error is buffered.
        std::fwrite(line.data(), 1, line.size(), stderr);
        std::fflush(stderr);
        // The same decision is written into the notice and returned from the handler.
        return again;
      });
  auto built = builder->build();
  if (!built) return Error{built.error()};

  gtk::PageWindow& window = **built;
  hide_title_buttons(window);
  if (window_needs_maximizing(window)) {
    // Posted, not awaited; a failure leaves the window as configured.
    const std::string label = window.label();
    // Captures the label, not the window, and looks the window up again when the task runs; if it
    // is gone by then, nothing happens.
    app.post_to_main_thread([&app, label] {
      if (Window* w = app.get_webview_window(label)) (void)w->maximize();
    });
  }
  return true;
}

void register_toggle_shortcut(gtk::GlobalShortcuts& shortcuts) {
  auto accelerator = gtk::parse_shortcut(TOGGLE_SHORTCUT);
  // The result of the registration below is discarded too, so a refused shortcut does not stop
  // setup.
  if (!accelerator) return;  // the program runs without the shortcut
  (void)shortcuts.register_shortcut(*accelerator, std::string(TOGGLE_SHORTCUT));
}

// The watcher runs on a thread of its own for the life of the program. A thread
// that cannot start is reported, and the start is tried again a watch interval later.
void start_printer_watcher(ApplicationHandle app) {
  // On success the detached thread is left to run, and nothing else is done here.
  auto started = spawn_detached_thread([app] { printing::watch_printers(app); }, "printer-watcher");
  if (started) return;
  std::fprintf(stderr, "tamvo: the printer watcher did not start, trying again: %s\n",
               thread_start_error(started.error()).c_str());
  // The retry is posted to the main thread after kWatchInterval and repeats with no limit until a
  // thread starts.
  gtk::post_to_main_after(printing::kWatchInterval, [app = std::move(app)]() mutable {
    start_printer_watcher(std::move(app));
  });
}

}  // namespace

Expected<bool> setup_app(gtk::App& app) {
  // With no configured windows, no window is opened, but the shortcut and watcher are still set
  // up.
  const auto& windows = app.context().config.windows;
  if (!windows.empty()) {
    auto opened = open_main_window(app, windows.front());
    if (!opened) return opened;
  }

  auto plugin = std::make_unique<gtk::GlobalShortcutPlugin>(
      [](Application& application, std::string_view, gtk::ShortcutPhase phase) {
        toggle_main_window(application,
                           phase == gtk::ShortcutPhase::Pressed ? ShortcutPhase::Pressed : ShortcutPhase::Released);
      });
  // The state is taken before the plugin is moved into the app; the shared pointer keeps it
  // reachable afterwards.
  std::shared_ptr<gtk::GlobalShortcuts> shortcuts = plugin->state();
  auto registered = app.register_plugin(std::move(plugin));
  if (!registered) return registered;
  register_toggle_shortcut(*shortcuts);

  start_printer_watcher(app.handle());
  return true;
}

}  // namespace tamvo::shell
