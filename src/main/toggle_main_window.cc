#include "main/toggle_main_window.h"

#include "config/window_settings.h"

namespace tamvo::shell {
namespace {

// A query that failed counts as answering no.
bool yes(std::optional<bool> answer) { return answer.value_or(false); }

// Visible, not minimised and focused, asking only as far as needed.
bool is_in_front_and_in_use(Window& window) {
  if (!yes(window.is_visible())) return false;
  if (yes(window.is_minimized())) return false;
  return yes(window.is_focused());
}

// Every step is attempted, whatever the one before answered.
void bring_back(Application& app, Window& window) {
  app.show_application();
  window.unminimize();
  window.show();
  if (!yes(window.is_fullscreen())) window.set_fullscreen(true);
  window.focus();
}

}  // namespace

void toggle_main_window(Application& app, ShortcutPhase phase) {
  if (phase != ShortcutPhase::Pressed) return;
  Window* window = app.get_webview_window(config::MAIN_WINDOW_LABEL);
  if (!window) return;
  if (is_in_front_and_in_use(*window)) {
    app.hide_application();
  } else {
    bring_back(app, *window);
  }
}

}  // namespace tamvo::shell
