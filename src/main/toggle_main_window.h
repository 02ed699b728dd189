#pragma once
// The global shortcut's handler: puts the application away, or brings its
// window "main" back in full screen and focused.

#include <string_view>

#include "platform/core/application.h"

namespace tamvo::shell {

/// The label of the application's window.
inline constexpr std::string_view MAIN_WINDOW_LABEL = "main";

/// The phase of a shortcut event.
enum class ShortcutPhase { Pressed, Released };

/// On Pressed: hides the application when "main" is visible, not minimised and focused, else shows it. Main thread.
void toggle_main_window(Application& app, ShortcutPhase phase);

}  // namespace tamvo::shell
