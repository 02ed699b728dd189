#pragma once
// The setup hook: opens the window "main", registers the global shortcut and
// starts the printer watcher, once the event loop is ready.

#include <string_view>

#include "core/expected.h"

namespace tamvo::gtk {
class App;
}

namespace tamvo::shell {

/// The system-wide shortcut that hides and brings back the application.
inline constexpr std::string_view TOGGLE_SHORTCUT = "CommandOrControl+Shift+Space";

/// Builds the first configured window with the navigation and new-window policy, hides its
/// title-bar buttons, maximises it when larger than its screen's work area, registers the
/// global shortcut (ignoring a refusal) and starts the printer watcher. Main thread.
Expected<bool> setup_app(gtk::App& app);

}  // namespace tamvo::shell
